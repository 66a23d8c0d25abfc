/*
 * Follows a log message from MessageBuilder through the category's formatter to the sink's writer.
 * A builder made as a temporary collects text through append() and delivers it when it is
 * destroyed at the end of the statement, provided the category is enabled and has an enabled sink.
 * The fixture routes VtGridLog into a recorder, while the layout tests call the formatters
 * directly through formatWith(). Categories and sinks are shared by the process, so the tests that
 * change them hold a LogStateGuard.
 */
#include <core/log/BufferObjectLog.h>
#include <core/log/Category.h>
#include <core/log/Formatter.h>
#include <core/log/MessageBuilder.h>
#include <core/log/Sink.h>
#include <core/log/ScopedCapture.h>
#include <core/tests/LogStateGuard.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace core::log;
using namespace std::string_literals;

namespace
{

// A sink that records every text it is handed.
struct RecordingSink
{
    std::vector<std::string> texts;
    // The writer captures this, so a RecordingSink must stay where it was built; a copy would
    // still write into the first object's texts. The text is copied because only a view is handed
    // over.
    Sink sink { true, [this](std::string_view const& text) { texts.emplace_back(text); } };
};

class LogMessage: public ::testing::Test
{
  protected:
    LogStateGuard _guard;
    RecordingSink _recorder;

    void SetUp() override { VtGridLog.sink = &_recorder.sink; }
};

TEST_F(LogMessage, RawTextGetsOneLineFeedEnsured)
{
    VtGridLog.disabled = false;
    MessageBuilder(VtGridLog).append("abc");
    MessageBuilder(VtGridLog).append("abc\n");
    // Empty text gets no line feed, and text that already ends in one is not given a second.
    MessageBuilder(VtGridLog).append("");
    MessageBuilder(VtGridLog).append("{}-{:02}", "n", 7u);
    EXPECT_EQ(_recorder.texts, (std::vector { "abc\n"s, "abc\n"s, ""s, "n-07\n"s }));
}

TEST_F(LogMessage, DisabledSinkOrCategoryWritesNothing)
{
    VtGridLog.disabled = true;
    MessageBuilder(VtGridLog).append("dropped");
    VtGridLog.disabled = false;
    _recorder.sink.enabled = false;
    MessageBuilder(VtGridLog).append("dropped");
    EXPECT_TRUE(_recorder.texts.empty());
}

// Counts how often a message argument is formatted.
struct CountedArgument
{
    int* formatted;
};

} // namespace

// The specialization has to stand outside the unnamed namespace, so that is closed above and
// reopened below. Parsing of the format spec is inherited from the string_view formatter.
template <>
struct fmt::formatter<CountedArgument>: fmt::formatter<std::string_view>
{
    auto format(CountedArgument const& argument, format_context& ctx) const
    {
        ++*argument.formatted;
        return fmt::formatter<std::string_view>::format("x", ctx);
    }
};

namespace
{

TEST_F(LogMessage, NothingIsFormattedWhileNoSinkListens)
{
    struct Case
    {
        bool categoryEnabled;
        Sink* sink;
        bool sinkEnabled;
        bool listening;
    };
    for (auto const& c: std::vector<Case> {
             { false, &_recorder.sink, true, false },
             { true, &_recorder.sink, false, false }, // the console sink's default while console logging is off
             { true, nullptr, true, false },
             { true, &_recorder.sink, true, true },
         })
    {
        // Formatting is expected only when the category is on, a sink is set and that sink is
        // enabled. The null sink row also checks that append() and the destructor cope without
        // one.
        VtGridLog.disabled = !c.categoryEnabled;
        VtGridLog.sink = c.sink;
        _recorder.sink.enabled = c.sinkEnabled;
        auto formatted = 0;
        EXPECT_EQ(VtGridLog.listening(), c.listening);
        MessageBuilder(VtGridLog).append("{}", CountedArgument { &formatted });
        EXPECT_EQ(formatted, c.listening ? 1 : 0) << c.categoryEnabled << c.sinkEnabled << (c.sink != nullptr);
    }
}

TEST_F(LogMessage, FormatterResultReachesTheWriterUnchanged)
{
    VtGridLog.disabled = false;
    // A custom formatter owns the whole line: its result is written as it is, so no line feed
    // follows the x.
    VtGridLog.formatter = [](MessageBuilder const& message) {
        return fmt::format("[{}:{}:{}]: {}", message.category.name, message.location.file_name(), message.location.line(), message.text);
    };
    // The builder records the place where it is constructed, so it must stay on the line directly
    // after this one for the + 1 to hold.
    auto const line = std::source_location::current().line() + 1;
    MessageBuilder(VtGridLog).append("x");
    ASSERT_EQ(_recorder.texts.size(), 1u);
    EXPECT_EQ(_recorder.texts[0], fmt::format("[vt.grid:{}:{}]: x", __FILE__, line));
}

TEST_F(LogMessage, ThrowingWriterDoesNotEscapeTheStatement)
{
    VtGridLog.disabled = false;
    // Delivery happens in the builder's destructor, where an escaping exception would by default
    // end the process through std::terminate, so it has to be stopped there.
    _recorder.sink.writer = [](std::string_view const&) { throw std::runtime_error("full"); };
    EXPECT_NO_THROW(MessageBuilder(VtGridLog).append("x"));
}

TEST_F(LogMessage, OstreamSinkWritesAndFlushes)
{
    auto stream = std::make_shared<std::ostringstream>();
    auto const sink = Sink { true, std::static_pointer_cast<std::ostream>(stream) };
    VtGridLog.sink = const_cast<Sink*>(&sink);
    VtGridLog.disabled = false;
    MessageBuilder(VtGridLog).append("one");
    MessageBuilder(VtGridLog).append("two");
    EXPECT_EQ(stream->str(), "one\ntwo\n");
}

// Runs a formatter on text placed straight into a builder, bypassing append() and its format
// handling. It leaves the category without a sink, so callers hold a LogStateGuard to get the sink
// back.
std::string formatWith(Formatter const& formatter, Category& category, std::string const& text)
{
    auto message = MessageBuilder(category);
    message.text = text;
    auto result = formatter(message);
    message.category.sink = nullptr; // keep the builder's destructor quiet
    return result;
}

TEST_F(LogMessage, BufferObjectPoolsWriteUnderTheirCategoryThroughTheLogReporter)
{
    EXPECT_FALSE(bufferObjectReporter()->listening()) << "silent from the start";
    auto const log = ScopedCapture("BufferObject");
    ASSERT_TRUE(bufferObjectReporter()->listening());
    {
        auto pool = support::BufferObjectPool<char>(1024, bufferObjectReporter());
        auto const buffer = pool.allocateBufferObject();
    }
    ASSERT_EQ(log.lines().size(), 4u) << log.text();
    EXPECT_EQ(log.lines()[0], "Creating BufferObject pool with chunk size 1024 bytes");
    EXPECT_TRUE(log.lines()[3].starts_with("Destroying BufferObject: 0x")) << log.lines()[3];
}

TEST(LogFormatter, StandardLayout)
{
    LogStateGuard const guard;
    auto const plain = makeStandardFormatter({});
    struct Case
    {
        std::string text;
        std::string expected;
    };
    // One trailing line feed is absorbed, and each further line is indented by eight spaces. A
    // blank line in the middle keeps its indentation, so "a\n\nb" becomes three output lines.
    // Empty text and a lone line feed give the same result.
    for (auto const& [text, expected]: std::vector<Case> {
             { "resize", "[vt.grid] resize\n" },
             { "first\nsecond\n", "[vt.grid] first\n        second\n" },
             { "a\n\nb", "[vt.grid] a\n        \n        b\n" },
             { "\n", "[vt.grid] \n" },
             { "", "[vt.grid] \n" },
         })
        EXPECT_EQ(formatWith(plain, VtGridLog, text), expected) << text;
}

TEST(LogFormatter, TimestampAndProcessIdHeader)
{
    LogStateGuard const guard;
    auto const line = formatWith(makeStandardFormatter({ .timestamp = true, .processId = true }), VtGridLog, "resize");
    // The line break inside the raw string belongs to the pattern and matches the line feed ending
    // the message. The one capture group holds the process id.
    auto const pattern = std::regex(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6}\] \[(\d+)\] \[vt\.grid\] resize
)");
    auto match = std::smatch {};
    ASSERT_TRUE(std::regex_match(line, match, pattern)) << line;
    EXPECT_EQ(match[1].str(), currentProcessId());
}

TEST(LogFormatter, TimestampTruncatesToMicroseconds)
{
    using namespace std::chrono;
    auto text = std::string {};
    // 999,999,999 ns is 999,999.999 microseconds. Truncation prints .999999, while rounding would
    // carry into the next second and print .000000.
    appendTimestamp(text, system_clock::time_point { duration_cast<system_clock::duration>(seconds { 1'700'000'000 } + nanoseconds { 999'999'999 }) });
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.999999)"))) << text;
}

TEST(LogFormatter, ColouredLines)
{
    LogStateGuard const guard;
    EXPECT_EQ(formatWith(makeStandardFormatter({ .colored = true }), VtViewportLog, "x"),
              "\x1b[1m[vt.viewport]\x1b[m \x1b[38;5;9mx\x1b[m\n");
    EXPECT_EQ(formatWith(makeErrorFormatter({ .colored = true }), VtGridLog, "text"),
              "\x1b[1;31m[error]\x1b[m \x1b[31mtext\x1b[m\n");
    EXPECT_EQ(formatWith(makeErrorFormatter({}), VtGridLog, "a\nb"), "[error] a\n        b\n");
    // Colour is opened and closed again on each line, with the indentation outside it, and 170 is
    // the number tagColor() gives vt.grid.
    EXPECT_EQ(formatWith(makeStandardFormatter({ .colored = true }), VtGridLog, "a\n\nb"),
              "\x1b[1m[vt.grid]\x1b[m \x1b[38;5;170ma\x1b[m\n"
              "        \x1b[38;5;170m\x1b[m\n"
              "        \x1b[38;5;170mb\x1b[m\n");
}

TEST(LogFormatter, PaletteChoicePerTag)
{
    struct Case
    {
        std::string_view tag;
        int color;
    };
    for (auto const [tag, color]: std::vector<Case> {
             { "error", 3 }, { "BufferObject", 15 }, { "pty", 159 }, { "pty.input", 195 }, { "pty.output", 14 },
             { "pty.placement", 13 }, { "vt.session", 195 }, { "vt.input", 180 }, { "vt.parser", 180 },
             { "vt.trace.sequence", 195 }, { "vt.renderbuffer", 6 }, { "vt.statusline", 155 }, { "vt.viewport", 9 },
             { "vt.grid", 170 }, { "vt.ext.capturebuffer", 2 },
         })
        EXPECT_EQ(tagColor(tag), color) << tag;
}

TEST(LogConsole, EnableConsoleLoggingInstallsFormattersAndKeepsSinks)
{
    LogStateGuard const guard;
    RecordingSink recorder;
    ErrorLog.sink = &recorder.sink;
    VtGridLog.sink = &recorder.sink;
    VtGridLog.disabled = false;

    enableConsoleLogging();
    EXPECT_TRUE(consoleSink().enabled);
    EXPECT_EQ(VtGridLog.sink, &recorder.sink);
    EXPECT_EQ(PtyLog.sink, &consoleSink());
    MessageBuilder(ErrorLog).append("bad");
    MessageBuilder(VtGridLog).append("resize");

    // Standard output may be a terminal when a developer runs the tests by hand.
    auto const colored = stdoutIsTerminal();
    ASSERT_EQ(recorder.texts.size(), 2u);
    EXPECT_EQ(recorder.texts[0], colored ? "\x1b[1;31m[error]\x1b[m \x1b[31mbad\x1b[m\n" : "[error] bad\n");
    // The timestamp is 26 characters long: 10 for the date, a space, and 15 for the time with six
    // decimals. The escape sequences are optional, so one pattern serves both terminal and
    // redirected output.
    auto const grid = std::regex("(\x1b\\[1m)?\\[[-0-9: .]{26}\\] \\[vt\\.grid\\](\x1b\\[m)? (\x1b\\[38;5;170m)?resize(\x1b\\[m)?\n");
    EXPECT_TRUE(std::regex_match(recorder.texts[1], grid)) << recorder.texts[1];

    // A second call replaces the formatter but leaves the re-pointed sink alone.
    VtGridLog.formatter = {};
    enableConsoleLogging();
    EXPECT_TRUE(VtGridLog.formatter);
    EXPECT_EQ(VtGridLog.sink, &recorder.sink);
}

} // namespace
