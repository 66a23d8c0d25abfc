#include <vtengine/vt/tests/ParserCorpus.h>
#include <vtengine/vt/tests/RecordingHandler.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using vtengine::testing::ParserRig;

namespace
{

enum class Split
{
    Whole,
    ByteByByte,
    Random,
};

// Feeds the input in fragments and returns the call log. The handler answers the column query
// with values from a seeded sequence, so the bulk path stops at ever different places.
std::vector<std::string> run(std::string const& input, bool byteWise, Split split, uint32_t seed)
{
    ParserRig rig { byteWise };
    std::mt19937 random { seed };
    rig.recorder.columnSource = [&random] {
        static constexpr size_t Answers[] { 0, 1, 2, 3, 7, 79, 4096 };
        return Answers[random() % std::size(Answers)];
    };
    std::mt19937 splitter { seed * 7919 + 1 };
    size_t position = 0;
    while (position < input.size())
    {
        size_t length = input.size() - position;
        if (split == Split::ByteByByte)
            length = 1;
        else if (split == Split::Random)
            length = std::min<size_t>(length, 1 + splitter() % 40);
        rig.feed(std::string_view(input).substr(position, length));
        position += length;
    }
    return rig.lines();
}

TEST(ParserDifferential, SameCallsWhateverThePathAndTheSplit)
{
    auto const corpus = vtengine::testing::parserCorpus(20260307);
    ASSERT_GT(corpus.size(), 40u);
    for (size_t i = 0; i < corpus.size(); ++i)
    {
        auto const& input = corpus[i];
        auto const reference = run(input, true, Split::ByteByByte, 1);
        ASSERT_FALSE(reference.empty()) << "corpus entry " << i;
        auto const label = [&](std::string_view how) {
            return ::testing::Message() << "corpus entry " << i << " (" << how
                                        << "): " << vtengine::testing::escapeBytes(input.substr(0, 200));
        };
        EXPECT_EQ(run(input, false, Split::Whole, 2), reference) << label("bulk, whole");
        EXPECT_EQ(run(input, false, Split::ByteByByte, 3), reference) << label("bulk, byte by byte");
        EXPECT_EQ(run(input, true, Split::Whole, 4), reference) << label("byte-wise, whole");
        for (uint32_t seed = 10; seed < 14; ++seed)
        {
            EXPECT_EQ(run(input, false, Split::Random, seed), reference) << label("bulk, random split");
            EXPECT_EQ(run(input, true, Split::Random, seed), reference) << label("byte-wise, random split");
        }
    }
}

} // namespace
