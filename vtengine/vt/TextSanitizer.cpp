/*
 * Cleans untrusted UTF-8 by a table that gives each code point an action per mode, and writes text
 * as a JSON string literal. The sanitizing functions and the white space trimmer step through the
 * text with one strict decoder, which says how many bytes to advance even where the input is
 * ill-formed. The rewriting function and the yes-or-no check share the action table and the trim
 * rules, so a change to either reaches both. The JSON writer instead feeds a stateful decoder byte
 * by byte and escapes rather than removes.
 */
#include <vtengine/vt/TextSanitizer.h>

#include <unicode/utf8.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <span>
#include <optional>
#include <variant>

namespace vtengine
{

namespace
{

enum class Action : uint8_t
{
    Pass,
    Replace, // by U+FFFD
    Drop,
    Space,
    LineFeed,
};

struct Range
{
    char32_t first;
    char32_t last;
    // Indexed by the numeric value of the mode, so the columns must stay in the order of its
    // enumerators.
    std::array<Action, 5> actions; // by mode
};

constexpr auto P = Action::Pass;
constexpr auto R = Action::Replace;
constexpr auto D = Action::Drop;
constexpr auto S = Action::Space;
constexpr auto L = Action::LineFeed;

// Sorted by first code point; code points in no range pass unchanged.
constexpr auto Ranges = std::array<Range, 10> { {
    { 0x0000, 0x0008, { R, D, D, D, D } },
    { 0x0009, 0x000A, { R, P, D, S, P } }, // TAB, LF
    { 0x000B, 0x000C, { R, D, D, D, D } },
    { 0x000D, 0x000D, { R, D, D, S, L } }, // CR
    { 0x000E, 0x001F, { R, D, D, D, D } },
    { 0x007F, 0x007F, { R, D, D, D, D } },
    { 0x0080, 0x009F, { R, D, D, D, D } },
    { 0x2028, 0x2029, { R, R, R, R, R } }, // line and paragraph separators
    { 0x202A, 0x202E, { R, R, R, R, R } }, // bidirectional embeddings and overrides
    { 0x2066, 0x2069, { R, R, R, R, R } }, // bidirectional isolates
} };

// U+FFFD lies in no range of the table, so replaced text passes when it is checked or sanitized
// again.
constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

Action actionFor(char32_t codePoint, TextSanitizeMode mode) noexcept
{
    // Finds the first range that starts after the code point; the one before it is the only
    // candidate, as the ranges are sorted and do not overlap. U+0085 lands on 0x80-0x9F and takes
    // its action; U+00A0 lands there too but exceeds its last and passes.
    auto const i = std::ranges::upper_bound(Ranges, codePoint, {}, &Range::first);
    if (i == Ranges.begin())
        return Action::Pass;
    auto const& range = *(i - 1);
    if (codePoint > range.last)
        return Action::Pass;
    auto const index = static_cast<std::size_t>(mode);
    return index < range.actions.size() ? range.actions[index] : Action::Pass;
}

bool trims(TextSanitizeMode mode) noexcept
{
    return mode == TextSanitizeMode::BlankSingleLine || mode == TextSanitizeMode::NormalizedMultiLine;
}

// Tabs and line feeds are trimmed only in the multi-line mode.
std::string_view trimSet(TextSanitizeMode mode) noexcept
{
    return mode == TextSanitizeMode::NormalizedMultiLine ? " \t\n" : " ";
}

bool isPrintableAscii(char c) noexcept
{
    // Holds for signed and unsigned char alike: bytes from 0x80 are either negative or above 0x7E.
    return c >= 0x20 && c <= 0x7E;
}

// The length is at least 1 even on failure, so loops that advance by it end.
struct Decoded
{
    std::optional<char32_t> codePoint; // empty for an ill-formed sequence
    std::size_t length;                // bytes consumed; for an ill-formed sequence its maximal subpart
};

// Decodes one code point by the table of well-formed UTF-8 byte sequences.
Decoded decodeWellFormed(std::string_view text, std::size_t pos) noexcept
{
    auto const byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    auto const lead = byte(pos);
    if (lead < 0x80)
        return { lead, 1 };

    auto count = std::size_t { 0 };
    auto low = uint8_t { 0x80 };  // the range of the second byte
    auto high = uint8_t { 0xBF };
    auto value = char32_t { 0 };
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        count = 1;
        value = lead & 0x1F;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        count = 2;
        value = lead & 0x0F;
        // The narrowed second byte rules out overlong forms (after E0 and F0), surrogates (after
        // ED) and values above U+10FFFF (after F4). C0, C1 and F5-FF match no branch and fail
        // alone.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        count = 3;
        value = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    else
        return { std::nullopt, 1 };

    for (auto i = std::size_t { 1 }; i <= count; ++i)
    {
        if (pos + i >= text.size())
            return { std::nullopt, i };
        auto const b = byte(pos + i);
        auto const first = i == 1;
        // The offending byte is not consumed, since it may start a character. E2 82 41 fails at i
        // = 2 with length 2, and the next call decodes 41 as 'A'.
        if (b < (first ? low : 0x80) || b > (first ? high : 0xBF))
            return { std::nullopt, i };
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = value << 6 | (b & 0x3F);
    }
    return { value, count + 1 };
}

// The Unicode white space (the White_Space property).
bool isUnicodeWhiteSpace(char32_t c) noexcept
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
           || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
           || c == 0x3000;
}

} // namespace

std::string sanitizeText(std::string_view text, TextSanitizeMode mode)
{
    // Printable ASCII is in no range and passes in every mode, so the leading run is copied whole
    // without decoding.
    auto const prefix = static_cast<std::size_t>(std::ranges::find_if_not(text, isPrintableAscii) - text.begin());
    auto result = std::string();
    // A starting size, not a bound: a one-byte control may become the three bytes of U+FFFD.
    result.reserve(text.size());
    result.append(text.substr(0, prefix));

    auto afterCarriageReturn = false;
    for (auto pos = prefix; pos < text.size();)
    {
        auto const [codePoint, length] = decodeWellFormed(text, pos);
        auto const bytes = text.substr(pos, length);
        pos += length;
        if (!codePoint)
        {
            result += ReplacementCharacter;
            afterCarriageReturn = false;
            continue;
        }
        // The CR already became a line feed.
        auto const skip = mode == TextSanitizeMode::NormalizedMultiLine && afterCarriageReturn && *codePoint == '\n';
        // Set before the skip, so only the LF directly after a CR is swallowed: CR LF LF gives two
        // line feeds.
        afterCarriageReturn = *codePoint == '\r';
        if (skip)
            continue;
        switch (actionFor(*codePoint, mode))
        {
            case Action::Pass: result += bytes; break;
            case Action::Replace: result += ReplacementCharacter; break;
            case Action::Drop: break;
            case Action::Space: result += ' '; break;
            case Action::LineFeed: result += '\n'; break;
        }
    }

    if (trims(mode))
    {
        // Trimming works on the output, so blanks made from controls go as well. Text of nothing
        // but trimmed characters finds no end and becomes empty.
        auto const end = result.find_last_not_of(trimSet(mode));
        result.resize(end == std::string::npos ? 0 : end + 1);
    }
    return result;
}

bool isSanitized(std::string_view text, TextSanitizeMode mode) noexcept
{
    for (auto pos = std::size_t { 0 }; pos < text.size();)
    {
        auto const [codePoint, length] = decodeWellFormed(text, pos);
        if (!codePoint || actionFor(*codePoint, mode) != Action::Pass)
            return false;
        pos += length;
    }
    // The loop has already refused characters that would be rewritten; what remains is a last byte
    // that trimming would remove. Empty text counts as sanitized.
    return !(trims(mode) && !text.empty() && trimSet(mode).find(text.back()) != std::string_view::npos);
}

// Cuts trailing Unicode white space and returns a view into the caller's bytes. The end moves only
// past other characters, so inner blanks stay; an ill-formed sequence counts as text and is kept.
std::string_view acceptedTextPrefix(std::string_view text) noexcept
{
    auto end = std::size_t { 0 };
    for (auto pos = std::size_t { 0 }; pos < text.size();)
    {
        auto const [codePoint, length] = decodeWellFormed(text, pos);
        pos += length;
        if (!codePoint || !isUnicodeWhiteSpace(*codePoint))
            end = pos;
    }
    return text.substr(0, end);
}

namespace
{

void appendJsonCodePoint(std::string& out, char32_t c)
{
    switch (c)
    {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<uint32_t>(c));
    else
        unicode::appendUtf8(std::span(&c, 1), std::back_inserter(out));
}

} // namespace

std::string toJsonString(std::string_view text)
{
    auto result = std::string();
    result.reserve(text.size() + 2);
    result += '"';
    auto state = unicode::utf8_decoder_state {};
    for (auto const ch: text)
    {
        auto const byte = static_cast<uint8_t>(ch);
        // An ASCII byte inside an unfinished sequence must reach the decoder, which then reports
        // the sequence as broken.
        if (byte < 0x80 && !state.in_sequence())
        {
            appendJsonCodePoint(result, byte);
            continue;
        }
        auto const decoded = unicode::decode_utf8_byte(state, byte);
        if (auto const* complete = std::get_if<unicode::utf8_complete>(&decoded))
            appendJsonCodePoint(result, complete->value);
        else if (auto const* invalid = std::get_if<unicode::utf8_invalid>(&decoded))
        {
            appendJsonCodePoint(result, unicode::replacement_character);
            // A code point reported along with the error follows the replacement character, so it
            // is not lost.
            if (invalid->then)
                appendJsonCodePoint(result, *invalid->then);
        }
    }
    result += '"';
    return result;
}

} // namespace vtengine
