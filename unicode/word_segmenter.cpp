/*
 * Finds word boundaries in UTF-32 text with a small state machine. word_break_begin seeds the
 * state from the first code point of a segment, and word_breakable is then fed each following code
 * point in order, updating the state and telling whether a boundary lies before it. The segmenter
 * drives both: it extends the current segment until a boundary is reported, then seeds the state
 * again from the code point that caused it. The rules are tried in order and the first that
 * applies decides, so their sequence matters.
 */
#include <unicode/codepoint_properties.h>
#include <unicode/word_segmenter.h>

#include <optional>

namespace unicode
{

namespace
{
    using wb = word_break;

    wb class_of(char32_t codepoint) noexcept
    {
        return codepoint_properties::get(codepoint).word_break;
    }

    constexpr bool is_ah_letter(wb value) noexcept
    {
        return value == wb::ALetter || value == wb::Hebrew_Letter;
    }
    constexpr bool is_mid_num_let_q(wb value) noexcept
    {
        return value == wb::MidNumLet || value == wb::Single_Quote;
    }
    constexpr bool is_line_break(wb value) noexcept
    {
        return value == wb::CR || value == wb::LF || value == wb::Newline;
    }
    constexpr bool is_ignorable(wb value) noexcept
    {
        return value == wb::Extend || value == wb::Format || value == wb::ZWJ;
    }

    // The class of the first code point ahead that is not ignorable (WB4).
    std::optional<wb> look_ahead(std::span<char32_t const> lookahead) noexcept
    {
        // Stops at the first code point that counts, so a long lookahead costs little. An empty
        // result means the text ended first, and the rules that ask then do not apply.
        for (char32_t const c: lookahead)
        {
            auto const value = class_of(c);
            if (!is_ignorable(value))
                return value;
        }
        return std::nullopt;
    }

    void update(word_break_state& state, wb value) noexcept
    {
        // Must come before previous is overwritten: the rules that look two classes back depend on
        // it.
        state.before_previous = state.previous;
        state.previous = value;
        state.raw_previous = value;
        // The count may wrap from 255 to 0, which keeps its parity.
        state.regional_indicator_count =
            value == wb::Regional_Indicator ? static_cast<std::uint8_t>(state.regional_indicator_count + 1) : 0;
        state.ignorable_seen = false;
    }

    bool join(word_break_state& state, wb value) noexcept
    {
        update(state, value);
        return false;
    }

    // The state is updated at a boundary too, so a caller can go on feeding code points without
    // calling word_break_begin again.
    bool split(word_break_state& state, wb value) noexcept
    {
        update(state, value);
        return true;
    }
} // namespace

void word_break_begin(char32_t codepoint, word_break_state& state) noexcept
{
    auto const value = class_of(codepoint);
    state.raw_previous = value;
    state.before_previous = wb::Other;
    if (is_ignorable(value))
    {
        // An ignorable at the start has no base to attach to. As Other it matches none of the
        // joining rules, so a letter after it starts a new word.
        state.previous = wb::Other;
        state.regional_indicator_count = 0;
    }
    else
    {
        state.previous = value;
        state.regional_indicator_count = value == wb::Regional_Indicator ? 1 : 0;
    }
}

bool word_breakable(char32_t codepoint, std::span<char32_t const> lookahead, word_break_state& state) noexcept
{
    auto const x = class_of(codepoint);
    auto const& properties = codepoint_properties::get(codepoint);

    // Has to precede the line break rules, which would split CR from LF.
    if (state.raw_previous == wb::CR && x == wb::LF) // WB3
        return join(state, x);
    if (is_line_break(state.raw_previous)) // WB3a
    {
        // Not left to split(), which would store the ignorable class in previous, where the rules
        // below expect a class that counts.
        if (is_ignorable(x))
        {
            state.raw_previous = x;
            state.previous = wb::Other;
            state.before_previous = wb::Other;
            state.regional_indicator_count = 0;
            return true;
        }
        return split(state, x);
    }
    if (is_line_break(x)) // WB3b
        return split(state, x);
    // Reads raw_previous because a ZWJ is ignorable and never reaches previous. It must also come
    // before the fallback, which would split an emoji sequence at the joiner.
    if (state.raw_previous == wb::ZWJ && properties.extended_pictographic()) // WB3c
        return join(state, x);
    // previous, before_previous and the indicator count stay as they are, so a letter, a combining
    // mark and another letter still meet as two adjacent letters.
    if (is_ignorable(x)) // WB4
    {
        state.raw_previous = x;
        state.ignorable_seen = true;
        return false;
    }

    auto const previous = state.previous;
    auto const beforePrevious = state.before_previous;
    // Only directly adjacent spaces join; a space, a ZWJ and a space break before the second
    // space.
    if (previous == wb::WSegSpace && x == wb::WSegSpace && !state.ignorable_seen) // WB3d
        return join(state, x);
    if (is_ah_letter(previous) && is_ah_letter(x)) // WB5
        return join(state, x);
    if (is_ah_letter(previous) && (x == wb::MidLetter || is_mid_num_let_q(x))) // WB6
    {
        // In "can't" the quote joins because a letter follows, and WB7 then joins the "t" by
        // finding the "n" in before_previous. In "can' " the space ahead fails the test and the
        // later rules decide.
        auto const ahead = look_ahead(lookahead);
        if (ahead && is_ah_letter(*ahead))
            return join(state, x);
    }
    if ((previous == wb::MidLetter || is_mid_num_let_q(previous)) && is_ah_letter(x) && is_ah_letter(beforePrevious))
        return join(state, x); // WB7
    // Reached when WB6 found no letter ahead: after a Hebrew letter the quote joins even at the
    // end of a word.
    if (previous == wb::Hebrew_Letter && x == wb::Single_Quote) // WB7a
        return join(state, x);
    if (previous == wb::Hebrew_Letter && x == wb::Double_Quote) // WB7b
    {
        auto const ahead = look_ahead(lookahead);
        if (ahead && *ahead == wb::Hebrew_Letter)
            return join(state, x);
    }
    if (previous == wb::Double_Quote && x == wb::Hebrew_Letter && beforePrevious == wb::Hebrew_Letter) // WB7c
        return join(state, x);
    if (previous == wb::Numeric && x == wb::Numeric) // WB8
        return join(state, x);
    if (is_ah_letter(previous) && x == wb::Numeric) // WB9
        return join(state, x);
    if (previous == wb::Numeric && is_ah_letter(x)) // WB10
        return join(state, x);
    if ((previous == wb::MidNum || is_mid_num_let_q(previous)) && x == wb::Numeric && beforePrevious == wb::Numeric)
        return join(state, x); // WB11
    // In "3.14" the point joins because "1" follows; WB11 then joins the "1", with "3" in
    // before_previous.
    if (previous == wb::Numeric && (x == wb::MidNum || is_mid_num_let_q(x))) // WB12
    {
        auto const ahead = look_ahead(lookahead);
        if (ahead && *ahead == wb::Numeric)
            return join(state, x);
    }
    if (previous == wb::Katakana && x == wb::Katakana) // WB13
        return join(state, x);
    if (x == wb::ExtendNumLet
        && (is_ah_letter(previous) || previous == wb::Numeric || previous == wb::Katakana || previous == wb::ExtendNumLet))
        return join(state, x); // WB13a
    if (previous == wb::ExtendNumLet && (is_ah_letter(x) || x == wb::Numeric || x == wb::Katakana)) // WB13b
        return join(state, x);
    // An odd count means that the previous indicator is still unpaired. Of three in a row, the
    // second joins at count 1 and the third splits at count 2.
    if (previous == wb::Regional_Indicator && x == wb::Regional_Indicator && state.regional_indicator_count % 2 == 1)
        return join(state, x); // WB15, WB16
    return split(state, x); // WB999
}

word_segmenter::word_segmenter(char32_t const* first, char32_t const* last) noexcept:
    _segmentBegin { first }, _segmentEnd { first }, _textEnd { last }
{
    // Both ends start at first, so this step finds the first segment; for an empty text the
    // segment stays empty.
    ++*this;
}

word_segmenter::word_segmenter(std::u32string_view text) noexcept:
    word_segmenter(text.data(), text.data() + text.size())
{
}

std::u32string_view word_segmenter::operator*() const noexcept
{
    return { _segmentBegin, static_cast<std::size_t>(_segmentEnd - _segmentBegin) };
}

word_segmenter& word_segmenter::operator++() noexcept
{
    // At the end of the text this leaves an empty segment, and further calls change nothing.
    // codepoints_available() is already false on the last word, so read the current segment before
    // testing it.
    _segmentBegin = _segmentEnd;
    if (_segmentBegin == _textEnd)
        return *this;
    word_break_begin(*_segmentEnd++, _state);
    while (_segmentEnd != _textEnd)
    {
        // In bounds because _segmentEnd is not yet _textEnd; at the last code point the span is
        // empty.
        std::span<char32_t const> const lookahead(_segmentEnd + 1, _textEnd);
        if (word_breakable(*_segmentEnd, lookahead, _state))
            break;
        ++_segmentEnd;
    }
    return *this;
}

} // namespace unicode
