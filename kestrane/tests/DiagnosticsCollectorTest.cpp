/*
 * Pins down how log messages of the parser become counted diagnostics. A table checks
 * classifyLogLine alone, from message to kind and text. The collector test then sends messages
 * through the real log category while a string receives what the console would print, covering the
 * merging of equal diagnostics, the console's silence while a collector lives and its return
 * afterwards.
 */
#include <kestrane/DiagnosticsCollector.h>

#include <core/log/Category.h>
#include <core/log/MessageBuilder.h>
#include <core/log/Sink.h>
#include <core/tests/LogStateGuard.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace kestrane;

TEST(DiagnosticsCollector, ClassifiesByTheFirstMarkerOfTheTable)
{
    struct Case
    {
        std::string message;
        std::optional<Diagnostic> diagnostic;
    };
    // The text after the marker is normalised. A whole number after DCS becomes <id>, so 1234 and
    // 7 give the same text, but 12a stays. OSC keeps a code made only of digits and turns what
    // follows into <text>; "1797263241.49" is no such code, so it is replaced entirely. A trailing
    // line ending is dropped.
    auto const cases = std::vector<Case> {
        { "Unsupported VT sequence: CSI 5 i\r\n", Diagnostic { DiagnosticKind::Unsupported, "CSI 5 i", 1 } },
        { "Invalid VT sequence: CSI 99 m", Diagnostic { DiagnosticKind::Invalid, "CSI 99 m", 1 } },
        { "Parser error: Unknown action for state/input pair.", Diagnostic { DiagnosticKind::ParserError, "Unknown action for state/input pair.", 1 } },
        // Table order decides, not the position in the message.
        { "Invalid VT sequence: x Unknown VT sequence: y", Diagnostic { DiagnosticKind::Unknown, "y", 1 } },
        { "Unknown VT sequence: DCS 1234 ! ~", Diagnostic { DiagnosticKind::Unknown, "DCS <id> ! ~", 1 } },
        { "Unknown VT sequence: DCS 7 ! ~", Diagnostic { DiagnosticKind::Unknown, "DCS <id> ! ~", 1 } },
        { "Unknown VT sequence: DCS ! ~", Diagnostic { DiagnosticKind::Unknown, "DCS ! ~", 1 } },
        { "Unknown VT sequence: DCS 12a ! ~", Diagnostic { DiagnosticKind::Unknown, "DCS 12a ! ~", 1 } },
        { "Unsupported VT sequence: OSC 2 a1797263241.53", Diagnostic { DiagnosticKind::Unsupported, "OSC 2 <text>", 1 } },
        { "Unsupported VT sequence: OSC 10 ?;?", Diagnostic { DiagnosticKind::Unsupported, "OSC 10 <text>", 1 } },
        { "Unsupported VT sequence: OSC 104", Diagnostic { DiagnosticKind::Unsupported, "OSC 104", 1 } },
        { "Unsupported VT sequence: OSC 1797263241.49", Diagnostic { DiagnosticKind::Unsupported, "OSC <text>", 1 } },
        { "Unsupported VT sequence: OSC x y", Diagnostic { DiagnosticKind::Unsupported, "OSC <text>", 1 } },
        { "Unsupported VT sequence: OSC ", Diagnostic { DiagnosticKind::Unsupported, "OSC ", 1 } },
        { "Switching to the alternate screen", std::nullopt },
        { "Unknown VT sequence:CSI x", std::nullopt }, // the marker ends with a blank
    };
    for (auto const& [message, diagnostic]: cases)
        EXPECT_EQ(classifyLogLine(message), diagnostic) << message;
}

TEST(DiagnosticsCollector, OwnsTheParserCategoryWhileItLives)
{
    auto const guard = core::log::LogStateGuard {};
    auto& category = core::log::VtParserLog;
    // Starts disabled so that the check of this flag at the end cannot pass by default.
    category.disabled = true;
    auto console = std::string {};
    // Saved here and put back at the end, because the replacement writer refers to the local
    // string console and must not outlive it.
    auto const consoleWriter = core::log::consoleSink().writer;
    auto const consoleEnabled = core::log::consoleSink().enabled;
    core::log::consoleSink().writer = [&](std::string_view const& text) { console += text; };
    core::log::consoleSink().enabled = true;
    {
        auto const collector = DiagnosticsCollector {};
        core::log::MessageBuilder(category).append("Unsupported VT sequence: {}\r\n", "CSI 5 i");
        core::log::MessageBuilder(category).append("a trace of the category");
        core::log::MessageBuilder(category).append("Unsupported VT sequence: CSI 5 i");
        core::log::MessageBuilder(category).append("Parser error: {}", "x");
        // Four messages give two entries: both "CSI 5 i" texts are equal once the first loses its
        // line ending, so they count 2, and the trace has no marker and is left out.
        EXPECT_EQ(collector.diagnostics(), (std::vector<Diagnostic> {
                                               { DiagnosticKind::Unsupported, "CSI 5 i", 2 },
                                               { DiagnosticKind::ParserError, "x", 1 },
                                           }));
        EXPECT_EQ(console, "");
    }
    // Afterwards the console gets the messages, with where they come from.
    auto const line = __LINE__ + 1;
    core::log::MessageBuilder(category).append("Unknown VT sequence: CSI 1 z");
    // The prefix includes the source line of the log call, which line holds as __LINE__ + 1, so
    // that call must stay directly below the declaration.
    EXPECT_FALSE(category.disabled);
    EXPECT_TRUE(console.starts_with("[vt.parser:")) << console;
    EXPECT_TRUE(console.ends_with(fmt::format(":{}]: Unknown VT sequence: CSI 1 z\n", line))) << console;
    core::log::consoleSink().writer = consoleWriter;
    core::log::consoleSink().enabled = consoleEnabled;
}
