#pragma once

#include <unicode/codepoint_properties.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Extended grapheme clusters (UAX #29 of Unicode 17.0, with the Indic conjunct rule GB9c), decided
// one code point at a time so that text arriving in pieces segments without looking back.
namespace unicode
{

// The whole context of the segmenter.
struct grapheme_cluster_state
{
    char32_t codepoint = 0; // the last code point seen, unchanged (not clamped)
    codepoint_properties properties = codepoint_properties::get(0);
    bool regional_indicator_odd = false; // a flag pair is open
    // 0 none; 1 after an Indic consonant and only Extend; 2 after one with at least one Linker too.
    std::uint8_t indic_conjunct_state = 0;
    // 0 none; 1 after an Extended_Pictographic followed only by Extend or ZWJ.
    std::uint8_t emoji_zwj_state = 0;
};

// Starts a cluster with its first code point.
void grapheme_cluster_begin(char32_t codepoint, grapheme_cluster_state& state) noexcept;

// Feeds the next code point: true when a cluster boundary lies before it. Either way the state then
// describes `codepoint`.
//
// One deliberate extension of the rules: the emoji state survives any mix of Extend and ZWJ after
// a pictograph, so a pictograph after two ZWJ in a row (or ZWJ, Extend, ZWJ) still joins the cluster.
bool grapheme_cluster_breakable(char32_t codepoint, grapheme_cluster_state& state) noexcept;

// Walks UTF-32 text one cluster at a time. The text must outlive the segmenter.
class grapheme_segmenter
{
  public:
    grapheme_segmenter(char32_t const* first, char32_t const* last) noexcept;
    explicit grapheme_segmenter(std::u32string_view text) noexcept;

    // The current cluster; empty for an empty text or past the last cluster.
    [[nodiscard]] std::u32string_view operator*() const noexcept;
    grapheme_segmenter& operator++() noexcept;
    // Whether another cluster follows the current one.
    [[nodiscard]] bool codepoints_available() const noexcept { return _clusterEnd != _textEnd; }

  private:
    char32_t const* _clusterBegin;
    char32_t const* _clusterEnd;
    char32_t const* _textEnd;
    grapheme_cluster_state _state;
};

// Walks UTF-8 text one cluster at a time, giving each cluster as UTF-32. Ill-formed input becomes
// U+FFFD (one per maximal broken subpart, and one for a sequence cut off at the end); a byte that
// breaks a sequence begins the next code point. The text must outlive the iterator.
class grapheme_cluster_iterator
{
  public:
    // The first cluster of [first, last); first == last gives the end iterator of a text ending there.
    grapheme_cluster_iterator(char const* first, char const* last);

    [[nodiscard]] std::u32string const& cluster() const noexcept { return _cluster; }
    [[nodiscard]] char const* cluster_start() const noexcept { return _clusterStart; }
    [[nodiscard]] std::u32string const& operator*() const noexcept { return _cluster; }

    void advance();
    grapheme_cluster_iterator& operator++()
    {
        advance();
        return *this;
    }

    // Decodes the next code point into the look-ahead and returns the previous look-ahead.
    char32_t decode_next() noexcept;

    // Equal when the cluster starts are equal, so iteration runs until the start reaches the end.
    friend bool operator==(grapheme_cluster_iterator const& a, grapheme_cluster_iterator const& b) noexcept
    {
        return a._clusterStart == b._clusterStart;
    }

  private:
    char const* _clusterStart;
    char const* _lookaheadBegin; // first byte of the code point after the current cluster
    char const* _nextBegin;      // first byte of the code point after the look-ahead
    char const* _readPosition;
    char const* _textEnd;
    utf8_decoder_state _decoder {};
    char32_t _lookahead = 0;
    std::optional<char32_t> _pending; // decoded from the byte that broke a sequence, not yet taken
    std::u32string _cluster;
    grapheme_cluster_state _state;
};

} // namespace unicode
