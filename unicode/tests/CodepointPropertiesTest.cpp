/*
 * Checks the per-code-point property record in two ways: against literal expectations for code
 * points with unusual values, and against the separately stored range tables for the whole code
 * space. Each test looks a record up with codepoint_properties::get and compares its fields. A
 * change to the table data therefore has to keep both representations in step. Values past the
 * last code point share the record of U+0000, which is why the fields of that record are pinned
 * too.
 */
#include <unicode/binary_properties.h>
#include <unicode/codepoint_properties.h>
#include <unicode/range_tables.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

using unicode::codepoint_properties;
using unicode::general_category;
using unicode::grapheme_cluster_break;
using unicode::indic_conjunct_break;
using unicode::word_break;
using EAW = codepoint_properties::east_asian_width_class;
using Flag = codepoint_properties::flag;

namespace
{

// One expected record. The fields are filled by position, so their order must match the rows of
// recordCases.
struct RecordCase
{
    char32_t codepoint;
    // Columns taken up: 0, 1 or 2 in the rows below.
    int width;
    general_category category;
    grapheme_cluster_break graphemeBreak;
    // The complete flag set, compared for equality, so an extra flag fails the row just as a
    // missing one does.
    std::uint8_t flags;
    // Kept as a plain number, so the record's value is cast to int before the comparison.
    int emojiCategory;
};

// Widths, categories, break classes and flags of code points whose derivation has a special rule.
RecordCase const recordCases[] = {
    { 0x0000, 0, general_category::Control, grapheme_cluster_break::Control, 0, 255 },
    { 0x0020, 1, general_category::Space_Separator, grapheme_cluster_break::Other, 0, 255 },
    { 0x00AD, 1, general_category::Format, grapheme_cluster_break::Control, 0, 255 },
    { 0x200B, 0, general_category::Format, grapheme_cluster_break::Control, 0, 255 },
    { 0x0600, 1, general_category::Format, grapheme_cluster_break::Prepend, 0, 255 },
    { 0x0300, 0, general_category::Nonspacing_Mark, grapheme_cluster_break::Extend, Flag::grapheme_extend, 255 },
    { 0x094D, 0, general_category::Nonspacing_Mark, grapheme_cluster_break::Extend, Flag::grapheme_extend | Flag::virama, 255 },
    { 0x093F, 0, general_category::Spacing_Mark, grapheme_cluster_break::SpacingMark, 0, 255 },
    { 0x1100, 2, general_category::Other_Letter, grapheme_cluster_break::L, 0, 255 },
    { 0x1160, 0, general_category::Other_Letter, grapheme_cluster_break::V, 0, 255 },
    { 0x11A8, 0, general_category::Other_Letter, grapheme_cluster_break::T, 0, 255 },
    { 0xAC00, 2, general_category::Other_Letter, grapheme_cluster_break::LV, 0, 255 },
    { 0xAC01, 2, general_category::Other_Letter, grapheme_cluster_break::LVT, 0, 255 },
    { 0x200D, 0, general_category::Format, grapheme_cluster_break::ZWJ, Flag::emoji_component, 10 },
    { 0xFE0F, 0, general_category::Nonspacing_Mark, grapheme_cluster_break::Extend, Flag::emoji_component | Flag::grapheme_extend, 12 },
    { 0xFE0E, 0, general_category::Nonspacing_Mark, grapheme_cluster_break::Extend, Flag::grapheme_extend, 11 },
    { 0x1F600, 2, general_category::Other_Symbol, grapheme_cluster_break::Other,
      Flag::emoji | Flag::emoji_presentation | Flag::extended_pictographic, 2 },
    { 0x1F1E6, 2, general_category::Other_Symbol, grapheme_cluster_break::Regional_Indicator,
      Flag::emoji | Flag::emoji_presentation | Flag::emoji_component, 6 },
    { 0x1F3FB, 2, general_category::Modifier_Symbol, grapheme_cluster_break::Extend,
      Flag::emoji | Flag::emoji_presentation | Flag::emoji_component | Flag::emoji_modifier, 4 },
    { 0x00A9, 1, general_category::Other_Symbol, grapheme_cluster_break::Other, Flag::emoji | Flag::extended_pictographic, 1 },
    { 0x0031, 1, general_category::Decimal_Number, grapheme_cluster_break::Other, Flag::emoji | Flag::emoji_component, 7 },
    { 0x3FFFD, 2, general_category::Unassigned, grapheme_cluster_break::Other, 0, 255 },
    { 0x0378, 1, general_category::Unassigned, grapheme_cluster_break::Other, 0, 255 },
    { 0xE000, 1, general_category::Private_Use, grapheme_cluster_break::Other, 0, 255 },
    { 0xD800, 0, general_category::Surrogate, grapheme_cluster_break::Other, 0, 255 },
    { 0x323B0, 2, general_category::Other_Letter, grapheme_cluster_break::Other, 0, 255 },
    { 0xE0000, 1, general_category::Unassigned, grapheme_cluster_break::Control, 0, 255 },
};

TEST(CodepointProperties, RecordsOfSpecialCodePoints)
{
    // Category alone does not settle the other fields. U+00AD and U+200B are both Format with
    // break class Control, but have widths 1 and 0. U+0378 and U+3FFFD are both Unassigned, but
    // have widths 1 and 2. U+E0000 is Unassigned and still breaks as Control.
    for (auto const& c: recordCases)
    {
        // Names the row in the failure message, since the checks below would print only the
        // differing values. EXPECT lets one run report every wrong field of every row.
        SCOPED_TRACE(fmt::format("U+{:04X}", static_cast<std::uint32_t>(c.codepoint)));
        auto const& record = codepoint_properties::get(c.codepoint);
        EXPECT_EQ(record.char_width, c.width);
        EXPECT_EQ(record.general_category, c.category);
        EXPECT_EQ(record.grapheme_cluster_break, c.graphemeBreak);
        EXPECT_EQ(record.flags, c.flags);
        EXPECT_EQ(static_cast<int>(record.emoji_segmentation_category), c.emojiCategory);
    }
}

TEST(CodepointProperties, OtherFields)
{
    // These values are also what a caller gets for any input from 0x110000 up, as a later test
    // requires.
    auto const& nul = codepoint_properties::get(0);
    EXPECT_EQ(nul.word_break, word_break::Other);
    EXPECT_EQ(nul.script, unicode::script::Common);
    EXPECT_EQ(nul.east_asian_width, EAW::Neutral);
    EXPECT_EQ(nul.age, unicode::age::V1_1);
    EXPECT_EQ(nul.variation_flags, 0);

    EXPECT_EQ(codepoint_properties::get(0x20).word_break, word_break::WSegSpace);
    EXPECT_EQ(codepoint_properties::get(0x20).east_asian_width, EAW::Narrow);
    EXPECT_EQ(codepoint_properties::get(0x200D).word_break, word_break::ZWJ);

    // The four values decide whether Indic consonants join: in GraphemeSegmenterTest.cpp, U+0915
    // U+094D U+0937 is one cluster because the Linker stands between two consonants, while U+0915
    // U+0937 is two.
    EXPECT_EQ(codepoint_properties::get(0x0300).indic_conjunct_break, indic_conjunct_break::Extend);
    EXPECT_EQ(codepoint_properties::get(0x094D).indic_conjunct_break, indic_conjunct_break::Linker);
    EXPECT_EQ(codepoint_properties::get(0x0915).indic_conjunct_break, indic_conjunct_break::Consonant);
    EXPECT_EQ(codepoint_properties::get(0x0041).indic_conjunct_break, indic_conjunct_break::None);

    EXPECT_TRUE(codepoint_properties::get(0x00A9).emoji_variation_base());
    EXPECT_TRUE(codepoint_properties::get(0x0031).emoji_variation_base());
    EXPECT_FALSE(codepoint_properties::get(0x0041).emoji_variation_base());

    // Unlisted code points store 3; the default-Wide areas are listed as Wide.
    auto const& unassigned = codepoint_properties::get(0x0378);
    // U+0020 is Narrow as well, so width does not reveal that a code point is unlisted; the age
    // does.
    EXPECT_EQ(unassigned.east_asian_width, EAW::Narrow);
    EXPECT_EQ(unassigned.script, unicode::script::Unknown);
    EXPECT_EQ(unassigned.age, unicode::age::Unassigned);
    // Unassigned but inside a default-Wide area, which also explains the width of 2 in its
    // recordCases row.
    EXPECT_EQ(codepoint_properties::get(0x3FFFD).east_asian_width, EAW::Wide);
    EXPECT_EQ(codepoint_properties::get(0x3FFFD).age, unicode::age::Unassigned);
    EXPECT_EQ(codepoint_properties::get(0xE000).east_asian_width, EAW::Ambiguous);
    EXPECT_EQ(codepoint_properties::get(0xE000).script, unicode::script::Unknown);

    // Both characters arrived in Unicode 17.0, so tables generated from older data fail here.
    EXPECT_EQ(codepoint_properties::get(0x20C1).age, unicode::age::V17_0);
    EXPECT_EQ(codepoint_properties::get(0x323B0).age, unicode::age::V17_0);
}

TEST(CodepointProperties, ValuesAtOrAbove0x110000ReadU0000)
{
    // The addresses are compared, not the contents: get must return a reference to the one stored
    // record. 0x110000 is the first value out of range and 0xFFFFFFFF the largest a char32_t
    // holds, so an index computed without a bounds check would show.
    for (char32_t c: { char32_t { 0x110000 }, char32_t { 0x1FFFFF }, char32_t { 0xFFFFFFFF } })
        EXPECT_EQ(&codepoint_properties::get(c), &codepoint_properties::get(0));
}

// The record and the range tables come from the same files by separate paths; they must agree on
// every code point.
TEST(CodepointProperties, AgreesWithRangeTablesEverywhere)
{
    // Covers all 1,114,112 code points, surrogates included. ASSERT stops at the first
    // disagreement, whose number is streamed in decimal.
    for (char32_t c = 0; c < 0x110000; ++c)
    {
        auto const& record = codepoint_properties::get(c);
        ASSERT_EQ(record.general_category, unicode::general_category_of(c)) << static_cast<std::uint32_t>(c);
        ASSERT_EQ(record.script, unicode::script_of(c)) << static_cast<std::uint32_t>(c);
        // The range table answers Unspecified for a code point it does not list, while the record
        // stores Other. The two are treated as equal, otherwise every ordinary letter would fail.
        auto const listedBreak = unicode::grapheme_cluster_break_of(c);
        ASSERT_EQ(record.grapheme_cluster_break,
                  listedBreak == grapheme_cluster_break::Unspecified ? grapheme_cluster_break::Other : listedBreak)
            << static_cast<std::uint32_t>(c);
        ASSERT_EQ(record.extended_pictographic(), unicode::is_extended_pictographic(c)) << static_cast<std::uint32_t>(c);
        ASSERT_EQ((record.flags & Flag::emoji) != 0, unicode::is_emoji(c)) << static_cast<std::uint32_t>(c);
        // The flag is tested on its own with a mask because the other bits of the field vary
        // independently.
        ASSERT_EQ((record.flags & Flag::grapheme_extend) != 0,
                  unicode::has_derived_property(unicode::derived_property::Grapheme_Extend, c))
            << static_cast<std::uint32_t>(c);
    }
}

} // namespace
