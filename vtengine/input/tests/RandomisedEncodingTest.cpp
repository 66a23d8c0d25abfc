// Random keys, characters, mouse events, focus changes and pastes in random modes: every
// encoding must read back through the engine's own parser as one well-formed unit.

#include "EncodingChecks.h"

#include <gtest/gtest.h>

#include <random>

namespace vtengine::testing
{
namespace
{

    // Supplies the random numbers that the inherited mode and event generators draw on. The output
    // of std::mt19937 is fixed by the standard, so a seed gives the same numbers on every
    // platform.
    class SeededSource final: public EventSource
    {
      public:
        explicit SeededSource(uint32_t seed): _random { seed } {}
        uint32_t next() override { return static_cast<uint32_t>(_random()); }

      private:
        std::mt19937 _random;
    };

    TEST(RandomisedEncoding, EveryEncodingIsWellFormed)
    {
        constexpr uint32_t Seeds = 10000;
        constexpr uint32_t EventsPerSeed = 5;
        for (uint32_t seed = 1; seed <= Seeds; ++seed)
        {
            // Source and generator are new for each seed, so a failure can be repeated from the
            // reported seed alone. Within a seed, the events share both.
            SeededSource source { seed };
            InputGenerator generator;
            source.randomModes(generator);
            for (uint32_t event = 0; event < EventsPerSeed; ++event)
                ASSERT_EQ(source.sendRandomEvent(generator), "") << "seed " << seed << ", event " << event;
        }
    }

    // The checks themselves must refuse what is not well formed.
    TEST(RandomisedEncoding, ChecksRefuseMalformedEncodings)
    {
        EXPECT_EQ(keyEncodingFault("\x1b[A"), "");
        EXPECT_EQ(keyEncodingFault("\x1b\x1b[Z"), "");
        EXPECT_EQ(keyEncodingFault("\x1bOA"), "");
        EXPECT_EQ(keyEncodingFault("\x1b\x01"), "");
        EXPECT_EQ(keyEncodingFault("\r\n"), "");
        // Each half would pass alone, but one event must yield exactly one unit.
        EXPECT_NE(keyEncodingFault("\x1b[A\x1b[B"), "");
        EXPECT_NE(keyEncodingFault("\x1b[1;"), "");
        EXPECT_NE(keyEncodingFault("a\x1b[A"), "");
        EXPECT_NE(keyEncodingFault("\x1bP1"), "");
        EXPECT_NE(keyEncodingFault("ab"), "");
        EXPECT_EQ(keyEncodingFault("\x1b\xc3\xa9"), "");

        auto const at = [](int line, int column) { return CellLocation { LineOffset(line), ColumnOffset(column) }; };
        // A classic coordinate is one byte, 33 plus the zero-based position: column 222 gives 255,
        // the largest that fits.
        EXPECT_EQ(classicMouseReportFault("\x1b[M \xff!", false, at(0, 222)), "");
        EXPECT_NE(classicMouseReportFault("\x1b[M \x00!", false, at(0, 223)), "") << "wrapped";
        // In the UTF-8 form, 2014 + 33 = 2047 is the largest two-byte character, DF BF.
        EXPECT_EQ(classicMouseReportFault("\x1b[M \xdf\xbf!", true, at(0, 2014)), "");
        EXPECT_NE(classicMouseReportFault("\x1b[M \xdf\xbf", true, at(0, 2014)), "");

        EXPECT_EQ(bracketedPasteFault("\x1b[200~a\rb\x1b[201~"), "");
        // A raw 0x9B is the one-byte CSI, so the paste would end early. The literal is split
        // because a hex escape would swallow the digits after it.
        EXPECT_NE(bracketedPasteFault("\x1b[200~a\x9b" "201~b\x1b[201~"), "");
        EXPECT_NE(bracketedPasteFault("\x1b[200~a\xc2\x9b" "1m\x1b[201~"), "");
    }

} // namespace
} // namespace vtengine::testing
