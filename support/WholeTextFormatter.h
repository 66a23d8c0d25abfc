#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace support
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

} // namespace support
