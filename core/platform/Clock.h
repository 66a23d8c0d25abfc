#pragma once

#include <chrono>
#include <cstdint>
#include <ratio>

namespace core::platform
{

// Monotonic time: signed 64-bit nanoseconds from an unspecified origin.
class IClock
{
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static_assert(std::is_same_v<TimePoint::rep, std::int64_t> && std::is_same_v<TimePoint::period, std::nano>);

    virtual ~IClock() = default;
    [[nodiscard]] virtual TimePoint now() const = 0;
    // Lets a hand-driven test clock move on; a real clock moves by itself and ignores it.
    virtual void advance(std::chrono::nanoseconds step) = 0;
};

// Wall time counts 100-nanosecond ticks since 1970-01-01 00:00:00 UTC, whatever the run time's
// own system_clock resolution (nanoseconds with GCC).
using WallClockDuration = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
using WallClockTimePoint = std::chrono::time_point<std::chrono::system_clock, WallClockDuration>;

class IWallClock
{
  public:
    using TimePoint = WallClockTimePoint;

    virtual ~IWallClock() = default;
    [[nodiscard]] virtual TimePoint now() const = 0;
};

// The platform's high-resolution monotonic counter.
class SteadyClock final: public IClock
{
  public:
    [[nodiscard]] TimePoint now() const override;
    void advance(std::chrono::nanoseconds) override {}
};

// The system time.
class SystemWallClock final: public IWallClock
{
  public:
    [[nodiscard]] TimePoint now() const override;
};

// The process-wide instances, made on first use.
SteadyClock& steadyClock();
SystemWallClock& systemWallClock();

} // namespace core::platform
