// The three diagnostics the harness counts: each offending sequence gives exactly one line with its
// text, and nothing the child sends can make a line of its own.

#include "ScreenTestSupport.h"

#include <vtengine/vt/Sequence.h>

#include <core/log/ScopedCapture.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace vtengine;

namespace
{

struct DiagnosticCase
{
    std::string_view bytes;
    std::vector<std::string> lines;
    VTType level = VTType::VT525;
};

TEST(Diagnostics, OneLinePerOffendingSequence)
{
    auto const cases = std::vector<DiagnosticCase> {
        { "\x1b[1;2;3d", { "Unknown VT sequence: CSI 1;2;3 d" } },
        { "\x1b#9", { "Unknown VT sequence: ESC # 9" } },
        { "\x1b]4711;x\x1b\\", { "Unknown VT sequence: OSC 4711 x" } },
        { "\x1b[2;5J", { "Invalid VT sequence: CSI 2;5 J" } },
        { "\x1b[?7;9999;9998h", { "Invalid VT sequence: CSI ? 7;9999;9998 h" } },
        { "\x1b[4;7;9h", { "Unsupported VT sequence: CSI 4;7;9 h" } },
        { "\x1b[?1;2$p", { "Unknown VT sequence: CSI ? 1;2 $ p" } },
        { "\x1b[7n\x1b[?5n", { "Unsupported VT sequence: CSI 7 n", "Unsupported VT sequence: CSI ? 5 n" } },
        { "\x1b[3$w", { "Invalid VT sequence: CSI 3 $ w" } },
        { "\x1b[2x", { "Invalid VT sequence: CSI 2 x" } },
        { "\x1b]3;x\x1b\\\x1b]106;1;1\x1b\\", { "Unsupported VT sequence: OSC 3 x", "Unsupported VT sequence: OSC 106 1;1" } },
        { "\x1b]1337;File=x\x1b\\", { "Unsupported VT sequence: OSC 1337 File=x" } },
        { "\x1bP$qxyz\x1b\\", { "Unsupported VT sequence: DCS $ q \"xyz\" ST" } },
        { "\x1bP+q6;636F\x1b\\", { "Unsupported VT sequence: DCS + q \"6;636F\" ST" } },
        { "\x1bP2!uA\x1b\\", { "Invalid VT sequence: DCS 2 ! u" } },
        { "\x1b[?62n", { "Unsupported VT sequence: CSI ? 62 n" }, VTType::VT320 },
        // Excluded by the level: dropped without a word.
        { "\x1b[5X", {}, VTType::VT100 },
        // Known and accepted: no line.
        { "\x1b[?69h\x1bP$qm\x1b\\\x1b[c", {}, VTType::VT220 },
    };
    for (auto const& row: cases)
    {
        SCOPED_TRACE(escapeBytes(row.bytes));
        auto capture = core::log::ScopedCapture("vt.parser");
        auto terminal = test::makeTerminal(PageSize { LineCount(25), ColumnCount(80) });
        terminal->setTerminalId(row.level);
        terminal->writeToScreen(row.bytes);
        EXPECT_EQ(row.lines, capture.lines());
    }
}

// Text from the child goes into a log line escaped: a line feed, an ESC and a diagnostic phrase in
// a payload leave one line, not two.
TEST(Diagnostics, ChildTextCannotForgeALine)
{
    auto capture = core::log::ScopedCapture("vt.parser");
    auto terminal = test::makeTerminal(PageSize { LineCount(25), ColumnCount(80) });

    // Through the parser: an OSC string drops the line feed; a DCS string keeps it.
    terminal->writeToScreen("\x1b]3;a\nUnknown VT sequence: forged\x1b\\");
    terminal->writeToScreen("\x1bP$q\nInvalid VT sequence: forged\x1b\\");
    // Straight to the screen, as any parser might hand it over: the payload holds both bytes.
    auto sequence = Sequence {};
    sequence.setCategory(FunctionCategory::OSC);
    sequence.parameters().values[0] = 3;
    sequence.parameters().emptyMask = 0xFFFE;
    sequence.parameters().count = 1;
    sequence.intermediates() = "a\n\x1b[0mUnsupported VT sequence: forged";
    terminal->currentScreen().processSequence(sequence);

    EXPECT_EQ(capture.lines(), (std::vector<std::string> {
                                   "Unsupported VT sequence: OSC 3 aUnknown VT sequence: forged",
                                   R"(Unsupported VT sequence: DCS $ q "\nInvalid VT sequence: forged" ST)",
                                   R"(Unsupported VT sequence: OSC 3 a\n\e[0mUnsupported VT sequence: forged)",
                               }));
    EXPECT_EQ(capture.text().find('\x1b'), std::string::npos);
}

} // namespace
