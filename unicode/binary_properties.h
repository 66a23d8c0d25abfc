#pragma once

#include <unicode/range_tables.h>

#include <array>
#include <cstddef>

// Membership in the binary properties of the Unicode Character Database 17.0.0: the derived core
// properties, each General_Category value as a set, the emoji properties and Bidi_Mirrored.
namespace unicode
{

// The same halving as search(), answering found or not.
template <std::size_t N>
constexpr bool contains(std::array<codepoint_range, N> const& table, char32_t c) noexcept
{
    if constexpr (N == 0)
        return false;
    else
    {
        auto const cp = static_cast<std::uint32_t>(c);
        std::size_t lo = 0;
        std::size_t hi = N - 1;
        while (lo < hi)
        {
            std::size_t const mid = lo + (hi - lo) / 2;
            if (table[mid].last < cp)
                lo = mid + 1;
            else if (table[mid].first <= cp)
                return true;
            else if (mid == 0)
                return false;
            else
                hi = mid - 1;
        }
        return table[lo].first <= cp && cp <= table[lo].last;
    }
}

// False for a selector outside the enumeration.
bool has_derived_property(derived_property property, char32_t c) noexcept;

// Whether c has the General_Category g; false for Unspecified and for values above 30.
bool has_property(general_category g, char32_t c) noexcept;

bool is_emoji(char32_t c) noexcept;
bool is_emoji_component(char32_t c) noexcept;
bool is_emoji_modifier(char32_t c) noexcept;
bool is_emoji_modifier_base(char32_t c) noexcept;
bool is_emoji_presentation(char32_t c) noexcept;
bool is_extended_pictographic(char32_t c) noexcept;
bool is_bidi_mirrored(char32_t c) noexcept;

} // namespace unicode
