/*
 * Tests the splitting of text into words, against the Unicode break test file and against short
 * cases of its own. Both go through one helper that walks the segmenter to the end and collects
 * its segments, so a missing, extra or misplaced boundary shows up as a different list. The last
 * test steps the segmenter by hand to pin down what happens beyond the end.
 */
#include <unicode/utf8.h>
#include <unicode/word_segmenter.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "BreakTestFile.h"

namespace
{

std::vector<std::u32string> wordsOf(std::u32string const& text)
{
    // A new segmenter already stands on its first segment, so that one is read before any advance.
    // Empty text thus gives one empty word, not an empty list.
    std::vector<std::u32string> words;
    unicode::word_segmenter segmenter(text);
    words.emplace_back(*segmenter);
    while (segmenter.codepoints_available())
    {
        ++segmenter;
        words.emplace_back(*segmenter);
    }
    return words;
}

TEST(WordSegmentation, OfficialTestFile)
{
    auto const lines = readBreakTestFile(KESTRANE_TEST_DATA_DIR "/WordBreakTest.txt");
    // The exact count catches a file that was only partly read; it has to change along with the
    // data file.
    ASSERT_EQ(lines.size(), 1944u);
    for (auto const& line: lines)
    {
        SCOPED_TRACE(fmt::format("line {}: {}", line.lineNumber, line.text));
        // The first code point opens the first segment whatever its break flag says, so a line
        // needs at least one. Code points a, b, c with a break only before c give "ab" and "c".
        std::vector<std::u32string> expected { std::u32string(1, line.codepoints[0]) };
        for (std::size_t i = 1; i < line.codepoints.size(); ++i)
        {
            if (line.breakBefore[i])
                expected.emplace_back();
            expected.back() += line.codepoints[i];
        }
        EXPECT_EQ(wordsOf(line.codepoints), expected);
    }
}

TEST(WordSegmentation, Cases)
{
    struct Case
    {
        std::u32string text;
        std::vector<std::u32string> words;
    };
    // An apostrophe or full stop joins only with a fitting character on both sides: "can't" stays
    // whole, while "can' " falls into three segments.
    Case const cases[] = {
        { U"", { U"" } },
        { U"x", { U"x" } },
        { U"hello world", { U"hello", U" ", U"world" } },
        { U"ab12cd", { U"ab12cd" } },
        { U"can't", { U"can't" } },
        { U"can' ", { U"can", U"'", U" " } },
        { U"3.14", { U"3.14" } },
        { U"3. ", { U"3", U".", U" " } },
        { U"\r\n", { U"\r\n" } },
        { U"\r\r", { U"\r", U"\r" } },
        { U"\na", { U"\n", U"a" } },
        // An ignorable after a line break starts a segment; a letter then breaks from it.
        { U"\r\u0301a", { U"\r", U"\u0301", U"a" } },
        { U"a\u0301b", { U"a\u0301b" } },
        { U"a\u0301 ", { U"a\u0301", U" " } },
        { U"  ", { U"  " } },
        { U" \u0301 ", { U" \u0301", U" " } },
        { U"\u200D\U0001F600", { U"\u200D\U0001F600" } },
        { U"\U0001F600\U0001F600", { U"\U0001F600", U"\U0001F600" } },
        { U"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", { U"\U0001F1E9\U0001F1EA", U"\U0001F1EB\U0001F1F7" } },
        { U"\u30A2_a", { U"\u30A2_a" } },
        // A value above U+10FFFF counts as Other.
        { std::u32string { U'a', char32_t { 0x110000 }, U'b' }, { U"a", std::u32string(1, char32_t { 0x110000 }), U"b" } },
    };
    for (auto const& c: cases)
    {
        SCOPED_TRACE(unicode::utf32ToUtf8(c.text));
        EXPECT_EQ(wordsOf(c.text), c.words);
    }
}

TEST(WordSegmentation, AdvancingPastTheEndGivesEmptySegments)
{
    std::u32string const text = U"a b";
    unicode::word_segmenter segmenter(text);
    ++segmenter;
    ++segmenter;
    EXPECT_EQ(*segmenter, U"b");
    // Nothing is left to read although the current segment, "b", is still valid.
    EXPECT_FALSE(segmenter.codepoints_available());
    ++segmenter;
    EXPECT_TRUE((*segmenter).empty());
}

} // namespace
