#include <vtengine/grid/Grid.h>

#include <vtengine/grid/tests/TestGrids.h>
#include <vtengine/grid/tests/TextWriter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace vtengine;
using namespace vtengine::test;

namespace
{
CellLocation at(int line, int column)
{
    return CellLocation { LineOffset(line), ColumnOffset(column) };
}

constexpr std::u32string_view Delimiters = U" ,";

// A 4x10 page: "hello worl" wrapped onto "d again", then "second", then a wide character line.
Grid wrappedGrid()
{
    auto grid = Grid(pageSize(4, 10), true, limits(5));
    auto writer = TextWriter(grid);
    writer.write("hello world again");
    writer.newLine();
    writer.write("second");
    writer.newLine();
    writer.write("\xe4\xb8\x80x");
    return grid;
}
} // namespace

TEST(GridText, LogicalLineBounds)
{
    auto grid = wrappedGrid();
    EXPECT_EQ(grid.findLogicalLineStart(LineOffset(1)), LineOffset(0));
    EXPECT_EQ(grid.findLogicalLineStart(LineOffset(2)), LineOffset(2));
    EXPECT_EQ(grid.findLogicalLineEnd(LineOffset(0), LineOffset(3)), LineOffset(1));
    EXPECT_EQ(grid.findLogicalLineEnd(LineOffset(0), LineOffset(0)), LineOffset(0));
    EXPECT_EQ(grid.logicalColumnOffset(at(1, 3)), 13);
    EXPECT_EQ(grid.locationOfLogicalOffset(LineOffset(0), 13, LineOffset(3)), at(1, 3));
    EXPECT_EQ(grid.locationOfLogicalOffset(LineOffset(0), 95, LineOffset(3)), at(1, 9)); // clamped to the last cell

    // A logical line whose start left the history begins at the oldest retained line.
    auto small = Grid(pageSize(2, 4), true, limits(1));
    auto writer = TextWriter(small);
    writer.write("abcdefghijklmnop");
    ASSERT_TRUE(small.lineAt(small.addressableTop()).isWrapped());
    EXPECT_EQ(small.findLogicalLineStart(LineOffset(1)), small.addressableTop());
}

TEST(GridText, ExtractText)
{
    auto grid = wrappedGrid();
    auto const whole = LogicalRange { LineOffset(0), LineOffset(1), 0, std::nullopt };
    EXPECT_EQ(extractText(grid, whole, 0, 1000), "hello world again");
    EXPECT_EQ(extractText(grid, LogicalRange { LineOffset(0), LineOffset(1), 6, 11 }, 0, 1000), "world");
    EXPECT_EQ(extractText(grid, LogicalRange { LineOffset(0), LineOffset(3), 0, std::nullopt }, 0, 0), "hello worl");
    EXPECT_EQ(extractText(grid, LogicalRange { LineOffset(2), LineOffset(2), 0, std::nullopt }, 1, 1000), "second");
    EXPECT_FALSE(isBlankRange(grid, whole));
    EXPECT_TRUE(isBlankRange(grid, LogicalRange { LineOffset(1), LineOffset(1), 7, 10 }));
}

TEST(GridText, SplitIntoLogicalLines)
{
    auto grid = wrappedGrid();
    auto const ranges = splitIntoLogicalLines(grid, LogicalRange { LineOffset(0), LineOffset(2), 3, 4 });
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], (LogicalRange { LineOffset(0), LineOffset(1), 3, std::nullopt }));
    EXPECT_EQ(ranges[1], (LogicalRange { LineOffset(2), LineOffset(2), 0, 4 }));
    // A trailing range that is blank up to its end is left out.
    auto const blankTail = splitIntoLogicalLines(grid, LogicalRange { LineOffset(0), LineOffset(3), 0, 0 });
    EXPECT_EQ(blankTail.size(), 2u);
}

TEST(GridText, ExtractCodepoints)
{
    auto grid = wrappedGrid();
    EXPECT_EQ(extractCodepoints(grid, at(0, 6), at(1, 4)), U"world aga"); // the last column is included
    EXPECT_EQ(extractCodepoints(grid, at(1, 1), at(2, 2)), U" again   \nsec");
    EXPECT_EQ(extractCodepoints(grid, at(3, 0), at(3, 3)), U"\u4E00x ");
    EXPECT_EQ(extractCodepoints(grid, at(2, 0), at(1, 8)), U"  \ns"); // the lines are exchanged, the columns stay
}

TEST(GridText, Words)
{
    auto grid = wrappedGrid();
    // "world" wraps after "worl".
    EXPECT_EQ(wordRangeAt(grid, at(0, 8), Delimiters), std::pair(at(0, 6), at(1, 0)));
    EXPECT_EQ(wordRangeAt(grid, at(1, 0), Delimiters), std::pair(at(0, 6), at(1, 0)));
    EXPECT_EQ(wordRangeAt(grid, at(2, 2), Delimiters), std::pair(at(2, 0), at(2, 5)));

    EXPECT_TRUE(isDelimiterAt(grid, at(0, 5), Delimiters));
    EXPECT_FALSE(isDelimiterAt(grid, at(3, 1), Delimiters)); // right half of the ideograph
    EXPECT_TRUE(isDelimiterAt(grid, at(3, 5), Delimiters));  // empty cell
    EXPECT_FALSE(isDelimiterAt(grid, at(0, 99), Delimiters)); // column limited to the page

    // A cell under an image is a delimiter only when code point 0 is one.
    auto& line = grid.lineAt(LineOffset(3));
    line.writableCellAt(ColumnOffset(5)).setImageFragment(std::make_shared<RasterizedImage const>(), {});
    EXPECT_FALSE(isDelimiterAt(grid, at(3, 5), Delimiters));
    EXPECT_TRUE(isDelimiterAt(grid, at(3, 5), std::u32string_view(U"\0", 1)));

    // Padding left by a wide character that wrapped joins the two lines.
    auto padded = Grid(pageSize(2, 4), true, limits(0));
    auto writer = TextWriter(padded);
    writer.write("abc\xe4\xb8\x80");
    EXPECT_FALSE(isDelimiterAt(padded, at(0, 3), Delimiters));
    EXPECT_EQ(wordRangeAt(padded, at(0, 0), Delimiters), std::pair(at(0, 0), at(1, 1)));
}

TEST(GridText, Matching)
{
    auto grid = wrappedGrid();
    EXPECT_TRUE(matchesAt(grid, U"world", at(0, 6), true));
    auto const match = matchTextAt(grid, U"world", at(0, 6), true);
    EXPECT_EQ(match.last, at(1, 0));
    EXPECT_FALSE(matchesAt(grid, U"World", at(0, 6), true));
    EXPECT_TRUE(matchesAt(grid, U"world", at(0, 6), false));
    EXPECT_FALSE(matchesAt(grid, U"", at(0, 6), true));
    EXPECT_FALSE(matchesAt(grid, U"again x", at(1, 2), true)); // the next line does not continue it

    auto upper = Grid(pageSize(1, 10), true, limits(0));
    writeLine(upper, 0, "ABC");
    EXPECT_TRUE(matchesAt(upper, U"abc", at(0, 0), false));
    EXPECT_FALSE(matchesAt(upper, U"abc", at(0, 0), true));

    EXPECT_TRUE(matchesAt(grid, U"\u4E00x", at(3, 0), true));
    EXPECT_EQ(matchTextAt(grid, U"\u4E00x", at(3, 0), true).last, at(3, 2));
    EXPECT_FALSE(matchesAt(grid, U"x", at(3, 1), true)); // starts on the right half of the ideograph
}

TEST(GridText, LinesAndPage)
{
    auto grid = wrappedGrid();
    EXPECT_EQ(pageText(grid), "hello worl\nd again   \nsecond    \n\xe4\xb8\x80x       \n");
    EXPECT_EQ(lineTextTrimmed(grid, LineOffset(1)), "d again");
    EXPECT_EQ(linesText(grid, LineOffset(-5), LineOffset(1), false, false), (std::vector<std::string> { "hello worl", "d again" }));
    EXPECT_EQ(linesText(grid, LineOffset(2), LineOffset(9), false, true), (std::vector<std::string> { "second    ", "\xe4\xb8\x80x       " }));
    auto const all = grid.allLinesText();
    EXPECT_EQ(static_cast<size_t>(std::count(all.begin(), all.end(), '\n')), grid.ringSize()); // every ring line
    EXPECT_TRUE(all.starts_with("hello worl\n"));
}

TEST(GridText, LogicalLinesTop)
{
    auto grid = Grid(pageSize(4, 4), true, limits(5));
    auto writer = TextWriter(grid);
    writer.write("one");
    writer.newLine();
    writer.write("two");
    writer.newLine();
    writer.write("three");
    ASSERT_TRUE(grid.lineAt(LineOffset(3)).isWrapped());
    // The bottom line continues the line above, which follows an unwrapped line: the capture starts
    // at that unwrapped line.
    auto const top = grid.logicalLinesTop(LineCount(1));
    EXPECT_EQ(top, LineOffset(4 - 3));
    EXPECT_EQ(lineText(grid, top), "two ");
    EXPECT_EQ(grid.logicalLinesTop(LineCount(2)), LineOffset(0));
    EXPECT_EQ(grid.logicalLinesTop(LineCount(50)), grid.addressableTop());
}
