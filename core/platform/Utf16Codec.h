/*
 * Converts in both directions one code point at a time, with no platform calls. The way in picks
 * the sequence length from the lead byte, checks the following bytes, and gives up on the whole
 * text at the first malformed sequence. The way out joins surrogate pairs, replaces unpaired ones
 * and so has no failure result. Unit is the caller's 16-bit character type, which lets one
 * template serve different string types.
 */
#pragma once

// Portable UTF-8 <-> UTF-16 conversion with the same results as the Windows converters: strict
// validation on the way in, U+FFFD for unpaired surrogates on the way out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core::platform::codec
{

// The UTF-16 form of well-formed UTF-8, or nothing (stray continuation bytes, truncated
// sequences, overlong forms, encoded surrogates, values above U+10FFFF).
template <typename Unit>
std::optional<std::basic_string<Unit>> utf8ToUtf16(std::string_view text)
{
    static_assert(sizeof(Unit) >= 2);
    auto out = std::basic_string<Unit> {};
    // Enough for any input: sequences of one to three bytes give one unit, those of four bytes
    // give two.
    out.reserve(text.size());
    auto const size = text.size();
    auto const byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    // The index is tested before the byte is read, so a sequence cut off at the end of the text
    // fails here instead of reading past it.
    auto const continuation = [&](std::size_t i, std::uint8_t low = 0x80, std::uint8_t high = 0xBF) {
        return i < size && byteAt(i) >= low && byteAt(i) <= high;
    };
    // No increment in the header: each branch moves i past the sequence it has read.
    for (auto i = std::size_t { 0 }; i < size;)
    {
        auto const lead = byteAt(i);
        char32_t codepoint = 0;
        if (lead < 0x80)
        {
            codepoint = lead;
            i += 1;
        }
        else if (lead >= 0xC2 && lead <= 0xDF)
        {
            // Leads C0 and C1 could encode nothing but overlong forms; they match no branch and
            // end in the final else, as do stray continuation bytes.
            if (!continuation(i + 1))
                return std::nullopt;
            // C3 A9: 03 shifted by 6 is C0, joined with 29 gives U+00E9.
            codepoint = (char32_t(lead & 0x1F) << 6) | (byteAt(i + 1) & 0x3F);
            i += 2;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            // E0 needs A0..BF (no overlong forms), ED needs 80..9F (no surrogates).
            auto const low = static_cast<std::uint8_t>(lead == 0xE0 ? 0xA0 : 0x80);
            auto const high = static_cast<std::uint8_t>(lead == 0xED ? 0x9F : 0xBF);
            if (!continuation(i + 1, low, high) || !continuation(i + 2))
                return std::nullopt;
            // E2 82 AC: 2000, 80 and 2C join to U+20AC.
            codepoint = (char32_t(lead & 0x0F) << 12) | (char32_t(byteAt(i + 1) & 0x3F) << 6) | (byteAt(i + 2) & 0x3F);
            i += 3;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            // F0 needs 90..BF (no overlong forms), F4 needs 80..8F (nothing above U+10FFFF).
            auto const low = static_cast<std::uint8_t>(lead == 0xF0 ? 0x90 : 0x80);
            auto const high = static_cast<std::uint8_t>(lead == 0xF4 ? 0x8F : 0xBF);
            if (!continuation(i + 1, low, high) || !continuation(i + 2) || !continuation(i + 3))
                return std::nullopt;
            codepoint = (char32_t(lead & 0x07) << 18) | (char32_t(byteAt(i + 1) & 0x3F) << 12)
                        | (char32_t(byteAt(i + 2) & 0x3F) << 6) | (byteAt(i + 3) & 0x3F);
            i += 4;
        }
        else
            return std::nullopt;

        if (codepoint < 0x10000)
            out.push_back(static_cast<Unit>(codepoint));
        else
        {
            // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the lower
            // ten, 0x200, give DE00.
            codepoint -= 0x10000;
            out.push_back(static_cast<Unit>(0xD800 + (codepoint >> 10)));
            out.push_back(static_cast<Unit>(0xDC00 + (codepoint & 0x3FF)));
        }
    }
    return out;
}

// The UTF-8 form of UTF-16 text. A surrogate without its partner becomes U+FFFD, so the result is
// well-formed for any input, and an empty view gives an empty string.
template <typename Unit>
std::string utf16ToUtf8(std::basic_string_view<Unit> text)
{
    static_assert(sizeof(Unit) >= 2);
    auto out = std::string {};
    // A starting size that fits ASCII; other text may take up to three bytes per unit and makes
    // the string grow.
    out.reserve(text.size());
    auto const append = [&](char32_t codepoint) {
        if (codepoint < 0x80)
            out.push_back(static_cast<char>(codepoint));
        else if (codepoint < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | (codepoint >> 6)));
            out.push_back(static_cast<char>(0x80 | (codepoint & 0x3F)));
        }
        else if (codepoint < 0x10000)
        {
            out.push_back(static_cast<char>(0xE0 | (codepoint >> 12)));
            out.push_back(static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (codepoint & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xF0 | (codepoint >> 18)));
            out.push_back(static_cast<char>(0x80 | ((codepoint >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (codepoint & 0x3F)));
        }
    };
    constexpr auto Replacement = char32_t { 0xFFFD };
    for (auto i = std::size_t { 0 }; i < text.size(); ++i)
    {
        // Cut to 16 bits first, so that a signed or wider Unit cannot spread its sign into the
        // code point.
        auto const unit = static_cast<char32_t>(static_cast<std::uint16_t>(text[i]));
        // A high surrogate as the last unit has no partner to read and falls through to the
        // replacement.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size())
        {
            auto const next = static_cast<char32_t>(static_cast<std::uint16_t>(text[i + 1]));
            if (next >= 0xDC00 && next <= 0xDFFF)
            {
                // D83D DE00: 0x10000 + 0xF400 + 0x200 is U+1F600.
                append(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                // Steps over the low surrogate; the loop's own increment covers the high one.
                ++i;
                continue;
            }
        }
        // A high surrogate with no low one after it is replaced alone and the next unit is read
        // afresh: D83D 0041 gives EF BF BD 41.
        append(unit >= 0xD800 && unit <= 0xDFFF ? Replacement : unit);
    }
    return out;
}

} // namespace core::platform::codec
