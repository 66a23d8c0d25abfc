#pragma once

#include <vtengine/input/InputTypes.h>

#include <core/platform/Clock.h>

#include <array>
#include <chrono>
#include <cstdint>

namespace vtengine
{

// Tells single, double, triple and quadruple clicks apart: presses of one button on one cell
// within the threshold of each other continue a series 1, 2, 3, 4, 1, ... Left, Middle and Right
// each keep their own series.
class ClickCounter
{
  public:
    ClickCounter(core::platform::IClock const& clock, std::chrono::milliseconds threshold) noexcept:
        _clock { clock }, _threshold { threshold }
    {
    }

    // The click count of this press, 1 to 4; always 1 for buttons without a series (wheel, none).
    uint8_t countClicks(CellLocation position, MouseButton button);

    // Forgets every series; the next press of any button counts 1.
    void reset() noexcept { _lastPress = {}; }

  private:
    struct Press
    {
        CellLocation position {};
        core::platform::IClock::TimePoint time {};
        uint8_t count = 0; // 0: no press recorded
    };

    core::platform::IClock const& _clock;
    std::chrono::milliseconds _threshold;
    std::array<Press, 3> _lastPress {}; // Left, Middle, Right
};

} // namespace vtengine
