#pragma once

// Colour values as cells carry them, their text forms, the X11 colour-name parser and the
// colour arithmetic (sRGB luminance, contrast, mixing).

#include <support/WholeTextFormatter.h>

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vtengine
{

// The kind of a Color, held in its top byte.
enum class ColorType : uint8_t
{
    Undefined = 0,
    Default = 1,
    Bright = 2,
    Indexed = 3,
    RGB = 4,
};

enum class IndexedColor : uint8_t
{
    Black = 0,
    Red = 1,
    Green = 2,
    Yellow = 3,
    Blue = 4,
    Magenta = 5,
    Cyan = 6,
    White = 7,
    Default = 9,
};

enum class BrightColor : uint8_t
{
    Black = 0,
    Red = 1,
    Green = 2,
    Yellow = 3,
    Blue = 4,
    Magenta = 5,
    Cyan = 6,
    White = 7,
};

struct RGBColor
{
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;

    constexpr RGBColor() noexcept = default;
    constexpr RGBColor(uint8_t r, uint8_t g, uint8_t b) noexcept: red(r), green(g), blue(b) {}

    // 0xRRGGBB; bits above 23 are dropped.
    [[nodiscard]] static constexpr RGBColor fromValue(uint32_t value) noexcept
    {
        return RGBColor(static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value));
    }

    [[nodiscard]] constexpr uint32_t value() const noexcept
    {
        return (uint32_t { red } << 16) | (uint32_t { green } << 8) | blue;
    }

    // "#RRGGBB" or "0x..." text; black when the text has another shape.
    explicit RGBColor(std::string_view text) noexcept;
    // The same conversion, leaving the colour unchanged when the text does not fit.
    RGBColor& operator=(std::string_view text) noexcept;

    constexpr bool operator==(RGBColor const&) const noexcept = default;
};

// 0xRRGGBBAA.
struct RGBAColor
{
    uint32_t value = 0;

    [[nodiscard]] constexpr uint8_t red() const noexcept { return static_cast<uint8_t>(value >> 24); }
    [[nodiscard]] constexpr uint8_t green() const noexcept { return static_cast<uint8_t>(value >> 16); }
    [[nodiscard]] constexpr uint8_t blue() const noexcept { return static_cast<uint8_t>(value >> 8); }
    [[nodiscard]] constexpr uint8_t alpha() const noexcept { return static_cast<uint8_t>(value); }

    // Only "#RRGGBBAA" (nine characters) changes the value.
    RGBAColor& operator=(std::string_view text) noexcept;

    constexpr bool operator==(RGBAColor const&) const noexcept = default;
};

// A packed colour: the kind in bits 24-31, the bright number, palette index or RGB triple below.
struct Color
{
    uint32_t content = 0;

    constexpr Color() noexcept = default;
    constexpr explicit Color(uint32_t packed) noexcept: content(packed) {}
    constexpr Color(RGBColor rgb) noexcept: content((uint32_t { 4 } << 24) | rgb.value()) {}
    constexpr Color(BrightColor bright) noexcept: content((uint32_t { 2 } << 24) | static_cast<uint8_t>(bright)) {}
    // IndexedColor::Default gives Indexed 9, not the Default kind.
    constexpr Color(IndexedColor indexed) noexcept: content((uint32_t { 3 } << 24) | static_cast<uint8_t>(indexed)) {}

    [[nodiscard]] static constexpr Color indexed(uint8_t index) noexcept { return Color((uint32_t { 3 } << 24) | index); }
    [[nodiscard]] static constexpr Color bright(uint8_t number) noexcept { return Color((uint32_t { 2 } << 24) | number); }

    [[nodiscard]] constexpr ColorType type() const noexcept { return static_cast<ColorType>(content >> 24); }
    [[nodiscard]] constexpr uint8_t index() const noexcept { return static_cast<uint8_t>(content); }
    [[nodiscard]] constexpr RGBColor rgb() const noexcept { return RGBColor::fromValue(content); }

    constexpr bool operator==(Color const&) const noexcept = default;
};

// SGR 39 and 49, and the colours of every blank cell.
inline constexpr Color DefaultColor = Color(0x01000000u);

[[nodiscard]] std::string to_string(Color color);
[[nodiscard]] std::string to_string(RGBColor color);
[[nodiscard]] std::string to_string(RGBAColor color);
[[nodiscard]] std::string to_string(IndexedColor color);
[[nodiscard]] std::string to_string(BrightColor color);
// The RGB text between apostrophes: '#RRGGBB'.
[[nodiscard]] std::string to_quoted_string(RGBColor color);

// X11 colour specifications: "rgb:R/G/B" (1-4 hex digits each), "rgbi:R/G/B" (intensities 0-1) and "#RGB"
// with 1-4 hex digits per channel.
[[nodiscard]] std::optional<RGBColor> parseColor(std::string_view text);

// Colour arithmetic.

// Linear-light value of every 8-bit sRGB channel value; built once.
[[nodiscard]] std::array<double, 256> const& srgbToLinearTable();
[[nodiscard]] double relativeLuminance(RGBColor color) noexcept;
[[nodiscard]] double contrastRatio(double luminance1, double luminance2) noexcept;
[[nodiscard]] double contrastRatio(RGBColor a, RGBColor b) noexcept;
// Linear interpolation from a to b by t (the weight of b), truncated to 0..255.
[[nodiscard]] uint8_t mixChannel(uint8_t a, uint8_t b, float t) noexcept;
[[nodiscard]] RGBColor mix(RGBColor a, RGBColor b, float t) noexcept;
// Mixes the colour towards the base by t, but not so far that its contrast against the base falls below
// the minimum ratio.
[[nodiscard]] RGBColor mixWithMinimumContrast(RGBColor color, RGBColor base, float t, double minimumRatio) noexcept;

} // namespace vtengine

template <>
struct fmt::formatter<vtengine::Color>: support::WholeTextFormatter
{
    template <typename FormatContext>
    auto format(vtengine::Color value, FormatContext& ctx) const -> decltype(ctx.out())
    {
        return fmt::formatter<std::string_view>::format(vtengine::to_string(value), ctx);
    }
};

template <>
struct fmt::formatter<vtengine::RGBColor>: fmt::formatter<std::string_view>
{
    template <typename FormatContext>
    auto format(vtengine::RGBColor value, FormatContext& ctx) const -> decltype(ctx.out())
    {
        return fmt::formatter<std::string_view>::format(vtengine::to_string(value), ctx);
    }
};

template <>
struct fmt::formatter<vtengine::RGBAColor>: fmt::formatter<std::string_view>
{
    template <typename FormatContext>
    auto format(vtengine::RGBAColor value, FormatContext& ctx) const -> decltype(ctx.out())
    {
        return fmt::formatter<std::string_view>::format(vtengine::to_string(value), ctx);
    }
};
