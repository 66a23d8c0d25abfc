#include <core/platform/Clock.h>

#include <gtest/gtest.h>

#include <ctime>

using namespace core::platform;

namespace
{

TEST(Clock, SteadyClockNeverGoesBackwards)
{
    auto& clock = steadyClock();
    auto previous = clock.now();
    for (auto i = 0; i < 10'000; ++i)
    {
        auto const current = clock.now();
        ASSERT_GE(current, previous);
        previous = current;
    }
    clock.advance(std::chrono::seconds { 1 }); // ignored by the real clock
    EXPECT_LT(clock.now() - previous, std::chrono::seconds { 1 });
}

TEST(Clock, WallClockCountsHundredNanosecondTicksOfUnixTime)
{
    static_assert(std::is_same_v<IWallClock::TimePoint::period, std::ratio<1, 10'000'000>>);
    auto const before = std::time(nullptr);
    auto const ticks = systemWallClock().now().time_since_epoch().count();
    auto const after = std::time(nullptr);
    // std::time may read a coarser clock that lags the precise one by a tick at a second
    // boundary; a wrong unit would be off by orders of magnitude.
    EXPECT_GE(ticks / 10'000'000, before);
    EXPECT_LE(ticks / 10'000'000, after + 1);
}

} // namespace
