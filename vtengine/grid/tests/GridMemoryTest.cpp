// Streams and resizes that once made the grid's memory grow far beyond its content, with the
// process's heap measured. Each is scaled down from a gigabyte-class case; the bounds sit well
// below what the faulty code took at these sizes and well above what the content needs.

#include <vtengine/grid/Grid.h>

#include <vtengine/grid/tests/TestGrids.h>
#include <vtengine/grid/tests/TextWriter.h>

#include <support/tests/HeapInUse.h>

#include <gtest/gtest.h>

#include <span>
#include <string>

using namespace vtengine;
using namespace vtengine::test;
using support::testing::HeapGrowth;

namespace
{

constexpr size_t MiB = size_t { 1 } << 20;

void resize(Grid& grid, int lines, int columns, CellLocation& cursor)
{
    grid.resize(pageSize(lines, columns), std::span<CellLocation>(&cursor, 1), std::nullopt);
}

} // namespace

TEST(GridMemory, NarrowingALongWrappedLineAndScrollingOn)
{
    // One logical line of 4,000 rows narrowed by 26 columns (the carry from row to row grows by 26
    // cells a row; this took about 200 MB when each row joined it whole), then scrolled out.
    auto grid = Grid(pageSize(10, 145), true, limits(5000));
    auto const growth = HeapGrowth {};
    auto writer = TextWriter(grid);
    auto text = std::string(4000 * 145, ' ');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    writer.write(text);
    text = {};
    auto const written = growth.bytes();

    auto cursor = writer.cursor();
    resize(grid, 10, 119, cursor);
    EXPECT_LT(growth.bytes(), written + 8 * MiB) << "written: " << written;
    for (int i = 0; i < 6000; ++i)
        appendLine(grid, "short");
    EXPECT_LT(growth.bytes(), written + 8 * MiB) << "recycled lines keep what a reflow gave them";
}

TEST(GridMemory, NarrowingToOneColumnAndBackLeavesThePageAndItsHistory)
{
    // 300 full lines of 600 columns become 180,000 lines at one column; back at the old width the
    // ring once kept all of them (about 20 MB here).
    auto grid = Grid(pageSize(100, 600), true, infiniteLimits());
    auto const growth = HeapGrowth {};
    for (int i = 0; i < 300; ++i)
        appendLine(grid, std::string(600, static_cast<char>('a' + i % 26)));
    auto const written = growth.bytes();
    auto cursor = CellLocation { LineOffset(99), ColumnOffset(0) };
    resize(grid, 1, 1, cursor);
    resize(grid, 100, 600, cursor);
    EXPECT_LT(growth.bytes(), written + 4 * MiB) << "written: " << written;

    // With a limit of none, the narrow layout holds the page alone (60,000 lines before).
    auto limited = Grid(pageSize(100, 600), true, limits(0));
    auto const limitedGrowth = HeapGrowth {};
    for (int i = 0; i < 100; ++i)
        writeLine(limited, i, std::string(600, 'x'));
    auto position = CellLocation { LineOffset(99), ColumnOffset(0) };
    resize(limited, 1, 1, position);
    EXPECT_LT(limitedGrowth.bytes(), 2 * MiB);
}

TEST(GridMemory, AHistoryLimitCostsNothingUntilHistoryArrives)
{
    // A limit of a million lines once allocated the whole ring up front (about 80 MB).
    auto const growth = HeapGrowth {};
    auto grid = Grid(pageSize(24, 80), true, limits(1'000'000));
    EXPECT_LT(growth.bytes(), 1 * MiB);
    for (int i = 0; i < 1000; ++i)
        appendLine(grid, "some history");
    EXPECT_LT(growth.bytes(), 2 * MiB);
}
