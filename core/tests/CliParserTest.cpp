/*
 * Feeds word lists to the command-line parser and checks either the stored values or the single
 * error that comes back. Most tests share one command tree and go through a helper that puts a
 * program name in front, so error offsets count that name as 0. Values are stored under dotted
 * paths starting at the root command's name, and a command's own path holds whether it was
 * selected. Further tests cover an empty argument vector, the full set of defaults, verbatim
 * arguments, duplicate names and the log output of deprecated options.
 */
#include <core/cli/Parser.h>
#include <core/log/Sink.h>
#include <core/tests/LogStateGuard.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace core::cli;
using namespace std::string_literals;

namespace
{

// Each branch serves a group of cases: "run" has an option for each value type used here, "exec"
// takes verbatim arguments, "need" has a required option, and "group" has a child that is chosen
// implicitly. The defaults test lists the resulting entries in full, so adding a command or an
// optional option here means extending that list as well.
Command testTree()
{
    return Command {
        .name = "tool",
        .helpText = "A tool.",
        .children = {
            Command { .name = "help", .helpText = "Help." },
            Command {
                .name = "run",
                .helpText = "Runs.",
                .options = {
                    Option { .name = "suite", .value = "vttest"s, .helpText = "Suite." },
                    Option { .name = "bless", .value = false, .helpText = "Bless." },
                    Option { .shortName = 'n', .name = "count", .value = std::int32_t { 0 }, .helpText = "Count." },
                    Option { .name = "limit", .value = std::uint32_t { 0 }, .helpText = "Limit." },
                    Option { .name = "ratio", .value = 1.0, .helpText = "Ratio." },
                },
            },
            Command {
                .name = "exec",
                .helpText = "Executes.",
                .options = { Option { .name = "flag", .value = false, .helpText = "Flag." } },
                .verbatim = Verbatim { .placeholder = "ARGS", .helpText = "Arguments." },
            },
            Command {
                .name = "need",
                .helpText = "Needs a path.",
                .options = { Option { .name = "path", .value = ""s, .helpText = "Path.", .presence = Presence::Required } },
            },
            Command {
                .name = "group",
                .helpText = "A group.",
                .children = {
                    Command { .name = "list", .helpText = "Lists." },
                    Command {
                        .name = "show",
                        .helpText = "Shows.",
                        .options = { Option { .name = "level", .value = std::int32_t { 1 }, .helpText = "Level." } },
                        .select = CommandSelect::Implicit,
                    },
                },
            },
        },
    };
}

// Takes the words by value because it inserts into them. That vector is gone when the function
// returns, but the views in a result's verbatim list still hold, since the tests pass string
// literals.
std::expected<ParseResult, ParseError> parseWords(Command const& tree, std::vector<std::string_view> words)
{
    // The program name need not match the root command: it is "prog" here while the keys begin
    // with "tool". With it at index 0, the first word of a case has offset 1.
    words.insert(words.begin(), "prog");
    return parse(tree, words);
}

// One successful command line. The expected list may be partial: only the keys it names are looked
// up, so other entries can differ unnoticed.
struct Accepted
{
    std::vector<std::string_view> words;
    std::vector<std::pair<std::string, Value>> expected;
};

} // namespace

// Walks through option spellings, value conversion, verbatim arguments, required options and
// implicit commands.
TEST(CliParser, AcceptedCommandLinesStoreTheirValues)
{
    auto const tree = testTree();
    // Two cases that are easy to misread: in "run --suite --bless" the second word becomes the
    // string value, so bless keeps its default of false. In "group level 3" no child is called
    // "level", so the implicit "show" is entered and the word is then matched against its options.
    auto const cases = std::vector<Accepted> {
        // The four spellings of an option with a value.
        { { "run", "--suite", "esctest" }, { { "tool.run.suite", "esctest"s }, { "tool.run", true } } },
        { { "run", "--suite=esctest" }, { { "tool.run.suite", "esctest"s } } },
        { { "run", "-suite", "esctest" }, { { "tool.run.suite", "esctest"s } } },
        { { "run", "suite", "esctest" }, { { "tool.run.suite", "esctest"s } } },
        // "--" before a subcommand name is dropped.
        { { "--run" }, { { "tool.run", true }, { "tool.help", false } } },
        // A value is taken whatever it looks like; the last occurrence wins.
        { { "run", "--suite", "--bless" }, { { "tool.run.suite", "--bless"s }, { "tool.run.bless", false } } },
        { { "run", "suite", "a", "suite", "b" }, { { "tool.run.suite", "b"s } } },
        { { "run", "--suite=" }, { { "tool.run.suite", ""s } } },
        { { "run", "--suite=a=b" }, { { "tool.run.suite", "a=b"s } } },
        // Booleans take only a word that spells one.
        { { "run", "--bless" }, { { "tool.run.bless", true } } },
        { { "run", "--bless", "no" }, { { "tool.run.bless", false } } },
        { { "run", "bless", "yes", "--bless=false" }, { { "tool.run.bless", false } } },
        { { "run", "--bless=true" }, { { "tool.run.bless", true } } },
        // A one-character name matches the short name.
        { { "run", "-n", "7" }, { { "tool.run.count", std::int32_t { 7 } } } },
        { { "run", "n", "-7" }, { { "tool.run.count", std::int32_t { -7 } } } },
        // Integer bounds.
        { { "run", "count", "-2147483648" }, { { "tool.run.count", std::numeric_limits<std::int32_t>::min() } } },
        { { "run", "count", "2147483647" }, { { "tool.run.count", std::numeric_limits<std::int32_t>::max() } } },
        { { "run", "limit", "4294967295" }, { { "tool.run.limit", std::numeric_limits<std::uint32_t>::max() } } },
        { { "run", "limit", "007" }, { { "tool.run.limit", std::uint32_t { 7 } } } },
        // Floating point as strtod reads it.
        { { "run", "ratio", "1e3" }, { { "tool.run.ratio", 1000.0 } } },
        { { "run", "ratio", "-0.5" }, { { "tool.run.ratio", -0.5 } } },
        { { "run", "ratio", "0x1p4" }, { { "tool.run.ratio", 16.0 } } },
        { { "run", "ratio", "inf" }, { { "tool.run.ratio", std::numeric_limits<double>::infinity() } } },
        // Verbatim arguments: only a leading "--" is dropped; options count before the first one.
        { { "exec", "flag", "a" }, { { "tool.exec.flag", true } } },
        { { "exec", "a", "flag" }, { { "tool.exec.flag", false } } },
        // Required options are checked on the selected path only.
        { {}, { { "tool", true }, { "tool.need", false } } },
        { { "run" }, { { "tool.run", true } } },
        { { "need", "path", "x" }, { { "tool.need.path", "x"s } } },
        // Implicit children are chosen when no name matches.
        { { "group" }, { { "tool.group", true }, { "tool.group.show", true }, { "tool.group.list", false } } },
        { { "group", "level", "3" }, { { "tool.group.show.level", std::int32_t { 3 } } } },
        { { "group", "list" }, { { "tool.group.list", true }, { "tool.group.show", false } } },
    };
    for (auto const& [words, expected]: cases)
    {
        auto const result = parseWords(tree, words);
        auto const label = testing::PrintToString(words);
        // This must be an ASSERT, because the lines below dereference the result. The error text
        // is read only when the check fails, which is the case where an error exists.
        ASSERT_TRUE(result.has_value()) << label << ": " << result.error().message;
        for (auto const& [key, value]: expected)
        {
            auto const entry = result->values.find(key);
            // Stops before the iterator is dereferenced, so a missing key is reported with its
            // command line.
            ASSERT_NE(entry, result->values.end()) << label << ": " << key;
            EXPECT_EQ(entry->second, value) << label << ": " << key;
        }
    }
}

// Compares kind, offset and full message, so rewording an error message in the parser means
// changing the cases here.
TEST(CliParser, RejectedCommandLinesGiveOneError)
{
    // A command line that must fail, with the error it must give.
    struct Rejected
    {
        std::vector<std::string_view> words;
        ParseErrorKind kind;
        // Index of the offending argument, counting the program name. A bad value in its own word
        // has that word's index: 3 for "+5" in "run n +5". An attached one has the option's index:
        // 2 for "run --bless=maybe". If something is absent, the index is one past the end: 3 for
        // "run --suite".
        std::uint64_t offset;
        // Messages about values use the option's declared name, so "-n" is reported as "count".
        std::string message;
    };
    auto const tree = testTree();
    // Some cases differ from accepted lines only in detail. "-run" fails although "--run" is
    // accepted, and "count=5" fails because the "=" form needs the leading "--". After "--bless",
    // the separate word "run" is not a boolean and is left over as an unexpected argument, whereas
    // the attached "maybe" in "--bless=maybe" is an invalid value. Doubles out of range fail in
    // both directions, 1e400 and 1e-400, although the word "inf" is accepted.
    auto const cases = std::vector<Rejected> {
        { { "-run" }, ParseErrorKind::UnexpectedArgument, 1, R"(Unexpected argument "-run".)" },
        { { "nothing" }, ParseErrorKind::UnexpectedArgument, 1, R"(Unexpected argument "nothing".)" },
        { { "run", "--bless", "run" }, ParseErrorKind::UnexpectedArgument, 3, R"(Unexpected argument "run".)" },
        { { "--suite", "x", "run" }, ParseErrorKind::UnexpectedArgument, 1, R"(Unexpected argument "--suite".)" },
        { { "run", "count=5" }, ParseErrorKind::UnexpectedArgument, 2, R"(Unexpected argument "count=5".)" },
        { { "run", "--unknown=1" }, ParseErrorKind::UnexpectedArgument, 2, R"(Unexpected argument "--unknown=1".)" },
        { { "run", "--bless=maybe" },
          ParseErrorKind::InvalidValue,
          2,
          R"(Option "bless" expects a boolean, not "maybe".)" },
        { { "run", "--count=" },
          ParseErrorKind::EmptyValue,
          2,
          R"(Option "count" was given an explicit empty value, but its value is not a string.)" },
        { { "run", "--bless=" },
          ParseErrorKind::EmptyValue,
          2,
          R"(Option "bless" was given an explicit empty value, but its value is not a string.)" },
        { { "run", "--suite" }, ParseErrorKind::NotEnoughArguments, 3, R"(Option "suite" expects a value.)" },
        { { "run", "-n" }, ParseErrorKind::NotEnoughArguments, 3, R"(Option "count" expects a value.)" },
        { { "run", "n", "+5" }, ParseErrorKind::InvalidValue, 3, R"(Option "count" expects an integer, not "+5".)" },
        { { "run", "n", " 5" }, ParseErrorKind::InvalidValue, 3, R"(Option "count" expects an integer, not " 5".)" },
        { { "run", "n", "5 " }, ParseErrorKind::InvalidValue, 3, R"(Option "count" expects an integer, not "5 ".)" },
        { { "run", "n", "-" }, ParseErrorKind::InvalidValue, 3, R"(Option "count" expects an integer, not "-".)" },
        { { "run", "n", "0x10" }, ParseErrorKind::InvalidValue, 3, R"(Option "count" expects an integer, not "0x10".)" },
        { { "run", "n", "2147483648" },
          ParseErrorKind::InvalidValue,
          3,
          R"(Option "count" expects an integer, not "2147483648".)" },
        { { "run", "limit", "-1" },
          ParseErrorKind::InvalidValue,
          3,
          R"(Option "limit" expects an unsigned integer, not "-1".)" },
        { { "run", "limit", "4294967296" },
          ParseErrorKind::InvalidValue,
          3,
          R"(Option "limit" expects an unsigned integer, not "4294967296".)" },
        { { "run", "ratio", "1e-400" },
          ParseErrorKind::InvalidValue,
          3,
          R"(Option "ratio" expects a floating-point number, not "1e-400".)" },
        { { "run", "ratio", "1e400" },
          ParseErrorKind::InvalidValue,
          3,
          R"(Option "ratio" expects a floating-point number, not "1e400".)" },
        { { "run", "ratio", " 1" },
          ParseErrorKind::InvalidValue,
          3,
          R"(Option "ratio" expects a floating-point number, not " 1".)" },
        { { "run", "ratio", "1.5x" },
          ParseErrorKind::InvalidValue,
          3,
          R"(Option "ratio" expects a floating-point number, not "1.5x".)" },
        { { "run", "ratio", "1,5" },
          ParseErrorKind::InvalidValue,
          3,
          R"(Option "ratio" expects a floating-point number, not "1,5".)" },
        // The first error in argument order wins over a later leftover argument.
        { { "run", "count", "x", "extra" },
          ParseErrorKind::InvalidValue,
          3,
          R"(Option "count" expects an integer, not "x".)" },
        { { "need" }, ParseErrorKind::MissingOption, 2, "Missing option: tool.need.path" },
        // An argument that names no option ends the level; a leftover beats a missing option.
        { { "need", "x" }, ParseErrorKind::UnexpectedArgument, 2, R"(Unexpected argument "x".)" },
    };
    for (auto const& [words, kind, offset, message]: cases)
    {
        auto const result = parseWords(tree, words);
        auto const label = testing::PrintToString(words);
        // error() may only be called on a result without a value, so the test has to stop here
        // otherwise.
        ASSERT_FALSE(result.has_value()) << label;
        EXPECT_EQ(result.error().kind, kind) << label;
        EXPECT_EQ(result.error().offset, offset) << label;
        EXPECT_EQ(result.error().message, message) << label;
    }
}

// Here even the program name is absent. That differs from parseWords with no words, which still
// passes "prog" and succeeds with the root command selected.
TEST(CliParser, EmptyArgumentVectorIsNotEnoughArguments)
{
    auto const result = parse(testTree(), 0, nullptr);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ParseErrorKind::NotEnoughArguments);
    EXPECT_EQ(result.error().offset, 0U);
    EXPECT_EQ(result.error().message, "Not enough arguments specified.");
}

// Compares the whole map, so a surplus entry fails as much as a missing one.
TEST(CliParser, DefaultsCoverEveryCommandAndOptionalOptionOfTheTree)
{
    auto const result = parseWords(testTree(), {});
    ASSERT_TRUE(result.has_value());
    // Only the root is true. "tool.group.show" stays false although it is implicit, because its
    // parent was not selected, yet its option "level" still has its default. The comparator has to
    // match that of the parser's map, or the two maps could not be compared.
    auto const expected = std::map<std::string, Value, std::less<>> {
        { "tool", true },
        { "tool.help", false },
        { "tool.run", false },
        { "tool.run.suite", "vttest"s },
        { "tool.run.bless", false },
        { "tool.run.count", std::int32_t { 0 } },
        { "tool.run.limit", std::uint32_t { 0 } },
        { "tool.run.ratio", 1.0 },
        { "tool.exec", false },
        { "tool.exec.flag", false },
        { "tool.need", false }, // its required option has no entry
        { "tool.group", false },
        { "tool.group.list", false },
        { "tool.group.show", false },
        { "tool.group.show.level", std::int32_t { 1 } },
    };
    EXPECT_EQ(result->values, expected);
    EXPECT_TRUE(result->verbatim.empty());
}

// Checks first which words end up in the verbatim list, then that they refer to the caller's own
// memory.
TEST(CliParser, VerbatimArgumentsAreViewsIntoTheCallersArguments)
{
    auto const tree = testTree();
    // Only a "--" standing before the first verbatim word is dropped, so "a -- b" keeps its own
    // and "-- --" keeps the second. The separator also ends option matching: in "flag -- flag" the
    // first word sets the option and the second is passed through.
    auto const cases = std::vector<std::pair<std::vector<std::string_view>, std::vector<std::string_view>>> {
        { { "exec", "--", "--x", "y" }, { "--x", "y" } },
        { { "exec", "a", "--", "b" }, { "a", "--", "b" } },
        { { "exec", "--", "--" }, { "--" } },
        { { "exec", "--", "flag" }, { "flag" } },
        { { "exec", "flag", "--", "flag" }, { "flag" } },
        { { "exec" }, {} },
    };
    for (auto const& [words, expected]: cases)
    {
        auto const result = parseWords(tree, words);
        ASSERT_TRUE(result.has_value()) << testing::PrintToString(words);
        EXPECT_EQ(result->verbatim, expected) << testing::PrintToString(words);
    }

    // A real argument array is needed for this part, so that addresses can be compared as well as
    // text.
    char const* argv[] = { "prog", "exec", "--", "--x", "y" };
    auto const result = parse(tree, 5, argv);
    ASSERT_TRUE(result.has_value());
    // Guards the two index accesses below.
    ASSERT_EQ(result->verbatim.size(), 2U);
    // Both sides are character pointers, so this compares addresses; a copy with equal text would
    // fail. Index 3 is the first verbatim word because the "--" at index 2 is dropped.
    EXPECT_EQ(result->verbatim[0].data(), argv[3]);
    EXPECT_EQ(result->verbatim[1].data(), argv[4]);
}

TEST(CliParser, FirstMatchingDeclarationWins)
{
    // Duplicate names are not diagnosed: the first declaration in order is used.
    auto const tree = Command {
        .name = "t",
        .options = {
            Option { .shortName = 'a', .name = "alpha", .value = ""s },
            Option { .name = "a", .value = false },
        },
        .children = { Command { .name = "x", .helpText = "first" }, Command { .name = "x", .helpText = "second" } },
    };
    // "-a" fits both the short name of "alpha" and the full name of "a". The option declared first
    // takes it and consumes "v" as its string value.
    auto const result = parseWords(tree, { "-a", "v", "x" });
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->values.at("t.alpha"), Value { "v"s });
    // The second option was passed over, so it keeps its default.
    EXPECT_EQ(result->values.at("t.a"), Value { false });
    // Both children called "x" share this key, so the entry of the one not selected must not
    // replace the true with false.
    EXPECT_EQ(result->values.at("t.x"), Value { true });
}

// A deprecated option logs one line per use, whether or not its value turns out to be valid.
TEST(CliParser, DeprecatedOptionLogsEveryUseUnderError)
{
    // Created before the logger is touched, because the statements below point ErrorLog, which
    // outlives this test, at a local sink.
    auto const guard = core::log::LogStateGuard {};
    auto lines = std::vector<std::string> {};
    // The callback copies each text into a string, so the lines do not depend on how long the view
    // stays valid. It refers to "lines", which is therefore declared first and destroyed later.
    auto sink = core::log::Sink { true, [&](std::string_view const& text) { lines.emplace_back(text); } };
    core::log::ErrorLog.sink = &sink;
    // The formatter is emptied because the expected lines consist of the bare message.
    core::log::ErrorLog.formatter = {};

    auto const tree = Command {
        .name = "t",
        .options = { Option { .shortName = 'o', .name = "old", .value = std::int32_t { 0 }, .deprecated = "Use new." } },
    };
    // The long and the short spelling each log a line, and the later value, 2, is the one stored.
    auto const valid = parseWords(tree, { "--old", "1", "-o", "2" });
    ASSERT_TRUE(valid.has_value());
    EXPECT_EQ(valid->values.at("t.old"), Value { std::int32_t { 2 } });
    auto const invalid = parseWords(tree, { "old=x" }); // not the "--" form: names no option
    EXPECT_FALSE(invalid.has_value());
    // The option is recognised before its value is rejected, so this failed parse still logs.
    auto const badValue = parseWords(tree, { "--old=x" });
    EXPECT_FALSE(badValue.has_value());
    auto const expected = "Deprecated option \"old\" used. Use new.\n"s;
    // Two lines come from the valid command line, none from "old=x" and one from "--old=x", which
    // makes three.
    EXPECT_EQ(lines, (std::vector<std::string> { expected, expected, expected }));
}
