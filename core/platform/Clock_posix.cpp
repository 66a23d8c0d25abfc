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
    auto spec = timespec {};
    clock_gettime(CLOCK_REALTIME, &spec);
    return TimePoint { WallClockDuration { std::int64_t { spec.tv_sec } * 10'000'000 + spec.tv_nsec / 100 } };
}

} // namespace core::platform
