// Sized text (OSC 66): blocks of cells for scaled or widened text, where they go and what they
// refuse.

#include "ScreenTestSupport.h"

#include <gtest/gtest.h>

using namespace vtengine;

namespace
{

// Writes sized text to small terminals and checks the block of cells it makes: the width, scale
// and continuation flags of its cells, and where the cursor ends up. Most tests use the whole
// escape sequence, while the table of refusals calls the screen's handler directly to see its
// result. After many of the writes the screen's invariants are checked as well, because a block
// spans several cells and lines that have to agree. Page sizes are chosen so that a block just
// fits or just fails to, so changing them changes what a test covers.
std::unique_ptr<Terminal> terminalOf(int lines, int columns)
{
    return test::makeTerminal(PageSize { LineCount(lines), ColumnCount(columns) });
}

Line const& lineOf(Terminal& terminal, int line)
{
    return terminal.currentScreen().grid().lineAt(LineOffset(line));
}

// Columns count from 0, as do the lines in lineOf, while the cursor positions in the escape
// sequences count from 1.
bool continuation(Line const& line, int column, CellFlag flag)
{
    return contains(line.cellFlagsAt(ColumnOffset(column)), flag);
}

TEST(SizedText, AScaledCharacterIsABlockOfItsScaleInBothDirections)
{
    auto terminal = terminalOf(4, 10);
    terminal->writeToScreen("\x1b]66;s=2;A\x1b\\");
    auto const& top = lineOf(*terminal, 0);
    auto const& below = lineOf(*terminal, 1);
    EXPECT_EQ("A", test::rowText(top).substr(0, 1));
    EXPECT_EQ(2, top.widthAt(ColumnOffset(0)));
    EXPECT_EQ(2, top.scaleAt(ColumnOffset(0)));
    // In the top row only the cells right of the first are continuations, and only in width. In
    // the rows below, each cell of the block, the first column included, carries both flags.
    EXPECT_TRUE(continuation(top, 1, CellFlag::WideCharContinuation));
    EXPECT_FALSE(continuation(top, 1, CellFlag::MulticellContinuation));
    for (auto column: { 0, 1 })
    {
        EXPECT_TRUE(continuation(below, column, CellFlag::MulticellContinuation)) << column;
        EXPECT_TRUE(continuation(below, column, CellFlag::WideCharContinuation)) << column;
    }
    EXPECT_FALSE(continuation(below, 2, CellFlag::MulticellContinuation));
    // The cursor stays on the block's top line, just right of it, and does not go to its last
    // line.
    EXPECT_EQ((CellLocation { LineOffset(0), ColumnOffset(2) }), terminal->currentScreen().cursor().position);
    // Asked from the bottom right cell, which is the farthest from the origin: the answer is the
    // top left cell with a width and a scale of 2.
    auto const origin = terminal->currentScreen().multiCellOriginAt(CellLocation { LineOffset(1), ColumnOffset(1) });
    ASSERT_TRUE(origin.has_value());
    EXPECT_EQ((MultiCellOrigin { LineOffset(0), ColumnOffset(0), 2, 2 }), *origin);
    EXPECT_EQ(std::nullopt, test::screenInvariantFailure(terminal->currentScreen()));

    // Text written over a part of the block removes all of it.
    terminal->writeToScreen("\x1b[2;2Hx");
    EXPECT_EQ(1, lineOf(*terminal, 0).widthAt(ColumnOffset(0)));
    EXPECT_EQ("x", test::rowText(lineOf(*terminal, 1)).substr(1, 1));
    EXPECT_EQ(std::nullopt, test::screenInvariantFailure(terminal->currentScreen()));
}

TEST(SizedText, AnExplicitWidthMakesOneBlockOfTheWholeText)
{
    auto terminal = terminalOf(2, 10);
    terminal->writeToScreen("\x1b]66;w=3;abc\x1b\\");
    // Stays valid over the second write, which happens on the same line and does not scroll.
    auto const& line = lineOf(*terminal, 0);
    EXPECT_EQ(3, line.widthAt(ColumnOffset(0)));
    EXPECT_EQ(3u, line.codepointCountAt(ColumnOffset(0)));
    EXPECT_EQ("abc", test::rowText(line).substr(0, 3));
    EXPECT_EQ(ColumnOffset(3), terminal->currentScreen().cursor().position.column);

    // Without a width each cluster is a block of its own width times the scale.
    terminal->writeToScreen("\x1b]66;s=2;x\xe4\xb8\x80\x1b\\");
    // The x is one column wide and takes 1 * 2 = 2 cells from column 3. The ideograph is two wide
    // and takes 2 * 2 = 4 from column 5, so the cursor ends at 3 + 2 + 4 = 9 on the ten-column
    // page.
    EXPECT_EQ(2, line.widthAt(ColumnOffset(3)));
    EXPECT_EQ(4, line.widthAt(ColumnOffset(5)));
    EXPECT_EQ(ColumnOffset(9), terminal->currentScreen().cursor().position.column);
    EXPECT_EQ(std::nullopt, test::screenInvariantFailure(terminal->currentScreen()));
}

TEST(SizedText, RefusedPayloadsAndBlocksThatDoNotFit)
{
    struct Case
    {
        std::string_view setup;
        std::string payload;
        // Invalid is for a payload that breaks the rules. One that is well formed but has no text
        // or no room gives Ok and writes nothing, which is why written is checked apart from it.
        ApplyResult result;
        bool written;
    };
    // Seventeen code points are Invalid with an explicit width, as they would all go into one
    // block, while sixteen still fit. Without a width, a cluster of seventeen is only skipped. In
    // the last case 7 * 2 = 14 columns exceed the ten of the page.
    auto const cases = std::vector<Case> {
        { "", "s=8;A", ApplyResult::Invalid, false },
        { "", "w=1;" + std::string(17, 'a'), ApplyResult::Invalid, false },
        { "", "w=1;" + std::string(16, 'a'), ApplyResult::Ok, true },
        { "", "s=2", ApplyResult::Ok, false },
        // A cluster of more code points than a cell keeps is left out.
        { "", "s=1;e" + [] { std::string marks; for (int i = 0; i < 16; ++i) marks += "\xcc\x81"; return marks; }(), ApplyResult::Ok, false },
        // On the last line outside the margins there is no room below.
        { "\x1b[2;3r\x1b[4;1H", "s=3;X", ApplyResult::Ok, false },
        // Wider than the page.
        { "", "w=7:s=2;X", ApplyResult::Ok, false },
    };
    for (auto const& c: cases)
    {
        auto terminal = terminalOf(4, 10);
        terminal->writeToScreen(c.setup);
        auto& screen = terminal->currentScreen();
        EXPECT_EQ(c.result, screen.setSizedText(c.payload)) << c.payload;
        auto const rows = test::pageRows(screen);
        EXPECT_EQ(c.written, std::ranges::any_of(rows, [](std::string const& row) { return row.find_first_not_of(' ') != std::string::npos; }))
            << c.payload;
    }
}

TEST(SizedText, InsideAScrollingRegionTheLinesBelowAreMadeByScrolling)
{
    auto terminal = terminalOf(5, 6);
    // Region lines 1-4 (0-based), cursor on its last line: two lines are missing below it.
    terminal->writeToScreen("a\r\nb\r\nc\r\nd\x1b[2;5r\x1b[5;1H\x1b]66;s=3;X\x1b\\");
    auto const rows = test::pageRows(terminal->currentScreen());
    EXPECT_EQ("a", rows[0].substr(0, 1));
    EXPECT_EQ("d", rows[1].substr(0, 1));
    EXPECT_EQ("X", rows[2].substr(0, 1));
    EXPECT_EQ(3, lineOf(*terminal, 2).scaleAt(ColumnOffset(0)));
    EXPECT_TRUE(continuation(lineOf(*terminal, 4), 2, CellFlag::MulticellContinuation));
    EXPECT_EQ((CellLocation { LineOffset(2), ColumnOffset(3) }), terminal->currentScreen().cursor().position);
    EXPECT_EQ(std::nullopt, test::screenInvariantFailure(terminal->currentScreen()));

    // A block taller than the region is refused.
    terminal->writeToScreen("\x1b[3;4r\x1b[3;1H\x1b]66;s=3;Y\x1b\\");
    EXPECT_EQ("X", test::pageRows(terminal->currentScreen())[2].substr(0, 1));
}

TEST(SizedText, ABlockPastTheRightEdgeWrapsOrIsPulledBack)
{
    auto terminal = terminalOf(3, 5);
    // The cursor is at column 4 and the block is two cells wide, one more than fits in five
    // columns, so it goes whole to the next line.
    terminal->writeToScreen("abcd\x1b]66;s=2;Z\x1b\\");
    EXPECT_EQ("Z", test::pageRows(terminal->currentScreen())[1].substr(0, 1));
    EXPECT_EQ((CellLocation { LineOffset(1), ColumnOffset(2) }), terminal->currentScreen().cursor().position);

    auto noWrap = terminalOf(3, 5);
    noWrap->writeToScreen("\x1b[?7labcd\x1b]66;w=2;Z\x1b\\");
    // With automatic wrap off, the block starts at column 3 instead and replaces the d. The cursor
    // stays in the last column, as there is none after the block.
    EXPECT_EQ("abcZ", test::pageRows(noWrap->currentScreen())[0].substr(0, 4));
    EXPECT_EQ(ColumnOffset(4), noWrap->currentScreen().cursor().position.column);
    EXPECT_EQ(std::nullopt, test::screenInvariantFailure(noWrap->currentScreen()));
}

} // namespace
