#include <unicode/scan.h>
#include <unicode/simd.h>
#include <unicode/tests/ScanTestSupport.h>
#include <unicode/width.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;
using unicode::testing::LineScan;
using unicode::testing::machineVectorWidths;
using unicode::testing::RecordingReceiver;
using unicode::testing::scanLines;

namespace
{

struct Scan
{
    std::size_t columns;
    std::size_t accepted; // bytes from the text start to the end of the accepted text
    std::size_t next;     // bytes from the text start to the state's next
};

Scan scanOnce(unicode::scan_state& state, std::string const& text, std::size_t maxColumns,
              unicode::grapheme_cluster_receiver& receiver)
{
    state.next = nullptr;
    auto const result = unicode::scan_text(state, text, maxColumns, receiver);
    EXPECT_EQ(result.start, text.data());
    return { result.columns,
             static_cast<std::size_t>(result.end - text.data()),
             static_cast<std::size_t>(state.next - text.data()) };
}

TEST(Scanner, Cases)
{
    struct Case
    {
        std::string name;
        std::string text;
        std::size_t maxColumns;
        std::size_t columns;
        std::size_t accepted;
        std::size_t next;
    };
    std::string const ideograph = "\xE4\xB8\x80"; // U+4E00, two columns
    std::string const acute = "\xCC\x81";         // U+0301
    Case const cases[] = {
        { "five letters", "abcde", 80, 5, 5, 5 },
        { "six letters, three columns", "abcdef", 3, 3, 3, 3 },
        { "ideograph does not fit", "ab" + ideograph + "c", 3, 2, 2, 2 },
        { "ideograph fills the line", "ab" + ideograph, 4, 4, 5, 5 },
        { "combining mark joins ASCII", "a" + acute, 80, 1, 3, 3 },
        { "limit reached by ASCII first", "abc" + acute, 3, 3, 3, 3 },
        { "chunk ends inside a sequence", "a\xE4\xB8", 80, 1, 1, 3 },
        { "lead byte then ASCII", "a\xC3" "b", 80, 1, 1, 1 },
        { "C1 as a code point", "\xC2\x85", 80, 0, 2, 2 },
        { "bare C1 byte", "a\x85", 80, 1, 1, 1 },
        { "DEL is printable", "a\x7F" "b", 80, 3, 3, 3 },
        { "DEL after a Prepend character", "\xD8\x80\x7F", 80, 2, 3, 3 },
        { "control stops", "ab\ncd", 80, 2, 2, 2 },
        { "no columns", "abc", 0, 0, 0, 0 },
        { "overlong form", "a\xC0\x9B", 80, 1, 1, 1 },
        { "surrogate", "\xE4\xB8\x80\xED\xA0\x80", 80, 2, 3, 3 },
        { "invalid second byte", "\xE0\x80\x80", 80, 0, 0, 0 },
        // After a Prepend character, ASCII joins its cluster (U+0600 then '1': one cluster of 2).
        { "prepend joins ASCII", "\xD8\x80" "1x", 80, 3, 4, 4 },
        { "regional indicators pair", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 80, 2, 8, 8 },
        { "emoji presentation selector", "\xE2\x9D\xA4\xEF\xB8\x8F", 80, 2, 6, 6 },
        { "selector grows past the limit", "a\xE2\x9D\xA4\xEF\xB8\x8F", 2, 1, 1, 1 },
    };
    for (auto const& c: cases)
    {
        SCOPED_TRACE(c.name);
        unicode::scan_state state {};
        RecordingReceiver receiver;
        auto const scan = scanOnce(state, c.text, c.maxColumns, receiver);
        EXPECT_EQ(scan.columns, c.columns);
        EXPECT_EQ(scan.accepted, c.accepted);
        EXPECT_EQ(scan.next, c.next);
        EXPECT_EQ(receiver.bytes, c.text.substr(0, c.accepted));
        EXPECT_EQ(receiver.invalidCalls, 0u);
    }
}

TEST(Scanner, ReceiverPieces)
{
    unicode::scan_state state {};
    RecordingReceiver receiver;
    scanOnce(state, "a\xCC\x81" "b\xE4\xB8\x80", 80, receiver);
    EXPECT_EQ(receiver.events, (std::vector<std::string> { "A:a", "C1:\xCC\x81", "A:b", "C2:\xE4\xB8\x80" }));

    // U+0600 (Prepend) and the digit after it are one cluster of two columns; the next ASCII byte
    // starts a run of its own.
    unicode::scan_state prepend {};
    RecordingReceiver joined;
    scanOnce(prepend, "\xD8\x80" "1x", 80, joined);
    EXPECT_EQ(joined.events, (std::vector<std::string> { "C2:\xD8\x80" "1", "A:x" }));
}

TEST(Scanner, StateCarriesAcrossChunks)
{
    // One buffer, scanned in two calls: the cluster and the UTF-8 sequence continue.
    std::string const buffer = "e\xCC\x81\xE4\xB8\x80";
    unicode::scan_state state {};
    RecordingReceiver receiver;
    state.next = nullptr;
    auto first = unicode::scan_text(state, std::string_view(buffer).substr(0, 2), 80, receiver);
    EXPECT_EQ(first.columns, 1u);
    EXPECT_EQ(first.end, buffer.data() + 1); // U+0301 is incomplete
    EXPECT_TRUE(state.utf8.in_sequence());
    EXPECT_EQ(receiver.bytes, "e");

    state.next = nullptr;
    auto second = unicode::scan_text(state, std::string_view(buffer).substr(2), 80, receiver);
    EXPECT_EQ(second.start, buffer.data() + 1); // the pending sequence's first byte
    EXPECT_EQ(second.end, buffer.data() + buffer.size());
    EXPECT_EQ(second.columns, 2u); // U+0301 joins "e" at no cost; U+4E00 takes two
    EXPECT_EQ(receiver.bytes, buffer);
}

// A line writer's scan whose calls all kept their invariants.
LineScan run(std::string const& text, std::vector<std::size_t> const& cuts, std::size_t lineWidth,
             unicode::testing::ScanFunction scan = unicode::testing::scanWithShortcuts)
{
    auto outcome = scanLines(text, cuts, lineWidth, scan);
    EXPECT_THAT(outcome.violations, ::testing::IsEmpty());
    return outcome;
}

// Random text made of pieces that exercise every path: ASCII, combining marks, wide characters,
// flags, Hangul jamo, emoji sequences, Indic conjuncts, Prepend, controls, C1 bytes and ill-formed
// UTF-8.
std::string randomText(std::mt19937& random, std::size_t pieces, bool withTextPresentation)
{
    static std::string const alphabet[] = {
        "a", "Z", " ", "~", "\x7F", "hello ", "\xCC\x81", "\xE4\xB8\x80", "\xEF\xBC\xA1",
        "\xF0\x9F\x87\xA9", "\xF0\x9F\x87\xAA", "\xE1\x84\x80", "\xE1\x85\xA1", "\xE1\x86\xA8", "\xEA\xB0\x80",
        "\xF0\x9F\x98\x80", "\xE2\x80\x8D", "\xE2\x9D\xA4", "\xEF\xB8\x8F", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
        "\xE0\xA4\x95", "\xE0\xA5\x8D", "\xE0\xA4\xB7", "\xE0\xA4\xBF", "\xD8\x80", "1", "\xC3\xA9", "\xF0\x9F\x8F\xBB",
        "\n", "\x1B", "\xC2\x85", "\x85", "\xFF", "\xC3", "\xE2\x82", "\xED\xA0\x80", "\xE0\x80", "\xC0\xAF",
    };
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
    std::string text;
    for (std::size_t i = 0; i < pieces; ++i)
    {
        text += alphabet[pick(random)];
        if (withTextPresentation && random() % 16 == 0)
            text += "\xEF\xB8\x8E"; // VS15
    }
    return text;
}

std::vector<std::size_t> randomCuts(std::mt19937& random, std::size_t size)
{
    std::vector<std::size_t> cuts;
    for (std::size_t at = 1; at < size; ++at)
        if (random() % 5 == 0)
            cuts.push_back(at);
    return cuts;
}

// The scalar path (0) and every vector width this CPU runs.
std::vector<int> availableWidths()
{
    std::vector<int> widths { 0 };
    for (int const width: machineVectorWidths())
        widths.push_back(width);
    return widths;
}

constexpr std::size_t unlimited = 1'000'000;

TEST(Scanner, PrintableAsciiPrefixIsTheSameForEveryVectorWidth)
{
    // Printable text with one byte outside 0x20-0x7F at every position, for lengths around the
    // block sizes, cut at several maximum counts.
    static unsigned char const outside[] = { 0x00, 0x1F, 0x80, 0x9B, 0xC3, 0xFF };
    for (int width: availableWidths())
    {
        unicode::detail::scoped_simd_width forced(width);
        std::mt19937 random(99);
        for (std::size_t length = 0; length <= 140; ++length)
        {
            std::string text(length, ' ');
            for (auto& ch: text)
                ch = static_cast<char>(0x20 + random() % 0x60);
            for (std::size_t bad = 0; bad <= length; ++bad)
            {
                std::string probe = text;
                if (bad < length)
                    probe[bad] = static_cast<char>(outside[random() % std::size(outside)]);
                for (std::size_t maxCount: { std::size_t { 0 }, bad, length, length + 5, std::size_t(random() % (length + 1)) })
                    ASSERT_EQ(unicode::detail::printable_ascii_prefix(probe, maxCount), std::min({ bad, maxCount, length }))
                        << "width " << width << " length " << length << " bad " << bad << " max " << maxCount;
            }
        }
    }
}

// Taking an ASCII run leaves the segmenter as starting it with the run's last byte does.
TEST(Scanner, AsciiRunLeavesTheSegmenterAsItsLastByteBegins)
{
    for (unsigned byte = 0x20; byte <= 0x7F; ++byte)
    {
        unicode::scan_state state {};
        unicode::grapheme_cluster_begin(0x1F1E6, state.grapheme_cluster); // a regional indicator
        unicode::take_ascii_run(state, static_cast<std::uint8_t>(byte));
        unicode::grapheme_cluster_state expected {};
        unicode::grapheme_cluster_begin(byte, expected);
        auto const& cluster = state.grapheme_cluster;
        EXPECT_EQ(cluster.codepoint, expected.codepoint);
        EXPECT_EQ(cluster.properties, expected.properties) << byte;
        EXPECT_EQ(cluster.regional_indicator_odd, expected.regional_indicator_odd) << byte;
        EXPECT_EQ(cluster.indic_conjunct_state, expected.indic_conjunct_state) << byte;
        EXPECT_EQ(cluster.emoji_zwj_state, expected.emoji_zwj_state) << byte;
        EXPECT_EQ(state.last_codepoint_hint, static_cast<char32_t>(byte));
        EXPECT_EQ(state.cluster_width, 1u);
    }
}

// The whole-sequence decoder of the shortcuts reads four bytes at once where four are there and
// byte by byte near the end: both take exactly what the byte-wise decoder completes without error.
TEST(Scanner, WholeSequenceDecodingMatchesTheDecoder)
{
    static constexpr unsigned char laterBytes[] { 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0x41, 0xC0, 0xE2, 0x00 };
    std::size_t checked = 0;
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead)
        for (unsigned second = 0; second <= 0xFF; ++second)
            for (auto const third: laterBytes)
                for (auto const fourth: laterBytes)
                {
                    unsigned char const bytes[] { static_cast<unsigned char>(lead), static_cast<unsigned char>(second),
                                                  third, fourth, 0x41 };
                    std::size_t expectedLength = 0;
                    char32_t expected = 0;
                    unicode::utf8_decoder_state decoder {};
                    for (std::size_t i = 0; i < 4 && expectedLength == 0; ++i)
                    {
                        auto const result = unicode::decode_utf8_byte(decoder, bytes[i]);
                        if (std::holds_alternative<unicode::utf8_invalid>(result))
                            break;
                        if (auto const* complete = std::get_if<unicode::utf8_complete>(&result))
                        {
                            expectedLength = i + 1;
                            expected = complete->value;
                        }
                    }
                    auto const* const text = reinterpret_cast<char const*>(bytes);
                    // Room for four bytes and more, then the text cut right after the sequence.
                    for (auto const available: { std::size_t { 5 }, std::max<std::size_t>(expectedLength, 1) })
                    {
                        char32_t codepoint = 0;
                        auto const length = unicode::decode_whole_sequence(text, text + available, codepoint);
                        ASSERT_EQ(length, expectedLength) << fmt::format("{:02X} available {}", fmt::join(bytes, " "), available);
                        if (length != 0)
                        {
                            ASSERT_EQ(codepoint, expected) << fmt::format("{:02X}", fmt::join(bytes, " "));
                        }
                        ++checked;
                    }
                }
    EXPECT_EQ(checked, 128u * 256u * std::size(laterBytes) * std::size(laterBytes) * 2u);
}

// A word amid ASCII by the plain steps: each code point decoded, then its properties.
unicode::isolated_word isolatedWordStepwise(char const* p, std::size_t length, std::size_t maxColumns)
{
    unicode::isolated_word word;
    for (char const* q = p; q != p + length;)
    {
        char32_t c = 0;
        auto const n = unicode::decode_whole_sequence(q, p + length + 4, c);
        if (n == 0)
            return {};
        auto const& properties = unicode::codepoint_properties::get(c);
        auto const w = properties.char_width;
        if (w == 0 || word.columns + w > maxColumns || !unicode::starts_simple_cluster(properties))
            return {};
        q += n;
        word.columns += w;
        word.last = c;
        word.last_width = w;
    }
    word.bytes = static_cast<std::uint32_t>(length);
    return word;
}

TEST(Scanner, IsolatedWordMatchesThePlainSteps)
{
    auto const check = [](std::string const& bytes, std::string const& what) {
        auto const text = bytes + "abcd ";
        auto const length = unicode::word_before_ascii(text.data(), text.data() + text.size());
        if (length == 0)
            return;
        for (std::size_t const columns: { std::size_t { 0 }, std::size_t { 1 }, std::size_t { 2 }, std::size_t { 3 }, std::size_t { 4 }, std::size_t { 80 }, std::size_t { 1 } << 20 })
        {
            auto const word = unicode::isolated_word_at(text.data(), length, columns);
            auto const expected = isolatedWordStepwise(text.data(), length, columns);
            ASSERT_EQ(word.bytes, expected.bytes) << what << " in " << columns;
            if (expected.bytes == 0)
                continue;
            EXPECT_EQ(word.columns, expected.columns) << what << " in " << columns;
            EXPECT_EQ(word.last, expected.last) << what << " in " << columns;
            EXPECT_EQ(word.last_width, expected.last_width) << what << " in " << columns;
        }
    };
    // One sequence of every lead byte and second byte, and third and fourth bytes at the edges of
    // the continuation bytes and outside them: broken, cut-off and overlong sequences, surrogates,
    // values above U+10FFFF, code points of no width or none that start a cluster.
    static constexpr unsigned char laterBytes[] { 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xE2, 0x41 };
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead)
        for (unsigned second = 0x80; second <= 0xFF; ++second)
            for (auto const third: laterBytes)
                for (auto const fourth: laterBytes)
                {
                    auto const bytes = std::string { static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third), static_cast<char>(fourth) };
                    check(bytes, fmt::format("{:02X}", fmt::join(bytes, " ")));
                }
    // Words of up to three characters of two to four bytes, wide and narrow, with marks, joiners
    // and characters of no width among them, up to twelve bytes.
    std::u32string const characters { U'\u00E9', U'\u03BB', U'\u2014', U'\u65E5', U'\U0001F600', U'\u0301', U'\u200D', U'\u200B', U'\U0001F1E6', U'\uFFFD', U'\U000E0001' };
    for (auto const a: characters)
        for (auto const b: characters)
            for (auto const c: characters)
            {
                check(unicode::utf32ToUtf8(std::u32string { a, b }), fmt::format("U+{:04X} U+{:04X}", static_cast<uint32_t>(a), static_cast<uint32_t>(b)));
                check(unicode::utf32ToUtf8(std::u32string { a, b, c }),
                      fmt::format("U+{:04X} U+{:04X} U+{:04X}", static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c)));
            }
}

TEST(Scanner, RandomisedInvariants)
{
    std::mt19937 random(4242);
    for (int round = 0; round < 400; ++round)
    {
        auto const text = randomText(random, 1 + random() % 60, true);
        auto const cuts = randomCuts(random, text.size());
        std::size_t const lineWidth = 2 + random() % 30;
        SCOPED_TRACE(fmt::format("round {} width {} text {:02X}", round, lineWidth, fmt::join(text, " ")));

        // Every byte reaches the receiver exactly once, in order: the accepted bytes; and nothing
        // depends on the vector width.
        auto const reference = run(text, cuts, lineWidth);
        EXPECT_EQ(reference.received, reference.accepted);
        for (int width: availableWidths())
        {
            unicode::detail::scoped_simd_width forced(width);
            ASSERT_EQ(run(text, cuts, lineWidth), reference) << "vector width " << width;
        }
    }
}

TEST(Scanner, ShortcutForSingleCodepointClustersMatchesThePlainSteps)
{
    // Runs of ideographs, syllables and emoji, broken by everything that joins them or stops them,
    // at every line width and chunking: results, receiver pieces and the state after every call.
    auto const same = [](std::string const& text, std::vector<std::size_t> const& cuts, std::size_t lineWidth) {
        SCOPED_TRACE(fmt::format("width {} text {:02X}", lineWidth, fmt::join(text, " ")));
        auto const shortcut = run(text, cuts, lineWidth);
        auto const stepwise = run(text, cuts, lineWidth, unicode::detail::scan_text_stepwise);
        ASSERT_EQ(shortcut.events, stepwise.events);
        ASSERT_EQ(shortcut.states, stepwise.states);
        ASSERT_EQ(shortcut, stepwise);
    };
    // A heart made wide by VS16 right after the run it ended: at width 3 it is given back whole.
    // A skin-tone modifier widening the letter after an ideograph by two: given back alone, the
    // letter stays counted. A Prepend sign before a digit, which joins it.
    for (std::size_t lineWidth = 1; lineWidth <= 6; ++lineWidth)
    {
        same("\xE4\xB8\x80\xE2\x9D\xA4\xEF\xB8\x8F\xEA\xB0\x80", {}, lineWidth);
        same("\xE4\xB8\x80\x61\xF0\x9F\x8F\xBB\xE4\xB8\x80", {}, lineWidth);
        same("\xE4\xB8\x80\xD8\x80\x31\xE4\xB8\x80", {}, lineWidth);
    }
    std::mt19937 random(9090);
    for (int round = 0; round < 600; ++round)
    {
        auto const text = randomText(random, 1 + random() % 80, true);
        auto const cuts = randomCuts(random, text.size());
        same(text, cuts, 1 + random() % 24);
    }
}

// The shortcut of scans without a receiver, as the parser runs them, against the plain steps, at
// every vector width: runs long enough to span several blocks of 64 bytes.
class ScannerWithoutReceiver: public ::testing::Test
{
  protected:
    static void same(std::string const& text, std::vector<std::size_t> const& cuts, std::size_t lineWidth)
    {
        auto const stepwise = run(text, cuts, lineWidth, unicode::detail::scan_text_stepwise);
        for (int width: availableWidths())
        {
            unicode::detail::scoped_simd_width forced(width);
            auto const shortcut = run(text, cuts, lineWidth, unicode::testing::scanWithoutReceiver);
            ASSERT_TRUE(unicode::testing::sameApartFromReceiver(shortcut, stepwise))
                << fmt::format("vector width {} line width {} text {}\n", width, lineWidth, hex(text))
                << fmt::format("accepted {}\n      vs {}\n", hex(shortcut.accepted), hex(stepwise.accepted))
                << fmt::format("states {}\n    vs {}", fmt::join(shortcut.states, " | "), fmt::join(stepwise.states, " | "));
        }
    }

    // An ideograph, an emoji, a kana and a Hangul syllable, and runs of them in the order
    // `step` picks.
    static constexpr std::string_view wideCodePoints[] = { "\xE6\xBC\xA2", "\xF0\x9F\x98\x80", "\xE3\x81\x82", "\xED\x95\x9C" };
    static std::string wideRun(std::size_t count, std::size_t step)
    {
        std::string run;
        for (std::size_t i = 0; i < count; ++i)
            run += wideCodePoints[(i * step / 3) % std::size(wideCodePoints)];
        return run;
    }

    static std::string hex(std::string_view bytes)
    {
        std::string out;
        for (auto const byte: bytes)
            out += fmt::format("{:02X} ", static_cast<unsigned char>(byte));
        return out;
    }

    // Clusters of one code point of every length (printable ASCII and DEL, Latin, Cyrillic,
    // ideographs, kana, fullwidth forms, Hangul syllables, emoji) and, more rarely, what joins them
    // or stops them.
    static std::string simpleRun(std::mt19937& random, std::size_t pieces, bool withBreakers)
    {
        static std::string const simple[] = {
            "a", " ", "~", "\x7F", "\xC3\xA9", "\xD0\xAF", "\xE4\xB8\x80", "\xE3\x81\x82", "\xEF\xBC\xA1",
            "\xEA\xB0\x80", "\xED\x9E\xA3", "\xF0\x9F\x98\x80", "\xF0\xA0\x80\x80", "\xE2\x82\xAC",
        };
        static std::string const breakers[] = {
            "\xE2\x80\x8D", "\xEF\xB8\x8F", "\xF0\x9F\x8F\xBB", "\xCC\x81", "\xE1\x84\x80", "\xE1\x85\xA1",
            "\xD8\x80", "\xE0\xA4\x95", "\xE0\xA4\xBF", "\xF0\x9F\x87\xA9", "\n", "\x85", "\xC2\x85", "\xC3",
            "\xE2\x82", "\xF0\x9F\x98", "\xED\xA0\x80", "\xE0\x80\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80",
            "\xC0\xAF", "\xFF", "\xEF\xB8\x8E",
        };
        std::string text;
        for (std::size_t i = 0; i < pieces; ++i)
            text += withBreakers && random() % 12 == 0 ? breakers[random() % std::size(breakers)]
                                                       : simple[random() % std::size(simple)];
        return text;
    }
};

TEST_F(ScannerWithoutReceiver, EveryLeadAndFollowingBytesInsideABlock)
{
    // A sequence of every lead byte with continuations or not (then a stray continuation byte),
    // at offsets around the start and the end of the first block of 64 bytes, amid ideographs and
    // ASCII letters that shift their bytes.
    static constexpr unsigned char later[] { 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0x41, 0xC0 };
    std::string const ideographs = "\xE4\xB8\x80\xE4\xB8\x80\xE4\xB8\x80\xE4\xB8\x80\xE4\xB8\x80";
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead)
        for (auto const second: later)
            for (auto const third: { 0x80, 0x41 })
                for (std::size_t before: { 0, 1, 20, 59, 60, 61 })
                {
                    std::string text = std::string(before % 3, 'x');
                    while (text.size() < before)
                        text += ideographs.substr(0, 3);
                    text += static_cast<char>(lead);
                    text += static_cast<char>(second);
                    text += static_cast<char>(third);
                    text += "\x80" + ideographs + ideographs + ideographs + ideographs + ideographs;
                    same(text, {}, unlimited);
                }
}

TEST_F(ScannerWithoutReceiver, JoinersAndLimitsAfterARunOfSimpleClusters)
{
    // Long runs of one-code-point clusters (several blocks) ended or broken by joiners (ZWJ, VS16,
    // skin tones, Hangul jamo, Prepend, spacing marks), controls and ill-formed sequences, at
    // every line width from 1 (so that limits land inside wide characters), chunked or whole.
    std::mt19937 random(5150);
    for (int round = 0; round < 300; ++round)
    {
        auto const text = simpleRun(random, 20 + random() % 120, round % 4 != 0);
        SCOPED_TRACE(fmt::format("round {}", round));
        std::size_t const lineWidth = round % 5 == 0 ? unlimited : 1 + random() % 90;
        same(text, {}, lineWidth);
        same(text, randomCuts(random, text.size()), lineWidth);
    }
}

TEST_F(ScannerWithoutReceiver, EveryCodePointOfTwoToFourBytes)
{
    // Each after a space, so that the shortcut meets it as the next cluster of a run: its width
    // and whether it may start one, as the shortcut finds them by group or by code point. Lines of
    // 80 columns make limits land inside wide characters too. Of the planes without many assigned
    // characters, the ends of each block of 256.
    for (auto const& [first, last]: { std::pair<char32_t, char32_t> { 0x80, 0xD7FF }, { 0xE000, 0x1FFFF }, { 0x20000, 0x10FFFF } })
    {
        std::u32string codepoints;
        for (char32_t c = first; c <= last; ++c)
            // U+FFFD is left out: the line writer takes it in accepted text for a broken sequence.
            if ((c < 0x30000 || c >= 0xE0000 || c % 0x100 == 0 || c % 0x100 == 0xFF) && c != unicode::replacement_character)
            {
                codepoints += U' ';
                codepoints += c;
            }
        auto const text = unicode::utf32ToUtf8(codepoints);
        SCOPED_TRACE(fmt::format("U+{:04X}-U+{:04X}", static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)));
        same(text, {}, unlimited);
        same(text, {}, 80);
    }
}

TEST_F(ScannerWithoutReceiver, EveryCodePointOfThreeBytesAndEveryEmojiBetweenIdeographs)
{
    // Each between ideographs, so that wide text surrounds it and the loops for runs of wide text
    // meet it inside a block: their widths by the bytes in place, and whether it may start a
    // cluster of its own, for every code point of three bytes and of U+1F000-U+1FFFF.
    for (auto const& [first, last]: { std::pair<char32_t, char32_t> { 0x800, 0xD7FF }, { 0xE000, 0xFFFF }, { 0x1F000, 0x1FFFF } })
    {
        std::u32string codepoints = U"\u4E00\u4E00";
        for (char32_t c = first; c <= last; ++c)
            if (c != unicode::replacement_character)
            {
                codepoints += c;
                codepoints += U"\u4E00\u4E00";
            }
        auto const text = unicode::utf32ToUtf8(codepoints);
        SCOPED_TRACE(fmt::format("U+{:04X}-U+{:04X}", static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)));
        same(text, {}, unlimited);
        same(text, {}, 80);
    }
}

TEST_F(ScannerWithoutReceiver, CodePointOfNoWidthAfterAsciiThatFillsTheLine)
{
    // A run of ASCII that fills the line ends the scan even when a code point of no width that
    // starts a cluster of its own (U+102B) comes next, in a run long enough for every block size.
    std::string const ideographs = "\xE4\xB8\x80\xE3\x81\x82\xF0\x9F\x98\x80\xEA\xB0\x80";
    for (std::size_t ascii = 1; ascii <= 6; ++ascii)
        for (std::size_t lineWidth = 1; lineWidth <= 8; ++lineWidth)
        {
            auto const text = "\xE4\xB8\x80" + std::string(ascii, 'a') + "\xE1\x80\xAB" + ideographs + ideographs + ideographs;
            same(text, {}, lineWidth);
        }
}

TEST_F(ScannerWithoutReceiver, ShortWidePhraseBeforeAsciiWordThenLongWideRun)
{
    // A phrase of wide text whose first block holds an ASCII word: by the plain steps, or by the
    // block loop where the long run after the word, of three- and four-byte code points, fills
    // most of the second block; the long run goes by the block loop again.
    auto const longRun = wideRun(30, 7);
    for (std::size_t phrase = 2; phrase <= 12; ++phrase)
    {
        std::string text;
        for (std::size_t i = 0; i < phrase; ++i)
            text += wideCodePoints[i % 3 == 2 ? 1 : 0];
        text += " abcd " + longRun + " abcd";
        for (std::size_t lineWidth : { 3, 17, 40, 200 })
            same(text, {}, lineWidth);
    }
}

TEST_F(ScannerWithoutReceiver, AsciiWordsEarlyInALineOfWideText)
{
    // Up to five ASCII letters before a long run of wide text, and an ASCII word at every offset
    // of the first block of such a line, with the rest of the line wide or mostly ASCII: the
    // blocks take a line whose wide text goes on past the word, the plain steps the others.
    auto const longRun = wideRun(40, 5);
    for (std::size_t letters = 0; letters <= 5; ++letters)
        for (std::size_t lineWidth: { 2, 5, 41, 200 })
            same(std::string("ok ok").substr(0, letters) + longRun, {}, lineWidth);
    for (std::size_t ideographs = 1; ideographs <= 11; ++ideographs)
        for (std::size_t shift = 0; shift <= 2; ++shift)
            for (std::string const after: { "ok ok ", "ok  ", " ok ok ok ok ok ok ok ok ok ok ok ok ok " })
            {
                std::string text;
                for (std::size_t i = 0; i < ideographs; ++i)
                    text += wideCodePoints[0];
                text += std::string(shift, 'x') + after + longRun;
                for (std::size_t lineWidth: { 3, 30, 200 })
                    same(text, {}, lineWidth);
            }
}

TEST_F(ScannerWithoutReceiver, EveryBufferEnd)
{
    // The same text cut at every offset: sequences truncated at each end of a buffer, a block
    // of 64 bytes that would reach past the end, and the state carried into the next call.
    std::mt19937 random(6160);
    for (int round = 0; round < 4; ++round)
    {
        auto const text = simpleRun(random, 60, round % 2 == 1);
        for (std::size_t cut = 1; cut < text.size(); ++cut)
            same(text, { cut }, round < 2 ? unlimited : 23);
    }
}

TEST_F(ScannerWithoutReceiver, SingleCodepointClustersAreReportedWhereTheyHold)
{
    // Where a scan says its clusters are single code points, each accepted code point is printable
    // ASCII or starts a simple cluster, has a width and begins a cluster of its own; a run of such
    // characters alone, from a fresh state, says so at every line width and vector width.
    std::mt19937 random(4242);
    int reported = 0;
    for (int round = 0; round < 1500; ++round)
    {
        bool const withBreakers = round % 2 == 0;
        auto const text = simpleRun(random, 1 + random() % 90, withBreakers);
        auto const lineWidth = 1 + random() % 100;
        for (int width: availableWidths())
        {
            unicode::detail::scoped_simd_width forced(width);
            unicode::scan_state state {};
            auto const result = unicode::scan_text(state, text, lineWidth);
            auto const codepoints = unicode::utf8_to_utf32(std::string_view(result.start, static_cast<std::size_t>(result.end - result.start)));
            bool holds = true;
            unicode::grapheme_cluster_state cluster {};
            for (std::size_t i = 0; i < codepoints.size(); ++i)
            {
                auto const c = codepoints[i];
                auto const& properties = unicode::codepoint_properties::get(c);
                if (!(c >= 0x20 && c <= 0x7F) && (!unicode::starts_simple_cluster(properties) || properties.char_width == 0))
                    holds = false;
                if (i == 0)
                    unicode::grapheme_cluster_begin(c, cluster);
                else if (!unicode::grapheme_cluster_breakable(c, cluster))
                    holds = false;
            }
            auto const what = fmt::format("vector width {} line width {} text {}", width, lineWidth, hex(text));
            if (result.single_codepoint_clusters)
            {
                ASSERT_TRUE(holds) << what;
                ++reported;
            }
            else
                ASSERT_TRUE(withBreakers) << what;
        }
    }
    EXPECT_GT(reported, 1500);
}

TEST(Scanner, ResultsDoNotDependOnChunksOrLineWidth)
{
    // A text presentation selector is left out: it narrows a cluster, and columns handed out by an
    // earlier call are never taken back, so its effect depends on where the calls fall.
    std::mt19937 random(777);
    for (int round = 0; round < 400; ++round)
    {
        auto const text = randomText(random, 1 + random() % 60, false);
        SCOPED_TRACE(fmt::format("round {} text {:02X}", round, fmt::join(text, " ")));
        auto const whole = run(text, {}, unlimited);
        auto const chunked = run(text, randomCuts(random, text.size()), unlimited);
        EXPECT_EQ(chunked.accepted, whole.accepted);
        EXPECT_EQ(chunked.aside, whole.aside);
        EXPECT_EQ(chunked.columns, whole.columns);
        EXPECT_EQ(chunked.lines, whole.lines);

        // Clusters that straddle the end of a line (flags, Hangul syllables, emoji sequences) move
        // whole to the next line and are segmented as without the limit.
        std::size_t const lineWidth = 4 + random() % 8;
        auto const wrapped = run(text, randomCuts(random, text.size()), lineWidth);
        EXPECT_EQ(wrapped.accepted, whole.accepted);
        EXPECT_EQ(wrapped.aside, whole.aside);
        EXPECT_EQ(wrapped.columns, whole.columns);
    }
}

// A cluster whose first part was counted (here by the ASCII path) and which then grows past the
// limit is given back from where this call began it; the next call measures the rest against the
// part already counted, so the line total is the text's width, not the rest's width on its own.
TEST(Scanner, ClusterGrowingPastTheLimitKeepsItsCountedPart)
{
    // '~', U+093F (a spacing mark: the cluster grows to 2) and U+1F3FB (a modifier that counts
    // after a base that is no pictograph: 4).
    std::string const text = " ~\xE0\xA4\xBF\xF0\x9F\x8F\xBB";
    ASSERT_EQ(unicode::string_width(text), 5);
    auto const outcome = run(text, {}, 4);
    EXPECT_EQ(outcome.accepted, text);
    EXPECT_EQ(outcome.columns, 5u);
    EXPECT_EQ(outcome.lines, (std::vector<std::size_t> { 2, 3 }));
}

TEST(Scanner, FlagAndHangulAtTheColumnLimit)
{
    struct Case
    {
        std::string name;
        std::string text;
        std::vector<std::string> events; // receiver events, with the widths of the clusters
    };
    Case const cases[] = {
        // One column left: the flag moves whole to the next line as one two-column cluster.
        { "flag", "ab\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", { "A:ab", "C2:\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA" } },
        // The jamo L V T move whole; the L does not pair with itself.
        { "hangul", "ab\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", { "A:ab", "C2:\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8" } },
    };
    for (auto const& c: cases)
    {
        SCOPED_TRACE(c.name);
        auto const outcome = run(c.text, {}, 3);
        EXPECT_EQ(outcome.lines, (std::vector<std::size_t> { 2, 2 }));
        EXPECT_EQ(outcome.events, c.events);
        EXPECT_EQ(outcome.accepted, c.text);
    }
}

} // namespace
