#pragma once

// Positions and sizes on a page: distinct strong types for line and column offsets and counts, the
// cell location, the page and image sizes and the scroll margins. Header-only, so that the pseudo
// console and every other library can use them without linking the grid.

#include <support/Boxed.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace pty
{

namespace detail::tags
{
struct LineCount;
struct ColumnCount;
} // namespace detail::tags

// A number of lines: page height, history size, scroll amount.
using LineCount = boxed::detail::boxed<int32_t, detail::tags::LineCount>;
// A number of columns: page width, line width.
using ColumnCount = boxed::detail::boxed<int32_t, detail::tags::ColumnCount>;

// The size of a page in cells.
struct PageSize
{
    LineCount lines {};
    ColumnCount columns {};

    constexpr bool operator==(PageSize const&) const noexcept = default;
};

// A size in pixels.
struct ImageSize
{
    uint32_t width = 0;
    uint32_t height = 0;

    constexpr bool operator==(ImageSize const&) const noexcept = default;
};

} // namespace pty

namespace vtengine
{

namespace detail
{
namespace tags
{
struct LineOffset;
struct ColumnOffset;
struct ScrollOffset;
} // namespace tags
struct CommandBlockIdTag;
} // namespace detail

struct HandledTag;

using boxed::boxed_cast;
using boxed::unbox;
using pty::ColumnCount;
using pty::ImageSize;
using pty::LineCount;
using pty::PageSize;

// A line relative to the top page line; negative offsets address the history, -1 the newest history line.
using LineOffset = boxed::detail::boxed<int32_t, detail::tags::LineOffset>;
// A column; 0 is the leftmost one.
using ColumnOffset = boxed::detail::boxed<int32_t, detail::tags::ColumnOffset>;
// How many lines the viewport is scrolled back into the history; 0 shows the live page.
using ScrollOffset = boxed::detail::boxed<int32_t, detail::tags::ScrollOffset>;
// The identity of a command block.
using CommandBlockId = boxed::detail::boxed<uint32_t, detail::CommandBlockIdTag>;
// Whether an input handler consumed an event.
using Handled = boxed::detail::boxed<bool, HandledTag>;

// One cell of a grid; ordered by line, then column.
struct CellLocation
{
    LineOffset line {};
    ColumnOffset column {};

    constexpr auto operator<=>(CellLocation const&) const noexcept = default;
    constexpr bool operator==(CellLocation const&) const noexcept = default;
};

// The size of an area of cells.
struct GridSize
{
    LineCount lines {};
    ColumnCount columns {};

    constexpr bool operator==(GridSize const&) const noexcept = default;
};

// Scrolling margins of a page: two inclusive ranges.
struct Margin
{
    struct Vertical
    {
        LineOffset from {};
        LineOffset to {}; // inclusive

        [[nodiscard]] constexpr LineCount length() const noexcept { return LineCount(*to - *from + 1); }
        constexpr bool operator==(Vertical const&) const noexcept = default;
    };

    struct Horizontal
    {
        ColumnOffset from {};
        ColumnOffset to {}; // inclusive

        [[nodiscard]] constexpr ColumnCount length() const noexcept { return ColumnCount(*to - *from + 1); }
        constexpr bool operator==(Horizontal const&) const noexcept = default;
    };

    Vertical vertical {};
    Horizontal horizontal {};

    constexpr bool operator==(Margin const&) const noexcept = default;
};

} // namespace vtengine

namespace vtengine::detail
{

// Formats a value by first building its whole text, then laying that text out with the
// placeholder's string options (fill, alignment, width).
struct WholeTextFormatter: fmt::formatter<std::string_view>
{
    constexpr auto parse(fmt::format_parse_context& ctx) -> decltype(ctx.begin())
    {
        if (ctx.begin() == ctx.end() || *ctx.begin() == '}')
            return ctx.begin();
        auto const close = std::find(ctx.begin(), ctx.end(), '}');
        if (close == ctx.end())
            throw fmt::format_error("Missing '}' in format string.");
        auto options = fmt::format_parse_context(
            fmt::string_view(ctx.begin(), static_cast<size_t>(close - ctx.begin()) + 1));
        auto parsedTo = close;
        try
        {
            parsedTo = fmt::formatter<std::string_view>::parse(options);
        }
        catch (fmt::format_error const&)
        {
            throw fmt::format_error("Missing '}' in format string.");
        }
        if (parsedTo != close)
            throw fmt::format_error("Missing '}' in format string.");
        ctx.advance_to(close);
        return close;
    }
};

} // namespace vtengine::detail

template <>
struct fmt::formatter<vtengine::CellLocation>: vtengine::detail::WholeTextFormatter
{
    template <typename FormatContext>
    auto format(vtengine::CellLocation const& value, FormatContext& ctx) const -> decltype(ctx.out())
    {
        auto const text = fmt::format("({}, {})", value.line, value.column);
        return fmt::formatter<std::string_view>::format(text, ctx);
    }
};

template <>
struct fmt::formatter<pty::PageSize>: vtengine::detail::WholeTextFormatter
{
    template <typename FormatContext>
    auto format(pty::PageSize const& value, FormatContext& ctx) const -> decltype(ctx.out())
    {
        auto const text = fmt::format("{}x{}", value.columns, value.lines);
        return fmt::formatter<std::string_view>::format(text, ctx);
    }
};

template <>
struct fmt::formatter<pty::ImageSize>: vtengine::detail::WholeTextFormatter
{
    template <typename FormatContext>
    auto format(pty::ImageSize const& value, FormatContext& ctx) const -> decltype(ctx.out())
    {
        auto const text = fmt::format("{}x{}", value.width, value.height);
        return fmt::formatter<std::string_view>::format(text, ctx);
    }
};
