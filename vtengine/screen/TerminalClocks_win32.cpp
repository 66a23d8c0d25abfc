#include <vtengine/screen/TerminalClocks.h>

#include <ctime>

namespace vtengine
{

// Turns a wall-clock time into local seconds: _localtime64_s breaks the UTC count into local
// fields, and _mkgmtime64 reads those back as UTC.
int64_t TerminalClocks::localSeconds(core::platform::WallClockTimePoint time)
{
    // Floor keeps times before the epoch right: -0.5 s becomes -1, not 0.
    auto const seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
    auto const utc = static_cast<__time64_t>(seconds);
    std::tm local {};
    if (::_localtime64_s(&local, &utc) != 0)
        return seconds;
    return static_cast<int64_t>(::_mkgmtime64(&local));
}

} // namespace vtengine
