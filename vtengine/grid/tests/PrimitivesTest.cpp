/*
 * Pins down the grid's value types: which of them must not convert into each other, how they
 * print, how cell locations order, and how long a margin range is.
 */
#include <vtengine/grid/Primitives.h>

#include <gtest/gtest.h>

#include <type_traits>

using namespace vtengine;

// Checked at compile time, so a constructor that lets offsets and counts or lines and columns mix
// stops the build.
static_assert(!std::is_convertible_v<LineOffset, LineCount>);
static_assert(!std::is_convertible_v<ColumnOffset, LineOffset>);
static_assert(!std::is_constructible_v<ColumnCount, LineCount>);

TEST(Primitives, TextForms)
{
    EXPECT_EQ(fmt::format("{}", CellLocation { LineOffset(-1), ColumnOffset(0) }), "(-1, 0)");
    EXPECT_EQ(fmt::format("{}", PageSize { LineCount(24), ColumnCount(80) }), "80x24");
    EXPECT_EQ(fmt::format("{}", ImageSize { 640, 480 }), "640x480");
    // The whole text is laid out, not its parts.
    EXPECT_EQ(fmt::format("{:>10}", CellLocation { LineOffset(2), ColumnOffset(10) }), "   (2, 10)");
    EXPECT_EQ(fmt::format("{:*<7}", PageSize { LineCount(24), ColumnCount(80) }), "80x24**");
}

TEST(Primitives, MalformedFormatIsReported)
{
    auto const location = CellLocation { LineOffset(2), ColumnOffset(10) };
    // Extra text after the width, an unknown specifier and a missing brace must all end in the
    // same error. The strings go through fmt::runtime because they are loop variables, not
    // constants.
    for (auto const* format: { "{:>10x}", "{:x}", "{:>10" })
    {
        try
        {
            (void) fmt::format(fmt::runtime(format), location);
            ADD_FAILURE() << format << " was accepted";
        }
        catch (fmt::format_error const& e)
        {
            EXPECT_STREQ(e.what(), "Missing '}' in format string.") << format;
        }
    }
}

TEST(Primitives, CellLocationOrdersByLineThenColumn)
{
    auto const a = CellLocation { LineOffset(1), ColumnOffset(79) };
    auto const b = CellLocation { LineOffset(2), ColumnOffset(0) };
    EXPECT_LT(a, b);
    EXPECT_EQ(std::min(b, a), a);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_LT((CellLocation { LineOffset(2), ColumnOffset(0) }), (CellLocation { LineOffset(2), ColumnOffset(1) }));
}

TEST(Primitives, MarginRangesAreInclusive)
{
    auto const margin = Margin { { LineOffset(3), LineOffset(3) }, { ColumnOffset(0), ColumnOffset(79) } };
    // Both ends count, so 3 to 3 is one line and 0 to 79 is 80 columns.
    EXPECT_EQ(margin.vertical.length(), LineCount(1));
    EXPECT_EQ(margin.horizontal.length(), ColumnCount(80));
}
