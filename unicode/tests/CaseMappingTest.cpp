/*
 * Pins the results of the case-mapping functions against hand-picked code points and strings, in
 * both UTF-8 and UTF-32. Single code points go through the simple mappings, which return one code
 * point, and the full mappings, where an empty result means no change. The string tests then show
 * how those mappings combine over words and over ill-formed input. The last test checks the
 * predicates against the derived property tables, code point by code point. The tests share no
 * state, so they can run in any order.
 */
#include <unicode/binary_properties.h>
#include <unicode/case_mapping.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace
{

using unicode::case_mapping;

std::string hex(char32_t c)
{
    // The cast makes fmt print a number; four digits is a minimum, so 0x41 gives U+0041 and
    // 0x16EA0 gives U+16EA0.
    return fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
}

TEST(CaseMapping, SimpleAndFullMappings)
{
    // A simple mapping returns exactly one code point, so the dot above is lost here. The full
    // mapping keeps it as U+0307, and the UTF-8 result 69 CC 87 is that same pair.
    EXPECT_EQ(unicode::to_lower(0x0130), 0x0069u);
    EXPECT_EQ(unicode::full_lowercase(0x0130).view(), U"\u0069\u0307");
    EXPECT_EQ(unicode::lowercase("\xC4\xB0"), "\x69\xCC\x87");

    // The simple mappings have no one-code-point capital for U+00DF and return it unchanged; only
    // the full mappings can expand it to two letters.
    EXPECT_EQ(unicode::to_upper(0x00DF), 0x00DFu);
    EXPECT_EQ(unicode::full_uppercase(0x00DF).view(), U"SS");
    EXPECT_EQ(unicode::full_titlecase(0x00DF).view(), U"Ss");
    EXPECT_EQ(unicode::full_casefold(0x00DF).view(), U"ss");

    // Simple folding stops at U+00DF while full folding goes on to "ss", so the equality checks
    // below hold only if the comparison uses full folding.
    EXPECT_EQ(unicode::to_casefold(0x1E9E), 0x00DFu);
    EXPECT_EQ(unicode::full_casefold(0x1E9E).view(), U"ss");
    EXPECT_TRUE(unicode::casefold_equal(U"\u1E9E", U"ss"));
    EXPECT_TRUE(unicode::casefold_equal("\xC3\x9F", "SS"));

    // Dz digraphs.
    EXPECT_EQ(unicode::to_lower(0x01C4), 0x01C6u);
    // The digraph has three forms: U+01C4 upper, U+01C5 title and U+01C6 lower. Each form must
    // reach the other two, and titlecase must not fall back to uppercase.
    EXPECT_EQ(unicode::to_title(0x01C4), 0x01C5u);
    EXPECT_EQ(unicode::to_upper(0x01C4), 0x01C4u);
    EXPECT_EQ(unicode::to_lower(0x01C5), 0x01C6u);
    EXPECT_EQ(unicode::to_upper(0x01C5), 0x01C4u);
    EXPECT_EQ(unicode::to_title(0x01C5), 0x01C5u);
    EXPECT_EQ(unicode::to_upper(0x01C6), 0x01C4u);
    EXPECT_EQ(unicode::to_title(0x01C6), 0x01C5u);

    // This Georgian letter has an uppercase partner but titlecases to itself, so titlecase cannot
    // be derived from uppercase.
    EXPECT_EQ(unicode::to_upper(0x10D0), 0x1C90u);
    EXPECT_EQ(unicode::to_title(0x10D0), 0x10D0u);

    // The simple upper and title mappings agree on U+1F88, but the full uppercase splits off the
    // iota as U+0399. U+1F88 is already titlecase, so its full mapping is empty rather than a copy
    // of itself.
    EXPECT_EQ(unicode::to_upper(0x1F80), 0x1F88u);
    EXPECT_EQ(unicode::to_title(0x1F80), 0x1F88u);
    EXPECT_EQ(unicode::full_uppercase(0x1F80).view(), U"\u1F08\u0399");
    EXPECT_EQ(unicode::full_titlecase(0x1F80).view(), U"\u1F88");
    EXPECT_TRUE(unicode::full_titlecase(0x1F88).empty());

    EXPECT_EQ(unicode::full_titlecase(0xFB01).view(), U"Fi");
    EXPECT_EQ(unicode::full_uppercase(0xFB01).view(), U"FI");
    EXPECT_EQ(unicode::full_casefold(0xFB01).view(), U"fi");

    // No context and no language.
    EXPECT_EQ(unicode::lowercase(U"\u03A3\u03A3 \u03A3"), U"\u03C3\u03C3 \u03C3");
    EXPECT_EQ(unicode::to_casefold(U'I'), U'i');
    EXPECT_EQ(unicode::full_casefold(0x0130).view(), U"\u0069\u0307");
    // Final sigma folds to the ordinary one, so words that differ only in the form of sigma
    // compare equal.
    EXPECT_EQ(unicode::to_casefold(0x03C2), 0x03C3u);

    // Rows new in 17.0.
    EXPECT_EQ(unicode::to_lower(0x16EA0), 0x16EBBu);
    EXPECT_EQ(unicode::to_lower(0xA7CE), 0xA7CFu);
    EXPECT_EQ(unicode::to_lower(0xA7D2), 0xA7D3u);
    EXPECT_EQ(unicode::to_lower(0xA7D4), 0xA7D5u);

    // Unmapped, surrogate and out-of-range values map to themselves.
    for (char32_t c: { char32_t { 0x41 + 0x20 }, char32_t { 0x4E00 }, char32_t { 0xD800 }, char32_t { 0x110000 } })
    {
        EXPECT_EQ(unicode::to_lower(c), c);
        // 0x4E00, 0xD800 and 0x110000 must have no full folding; for 0x61 either result is
        // accepted.
        EXPECT_TRUE(unicode::full_casefold(c).empty() || c == 0x61);
    }
    EXPECT_TRUE(case_mapping {}.empty());
}

TEST(CaseMapping, StringConversions)
{
    // The first cased letter of a word is raised and the later ones lowered. The digit in "3rd"
    // does not use up the word start, and the apostrophe in "can't" does not begin a new word.
    EXPECT_EQ(unicode::titlecase(U"hello world"), U"Hello World");
    EXPECT_EQ(unicode::titlecase(U"3rd"), U"3Rd");
    EXPECT_EQ(unicode::titlecase(U"HELLO"), U"Hello");
    EXPECT_EQ(unicode::titlecase(U"\u00DFa"), U"Ssa");
    EXPECT_EQ(unicode::titlecase(U"\u01C6a"), U"\u01C5a");
    // U+2160 and U+24B6 have case but are not cased letters, so the letter after them still counts
    // as the first of its word.
    EXPECT_EQ(unicode::titlecase(U"\u2160x \u24B6y"), U"\u2160X \u24B6Y");
    EXPECT_EQ(unicode::titlecase("can't stop"), "Can't Stop");
    // The literal is split because a hex escape takes in every hex digit that follows; unsplit,
    // the "e" would become part of \x9F.
    EXPECT_EQ(unicode::uppercase("stra\xC3\x9F" "e"), "STRASSE");
    EXPECT_EQ(unicode::casefold("Stra\xC3\x9F" "E"), "strasse");

    EXPECT_EQ(unicode::lowercase(""), "");
    EXPECT_EQ(unicode::titlecase(U""), U"");
    // Ill-formed UTF-8 becomes U+FFFD; the byte after it is kept.
    EXPECT_EQ(unicode::uppercase("\xC3" "a"), "\xEF\xBF\xBD" "A");

    // Built from char32_t values because a string literal cannot name a surrogate or a value above
    // 0x10FFFF. Both pass through unchanged, and the "a" after them is still raised.
    std::u32string const odd { char32_t { 0xD800 }, char32_t { 0x110000 }, U'a' };
    EXPECT_EQ(unicode::uppercase(odd), (std::u32string { char32_t { 0xD800 }, char32_t { 0x110000 }, U'A' }));
    EXPECT_EQ(unicode::titlecase(odd), (std::u32string { char32_t { 0xD800 }, char32_t { 0x110000 }, U'A' }));
}

TEST(CaseMapping, Comparison)
{
    EXPECT_EQ(unicode::casefold_compare("", ""), 0);
    EXPECT_EQ(unicode::casefold_compare(U"", U""), 0);
    // Folding gives "ab" and "abc", and a proper prefix sorts first.
    EXPECT_LT(unicode::casefold_compare("ab", "ABC"), 0);
    EXPECT_GT(unicode::casefold_compare(U"ABC", U"ab"), 0);
    EXPECT_EQ(unicode::casefold_compare(U"ABC", U"ab"), 1);
    EXPECT_TRUE(unicode::casefold_equal("MiXeD", "mixed"));
    EXPECT_TRUE(unicode::casefold_equal(U"MiXeD", U"mixed"));
    EXPECT_LT(unicode::casefold_compare("a", "b"), 0);
    // Bytes compare as unsigned: U+00E9 sorts after 'z'.
    EXPECT_GT(unicode::casefold_compare("\xC3\xA9", "z"), 0);
    EXPECT_EQ(unicode::casefold_compare(U"\u00E9", U"z"), 1);
    // No normalisation: a precomposed letter differs from its decomposition.
    EXPECT_FALSE(unicode::casefold_equal(U"\u00E9", U"e\u0301"));
}

TEST(CaseMapping, Predicates)
{
    // U+01F0 is one of the extra code points listed in the last test: its full folding is two code
    // points long.
    EXPECT_TRUE(unicode::changes_when_casefolded(0x01F0));
    EXPECT_FALSE(unicode::changes_when_titlecased(0x01C5));
    EXPECT_TRUE(unicode::changes_when_uppercased(0x00DF));
    EXPECT_TRUE(unicode::changes_when_lowercased(U'A'));
    EXPECT_FALSE(unicode::changes_when_lowercased(U'a'));

    for (char32_t c: { U'\'', U'.', U':', U'\u00AD', U'\u0300', U'\u02B0' })
        EXPECT_TRUE(unicode::is_case_ignorable(c)) << static_cast<std::uint32_t>(c);
    for (char32_t c: { U'A', U' ', U'-' })
        EXPECT_FALSE(unicode::is_case_ignorable(c)) << static_cast<std::uint32_t>(c);
    for (char32_t c: { U'A', U'a', U'\u01C5' })
        EXPECT_TRUE(unicode::is_cased_letter(c)) << static_cast<std::uint32_t>(c);
    // U+00AA and U+2160 are cased, yet their categories are Other_Letter and Letter_Number, which
    // do not count as cased letters.
    for (char32_t c: { U'0', U'\u00AA', U'\u2160', char32_t { 0x110000 } })
        EXPECT_FALSE(unicode::is_cased_letter(c)) << static_cast<std::uint32_t>(c);
}

// The predicates agree with the derived properties of the UCD for every code point, apart from the
// documented extra Changes_When_Casefolded code points.
TEST(CaseMapping, PredicatesMatchTheDerivedProperties)
{
    using unicode::derived_property;
    // Full folding changes them although their canonical decomposition is already folded.
    std::u32string const extraCasefolded = U"\u01F0\u0390\u03B0\u1E96\u1E97\u1E98\u1E99\u1F50\u1F52\u1F54\u1F56"
                                           U"\u1FB6\u1FBE\u1FC6\u1FD2\u1FD3\u1FD6\u1FD7\u1FE2\u1FE3\u1FE4\u1FE6"
                                           U"\u1FE7\u1FF6";
    // Guards the hand-written list: each escape must yield one char32_t.
    ASSERT_EQ(extraCasefolded.size(), 24u);
    // Planes 4 to 13 hold no assigned code point; plane 14 holds tags and variation selectors.
    for (char32_t c = 0; c < 0xE1000; c = c == 0x3FFFF ? 0xE0000 : c + 1)
    {
        // The loop visits 0x40000 + 0x1000 = 266,240 code points. ASSERT ends the test at the
        // first mismatch, so a shifted table does not flood the log.
        ASSERT_EQ(unicode::changes_when_lowercased(c), unicode::has_derived_property(derived_property::Changes_When_Lowercased, c)) << hex(c);
        ASSERT_EQ(unicode::changes_when_uppercased(c), unicode::has_derived_property(derived_property::Changes_When_Uppercased, c)) << hex(c);
        ASSERT_EQ(unicode::changes_when_titlecased(c), unicode::has_derived_property(derived_property::Changes_When_Titlecased, c)) << hex(c);
        ASSERT_EQ(unicode::changes_when_casefolded(c),
                  unicode::has_derived_property(derived_property::Changes_When_Casefolded, c)
                      || extraCasefolded.find(c) != std::u32string::npos)
            << hex(c);
        ASSERT_EQ(unicode::is_case_ignorable(c), unicode::has_derived_property(derived_property::Case_Ignorable, c)) << hex(c);
    }
}

} // namespace
