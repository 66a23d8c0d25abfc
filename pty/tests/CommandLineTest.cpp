/*
 * Tests the way from arguments to command-line text and back. Quoting and joining follow the
 * Windows convention, where a backslash matters only in front of a quote, while the shell-like
 * splitter treats it as an escape character. Between them stands the choice of which part of a
 * configured text is the program, driven here by a predicate over a fixed set of names, so no real
 * program is needed.
 */
#include <pty/CommandLine.h>

#include <gtest/gtest.h>

#include <set>

using namespace pty;

namespace
{

// Runnable: exactly the names in the set.
RunnableTest runnable(std::set<std::string, std::less<>> names)
{
    // The closure owns the set, so the predicate stays valid after this function returns. The
    // transparent std::less<> lets contains() take the view without building a string.
    return [names = std::move(names)](std::string_view name) { return names.contains(name); };
}

} // namespace

TEST(CommandLine, QuoteArgumentFollowsTheRunTimeSplittingRules)
{
    struct Case
    {
        std::string_view argument;
        std::string_view quoted;
    };
    for (auto const& c: std::vector<Case> {
             { "", R"("")" },
             { "a\"b", R"("a\"b")" },
             { R"(C:\dir\)", R"("C:\dir\\")" },
             { R"(a\\"b)", R"("a\\\\\"b")" },
             { R"(a\b c)", R"("a\b c")" },
             { R"(\\server\share\)", R"("\\server\share\\")" },
         })
        EXPECT_EQ(quoteArgument(c.argument), c.quoted) << c.argument;
}

TEST(CommandLine, JoinQuotesOnlyWhatNeedsIt)
{
    // The last argument ends in a backslash but stays as it is, since without quotes no closing
    // quote follows it.
    auto const arguments = std::vector<std::string> { "abc", "x y", "", "tab\there", "v\vt", "q\"", R"(plain\path\)" };
    EXPECT_EQ(joinArguments(arguments), "abc \"x y\" \"\" \"tab\there\" \"v\vt\" \"q\\\"\" plain\\path\\");
    EXPECT_EQ(joinArguments({}), "");
}

TEST(CommandLine, ProgramIsQuotedWhenItHasBlanksAndNoQuote)
{
    EXPECT_EQ(quoteProgram(R"(C:\Program Files\Foo\foo.exe)"), R"("C:\Program Files\Foo\foo.exe")");
    EXPECT_EQ(quoteProgram("vttest"), "vttest");
    EXPECT_EQ(quoteProgram(R"("C:\a b\x.exe")"), R"("C:\a b\x.exe")");
    auto const arguments = std::vector<std::string> { "24x80.132", "-l", "a b" };
    EXPECT_EQ(quoteProgram("vttest", arguments), R"(vttest 24x80.132 -l "a b")");
}

TEST(CommandLine, CommandLineIsProgramRawArgumentsAndArguments)
{
    // The raw arguments bring their own leading blank and go in untouched, so none is added before
    // them.
    EXPECT_EQ(commandLineOf({ .program = R"(C:\Program Files\py.exe)", .rawArguments = " esctest.py --x", .arguments = { "--logfile", R"(C:\t m\log)" } }),
              R"("C:\Program Files\py.exe" esctest.py --x --logfile "C:\t m\log")");
    EXPECT_EQ(commandLineOf({ .program = "vttest", .rawArguments = {}, .arguments = {} }), "vttest");
}

TEST(CommandLine, ProgramTextsAreReadAsCommandLinesOnlyWhenTheyNameNoProgram)
{
    struct Case
    {
        std::string program;
        std::set<std::string, std::less<>> runnable;
        ProgramInvocation invocation;
    };
    auto const arguments = std::vector<std::string> { "--logfile", "x.log" };
    // The whole text is tried before its prefixes: in the second row both runner and the full text
    // are runnable, and the full text wins. In the third, "my" is not runnable, so the search goes
    // on to the next blank and accepts "my tool".
    for (auto const& c: std::vector<Case> {
             // The first prefix the test accepts wins, blanks kept in the raw text.
             { "runner esctest.py --x", { "runner" }, { "runner", " esctest.py --x", arguments } },
             { "runner  esctest.py", { "runner", "runner  esctest.py" }, { "runner  esctest.py", "", arguments } },
             { "my tool  -v", { "my tool" }, { "my tool", "  -v", arguments } },
             // Nothing runnable: the first token.
             { "nosuch tool", {}, { "nosuch", " tool", arguments } },
             { "\"C:\\a b\\x.exe\" -q", { "C:\\a b\\x.exe" }, { "C:\\a b\\x.exe", " -q", arguments } },
             { "  lead\ttab", {}, { "lead", "\ttab", arguments } },
             // Runnable as a whole, no blank, or an empty first token: the text stays the program.
             { "C:\\Program Files\\Foo\\foo.exe", { "C:\\Program Files\\Foo\\foo.exe" }, { "C:\\Program Files\\Foo\\foo.exe", "", arguments } },
             { "vttest", {}, { "vttest", "", arguments } },
             { "\"\" x", {}, { "\"\" x", "", arguments } },
             { "", {}, { "", "", arguments } },
         })
        EXPECT_EQ(invocationToRun(c.program, arguments, runnable(c.runnable)), c.invocation) << c.program;
}

TEST(CommandLine, FirstTokenDropsQuotesAndRunsToAMissingClosingQuote)
{
    EXPECT_EQ(firstCommandToken(R"("a b"c d)"), (ProgramText { "a bc", " d" }));
    EXPECT_EQ(firstCommandToken(R"("open quote runs on)"), (ProgramText { "open quote runs on", "" }));
    // Here a backslash does not escape the quote: it stays in the token, and the quote opens a run
    // that takes the blank and everything after it.
    EXPECT_EQ(firstCommandToken(R"(back\"slash x)"), (ProgramText { R"(back\slash x)", "" }));
}

TEST(CommandLine, SplitArgumentsLikeAShell)
{
    struct Case
    {
        std::string_view text;
        std::vector<std::string> arguments;
    };
    // Outside quotes a backslash takes the next character literally, and a lone one at the end
    // vanishes. Within double quotes it escapes a quote or a backslash but is kept before d;
    // within single quotes it is ordinary. Quoted empty text still yields an argument, unlike
    // blanks alone.
    for (auto const& c: std::vector<Case> {
             { R"(a "b c" 'd\e' f\ g)", { "a", "b c", R"(d\e)", "f g" } },
             { "   ", {} },
             { R"("" '')", { "", "" } },
             { R"(x"y z"w)", { "xy zw" } },
             { R"("a\"b\\c\d")", { R"(a"b\c\d)" } },
             { R"('unclosed arg)", { "unclosed arg" } },
             { R"(end\)", { "end" } },
             { "\t-c\t'echo hi'  ", { "-c", "echo hi" } },
         })
        EXPECT_EQ(splitArguments(c.text), c.arguments) << c.text;
}
