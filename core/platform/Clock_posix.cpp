/*
 * Reads the two clocks on POSIX systems, through the standard steady clock and clock_gettime.
 */
#include <core/platform/Clock.h>

#include <time.h>

namespace core::platform
{

IClock::TimePoint SteadyClock::now() const
{
    return std::chrono::steady_clock::now();
}

IWallClock::TimePoint SystemWallClock::now() const
{
    auto ts = timespec {};
    clock_gettime(CLOCK_REALTIME, &ts);
    // 1 s and 250 ns become 10,000,002 ticks; the division drops what is below 100 ns.
    return TimePoint { WallClockDuration { std::int64_t { ts.tv_sec } * 10'000'000 + ts.tv_nsec / 100 } };
}

} // namespace core::platform
