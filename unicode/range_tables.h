#pragma once

#include <unicode/generated/ucd_enums.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// Per-code-point values of the Unicode Character Database 17.0.0 kept as sorted tables of
// inclusive code point ranges. The hot questions (width, segmentation) go through the two-stage
// record of codepoint_properties.h instead; these serve the general lookups.
namespace unicode
{

struct codepoint_range
{
    std::uint32_t first;
    std::uint32_t last;
};

template <typename V>
struct codepoint_range_value
{
    std::uint32_t first;
    std::uint32_t last;
    V value;
};

// A Script_Extensions list, in the order of its line in ScriptExtensions.txt.
using script_list = std::span<script const>;

struct mirroring_pair
{
    std::uint32_t codepoint;
    std::uint32_t mirrored;
};

struct age_name
{
    std::string_view name;
    unicode::age value;
};

// Binary search over a table of sorted, disjoint, inclusive ranges; indices never leave 0..N-1.
template <typename V, std::size_t N>
constexpr std::optional<V> search(std::array<codepoint_range_value<V>, N> const& table, char32_t c) noexcept
{
    if constexpr (N == 0)
        return std::nullopt;
    else
    {
        auto const cp = static_cast<std::uint32_t>(c);
        std::size_t lo = 0;
        std::size_t hi = N - 1;
        while (lo < hi)
        {
            std::size_t const mid = lo + (hi - lo) / 2;
            if (table[mid].last < cp)
            {
                if (mid == hi)
                    return std::nullopt;
                lo = mid + 1;
            }
            else if (table[mid].first <= cp)
                return table[mid].value;
            else if (mid == 0)
                return std::nullopt;
            else
                hi = mid - 1;
        }
        if (table[lo].first <= cp && cp <= table[lo].last)
            return table[lo].value;
        return std::nullopt;
    }
}

// Each lookup answers any 32-bit value; see the defaults next to each.
general_category general_category_of(char32_t c) noexcept;             // Unspecified above U+10FFFF
grapheme_cluster_break grapheme_cluster_break_of(char32_t c) noexcept; // Unspecified where unlisted
script script_of(char32_t c) noexcept;                                 // Unknown where unlisted
std::optional<script_list> script_extensions_of(char32_t c) noexcept;  // nothing where unlisted
east_asian_width east_asian_width_of(char32_t c) noexcept;             // Unspecified where unlisted
plane plane_of(char32_t c) noexcept;                                   // Unassigned above U+10FFFF
block block_of(char32_t c) noexcept;                                   // No_Block where unlisted
char32_t bidi_mirroring_glyph(char32_t c) noexcept;                    // c itself where unlisted

// The Age of a version name such as "15.1" (exact bytes, no trimming); nothing for an unknown name.
std::optional<age> age_from_name(std::string_view name) noexcept;

} // namespace unicode
