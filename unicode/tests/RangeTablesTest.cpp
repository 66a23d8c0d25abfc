/*
 * Checks the range tables and the lookups built on them. The first tests compare single lookups
 * with expected values, most of them written as enum numbers, so renumbering an enum fails as
 * surely as a wrong table entry. A generic boundary check then walks whole tables and probes both
 * ends of each entry and the gaps around it. The final tests cover the yes-or-no property queries
 * and check that the category sets agree with the category table.
 */
#include <unicode/binary_properties.h>
#include <unicode/generated/ucd_tables.h>
#include <unicode/range_tables.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <vector>

using unicode::block;
using unicode::general_category;
using unicode::script;

namespace
{

std::string hex(char32_t c)
{
    return fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
}

TEST(RangeTables, GeneralCategory)
{
    // Unassigned code points such as U+0378, U+FFFE and U+10FFFF are listed and give 29; 0 is left
    // for values outside the code space, such as 0x110000.
    std::pair<char32_t, int> const cases[] = {
        { 0x0041, 30 }, { 0x0061, 13 }, { 0x0020, 25 }, { 0x0000, 3 },  { 0x0378, 29 },  { 0xD800, 27 },   { 0xE000, 24 },
        { 0xFFFE, 29 }, { 0x10FFFF, 29 }, { 0x0295, 19 }, { 0x20C1, 4 }, { 0x323B0, 19 }, { 0x110000, 0 },
    };
    for (auto [c, value]: cases)
        EXPECT_EQ(static_cast<int>(unicode::general_category_of(c)), value) << hex(c);
}

TEST(RangeTables, GraphemeClusterBreak)
{
    // Unlike the categories, this table omits ordinary code points: U+0041 and the unassigned
    // U+0378 both give 0. U+1F3FB shares 6 with the combining mark U+0300, so a skin tone stays
    // attached to its emoji.
    std::pair<char32_t, int> const cases[] = {
        { 0x000D, 1 },  { 0x000A, 9 },  { 0x0041, 0 }, { 0x0378, 0 },  { 0xAC00, 10 },  { 0xAC01, 11 }, { 0x1F1E6, 14 },
        { 0x200D, 18 }, { 0x0300, 6 },  { 0x1F3FB, 6 }, { 0x0600, 13 }, { 0x0903, 15 }, { 0x00AD, 2 },  { 0xE0000, 2 },
        { 0xE0FFF, 2 },
    };
    for (auto [c, value]: cases)
        EXPECT_EQ(static_cast<int>(unicode::grapheme_cluster_break_of(c)), value) << hex(c);
}

TEST(RangeTables, Script)
{
    // Unassigned, private-use and out-of-range values all give 1, so the script alone cannot tell
    // them apart.
    std::pair<char32_t, int> const cases[] = {
        { 0x0041, 76 }, { 0x0020, 2 }, { 0x0300, 60 }, { 0x3099, 60 }, { 0x30FC, 2 },
        { 0x4E00, 52 }, { 0x10940, 138 }, { 0x0378, 1 }, { 0xE000, 1 }, { 0x110000, 1 },
    };
    for (auto [c, value]: cases)
        EXPECT_EQ(static_cast<int>(unicode::script_of(c)), value) << hex(c);
}

TEST(RangeTables, ScriptExtensions)
{
    auto const middleDot = unicode::script_extensions_of(0x00B7);
    // ASSERT, because the optional is dereferenced below and must hold a value.
    ASSERT_TRUE(middleDot.has_value());
    std::vector<script> const expected {
        script::Avestan,    script::Carian,        script::Coptic, script::Duployan, script::Elbasan, script::Georgian,
        script::Glagolitic, script::Gunjala_Gondi, script::Gothic, script::Greek,    script::Han,     script::Latin,
        script::Lydian,     script::Mahajani,      script::Old_Permic, script::Shavian,
    };
    // Vector equality also checks the order, and Gunjala_Gondi comes before Gothic, so sorting the
    // data by name would fail here.
    EXPECT_EQ(std::vector<script>(middleDot->begin(), middleDot->end()), expected);
    // A code point without a listed set gives no value, not a set holding just its own script.
    EXPECT_FALSE(unicode::script_extensions_of(0x0041).has_value());
    EXPECT_FALSE(unicode::script_extensions_of(0x110000).has_value());
}

TEST(RangeTables, EastAsianWidth)
{
    // U+3FFFD is unassigned but lies in a listed wide area and gives 5 like U+4E00. U+2FFFE and
    // U+0378 are not listed and give 6.
    std::pair<char32_t, int> const cases[] = {
        { 0x0041, 4 }, { 0x0000, 3 }, { 0x00A1, 0 },   { 0x3000, 1 }, { 0xFF61, 2 },   { 0x20A9, 2 },  { 0x4E00, 5 },
        { 0x1F600, 5 }, { 0xE000, 0 }, { 0xFFFD, 0 }, { 0x10FFFD, 0 }, { 0x3FFFD, 5 }, { 0x0378, 6 }, { 0x2FFFE, 6 },
    };
    for (auto [c, value]: cases)
        EXPECT_EQ(static_cast<int>(unicode::east_asian_width_of(c)), value) << hex(c);
}

TEST(RangeTables, PlaneAndBlock)
{
    // The numbers are enum values, not plane numbers: U+10000 gives 2 and U+20000 gives 1. The
    // empty plane at U+40000 and the out-of-range 0x110000 share 6.
    std::pair<char32_t, int> const planes[] = {
        { 0xFFFF, 0 }, { 0x10000, 2 }, { 0x20000, 1 }, { 0x30000, 5 }, { 0x40000, 6 },
        { 0xE0000, 4 }, { 0xF0000, 3 }, { 0x10FFFF, 3 }, { 0x110000, 6 },
    };
    for (auto [c, value]: planes)
        EXPECT_EQ(static_cast<int>(unicode::plane_of(c)), value) << hex(c);

    // U+2FE0 lies in a gap between two blocks, so No_Block is a normal answer inside the code
    // space as well as beyond it.
    std::pair<char32_t, block> const blocks[] = {
        { 0x0041, block::Basic_Latin },
        { 0x0080, block::Latin_1_Supplement },
        { 0x2FE0, block::No_Block },
        { 0xE0100, block::Variation_Selectors_Supplement },
        { 0x10FFFF, block::Supplementary_Private_Use_Area_B },
        { 0x110000, block::No_Block },
        { 0x1E900, block::Adlam },
    };
    for (auto [c, value]: blocks)
        EXPECT_EQ(unicode::block_of(c), value) << hex(c);
    // Three positions spread over the enum reveal an enumerator that was inserted, removed or
    // moved before them.
    EXPECT_EQ(static_cast<int>(block::Basic_Latin), 24);
    EXPECT_EQ(static_cast<int>(block::Greek_and_Coptic), 123);
    EXPECT_EQ(static_cast<int>(block::Znamenny_Musical_Notation), 346);
}

TEST(RangeTables, MirroringAndAge)
{
    EXPECT_EQ(unicode::bidi_mirroring_glyph(0x0028), 0x0029u);
    EXPECT_EQ(unicode::bidi_mirroring_glyph(0x0029), 0x0028u);
    EXPECT_EQ(unicode::bidi_mirroring_glyph(0x003C), 0x003Eu);
    EXPECT_EQ(unicode::bidi_mirroring_glyph(0x2208), 0x220Bu);
    EXPECT_EQ(unicode::bidi_mirroring_glyph(0xFF62), 0xFF63u);
    // With no mirror partner the input comes back unchanged, even when it is out of range, so a
    // caller needs no separate check.
    EXPECT_EQ(unicode::bidi_mirroring_glyph(0x0041), 0x0041u);
    EXPECT_EQ(unicode::bidi_mirroring_glyph(0x110000), 0x110000u);

    EXPECT_EQ(unicode::age_from_name("1.1"), unicode::age::V1_1);
    EXPECT_EQ(unicode::age_from_name("10.0"), unicode::age::V10_0);
    EXPECT_EQ(unicode::age_from_name("17.0"), unicode::age::V17_0);
    // The name must match completely. "1.10" would equal 1.1 if it were read as a decimal number,
    // and "1.1 " differs only by a trailing space.
    for (std::string_view bad: { "17", "1.10", "1.1 ", "" })
        EXPECT_FALSE(unicode::age_from_name(bad).has_value()) << bad;
}

// Every entry of every table answers at its first and last code point and not just outside it
// (unless a touching entry follows): the tables are sorted and disjoint, and the search finds each.
template <typename Table, typename Found>
void checkBoundaries(Table const& table, char const* name, Found found)
{
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        SCOPED_TRACE(fmt::format("{} entry {}", name, i));
        auto const& e = table[i];
        ASSERT_LE(e.first, e.last);
        // Touching entries leave no gap: after an entry ending at 0x1F, one starting at 0x20 has
        // 0x1F + 1 < 0x20 false, so the probe at 0x1F is skipped because the neighbour rightly
        // answers there.
        bool const gapBefore = i == 0 || table[i - 1].last + 1 < e.first;
        bool const gapAfter = i + 1 == table.size() || e.last + 1 < table[i + 1].first;
        // Overlapping or unsorted entries end the check at once, since the lookups below rely on
        // the order.
        ASSERT_TRUE(i == 0 || table[i - 1].last < e.first);
        EXPECT_TRUE(found(e.first));
        EXPECT_TRUE(found(e.last));
        // The test for 0 comes before the subtraction, which would otherwise go below the first
        // code point.
        EXPECT_TRUE(!gapBefore || e.first == 0 || !found(e.first - 1));
        // For an entry that ends at 0x10FFFF this probes 0x110000, which must not be found.
        EXPECT_TRUE(!gapAfter || !found(e.last + 1));
    }
}

// Tables whose entries carry a value are probed through search, which returns an optional. The
// array's element type selects this overload or the next one, and the third argument leads on to
// the generic check.
template <typename V, std::size_t N>
void checkBoundaries(std::array<unicode::codepoint_range_value<V>, N> const& table, char const* name)
{
    checkBoundaries(table, name, [&](std::uint32_t c) { return unicode::search(table, c).has_value(); });
}

template <std::size_t N>
void checkBoundaries(std::array<unicode::codepoint_range, N> const& table, char const* name)
{
    // Plain ranges carry no value, so membership is the whole answer.
    checkBoundaries(table, name, [&](std::uint32_t c) { return unicode::contains(table, c); });
}

TEST(RangeTables, EveryEntryIsFoundAtItsBoundaries)
{
    using namespace unicode::tables;
    checkBoundaries(general_category_table, "general category");
    checkBoundaries(grapheme_cluster_break_table, "grapheme cluster break");
    checkBoundaries(script_table, "script");
    checkBoundaries(script_extensions_table, "script extensions");
    checkBoundaries(east_asian_width_table, "east asian width");
    checkBoundaries(plane_table, "plane");
    checkBoundaries(block_table, "block");
    checkBoundaries(derived_alphabetic, "Alphabetic");
    checkBoundaries(derived_grapheme_base, "Grapheme_Base");
    checkBoundaries(derived_changes_when_casefolded, "Changes_When_Casefolded");
    checkBoundaries(derived_xid_start, "XID_Start");
    checkBoundaries(category_unassigned, "Cn");
    checkBoundaries(category_lowercase_letter, "Ll");
    checkBoundaries(emoji_set_extended_pictographic, "Extended_Pictographic");
    checkBoundaries(emoji_set_emoji, "Emoji");
    checkBoundaries(bidi_mirrored, "Bidi_Mirrored");
    // General_Category covers the whole code space.
    EXPECT_EQ(general_category_table.front().first, 0u);
    // Together with the check at the front, this pins both ends of the table to the limits of the
    // code space.
    EXPECT_EQ(general_category_table.back().last, 0x10FFFFu);
}

TEST(BinaryProperties, Queries)
{
    using unicode::derived_property;
    EXPECT_TRUE(unicode::has_property(general_category::Uppercase_Letter, 0x41));
    EXPECT_FALSE(unicode::has_property(general_category::Lowercase_Letter, 0x41));
    EXPECT_TRUE(unicode::has_property(general_category::Space_Separator, 0x3000));
    EXPECT_TRUE(unicode::has_property(general_category::Line_Separator, 0x2028));
    EXPECT_TRUE(unicode::has_property(general_category::Surrogate, 0xDFFF));
    EXPECT_TRUE(unicode::has_property(general_category::Unassigned, 0x0378));
    // Neither the placeholder nor a number past the last category matches anything, and 0x110000
    // is not even Unassigned, in line with the 0 that general_category_of returns for it.
    EXPECT_FALSE(unicode::has_property(general_category::Unspecified, 0x41));
    EXPECT_FALSE(unicode::has_property(static_cast<general_category>(31), 0x41));
    EXPECT_FALSE(unicode::has_property(general_category::Unassigned, 0x110000));

    EXPECT_TRUE(unicode::has_derived_property(derived_property::Alphabetic, 0x41));
    // U+309B decomposes under NFKC to a space and a mark, so it may start an ID but not an XID.
    EXPECT_TRUE(unicode::has_derived_property(derived_property::ID_Start, 0x309B));
    EXPECT_FALSE(unicode::has_derived_property(derived_property::XID_Start, 0x309B));
    EXPECT_TRUE(unicode::has_derived_property(derived_property::Default_Ignorable_Code_Point, 0xE0FFF));
    EXPECT_FALSE(unicode::has_derived_property(derived_property::Cased, 0x0295));
    // A number outside the enum must give false instead of reaching past the property tables.
    EXPECT_FALSE(unicode::has_derived_property(static_cast<derived_property>(19), 0x41));

    EXPECT_TRUE(unicode::is_emoji(0x23));
    EXPECT_TRUE(unicode::is_emoji(0x1FAEF));
    EXPECT_FALSE(unicode::is_emoji(0x41));
    // The number sign is an emoji but is shown as text by default, so the two sets must stay
    // separate.
    EXPECT_FALSE(unicode::is_emoji_presentation(0x23));
    EXPECT_TRUE(unicode::is_emoji_presentation(0x231A));
    // The modifiers run from U+1F3FB to U+1F3FF; both ends and the code points just outside are
    // probed.
    EXPECT_TRUE(unicode::is_emoji_modifier(0x1F3FB));
    EXPECT_TRUE(unicode::is_emoji_modifier(0x1F3FF));
    EXPECT_FALSE(unicode::is_emoji_modifier(0x1F3FA));
    EXPECT_FALSE(unicode::is_emoji_modifier(0x1F400));
    EXPECT_TRUE(unicode::is_emoji_component(0x200D));
    EXPECT_TRUE(unicode::is_emoji_modifier_base(0x1F44D));
    EXPECT_TRUE(unicode::is_extended_pictographic(0x1FFFD));
    EXPECT_FALSE(unicode::is_extended_pictographic(0x1FFFE));
    EXPECT_TRUE(unicode::is_bidi_mirrored(0x28));
    EXPECT_TRUE(unicode::is_bidi_mirrored(0xAB));
    EXPECT_FALSE(unicode::is_bidi_mirrored(0x41));
    // Whatever has a mirror glyph must also be marked as mirrored. The reverse is not required, as
    // some mirrored characters have no partner glyph.
    for (auto const& pair: unicode::tables::mirroring_table)
        EXPECT_TRUE(unicode::is_bidi_mirrored(pair.codepoint)) << hex(pair.codepoint);
}

TEST(BinaryProperties, CategorySetsAgreeWithTheCategoryTable)
{
    // A step of 7 samples about 159,000 code points; being odd, it does not keep landing on the
    // same position within blocks of 16 or 256.
    for (char32_t c = 0; c < 0x110000; c += 7)
    {
        auto const category = unicode::general_category_of(c);
        ASSERT_TRUE(unicode::has_property(category, c)) << hex(c);
        // Picks the next category in the cycle 1 to 30: 13 gives 14, and 30 gives 1 + 0 = 1. The
        // result is never the category itself and never 0, so a match would mean that two sets
        // overlap.
        auto const other = static_cast<general_category>(1 + (static_cast<int>(category) % 30));
        ASSERT_FALSE(unicode::has_property(other, c)) << hex(c);
    }
}

} // namespace
