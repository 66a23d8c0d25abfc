// The cells' attributes as a line stores them (a table of renditions with an index per cell, whole
// attributes once a line holds more renditions than the index reaches), held to a plain model through
// every operation that writes them, and through scrolling and reflow in a grid.

#include <vtengine/grid/AttributeColumn.h>
#include <vtengine/grid/Grid.h>
#include <vtengine/grid/GridInvariants.h>
#include <vtengine/grid/Line.h>

#include <vtengine/grid/tests/TestGrids.h>
#include <vtengine/grid/tests/TestLines.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace vtengine;
using namespace vtengine::test;

namespace
{

// Rendition number k: distinct for every k below 256 * 256.
GraphicsAttributes rendition(int k)
{
    return GraphicsAttributes { Color::indexed(static_cast<uint8_t>(k)), Color::indexed(static_cast<uint8_t>(k >> 8)), DefaultColor,
                                (k & 1) != 0 ? CellFlag::Bold : CellFlag::None };
}

// A line and the attributes each of its cells should have.
struct Modelled
{
    Line line;
    std::vector<GraphicsAttributes> cells;

    Modelled(int width, GraphicsAttributes fill):
        line(LineFlag::Wrappable, ColumnCount(width), fill), cells(static_cast<size_t>(width), fill)
    {
        line.markChangedForWrite();
    }

    void expectMatches(char const* step) const
    {
        ASSERT_EQ(checkLineInvariants(line), std::nullopt) << step;
        for (size_t i = 0; i < cells.size(); ++i)
            ASSERT_EQ(line.attributesAt(ColumnOffset::cast_from(i)), cells[i]) << step << ", cell " << i;
    }
};

// A line written in 20 renditions over its first 40 columns, then resized.
void resizeWrittenLine(Modelled& m, int width)
{
    for (int k = 0; k < 20; ++k)
        m.line.writeAsciiRun(ColumnOffset(2 * k), "ab", rendition(100 + k), 0);
    m.line.resizeWithoutReflow(ColumnCount(width));
    m.cells.assign(static_cast<size_t>(width), GraphicsAttributes {});
    for (int i = 0; i < std::min(width, 40); ++i)
        m.cells[static_cast<size_t>(i)] = rendition(100 + i / 2);
}

} // namespace

TEST(LineAttributes, EveryWriterKeepsEachCellsRendition)
{
    // Few renditions stay in a one-byte index; hundreds pass what it reaches, in one line or while
    // the line is rewritten, and the copies between lines of different tables translate them.
    struct Case
    {
        int width;
        int renditions;
        int longestRun;
    };
    for (auto const [width, renditions, longestRun]:
         { Case { 80, 3, 20 }, Case { 80, 40, 20 }, Case { 300, 600, 20 }, Case { 40, 5000, 20 }, Case { 600, 5000, 1 } })
    {
        SCOPED_TRACE(testing::Message() << width << " columns, " << renditions << " renditions");
        auto random = std::mt19937(static_cast<unsigned>(width * 7919 + renditions));
        auto const any = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        auto target = Modelled(width, rendition(1));
        auto source = Modelled(width, {});
        for (int step = 0; step < 1500; ++step)
        {
            auto const from = any(width);
            auto const count = 1 + any(std::min(longestRun, width - from));
            auto const attributes = rendition(any(renditions));
            auto& m = any(4) == 0 ? source : target;
            switch (any(6))
            {
                case 0:
                case 1:
                    m.line.writeTextRun(ColumnOffset(from), std::string(static_cast<size_t>(count), 'x'), attributes, 0, true);
                    std::fill_n(m.cells.begin() + from, count, attributes);
                    break;
                case 2:
                    m.line.writableCellAt(ColumnOffset(from)).setAttributes(attributes);
                    m.cells[static_cast<size_t>(from)] = attributes;
                    break;
                case 3: // an erase with the cursor's rendition
                    m.line.clearCells(ColumnOffset(from), ColumnCount(count), attributes);
                    std::fill_n(m.cells.begin() + from, count, attributes);
                    break;
                case 4: {
                    auto const to = any(width - count + 1);
                    m.line.moveCells(ColumnOffset(from), ColumnOffset(to), ColumnCount(count));
                    auto const moved = std::vector(m.cells.begin() + from, m.cells.begin() + from + count);
                    std::copy(moved.begin(), moved.end(), m.cells.begin() + to);
                    break;
                }
                default: {
                    auto const to = any(width - count + 1);
                    source.line.copyCells(ColumnOffset(from), target.line, ColumnOffset(to), ColumnCount(count));
                    std::copy_n(source.cells.begin() + from, count, target.cells.begin() + to);
                    break;
                }
            }
            target.expectMatches("write");
            source.expectMatches("write");
        }
        if (longestRun == 1)
        {
            EXPECT_GT(target.line.storageBytes(), unbox<size_t>(target.line.size()) * sizeof(GraphicsAttributes)); // whole
        }
        auto const copy = target.line;
        EXPECT_EQ(compareLineCells(copy, target.line), std::nullopt);
        target.line.releaseSpareStorage();
        target.expectMatches("trimmed for the history");
        if (renditions <= 40)
        {
            EXPECT_LT(target.line.storageBytes(), unbox<size_t>(target.line.size()) * 12);
        }
    }
}

TEST(LineAttributes, AppendedRepeatsCompareAlikeAndMergeIntoOneEntry)
{
    // A run in attributes other than the last run's is appended to the table without a search, a
    // repeat of an earlier entry included: its cells compare alike with those of the earlier entry,
    // and a lookup of a full table first merges the repeat into it, renumbering its cells.
    auto const Blue = GraphicsAttributes { .foregroundColor = Color::indexed(4) };
    detail::AttributeColumn column;
    column.activate(16, 16, GraphicsAttributes {}, 0, 4, RedBackground);
    ASSERT_TRUE(column.fillByAppending(4, 4, Bold));
    ASSERT_TRUE(column.fillByAppending(8, 4, RedBackground));
    ASSERT_TRUE(column.fillByAppending(12, 2, RedBackground)); // the last entry again: no append
    EXPECT_EQ(column.tableSize(), 4u);
    EXPECT_EQ(column.check(16, 16), std::nullopt);
    EXPECT_TRUE(column.sameAt(0, 8));
    EXPECT_TRUE(column.sameAt(8, 13));
    EXPECT_FALSE(column.sameAt(0, 4));
    EXPECT_FALSE(column.sameAt(8, 14));

    column.fill(14, 2, Blue, 16);
    EXPECT_EQ(column.tableSize(), 4u); // default, red, bold, blue
    EXPECT_EQ(column.check(16, 16), std::nullopt);
    std::vector<GraphicsAttributes> const expected { RedBackground, RedBackground, RedBackground, RedBackground, Bold, Bold, Bold, Bold,
                                                     RedBackground, RedBackground, RedBackground, RedBackground, RedBackground, RedBackground, Blue, Blue };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(column.get(i), expected[i]) << "cell " << i;
    EXPECT_TRUE(column.sameAt(0, 8));

    // The merge found a repeat (renditions in alternation): later runs search the table instead of
    // appending, through a grown table too. A run in the rendition found last, which is not the
    // newest entry, is placed without appending; one in the newest entry's rendition still goes
    // by appending's steps.
    EXPECT_FALSE(column.fillByAppending(0, 2, Bold));
    column.fillOtherThanNewest(0, 2, Bold, 16);
    EXPECT_EQ(column.tableSize(), 4u);
    EXPECT_EQ(column.check(16, 16), std::nullopt);
    EXPECT_EQ(column.get(1), Bold);
    EXPECT_TRUE(column.sameAt(0, 4));
    EXPECT_FALSE(column.fillByAppending(2, 2, Bold));
    column.fillOtherThanNewest(2, 2, Bold, 16);
    EXPECT_TRUE(column.fillByAppending(4, 1, Blue));
    EXPECT_EQ(column.tableSize(), 4u);
    EXPECT_EQ(column.check(16, 16), std::nullopt);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(column.get(i), i < 4 ? Bold : Blue) << "cell " << i;
    EXPECT_TRUE(column.sameAt(4, 14));
}

TEST(LineAttributes, CellsStoredWholeNeverTakeARunByAppending)
{
    // Cells stored whole have no table: the compare with the newest entry reads the 16 bytes before
    // the cells (the end of the block's header: no last entry, no renumbering, the cells at byte 24,
    // nothing merged, no room, an empty filter). Attributes of those very bytes compare alike, and
    // still take the slow steps.
    detail::AttributeColumn column;
    column.activate(300, 300, GraphicsAttributes {});
    for (size_t k = 0; k < 300; ++k)
        column.fill(k, 1, rendition(static_cast<int>(600 + k)), 300);
    ASSERT_TRUE(column.whole());
    auto const likeTheHeader = GraphicsAttributes { Color(0x00180000u), Color(0u), Color(0u), CellFlag::None };
    EXPECT_FALSE(column.fillByAppending(5, 3, likeTheHeader));
    column.fill(5, 3, likeTheHeader, 300);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(column.get(i), i >= 5 && i < 8 ? likeTheHeader : rendition(static_cast<int>(600 + i))) << "cell " << i;
    EXPECT_EQ(column.check(300, 300), std::nullopt);
}

TEST(LineAttributes, ALineGrowingIntoCellsOfAnotherRenditionGetsItsFirstAttributes)
{
    // The new cells of a line whose cells all had its fill take attributes of their own as the line
    // grows (within its capacity): the cells past the old count get the new rendition, the old ones
    // keep the fill, on a fresh line and on a recycled one that reuses its spare attributes.
    for (auto const recycled: { false, true })
    {
        SCOPED_TRACE(recycled ? "recycled" : "fresh");
        auto line = Line(LineFlag::None, ColumnCount(10), RedBackground);
        line.markChangedForWrite();
        if (recycled)
        {
            line.writeAsciiRun(ColumnOffset(2), "ab", Bold, 0);
            line.reinitialize(LineFlag::None, RedBackground, ColumnCount(10), true);
            line.markChangedForWrite();
        }
        line.writeAsciiRun(ColumnOffset(0), "red", RedBackground, 0);
        line.resizeWithoutReflow(ColumnCount(16));
        ASSERT_EQ(checkLineInvariants(line), std::nullopt);
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(line.attributesAt(ColumnOffset(i)), i < 10 ? RedBackground : GraphicsAttributes {}) << "cell " << i;
    }
}

TEST(LineAttributes, ARecycledLinesFirstRunLeavesEveryOtherCellInTheFill)
{
    // The spare attributes of a recycled line still hold the indices of its old cells: the first
    // coloured run sets every cell, at whatever width and column.
    for (auto const width: { 16, 37, 80 })
    {
        for (auto const column: { 0, 5, width - 3 })
        {
            auto line = Line(LineFlag::None, ColumnCount(width));
            line.markChangedForWrite();
            for (int k = 0; k < width; ++k)
                line.writeAsciiRun(ColumnOffset(k), "x", rendition(1 + k % 3), 0);
            line.reinitialize(LineFlag::None, RedBackground, ColumnCount(width), true);
            line.markChangedForWrite();
            line.writeAsciiRun(ColumnOffset(column), "abc", Bold, 0);
            ASSERT_EQ(checkLineInvariants(line), std::nullopt);
            for (int i = 0; i < width; ++i)
                ASSERT_EQ(line.attributesAt(ColumnOffset(i)), i >= column && i < column + 3 ? Bold : RedBackground)
                    << width << " columns, run at " << column << ", cell " << i;
        }
    }
}

TEST(LineAttributes, ARunAppendedToALineOfAlikeCellsMarksItsContentOnlyWhereCellsDiffer)
{
    // A run over the whole line leaves every cell alike, their attributes in a table in use, and the
    // line's content trivial (drawn in one rendition). A later run appended to the table in another
    // rendition makes the cells differ and must mark the content, whatever range of lengths its
    // steps took; one in the same rendition keeps it trivial.
    constexpr int Width = 40;
    for (int const length: { 3, 7, 8, 12, 16, 17, Width - 1 })
    {
        SCOPED_TRACE(testing::Message() << "a run of " << length);
        auto m = Modelled(Width, {});
        m.line.writeAsciiRun(ColumnOffset(0), std::string(Width, 'a'), rendition(1), 0);
        m.cells.assign(Width, rendition(1));
        ASSERT_EQ(m.line.contentKind(), LineContentKind::Trivial);
        auto const column = ColumnOffset(Width - length);
        EXPECT_EQ(*m.line.writeAsciiRun(column, std::string(static_cast<size_t>(length), 'b'), rendition(1), 0), length);
        m.expectMatches("the newest rendition again");
        EXPECT_EQ(m.line.contentKind(), LineContentKind::Trivial);
        EXPECT_EQ(*m.line.writeAsciiRun(column, std::string(static_cast<size_t>(length), 'c'), rendition(2), 0), length);
        std::fill_n(m.cells.end() - length, length, rendition(2));
        m.expectMatches("appended in another rendition");
        EXPECT_EQ(m.line.contentKind(), LineContentKind::Attributed);
    }
}

TEST(LineAttributes, RunsAppendedAfterOtherWritesKeepEveryCellsRendition)
{
    // Runs in ever new renditions, each where the last one ended and each written in two pieces (the
    // second one repeats the newest entry), appended to a line that other writes left in another
    // state: each cell keeps its own rendition.
    struct Case
    {
        char const* name;
        int width;
        int firstRun; // the column of the first appended run
        void (*prepare)(Modelled&);
    };
    auto const wide = [](Modelled& m) {
        m.line.writeCharacter(ColumnOffset(3), U'\u6f22', 2, Bold, 0);
        auto continuation = Bold;
        continuation.flags |= CellFlag::WideCharContinuation;
        m.cells[3] = Bold;
        m.cells[4] = continuation;
    };
    auto const erased = [](Modelled& m) {
        m.line.writeAsciiRun(ColumnOffset(0), "abcdefghij", RedBackground, 0);
        m.line.clearCells(ColumnOffset(2), ColumnCount(6), GraphicsAttributes {});
        std::fill_n(m.cells.begin(), 10, RedBackground);
        std::fill_n(m.cells.begin() + 2, 6, GraphicsAttributes {});
    };
    // A recycled line whose spare attributes held 30 other renditions.
    auto const recycled = [](Modelled& m) {
        for (int k = 0; k < 30; ++k)
            m.line.writeAsciiRun(ColumnOffset(k), "x", rendition(200 + k), 0);
        m.line.reinitialize(LineFlag::Wrappable, RedBackground, m.line.size(), true);
        m.line.markChangedForWrite();
        m.cells.assign(m.cells.size(), RedBackground);
    };
    // A table compacted (a status line redrawn in ever new renditions until unused entries were
    // dropped), cells stored whole (more renditions than an index reaches), and a line reset to a
    // fill after coloured text: the newest entry is whatever these left, or none.
    auto const compacted = [](Modelled& m) {
        for (int k = 0; k < 300; ++k)
        {
            auto const column = k * 8 % 80;
            m.line.writeAsciiRun(ColumnOffset(column), "abcdefgh", rendition(300 + k), 0);
            std::fill_n(m.cells.begin() + column, 8, rendition(300 + k));
        }
    };
    auto const whole = [](Modelled& m) {
        for (int k = 0; k < 300; ++k)
        {
            m.line.writeAsciiRun(ColumnOffset(k), "x", rendition(600 + k), 0);
            m.cells[static_cast<size_t>(k)] = rendition(600 + k);
        }
    };
    auto const reset = [](Modelled& m) {
        for (int k = 0; k < 10; ++k)
            m.line.writeAsciiRun(ColumnOffset(3 * k), "xyz", rendition(k), 0);
        m.line.reset(RedBackground);
        m.line.markChangedForWrite();
        m.cells.assign(m.cells.size(), RedBackground);
    };
    for (auto const& [name, width, firstRun, prepare]: {
             Case { "after a wide character", 37, 5, wide },
             Case { "after an erase left default cells", 80, 8, erased },
             Case { "after an erase, over its cells", 80, 4, erased },
             Case { "on a line resized wider", 40, 40, [](Modelled& m) { resizeWrittenLine(m, 90); } },
             Case { "on a line resized narrower", 40, 10, [](Modelled& m) { resizeWrittenLine(m, 25); } },
             Case { "on a recycled line", 80, 0, recycled },
             Case { "on a recycled line, from a later column", 37, 11, recycled },
             Case { "after the table was compacted", 80, 3, compacted },
             Case { "after the cells were stored whole", 300, 250, whole },
             Case { "after a reset to the fill", 80, 0, reset },
         })
    {
        SCOPED_TRACE(name);
        auto m = Modelled(width, {});
        prepare(m);
        auto const cells = static_cast<int>(m.cells.size());
        for (int column = firstRun, k = 0; column < cells; column += 7, ++k)
        {
            for (auto const& [offset, piece]: { std::pair { 0, "abcd" }, std::pair { 4, "efg" } })
            {
                if (column + offset >= cells)
                    break;
                auto const written = m.line.writeAsciiRun(ColumnOffset(column + offset), piece, rendition(k), 0);
                ASSERT_EQ(*written, std::min(static_cast<int>(std::strlen(piece)), cells - column - offset));
                std::fill_n(m.cells.begin() + column + offset, *written, rendition(k));
                m.expectMatches(offset == 0 ? "appended" : "the newest entry repeated");
            }
        }
    }
}

TEST(LineAttributes, ALineRewrittenInEverNewColoursStaysSmall)
{
    // A status line redrawn in place: renditions no cell uses any more are dropped, so the line
    // neither grows nor falls back to whole attributes.
    auto line = Line(LineFlag::Wrappable, ColumnCount(80));
    line.markChangedForWrite();
    for (int k = 0; k < 3000; ++k)
        line.writeTextRun(ColumnOffset(k * 8 % 80), "abcdefgh", rendition(k), 0, true);
    for (int column = 0; column < 80; ++column)
        EXPECT_EQ(line.attributesAt(ColumnOffset(column)), rendition(2990 + column / 8)) << column;
    EXPECT_LT(line.storageBytes(), 80u * sizeof(GraphicsAttributes) / 2);
    EXPECT_EQ(checkLineInvariants(line), std::nullopt);
}

TEST(LineAttributes, ATrimmedTableFindsTheLastRenditionAnew)
{
    // A line going into the history gives back table room, renumbering its entries: a run in the
    // rendition found last before that still gets it, not the entry that now has its number.
    auto line = Line(LineFlag::Wrappable, ColumnCount(80));
    line.markChangedForWrite();
    auto const half = std::string(40, 'x');
    for (int k = 0; k < 20; ++k)
        line.writeAsciiRun(ColumnOffset(0), half + half, rendition(k), 0); // a large table of unused entries
    line.writeAsciiRun(ColumnOffset(0), half, rendition(100), 0);
    line.writeAsciiRun(ColumnOffset(40), half, rendition(101), 0);
    line.writeAsciiRun(ColumnOffset(40), half, rendition(102), 0);
    auto const bytes = line.storageBytes();
    line.releaseSpareStorage();
    ASSERT_LT(line.storageBytes(), bytes);
    ASSERT_EQ(checkLineInvariants(line), std::nullopt);
    line.writeAsciiRun(ColumnOffset(0), "z", rendition(102), 0);
    EXPECT_EQ(line.attributesAt(ColumnOffset(0)), rendition(102));
    EXPECT_EQ(line.attributesAt(ColumnOffset(1)), rendition(100));
    EXPECT_EQ(checkLineInvariants(line), std::nullopt);
}

TEST(LineAttributes, RenditionsFollowTheirCharactersThroughHistoryAndReflow)
{
    // Each character has a rendition of its own, more of them in a logical line than one table
    // holds: scrolled into the history and rewrapped narrower and wider, every character keeps it.
    constexpr int Columns = 120;
    auto grid = Grid(pageSize(4, Columns), true, limits(100));
    std::map<char32_t, GraphicsAttributes> expected;
    char32_t next = 0x100;
    for (int row = 0; row < 9; ++row)
    {
        grid.scrollUp(LineCount(1), {});
        auto& line = grid.lineAt(LineOffset(3)).markChangedForWrite();
        line.setFlag(LineFlag::Wrapped, row % 3 != 0);
        for (int column = 0; column < Columns; ++column, ++next)
        {
            auto const attributes = rendition(static_cast<int>(next));
            line.writableCellAt(ColumnOffset(column)).write(next, 1, attributes, 0);
            expected[next] = attributes;
        }
    }
    auto const expectRenditions = [&](char const* step) {
        expectSound(grid);
        size_t seen = 0;
        for (auto offset = grid.addressableTop(); offset < LineOffset(*grid.pageSize().lines); ++offset)
        {
            auto const& line = grid.lineAt(offset);
            for (auto column = ColumnOffset(0); column < ColumnOffset::cast_from(line.size()); ++column)
            {
                auto const codepoint = line.codepointAt(column);
                if (codepoint == 0)
                    continue;
                ++seen;
                ASSERT_EQ(line.attributesAt(column), expected.at(codepoint)) << step << ": U+" << std::hex << uint32_t { codepoint };
            }
        }
        EXPECT_EQ(seen, expected.size()) << step;
    };
    expectRenditions("scrolled");
    auto cursor = CellLocation { LineOffset(3), ColumnOffset(0) };
    for (auto const columns: { 77, 200, 33, Columns })
    {
        cursor = grid.resize(pageSize(4, columns), cursor, false);
        expectRenditions("rewrapped");
    }
}
