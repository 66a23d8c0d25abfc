/*
 * Counts a press by comparing it with the last recorded press of the same button, then records it
 * as the one the next press is compared with.
 */
#include <vtengine/input/ClickCounter.h>

#include <optional>

namespace vtengine
{

namespace
{

    std::optional<size_t> seriesIndex(MouseButton button) noexcept
    {
        switch (button)
        {
            case MouseButton::Left: return 0;
            case MouseButton::Middle: return 1;
            case MouseButton::Right: return 2;
            default: return std::nullopt;
        }
    }

} // namespace

uint8_t ClickCounter::countClicks(CellLocation position, MouseButton button)
{
    auto const index = seriesIndex(button);
    if (!index)
        return 1;

    auto& last = _lastPress[*index];
    auto const now = _clock.now();
    auto const elapsed = now - last.time;
    // A time before the last press starts a new series; a gap exactly equal to the threshold still
    // continues one.
    bool const continues = last.count != 0 && last.position == position && elapsed >= decltype(elapsed)::zero()
                           && elapsed <= _threshold;
    // After 3 comes 3 % 4 + 1 = 4, and after 4 comes 4 % 4 + 1 = 1.
    auto const count = static_cast<uint8_t>(continues ? last.count % 4 + 1 : 1);
    last = Press { position, now, count };
    return count;
}

} // namespace vtengine
