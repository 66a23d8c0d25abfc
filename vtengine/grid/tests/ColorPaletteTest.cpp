/*
 * Checks how a palette turns symbolic colours into RGB values, and what its defaults, presets and
 * derived colours are. Colours are resolved against a palette passed in, and presets overwrite
 * parts of a palette in place, so the tests start from a fresh ColorPalette wherever an earlier
 * change would blur the result. Derived colours are computed from the current fields unless an
 * explicit override is set.
 */
#include <vtengine/grid/ColorPalette.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vtengine;

TEST(ColorPalette, ResolveColor)
{
    auto const palette = ColorPalette {};
    using B = ColorBrightness;
    struct Case
    {
        Color color;
        bool background;
        B brightness;
        RGBColor expected;
    };
    // Bold moves index 1 to its bright partner, entry 9 (1 + 8), but index 9 stays where it is for
    // bold and faint alike. The default background ignores brightness, an undefined colour (0u)
    // resolves like the default one, and a direct RGB value passes through unchanged.
    auto const cases = std::vector<Case> {
        { Color::indexed(1), false, B::Normal, palette.entries[1] },
        { Color::indexed(1), false, B::Bold, palette.entries[9] },
        { Color::indexed(1), false, B::Faint, RGBColor(0xA0, 0, 0) },
        { Color::indexed(9), false, B::Faint, palette.entries[9] },
        { Color::indexed(9), false, B::Bold, palette.entries[9] },
        { Color::bright(1), false, B::Faint, palette.entries[9] },
        { DefaultColor, true, B::Bold, palette.defaultBackground },
        { DefaultColor, true, B::Faint, palette.defaultBackground },
        { DefaultColor, false, B::Faint, palette.faintDefaultForeground },
        { DefaultColor, false, B::Normal, palette.defaultForeground },
        { DefaultColor, false, B::Bold, palette.boldDefaultForeground },
        { Color(0u), false, B::Bold, palette.boldDefaultForeground },
        { Color(RGBColor(1, 2, 3)), true, B::Bold, RGBColor(1, 2, 3) },
    };
    for (auto const& c: cases)
        EXPECT_EQ(resolveColor(palette, c.color, c.background, c.brightness), c.expected) << to_string(c.color);
    // The cast discards the result, since only the exception matters: an index with no bright
    // entry must throw, not read outside the table.
    EXPECT_THROW((void) palette.brightEntry(261), std::out_of_range);
}

TEST(ColorPalette, DefaultEntries)
{
    auto const palette = ColorPalette {};
    // Entries 16 to 231 form a 6x6x6 cube, index 16 + 36r + 6g + b, with channel levels 0, 5F, 87,
    // AF, D7 and FF. Entry 110 is 16 + 36*2 + 6*3 + 4, hence 87, AF, D7. From 232 on, greys rise
    // by 10 from 8, so 255 gives 8 + 23*10 = 238 (EE).
    EXPECT_EQ(palette.entries[16], RGBColor(0, 0, 0));
    EXPECT_EQ(palette.entries[21], RGBColor(0, 0, 0xFF));
    EXPECT_EQ(palette.entries[110], RGBColor(0x87, 0xAF, 0xD7));
    EXPECT_EQ(palette.entries[231], RGBColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(palette.entries[232], RGBColor(8, 8, 8));
    EXPECT_EQ(palette.entries[255], RGBColor(0xEE, 0xEE, 0xEE));
    EXPECT_EQ(palette.entries[263], RGBColor(0x80, 0x80, 0x80));
    EXPECT_EQ(palette.entries[268], RGBColor(0, 0, 0));
}

TEST(ColorPalette, Presets)
{
    auto palette = ColorPalette {};
    // Names match exactly, including case and trailing blanks, and a failed lookup leaves the
    // palette untouched.
    EXPECT_FALSE(applyPreset("Monokai", palette));
    EXPECT_FALSE(applyPreset("monokai ", palette));
    EXPECT_EQ(palette, ColorPalette {});
    EXPECT_TRUE(applyPreset("velmark", palette));
    EXPECT_EQ(palette, ColorPalette {});

    EXPECT_TRUE(applyPreset("monokai", palette));
    EXPECT_EQ(palette.entries[16], ColorPalette {}.entries[16]);
    EXPECT_EQ(palette.entries[0], RGBColor(0x27, 0x28, 0x22));
    EXPECT_EQ(palette.faintDefaultForeground, RGBColor(0x75, 0x71, 0x5E));

    // A preset sets only some of the fields, so without this reset values from monokai could
    // survive into the checks below, such as the one that the bold default foreground keeps its
    // built-in value.
    palette = ColorPalette {};
    EXPECT_TRUE(applyPreset("gruvbox-dark", palette));
    EXPECT_EQ(palette.cursorColor.kind, CellColorRef::Kind::Stored);
    EXPECT_EQ(palette.cursorColor.color, RGBColor(0xEB, 0xDB, 0xB2));
    EXPECT_EQ(palette.defaultBackground, RGBColor(0x29, 0x29, 0x29));
    EXPECT_EQ(palette.boldDefaultForeground, ColorPalette {}.boldDefaultForeground);

    auto const names = presetNames();
    // Fatal on mismatch, because front() and back() need a list that is not empty.
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names.front(), "velmark");
    EXPECT_EQ(names.back(), "papercolor-dark");
    for (auto const name: names)
    {
        auto p = ColorPalette {};
        EXPECT_TRUE(applyPreset(name, p)) << name;
    }
}

TEST(ColorPalette, Equality)
{
    EXPECT_EQ(ColorPalette {}, ColorPalette {});
    auto changed = ColorPalette {};
    changed.ansiColorTable = false;
    EXPECT_NE(changed, ColorPalette {});
    // Starting afresh makes the next inequality depend on the one field changed after it.
    changed = ColorPalette {};
    changed.alternateTextColors[3] = ColorPair {};
    EXPECT_NE(changed, ColorPalette {});
    // A cell-colour reference ignores its stored colour unless it is a stored colour.
    changed = ColorPalette {};
    changed.cursorColor.color = RGBColor(1, 2, 3);
    EXPECT_EQ(changed, ColorPalette {});
}

TEST(ColorPalette, DerivedColors)
{
    auto palette = ColorPalette {};
    EXPECT_EQ(palette.effectiveMutedForeground(),
              mixWithMinimumContrast(palette.defaultForeground, palette.defaultBackground, 0.45f, 3.0));
    EXPECT_EQ(palette.effectiveGutterColors().background, palette.defaultBackground);
    EXPECT_EQ(palette.outcomeColor(BlockOutcome::Failed), palette.entries[1]);
    EXPECT_EQ(palette.outcomeColor(BlockOutcome::Running), palette.entries[3]);
    EXPECT_EQ(palette.outcomeColor(BlockOutcome::Succeeded), palette.effectiveMutedForeground());
    // Overrides take precedence over derived values: Failed stops following entry 1, and Succeeded
    // follows the muted foreground, here now an explicit colour.
    palette.outcomeColors[1] = RGBColor(1, 1, 1);
    palette.mutedForeground = RGBColor(2, 2, 2);
    EXPECT_EQ(palette.outcomeColor(BlockOutcome::Failed), RGBColor(1, 1, 1));
    EXPECT_EQ(palette.outcomeColor(BlockOutcome::Succeeded), RGBColor(2, 2, 2));
    EXPECT_EQ(palette.effectiveBlockTint(), mix(palette.defaultBackground, palette.defaultForeground, 0.1f));
}
