#pragma once

// Cell flags, line flags and the graphics attributes of a cell, with their text forms.

#include <vtengine/grid/Color.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace vtengine
{

// A 32-bit set of cell flags; a value is the union of its members.
enum class CellFlag : uint32_t
{
    None = 0,
    Bold = 0x1,
    Faint = 0x2,
    Italic = 0x4,
    Underline = 0x8,
    Blinking = 0x10,
    Inverse = 0x20,
    Hidden = 0x40,
    CrossedOut = 0x80,
    DoublyUnderlined = 0x100,
    CurlyUnderlined = 0x200,
    DottedUnderline = 0x400,
    DashedUnderline = 0x800,
    Framed = 0x1000,
    Encircled = 0x2000,
    Overline = 0x4000,
    RapidBlinking = 0x8000,
    CharacterProtected = 0x10000,
    WideCharContinuation = 0x20000,
    CharacterProtectedISO = 0x40000,
    MulticellContinuation = 0x80000,
    WrapPadding = 0x100000,
};

// A 16-bit set of line flags.
enum class LineFlag : uint16_t
{
    None = 0,
    Wrappable = 0x1,
    Wrapped = 0x2,
    Marked = 0x4,
    OutputStart = 0x8,
    DoubleWidth = 0x10,
    DoubleHeightTop = 0x20,
    DoubleHeightBottom = 0x40,
    CommandEnd = 0x80,
    PromptEnd = 0x100,
    UserMark = 0x200,
};

template <typename E>
concept FlagSet = std::is_same_v<E, CellFlag> || std::is_same_v<E, LineFlag>;

template <FlagSet E>
[[nodiscard]] constexpr E operator|(E a, E b) noexcept
{
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(static_cast<U>(a) | static_cast<U>(b)));
}

template <FlagSet E>
[[nodiscard]] constexpr E operator&(E a, E b) noexcept
{
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(static_cast<U>(a) & static_cast<U>(b)));
}

template <FlagSet E>
[[nodiscard]] constexpr E operator~(E a) noexcept
{
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(~static_cast<U>(a)));
}

template <FlagSet E>
constexpr E& operator|=(E& a, E b) noexcept
{
    return a = a | b;
}

template <FlagSet E>
constexpr E& operator&=(E& a, E b) noexcept
{
    return a = a & b;
}

// True when every flag of `wanted` is set.
template <FlagSet E>
[[nodiscard]] constexpr bool contains(E flags, E wanted) noexcept
{
    return (flags & wanted) == wanted;
}

// True when any flag of `mask` is set.
template <FlagSet E>
[[nodiscard]] constexpr bool containsAny(E flags, E mask) noexcept
{
    return (flags & mask) != E::None;
}

template <FlagSet E>
[[nodiscard]] constexpr E without(E flags, E mask) noexcept
{
    return flags & ~mask;
}

template <FlagSet E>
[[nodiscard]] constexpr auto unboxFlags(E flags) noexcept
{
    return static_cast<std::underlying_type_t<E>>(flags);
}

// The layout marks: never produced by SGR; text extraction writes nothing for an empty cell carrying one.
inline constexpr CellFlag LayoutFlags = CellFlag::WideCharContinuation | CellFlag::MulticellContinuation | CellFlag::WrapPadding;
// The rows below the first row of a multi-cell block carry both continuation flags.
inline constexpr CellFlag MulticellRowFlags = CellFlag::WideCharContinuation | CellFlag::MulticellContinuation;

// The line renditions, replaced as a group.
inline constexpr LineFlag LineRenditionFlags = LineFlag::DoubleWidth | LineFlag::DoubleHeightTop | LineFlag::DoubleHeightBottom;
// Flags of shell-integration and user marks.
inline constexpr LineFlag MarkFlags = LineFlag::Marked | LineFlag::OutputStart | LineFlag::CommandEnd | LineFlag::PromptEnd | LineFlag::UserMark;

// The rendition of a cell.
struct GraphicsAttributes
{
    Color foregroundColor = DefaultColor;
    Color backgroundColor = DefaultColor;
    Color underlineColor = DefaultColor;
    CellFlag flags = CellFlag::None;

    constexpr bool operator==(GraphicsAttributes const&) const noexcept = default;

    // Three default colours and no flags: the rendition of a blank cell.
    [[nodiscard]] constexpr bool isDefault() const noexcept { return *this == GraphicsAttributes {}; }
};

static_assert(sizeof(GraphicsAttributes) == 16);

// The name of a single cell flag (or "None"); empty for combinations and undefined bits.
[[nodiscard]] std::string_view cellFlagName(CellFlag flag) noexcept;
// The names of the line flags present, in ascending bit order, joined by ",".
[[nodiscard]] std::string lineFlagsText(LineFlag flags);

enum class SgrColorTarget : uint8_t
{
    Foreground,
    Background,
    Underline,
};

// Appends the SGR parameters of the flags, then of the three colours; each item is preceded by ";"
// unless the text is empty at that moment.
void appendSgrFlags(std::string& text, GraphicsAttributes const& attributes);
// Appends at most one SGR item for a colour.
void appendSgrColor(std::string& text, Color color, SgrColorTarget target);
// "\x1b[0;...m": the full rendition, always starting with the reset parameter.
[[nodiscard]] std::string sgrSequence(GraphicsAttributes const& attributes);

} // namespace vtengine

template <>
struct fmt::formatter<vtengine::CellFlag>: support::WholeTextFormatter
{
    template <typename FormatContext>
    auto format(vtengine::CellFlag value, FormatContext& ctx) const -> decltype(ctx.out())
    {
        return fmt::formatter<std::string_view>::format(vtengine::cellFlagName(value), ctx);
    }
};

template <>
struct fmt::formatter<vtengine::LineFlag>: fmt::formatter<std::string_view>
{
    template <typename FormatContext>
    auto format(vtengine::LineFlag value, FormatContext& ctx) const -> decltype(ctx.out())
    {
        return fmt::formatter<std::string_view>::format(vtengine::lineFlagsText(value), ctx);
    }
};
