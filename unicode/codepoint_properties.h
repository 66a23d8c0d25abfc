#pragma once

#include <unicode/generated/ucd_enums.h>

#include <array>
#include <cstdint>

namespace unicode
{

// Everything the hot text paths ask about one code point, found through a constant two-stage table:
// three dependent loads, no search.
struct codepoint_properties
{
    // East_Asian_Width in the record's own order (Narrow before Neutral, unlike east_asian_width).
    enum class east_asian_width_class : std::uint8_t
    {
        Ambiguous = 0,
        Fullwidth = 1,
        Halfwidth = 2,
        Narrow = 3, // also every code point EastAsianWidth.txt does not list
        Neutral = 4,
        Wide = 5,
    };

    struct flag
    {
        static constexpr std::uint8_t emoji = 0x01;
        static constexpr std::uint8_t emoji_presentation = 0x02;
        static constexpr std::uint8_t emoji_component = 0x04;
        static constexpr std::uint8_t emoji_modifier = 0x08;
        static constexpr std::uint8_t emoji_modifier_base = 0x10;
        static constexpr std::uint8_t extended_pictographic = 0x20;
        static constexpr std::uint8_t grapheme_extend = 0x40;
        static constexpr std::uint8_t virama = 0x80;
    };
    static constexpr std::uint8_t emoji_variation_base_flag = 0x01;

    std::uint8_t char_width;       // display width in columns: 0, 1 or 2
    std::uint8_t flags;            // flag:: bits
    std::uint8_t variation_flags;  // bit 0: base of an emoji variation sequence
    unicode::script script;
    unicode::grapheme_cluster_break grapheme_cluster_break;
    east_asian_width_class east_asian_width;
    unicode::general_category general_category;
    unicode::emoji_segmentation_category emoji_segmentation_category;
    unicode::age age;
    unicode::indic_conjunct_break indic_conjunct_break;
    unicode::word_break word_break;

    [[nodiscard]] constexpr bool extended_pictographic() const noexcept
    {
        return (flags & flag::extended_pictographic) != 0;
    }
    [[nodiscard]] constexpr bool virama() const noexcept { return (flags & flag::virama) != 0; }
    [[nodiscard]] constexpr bool emoji_variation_base() const noexcept
    {
        return (variation_flags & emoji_variation_base_flag) != 0;
    }

    // The record of c; a value of 0x110000 or more reads the record of U+0000.
    [[nodiscard]] static codepoint_properties const& get(char32_t c) noexcept;

    // One block number per 256 code points.
    static std::array<std::uint8_t, 0x110000 / 256> const stage1;
    // Blocks of 256 record indices; identical blocks are stored once.
    static std::array<std::uint16_t, 211 * 256> const stage2;
    // The distinct records, U+0000's first.
    static std::array<codepoint_properties, 1524> const properties;

    friend constexpr bool operator==(codepoint_properties const&, codepoint_properties const&) = default;
};

static_assert(sizeof(codepoint_properties) == 11);

inline codepoint_properties const& codepoint_properties::get(char32_t c) noexcept
{
    auto const cp = c < 0x110000 ? static_cast<std::uint32_t>(c) : 0u;
    return properties[stage2[(static_cast<std::uint32_t>(stage1[cp >> 8]) << 8) | (cp & 0xFF)]];
}

} // namespace unicode
