/*
 * Exercises the two objects that redirect logging for the length of a scope. openLogOutput()
 * selects tags and routes categories to a file or standard error until its result is destroyed,
 * and ScopedCapture collects messages in memory. The tests log inside a block, let it end, then
 * check what was written and what was restored. Those that log hold a LogStateGuard, because a
 * selection made by openLogOutput() outlives its scope.
 */
#include <core/log/Category.h>
#include <core/log/Formatter.h>
#include <core/log/MessageBuilder.h>
#include <core/log/ScopedCapture.h>
#include <core/log/ScopedOutput.h>
#include <core/platform/TextConversion.h>
#include <core/tests/LogStateGuard.h>
#include <core/tests/ScratchDirectory.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

using namespace core::log;
using core::testing_support::ScratchDirectory;
using ::testing::ElementsAre;

namespace
{

// Binary mode keeps carriage returns visible to the caller. A file that cannot be opened reads as
// empty text.
std::string readAll(std::filesystem::path const& path)
{
    auto stream = std::ifstream(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
}

constexpr auto Time = R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6}\] )";

TEST(LogFileArgument, Parses)
{
    // Both "-" and empty text mean no file: the call succeeds with an empty optional. Text that is
    // not valid UTF-8 is an error instead.
    EXPECT_EQ(parseLogFileArgument("-").value(), std::nullopt);
    EXPECT_EQ(parseLogFileArgument("").value(), std::nullopt);
    EXPECT_EQ(parseLogFileArgument("logs/run.log").value(), std::filesystem::path("logs/run.log"));
    EXPECT_EQ(parseLogFileArgument("a\xFF").error(), std::make_error_code(std::errc::illegal_byte_sequence));
}

TEST(LogScopedOutput, AppendsToTheLogFileAndRestoresRoutesButNotTheSelection)
{
    LogStateGuard const guard;
    ScratchDirectory const scratch;
    auto const file = scratch / "made" / "on demand" / "run.log";
    auto const consoleFormatterWasEmpty = !VtGridLog.formatter;

    // Each pass opens and closes its own output on the same file. Finding both runs in it shows
    // that the second appends, and only the second asks for the process id.
    for (auto run = 0; run < 2; ++run)
    {
        auto output = openLogOutput({ .tags = "vt.*", .logFile = file, .processId = run == 1 });
        ASSERT_TRUE(output.has_value()) << output.error();
        // Categories outside the selection are routed away from the console as well.
        EXPECT_FALSE(PtyLog.sink == &consoleSink());
        MessageBuilder(VtGridLog).append("run {}", run);
        MessageBuilder(PtyLog).append("silent");
        MessageBuilder(ErrorLog).append("failed\nin two lines");
    }
    EXPECT_EQ(VtGridLog.sink, &consoleSink());
    EXPECT_EQ(!VtGridLog.formatter, consoleFormatterWasEmpty);
    // The enabled flags are not rolled back: vt.grid stays on and pty stays off after the output
    // is gone.
    EXPECT_FALSE(VtGridLog.disabled);
    EXPECT_TRUE(PtyLog.disabled);

    auto const pid = R"(\[)" + core::log::currentProcessId() + R"(\] )";
    auto const expected = std::string(Time) + R"(\[vt\.grid\] run 0\n)" + Time + R"(\[error\] failed\n        in two lines\n)"
                          + Time + pid + R"(\[vt\.grid\] run 1\n)" + Time + pid + R"(\[error\] failed\n        in two lines\n)";
    auto content = readAll(file);
#if defined(_WIN32)
    // The log file is a text file: Windows ends its lines with CR LF.
    std::erase(content, '\r');
#endif
    EXPECT_TRUE(std::regex_match(content, std::regex(expected))) << content;
}

TEST(LogScopedOutput, DirectoryAsLogFileIsAnErrorThatChangesNothing)
{
    LogStateGuard const guard;
    ScratchDirectory const scratch;
    // A failed open must leave selection and routes untouched, so vt.grid stays disabled despite
    // the tag "all".
    auto const output = openLogOutput({ .tags = "all", .logFile = scratch.path() });
    ASSERT_FALSE(output.has_value());
    auto const prefix = "cannot open log file '" + core::platform::pathToUtf8(scratch.path()) + "': ";
    EXPECT_TRUE(output.error().starts_with(prefix)) << output.error();
    // The reason for the failure follows the prefix; its wording depends on the system, so only
    // its presence is checked.
    EXPECT_GT(output.error().size(), prefix.size());
    EXPECT_TRUE(VtGridLog.disabled);
    EXPECT_EQ(VtGridLog.sink, &consoleSink());
}

TEST(LogScopedOutput, WithoutFileWritesToStandardError)
{
    LogStateGuard const guard;
    ::testing::internal::CaptureStderr();
    {
        auto output = openLogOutput({ .tags = "vt.grid" });
        ASSERT_TRUE(output.has_value());
        MessageBuilder(VtGridLog).append("resize");
    }
    auto const text = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(text, std::regex(std::string(Time) + R"(\[vt\.grid\] resize\n)"))) << text;
}

TEST(LogScopedCapture, CapturesOneCategoryByExactName)
{
    LogStateGuard const guard;
    auto other = std::ostringstream {};
    auto otherSink = Sink { true, other };
    ErrorLog.sink = &otherSink;
    VtParserLog.disabled = true;
    {
        ScopedCapture const capture { "vt.parser" };
        EXPECT_FALSE(VtParserLog.disabled);
        MessageBuilder(VtParserLog).append("Parser error: {}", "bad");
        MessageBuilder(ErrorLog).append("elsewhere");
        EXPECT_EQ(capture.text(), "Parser error: bad\n");
    }
    EXPECT_TRUE(VtParserLog.disabled);
    EXPECT_EQ(VtParserLog.sink, &consoleSink());
    EXPECT_EQ(other.str(), "elsewhere\n");

    // The tag is taken as an exact name and not as a pattern, so "vt.*" captures nothing.
    ScopedCapture const patterns { "vt.*" };
    MessageBuilder(VtParserLog).append("x");
    EXPECT_EQ(patterns.text(), "");
}

TEST(LogScopedCapture, EmptyTagCapturesEverythingForItsLife)
{
    LogStateGuard const guard;
    {
        ScopedCapture const capture { "" };
        for (auto const* category: categoryRegistry())
            EXPECT_FALSE(category->disabled) << category->name;
        MessageBuilder(BufferObjectLog).append("a\n\nb\n");
        MessageBuilder(PtyLog).append("ab");
        // The captured text is "a\n\nb\nab\n". Splitting it drops the blank line, which leaves
        // three lines; "b" occurs in two of them and empty text in all three, while contains()
        // still sees the double line feed in the full text.
        EXPECT_THAT(capture.lines(), ElementsAre("a", "b", "ab"));
        EXPECT_EQ(capture.countLinesContaining("b"), 2u);
        EXPECT_EQ(capture.countLinesContaining(""), 3u);
        EXPECT_TRUE(capture.contains(""));
        EXPECT_TRUE(capture.contains("\n\n"));
        EXPECT_FALSE(capture.contains("c"));
    }
    EXPECT_TRUE(BufferObjectLog.disabled);
    EXPECT_FALSE(ErrorLog.disabled);
    for (auto const* category: categoryRegistry())
        EXPECT_EQ(category->sink, &consoleSink()) << category->name;
}

} // namespace
