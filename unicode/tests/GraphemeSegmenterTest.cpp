/*
 * Tests grapheme cluster segmentation through its three interfaces: the stateful per-code-point
 * functions, the UTF-32 segmenter and the UTF-8 iterator. The two helpers run a whole text through
 * the segmenter or the iterator and collect the clusters, so that each test can compare complete
 * lists. The official test file drives all three interfaces with the same data. Hand-written cases
 * then add empty text, chosen sequences and ill-formed UTF-8.
 */
#include <unicode/grapheme_segmenter.h>
#include <unicode/utf8.h>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "BreakTestFile.h"

using namespace std::string_literals;

namespace
{

// The segmenter stands on the first cluster as soon as it is constructed, so that cluster is read
// before the loop. The result therefore has at least one element, which is an empty string for
// empty text.
std::vector<std::u32string> clustersOf(std::u32string const& text)
{
    std::vector<std::u32string> clusters;
    unicode::grapheme_segmenter segmenter(text);
    clusters.emplace_back(*segmenter);
    while (segmenter.codepoints_available())
    {
        ++segmenter;
        clusters.emplace_back(*segmenter);
    }
    return clusters;
}

// Equality covers both members, so a right cluster at a wrong byte position still fails.
struct Utf8Cluster
{
    // Counted in bytes, not code points: in "e\xCC\x81x" the x is the third code point but has
    // offset 3.
    std::size_t offset;
    std::u32string codepoints;
    bool operator==(Utf8Cluster const&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Utf8Cluster; without it a failure would print raw bytes.
void PrintTo(Utf8Cluster const& c, std::ostream* os)
{
    *os << "@" << c.offset << ":";
    for (char32_t cp: c.codepoints)
        *os << fmt::format(" {:04X}", static_cast<std::uint32_t>(cp));
}

std::vector<Utf8Cluster> utf8ClustersOf(std::string const& text)
{
    std::vector<Utf8Cluster> clusters;
    // The end is an iterator over the empty range at the end of the text, and an iterator that has
    // used up its input must compare equal to it.
    unicode::grapheme_cluster_iterator const end(text.data() + text.size(), text.data() + text.size());
    for (unicode::grapheme_cluster_iterator i(text.data(), text.data() + text.size()); i != end; ++i)
    {
        clusters.push_back({ static_cast<std::size_t>(i.cluster_start() - text.data()), i.cluster() });
        if (clusters.size() > text.size())
            break; // never more clusters than bytes; stops a runaway iteration
    }
    return clusters;
}

TEST(GraphemeSegmentation, OfficialTestFile)
{
    auto const lines = readBreakTestFile(KESTRANE_TEST_DATA_DIR "/GraphemeBreakTest.txt");
    // The reader returns an empty list if the file cannot be opened, and the loop would then pass
    // without testing anything. The count must be updated along with the data file.
    ASSERT_EQ(lines.size(), 766u);
    for (auto const& line: lines)
    {
        SCOPED_TRACE(fmt::format("line {}: {}", line.lineNumber, line.text));
        // The state carries what came before, so it is seeded with the first code point and then
        // every later one must be passed exactly once, in order.
        unicode::grapheme_cluster_state state;
        unicode::grapheme_cluster_begin(line.codepoints[0], state);
        std::vector<std::u32string> expected { std::u32string(1, line.codepoints[0]) };
        for (std::size_t i = 1; i < line.codepoints.size(); ++i)
        {
            EXPECT_EQ(unicode::grapheme_cluster_breakable(line.codepoints[i], state), line.breakBefore[i])
                << "before code point " << i;
            // Rebuilds the clusters from the flags: for 0020 × 0308 ÷ 0020 they are false and
            // true, giving { 0020 0308 } and { 0020 }.
            if (line.breakBefore[i])
                expected.emplace_back();
            expected.back() += line.codepoints[i];
        }
        EXPECT_EQ(clustersOf(line.codepoints), expected);

        // The same text as UTF-8 through the iterator.
        std::string utf8 = unicode::utf32ToUtf8(line.codepoints);
        // The test file gives no byte offsets, so only the code points are compared here.
        std::vector<std::u32string> fromUtf8;
        for (auto const& cluster: utf8ClustersOf(utf8))
            fromUtf8.push_back(cluster.codepoints);
        EXPECT_EQ(fromUtf8, expected);
    }
}

TEST(GraphemeSegmentation, Cases)
{
    struct Case
    {
        std::u32string text;
        std::vector<std::u32string> clusters;
    };
    // Regional indicators pair up from the left, so three of them give a pair and a single. The s
    // suffix on "A\0" keeps the NUL, which would otherwise end the string.
    Case const cases[] = {
        { U"ab", { U"a", U"b" } },
        { U"\r\n", { U"\r\n" } },
        { U"\n\r", { U"\n", U"\r" } },
        { U"\u0065\u0301", { U"\u0065\u0301" } },
        { U"\u0301", { U"\u0301" } },
        { U"\u1100\u1161\u11A8", { U"\u1100\u1161\u11A8" } },
        { U"\uAC00\u11A8", { U"\uAC00\u11A8" } },
        { U"\uAC01\u1161", { U"\uAC01", U"\u1161" } },
        { U"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", { U"\U0001F1E9\U0001F1EA", U"\U0001F1EB\U0001F1F7" } },
        { U"\U0001F1E9\U0001F1EA\U0001F1EB", { U"\U0001F1E9\U0001F1EA", U"\U0001F1EB" } },
        { U"\U0001F468\u200D\U0001F469\u200D\U0001F467", { U"\U0001F468\u200D\U0001F469\u200D\U0001F467" } },
        { U"a\u200D\U0001F600", { U"a\u200D", U"\U0001F600" } },
        { U"\U0001F44D\U0001F3FD", { U"\U0001F44D\U0001F3FD" } },
        { U"\u0915\u094D\u0937", { U"\u0915\u094D\u0937" } },
        { U"\u0915\u094D\u200D\u0937", { U"\u0915\u094D\u200D\u0937" } },
        { U"\u0915\u0937", { U"\u0915", U"\u0937" } },
        { U"\u0600\u0661", { U"\u0600\u0661" } },
        { U"\u0600" U"1", { U"\u0600" U"1" } },
        { U"A\0"s, { U"A", U"\0"s } },
        { U"\n\u0300", { U"\n", U"\u0300" } },
        // Deliberate extension of GB11: the emoji state survives a run of ZWJ and Extend, so the
        // pictograph still joins (the official test file has no such line).
        { U"\U0001F600\u200D\u200D\U0001F600", { U"\U0001F600\u200D\u200D\U0001F600" } },
        { U"\U0001F600\u200D\u0301\u200D\U0001F600", { U"\U0001F600\u200D\u0301\u200D\U0001F600" } },
    };
    for (auto const& c: cases)
    {
        SCOPED_TRACE(unicode::utf32ToUtf8(c.text));
        EXPECT_EQ(clustersOf(c.text), c.clusters);
    }
}

TEST(GraphemeSegmentation, EmptyText)
{
    // A default view has a null data pointer and length 0, so neither call may read from the text.
    unicode::grapheme_segmenter segmenter(std::u32string_view {});
    EXPECT_TRUE((*segmenter).empty());
    EXPECT_FALSE(segmenter.codepoints_available());

    char const* const text = "";
    unicode::grapheme_cluster_iterator const begin(text, text);
    EXPECT_TRUE(begin == unicode::grapheme_cluster_iterator(text, text));
    EXPECT_TRUE(begin.cluster().empty());
}

TEST(GraphemeSegmentation, Utf8IteratorReplacesIllFormedInput)
{
    struct Case
    {
        std::string bytes;
        std::vector<Utf8Cluster> clusters;
    };
    // How many U+FFFD appear depends on how far the bytes form a valid start. E2 82 begins a
    // three-byte sequence and is replaced as one unit; ED A0 80 encodes a surrogate, so each of
    // its bytes is replaced separately.
    Case const cases[] = {
        { "\xC3\xC3\xA9", { { 0, U"\uFFFD" }, { 1, U"\u00E9" } } },
        // The ASCII byte that breaks the sequence is kept, as itself.
        { "\xC3" "A", { { 0, U"\uFFFD" }, { 1, U"A" } } },
        { "\xE2\x82" "AB", { { 0, U"\uFFFD" }, { 2, U"A" }, { 3, U"B" } } },
        // A sequence cut off by the end of the text is one U+FFFD, and the iteration ends.
        { "a\xE2\x82", { { 0, U"a" }, { 1, U"\uFFFD" } } },
        { "\xF0", { { 0, U"\uFFFD" } } },
        { "\xED\xA0\x80", { { 0, U"\uFFFD" }, { 1, U"\uFFFD" }, { 2, U"\uFFFD" } } },
        { "\xC0\x80" "b", { { 0, U"\uFFFD" }, { 1, U"\uFFFD" }, { 2, U"b" } } },
        // A NUL byte is a code point, not the end of the text.
        { "a\0b"s, { { 0, U"a" }, { 1, U"\0"s }, { 2, U"b" } } },
        { "e\xCC\x81x", { { 0, U"e\u0301" }, { 3, U"x" } } },
    };
    for (auto const& c: cases)
    {
        // The bytes are shown in hex because ill-formed text could not be printed legibly.
        SCOPED_TRACE(fmt::format("{:02X}", fmt::join(c.bytes, " ")));
        EXPECT_EQ(utf8ClustersOf(c.bytes), c.clusters);
    }
}

} // namespace
