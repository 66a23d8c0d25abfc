// The walker over logical lines, the prompt scan and the foldable ranges, over grids whose marks
// are set by hand.

#include <vtengine/screen/CommandBlockLines.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

using namespace vtengine;

namespace
{

// A grid of 10 columns whose lines (from the top history line down) carry the given flags.
Grid gridWithFlags(int pageLines, int historyLines, std::initializer_list<LineFlag> flags)
{
    auto grid = Grid(PageSize { LineCount(pageLines), ColumnCount(10) }, true,
                     HistoryLimits { LineCount(historyLines), LineCount(historyLines) });
    grid.scrollUp(LineCount(historyLines), GraphicsAttributes {});
    auto line = grid.addressableTop();
    for (auto const lineFlags: flags)
    {
        grid.lineAt(line).setFlags(lineFlags);
        ++line;
    }
    return grid;
}

TEST(GridCommandBlockLines, WalksLogicalLinesUpwardsToTheOldestLine)
{
    // Lines -2..3: line 1 continues line 0, line 3 continues line 2.
    auto grid = gridWithFlags(4, 2, { LineFlag::None, LineFlag::None, LineFlag::Marked, LineFlag::Wrapped, LineFlag::None, LineFlag::Wrapped });
    auto lines = GridCommandBlockLines(grid, LineOffset(3));
    auto const top = grid.topAbsoluteLine();

    ASSERT_TRUE(lines.has(0));
    EXPECT_EQ(top + 2, lines.firstLine(0));
    EXPECT_EQ(top + 3, lines.lastLine(0));
    ASSERT_TRUE(lines.has(1));
    EXPECT_EQ(top + 0, lines.firstLine(1));
    EXPECT_EQ(top + 1, lines.lastLine(1));
    EXPECT_EQ(LineFlag::Marked, lines.marks(1).flags);
    ASSERT_TRUE(lines.has(3));
    EXPECT_EQ(top - 2, lines.firstLine(3));
    EXPECT_FALSE(lines.has(4));
    EXPECT_FALSE(lines.has(5));
}

TEST(GridCommandBlockLinesDeathTest, ReadsOnlyForwardAndAtTheCurrentIndex)
{
    auto grid = gridWithFlags(5, 0, {});
    EXPECT_DEATH(
        {
            auto lines = GridCommandBlockLines(grid, LineOffset(4));
            (void) lines.has(2);
            (void) lines.has(1);
        },
        "index >= _index");
    EXPECT_DEATH(
        {
            auto lines = GridCommandBlockLines(grid, LineOffset(4));
            (void) lines.has(2);
            (void) lines.flags(1);
        },
        "index == _index");
}

TEST(PromptRegion, ScanFindsThePromptStartAndTheNearestPromptEnd)
{
    // 0 prompt start, 1 prompt end (offset 7), 2 continuation prompt end (offset 3), 3 cursor line.
    auto grid = gridWithFlags(5, 0, { LineFlag::Marked, LineFlag::PromptEnd, LineFlag::PromptEnd, LineFlag::None });
    grid.lineAt(LineOffset(1)).setPromptEndOffset(ColumnOffset(7));
    grid.lineAt(LineOffset(2)).setPromptEndOffset(ColumnOffset(3));
    auto lines = GridCommandBlockLines(grid, LineOffset(3));
    EXPECT_EQ(PromptRegionScan(PromptRegion { 3, 3, true, 1 }), scanPromptRegion(lines, 64));

    auto limited = GridCommandBlockLines(grid, LineOffset(3));
    EXPECT_EQ(PromptRegionScan(PromptRegionStatus::NoPromptStart), scanPromptRegion(limited, 3));
}

TEST(PromptRegion, ScanReportsOutputAndUnmarkedLines)
{
    auto output = gridWithFlags(4, 0, { LineFlag::Marked, LineFlag::OutputStart, LineFlag::None });
    auto inOutput = GridCommandBlockLines(output, LineOffset(2));
    EXPECT_EQ(PromptRegionScan(PromptRegionStatus::InsideOutput), scanPromptRegion(inOutput, 64));

    // A command end that is also the next prompt's start is not output.
    auto ended = gridWithFlags(4, 0, { LineFlag::OutputStart | LineFlag::CommandEnd | LineFlag::Marked, LineFlag::None });
    auto afterEnd = GridCommandBlockLines(ended, LineOffset(1));
    EXPECT_EQ(PromptRegionScan(PromptRegion { 1, 0, false, 0 }), scanPromptRegion(afterEnd, 64));

    auto blank = gridWithFlags(70, 0, {});
    auto unmarked = GridCommandBlockLines(blank, LineOffset(69));
    EXPECT_EQ(PromptRegionScan(PromptRegionStatus::NoMarks), scanPromptRegion(unmarked, 64));
}

TEST(FoldableRanges, OutputBetweenCommandStartAndEndFoldsUnderItsPrompt)
{
    // Two commands: prompt 0 with output 1-3 ended on 4, which starts the next prompt; its output
    // 5-6 (6 continues 5) ended on 7. Line 8 is a prompt start without a command.
    auto const promptAndEnd = LineFlag::Marked | LineFlag::CommandEnd;
    auto grid = gridWithFlags(10, 0,
                              { LineFlag::Marked | LineFlag::PromptEnd, LineFlag::OutputStart, LineFlag::None, LineFlag::None,
                                promptAndEnd, LineFlag::OutputStart, LineFlag::Wrapped, promptAndEnd, LineFlag::None });
    auto lines = GridCommandBlockLines(grid, LineOffset(9));
    auto const top = grid.topAbsoluteLine();
    EXPECT_EQ((std::vector<CommandBlockRange> { { top + 4, top + 5, top + 6 }, { top + 0, top + 1, top + 3 } }),
              foldableRanges(lines, 4096));

    auto limited = GridCommandBlockLines(grid, LineOffset(9));
    EXPECT_EQ((std::vector<CommandBlockRange> { { top + 4, top + 5, top + 6 } }), foldableRanges(limited, 6));
}

TEST(FoldableRanges, ACommandWithoutOutputHasAnEmptyRange)
{
    // The command started and ended on line 1, below its prompt.
    auto grid = gridWithFlags(3, 0, { LineFlag::Marked, LineFlag::OutputStart | LineFlag::CommandEnd, LineFlag::None });
    auto lines = GridCommandBlockLines(grid, LineOffset(2));
    auto const top = grid.topAbsoluteLine();
    EXPECT_EQ((std::vector<CommandBlockRange> { { top + 0, top + 1, top + 0 } }), foldableRanges(lines, 64));
}

} // namespace
