#pragma once

#include <fmt/format.h>

#include <string_view>

namespace support
{

// Formats a value by first building its whole text, then laying that text out with the
// placeholder's string options (fill, alignment, width, precision, also taken from arguments).
// Any option that a string does not take is reported as the placeholder not being closed.
struct WholeTextFormatter: fmt::formatter<std::string_view>
{
    constexpr auto parse(fmt::format_parse_context& ctx) -> decltype(ctx.begin())
    {
        // A plain "{}" may come with nothing to parse at all.
        if (ctx.begin() == ctx.end() || *ctx.begin() == '}')
            return ctx.begin();
        auto parsedTo = ctx.begin();
        try
        {
            parsedTo = fmt::formatter<std::string_view>::parse(ctx);
        }
        catch (fmt::format_error const&)
        {
            throw fmt::format_error("Missing '}' in format string.");
        }
        if (parsedTo == ctx.end() || *parsedTo != '}')
            throw fmt::format_error("Missing '}' in format string.");
        return parsedTo;
    }
};

} // namespace support
