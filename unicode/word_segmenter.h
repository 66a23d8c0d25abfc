#pragma once

#include <unicode/generated/ucd_enums.h>

#include <cstdint>
#include <span>
#include <string_view>

// Default word boundaries of UAX #29 (rules WB3 to WB16 and WB999), decided one code point at a
// time, and a segmenter that walks UTF-32 text word by word. Boundaries at the start and the end of
// the text (WB1, WB2) are the caller's.
namespace unicode
{

struct word_break_state
{
    word_break raw_previous = word_break::Other;    // the last code point fed, ignorables included
    word_break previous = word_break::Other;        // the last one that was not Extend, Format or ZWJ
    word_break before_previous = word_break::Other; // the value `previous` had before its last update
    std::uint8_t regional_indicator_count = 0;      // run length; only its parity is used
    bool ignorable_seen = false;                    // an ignorable came after `previous`
};

// Starts a segment with its first code point.
void word_break_begin(char32_t codepoint, word_break_state& state) noexcept;

// True when a word boundary lies before `codepoint`; `lookahead` holds the code points after it.
bool word_breakable(char32_t codepoint, std::span<char32_t const> lookahead, word_break_state& state) noexcept;

// Walks UTF-32 text one word at a time; spaces and punctuation are words too, so the segments join
// up to the whole text. The text must outlive the segmenter.
class word_segmenter
{
  public:
    word_segmenter(char32_t const* first, char32_t const* last) noexcept;
    explicit word_segmenter(std::u32string_view text) noexcept;

    [[nodiscard]] std::u32string_view operator*() const noexcept;
    word_segmenter& operator++() noexcept;
    // Whether another segment follows the current one.
    [[nodiscard]] bool codepoints_available() const noexcept { return _segmentEnd != _textEnd; }

  private:
    char32_t const* _segmentBegin;
    char32_t const* _segmentEnd;
    char32_t const* _textEnd;
    word_break_state _state;
};

} // namespace unicode
