/*
 * Builds the default colour table at compile time, copies preset schemes into a ColorPalette, and
 * turns a cell's symbolic colour into RGB against such a palette. Applying a preset overwrites
 * palette fields in place, and resolveColor reads those fields on each call, so a change shows at
 * the next resolution. The muted, gutter, tint and outcome colours are not cached either: a stored
 * override wins, otherwise they are worked out from the palette's current colours. The tables here
 * are constant and have static storage, which lets references and spans to them be handed out.
 */
#include <vtengine/grid/ColorPalette.h>

namespace vtengine
{

namespace
{

constexpr RGBColor rgb(uint32_t value) noexcept
{
    return RGBColor::fromValue(value);
}

// Fills the table in index order: 0-15 basic, 16-231 colour cube, 232-255 greys, 256-263 dim
// forms. Entries 264-268 are left at the black that the empty initialiser gives.
constexpr std::array<RGBColor, PaletteEntryCount> makeDefaultEntries() noexcept
{
    std::array<RGBColor, PaletteEntryCount> entries {};
    constexpr std::array<uint32_t, 16> basic = {
        0x000000, 0xC63939, 0x00A000, 0xA0A000, 0x4D79FF, 0xFF66FF, 0x00A0A0, 0xC0C0C0,
        0x707070, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
    };
    for (size_t i = 0; i < basic.size(); ++i)
        entries[i] = rgb(basic[i]);

    // Red is the most significant digit of a base-6 number that starts at entry 16. For r=5, g=2,
    // b=0 the entry is 16 + 180 + 12 = 208, with the colour FF8700.
    constexpr std::array<uint8_t, 6> levels = { 0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF };
    for (size_t r = 0; r < 6; ++r)
        for (size_t g = 0; g < 6; ++g)
            for (size_t b = 0; b < 6; ++b)
                entries[16 + 36 * r + 6 * g + b] = RGBColor(levels[r], levels[g], levels[b]);

    for (size_t k = 0; k < 24; ++k)
    {
        // Runs from 8 to 8 + 10 * 23 = 238, so the narrowing to eight bits loses nothing.
        auto const level = static_cast<uint8_t>(8 + 10 * k);
        entries[232 + k] = RGBColor(level, level, level);
    }

    // Reached through dimEntry for faint indexed colours 0-7. Presets replace entries 0-15 and
    // leave these as they are.
    constexpr std::array<uint32_t, 8> dim = {
        0x000000, 0xA00000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
    };
    for (size_t i = 0; i < dim.size(); ++i)
        entries[PaletteDimOffset + i] = rgb(dim[i]);
    // The special colours stay black.
    return entries;
}

constexpr auto DefaultEntries = makeDefaultEntries();

// The scheme table initialises this by position, so reordering the fields means reordering every
// row. Colours are 0xRRGGBB.
struct PresetScheme
{
    std::string_view name;
    std::array<uint32_t, 16> basic;
    uint32_t foreground;
    uint32_t background;
    // Set by two schemes only: bold and faint default foregrounds, mouse foreground and background.
    std::optional<std::array<uint32_t, 4>> extra;
};

// The system's own scheme is the palette's defaults; it is first in the table and changes nothing.
constexpr std::string_view OwnSchemeName = "velmark";

// The row order is what presetNames shows. Keep the array size equal to the number of rows: too
// small does not compile, too large adds rows with an empty name that applyPreset would match.
constexpr std::array<PresetScheme, 9> Schemes = { {
    { "monokai",
      { 0x272822, 0xF92672, 0xA6E22E, 0xF4BF75, 0x66D9EF, 0xAE81FF, 0xA1EFE4, 0xF8F8F2,
        0x75715E, 0xF92672, 0xA6E22E, 0xF4BF75, 0x66D9EF, 0xAE81FF, 0xA1EFE4, 0xF8F8F2 },
      0xF8F8F2, 0x272822, std::array<uint32_t, 4> { 0xF8F8F2, 0x75715E, 0xF8F8F2, 0x272822 } },
    { "one-light",
      { 0x000000, 0xDA3E39, 0x41933E, 0x855504, 0x315EEE, 0x930092, 0x0E6FAD, 0x8E8F96,
        0x2A2B32, 0xDA3E39, 0x41933E, 0x855504, 0x315EEE, 0x930092, 0x0E6FAD, 0xFFFEFE },
      0x2A2B32, 0xF8F8F8, std::nullopt },
    { "one-dark",
      { 0x000000, 0xE06C75, 0x98C379, 0xE5C07B, 0x61AFEF, 0xC678DD, 0x56B6C2, 0xABB2BF,
        0x5C6370, 0xE06C75, 0x98C379, 0xD19A66, 0x61AFEF, 0xC678DD, 0x56B6C2, 0xFFFEFE },
      0x5C6370, 0x1E2127, std::array<uint32_t, 4> { 0x5C6370, 0x545862, 0xABB2BF, 0x282C34 } },
    { "gruvbox-light",
      { 0xFBF1C7, 0xCC241D, 0x98971A, 0xD79921, 0x458588, 0xB16286, 0x689D6A, 0x7C6F64,
        0x928374, 0x9D0006, 0x79740E, 0xB57614, 0x076678, 0x8F3F71, 0x427B58, 0x3C3836 },
      0x3C3836, 0xFBF1C7, std::nullopt },
    { "gruvbox-dark",
      { 0x282828, 0xCC241D, 0x98971A, 0xD79921, 0x458588, 0xB16286, 0x689D6A, 0xA89984,
        0x928374, 0xFB4934, 0xB8BB26, 0xFABD2F, 0x83A598, 0xD3869B, 0x8EC07C, 0xEBDBB2 },
      0xEBDBB2, 0x292929, std::nullopt },
    { "solarized-light",
      { 0xEEE8D5, 0xDC322F, 0x859900, 0xB58900, 0x268BD2, 0xD33682, 0x2AA198, 0x002B36,
        0x657B83, 0xCB4B16, 0x859900, 0xB58900, 0x6C71C4, 0xD33682, 0x2AA198, 0x073642 },
      0x657B83, 0xFDF6E3, std::nullopt },
    { "solarized-dark",
      { 0x073642, 0xDC322F, 0x859900, 0xCF9A6B, 0x268BD2, 0xD33682, 0x2AA198, 0xEEE8D5,
        0x657B83, 0xCB4B16, 0x859900, 0xCF9A6B, 0x6C71C4, 0xD33682, 0x2AA198, 0xFDF6E3 },
      0x839496, 0x002B36, std::nullopt },
    { "papercolor-light",
      { 0xEEEEEE, 0xAF0000, 0x008700, 0x5F8700, 0x0087AF, 0x878787, 0x005F87, 0x444444,
        0xBCBCBC, 0xD70000, 0xD70087, 0x8700AF, 0xD75F00, 0xD75F00, 0x005FAF, 0x005F87 },
      0x444444, 0xEEEEEE, std::nullopt },
    { "papercolor-dark",
      { 0x1C1C1C, 0xAF005F, 0x5FAF00, 0xD7AF5F, 0x5FAFD7, 0x808080, 0xD7875F, 0xD0D0D0,
        0x585858, 0x5FAF5F, 0xAFD700, 0xAF87D7, 0xFFAF00, 0xFF5FAF, 0x00AFAF, 0x5F8787 },
      0xD0D0D0, 0x1C1C1C, std::nullopt },
} };

// The own name has no row in Schemes, hence the extra slot and the shift by one.
constexpr auto PresetNames = [] {
    std::array<std::string_view, Schemes.size() + 1> names {};
    names[0] = OwnSchemeName;
    for (size_t i = 0; i < Schemes.size(); ++i)
        names[i + 1] = Schemes[i].name;
    return names;
}();

// Fields that the scheme gives no value for keep what the palette already held.
void applyScheme(PresetScheme const& scheme, ColorPalette& palette) noexcept
{
    for (size_t i = 0; i < scheme.basic.size(); ++i)
        palette.entries[i] = rgb(scheme.basic[i]);
    palette.defaultForeground = rgb(scheme.foreground);
    palette.defaultBackground = rgb(scheme.background);
    // Assigning an RGB value also sets the reference's kind to Stored, so the cursor stops
    // following the foreground of the cell under it.
    palette.cursorColor = rgb(scheme.foreground);
    if (scheme.extra)
    {
        palette.boldDefaultForeground = rgb((*scheme.extra)[0]);
        palette.faintDefaultForeground = rgb((*scheme.extra)[1]);
        palette.mouseForeground = rgb((*scheme.extra)[2]);
        palette.mouseBackground = rgb((*scheme.extra)[3]);
    }
}

// Weights and contrast of the derived colours.
constexpr float MutedForegroundWeight = 0.45f;
// The muted foreground moves towards the background by the weight above, but stops earlier where
// its contrast would drop below this ratio.
constexpr double MutedForegroundMinimumContrast = 3.0;
// Both tint weights are the share of the foreground mixed into the background. With the default
// colours the red channel goes from 26 towards 208: 26 + 0.1 * 182 = 44.2, truncated to 44.
constexpr float BlockTintWeight = 0.1f;
constexpr float StrongBlockTintWeight = 0.35f;

} // namespace

std::array<RGBColor, PaletteEntryCount> const& ColorPalette::defaultEntries() noexcept
{
    return DefaultEntries;
}

// Ignores a stored mutedForeground; effectiveMutedForeground is the one that honours it.
RGBColor ColorPalette::computedMutedForeground() const noexcept
{
    return mixWithMinimumContrast(defaultForeground, defaultBackground, MutedForegroundWeight, MutedForegroundMinimumContrast);
}

RGBColor ColorPalette::effectiveMutedForeground() const noexcept
{
    return mutedForeground.value_or(computedMutedForeground());
}

ColorPair ColorPalette::effectiveGutterColors() const noexcept
{
    // The override replaces the pair as a whole. Without it, a stored muted foreground still shows
    // up here through effectiveMutedForeground.
    return gutterColors.value_or(ColorPair { effectiveMutedForeground(), defaultBackground });
}

RGBColor ColorPalette::effectiveBlockTint() const noexcept
{
    return blockTint.value_or(mix(defaultBackground, defaultForeground, BlockTintWeight));
}

RGBColor ColorPalette::effectiveStrongBlockTint() const noexcept
{
    return strongBlockTint.value_or(mix(defaultBackground, defaultForeground, StrongBlockTintWeight));
}

RGBColor ColorPalette::outcomeColor(BlockOutcome outcome) const noexcept
{
    auto const index = static_cast<size_t>(outcome);
    // The range test must come first, since an enum value beyond the array would otherwise index
    // past its end. Such a value also matches no case below and gets the gutter foreground.
    if (index < outcomeColors.size() && outcomeColors[index])
        return *outcomeColors[index];
    switch (outcome)
    {
        case BlockOutcome::Failed: return entries[1];
        case BlockOutcome::Running: return entries[3];
        case BlockOutcome::Succeeded: break;
    }
    // Reached for a succeeded block without a stored colour, which therefore looks like the plain
    // gutter.
    return effectiveGutterColors().foreground;
}

RGBColor resolveColor(ColorPalette const& palette, Color color, bool defaultIsBackground, ColorBrightness brightness)
{
    switch (color.type())
    {
        // The index has eight bits, so the highest entry asked for is 255 + 8 = 263 and the range
        // check in brightEntry cannot throw from here.
        case ColorType::Bright: return palette.brightEntry(color.index());
        case ColorType::Indexed:
            // Brightness shifts the first eight colours alone: index 1 gives entry 9 when bold and
            // entry 257 when faint, while index 9 stays at 9 in both cases. The palette's
            // boldUsesBrightColors is not consulted here.
            if (color.index() < 8 && brightness == ColorBrightness::Bold)
                return palette.brightEntry(color.index());
            if (color.index() < 8 && brightness == ColorBrightness::Faint)
                return palette.dimEntry(color.index());
            return palette.entries[color.index()];
        case ColorType::RGB: return color.rgb();
        case ColorType::Undefined:
        case ColorType::Default: break;
    }
    // Reached for undefined and default colours, and for a top byte that names no kind. Brightness
    // has no effect on the background.
    if (defaultIsBackground)
        return palette.defaultBackground;
    switch (brightness)
    {
        case ColorBrightness::Faint: return palette.faintDefaultForeground;
        case ColorBrightness::Bold: return palette.boldDefaultForeground;
        case ColorBrightness::Normal: break;
    }
    return palette.defaultForeground;
}

bool applyPreset(std::string_view name, ColorPalette& palette)
{
    // Must be accepted before the search, which would not find this name and would report it as
    // unknown.
    if (name == OwnSchemeName)
        return true;
    for (auto const& scheme: Schemes)
    {
        if (scheme.name == name)
        {
            applyScheme(scheme, palette);
            return true;
        }
    }
    return false;
}

// The span views a static array, so it stays valid for the whole run of the program.
std::span<std::string_view const> presetNames() noexcept
{
    return PresetNames;
}

} // namespace vtengine
