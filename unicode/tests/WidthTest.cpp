#include <unicode/width.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

namespace
{

TEST(Width, CodePoints)
{
    struct Case
    {
        char32_t codepoint;
        int width;
    };
    Case const cases[] = {
        { 0x0041, 1 }, { 0x0000, 0 },  { 0x001B, 0 },  { 0x0085, 0 },  { 0x0300, 0 },    { 0x200B, 0 },
        { 0x00AD, 1 }, { 0x4E00, 2 },  { 0xFF21, 2 },  { 0x1F600, 2 }, { 0x1F1E6, 2 },   { 0x1160, 0 },
        { 0x093F, 0 }, { 0xE000, 1 },  { 0x3FFFD, 2 }, { 0xD800, 0 },  { 0x110000, 0 },  { 0xFFFFFFFF, 0 },
        { 0x007F, 1 }, // DEL is printed
    };
    for (auto const& c: cases)
        EXPECT_EQ(unicode::codepoint_width(c.codepoint), c.width) << fmt::format("U+{:04X}", static_cast<std::uint32_t>(c.codepoint));
}

TEST(Width, Clusters)
{
    struct Case
    {
        std::u32string cluster;
        int width;
    };
    Case const cases[] = {
        { U"", 0 },
        { U"e\u0301", 1 },
        { U"\U0001F468\u200D\U0001F469\u200D\U0001F467", 2 },
        { U"\U0001F1E9\U0001F1EA", 2 },
        { U"\U0001F1E9\U0001F1EA\U0001F1EB", 4 },
        { U"\U0001F44D\U0001F3FD", 2 },
        { U"a\U0001F3FD", 3 }, // the modifier counts when the base is not a pictograph
        // Presentation selectors.
        { U"\u2764\uFE0F", 2 },
        { U"1\uFE0F\u20E3", 2 },
        { U"A\uFE0F", 1 },
        { U"\u231A\uFE0E", 1 },
        { U"\u2764\uFE0E", 1 },
        // A second VS15 changes nothing: the watch stays visible and one column wide.
        { U"\u231A\uFE0E\uFE0E", 1 },
        { U"\u231A\uFE0E\uFE0F", 1 },
        // Indic: spacing marks widen, viramas join consonants into two-column conjuncts.
        { U"\u0915\u093F", 2 },
        { U"\u0915\u094D\u0937", 2 },
        { U"\u0915\u094D\u200D\u0937", 2 },
        { U"\u0915\u094D\u0937\u094D\u0937", 2 },
        { U"\u0915\u094D\u0937\u094D\u0301\u0937", 3 },
        { U"\u4E00\u094D\u0915", 2 },
        { U"\u0915\u0937", 2 },
        { U"\u4E00\u4E00", 4 },
        // A pictograph after a leading ZWJ is swallowed.
        { U"\u200D\U0001F600", 0 },
        { U"\uFE0F", 0 },
        { U"\u093F", 0 },
    };
    for (auto const& c: cases)
    {
        std::string name;
        for (char32_t cp: c.cluster)
            name += fmt::format("U+{:04X} ", static_cast<std::uint32_t>(cp));
        EXPECT_EQ(unicode::grapheme_cluster_width(c.cluster), c.width) << name;
    }
}

TEST(Width, Strings)
{
    EXPECT_EQ(unicode::string_width(""), 0);
    EXPECT_EQ(unicode::string_width("abc"), 3);
    EXPECT_EQ(unicode::string_width("a\xE4\xB8\x80"), 3);
    EXPECT_EQ(unicode::string_width("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"), 2);
    EXPECT_EQ(unicode::string_width("e\xCC\x81" "e"), 2);
    // Ill-formed bytes count as U+FFFD, one column each; the ASCII byte after them is kept.
    EXPECT_EQ(unicode::string_width("\xC3" "A"), 2);
    // DEL is one column, alone, after ASCII and after a Prepend character.
    EXPECT_EQ(unicode::string_width("a\x7F"), 2);
    EXPECT_EQ(unicode::string_width("\xD8\x80\x7F"), 2);
}

} // namespace
