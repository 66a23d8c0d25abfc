/*
 * Splits text into grapheme clusters by feeding code points, in order, into a small state that
 * replaces any look back. grapheme_cluster_begin seeds the state with the first code point of a
 * cluster, and grapheme_cluster_breakable takes each following one and tells whether a new cluster
 * starts before it. Two walkers drive this pair: one moves pointers over UTF-32, the other decodes
 * UTF-8 with one code point of look-ahead.
 */
#include <unicode/grapheme_segmenter.h>

namespace unicode
{

namespace
{
    using gcb = grapheme_cluster_break;

    constexpr bool is_control_break(gcb value) noexcept
    {
        return value == gcb::CR || value == gcb::LF || value == gcb::Control;
    }
} // namespace

// Overwrites every field of the state, so nothing of the preceding cluster survives.
void grapheme_cluster_begin(char32_t codepoint, grapheme_cluster_state& state) noexcept
{
    auto const& properties = codepoint_properties::get(codepoint);
    state.codepoint = codepoint;
    state.properties = properties;
    state.regional_indicator_odd = properties.grapheme_cluster_break == gcb::Regional_Indicator;
    state.emoji_zwj_state = properties.extended_pictographic() ? 1 : 0;
    state.indic_conjunct_state = properties.indic_conjunct_break == indic_conjunct_break::Consonant ? 1 : 0;
}

bool grapheme_cluster_breakable(char32_t codepoint, grapheme_cluster_state& state) noexcept
{
    // The old values are saved before the state is overwritten, since the rules below compare the
    // previous code point with the current one.
    char32_t const previousCodepoint = state.codepoint;
    gcb const previous = state.properties.grapheme_cluster_break;
    auto const& properties = codepoint_properties::get(codepoint);
    gcb const current = properties.grapheme_cluster_break;
    state.codepoint = codepoint;
    state.properties = properties;

    // GB12, GB13: regional indicators pair up.
    if (current == gcb::Regional_Indicator)
    {
        // Four indicators in a row make two pairs: the first sets the flag, the second joins and
        // clears it, the third finds it clear and breaks, and the fourth joins the third.
        if (previous == gcb::Regional_Indicator && state.regional_indicator_odd)
        {
            state.regional_indicator_odd = false;
            // This return skips the updates further down, so both states are cleared here.
            state.indic_conjunct_state = 0;
            state.emoji_zwj_state = 0;
            return false;
        }
        state.regional_indicator_odd = true;
    }
    else
        state.regional_indicator_odd = false;

    // GB3
    if (previous == gcb::CR && current == gcb::LF)
        return false;

    // Two ASCII code points break everywhere except inside CR LF, which was handled above.
    if (previousCodepoint < 0x80 && codepoint < 0x80)
    {
        // No ASCII code point is an Indic consonant or a pictograph, so neither sequence can
        // continue.
        state.indic_conjunct_state = 0;
        state.emoji_zwj_state = 0;
        return true;
    }

    // GB9c needs the state from before this code point. In U+0915 U+094D U+0937 it goes to 1, then
    // 2, and the last consonant joins because the old value is 2, while the new one is already 1.
    auto const oldIndic = state.indic_conjunct_state;
    switch (properties.indic_conjunct_break)
    {
        case indic_conjunct_break::Consonant: state.indic_conjunct_state = 1; break;
        case indic_conjunct_break::Linker: state.indic_conjunct_state = oldIndic != 0 ? 2 : 0; break;
        case indic_conjunct_break::Extend: state.indic_conjunct_state = oldIndic; break;
        case indic_conjunct_break::None: state.indic_conjunct_state = 0; break;
    }

    // In U+1F468 U+200D U+1F469 the state stays 1 across the joiner, so GB11 sees 1 and joins the
    // second pictograph.
    auto const oldEmoji = state.emoji_zwj_state;
    if (properties.extended_pictographic())
        state.emoji_zwj_state = 1;
    else if ((current == gcb::Extend || current == gcb::ZWJ) && oldEmoji == 1)
        state.emoji_zwj_state = 1;
    else
        state.emoji_zwj_state = 0;

    // The first matching rule decides. Controls come before GB9, so a combining mark after a line
    // feed starts a cluster of its own.
    if (is_control_break(previous)) // GB4
        return true;
    if (is_control_break(current)) // GB5
        return true;
    if (previous == gcb::L && (current == gcb::L || current == gcb::V || current == gcb::LV || current == gcb::LVT))
        return false; // GB6
    // The Hangul jamo U+1100 U+1161 U+11A8 (L, V, T) stay together: GB6 joins the first two and
    // this rule the third.
    if ((previous == gcb::LV || previous == gcb::V) && (current == gcb::V || current == gcb::T))
        return false; // GB7
    if ((previous == gcb::LVT || previous == gcb::T) && current == gcb::T)
        return false; // GB8
    if (current == gcb::Extend || current == gcb::SpacingMark || current == gcb::ZWJ)
        return false; // GB9, GB9a
    if (previous == gcb::Prepend)
        return false; // GB9b
    if (properties.indic_conjunct_break == indic_conjunct_break::Consonant && oldIndic == 2)
        return false; // GB9c
    if (previous == gcb::ZWJ && properties.extended_pictographic() && oldEmoji == 1)
        return false; // GB11
    return true;      // GB999
}

grapheme_segmenter::grapheme_segmenter(char32_t const* first, char32_t const* last) noexcept:
    _clusterBegin { first }, _clusterEnd { first }, _textEnd { last }
{
    // Both cluster pointers start at first, so this step forms the first cluster, or leaves it
    // empty for an empty text.
    ++*this;
}

grapheme_segmenter::grapheme_segmenter(std::u32string_view text) noexcept:
    grapheme_segmenter(text.data(), text.data() + text.size())
{
}

std::u32string_view grapheme_segmenter::operator*() const noexcept
{
    return { _clusterBegin, static_cast<std::size_t>(_clusterEnd - _clusterBegin) };
}

grapheme_segmenter& grapheme_segmenter::operator++() noexcept
{
    _clusterBegin = _clusterEnd;
    // At the end the cluster becomes empty, and further steps change nothing.
    if (_clusterBegin == _textEnd)
        return *this;
    grapheme_cluster_begin(*_clusterEnd++, _state);
    // The code point that breaks has already been fed to the state, which does no harm because the
    // next step begins a cluster with it and resets the state.
    while (_clusterEnd != _textEnd && !grapheme_cluster_breakable(*_clusterEnd, _state))
        ++_clusterEnd;
    return *this;
}

grapheme_cluster_iterator::grapheme_cluster_iterator(char const* first, char const* last):
    _clusterStart { first },
    _lookaheadBegin { first },
    _nextBegin { first },
    _readPosition { first },
    _textEnd { last }
{
    if (first == last)
        return;
    // Fills the look-ahead, which advance() expects to be loaded. The value returned here is only
    // the initial 0.
    decode_next();
    advance();
}

char32_t grapheme_cluster_iterator::decode_next() noexcept
{
    char32_t const previous = _lookahead;
    _lookaheadBegin = _nextBegin;
    // The byte behind a pending code point has been read already, so it is handed out without
    // touching the decoder.
    if (_pending)
    {
        _lookahead = *_pending;
        _pending.reset();
        _nextBegin = _readPosition;
        return previous;
    }
    while (_readPosition != _textEnd)
    {
        char const* const at = _readPosition++;
        auto const result = decode_utf8_byte(_decoder, static_cast<std::uint8_t>(*at));
        if (auto const* complete = std::get_if<utf8_complete>(&result))
        {
            _lookahead = complete->value;
            _nextBegin = _readPosition;
            return previous;
        }
        if (auto const* invalid = std::get_if<utf8_invalid>(&result))
        {
            _lookahead = replacement_character;
            // The byte that broke the sequence begins the next code point: either one of its own
            // (pending) or the start of a new sequence the decoder now holds.
            bool const breaking = invalid->then.has_value() || _decoder.in_sequence();
            _pending = invalid->then;
            // For the bytes E2 82 41, the 41 breaks the sequence: the look-ahead becomes U+FFFD
            // and the next code point starts at the 41, although _readPosition is already past it.
            _nextBegin = breaking ? at : _readPosition;
            return previous;
        }
    }
    // The end of the text; a sequence cut off there is one more U+FFFD.
    _lookahead = finish_utf8(_decoder) ? replacement_character : U'\0';
    // The following call copies this into _lookaheadBegin, which is how the end is recognised. The
    // value U+0000 could not serve, as it may occur in the text.
    _nextBegin = _textEnd;
    return previous;
}

void grapheme_cluster_iterator::advance()
{
    // At the end of the text this equals _textEnd, which makes the iterator equal to the end
    // iterator.
    _clusterStart = _lookaheadBegin;
    _cluster.clear();
    if (_lookaheadBegin == _textEnd)
        return;
    char32_t const first = decode_next();
    _cluster += first;
    grapheme_cluster_begin(first, _state);
    // The look-ahead is judged first and only then appended by decode_next(), which loads the next
    // one, so each code point is fed once per cluster.
    while (_lookaheadBegin != _textEnd && !grapheme_cluster_breakable(_lookahead, _state))
        _cluster += decode_next();
}

} // namespace unicode
