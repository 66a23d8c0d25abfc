/*
 * Checks how successive mouse presses are numbered into click series, using a clock that moves
 * only when a test advances it. The fixture builds the counter on that clock with a threshold of
 * 1000 ms. A count depends on the presses before it, so the order of calls matters, and a reset
 * separates independent series within one test.
 */
#include <vtengine/input/ClickCounter.h>

#include <gtest/gtest.h>

#include <vector>

namespace vtengine
{
namespace
{

    using namespace std::chrono_literals;

    class HandClock final: public core::platform::IClock
    {
      public:
        [[nodiscard]] TimePoint now() const override { return _now; }
        void advance(std::chrono::nanoseconds step) override { _now += step; }

      private:
        TimePoint _now { std::chrono::seconds { 100 } };
    };

    constexpr CellLocation At { LineOffset(2), ColumnOffset(5) };
    constexpr CellLocation Beside { LineOffset(2), ColumnOffset(6) };

    struct ClickCounterTest: ::testing::Test
    {
        HandClock clock;
        ClickCounter counter { clock, 1000ms };

        // Advances before each press, so the first gap is the wait ahead of the first press.
        std::vector<int> pressAfter(std::vector<std::chrono::nanoseconds> const& gaps, CellLocation at = At,
                                    MouseButton button = MouseButton::Left)
        {
            std::vector<int> counts;
            for (auto const gap: gaps)
            {
                clock.advance(gap);
                counts.push_back(counter.countClicks(at, button));
            }
            return counts;
        }
    };

    TEST_F(ClickCounterTest, SeriesWithinTheThresholdOnOneCell)
    {
        // The threshold is inclusive: a gap of exactly 1000 ms continues the series, 1001 ms
        // starts a new one.
        EXPECT_EQ(pressAfter({ 0ms, 1000ms }), (std::vector { 1, 2 }));
        counter.reset();
        EXPECT_EQ(pressAfter({ 0ms, 1001ms }), (std::vector { 1, 1 }));
        counter.reset();
        // The count wraps after four, so the fifth quick press gives 1 again.
        EXPECT_EQ(pressAfter({ 0ms, 10ms, 10ms, 10ms, 10ms, 10ms }), (std::vector { 1, 2, 3, 4, 1, 2 }));
    }

    TEST_F(ClickCounterTest, ANewCellABackwardClockOrAResetRestartsTheSeries)
    {
        EXPECT_EQ(pressAfter({ 0ms, 10ms }), (std::vector { 1, 2 }));
        clock.advance(10ms);
        EXPECT_EQ(counter.countClicks(Beside, MouseButton::Left), 1);

        // The clock now reads earlier than at the last press, which restarts the series although
        // cell and button are unchanged.
        clock.advance(-5ms);
        EXPECT_EQ(counter.countClicks(Beside, MouseButton::Left), 1);

        clock.advance(10ms);
        EXPECT_EQ(counter.countClicks(Beside, MouseButton::Left), 2);
        counter.reset();
        EXPECT_EQ(counter.countClicks(Beside, MouseButton::Left), 1);
    }

    TEST_F(ClickCounterTest, EachButtonKeepsItsOwnSeriesAndTheWheelHasNone)
    {
        // The clock stands still here, so every gap is zero; Left still reaches 2 after the Right
        // and wheel presses in between.
        EXPECT_EQ(counter.countClicks(At, MouseButton::Left), 1);
        EXPECT_EQ(counter.countClicks(At, MouseButton::Right), 1);
        EXPECT_EQ(counter.countClicks(At, MouseButton::WheelUp), 1);
        EXPECT_EQ(counter.countClicks(At, MouseButton::WheelUp), 1);
        EXPECT_EQ(counter.countClicks(At, MouseButton::Left), 2);
        EXPECT_EQ(counter.countClicks(At, MouseButton::Middle), 1);
        EXPECT_EQ(counter.countClicks(At, MouseButton::Right), 2);
    }

} // namespace
} // namespace vtengine
