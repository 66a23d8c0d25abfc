/*
 * Pins down the text that flags and colours give when formatted, with fill, width and precision,
 * and the error that a bad format string raises.
 */
#include <vtengine/grid/CellFlags.h>
#include <vtengine/grid/Color.h>

#include <gtest/gtest.h>

using namespace vtengine;

// The screen dump and the harness's messages write flags and colours with "{}".
TEST(TextForms, CellFlagsAndColoursFormatAsStrings)
{
    EXPECT_EQ(fmt::format("{}", CellFlag::Bold), "Bold");
    // Two flags together have no name of their own and give an empty text.
    EXPECT_EQ(fmt::format("[{}]", CellFlag::Bold | CellFlag::Italic), "[]");
    EXPECT_EQ(fmt::format("{}", CellFlag::None), "None");
    EXPECT_EQ(fmt::format("{:>10}", CellFlag::Framed), "    Framed");
    // The precision cuts the name to 4 characters before the width fills it up to 8.
    EXPECT_EQ(fmt::format("{:*<8.4}", CellFlag::Overline), "Over****");
    EXPECT_EQ(fmt::format("{:>{}}", Color::indexed(196), 5), "  196");
    EXPECT_EQ(fmt::format("{}|{}", Color::bright(8), Color(RGBColor(0x12, 0xAB, 0x0))), "bright-DEFAULT|'#12AB00'");

    // Wrapped in fmt::runtime below, since a bad literal would already fail to compile.
    for (auto const* format: { "{:>10", "{:d}" })
    {
        try
        {
            (void) fmt::format(fmt::runtime(format), CellFlag::Bold);
            ADD_FAILURE() << format << " was accepted";
        }
        catch (fmt::format_error const& e)
        {
            EXPECT_STREQ(e.what(), "Missing '}' in format string.") << format;
        }
        EXPECT_THROW((void) fmt::format(fmt::runtime(format), Color::indexed(1)), fmt::format_error) << format;
    }
}
