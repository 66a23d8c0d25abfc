/*
 * Checks how a VT sequence is read back: as typed parameters, as readable text, as the bytes a
 * terminal receives and as a FunctionSelector. Sequences mostly come from the makeSequence, csi
 * and osc fixtures, so the expected values follow from the count, emptyMask and subParameterMask
 * those helpers set. One test fills the fields with seeded random values instead, to reach
 * combinations the fixtures cannot build. The last test covers how ParserExtension hands a run of
 * bytes to a receiver that only overrides the single-byte call.
 */
#include <vtengine/vt/ParserExtension.h>
#include <vtengine/vt/Sequence.h>
#include <vtengine/vt/tests/SequenceFixture.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>

using namespace vtengine;
using vtengine::test::csi;
using vtengine::test::makeSequence;
using vtengine::test::osc;

namespace
{

// A control code travels in the final byte; leader, parameters and intermediates stay empty.
Sequence c0(char code)
{
    return makeSequence(FunctionCategory::C0, 0, {}, {}, code);
}

} // namespace

TEST(Sequence, ZeroAndMissingParametersAreTheSameSequence)
{
    // "0" clears bit 0 of emptyMask and "" leaves it set, yet both end with count 0. The accessors
    // must therefore check the count before the mask, or paramOr would return 0 for "0" instead of
    // the default.
    for (auto const& sequence: { csi("0", 'm'), csi("", 'm') })
    {
        EXPECT_EQ(sequence.parameterCount(), 0u);
        EXPECT_EQ(sequence.text(), "CSI m");
        EXPECT_EQ(sequence.paramOr(0, 1), 1);
        EXPECT_EQ(sequence.nonZeroParamOr(0, 1), 1);
    }
    // A lone 0 after a leader also counts nothing.
    EXPECT_EQ(csi("0", 'h', '?').text(), "CSI ? h");
}

TEST(Sequence, EmptyParameterIsMissingButExplicitZeroIsNot)
{
    // The two separators move the index to 2, so the count is 3. No digit arrives for index 1, so
    // its emptyMask bit stays set: param reads the stored 0, while paramOpt and paramOr treat it
    // as missing.
    auto const sequence = csi("5;;7", 'H');
    EXPECT_EQ(sequence.parameterCount(), 3u);
    EXPECT_EQ(sequence.paramOr(1, 1), 1);
    EXPECT_FALSE(sequence.paramOpt(1).has_value());
    EXPECT_EQ(sequence.param(1), 0u);
    EXPECT_EQ(sequence.paramOpt(2), 7u);
    EXPECT_FALSE(sequence.paramOpt(3).has_value()); // beyond the count

    // The digit 0 clears the mask bit, so paramOr returns the 0 that was sent; only nonZeroParamOr
    // swaps it for the default 9.
    auto const zero = csi("5;0", 'H');
    EXPECT_EQ(zero.paramOr(1, 9), 0);
    EXPECT_EQ(zero.nonZeroParamOr(1, 9), 9);

    // CSI ; H has two empty parameters.
    auto const separators = csi(";", 'H');
    // The separator alone makes the count 2, unlike a lone "0", which counts nothing.
    EXPECT_EQ(separators.parameterCount(), 2u);
    EXPECT_EQ(separators.paramOr(0, 1), 1);
    EXPECT_EQ(separators.paramOr(1, 1), 1);
}

TEST(Sequence, AccessorsConvertToTheRequestedType)
{
    auto const sequence = csi("65535", 'X');
    // The stored value is 16 bits unsigned, so 65535 keeps its bit pattern and reads as -1 in
    // int16_t, while wider types keep the number.
    EXPECT_EQ(sequence.param<int16_t>(0), -1);
    EXPECT_EQ(sequence.param<int32_t>(0), 65535);
    EXPECT_EQ(sequence.paramOr<uint64_t>(0, 1), 65535u);
    // The limit is applied after each digit, before narrowing: 7000 * 10 + 0 = 70000 is cut to
    // 65535. Narrowing first would leave 4464.
    EXPECT_EQ(csi("70000", 'X').param(0), 65535u); // saturated by the parser
}

TEST(Sequence, ParameterText)
{
    struct Case
    {
        std::string_view parameters;
        std::string_view text;
    };
    // A sub-parameter of 0 prints as nothing, whether it was sent as 0 or left out, so "4:0" gives
    // "4:". A main parameter prints 0 in both cases, so ";5" gives "0;5".
    for (auto const& [parameters, expected]: {
             Case { "4:3", "4:3" },
             Case { "4:0", "4:" },
             Case { "38:2::255:0:0", "38:2::255::" },
             Case { "0;1", "0;1" }, // a main parameter 0 keeps its digit
             Case { ";5", "0;5" },
             Case { "1;2:3;4", "1;2:3;4" },
         })
    {
        auto const sequence = csi(parameters, 'm');
        EXPECT_EQ(sequence.parameters().text(), expected) << parameters;
        EXPECT_EQ(sequence.text(), fmt::format("CSI {} m", expected)) << parameters;
    }
    // The ':' marks the index it opens, not the one it closes: 4 stays a main parameter and 3 at
    // index 1 is the sub-parameter.
    auto const sub = csi("4:3", 'm');
    EXPECT_FALSE(sub.parameters().isSubParameter(0));
    EXPECT_TRUE(sub.parameters().isSubParameter(1));
}

TEST(Sequence, Text)
{
    struct Case
    {
        Sequence sequence;
        std::string_view text;
    };
    Sequence withData = makeSequence(FunctionCategory::DCS, 0, "1", "$", 'q');
    // Mixes bytes with a short escape, bytes that need \x, a quote and a backslash. The two bytes
    // of the UTF-8 character are escaped one by one, so the printed data string stays ASCII.
    withData.dataString() = "\x1b\x7f\xc3\xa9\t\n\r\"\\a\x01";
    Sequence vt52 = makeSequence(FunctionCategory::VT52, 0, "5;9", {}, 'Y');

    // Parts are joined by single spaces, so an intermediate that is itself a space gives three in
    // "CSI   q". Control codes without a name print "?". OSC 0 has count 0 in the fixture, so its
    // code is left out of the text.
    for (auto const& [sequence, expected]: {
             Case { c0('\x07'), "BEL" },
             Case { c0('\x00'), "NUL" },
             Case { c0(' '), "SP" },
             Case { c0('\x7f'), "DEL" },
             Case { c0('\x85'), "?" },
             Case { c0('A'), "?" },
             Case { csi("25", 'h', '?'), "CSI ? 25 h" },
             Case { csi("", 'q', 0, " "), "CSI   q" },
             Case { makeSequence(FunctionCategory::ESC, 0, {}, "(", '0'), "ESC ( 0" },
             Case { osc(8, ";https://example.com"), "OSC 8 ;https://example.com" },
             Case { osc(0, "title"), "OSC title" },
             Case { osc(3, "a\n\x1b" "Unknown VT sequence: x"), R"(OSC 3 a\n\eUnknown VT sequence: x)" },
             Case { withData, R"(DCS 1 $ q "\e\x7f\xc3\xa9\t\n\r\"\\a\x01" ST)" },
             Case { vt52, "VT52 5;9 Y" },
         })
    {
        EXPECT_EQ(sequence.text(), expected);
        EXPECT_EQ(fmt::format("{}", sequence), expected);
    }
}

TEST(Sequence, CategoryText)
{
    EXPECT_EQ(fmt::format("{}", FunctionCategory::VT52), "VT52");
    EXPECT_EQ(fmt::format("{}", FunctionCategory::C0), "C0");
    // Value 6 has no name and formats as nothing; the brackets make the empty result visible.
    EXPECT_EQ(fmt::format("[{}]", static_cast<FunctionCategory>(6)), "[]");
}

TEST(Sequence, RawIsWhatATerminalReceives)
{
    Sequence dcs = makeSequence(FunctionCategory::DCS, 0, "", "+", 'q');
    dcs.dataString() = "636F";

    struct Case
    {
        Sequence sequence;
        std::string_view raw;
    };
    // Unlike text(), raw() writes 0 for an empty parameter, sub-parameters included, while count 0
    // writes none. For OSC a ';' is put between code and payload, so a payload starting with ';'
    // yields "8;;", and no payload yields no ';'. The VT52 literal is split because A would
    // otherwise be read as a hex digit of the escape.
    for (auto const& [sequence, expected]: {
             Case { csi("5;;7", 'H'), "\x1b[5;0;7H" },
             Case { csi("0", 'm'), "\x1b[m" },
             Case { csi("38:2::255:0:0", 'm'), "\x1b[38:2:0:255:0:0m" },
             // The leader changes the function, so it must survive.
             Case { csi("25", 'h', '?'), "\x1b[?25h" },
             Case { csi("2", 'q', 0, " "), "\x1b[2 q" },
             Case { makeSequence(FunctionCategory::ESC, 0, {}, "(", 'B'), "\x1b(B" },
             Case { makeSequence(FunctionCategory::VT52, 0, {}, {}, 'A'), "\x1b" "A" },
             Case { c0('\r'), "\r" },
             Case { dcs, "\x1bP+q636F\x1b\\" },
             // The ';' after the code and the terminator are restored.
             Case { osc(8, ";https://example.com"), "\x1b]8;;https://example.com\x1b\\" },
             Case { osc(104), "\x1b]104\x1b\\" },
         })
    {
        EXPECT_EQ(sequence.raw(), expected) << sequence.text();
    }
}

TEST(Sequence, Selector)
{
    // For OSC, argc carries the code, here 8, although the sequence has one parameter. For CSI
    // below it is the number of parameters, whatever their values.
    EXPECT_EQ(osc(8, "x").selector(),
              (FunctionSelector { .category = FunctionCategory::OSC, .argc = 8 }));
    EXPECT_EQ(osc(0, "x").selector().argc, 0);
    EXPECT_EQ(csi("1;2", 'p', 0, "\"").selector(),
              (FunctionSelector {
                  .category = FunctionCategory::CSI, .argc = 2, .intermediate = '"', .finalByte = 'p' }));
    EXPECT_EQ(csi("", 'u', '?').selector().leader, '?');
    // Two intermediates select a mark no definition carries, not the absent intermediate.
    auto const twoIntermediates = csi("1", 'p', 0, " !").selector();
    EXPECT_EQ(twoIntermediates.intermediate, FunctionSelector::SeveralIntermediates);
    EXPECT_EQ(twoIntermediates.argc, 1);
}

TEST(Sequence, ClearRestoresTheParserStartState)
{
    // Sets parameters, a sub-parameter, leader, intermediate and data, so that a field clear()
    // forgets shows up below.
    auto sequence = csi("1:2;3", 'm', '?', "$");
    sequence.dataString() = "x";
    sequence.clear();
    EXPECT_EQ(sequence.category(), FunctionCategory::C0);
    EXPECT_EQ(sequence.leader(), 0);
    EXPECT_EQ(sequence.parameterCount(), 0u);
    // Digits accumulate onto the stored value, so a leftover 1 would turn a following 5 into 15.
    EXPECT_EQ(sequence.parameters().values[0], 0);
    EXPECT_EQ(sequence.parameters().subParameterMask, 0);
    // All bits set means that no parameter has received a digit yet; digits only clear bits, so
    // clear() has to set them again.
    EXPECT_EQ(sequence.parameters().emptyMask, 0xFFFF);
    EXPECT_TRUE(sequence.intermediates().empty());
    EXPECT_EQ(sequence.finalByte(), 0);
    EXPECT_TRUE(sequence.dataString().empty());
}

// isCSI tests the category, the leader and the final byte at once; parameters and intermediates
// do not take part.
TEST(Sequence, IsCsiMatchesCategoryLeaderAndFinalByte)
{
    auto sequence = csi("1:2;3", 'm', 0, "$");
    EXPECT_TRUE(sequence.isCSI(0, 'm'));
    EXPECT_FALSE(sequence.isCSI('?', 'm'));
    EXPECT_FALSE(sequence.isCSI(0, 'n'));
    // The setters run after the first match, so isCSI must follow later changes to leader and
    // category.
    sequence.setLeader('>');
    EXPECT_TRUE(sequence.isCSI('>', 'm'));
    EXPECT_FALSE(sequence.isCSI(0, 'm'));
    sequence.setCategory(FunctionCategory::DCS);
    EXPECT_FALSE(sequence.isCSI('>', 'm'));
    sequence.clear();
    // After clear() the leader and final byte are both 0 and do match; only the C0 category makes
    // this false.
    EXPECT_FALSE(sequence.isCSI(0, 0));
    sequence.setCategory(FunctionCategory::CSI);
    EXPECT_TRUE(sequence.isCSI(0, 0));
    // A copy compares as the original.
    sequence.setFinalByte('H');
    auto const copy = sequence;
    EXPECT_TRUE(copy.isCSI(0, 'H'));
}

TEST(Sequence, ArbitraryContentsAlwaysFormat)
{
    // Any field combination the parser may produce (and some it never does) formats without
    // reading out of bounds.
    std::mt19937 random(6);
    // Captured by reference so that the calls advance the one generator.
    auto byte = [&random] { return static_cast<char>(random() & 0xFF); };
    for (int iteration = 0; iteration < 5000; ++iteration)
    {
        Sequence sequence;
        sequence.setCategory(static_cast<FunctionCategory>(random() % 8));
        sequence.setLeader(byte());
        auto& params = sequence.parameters();
        // The count may reach MaxCount itself but not pass it; values and masks are random beyond
        // the count too.
        params.count = static_cast<uint8_t>(random() % (SequenceParameters::MaxCount + 1));
        for (auto& value: params.values)
            value = static_cast<uint16_t>(random());
        params.subParameterMask = static_cast<uint16_t>(random());
        params.emptyMask = static_cast<uint16_t>(random());
        for (auto n = random() % 4; n > 0; --n)
            sequence.intermediates() += byte();
        sequence.setFinalByte(byte());
        for (auto n = random() % 8; n > 0; --n)
            sequence.dataString() += byte();

        auto const text = sequence.text();
        auto const raw = sequence.raw();
        if (sequence.category() != FunctionCategory::C0)
        {
            // Categories without a name give an empty prefix, for which this holds trivially.
            EXPECT_TRUE(text.starts_with(categoryText(sequence.category()))) << text;
        }
        EXPECT_FALSE(raw.empty() && sequence.finalByte() != 0);
        if (!sequence.dataString().empty() && sequence.category() != FunctionCategory::C0)
        {
            EXPECT_TRUE(text.ends_with("\" ST"));
        }
        auto const selector = sequence.selector();
        EXPECT_EQ(selector.category, sequence.category());
        // Runs two past MaxCount to check that such an index yields no value. The count test comes
        // first, so isEmpty is not asked about an index outside the arrays.
        for (size_t i = 0; i < SequenceParameters::MaxCount + 2; ++i)
            EXPECT_EQ(sequence.paramOpt(i).has_value(), i < params.count && !params.isEmpty(i));
    }
}

namespace
{

// Records what it receives. The using declaration keeps the base overload for runs visible, since
// overriding pass(char) would otherwise hide it in this class.
class RecordingExtension: public ParserExtension
{
  public:
    using ParserExtension::pass;
    void pass(char ch) override { received += ch; }
    void finalize() override { ++finalized; }

    std::string received;
    int finalized = 0;
};

} // namespace

TEST(ParserExtension, RunsArePassedByteByByteByDefault)
{
    RecordingExtension extension;
    ParserExtension& receiver = extension;
    // The explicit length keeps the NUL and the byte after it; a string_view made from the bare
    // literal would stop at "ab".
    receiver.pass(std::string_view("ab\0c", 4));
    receiver.pass('d');
    receiver.finalize();
    EXPECT_EQ(extension.received, std::string_view("ab\0cd", 5));
    EXPECT_EQ(extension.finalized, 1);
}
