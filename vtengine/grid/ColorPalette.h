#pragma once

// The colour palette that turns the symbolic colours of cells into RGB, the preset schemes, and
// colour resolution.

#include <vtengine/grid/Color.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vtengine
{

struct ColorPair
{
    RGBColor foreground {};
    RGBColor background {};

    constexpr bool operator==(ColorPair const&) const noexcept = default;
};

// A colour that may stand for the colour of the cell being drawn.
struct CellColorRef
{
    enum class Kind : uint8_t
    {
        Stored = 0,
        CellForeground = 1,
        CellBackground = 2,
    };

    RGBColor color {};
    Kind kind = Kind::Stored;

    constexpr CellColorRef() noexcept = default;
    constexpr CellColorRef(Kind k) noexcept: kind(k) {}
    constexpr CellColorRef(RGBColor rgb) noexcept: color(rgb) {}

    constexpr CellColorRef& operator=(RGBColor rgb) noexcept
    {
        color = rgb;
        kind = Kind::Stored;
        return *this;
    }

    // The colour counts only for a stored colour.
    constexpr bool operator==(CellColorRef const& other) const noexcept
    {
        return kind == other.kind && (kind != Kind::Stored || color == other.color);
    }
};

// Colours the render layer blends over a cell's own colours.
struct OverlayColors
{
    CellColorRef foreground {};
    float foregroundAlpha = 1.0f;
    CellColorRef background {};
    float backgroundAlpha = 1.0f;

    constexpr bool operator==(OverlayColors const&) const noexcept = default;
};

// Entries 0-255 are the indexed colours, 256-263 the dim forms of 0-7, 264-268 the special colours.
inline constexpr size_t PaletteIndexedColors = 256;
inline constexpr size_t PaletteDimOffset = 256;
inline constexpr size_t PaletteSpecialOffset = 264;
inline constexpr size_t PaletteEntryCount = 269;

// Rendition brightness used by colour resolution.
enum class ColorBrightness : uint8_t
{
    Faint = 0,
    Normal = 1,
    Bold = 2,
};

// Gutter colour selection by a command block's outcome.
enum class BlockOutcome : uint8_t
{
    Succeeded = 0,
    Failed = 1,
    Running = 2,
};

struct ColorPalette
{
    bool boldUsesBrightColors = false;
    std::array<RGBColor, PaletteEntryCount> entries = defaultEntries();
    RGBColor defaultForeground = RGBColor(0xD0, 0xD0, 0xD0);
    RGBColor defaultBackground = RGBColor(0x1A, 0x17, 0x16);
    RGBColor boldDefaultForeground = RGBColor(0xFF, 0xFF, 0xFF);
    RGBColor faintDefaultForeground = RGBColor(0x80, 0x80, 0x80);
    CellColorRef cursorColor = CellColorRef(CellColorRef::Kind::CellForeground);
    CellColorRef cursorTextColor = CellColorRef(CellColorRef::Kind::CellBackground);
    RGBColor mouseForeground = RGBColor(0x80, 0x00, 0x00);
    RGBColor mouseBackground = RGBColor(0x80, 0x80, 0x00);
    ColorPair pendingTextColors = { RGBColor(0xFF, 0xFF, 0xFF), RGBColor(0xFF, 0x00, 0x00) };
    // The VT525 attribute combinations: normal, bold, reverse, underline, blink, and their combinations.
    std::array<std::optional<ColorPair>, 16> alternateTextColors {};
    bool ansiColorTable = true;
    OverlayColors searchMatchColors = { CellColorRef::Kind::CellForeground, 1.0f, RGBColor(0xFF, 0xA5, 0x00), 0.5f };
    OverlayColors selectionColors = { CellColorRef::Kind::CellForeground, 1.0f, RGBColor(0x40, 0x40, 0xF0), 0.5f };
    OverlayColors cursorLineColors = { RGBColor(0xFF, 0xFF, 0xFF), 0.2f, RGBColor(0x80, 0x80, 0x80), 0.4f };
    OverlayColors hintLabelColors = { RGBColor(0x1A, 0x17, 0x16), 1.0f, RGBColor(0xFF, 0xCC, 0x00), 1.0f };
    OverlayColors hintMatchColors = { CellColorRef::Kind::CellForeground, 1.0f, RGBColor(0x44, 0x88, 0xCC), 0.35f };
    std::array<ColorPair, 4> statusIndicatorColors = {
        ColorPair { RGBColor(0xFF, 0xFF, 0xFF), RGBColor(0x02, 0x70, 0xC0) },
        ColorPair { RGBColor(0xFF, 0xFF, 0xFF), RGBColor(0x02, 0x70, 0xC0) },
        ColorPair { RGBColor(0xFF, 0xFF, 0xFF), RGBColor(0x02, 0x70, 0xC0) },
        ColorPair { RGBColor(0xFF, 0xFF, 0xFF), RGBColor(0x02, 0x70, 0xC0) },
    };
    std::optional<ColorPair> gutterColors {};
    std::optional<ColorPair> secondaryGutterColors {};
    std::array<std::optional<RGBColor>, 3> outcomeColors {};
    std::array<std::optional<RGBColor>, 3> secondaryOutcomeColors {};
    std::optional<RGBColor> mutedForeground {};
    std::optional<RGBColor> blockTint {};
    std::optional<RGBColor> strongBlockTint {};
    std::array<std::optional<RGBColor>, 13> auxiliaryColors {};

    bool operator==(ColorPalette const&) const noexcept = default;

    // Entry n + 8; out of range (std::out_of_range) for n + 8 beyond the last entry.
    [[nodiscard]] RGBColor brightEntry(size_t n) const { return entries.at(n + 8); }
    [[nodiscard]] RGBColor dimEntry(size_t n) const noexcept { return entries[PaletteDimOffset + n]; }

    // Derived colours: the stored one where present, else the computed one.
    [[nodiscard]] RGBColor computedMutedForeground() const noexcept;
    [[nodiscard]] RGBColor effectiveMutedForeground() const noexcept;
    [[nodiscard]] ColorPair effectiveGutterColors() const noexcept;
    [[nodiscard]] RGBColor effectiveBlockTint() const noexcept;
    [[nodiscard]] RGBColor effectiveStrongBlockTint() const noexcept;
    [[nodiscard]] RGBColor outcomeColor(BlockOutcome outcome) const noexcept;

    [[nodiscard]] static std::array<RGBColor, PaletteEntryCount> const& defaultEntries() noexcept;
};

// Maps a colour to RGB against the palette: the default colour (and an undefined one) takes the default
// background when defaultIsBackground is set, else the foreground of the brightness.
[[nodiscard]] RGBColor resolveColor(ColorPalette const& palette,
                                    Color color,
                                    bool defaultIsBackground,
                                    ColorBrightness brightness);

// Applies the preset scheme of that name (exact byte match); false, and the palette unchanged, when
// there is none.
bool applyPreset(std::string_view name, ColorPalette& palette);

// The preset names, in table order.
[[nodiscard]] std::span<std::string_view const> presetNames() noexcept;

} // namespace vtengine
