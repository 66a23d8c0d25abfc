// Random output through the parser and the screen: the screen's invariants hold after every piece,
// and the parser's text runs give the same screen as its code-point-at-a-time path.

#include "RandomInput.h"
#include "ScreenTestSupport.h"

#include <core/log/ScopedCapture.h>

#include <gtest/gtest.h>

#include <random>

using namespace vtengine;

namespace
{

struct RandomSource
{
    std::mt19937 engine;
    unsigned pick(size_t n) { return n <= 1 ? 0u : static_cast<unsigned>(engine() % n); }
};

std::unique_ptr<Terminal> terminalFor(PageSize size, LineCount history, bool byteWise)
{
    auto settings = Settings {};
    settings.pageSize = size;
    settings.maxHistoryLineCount = HistoryLimits { history, history };
    settings.smoothScrollDelay = 0;
    settings.byteWiseParsing = byteWise;
    return test::makeTerminal(std::move(settings));
}

PageSize randomPageSize(RandomSource& source)
{
    if (source.pick(10) == 0)
        return PageSize { LineCount(1 + static_cast<int>(source.pick(2))), ColumnCount(1 + static_cast<int>(source.pick(3))) };
    return PageSize { LineCount(2 + static_cast<int>(source.pick(30))), ColumnCount(2 + static_cast<int>(source.pick(100))) };
}

TEST(ScreenRandom, InvariantsHoldAfterEveryPiece)
{
    auto const capture = core::log::ScopedCapture("vt.parser");
    for (unsigned seed = 1; seed <= 150; ++seed)
    {
        auto source = RandomSource { std::mt19937(seed) };
        auto const size = randomPageSize(source);
        auto terminal = terminalFor(size, LineCount(static_cast<int>(source.pick(50))), false);
        std::string history;
        for (int piece = 0; piece < 400; ++piece)
        {
            auto const output = test::randomOutput(source);
            history += output;
            terminal->writeToScreen(output);
            auto const failure = test::screenInvariantFailure(terminal->currentScreen());
            ASSERT_FALSE(failure) << "seed " << seed << " piece " << piece << ": " << *failure << "\nafter "
                                  << escapeBytes(history) << "\n"
                                  << test::inspection(terminal->currentScreen());
        }
    }
}

TEST(ScreenRandom, TextRunsGiveTheSameScreenAsSingleCodePoints)
{
    auto const capture = core::log::ScopedCapture("vt.parser");
    for (unsigned seed = 1; seed <= 100; ++seed)
    {
        auto source = RandomSource { std::mt19937(seed) };
        auto const size = randomPageSize(source);
        auto const history = LineCount(static_cast<int>(source.pick(20)));
        auto bulk = terminalFor(size, history, false);
        auto byteWise = terminalFor(size, history, true);
        std::string sent;
        for (int piece = 0; piece < 300; ++piece)
        {
            auto const output = test::randomOutput(source);
            sent += output;
            bulk->writeToScreen(output);
            byteWise->writeToScreen(output);
            // Comparing whole screens costs more than writing them: every 20 pieces.
            if (piece % 20 != 19)
                continue;
            auto const expected = test::screenStateText(byteWise->currentScreen());
            auto const actual = test::screenStateText(bulk->currentScreen());
            ASSERT_EQ(expected, actual) << "seed " << seed << " piece " << piece << " after " << escapeBytes(sent);
        }
    }
}

} // namespace
