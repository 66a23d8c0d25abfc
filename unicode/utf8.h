#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// UTF-8 decoding one byte at a time, bulk conversion from UTF-8, and encoding into UTF-8.
//
// Decoding follows the Unicode recommended practice for ill-formed input: every maximal subpart of
// a broken sequence becomes one U+FFFD, overlong forms, encoded surrogates and values above
// U+10FFFF are never produced, and a byte that breaks a sequence is not swallowed: it is decoded
// afresh (so "C3 41" gives U+FFFD and then "A").
namespace unicode
{

inline constexpr char32_t replacement_character = 0xFFFD;

// The sequence in progress; all zero when idle (a value-initialised state is idle).
struct utf8_decoder_state
{
    std::uint32_t value = 0;           // code point bits gathered so far
    std::uint32_t expected_length = 0; // byte count of the sequence in progress (2, 3 or 4); 0 when idle
    std::uint32_t length = 0;          // bytes of the current sequence seen so far

    [[nodiscard]] constexpr bool in_sequence() const noexcept { return expected_length != 0; }
    friend constexpr bool operator==(utf8_decoder_state const&, utf8_decoder_state const&) = default;
};

// A broken sequence or a byte that cannot start one: deliver U+FFFD. When a byte broke an open
// sequence, `then` holds what that byte decodes to afresh (the byte itself below 0x80, or U+FFFD
// for a byte that cannot start a sequence either); deliver it after the U+FFFD. When the byte
// starts a new sequence instead, `then` is empty and the state holds that sequence.
struct utf8_invalid
{
    std::optional<char32_t> then;
    friend constexpr bool operator==(utf8_invalid const&, utf8_invalid const&) = default;
};

struct utf8_incomplete
{
    friend constexpr bool operator==(utf8_incomplete const&, utf8_incomplete const&) = default;
};

struct utf8_complete
{
    char32_t value;
    friend constexpr bool operator==(utf8_complete const&, utf8_complete const&) = default;
};

// Index 0 invalid, 1 incomplete, 2 complete.
using utf8_decode_result = std::variant<utf8_invalid, utf8_incomplete, utf8_complete>;

namespace detail
{
    // Allowed range of the second byte of a sequence, from its lead byte (the rest are 0x80-0xBF).
    constexpr bool second_byte_allowed(utf8_decoder_state const& state, std::uint8_t byte) noexcept
    {
        if (state.expected_length == 3 && state.value == 0x0)
            return byte >= 0xA0 && byte <= 0xBF; // E0: no overlong forms
        if (state.expected_length == 3 && state.value == 0xD)
            return byte >= 0x80 && byte <= 0x9F; // ED: no surrogates
        if (state.expected_length == 4 && state.value == 0x0)
            return byte >= 0x90 && byte <= 0xBF; // F0: no overlong forms
        if (state.expected_length == 4 && state.value == 0x4)
            return byte >= 0x80 && byte <= 0x8F; // F4: nothing above U+10FFFF
        return byte >= 0x80 && byte <= 0xBF;
    }

    // The idle rules; only lead bytes C2-F4 start a sequence (C0, C1 and F5-FF only ever appear in
    // overlong forms or beyond U+10FFFF).
    constexpr utf8_decode_result decode_utf8_idle(utf8_decoder_state& state, std::uint8_t byte) noexcept
    {
        state.length = 1;
        if (byte < 0x80)
            return utf8_complete { byte };
        if (byte >= 0xC2 && byte <= 0xDF)
        {
            state.expected_length = 2;
            state.value = byte & 0x1Fu;
            return utf8_incomplete {};
        }
        if (byte >= 0xE0 && byte <= 0xEF)
        {
            state.expected_length = 3;
            state.value = byte & 0x0Fu;
            return utf8_incomplete {};
        }
        if (byte >= 0xF0 && byte <= 0xF4)
        {
            state.expected_length = 4;
            state.value = byte & 0x07u;
            return utf8_incomplete {};
        }
        state = {};
        return utf8_invalid {};
    }
} // namespace detail

// Feeds one byte. Never fails, never allocates.
constexpr utf8_decode_result decode_utf8_byte(utf8_decoder_state& state, std::uint8_t byte) noexcept
{
    if (!state.in_sequence())
        return detail::decode_utf8_idle(state, byte);

    bool const continues = state.length == 1 ? detail::second_byte_allowed(state, byte) : (byte & 0xC0) == 0x80;
    if (!continues)
    {
        // The sequence so far is one maximal subpart: one U+FFFD, then the byte on its own.
        state = {};
        auto const fresh = detail::decode_utf8_idle(state, byte);
        if (auto const* complete = std::get_if<utf8_complete>(&fresh))
            return utf8_invalid { complete->value };
        if (std::holds_alternative<utf8_invalid>(fresh))
            return utf8_invalid { replacement_character };
        return utf8_invalid {};
    }

    state.value = (state.value << 6) | (byte & 0x3Fu);
    ++state.length;
    if (state.length < state.expected_length)
        return utf8_incomplete {};
    char32_t const result = state.value;
    state = {};
    return utf8_complete { result };
}

// Ends the input: true when a sequence was cut off (deliver one U+FFFD for it). Leaves the state idle.
constexpr bool finish_utf8(utf8_decoder_state& state) noexcept
{
    bool const truncated = state.in_sequence();
    state = {};
    return truncated;
}

// Decodes a whole text, calling emit(char32_t) for each code point, with U+FFFD for ill-formed
// input, including a sequence cut off at the end.
template <typename Emit>
constexpr void decode_utf8(std::string_view text, Emit&& emit)
{
    utf8_decoder_state state {};
    for (char const ch: text)
    {
        auto const result = decode_utf8_byte(state, static_cast<std::uint8_t>(ch));
        if (auto const* complete = std::get_if<utf8_complete>(&result))
            emit(complete->value);
        else if (auto const* invalid = std::get_if<utf8_invalid>(&result))
        {
            emit(replacement_character);
            if (invalid->then)
                emit(*invalid->then);
        }
    }
    if (finish_utf8(state))
        emit(replacement_character);
}

// Bulk conversion; `out` has room for one code point (or one UTF-16 unit) per input byte. Returns the
// number written. Pure ASCII blocks are widened with vector instructions where the CPU has them;
// every path gives the result of decode_utf8.
std::size_t convert_utf8_to_utf32(char const* bytes, std::size_t count, char32_t* out) noexcept;
std::size_t convert_utf8_to_utf16(char const* bytes, std::size_t count, char16_t* out) noexcept;

std::u32string utf8_to_utf32(std::string_view text);

// Appends the UTF-8 encoding of every code point without validating it: a surrogate gets three
// bytes, a value above U+10FFFF four bytes with its bits above bit 20 dropped.
template <typename OutputIterator>
constexpr OutputIterator appendUtf8(std::span<char32_t const> codepoints, OutputIterator out)
{
    for (char32_t const c: codepoints)
    {
        auto const v = static_cast<std::uint32_t>(c);
        if (v <= 0x7F)
            *out++ = static_cast<char>(v);
        else if (v <= 0x7FF)
        {
            *out++ = static_cast<char>(0xC0 | ((v >> 6) & 0x1F));
            *out++ = static_cast<char>(0x80 | (v & 0x3F));
        }
        else if (v <= 0xFFFF)
        {
            *out++ = static_cast<char>(0xE0 | ((v >> 12) & 0x0F));
            *out++ = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (v & 0x3F));
        }
        else
        {
            *out++ = static_cast<char>(0xF0 | ((v >> 18) & 0x07));
            *out++ = static_cast<char>(0x80 | ((v >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (v & 0x3F));
        }
    }
    return out;
}

std::string to_utf8(char32_t codepoint);

// A new UTF-8 string of every code point of `text`, encoded as appendUtf8 does.
std::string utf32ToUtf8(std::u32string_view text);

} // namespace unicode
