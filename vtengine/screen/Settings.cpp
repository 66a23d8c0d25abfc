/*
 * Checks a settings record and returns the text of the first problem it meets, or nothing. The
 * Terminal constructor throws that text, so its size and frame-period arithmetic can rely on these
 * limits.
 */
#include <vtengine/screen/Settings.h>

#include <fmt/format.h>

#include <cmath>

namespace vtengine
{

std::optional<std::string> settingsProblem(Settings const& settings)
{
    if (*settings.pageSize.lines < 1 || *settings.pageSize.columns < 1)
        return fmt::format("The page size {}x{} has no cells.", *settings.pageSize.columns, *settings.pageSize.lines);
    // Sizes in 64 bits: rounding a size near 2^64 up to a power of two must not wrap.
    for (auto const& [name, size]: { std::pair { "ptyBufferObjectSize", settings.ptyBufferObjectSize },
                                     std::pair { "ptyReadBufferSize", settings.ptyReadBufferSize } })
        if (size < MinPtyBufferSize || size > MaxPtyBufferSize)
            return fmt::format("The setting {} is {} bytes; it must lie between {} and {}.", name, size, MinPtyBufferSize,
                               MaxPtyBufferSize);
    if (settings.ptyReadAhead > MaxPtyReadAhead)
        return fmt::format("The setting ptyReadAhead is {}; it must lie between 0 and {}.", settings.ptyReadAhead, MaxPtyReadAhead);
    // NaN compares false with both bounds, so it needs the finiteness test. The upper bound keeps
    // the frame period, 1000 divided by the rate and truncated, at 1 ms or more.
    if (!std::isfinite(settings.refreshRate) || settings.refreshRate < 1.0 || settings.refreshRate > 1000.0)
        return fmt::format("The refresh rate {} lies outside 1 to 1000 frames per second.", settings.refreshRate);
    return std::nullopt;
}

} // namespace vtengine
