/*
 * Tests the byte-wise UTF-8 decoder, the bulk conversions, the encoder and the choice of a vector
 * width from CPU features. The decoder tests run through one helper that traces the result of each
 * byte and another that gathers the code points of a whole text. That second helper uses no vector
 * kernel, so its output is the reference for the bulk conversions, which are repeated at each
 * vector width this machine can run. The feature tests fill in CPUID values by hand, so they give
 * the same outcome on whatever CPU runs them.
 */
#include <unicode/simd.h>
#include <unicode/utf8.h>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace
{

// One result per byte, written as a compact trace: "i" invalid, "i+41" invalid then U+0041,
// "." incomplete, "c41" complete U+0041.
std::string trace(std::string const& bytes, unicode::utf8_decoder_state& state)
{
    // The state is the caller's and is not reset here, so a sequence left open by one call
    // continues in the next.
    std::string out;
    for (char const ch: bytes)
    {
        auto const result = unicode::decode_utf8_byte(state, static_cast<std::uint8_t>(ch));
        if (!out.empty())
            out += ' ';
        if (auto const* c = std::get_if<unicode::utf8_complete>(&result))
            out += fmt::format("c{:X}", static_cast<std::uint32_t>(c->value));
        else if (auto const* i = std::get_if<unicode::utf8_invalid>(&result))
            out += i->then ? fmt::format("i+{:X}", static_cast<std::uint32_t>(*i->then)) : "i"s;
        else
            out += '.';
    }
    return out;
}

// Unlike trace, this also ends the input: a sequence cut off at the end adds a U+FFFD, where trace
// shows only "." for its bytes.
std::u32string decodeAll(std::string const& bytes)
{
    std::u32string out;
    unicode::decode_utf8(bytes, [&](char32_t c) { out += c; });
    return out;
}

struct DecoderCase
{
    // A plain literal is cut at its first zero byte when it becomes a string; the case that
    // contains a NUL therefore needs the s suffix.
    std::string bytes;
    std::string trace;
};

TEST(Utf8Decoder, ByteByByte)
{
    // In "E0 80 80" the first 80 is below A0, the lowest second byte after E0, so it breaks the
    // sequence; it cannot start one either, hence "i+FFFD". The decoder is then idle and the last
    // 80 gives a plain "i". In "C3 C3 A9" the breaking byte is itself a lead byte, so nothing
    // follows the "i" and A9 completes the new sequence.
    DecoderCase const cases[] = {
        { "\x41", "c41" },
        { "\xC3\xA9", ". cE9" },
        { "\xE2\x82\xAC", ". . c20AC" },
        { "\xF0\x9F\x98\x80", ". . . c1F600" },
        // Bytes that cannot start a sequence.
        { "\x80", "i" },
        { "\xBF", "i" },
        { "\xF8", "i" },
        { "\xFF", "i" },
        // A lead byte restarts; the state then holds the new sequence.
        { "\xC3\xC3\xA9", ". i cE9" },
        // A byte below 0x80 is never swallowed by a broken sequence.
        { "\xE2\x82\x41", ". . i+41" },
        { "\xC3\x41", ". i+41" },
        { "\xC3\0"s, ". i+0" },
        { "\xC3\x1B", ". i+1B" },
        // Overlong forms, surrogates and values beyond U+10FFFF never decode.
        { "\xC0\x80", "i i" },
        { "\xC1\xBF", "i i" },
        { "\xC0\x9B", "i i" },
        { "\xE0\x80\x80", ". i+FFFD i" },
        { "\xE0\x9F\xBF", ". i+FFFD i" },
        { "\xED\xA0\x80", ". i+FFFD i" },
        { "\xF0\x8F\xBF\xBF", ". i+FFFD i i" },
        { "\xF4\x90\x80\x80", ". i+FFFD i i" },
        { "\xF5\x80", "i i" },
        { "\xF7\xBF\xBF\xBF", "i i i i" },
        // The boundaries that are valid.
        { "\xE0\xA0\x80", ". . c800" },
        { "\xED\x9F\xBF", ". . cD7FF" },
        { "\xF0\x90\x80\x80", ". . . c10000" },
        { "\xF4\x8F\xBF\xBF", ". . . c10FFFF" },
        { "\xC2\x80", ". c80" },
        // A stray continuation after a complete sequence.
        { "\xC3\xA9\xA9", ". cE9 i" },
    };
    for (auto const& c: cases)
    {
        unicode::utf8_decoder_state state {};
        EXPECT_EQ(trace(c.bytes, state), c.trace) << fmt::format("{:02X}", fmt::join(c.bytes, " "));
        // Unless the trace ends in ".", the decoder must be idle again. An input ending in a lead
        // byte that breaks a sequence, such as "C3 C3", would fail here: its trace ends in "i"
        // while the new sequence is open.
        EXPECT_FALSE(state.in_sequence() && c.trace.back() != '.');
    }
}

TEST(Utf8Decoder, SequenceSplitAcrossChunks)
{
    unicode::utf8_decoder_state state {};
    EXPECT_EQ(trace("\xE2\x82", state), ". .");
    EXPECT_TRUE(state.in_sequence());
    EXPECT_EQ(trace("\xAC", state), "c20AC");
    // The comparison covers the gathered bits and the length too, so completing a sequence has to
    // clear the whole state.
    EXPECT_EQ(state, unicode::utf8_decoder_state {});
}

TEST(Utf8Decoder, WholeTextsGiveReplacementCharacters)
{
    EXPECT_EQ(decodeAll("a\xC3"), U"a\uFFFD"); // cut off at the end
    // Three bytes of an unfinished four-byte sequence form one maximal subpart and give a single
    // U+FFFD, delivered when the input ends.
    EXPECT_EQ(decodeAll("\xF0\x9F\x98"), U"\uFFFD");
    EXPECT_EQ(decodeAll("\xC3\x41z"), U"\uFFFDAz");
    // A0 is above 9F, the highest second byte after ED, so ED and A0 give one U+FFFD each, and the
    // stray 80 gives the third.
    EXPECT_EQ(decodeAll("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(decodeAll("\xF0\x9F\x98\x80!"), U"\U0001F600!");
}

// Returns at least `size` bytes: the last piece or run is added whole and may overshoot. A size of
// 0 gives an empty string.
std::string randomBytes(std::mt19937& random, std::size_t size)
{
    // Mostly ASCII with some well-formed and some broken multi-byte text, so every path is taken.
    static std::string const pieces[] = { "a", "Z", " ", "~", "\x7F", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                          "\x80", "\xC3", "\xE2\x82", "\xFF", "\xED\xA0\x80", "\xC0\x80", "\x01" };
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    // Runs can exceed the 64 bytes of a 512-bit vector, so pure ASCII blocks can occur at every
    // width.
    std::uniform_int_distribution<int> runLength(0, 100);
    std::string out;
    while (out.size() < size)
    {
        if (random() % 3 == 0)
            out.append(static_cast<std::size_t>(runLength(random)), static_cast<char>('A' + random() % 26));
        else
            out += pieces[pick(random)];
    }
    return out;
}

std::vector<int> availableWidths()
{
    // Width 0 is the scalar path; it is listed first, so the conversions are tested even where no
    // vector width is available.
    std::vector<int> widths { 0 };
    for (int width: { 128, 256, 512 })
        if (width <= unicode::detail::detect_simd_width())
            widths.push_back(width);
    return widths;
}

TEST(Utf8Conversion, EveryVectorWidthMatchesTheByteWiseDecoder)
{
    // The fixed seed repeats the same texts from run to run, though standard libraries may
    // implement the distributions differently.
    std::mt19937 random(20250101);
    for (int round = 0; round < 300; ++round)
    {
        auto const text = randomBytes(random, static_cast<std::size_t>(random() % 400));
        auto const expected = decodeAll(text);
        for (int width: availableWidths())
        {
            // Each conversion fetches its kernel when it is called, so the width has to be forced
            // before the calls below; it is restored at the end of each pass.
            unicode::detail::scoped_simd_width forced(width);
            ASSERT_EQ(unicode::utf8_to_utf32(text), expected) << "width " << width;

            // One unit per input byte is enough room: even a surrogate pair comes from four bytes.
            // The buffer is then cut to the count written.
            std::u16string utf16(text.size(), u'\0');
            utf16.resize(unicode::convert_utf8_to_utf16(text.data(), text.size(), utf16.data()));
            std::u16string expected16;
            for (char32_t c: expected)
            {
                if (c < 0x10000)
                    expected16 += static_cast<char16_t>(c);
                else
                {
                    // For U+1F600, 0xF600 >> 10 is 0x3D, giving D83D, and the low ten bits 0x200
                    // give DE00. The low half needs no subtraction, as 0x10000 has no bits there.
                    expected16 += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                    expected16 += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
                }
            }
            ASSERT_EQ(utf16, expected16) << "width " << width;
        }
    }
}

TEST(Utf8Conversion, BlockEdges)
{
    for (int width: availableWidths())
    {
        unicode::detail::scoped_simd_width forced(width);
        EXPECT_EQ(unicode::utf8_to_utf32(""), U"");
        // With a count of 0 the output is not written, so a null pointer will do. The line above
        // does not reach this path, because utf8_to_utf32 returns early on empty text.
        EXPECT_EQ(unicode::convert_utf8_to_utf32("", 0, nullptr), 0u);
        // 100 is no multiple of 16, 32 or 64, so a tail shorter than a block remains at each
        // vector width.
        std::string const hundred(100, 'q');
        EXPECT_EQ(unicode::utf8_to_utf32(hundred), std::u32string(100, U'q'));
        // 63 ASCII bytes and a two-byte sequence: the last block is not pure ASCII.
        auto const edge = std::string(63, 'x') + "\xC3\xA9";
        EXPECT_EQ(unicode::utf8_to_utf32(edge), std::u32string(63, U'x') + U"\u00E9");
        // A sequence cut by the end of a whole vector block.
        auto const cut = std::string(64, 'x') + "\xE2\x82";
        EXPECT_EQ(unicode::utf8_to_utf32(cut), std::u32string(64, U'x') + U"\uFFFD");
        EXPECT_EQ(unicode::utf8_to_utf32("\xC3\x41"), U"\uFFFDA");
        EXPECT_EQ(unicode::utf8_to_utf32("\x80"), U"\uFFFD");
        EXPECT_EQ(unicode::utf8_to_utf32("\xF0\x9F\x98\x80"), U"\U0001F600");
    }
}

TEST(Utf8Conversion, Utf16Pairs)
{
    char16_t out[8] {};
    EXPECT_EQ(unicode::convert_utf8_to_utf16("\xF0\x9F\x98\x80", 4, out), 2u);
    EXPECT_EQ(out[0], 0xD83D);
    EXPECT_EQ(out[1], 0xDE00);
    // The buffer is reused from its start, so out[0] now shows that an encoded surrogate became
    // U+FFFD and not the unit D800.
    EXPECT_EQ(unicode::convert_utf8_to_utf16("\xED\xA0\x80", 3, out), 3u);
    EXPECT_EQ(out[0], 0xFFFD);
}

TEST(Utf8Encoding, EncodesWithoutValidating)
{
    EXPECT_EQ(unicode::to_utf8(U'A'), "A");
    EXPECT_EQ(unicode::to_utf8(0x7FF), "\xDF\xBF");
    EXPECT_EQ(unicode::to_utf8(0x20AC), "\xE2\x82\xAC");
    // This encoding and that of 0x110000 below do not survive a round trip: the decoder rejects
    // both byte sequences.
    EXPECT_EQ(unicode::to_utf8(0xD800), "\xED\xA0\x80");
    EXPECT_EQ(unicode::to_utf8(0x1F600), "\xF0\x9F\x98\x80");
    EXPECT_EQ(unicode::to_utf8(0x110000), "\xF4\x90\x80\x80");
    EXPECT_EQ(unicode::utf32ToUtf8(U""), "");
    EXPECT_EQ(unicode::utf32ToUtf8(U"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");

    std::string text = "x";
    std::u32string const more = U"\u00E9!";
    unicode::appendUtf8(more, std::back_inserter(text));
    EXPECT_EQ(text, "x\xC3\xA9!");
}

// A CPU with SSE2 (CPUID leaf 1), and with AVX2 and its state enabled too.
unicode::detail::cpu_features sse2Features()
{
    unicode::detail::cpu_features sse2 {};
    sse2.has_cpuid = true;
    sse2.max_leaf = 7;
    sse2.leaf1_edx = 1u << 26;
    return sse2;
}

unicode::detail::cpu_features avx2Features()
{
    auto avx2 = sse2Features();
    // OSXSAVE and AVX. The AVX bits count only together with XCR0 below, where bits 1 and 2 say
    // that the system saves the SSE and AVX registers.
    avx2.leaf1_ecx = (1u << 27) | (1u << 28);
    avx2.xcr0 = 0x06;
    avx2.leaf7_ebx = 1u << 5;
    return avx2;
}

TEST(SimdWidth, ChoiceFromCpuFeatures)
{
    using unicode::detail::cpu_features;
    cpu_features const sse2 = sse2Features();
    cpu_features const avx2 = avx2Features();

    cpu_features avx512 = avx2;
    // Adds the three AVX-512 state bits, 5 to 7, to the x87, SSE and AVX ones; the lines below add
    // AVX512F, AVX512BW and BITALG.
    avx512.xcr0 = 0xE7;
    avx512.leaf7_ebx |= (1u << 16) | (1u << 30);
    avx512.leaf7_ecx = 1u << 12;

    // From here each variant takes one thing away from a full set, and the expected width drops by
    // one step: without BITALG from 512 to 256, without the AVX state from 256 to 128.
    cpu_features noBitalg = avx512;
    noBitalg.leaf7_ecx = 0;
    cpu_features avxStateOff = avx2;
    avxStateOff.xcr0 = 0x02;
    cpu_features zmmStateOff = avx512;
    zmmStateOff.xcr0 = 0x07;
    cpu_features lowLeaf = avx2;
    // The AVX2 bit stays set, but it lives in leaf 7, which a CPU whose highest leaf is 6 does not
    // have; the result must be 128.
    lowLeaf.max_leaf = 6;

    using unicode::detail::simd_width_from;
    EXPECT_EQ(simd_width_from(cpu_features {}), 0);
    EXPECT_EQ(simd_width_from(sse2), 128);
    EXPECT_EQ(simd_width_from(avx2), 256);
    EXPECT_EQ(simd_width_from(avx512), 512);
    EXPECT_EQ(simd_width_from(noBitalg), 256);
    EXPECT_EQ(simd_width_from(avxStateOff), 128);
    EXPECT_EQ(simd_width_from(zmmStateOff), 256);
    EXPECT_EQ(simd_width_from(lowLeaf), 128);
}

// The block loops of the scanner need BMI2; the one that extracts bits with PEXT runs only where
// that takes a cycle, not on AMD's cores before family 19h, which run it in microcode.
TEST(SimdWidth, BitExtractionIsFastExceptOnEarlyAmdCores)
{
    using unicode::detail::cpu_features;
    cpu_features intel = avx2Features();
    intel.leaf1_ecx |= (1u << 22) | (1u << 23); // MOVBE, POPCNT
    intel.leaf7_ebx |= (1u << 3) | (1u << 8); // BMI1, BMI2
    intel.leaf1_eax = 0x000906EA; // family 6

    // Keeps the instruction bits of the Intel set, so only vendor and family can change the
    // answer. The family is the base field plus the extended one: 0x00800F12 has 0xF and 0x08,
    // hence 17h, and 0x00A00F11 has 0xF and 0x0A, hence 19h.
    auto const amd = [&](std::uint32_t leaf1Eax) {
        cpu_features features = intel;
        features.vendor_amd = true;
        features.leaf1_eax = leaf1Eax;
        return features;
    };
    cpu_features noBmi2 = intel;
    noBmi2.leaf7_ebx &= ~(1u << 8);
    cpu_features noMovbe = intel;
    noMovbe.leaf1_ecx &= ~(1u << 22);

    using unicode::detail::has_bit_instructions;
    using unicode::detail::has_fast_bit_extract;
    struct Case
    {
        char const* name;
        cpu_features features;
        bool bits;
        // Expected true only where `bits` is true as well: fast extraction presupposes the bit
        // instructions.
        bool fastExtract;
    };
    Case const cases[] = {
        { "Intel", intel, true, true },
        { "AMD family 17h (Zen 1, Zen 2)", amd(0x00800F12), true, false },
        { "AMD family 19h (Zen 3, Zen 4)", amd(0x00A00F11), true, true },
        { "AMD family 1Ah", amd(0x00B00F20), true, true },
        { "no BMI2", noBmi2, false, false },
        { "no MOVBE", noMovbe, false, false },
        { "SSE2 only", sse2Features(), false, false },
    };
    for (auto const& c : cases)
    {
        EXPECT_EQ(has_bit_instructions(c.features), c.bits) << c.name;
        EXPECT_EQ(has_fast_bit_extract(c.features), c.fastExtract) << c.name;
    }
}

TEST(SimdWidth, ForcedWidthNestsAndRestores)
{
    // The width in force depends on the machine and is therefore remembered, not assumed. The
    // inner block ends the forced width before the last check.
    int const chosen = unicode::detail::active_simd_width();
    {
        unicode::detail::scoped_simd_width scalar(0);
        EXPECT_EQ(unicode::detail::active_simd_width(), 0);
        EXPECT_EQ(unicode::detail::active_kernels().width, 0);
    }
    EXPECT_EQ(unicode::detail::active_simd_width(), chosen);
}

} // namespace
