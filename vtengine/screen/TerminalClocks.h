#pragma once

#include <core/platform/Clock.h>

#include <array>
#include <cstdint>
#include <functional>

namespace vtengine
{

// The clocks a Terminal runs on: the steady clock for animations and pacing, the wall clock and
// a conversion of a wall-clock time into local time (seconds counted as if the local date and
// time were UTC; the plain UTC seconds when the platform cannot convert).
struct TerminalClocks
{
    core::platform::IClock const* steady = &core::platform::steadyClock();
    core::platform::IWallClock const* wall = &core::platform::systemWallClock();
    std::function<int64_t(core::platform::WallClockTimePoint)> localTime = localSeconds;

    // The platform's local-time conversion.
    static int64_t localSeconds(core::platform::WallClockTimePoint time);
};

// Four tokens for the semantic-block grant.
using SemanticBlockTokenSource = std::function<std::array<uint16_t, 4>()>;

// Four random tokens per call.
std::array<uint16_t, 4> randomSemanticBlockTokens();

} // namespace vtengine
