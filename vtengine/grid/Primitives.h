#pragma once

// Positions on a page: distinct strong types for line and column offsets, the cell location, the
// scroll margins, and the page and image sizes of support/PageSize.h under the grid's namespace.

#include <support/Boxed.h>
#include <support/PageSize.h>
#include <support/WholeTextFormatter.h>

#include <fmt/format.h>

#include <cstdint>
#include <string_view>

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

template <>
struct fmt::formatter<vtengine::CellLocation>: support::WholeTextFormatter
{
    template <typename FormatContext>
    auto format(vtengine::CellLocation const& value, FormatContext& ctx) const -> decltype(ctx.out())
    {
        auto const text = fmt::format("({}, {})", value.line, value.column);
        return fmt::formatter<std::string_view>::format(text, ctx);
    }
};
