/*
 * Turns a wall-clock time into local seconds: localtime_r breaks the UTC count into local fields,
 * and timegm reads those back as UTC.
 */
#include <vtengine/screen/TerminalClocks.h>

#include <ctime>

namespace vtengine
{

int64_t TerminalClocks::localSeconds(core::platform::WallClockTimePoint time)
{
    // Floor keeps times before the epoch right: -0.5 s becomes -1, not 0.
    auto const seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
    auto const utc = static_cast<time_t>(seconds);
    std::tm local {};
    if (::localtime_r(&utc, &local) == nullptr)
        return seconds;
    return static_cast<int64_t>(::timegm(&local));
}

} // namespace vtengine
