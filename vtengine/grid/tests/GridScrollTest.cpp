#include <vtengine/grid/Grid.h>

#include <vtengine/grid/tests/TestGrids.h>
#include <vtengine/grid/tests/TestLines.h>

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

using namespace vtengine;
using namespace vtengine::test;
using Texts = std::vector<std::string>;

namespace
{
Margin margin(int top, int bottom, int left, int right)
{
    return Margin { { LineOffset(top), LineOffset(bottom) }, { ColumnOffset(left), ColumnOffset(right) } };
}

Grid numberedGrid(int lines, int columns, int history)
{
    auto grid = Grid(pageSize(lines, columns), true, limits(history));
    for (int i = 0; i < lines; ++i)
        writeLine(grid, i, std::to_string(i));
    return grid;
}
} // namespace

TEST(GridScroll, WholePageByMoreThanThePageWithoutHistory)
{
    auto grid = numberedGrid(3, 10, 0);
    EXPECT_EQ(grid.scrollUp(LineCount(5), {}), LineCount(5));
    EXPECT_EQ(pageTexts(grid), (Texts { "", "", "" }));
    EXPECT_EQ(grid.topAbsoluteLine(), 5);
    expectSound(grid);
}

TEST(GridScroll, WholePageIntoTwoFreeLines)
{
    auto grid = numberedGrid(3, 10, 4);
    grid.scrollUp(LineCount(2), {});
    ASSERT_EQ(grid.historyLineCount(), LineCount(2));
    // Two free lines left; a scroll by three grows the history by two and drops the oldest line.
    EXPECT_EQ(grid.scrollUp(LineCount(3), Bold), LineCount(2));
    EXPECT_EQ(grid.historyLineCount(), LineCount(4));
    EXPECT_EQ(allTexts(grid), (Texts { "1", "2", "", "", "", "", "" }));
    EXPECT_EQ(grid.discardedLineCount(), 1u);
    EXPECT_EQ(grid.lineAt(LineOffset(2)).fillAttributes(), Bold);
    expectSound(grid);
}

TEST(GridScroll, TopAnchoredRegion)
{
    auto grid = numberedGrid(24, 10, 10);
    auto const region = margin(0, 9, 0, 9);
    EXPECT_EQ(grid.scrollUpShift(LineCount(1), region), (LineShift { 10, 23, 10, 23, 1 }));
    EXPECT_EQ(grid.scrollUp(LineCount(1), {}, region), LineCount(1));
    EXPECT_EQ(lineText(grid, LineOffset(-1)).substr(0, 1), "0");
    auto const texts = pageTexts(grid);
    EXPECT_EQ(texts[8], "9");
    EXPECT_EQ(texts[9], "");
    for (int i = 10; i < 24; ++i)
        EXPECT_EQ(texts[static_cast<size_t>(i)], std::to_string(i));
    expectSound(grid);
}

TEST(GridScroll, RegionByMoreThanItsHeight)
{
    auto grid = numberedGrid(12, 10, 10);
    auto const region = margin(5, 9, 0, 9);
    EXPECT_EQ(grid.scrollUpShift(LineCount(10), region), (LineShift { 5, 9, 10, 9, -5 }));
    EXPECT_EQ(grid.scrollUp(LineCount(10), {}, region), LineCount(0));
    EXPECT_EQ(grid.historyLineCount(), LineCount(0));
    EXPECT_EQ(pageTexts(grid), (Texts { "0", "1", "2", "3", "4", "", "", "", "", "", "10", "11" }));
    expectSound(grid);
}

TEST(GridScroll, RegionUpAndDownWithinVerticalMargins)
{
    auto grid = numberedGrid(6, 10, 10);
    grid.scrollUp(LineCount(1), {}, margin(1, 4, 0, 9));
    EXPECT_EQ(pageTexts(grid), (Texts { "0", "2", "3", "4", "", "5" }));
    EXPECT_EQ(grid.scrollDownShift(LineCount(2), margin(1, 4, 0, 9)), (LineShift { 1, 4, 1, 2, 2 }));
    grid.scrollDown(LineCount(2), {}, margin(1, 4, 0, 9));
    EXPECT_EQ(pageTexts(grid), (Texts { "0", "", "", "2", "3", "5" }));
    expectSound(grid);
}

TEST(GridScroll, LeftAndRightMarginsMoveOnlyTheirColumns)
{
    auto grid = Grid(pageSize(3, 6), true, limits(5));
    writePage(grid, { "abcdef", "ghijkl", "mnopqr" });
    auto const region = margin(0, 2, 1, 3);
    EXPECT_EQ(grid.marginScrollKind(region), 0);
    EXPECT_EQ(grid.scrollUpShift(LineCount(1), region), std::nullopt);
    grid.scrollUp(LineCount(1), Bold, region);
    EXPECT_EQ(pageTexts(grid), (Texts { "ahijef", "gnopkl", "m   qr" }));
    EXPECT_EQ(grid.lineAt(LineOffset(2)).attributesAt(ColumnOffset(2)), Bold);
    EXPECT_EQ(grid.lineAt(LineOffset(2)).attributesAt(ColumnOffset(4)), GraphicsAttributes {});
    grid.scrollDown(LineCount(2), {}, region);
    EXPECT_EQ(pageTexts(grid), (Texts { "a   ef", "g   kl", "mhijqr" }));
    EXPECT_EQ(grid.historyLineCount(), LineCount(0));

    grid.scrollLeft({}, margin(0, 2, 2, 5));
    EXPECT_EQ(pageTexts(grid), (Texts { "a  ef", "g  kl", "mhjqr" }));
    auto before = pageTexts(grid);
    grid.scrollLeft({}, margin(0, 2, 3, 3)); // one column wide: nothing moves
    EXPECT_EQ(pageTexts(grid), before);
    expectSound(grid);
}

TEST(GridScroll, HistoryLinesHoldNoAttributeArrayTheirTextDoesNotUse)
{
    // Coloured lines fill the ring, then plain ones recycle them: each keeps its array while on the
    // page and gives it back when it goes into the history.
    auto grid = Grid(pageSize(3, 16), true, limits(4));
    for (int i = 0; i < 7; ++i)
    {
        grid.scrollUp(LineCount(1), {});
        grid.lineAt(LineOffset(2)).markChangedForWrite().writeTextRun(ColumnOffset(0), "red", RedBackground, 0, true);
    }
    for (int i = 0; i < 7; ++i)
        appendLine(grid, "plain");
    for (auto line = -4; line < 3; ++line)
    {
        EXPECT_EQ(grid.lineAt(LineOffset(line)).attributesAt(ColumnOffset(0)), GraphicsAttributes {}) << line;
        if (line < 0)
        {
            EXPECT_EQ(grid.lineAt(LineOffset(line)).storageBytes(), 16u) << line;
        }
    }
    expectSound(grid);
}

TEST(GridScroll, BlankRegionsAllocateNothing)
{
    auto grid = Grid(pageSize(4, 10), true, limits(5));
    grid.scrollUp(LineCount(1), {}, margin(0, 3, 2, 5));
    grid.scrollDown(LineCount(1), {}, margin(0, 3, 2, 5));
    grid.scrollLeft({}, margin(0, 3, 2, 5));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(grid.lineAt(LineOffset(i)).isUniform());
    expectSound(grid);
}

TEST(GridScroll, ScrollDownKeepsTheHistoryAndUnscrollBringsItBack)
{
    auto grid = numberedGrid(3, 10, 5);
    grid.scrollUp(LineCount(2), {});
    writeLine(grid, 1, "3");
    writeLine(grid, 2, "4");
    ASSERT_EQ(allTexts(grid), (Texts { "0", "1", "2", "3", "4" }));

    auto const page = margin(0, 2, 0, 9);
    EXPECT_EQ(grid.marginScrollKind(page), 1);
    grid.scrollDown(LineCount(1), {}, page);
    EXPECT_EQ(allTexts(grid), (Texts { "0", "1", "", "2", "3" }));

    EXPECT_EQ(grid.pageBottomShift(LineCount(1)), (LineShift { 4, 4, 5, 4, 0 }));
    grid.unscroll(LineCount(1), {});
    EXPECT_EQ(allTexts(grid), (Texts { "0", "1", "", "2" }));
    expectSound(grid);
}

TEST(GridScroll, UnscrollPastTheHistory)
{
    auto grid = Grid(pageSize(6, 10), true, limits(5));
    writePage(grid, { "a", "b", "c", "d", "e", "f" });
    grid.scrollUp(LineCount(2), {});
    writeLine(grid, 4, "g");
    writeLine(grid, 5, "h");
    ASSERT_EQ(allTexts(grid), (Texts { "a", "b", "c", "d", "e", "f", "g", "h" }));
    grid.unscroll(LineCount(5), {});
    EXPECT_EQ(grid.historyLineCount(), LineCount(0));
    EXPECT_EQ(pageTexts(grid), (Texts { "", "", "", "a", "b", "c" }));
    EXPECT_EQ(grid.firstRetainedLine(), grid.topAbsoluteLine());
    expectSound(grid);
}

TEST(GridScroll, WholePageScrollDownWithoutHistoryRotates)
{
    auto grid = numberedGrid(3, 10, 5);
    auto const page = margin(0, 2, 0, 9);
    EXPECT_EQ(grid.marginScrollKind(page), 2);
    EXPECT_EQ(grid.scrollDownShift(LineCount(1), page), (LineShift { -1, 2, 0, 1, 0 }));
    grid.scrollDown(LineCount(1), {}, page);
    EXPECT_EQ(pageTexts(grid), (Texts { "", "0", "1" }));
    EXPECT_EQ(grid.historyLineCount(), LineCount(0));
    EXPECT_EQ(grid.topAbsoluteLine(), -1);
    expectSound(grid);
}

TEST(GridScroll, MoveHeadToTop)
{
    auto grid = numberedGrid(3, 10, 40);
    for (int i = 0; i < 30; ++i)
        appendLine(grid, "h");
    writePage(grid, { "x", "y", "z" });
    ASSERT_EQ(grid.historyLineCount(), LineCount(30));
    EXPECT_EQ(grid.moveHeadToTop(LineOffset(0)), LineCount(0));
    EXPECT_EQ(grid.historyLineCount(), LineCount(0));
    EXPECT_EQ(pageTexts(grid), (Texts { "x", "y", "z" }));

    for (int i = 0; i < 5; ++i)
        appendLine(grid, "h");
    writePage(grid, { "x", "y", "z" });
    EXPECT_EQ(grid.moveHeadToTop(LineOffset(-2)), LineCount(0));
    EXPECT_EQ(grid.historyLineCount(), LineCount(2));

    EXPECT_EQ(grid.moveHeadToTop(LineOffset(2)), LineCount(2));
    EXPECT_EQ(grid.historyLineCount(), LineCount(0));
    EXPECT_EQ(pageTexts(grid), (Texts { "z", "", "" }));
    EXPECT_EQ(grid.firstRetainedLine(), grid.topAbsoluteLine());
    expectSound(grid);
}

TEST(GridScroll, SwitchingToInfiniteKeepsEveryHistoryLine)
{
    auto grid = numberedGrid(2, 10, 3);
    appendLine(grid, "2");
    appendLine(grid, "3");
    grid.setMaxHistoryLineCount(infiniteLimits());
    EXPECT_EQ(grid.ringSize(), 4u);
    for (auto const* text: { "4", "5", "6" })
        appendLine(grid, text);
    EXPECT_EQ(allTexts(grid), (Texts { "0", "1", "2", "3", "4", "5", "6" }));
    EXPECT_EQ(grid.historyLineCount(), LineCount(5));
    expectSound(grid);
}

TEST(GridScroll, LinesMovedInARegionKeepTheirMarks)
{
    auto grid = numberedGrid(4, 10, 0);
    grid.lineAt(LineOffset(2)).setFlag(LineFlag::Marked, true);
    grid.lineAt(LineOffset(2)).stamp(1, 2, 3);
    grid.scrollUp(LineCount(1), {}, margin(1, 3, 0, 9));
    EXPECT_TRUE(grid.lineAt(LineOffset(1)).has(LineFlag::Marked));
    EXPECT_EQ(grid.lineAt(LineOffset(1)).commandBlockId(), 2u);
    EXPECT_FALSE(grid.lineAt(LineOffset(3)).has(LineFlag::Marked));
    EXPECT_EQ(grid.lineAt(LineOffset(3)).stampTime(), 0u);
    expectSound(grid);
}

TEST(GridScroll, ZeroCountInAPartialWidthRegionChangesNothing)
{
    auto grid = numberedGrid(3, 10, 0);
    // Four cells of a base letter and a combining mark: four entries in the extra store.
    writeLine(grid, 1, "e\xCC\x81" "a\xCC\x88" "o\xCC\x82" "u\xCC\x83");
    ASSERT_EQ(grid.lineAt(LineOffset(1)).extraCodepointStoreSize(), 4u);
    auto const region = margin(0, 2, 0, 8);
    // Enough calls to fill the store past its compaction threshold if each one copied the line onto itself.
    for (int i = 0; i < 17000; ++i)
    {
        EXPECT_EQ(grid.scrollUp(LineCount(0), {}, region), LineCount(0));
        grid.scrollDown(LineCount(0), {}, region);
    }
    EXPECT_EQ(grid.lineAt(LineOffset(1)).extraCodepointStoreSize(), 4u);
    EXPECT_EQ(toUtf8Trimmed(grid.lineAt(LineOffset(1))), "e\xCC\x81" "a\xCC\x88" "o\xCC\x82" "u\xCC\x83");
    expectSound(grid);
}

TEST(GridScroll, MoreLinesThanThePageIntoAFullHistory)
{
    // The lines that come round from the oldest end of a full history and stay in it enter it blank,
    // after the former page lines.
    auto grid = numberedGrid(3, 10, 4);
    for (int i = 3; i < 10; ++i)
        appendLine(grid, std::to_string(i));
    ASSERT_EQ(allTexts(grid), (Texts { "3", "4", "5", "6", "7", "8", "9" }));
    EXPECT_EQ(grid.scrollUp(LineCount(5), {}), LineCount(5));
    EXPECT_EQ(allTexts(grid), (Texts { "8", "9", "", "", "", "", "" }));
    expectSound(grid);

    for (int i = 0; i < 7; ++i)
        appendLine(grid, std::to_string(i));
    EXPECT_EQ(grid.scrollUp(LineCount(100), {}), LineCount(100)); // past the whole ring
    EXPECT_EQ(allTexts(grid), Texts(7, ""));
    EXPECT_EQ(grid.historyLineCount(), LineCount(4));
    expectSound(grid);
}

TEST(GridScroll, RecycledLinesCarryNothingOfTheirFormerText)
{
    // Lines of every kind fill a history at its limit; each comes round as the bottom line and takes
    // new text, which must read as it does in a line never written before.
    constexpr int Width = 12;
    auto grid = Grid(pageSize(2, Width), true, limits(3));
    auto const writeVaried = [&](int kind) {
        grid.scrollUp(LineCount(1), {});
        auto& line = grid.lineAt(LineOffset(1));
        line.markChangedForWrite();
        switch (kind)
        {
            case 0: line.writeTextRun(ColumnOffset(0), "\xe4\xb8\x80\xe4\xb8\x80" "e\xcc\x81", RedBackground, 0, false); break;
            case 1: line.writeTextRun(ColumnOffset(2), "linked", Bold, 9, true); break;
            case 2: line.writableCellAt(ColumnOffset(3)).setMulticell(2, 1, 2, 0, 0); break;
            default: line.writeTextRun(ColumnOffset(0), "continued", { DefaultColor, DefaultColor, DefaultColor, CellFlag::WideCharContinuation }, 0, true); break;
        }
        line.setFlags(line.flags() | LineFlag::Marked | LineFlag::Wrapped);
        line.stamp(5, 6, 7);
    };
    for (int i = 0; i < 10; ++i)
        writeVaried(i % 4);
    auto const fresh = lineOf("plain", Width);
    for (int i = 0; i < 10; ++i)
    {
        appendLine(grid, "plain");
        auto const& bottom = grid.lineAt(LineOffset(1));
        auto const difference = compareLineCells(bottom, fresh);
        EXPECT_FALSE(difference.has_value()) << i << ": " << difference.value_or("");
        EXPECT_EQ(bottom.flags(), LineFlag::Wrappable) << i;
        EXPECT_EQ(bottom.stampTime(), 0u) << i;
        EXPECT_EQ(bottom.contextId(), 0) << i;
        EXPECT_FALSE(bottom.isWideCharContinuationAt(ColumnOffset(6))) << i;
        expectSound(grid);
        if (i == 3)
            writeVaried(2);
    }
    // A reflow of what was recycled.
    auto cursors = std::array { CellLocation { LineOffset(1), ColumnOffset(0) } };
    grid.resize(pageSize(2, 4), cursors, std::nullopt);
    EXPECT_EQ(pageTexts(grid), (Texts { "plai", "n" }));
    expectSound(grid);
}

TEST(GridScroll, LinesEnteringTheHistoryGiveBackTheirSpareStorage)
{
    // Page lines once coloured keep their attribute storage as a spare for the next text; however they
    // reach the history (a whole-page scroll, a top-anchored region, a shorter page, a reflow), they
    // give it back there.
    auto const pageOfRecycledLines = [] {
        auto grid = Grid(pageSize(3, 16), true, limits(6));
        for (int i = 0; i < 3; ++i)
            grid.lineAt(LineOffset(i)).markChangedForWrite().writeTextRun(ColumnOffset(0), "red", RedBackground, 0, true);
        for (int i = 0; i < 3; ++i)
        {
            auto& line = grid.lineAt(LineOffset(i));
            line.reinitialize(line.flags(), {}, ColumnCount(16), true);
            line.markChangedForWrite().writeTextRun(ColumnOffset(0), "plain", {}, 0, true);
        }
        return grid;
    };
    auto const expectNoSpares = [](Grid const& grid, std::string const& route) {
        ASSERT_GT(grid.historyLineCount(), LineCount(0)) << route;
        for (auto line = -*grid.historyLineCount(); line < 0; ++line)
            EXPECT_EQ(grid.lineAt(LineOffset(line)).storageBytes(), 16u) << route << " " << line;
        expectSound(grid);
    };

    auto scrolled = pageOfRecycledLines();
    scrolled.scrollUp(LineCount(2), {});
    expectNoSpares(scrolled, "whole page");

    auto region = pageOfRecycledLines();
    region.scrollUp(LineCount(2), {}, margin(0, 1, 0, 15));
    expectNoSpares(region, "region");

    auto shorter = pageOfRecycledLines();
    auto cursor = CellLocation { LineOffset(2), ColumnOffset(0) };
    cursor = shorter.resize(pageSize(1, 16), cursor, false);
    expectNoSpares(shorter, "shorter page");

    auto reflowed = pageOfRecycledLines();
    reflowed.lineAt(LineOffset(2)).setFlag(LineFlag::Wrapped, true);
    auto cursors = std::array { CellLocation { LineOffset(2), ColumnOffset(0) } };
    reflowed.resize(pageSize(3, 4), cursors, std::nullopt);
    expectNoSpares(reflowed, "reflow");
}

TEST(GridScroll, ARecyclingScrollTurnsTheSparesOfTheLineLeavingThePageToTheLineComingIn)
{
    // A page line whose text widened and went back to one byte per cell, then was recycled plain, holds
    // a four-byte spare and a spare attribute array; when it goes into the history it keeps only what
    // its text needs and the line recycled onto the bottom takes both spares.
    constexpr auto Width = 16u;
    auto grid = Grid(pageSize(2, Width), true, limits(2));
    for (int i = 0; i < 4; ++i)
        appendLine(grid, "old");
    auto& top = grid.lineAt(LineOffset(0));
    top.markChangedForWrite().writeTextRun(ColumnOffset(0), "\xc4\x80", RedBackground, 0, false); // U+0100
    top.reinitialize(top.flags(), {}, ColumnCount(Width), true);
    top.markChangedForWrite().writeTextRun(ColumnOffset(0), "top", {}, 0, true);
    ASSERT_GT(top.storageBytes(), Width + Width * 4);

    grid.scrollUp(LineCount(1), {});
    EXPECT_EQ(grid.lineAt(LineOffset(-1)).storageBytes(), Width);
    EXPECT_EQ(toUtf8Trimmed(grid.lineAt(LineOffset(-1))), "top");
    auto& bottom = grid.lineAt(LineOffset(1));
    auto const held = bottom.storageBytes();
    EXPECT_GT(held, Width + Width * 4);

    // The bottom line writes one byte per cell, and its spares take a wide character and colours
    // without more storage.
    bottom.markChangedForWrite().writeTextRun(ColumnOffset(0), "new", {}, 0, true);
    EXPECT_FALSE(bottom.singleByteCells().empty());
    bottom.writeTextRun(ColumnOffset(3), "\xc4\x80", RedBackground, 0, false);
    EXPECT_EQ(bottom.storageBytes(), held);
    EXPECT_EQ(toUtf8Trimmed(bottom), "new\xc4\x80");

    // A line of four-byte text comes round from the history as a line of one-byte text.
    for (int i = 0; i < 3; ++i)
        appendLine(grid, "plain");
    ASSERT_EQ(toUtf8Trimmed(grid.lineAt(LineOffset(-2))), "new\xc4\x80");
    grid.scrollUp(LineCount(1), {});
    auto& again = grid.lineAt(LineOffset(1));
    again.markChangedForWrite().writeTextRun(ColumnOffset(0), "abc", {}, 0, true);
    EXPECT_FALSE(again.singleByteCells().empty());
    EXPECT_EQ(toUtf8Trimmed(again), "abc");
    expectSound(grid);
}

TEST(GridScroll, ALineFeedIntoAFullHistoryLeavesTheLinesAsTheGeneralTurnDoes)
{
    // A line feed at the bottom of a full history blanks the recycled line in a few stores where it
    // can, hands the leaving line's spares straight to the recycled line where only they need moving
    // (coloured lines, pools holding arrays), and hands spares round through the pools otherwise; a
    // scroll by more lines, up to a page, takes those steps once a line. Either way the lines hold
    // what the general turn of the ring leaves them (the storage may differ: the spares handed round
    // are not the general turn's, but a history line holds no spare and no table room to give back).
    // Without a history the leaving line is the recycled one, which must neither hand its spares to
    // itself nor keep its text.
    constexpr auto Width = 40;
    for (auto const history: { 4, 0 })
    {
        SCOPED_TRACE(history);
        auto random = std::mt19937 { 5 };
        auto const any = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        auto turned = Grid(pageSize(3, Width), true, limits(history));
        auto general = Grid(pageSize(3, Width), true, limits(history));
        for (int i = 0; i < 8; ++i)
        {
            appendLine(turned, "old");
            appendLine(general, "old");
        }
        ASSERT_NE(turned.recyclingRingSize(), 0u) << "a line feed turns the ring";
        auto turnsWithSparesPooled = 0;
        for (int step = 0; step < 300; ++step)
        {
            // The same text on the bottom line of both: plain, in many renditions, with a four-byte
            // character, with a wide one, or over many renditions no cell keeps.
            auto const write = [&, kind = any(5), seed = random()](Grid& grid) {
                auto local = std::mt19937 { static_cast<uint32_t>(seed) };
                auto& line = grid.lineAt(LineOffset(2)).markChangedForWrite();
                line.writeTextRun(ColumnOffset(0), "plain text", {}, 0, true);
                if (kind == 1)
                    for (int k = 0; k < 120; ++k)
                    {
                        auto const colour = GraphicsAttributes { .foregroundColor = Color::indexed(static_cast<uint8_t>(local() % 40)) };
                        line.writeTextRun(ColumnOffset(static_cast<int>(local() % (Width - 3))), "abc", colour, 0, true);
                    }
                if (kind == 2)
                    line.writeTextRun(ColumnOffset(12), "\xc4\x80", RedBackground, 0, false); // U+0100
                if (kind == 3)
                    line.writeTextRun(ColumnOffset(12), "\xe4\xb8\x80", {}, 0, false); // a wide character
                if (kind == 4)
                {
                    for (uint8_t k = 0; k < 20; ++k)
                        line.writeTextRun(ColumnOffset(0), std::string(Width, 'x'), { .backgroundColor = Color::indexed(k) }, 0, true);
                    line.writeTextRun(ColumnOffset(0), std::string(Width / 2, 'y'), RedBackground, 0, true);
                    line.writeTextRun(ColumnOffset(Width / 2), std::string(Width / 2, 'z'), { .backgroundColor = Color::indexed(100) }, 0, true);
                    line.writeTextRun(ColumnOffset(Width / 2), std::string(Width / 2, 'z'), { .backgroundColor = Color::indexed(101) }, 0, true);
                }
            };
            write(turned);
            write(general);
            for (int i = 0; i < any(3); ++i)
            {
                turnsWithSparesPooled += turned.spareStorageBytes() != 0 ? 1 : 0;
                turned.scrollUp(LineCount(1), {});
                general.rotateAndRecycleLines(LineCount(1), {});
            }
            if (any(4) == 0)
            {
                auto const n = LineCount(2 + any(2));
                turned.scrollUp(n, {});
                general.rotateAndRecycleLines(n, {});
            }
            for (auto line = -history; line < 3; ++line)
            {
                auto const& a = turned.lineAt(LineOffset(line));
                auto const& b = general.lineAt(LineOffset(line));
                ASSERT_EQ(compareLineCells(a, b), std::nullopt) << step << " " << line;
                ASSERT_EQ(a.flags(), b.flags()) << step << " " << line;
                ASSERT_EQ(a.fillAttributes(), b.fillAttributes()) << step << " " << line;
                // A history line has given back all it can: giving back again frees nothing.
                if (line < 0)
                {
                    auto& entered = turned.lineAt(LineOffset(line));
                    auto const bytes = entered.storageBytes();
                    entered.releaseSpareStorage();
                    ASSERT_EQ(entered.storageBytes(), bytes) << step << " " << line;
                }
            }
            // The ring's index and the line counters moved as the general turn moves them.
            ASSERT_EQ(turned.zeroIndex(), general.zeroIndex()) << step;
            ASSERT_EQ(turned.topAbsoluteLine(), general.topAbsoluteLine()) << step;
            ASSERT_EQ(turned.firstRetainedLine(), general.firstRetainedLine()) << step;
            ASSERT_EQ(turned.discardedLineCount(), general.discardedLineCount()) << step;
            expectSound(turned);
        }
        // With a history, many turns ran with arrays in the pools, not only with empty ones.
        if (history != 0)
        {
            EXPECT_GT(turnsWithSparesPooled, 20);
        }
    }
}

TEST(GridScroll, SparesPassedRoundThePageFitTheWidthAfterAResize)
{
    // Lines of four-byte text and of one-byte text alternate through a full history, so that spares of
    // both widths go round; after the page gets wider, every line written across its whole width must
    // hold arrays of the new width (a spare of the old one would be overrun).
    for (auto const reflow: { true, false })
    {
        auto grid = Grid(pageSize(3, 16), reflow, limits(4));
        auto const scrollAndFill = [&](int i, int width) {
            grid.scrollUp(LineCount(1), {});
            auto& line = grid.lineAt(LineOffset(2));
            line.markChangedForWrite();
            auto text = std::string();
            for (int k = 0; k < width; ++k)
                text += (i + k) % 3 == 0 ? "\xc4\x80" : "a"; // U+0100 or a
            line.writeTextRun(ColumnOffset(0), i % 2 == 0 ? text : std::string(static_cast<size_t>(width), 'b'), i % 3 == 0 ? RedBackground : GraphicsAttributes {}, 0, false);
            line.writeTextRun(ColumnOffset(width - 1), "z", {}, 0, true);
        };
        for (int i = 0; i < 12; ++i)
            scrollAndFill(i, 16);
        auto cursors = std::array { CellLocation { LineOffset(2), ColumnOffset(0) } };
        grid.resize(pageSize(3, 40), cursors, std::nullopt);
        for (int i = 0; i < 12; ++i)
        {
            scrollAndFill(i, 40);
            EXPECT_EQ(grid.lineAt(LineOffset(2)).codepointAt(ColumnOffset(39)), U'z') << reflow << " " << i;
            expectSound(grid);
        }
    }
}

// The grid keeps "a scroll by one recycles the oldest line" as a number; every step that changes one
// of its inputs (the lines in use, the ring, the page height, the limits) must bring it up to date.
// Each case starts from a page of 3 lines with a full history of 2 (which recycles), changes one input
// and says whether the grid recycles after it; the invariant check compares the kept number with the
// one the inputs give, and a line feed after it must scroll as the general steps do.
TEST(GridScroll, TheRecyclingFactFollowsEveryChangeOfItsInputs)
{
    struct Case
    {
        char const* name;
        void (*change)(Grid&);
        bool recycles;
    };
    auto const cases = std::array {
        Case { "a higher limit", [](Grid& g) { g.setMaxHistoryLineCount(limits(5)); }, false },
        Case { "a lower limit", [](Grid& g) { g.setMaxHistoryLineCount(limits(1)); }, true },
        Case { "a soft limit below the hard one", [](Grid& g) { g.setMaxHistoryLineCount(limits(1, 2)); }, false },
        Case { "no limit", [](Grid& g) { g.setMaxHistoryLineCount(infiniteLimits()); }, false },
        Case { "the history cleared", [](Grid& g) { g.clearHistory(); }, false },
        Case { "a reset", [](Grid& g) { g.reset(); }, false },
        Case { "a taller page from the history", [](Grid& g) { g.resize(pageSize(4, 10), CellLocation { LineOffset(2), {} }, false); }, false },
        Case { "a shorter page", [](Grid& g) { g.resize(pageSize(2, 10), CellLocation {}, false); }, true },
        Case { "a shorter page pushing into the history", [](Grid& g) { g.resize(pageSize(2, 10), CellLocation { LineOffset(2), {} }, false); }, true },
        Case { "a narrower page", [](Grid& g) { g.resize(pageSize(3, 6), CellLocation {}, false); }, true },
        Case { "lines back out of the history", [](Grid& g) { g.unscroll(LineCount(1), {}); }, false },
        Case { "the head moved to the top", [](Grid& g) { g.moveHeadToTop(LineOffset(1)); }, false },
        Case { "the history cut at the head", [](Grid& g) { g.moveHeadToTop(LineOffset(-1)); }, false },
    };
    for (auto const& c: cases)
    {
        SCOPED_TRACE(c.name);
        auto grid = numberedGrid(3, 10, 2);
        grid.scrollUp(LineCount(4), {});
        ASSERT_NE(grid.recyclingRingSize(), 0u);
        c.change(grid);
        EXPECT_EQ(grid.recyclingRingSize() != 0, c.recycles);
        expectSound(grid);
        // The scrolls that follow fill the history again (where it has a limit) and keep the number right.
        for (int i = 0; i < 6; ++i)
        {
            auto const before = grid.discardedLineCount();
            auto const recycles = grid.recyclingRingSize() != 0;
            grid.scrollUp(LineCount(1), Bold);
            expectSound(grid);
            EXPECT_EQ(grid.lineAt(boxed_cast<LineOffset>(grid.pageSize().lines) - LineOffset(1)).fillAttributes(), Bold);
            if (recycles)
            {
                EXPECT_EQ(grid.discardedLineCount(), before + 1);
            }
        }
    }
}

TEST(GridScroll, ThePoolKeepsABoundedRunOfTextArraysForTheLinesThatNeedThemNext)
{
    // Lines of four-byte text come and go in runs: a run of one-byte lines recycled from four-byte
    // ones leaves their four-byte arrays to the pool (at most Depth of them), and the next run of
    // four-byte lines takes them back instead of allocating.
    constexpr auto Width = 16u;
    constexpr auto Depth = detail::TextArrayPool::Depth;
    constexpr auto History = static_cast<int>(2 * Depth);
    auto grid = Grid(pageSize(2, Width), true, limits(History));
    auto const poolBytes = [&grid] { return grid.spareStorageBytes(); };
    auto const run = [&grid](std::string_view text, int count) {
        for (int i = 0; i < count; ++i)
            appendLine(grid, text);
    };
    run("\xc4\x80 wide", History + 2); // U+0100
    ASSERT_LT(poolBytes(), Width * sizeof(char32_t)) << "no four-byte array is spare";

    run("narrow", History + 2);
    auto const full = Depth * Width * sizeof(char32_t);
    ASSERT_EQ(poolBytes(), full) << "full, and no more";

    // Recycled one-byte lines take the pool's four-byte arrays for their text and give back their
    // one-byte arrays as they go into the history, one for one.
    auto const before = grid.storageBytes();
    run("\xc4\x80 wide", static_cast<int>(Depth));
    EXPECT_LE(poolBytes(), full - (Depth - 2) * (Width * sizeof(char32_t) - Width));
    EXPECT_EQ(grid.storageBytes(), before) << "arrays changed hands; none was allocated or freed";
    expectSound(grid);
}

TEST(GridScroll, ThePoolKeepsABoundedRunOfAttributeColumnsForTheColouredLinesThatComeNext)
{
    // A run of plain lines recycled from coloured ones leaves their attribute columns to the pool (at
    // most Depth of them), and the next run of coloured lines, recycled from plain ones, takes them
    // back instead of allocating.
    constexpr auto Width = 16u;
    constexpr auto Depth = detail::AttributeColumnPool::Depth;
    constexpr auto History = static_cast<int>(2 * Depth);
    auto grid = Grid(pageSize(2, Width), true, limits(History));
    auto const poolBytes = [&grid] { return grid.spareStorageBytes(); };
    auto const run = [&grid](GraphicsAttributes const& attributes, int count) {
        for (int i = 0; i < count; ++i)
        {
            grid.scrollUp(LineCount(1), {});
            grid.lineAt(LineOffset(1)).markChangedForWrite().writeAsciiRun(ColumnOffset(0), "a line of text", attributes, 0);
        }
    };
    detail::AttributeColumn probe;
    probe.activate(detail::roundUpCapacity(Width), Width, {}, 0, 4, Bold);
    auto const column = probe.storageBytes();

    run(Bold, History + 2);
    ASSERT_EQ(poolBytes(), 0u) << "every column is in use";

    run({}, History + 2);
    ASSERT_EQ(poolBytes(), Depth * column) << "full, and no more";

    auto const before = grid.storageBytes();
    run(Bold, static_cast<int>(Depth));
    EXPECT_LE(poolBytes(), 2 * column);
    EXPECT_EQ(grid.storageBytes(), before) << "columns changed hands; none was allocated or freed";
    for (int line = -History; line < 2; ++line)
        EXPECT_EQ(grid.lineAt(LineOffset(line)).attributesAt(ColumnOffset(0)), line < -History + 2 + static_cast<int>(Depth) ? GraphicsAttributes {} : Bold) << line;
    expectSound(grid);
}

TEST(GridScroll, ThePoolKeepsABoundedRunOfRareRecordsAndALineTakesOneWithFreshCells)
{
    // Lines with wide characters recycled at the bottom leave their records of the rarer arrays (the
    // width array kept) to the pool, at most Depth of them; the next lines to take wide text take them
    // back, and their cells read as a line's that never held another line's characters.
    constexpr auto Width = 16u;
    constexpr auto Depth = detail::RareCellsPool::Depth;
    constexpr auto History = static_cast<int>(2 * Depth);
    auto grid = Grid(pageSize(2, Width), true, limits(History));
    auto const poolBytes = [&grid] { return grid.lineSpares().rare.storageBytes(); };
    auto const run = [&grid](std::string_view text, int count) {
        for (int i = 0; i < count; ++i)
        {
            grid.scrollUp(LineCount(1), {});
            auto& line = grid.lineAt(LineOffset(1));
            line.markChangedForWrite();
            // As the screen does before text with a wide character.
            if (text.find('\xe4') != std::string_view::npos)
                line.takeRareCells(grid.lineSpares());
            line.writeTextRun(ColumnOffset(0), text, {}, 0, false);
        }
    };
    // A cluster at column 0, U+4E00 at 9 and 11: extra code points, width and continuation entries.
    auto const wide = std::string_view("e\xcc\x81        \xe4\xb8\x80\xe4\xb8\x80");
    run(wide, History + 2);
    ASSERT_EQ(poolBytes(), 0u) << "every record is in use";

    run("narrow", History + 2);
    auto const record = sizeof(detail::RareCells) + detail::roundUpCapacity(Width);
    ASSERT_GE(poolBytes(), Depth * record) << "full";
    ASSERT_LE(poolBytes(), Depth * (record + 4 * MaxCodepointsPerCell * sizeof(char32_t))) << "and no more";

    // Shorter wide text: no width or continuation of the text before may show through past it.
    auto const before = grid.storageBytes();
    auto const shifted = std::string_view("xy\xe4\xb8\x80");
    run(shifted, static_cast<int>(Depth));
    EXPECT_EQ(poolBytes(), 0u);
    auto fresh = Line(LineFlag::Wrappable, ColumnCount(Width));
    fresh.markChangedForWrite().writeTextRun(ColumnOffset(0), shifted, {}, 0, false);
    for (int line = 2 - static_cast<int>(Depth); line < 2; ++line)
    {
        auto const difference = compareLineCells(grid.lineAt(LineOffset(line)), fresh);
        EXPECT_FALSE(difference.has_value()) << line << ": " << difference.value_or("");
    }
    EXPECT_EQ(grid.storageBytes(), before) << "records changed hands; none was allocated or freed";
    expectSound(grid);
}
