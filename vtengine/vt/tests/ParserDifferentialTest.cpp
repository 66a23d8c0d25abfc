#include <vtengine/vt/tests/ParserCorpus.h>
#include <vtengine/vt/tests/RecordingHandler.h>

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <string_view>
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

constexpr size_t DefaultAnswers[] { 0, 1, 2, 3, 7, 79, 4096 };

// Feeds the input in fragments and returns the call log. The handler answers the column query
// with values from a seeded sequence, so the bulk path stops at ever different places.
std::vector<std::string> run(std::string const& input, bool byteWise, Split split, uint32_t seed,
                             std::span<size_t const> answers = DefaultAnswers)
{
    ParserRig rig { byteWise };
    std::mt19937 random { seed };
    rig.recorder.columnSource = [&random, answers] { return answers[random() % answers.size()]; };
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

// The bulk path finds the end of a run of printable ASCII by blocks of 16 bytes, in pairs: runs
// that end at every byte of the first blocks, by every kind of byte that ends one, with column
// limits on both sides of the block and pair edges.
TEST(ParserDifferential, TextRunsEndingAroundTheBlockEdgesAsByteByByte)
{
    static constexpr std::string_view Ends[] { "\x1b[m", "\r\n", "\x7f", "\xc3\xa9", "\xc2\x9b" "1m", "\x1b" "7" };
    static constexpr size_t Limits[] { 0, 1, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65, 80, 81 };
    for (size_t length = 0; length <= 100; ++length)
        for (auto const end: Ends)
        {
            std::string input;
            for (size_t i = 0; i < length; ++i)
                input += static_cast<char>('a' + i % 26);
            input += end;
            // Text behind the run, so that the blocks it is read by are whole.
            input += std::string(40, 'z');
            auto const reference = run(input, true, Split::ByteByByte, 1, Limits);
            EXPECT_EQ(run(input, false, Split::Whole, 1, Limits), reference) << vtengine::testing::escapeBytes(input);
            EXPECT_EQ(run(input, false, Split::Random, 5, Limits), reference) << vtengine::testing::escapeBytes(input);
        }
}

// Past the first pair of blocks the next six are read as two masks, which count at most 127
// bytes: runs that end on both sides of their edges (32, 95, 96, 127, 128) and past them, each
// with a limit before, at and after the run's end, and the run cut there.
TEST(ParserDifferential, LongTextRunsAroundTheSixBlockMasksAsByteByByte)
{
    static constexpr std::string_view Ends[] { "\x1b[m", "\r\n", "\x7f", "\xc3\xa9" };
    static constexpr size_t Lengths[] { 31, 32, 33, 63, 64, 65, 94, 95, 96, 97, 111, 112, 113, 126, 127, 128, 129, 150 };
    static constexpr size_t Limits[] { 32, 33, 94, 95, 96, 97, 112, 113, 126, 127, 128, 200 };
    for (auto const length: Lengths)
        for (auto const end: Ends)
            for (auto const limit: Limits)
            {
                std::string input;
                for (size_t i = 0; i < length; ++i)
                    input += static_cast<char>('!' + i % 94);
                input += end;
                // Text behind the run, so that all eight blocks are read whatever the run's length.
                input += std::string(100, 'z');
                auto const answers = std::span<size_t const>(&limit, 1);
                auto const reference = run(input, true, Split::ByteByByte, 1, answers);
                EXPECT_EQ(run(input, false, Split::Whole, 1, answers), reference)
                    << "limit " << limit << ": " << vtengine::testing::escapeBytes(input);
            }
}

// The bulk path reads a parameter string whose end lies within a window of bytes value by value:
// values of one to four digits itself, the rest (empty values, five digits and more,
// sub-parameters, more values than a sequence keeps) by the byte reader. Strings of every such
// shape, those that fill the window to its last byte or run past it, each ended by what may end
// one, with text enough behind them for the window or too little.
TEST(ParserDifferential, ParametersReadByTheirSeparatorsAsByteByByte)
{
    static constexpr std::string_view Values[] {
        "", "0", "00", "7", "42", "255", "0001", "9999", "10000", "65535", "65536", "99999", "000000", "1234567",
    };
    static constexpr std::string_view Ends[] {
        "m", "H", "?h", " q", ":5m", "\x7f" "m", "\n" "m", "\xc3\xa9" "m", "\x1b[m", "<m", "\x18",
    };
    std::vector<std::string> inputs {
        // 15, 16 and 17 bytes of parameters.
        "\x1b[1;2;3;4;5;6;7;8m" + std::string(40, 'x'),
        "\x1b[9999;9999;999;9m" + std::string(40, 'x'),
        "\x1b[1;2;3;4;5;6;7;88m" + std::string(40, 'x'),
        "\x1b[1111;2222;3333;44m" + std::string(40, 'x'),
        // Values on both sides of the 16th byte.
        "\x1b[1111;2222;3333;4;5m" + std::string(40, 'x'),
        "\x1b[1;38;2;10;20;3;4;5m" + std::string(40, 'x'),
        // 31 bytes (sixteen values), 32 and 33.
        "\x1b[1;2;3;4;5;6;7;8;9;1;2;3;4;5;6;7m" + std::string(40, 'x'),
        "\x1b[11;2;3;4;5;6;7;8;9;1;2;3;4;5;6;7m" + std::string(40, 'x'),
        "\x1b[1;2;3;4;5;6;7;8;9;1;2;3;4;5;6;7;8m" + std::string(40, 'x'),
    };
    std::mt19937 random { 20261215 };
    for (int i = 0; i < 400; ++i)
    {
        std::string input;
        for (int k = 0; k < 4; ++k)
        {
            input += random() % 6 == 0 ? "\x1b[?" : "\x1b[";
            auto const count = 1 + random() % (random() % 3 == 0 ? 18 : 5);
            for (size_t v = 0; v < count; ++v)
            {
                if (v > 0)
                    input += ';';
                // Mostly values the bulk path reads itself.
                auto const pick = random() % (std::size(Values) + 6);
                input += pick < std::size(Values) ? Values[pick] : Values[1 + pick % 6];
            }
            input += random() % 3 == 0 ? Ends[random() % std::size(Ends)] : Ends[0];
            input += std::string(random() % 48, 'x');
        }
        inputs.push_back(std::move(input));
    }
    for (auto const& input: inputs)
    {
        auto const reference = run(input, true, Split::ByteByByte, 1);
        EXPECT_EQ(run(input, false, Split::Whole, 2), reference) << vtengine::testing::escapeBytes(input);
        EXPECT_EQ(run(input, false, Split::Random, 3), reference) << vtengine::testing::escapeBytes(input);
    }
}

// A sequence with room behind it for the window its parameters are read in takes the bulk path's
// one bounds test, digits first; one nearer the fragment end takes a test before each byte. Every
// kind of byte after CSI, with 0 to 30 bytes behind the sequence, so that it lies on both sides of
// the edge between the two.
TEST(ParserDifferential, SequencesAtEveryDistanceFromTheFragmentEndAsByteByByte)
{
    static constexpr std::string_view Sequences[] {
        "\x1b[1m",     "\x1b[38;5;200m", "\x1b[?25h", "\x1b[?;1h",   "\x1b[?h",        "\x1b[>c",
        "\x1b[m",      "\x1b[;5H",       "\x1b[:5m",  "\x1b[?:5m",   "\x1b[ q",        "\x1b[\x18",
        "\x1b[\x1b[1m", "\x1b[12345m",    "\x1b[1:2m", "\x1b[?1\x7fh", "\x1b[\xc3\xa9m", "\x1b[1;2;3;4;5;6;7;8;9;1;2;3;4;5;6;7m",
    };
    for (auto const sequence: Sequences)
        for (size_t behind = 0; behind <= 30; ++behind)
        {
            auto const input = "ab" + std::string(sequence) + std::string(behind, 'x');
            EXPECT_EQ(run(input, false, Split::Whole, 1), run(input, true, Split::ByteByByte, 1))
                << vtengine::testing::escapeBytes(input);
        }
}

} // namespace
