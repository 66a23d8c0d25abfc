#pragma once

// The size of a page in cells and of an image in pixels, with the line and column counts they
// are made of. Header-only and below every other library: the pseudo-terminal takes a page size
// and the grid builds its positions on the same counts.

#include <support/Boxed.h>
#include <support/WholeTextFormatter.h>

#include <fmt/format.h>

#include <cstdint>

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

template <>
struct fmt::formatter<pty::PageSize>: support::WholeTextFormatter
{
    template <typename FormatContext>
    auto format(pty::PageSize const& value, FormatContext& ctx) const -> decltype(ctx.out())
    {
        auto const text = fmt::format("{}x{}", value.columns, value.lines);
        return fmt::formatter<std::string_view>::format(text, ctx);
    }
};

template <>
struct fmt::formatter<pty::ImageSize>: support::WholeTextFormatter
{
    template <typename FormatContext>
    auto format(pty::ImageSize const& value, FormatContext& ctx) const -> decltype(ctx.out())
    {
        auto const text = fmt::format("{}x{}", value.width, value.height);
        return fmt::formatter<std::string_view>::format(text, ctx);
    }
};
