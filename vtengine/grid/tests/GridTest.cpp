/*
 * Checks how Grid keeps a page of lines plus scrollback, seen through line offsets, absolute line
 * numbers, text and change generations. Each test builds its own grid and shares no state with the
 * others. Offsets from 0 address the page and negative ones the history. Appending a line scrolls
 * the top page line to offset -1, and once the history limit is reached the oldest lines are
 * dropped. Absolute numbers stay with a line while it moves, so many checks compare the two ways
 * of addressing.
 */
#include <vtengine/grid/Grid.h>

#include <vtengine/grid/tests/TestGrids.h>

#include <gtest/gtest.h>

#include <sstream>

using namespace vtengine;
using namespace vtengine::test;
using Texts = std::vector<std::string>;

TEST(Grid, ConstructionAndAddressing)
{
    auto grid = Grid(pageSize(3, 10), true, limits(5));
    EXPECT_EQ(grid.ringSize(), 3u); // the page; history lines come as history arrives
    EXPECT_EQ(grid.historyLineCount(), LineCount(0));
    EXPECT_EQ(grid.maxHistoryLineCount(), LineCount(5));
    // The total counts the history the limit permits, not what is held: 3 page lines + 5 = 8,
    // while the ring still has 3.
    EXPECT_EQ(grid.totalLineCount(), LineCount(8));
    EXPECT_TRUE(grid.lineAt(LineOffset(0)).isWrappable());
    EXPECT_FALSE(Grid(pageSize(3, 10), false, limits(5)).lineAt(LineOffset(2)).isWrappable());

    writePage(grid, { "a", "b", "c" });
    appendLine(grid, "d");
    EXPECT_EQ(grid.topAbsoluteLine(), 1);
    EXPECT_EQ(grid.addressableTop(), LineOffset(-1));
    EXPECT_EQ(lineText(grid, LineOffset(-1)), "a         ");
    EXPECT_EQ(grid.absoluteLineOf(LineOffset(-1)), 0);
    EXPECT_EQ(grid.offsetOfAbsoluteLine(0), LineOffset(-1));
    EXPECT_EQ(grid.offsetOfAbsoluteLine(-1), std::nullopt);
    EXPECT_EQ(grid.offsetOfAbsoluteLine(4), std::nullopt);
}

#if defined(KESTRANE_DEBUG_CHECKS)
TEST(GridDeathTest, LineOffsetsOutsideTheRetainedRangeAreCaught)
{
    auto grid = Grid(pageSize(3, 10), true, limits(5));
    EXPECT_DEATH((void) grid.lineAt(LineOffset(3)), "Precondition failed");
    // The limit allows 5 history lines, but none has arrived yet, so -1 is as invalid as 3. The
    // valid range follows the lines held, not the limit.
    EXPECT_DEATH((void) grid.lineAt(LineOffset(-1)), "Precondition failed");
}
#endif

TEST(Grid, HardLimitZeroDropsEveryScrolledLine)
{
    auto grid = Grid(pageSize(3, 10), true, limits(0));
    EXPECT_EQ(grid.ringSize(), 3u);
    writePage(grid, { "a", "b", "c" });
    for (auto const* text: { "d", "e", "f", "g" })
        appendLine(grid, text);
    EXPECT_EQ(grid.historyLineCount(), LineCount(0));
    // Four appends push "a" to "d" out of the 3-line page, and with no room for history each one
    // counts as discarded.
    EXPECT_EQ(grid.discardedLineCount(), 4u);
    EXPECT_EQ(pageTexts(grid), (Texts { "e", "f", "g" }));
}

TEST(Grid, InfiniteHistoryKeepsEveryScrolledLine)
{
    auto grid = Grid(pageSize(3, 10), true, infiniteLimits());
    EXPECT_EQ(grid.ringSize(), 3u);
    writePage(grid, { "a", "b", "c" });
    for (auto const* text: { "d", "e", "f" })
        appendLine(grid, text);
    EXPECT_EQ(grid.historyLineCount(), LineCount(3));
    EXPECT_EQ(grid.discardedLineCount(), 0u);
    EXPECT_EQ(allTexts(grid), (Texts { "a", "b", "c", "d", "e", "f" }));
    // A scroll of many lines adds at most one page of (blank) history.
    EXPECT_EQ(grid.scrollUp(LineCount(1000), {}), LineCount(3));
    EXPECT_EQ(grid.historyLineCount(), LineCount(6));
}

TEST(Grid, SettingTheHistoryLimits)
{
    auto grid = Grid(pageSize(2, 10), true, limits(4));
    writePage(grid, { "a", "b" });
    for (auto const* text: { "c", "d", "e", "f" })
        appendLine(grid, text);
    ASSERT_EQ(allTexts(grid), (Texts { "a", "b", "c", "d", "e", "f" }));
    auto const epoch = grid.layoutEpoch();
    grid.setMaxHistoryLineCount(limits(4));
    // Setting the limits already in force must leave the epoch alone; only the cut below advances
    // it.
    EXPECT_EQ(grid.layoutEpoch(), epoch);

    grid.setMaxHistoryLineCount(limits(1));
    EXPECT_EQ(grid.layoutEpoch(), epoch + 1);
    EXPECT_EQ(grid.ringSize(), 3u);
    // History was "a" to "d". A limit of 1 keeps just the newest, "d", so 3 lines are discarded
    // and the first retained absolute line becomes 3.
    EXPECT_EQ(allTexts(grid), (Texts { "d", "e", "f" }));
    EXPECT_EQ(grid.firstRetainedLine(), 3);
    EXPECT_EQ(grid.discardedLineCount(), 3u);

    grid.setMaxHistoryLineCount(limits(3));
    // Raising the limit neither allocates nor brings back dropped lines. The ring grows only with
    // the next appends, up to 2 + 3 = 5.
    EXPECT_EQ(grid.ringSize(), 3u);
    appendLine(grid, "g");
    appendLine(grid, "h");
    EXPECT_EQ(allTexts(grid), (Texts { "d", "e", "f", "g", "h" }));
    EXPECT_EQ(grid.ringSize(), 5u);
}

TEST(Grid, TheRingGrowsAsHistoryArrives)
{
    // A large limit costs nothing until history arrives; the ring grows in steps of half its size,
    // and never beyond the page and the limit.
    auto grid = Grid(pageSize(24, 80), true, limits(1'000'000));
    EXPECT_EQ(grid.ringSize(), 24u);
    // Only the Line objects are counted here, so 24 fresh lines of 80 columns add nothing for
    // their cells.
    EXPECT_EQ(grid.storageBytes(), 24 * sizeof(Line));
    for (int i = 0; i < 1000; ++i)
        appendLine(grid, "x");
    EXPECT_EQ(grid.historyLineCount(), LineCount(1000));
    // 24 page lines + 1000 history lines need 1024 slots. A step of half the size, taken from a
    // ring smaller than that, ends at 1536 at most.
    EXPECT_LE(grid.ringSize(), 1024u * 3 / 2);
    expectSound(grid);

    auto small = Grid(pageSize(3, 10), true, limits(5));
    for (int i = 0; i < 20; ++i)
        appendLine(small, std::to_string(i));
    // The 3 + 5 cap holds after 20 appends, leaving the last 8 texts, 12 to 19.
    EXPECT_EQ(small.ringSize(), 8u);
    EXPECT_EQ(allTexts(small), (Texts { "12", "13", "14", "15", "16", "17", "18", "19" }));
    // Clearing the history and a reset give the history lines back.
    small.clearHistory();
    EXPECT_EQ(small.ringSize(), 3u);
    for (int i = 0; i < 4; ++i)
        appendLine(small, "y");
    small.reset();
    EXPECT_EQ(small.ringSize(), 3u);
    expectSound(small);
}

TEST(Grid, ClearHistory)
{
    auto grid = Grid(pageSize(2, 10), true, limits(4));
    writePage(grid, { "a", "b" });
    for (auto const* text: { "c", "d", "e" })
        appendLine(grid, text);
    auto const top = grid.topAbsoluteLine();
    EXPECT_EQ(grid.clearHistory(), LineCount(3));
    EXPECT_EQ(grid.addressableTop(), LineOffset(0));
    EXPECT_EQ(grid.topAbsoluteLine(), top);
    EXPECT_EQ(grid.firstRetainedLine(), top);
    appendLine(grid, "f");
    EXPECT_EQ(grid.absoluteLineOf(LineOffset(-1)), top);
    EXPECT_EQ(allTexts(grid), (Texts { "d", "e", "f" }));
}

TEST(Grid, Reset)
{
    auto grid = Grid(pageSize(2, 10), true, limits(4));
    writePage(grid, { "a", "b" });
    appendLine(grid, "c");
    auto const top = grid.topAbsoluteLine();
    grid.reset();
    EXPECT_EQ(pageTexts(grid), (Texts { "", "" }));
    EXPECT_EQ(grid.historyLineCount(), LineCount(0));
    EXPECT_EQ(grid.discardedLineCount(), 0u);
    // The discard count and zero index restart, but absolute numbering does not, so numbers handed
    // out before the reset are not reused for the new lines.
    EXPECT_EQ(grid.topAbsoluteLine(), top);
    EXPECT_EQ(grid.zeroIndex(), 0u);
    EXPECT_TRUE(grid.lineAt(LineOffset(0)).isUniform());
}

TEST(Grid, TrimmingAFullHistoryAtAMark)
{
    // Soft limit 2, hard limit 5, a page of 3 lines.
    auto grid = Grid(pageSize(3, 10), true, limits(2, 5));
    writePage(grid, { "0", "1", "2" });
    for (int i = 3; i <= 7; ++i)
        appendLine(grid, std::to_string(i));
    ASSERT_EQ(grid.historyLineCount(), LineCount(5));

    // The first overflowing scroll only records the boundary and drops the oldest line.
    appendLine(grid, "8");
    EXPECT_EQ(grid.historyLineCount(), LineCount(5));
    EXPECT_EQ(allTexts(grid).front(), "1");

    // A marked line that reaches offset -2: the next scroll cuts everything older.
    grid.lineAt(LineOffset(-2)).setFlag(LineFlag::Marked, true); // the line "4"
    ASSERT_EQ(lineText(grid, LineOffset(-2)).substr(0, 1), "4");
    appendLine(grid, "9");
    // The append moves "4" to -3 and drops "1" to "3". The marked line itself survives as the
    // oldest, so history holds 3 lines, one above the soft limit.
    EXPECT_EQ(grid.historyLineCount(), LineCount(3));
    EXPECT_EQ(allTexts(grid), (Texts { "4", "5", "6", "7", "8", "9" }));
    EXPECT_TRUE(grid.lineAt(grid.addressableTop()).has(LineFlag::Marked));
}

TEST(Grid, DumpGrid)
{
    auto grid = Grid(pageSize(3, 4), true, limits(5));
    writePage(grid, { "ab", "", "c" });
    std::ostringstream out;
    grid.dumpGrid(out);
    EXPECT_EQ(out.str(),
              "main page lines: scrollback cur 0 max 5, main page lines 3, used lines 3, zero index 0\n"
              "[ 0] \"ab  \" | Wrappable\n"
              "[ 1] \"    \" | Wrappable\n"
              "[ 2] \"c   \" | Wrappable\n");
}

TEST(Grid, ChangeGenerations)
{
    auto grid = Grid(pageSize(3, 10), true, limits(5));
    grid.advanceChangeGeneration();
    auto const first = grid.generationCounter();
    EXPECT_EQ(first, 1u); // every new line starts changed
    grid.advanceChangeGeneration();
    // Nothing changed since the previous call, so the counter stays where it is.
    EXPECT_EQ(grid.generationCounter(), first);

    auto const generation = grid.lineAt(LineOffset(0)).generation();
    EXPECT_TRUE(grid.lineAt(LineOffset(0)).isUnchangedSince(generation));
    writeLine(grid, 0, "x");
    grid.advanceChangeGeneration();
    EXPECT_EQ(grid.generationCounter(), first + 1);
    EXPECT_FALSE(grid.lineAt(LineOffset(0)).isUnchangedSince(generation));
    EXPECT_TRUE(grid.lineAt(LineOffset(1)).isUnchangedSince(generation));

    // A history line changed by a writer is found when the writer says so.
    appendLine(grid, "y");
    grid.advanceChangeGeneration();
    grid.lineAt(LineOffset(-1)).markChanged();
    grid.advanceChangeGeneration();
    // Marking the line alone is not enough: advancing does not reach into history by itself, so
    // the flag stays set. Passing the line's absolute number to lowerChangedLine makes the next
    // advance include it and clear the flag.
    EXPECT_TRUE(grid.lineAt(LineOffset(-1)).changed());
    grid.lowerChangedLine(grid.absoluteLineOf(LineOffset(-1)));
    grid.advanceChangeGeneration();
    EXPECT_FALSE(grid.lineAt(LineOffset(-1)).changed());
}

TEST(Grid, SetLineText)
{
    auto grid = Grid(pageSize(2, 5), true, limits(0));
    // The three escaped bytes are the UTF-8 form of U+4E00. The last escape ends before "z"
    // because that is not a hex digit.
    grid.setLineText(LineOffset(1), "a\xe4\xb8\x80z");
    EXPECT_EQ(grid.lineAt(LineOffset(1)).codepointAt(ColumnOffset(1)), U'\u4E00');
    EXPECT_EQ(grid.lineAt(LineOffset(1)).widthAt(ColumnOffset(1)), 2);
    EXPECT_EQ(grid.lineAt(LineOffset(1)).codepointAt(ColumnOffset(2)), U'z');
}
