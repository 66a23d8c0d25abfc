#pragma once

#include <cstdint>
#include <string_view>

// How many terminal columns a code point, a grapheme cluster or a string takes.
namespace unicode
{

// The table width (0, 1 or 2) of one code point; a value at or above 0x110000 gives 0. DEL, which
// the terminal prints, is one column.
int codepoint_width(char32_t codepoint) noexcept;

// Whether the code point is Extended_Pictographic or a Regional_Indicator.
bool is_pictographic_or_regional_indicator(char32_t codepoint) noexcept;

// The width of a cluster measured while its code points arrive (emoji and text presentation
// selectors, ZWJ sequences, Indic conjuncts, spacing marks, flags, skin-tone modifiers). A
// value-initialised accumulator is the start of a cluster.
struct cluster_width_accumulator
{
    char32_t base = 0;                      // the code point that set the width of the current part
    std::uint32_t base_width = 0;           // its table width; 0 after a ZWJ, 1 after VS15 narrowed it
    bool base_modifiable = false;           // a variation selector or spacing mark may still change it
    std::int32_t committed_width = 0;       // the finished parts of the cluster
    std::int32_t current_width = 0;         // the current part
    bool after_virama = false;              // the last code point was a joining virama
    bool after_zwj = false;                 // the last code point was U+200D; the next is swallowed
    std::uint32_t regional_indicator_run = 0;

    void add(char32_t codepoint) noexcept;
    // committed + current, at least 0; may rise and fall as code points arrive.
    [[nodiscard]] int width() const noexcept;
};

// 0 for an empty view, the table width for one code point, else the accumulator's width.
int grapheme_cluster_width(std::u32string_view cluster) noexcept;

// The sum of the cluster widths of a UTF-8 text (ill-formed input counts as U+FFFD).
int string_width(std::string_view text);

} // namespace unicode
