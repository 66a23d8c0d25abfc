/*
 * Answers questions about single code points from generated tables, keeping no state between
 * calls. The range lookups share one binary search and differ in their table and in the default
 * that replaces an empty result. Mirroring searches a table of pairs instead, and age names are
 * compared one after another.
 */
#include <unicode/generated/ucd_tables.h>
#include <unicode/range_tables.h>

#include <algorithm>

namespace unicode
{

general_category general_category_of(char32_t c) noexcept
{
    return search(tables::general_category_table, c).value_or(general_category::Unspecified);
}

grapheme_cluster_break grapheme_cluster_break_of(char32_t c) noexcept
{
    return search(tables::grapheme_cluster_break_table, c).value_or(grapheme_cluster_break::Unspecified);
}

script script_of(char32_t c) noexcept
{
    return search(tables::script_table, c).value_or(script::Unknown);
}

std::optional<script_list> script_extensions_of(char32_t c) noexcept
{
    // No default here: the caller sees the empty optional. A list found is a span, a view that
    // owns no elements.
    return search(tables::script_extensions_table, c);
}

east_asian_width east_asian_width_of(char32_t c) noexcept
{
    return search(tables::east_asian_width_table, c).value_or(east_asian_width::Unspecified);
}

plane plane_of(char32_t c) noexcept
{
    return search(tables::plane_table, c).value_or(plane::Unassigned);
}

block block_of(char32_t c) noexcept
{
    return search(tables::block_table, c).value_or(block::No_Block);
}

char32_t bidi_mirroring_glyph(char32_t c) noexcept
{
    auto const& table = tables::mirroring_table;
    auto const cp = static_cast<std::uint32_t>(c);
    // Needs the pairs in ascending order of codepoint.
    auto const i = std::lower_bound(table.begin(), table.end(), cp,
                                    [](mirroring_pair const& pair, std::uint32_t value) { return pair.codepoint < value; });
    // lower_bound may stop at a larger code point: between neighbours 0x29 and 0x3C, 0x30 lands on
    // 0x3C, so equality is checked, after the end test that guards the dereference.
    if (i != table.end() && i->codepoint == cp)
        return static_cast<char32_t>(i->mirrored);
    return c;
}

std::optional<age> age_from_name(std::string_view name) noexcept
{
    // A linear scan, so the table needs no order by name.
    for (auto const& entry: tables::age_name_table)
        if (entry.name == name)
            return entry.value;
    return std::nullopt;
}

} // namespace unicode
