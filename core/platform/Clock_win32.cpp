/*
 * Reads the two clocks on Windows, scaling the performance counter to nanoseconds and moving the
 * system file time to the 1970 epoch.
 */
#include <core/platform/Clock.h>

#include <windows.h>

namespace core::platform
{

namespace
{
    std::int64_t performanceFrequency()
    {
        auto frequency = LARGE_INTEGER {};
        QueryPerformanceFrequency(&frequency);
        return frequency.QuadPart;
    }

    // FILETIME counts 100-ns ticks since 1601-01-01; this many lie before 1970-01-01.
    constexpr auto FileTimeUnixEpoch = std::int64_t { 116'444'736'000'000'000 };
} // namespace

IClock::TimePoint SteadyClock::now() const
{
    constexpr auto NanosecondsPerSecond = std::int64_t { 1'000'000'000 };
    constexpr auto TenMegahertz = std::int64_t { 10'000'000 };
    // The frequency is fixed while the system runs, so it is queried once and kept.
    static auto const frequency = performanceFrequency();
    auto counter = LARGE_INTEGER {};
    QueryPerformanceCounter(&counter);
    auto const count = counter.QuadPart;
    // At this frequency one count is exactly 100 ns, so a single multiplication replaces the two
    // divisions below.
    if (frequency == TenMegahertz)
        return TimePoint { std::chrono::nanoseconds { count * 100 } };
    // Whole seconds and the remainder apart, so the product cannot overflow.
    auto const seconds = count / frequency;
    // With a frequency of 3,000,000 and a count of 7,500,000, seconds is 2 and the remainder
    // 1,500,000, which adds 500,000,000 ns and gives 2.5 s.
    auto const remainder = count % frequency;
    return TimePoint { std::chrono::nanoseconds { seconds * NanosecondsPerSecond + remainder * NanosecondsPerSecond / frequency } };
}

IWallClock::TimePoint SystemWallClock::now() const
{
    auto fileTime = FILETIME {};
    GetSystemTimePreciseAsFileTime(&fileTime);
    // The low half is unsigned, so it widens without sign extension and leaves the high half
    // intact.
    auto const ticks = (static_cast<std::int64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
    return TimePoint { WallClockDuration { ticks - FileTimeUnixEpoch } };
}

} // namespace core::platform
