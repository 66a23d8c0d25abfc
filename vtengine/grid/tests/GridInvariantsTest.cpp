/*
 * Shows that the invariant checkers notice damage and name it precisely. A sound grid is built,
 * one rule is broken through a low-level write, and the returned text is compared; nullopt means
 * that no rule is broken. The grid check puts the line's position before the text of the line
 * check, and also compares line widths with the page.
 */
#include <vtengine/grid/GridInvariants.h>

#include <vtengine/grid/tests/TestGrids.h>
#include <vtengine/grid/tests/TestLines.h>

#include <gtest/gtest.h>

#include <functional>

using namespace vtengine;
using namespace vtengine::test;

TEST(GridInvariants, ReportTheFirstBrokenRule)
{
    // Each case breaks one rule through a low-level writer that leaves the upkeep to its caller.
    struct Case
    {
        char const* rule;
        std::function<void(Line&)> breakLine;
        std::string expected;
    };
    auto const cases = std::vector<Case> {
        { "uniform attributes of trivial content", [](Line& line) { line.setAttributesAt(ColumnOffset(3), Bold); },
          "cell 3 differs from cell 0 or holds a cluster in a line of trivial content" },
        { "a count needs a code point", [](Line& line) { (void) line.clusterWidthAfterAppend(ColumnOffset(6), 0x301, true); },
          "cell 6 has code point U+0000 and count 1" },
        // (A continuation mark raises the kind as it is set: a scale is the write that does not.)
        { "scaled cells only in wide content",
          [&](Line& line) {
              // Writing a bold cell first gives the line mixed attributes, so the rule for trivial
              // content does not apply and the scaled cell is what gets reported.
              line.writeTextRun(ColumnOffset(0), "x", Bold, 0, true);
              line.setScaleAt(ColumnOffset(4), 2);
          },
          "cell 4 is a continuation, scaled or an image fragment in a line without wide content" },
    };
    for (auto const& c: cases)
    {
        SCOPED_TRACE(c.rule);
        auto grid = Grid(pageSize(3, 10), true, limits(5));
        writeLine(grid, 1, "abc");
        // The grid must be sound beforehand, or the message could stem from the setup and not from
        // breakLine.
        ASSERT_EQ(checkGridInvariants(grid), std::nullopt);
        c.breakLine(grid.lineAt(LineOffset(1)));
        EXPECT_EQ(checkLineInvariants(grid.lineAt(LineOffset(1))), c.expected);
        EXPECT_EQ(checkGridInvariants(grid), "line 1: " + c.expected);
    }

    auto grid = Grid(pageSize(3, 10), true, limits(5));
    // Only this line shrinks while the page stays at 10 columns, a mismatch that shows only when
    // line and page are compared.
    grid.lineAt(LineOffset(2)).resizeWithoutReflow(ColumnCount(5));
    EXPECT_EQ(checkGridInvariants(grid), "line 2 has width 5 on a page of 10 columns");
}
