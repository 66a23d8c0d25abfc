// The screen object and its queries: resize, the saved cursor, line stamps, capabilities, marks,
// search, cell queries, the failure dump, traces, the Terminal's reply queue and the dispatch.

#include "ScreenTestSupport.h"

#include <vtengine/vt/FunctionDefinitions.h>
#include <vtengine/vt/Sequence.h>
#include <vtengine/vt/tests/SequenceFixture.h>

#include <core/log/ScopedCapture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>

using namespace vtengine;
using test::at;

namespace
{

TEST(Screen, ResizeWithAPendingWrapKeepsTheCursorAfterTheWrappedText)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(4), ColumnCount(10) });
    terminal->writeToScreen("abcdefghij");
    ASSERT_TRUE(terminal->currentScreen().cursor().wrapPending);
    terminal->currentScreen().resize(PageSize { LineCount(4), ColumnCount(5) });
    auto const& screen = terminal->currentScreen();
    EXPECT_EQ((std::vector<std::string> { "abcde", "fghij", "     ", "     " }), test::pageRows(screen));
    EXPECT_FALSE(screen.cursor().wrapPending);
    EXPECT_EQ(at(2, 0), screen.cursor().position);
    terminal->writeToScreen("k");
    EXPECT_EQ("k    ", test::pageRows(screen)[2]);
}

TEST(Screen, ResizeResetsTheMarginsToThePage)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(10), ColumnCount(20) });
    terminal->writeToScreen("\x1b[3;6r\x1b[?69h\x1b[4;9s");
    terminal->currentScreen().resize(PageSize { LineCount(8), ColumnCount(20) });
    auto const& margin = terminal->currentScreen().margin();
    EXPECT_EQ((Margin { { LineOffset(0), LineOffset(7) }, { ColumnOffset(0), ColumnOffset(19) } }), margin);
}

// A scroll by one at the bottom takes the whole-page steps only where its margins are the page's; after
// a taller resize, the margins of the former page are a region of the new one.
TEST(Screen, AfterATallerResizeTheFormerPageMarginsScrollOnlyTheirRegion)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(3), ColumnCount(4) });
    terminal->currentScreen().resize(PageSize { LineCount(5), ColumnCount(4) });
    // Margins over the former page's lines 1-3, the cursor on the new last line, then SU 1.
    terminal->writeToScreen("a\r\nb\r\nc\r\nd\r\ne\x1b[1;3r\x1b[5;1H\x1b[S");
    auto const& screen = terminal->currentScreen();
    EXPECT_EQ((std::vector<std::string> { "b   ", "c   ", "    ", "d   ", "e   " }), test::pageRows(screen));
}

TEST(Screen, RestoringACursorSavedInOriginModeTurnsOriginModeOnAndClampsToTheMargins)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(24), ColumnCount(20) });
    terminal->writeToScreen("\x1b[3;6r\x1b[?6h\x1b[2;2H\x1b" "7\x1b[?6l\x1b[r\x1b[10;20r\x1b[1;1H\x1b" "8");
    auto const& screen = terminal->currentScreen();
    EXPECT_TRUE(terminal->isModeEnabled(DECMode::Origin));
    EXPECT_TRUE(screen.cursor().originMode);
    // Saved at page line 4; the margins now start at line 10, so a report counts from 1 again.
    EXPECT_EQ(at(9, 1), screen.cursor().position);
}

TEST(Screen, CommandBlockIdsRestampTheWholeLogicalLine)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(6), ColumnCount(4) });
    auto& screen = terminal->currentScreen();
    terminal->writeToScreen("top\r\n");
    screen.grid().lineAt(LineOffset(1)).setCommandBlockId(3);
    terminal->writeToScreen("abcdefghij");
    ASSERT_TRUE(screen.grid().lineAt(LineOffset(3)).isWrapped());

    screen.setCurrentCommandBlockId(5);
    for (auto line: { 1, 2, 3 })
        EXPECT_EQ(5u, screen.grid().lineAt(LineOffset(line)).commandBlockId()) << line;
    EXPECT_EQ(0u, screen.grid().lineAt(LineOffset(0)).commandBlockId());
    EXPECT_EQ(1u, screen.commandBlockChangeCount());

    screen.setCurrentCommandBlockId(5);
    EXPECT_EQ(1u, screen.commandBlockChangeCount());
    screen.setCurrentCommandBlockId(0);
    EXPECT_EQ(0, screen.lineStamp().commandBlockId);
    EXPECT_EQ(5u, screen.grid().lineAt(LineOffset(3)).commandBlockId());
}

TEST(Screen, ColumnAndLineCapabilitiesFollowThePage)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(7), ColumnCount(33) });
    auto const& screen = terminal->currentScreen();
    EXPECT_EQ(33, screen.numericCapability(capabilities::code("co")));
    EXPECT_EQ(7, screen.numericCapability(capabilities::code("li")));
    EXPECT_EQ(8, screen.numericCapability(capabilities::code("it")));
    EXPECT_EQ(80, screen.numericCapability(std::string_view("co")));
}

TEST(Screen, SmoothScrollSpeedsGiveTheirDelays)
{
    // A host that scrolls smoothly at all (a host delay of 0 keeps it off).
    auto settings = Settings {};
    settings.pageSize = PageSize { LineCount(4), ColumnCount(10) };
    settings.smoothScrollDelay = 100;
    auto terminal = test::makeTerminal(std::move(settings));
    terminal->currentScreen().setSmoothScrollSpeed(0);
    EXPECT_EQ(333, terminal->smoothScrollDelay());
    // A lone 0 is no parameter: CSI 0 SP p is the default speed 2.
    for (auto const& [sequence, delay]: { std::pair { "\x1b[8 p", 27 }, { "\x1b[ p", 111 }, { "\x1b[0 p", 111 }, { "\x1b[9 p", 0 } })
    {
        terminal->writeToScreen(sequence);
        EXPECT_EQ(delay, terminal->smoothScrollDelay()) << escapeBytes(sequence);
    }
}

// A line feed that waits for smooth scrolling then moves down, or scrolls at the bottom, as any other.
TEST(Screen, SmoothScrollLineFeedsMoveAndScrollAfterTheirWait)
{
    auto settings = Settings {};
    settings.pageSize = PageSize { LineCount(4), ColumnCount(6) };
    settings.smoothScrollDelay = 100;
    auto terminal = test::makeTerminal(std::move(settings));
    terminal->writeToScreen("\x1b[?4h\x1b[8 p");
    ASSERT_GT(terminal->smoothScrollDelay(), 0);
    terminal->writeToScreen("a\nb\nc\nd\ne");
    EXPECT_EQ((std::vector<std::string> { " b    ", "  c   ", "   d  ", "    e " }), test::pageRows(terminal->primaryScreen()));
    EXPECT_EQ(at(3, 5), terminal->primaryScreen().cursor().position);
}

// {{{ marks, search, cell queries

TEST(ScreenQueries, MarkersAreFoundOnlyWithAHistory)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(4), ColumnCount(5) });
    auto& screen = terminal->currentScreen();
    screen.setLineFlags(LineOffset(1), LineFlag::Marked, true);
    EXPECT_FALSE(screen.findMarkerUpwards(LineOffset(3)));
    EXPECT_FALSE(screen.findMarkerDownwards(LineOffset(0)));

    auto withHistory = test::makeTerminal(PageSize { LineCount(4), ColumnCount(5) }, LineCount(10));
    auto& scrolled = withHistory->currentScreen();
    withHistory->writeToScreen("1\r\n2\r\n3\r\n4\r\n5\r\n6");
    scrolled.setLineFlags(LineOffset(-2), LineFlag::Marked, true);
    scrolled.setLineFlags(LineOffset(0), LineFlag::UserMark, true);
    scrolled.setLineFlags(LineOffset(3), LineFlag::Marked, true);
    EXPECT_EQ(LineOffset(0), scrolled.findMarkerUpwards(LineOffset(3)));
    EXPECT_EQ(LineOffset(-2), scrolled.findMarkerUpwards(LineOffset(0)));
    EXPECT_EQ(LineOffset(0), scrolled.findMarkerDownwards(LineOffset(-2)));
    EXPECT_FALSE(scrolled.findMarkerDownwards(LineOffset(0)));
}

TEST(ScreenQueries, LineFlagsGoToTheFirstLineOfALogicalLine)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(4), ColumnCount(5) });
    auto& screen = terminal->currentScreen();
    terminal->writeToScreen("abcdefgh");
    screen.setLineFlags(LineOffset(1), LineFlag::UserMark, true);
    EXPECT_TRUE(screen.grid().lineAt(LineOffset(0)).has(LineFlag::UserMark));
    EXPECT_FALSE(screen.grid().lineAt(LineOffset(1)).has(LineFlag::UserMark));
}

TEST(ScreenQueries, SearchForwardsBackwardsAndCounting)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(3), ColumnCount(10) });
    auto const& screen = terminal->currentScreen();
    terminal->writeToScreen("ab Ab ab\r\nxab abab");
    EXPECT_EQ(at(0, 3), screen.search(U"Ab", at(0, 3), true));
    EXPECT_EQ(at(0, 6), screen.search(U"ab", at(0, 1), true));
    EXPECT_EQ(at(1, 6), screen.searchReverse(U"ab", at(2, 9), true));
    EXPECT_FALSE(screen.search(U"", at(0, 0), true));

    EXPECT_FALSE(Screen::isSearchCaseSensitive(U"ab", 0));
    EXPECT_TRUE(Screen::isSearchCaseSensitive(U"aB", 0));
    EXPECT_FALSE(Screen::isSearchCaseSensitive(U"aB", 1));
    EXPECT_TRUE(Screen::isSearchCaseSensitive(U"ab", 2));

    // Smart case: "ab" matches Ab too, six matches in all.
    EXPECT_EQ((SearchMatchCount { 6, 2, false }), screen.countSearchMatches(U"ab", at(0, 3), 0, 100));
    EXPECT_EQ((SearchMatchCount { 3, 2, true }), screen.countSearchMatches(U"ab", at(0, 3), 0, 3));
    EXPECT_EQ((SearchMatchCount { 1, 1, false }), screen.countSearchMatches(U"Ab", at(0, 3), 0, 100));
}

TEST(ScreenQueries, MultiCellOriginOfAWideCharacter)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(3), ColumnCount(10) });
    auto const& screen = terminal->currentScreen();
    terminal->writeToScreen("a\u65E5");
    EXPECT_EQ((MultiCellOrigin { LineOffset(0), ColumnOffset(1), 2, 1 }), screen.multiCellOriginAt(at(0, 2)));
    EXPECT_EQ((MultiCellOrigin { LineOffset(0), ColumnOffset(1), 2, 1 }), screen.multiCellOriginAt(at(0, 1)));
    EXPECT_FALSE(screen.multiCellOriginAt(at(0, 0)));
}

// }}}
// {{{ inspection and traces

TEST(ScreenInspection, DumpDescribesThePageWithLineFlags)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(4), ColumnCount(80) });
    terminal->writeToScreen("hello");
    auto const& screen = terminal->currentScreen();

    std::ostringstream plain;
    screen.inspect({}, plain);
    EXPECT_TRUE(plain.str().starts_with("Rendered screen at the time of failure\n"));
    EXPECT_NE(std::string::npos, plain.str().find("cursor position      : (0, 5)\n"));
    EXPECT_NE(std::string::npos, plain.str().find("\n" + std::string(80, '=') + "\n"));
    EXPECT_NE(std::string::npos, plain.str().find(":    3: Wrappable\r\n"));

    std::ostringstream withMessage;
    screen.inspect("broken", withMessage);
    EXPECT_TRUE(withMessage.str().starts_with(std::string(80, '=') + "\n\x1b[1;37;41mbroken\x1b[m\n"));
}

TEST(ScreenInspection, ControlCodeNames)
{
    EXPECT_EQ("Line Feed", controlCodeName(10));
    EXPECT_EQ("Space", controlCodeName(32));
    EXPECT_EQ("Delete", controlCodeName(127));
    EXPECT_EQ("?", controlCodeName(128));
}

TEST(ScreenInspection, TracesNameTheScreenTextRunsAndFunctions)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(4), ColumnCount(80) });
    auto const capture = core::log::ScopedCapture("vt.trace.sequence");
    // SGR with text behind it, so that the parser's bulk path hands it over: traced as well.
    terminal->writeToScreen("abc\x1b[2J\n\x1b[31m" + std::string(30, 'x'));
    EXPECT_TRUE(capture.contains("[page-1] text: (3 bytes, 3 cells): \"abc\"")) << capture.text();
    EXPECT_TRUE(capture.contains("[page-1] Processing ED             CSI 2 J")) << capture.text();
    EXPECT_TRUE(capture.contains("control U+0A (Line Feed)")) << capture.text();
    EXPECT_TRUE(capture.contains("[page-1] Processing SGR            CSI 31 m")) << capture.text();
}

// The traced controls take the same steps as the untraced ones: the same bytes give the same page.
TEST(ScreenInspection, TracedControlsActAsUntracedOnes)
{
    auto const bytes = std::string_view("ab\r\ncd\x08X\ty\n\x0bz\x0cw\r\n\x0e\x0fq\x07");
    auto untraced = test::makeTerminal(PageSize { LineCount(5), ColumnCount(12) });
    untraced->writeToScreen(bytes);
    auto traced = test::makeTerminal(PageSize { LineCount(5), ColumnCount(12) });
    auto const capture = core::log::ScopedCapture("vt.trace.sequence");
    traced->writeToScreen(bytes);
    EXPECT_TRUE(capture.contains("control U+08 (Backspace)")) << capture.text();
    EXPECT_EQ((std::vector<std::string> { "cX      y   ", "            ", "         z  ", "          w ", "q           " }),
              test::pageRows(traced->primaryScreen()));
    EXPECT_EQ(test::pageRows(untraced->primaryScreen()), test::pageRows(traced->primaryScreen()));
    EXPECT_EQ(untraced->primaryScreen().cursor().position, traced->primaryScreen().cursor().position);
}

TEST(ScreenInspection, TracesTextWrittenCodePointByCodePointWhenTheTextEnds)
{
    auto settings = Settings {};
    settings.pageSize = PageSize { LineCount(4), ColumnCount(80) };
    settings.byteWiseParsing = true;
    auto terminal = test::makeTerminal(std::move(settings));
    auto const capture = core::log::ScopedCapture("vt.trace.sequence");
    terminal->writeToScreen("ab\u00e9\x1b[1mcd\n");
    EXPECT_TRUE(capture.contains("[page-1] text: \"ab\u00e9\"")) << capture.text();
    EXPECT_TRUE(capture.contains("[page-1] text: \"cd\"")) << capture.text();
    EXPECT_EQ(capture.text().find("[page-1] text: \"\""), std::string::npos) << "no empty text: " << capture.text();
}

// }}}
// {{{ the reply queue

TEST(TerminalReplies, EightBitControlsTurnIntroducersIntoC1AboveTheVT100)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(4), ColumnCount(10) });
    terminal->writeToScreen("\x1b G");
    ASSERT_TRUE(terminal->eightBitControls());
    terminal->sendReply("\x1b[?6c\x1bP1$r\x1b\\\x1b");
    EXPECT_EQ("\x9b?6c\x90" "1$r\x9c\x1b", terminal->takePendingOutput());

    terminal->setTerminalId(VTType::VT100);
    terminal->sendReply("\x1b[?6c");
    EXPECT_EQ("\x1b[?6c", terminal->takePendingOutput());

    auto vt100 = test::makeTerminal(PageSize { LineCount(4), ColumnCount(10) });
    vt100->setTerminalId(VTType::VT100);
    vt100->writeToScreen("\x1b G");
    EXPECT_FALSE(vt100->eightBitControls());
}

// }}}
// {{{ dispatch

// The cursor motions take a row of their own by final byte: each lands where its function puts
// the cursor, and a function with the same final byte after an intermediate or a leader, or with
// more parameters than the motion takes, is no motion.
TEST(ScreenDispatch, EachCursorMotionMovesTheCursorByItsOwnRow)
{
    struct Case
    {
        std::string_view sequence;
        CellLocation expected;
    };
    static Case const Cases[] {
        { "\x1b[2A", at(3, 5) },   { "\x1b[2B", at(7, 5) },   { "\x1b[2e", at(7, 5) },   { "\x1b[2C", at(5, 7) },
        { "\x1b[2a", at(5, 7) },   { "\x1b[2D", at(5, 3) },   { "\x1b[2E", at(7, 0) },   { "\x1b[2F", at(3, 0) },
        { "\x1b[2G", at(5, 1) },   { "\x1b[2`", at(5, 1) },   { "\x1b[2d", at(1, 5) },   { "\x1b[2;3H", at(1, 2) },
        { "\x1b[2;3f", at(1, 2) }, { "\x1b[A", at(4, 5) },    { "\x1b[0C", at(5, 6) },   { "\x1b[2 A", at(5, 5) },
        { "\x1b[?2A", at(5, 5) },  { "\x1b[2;3A", at(5, 5) }, { "\x1b[1;2;3H", at(5, 5) },
    };
    for (auto const& [sequence, expected]: Cases)
    {
        auto terminal = test::makeTerminal(PageSize { LineCount(10), ColumnCount(20) });
        terminal->writeToScreen("\x1b[6;6H");
        terminal->writeToScreen(sequence);
        EXPECT_EQ(expected, terminal->currentScreen().cursor().position) << "ESC" << sequence.substr(1);
    }
}

#if defined(KESTRANE_DEBUG_CHECKS)
// A CSI, OSC or DCS function skips the C0, ESC and VT52 rows, and a test build checks on each such
// call that none of those rows would take it. Applying every definition of those categories lets
// the check see all of them, not only the ones other tests send.
TEST(ScreenDispatchDeathTest, NoControlOrEscapeRowTakesAFunctionOfAnotherCategory)
{
    EXPECT_EXIT(
        {
            auto terminal = test::makeTerminal(PageSize { LineCount(4), ColumnCount(10) });
            for (auto const& function: functionDefinitions)
            {
                if (function.category == FunctionCategory::C0 || function.category == FunctionCategory::ESC
                    || function.category == FunctionCategory::VT52)
                    continue;
                // As many parameters as the definition asks for: the rows read them unchecked.
                auto const count = std::min<size_t>(function.minimumParameters, SequenceParameters::MaxCount);
                (void) terminal->currentScreen().apply(function, test::sequenceFor(function, static_cast<int>(count)));
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
#endif

// }}}

} // namespace
