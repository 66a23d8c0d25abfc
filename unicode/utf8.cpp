/*
 * Converts whole UTF-8 texts to UTF-32 or UTF-16 and encodes code points back into strings. Both
 * conversions share one loop that differs only in the ASCII kernel and in how a code point is
 * stored; the kernel takes blocks of ASCII, and the byte-wise decoder takes the rest. The string
 * functions size the result and leave the work to the raw conversions or to appendUtf8.
 */
#include <unicode/simd.h>
#include <unicode/utf8.h>

namespace unicode
{

namespace
{
    // Decodes bytes[0..count) into out with the byte-wise decoder, widening runs of pure ASCII with
    // the active vector kernel whenever the decoder is idle. put(c) writes one code point and
    // returns the new output position.
    template <typename Unit, typename Widen, typename Put>
    std::size_t convert(char const* bytes, std::size_t count, Unit* out, Widen widen, Put put) noexcept
    {
        std::size_t written = 0;
        utf8_decoder_state state {};
        std::size_t i = 0;
        while (i < count)
        {
            auto const byte = static_cast<std::uint8_t>(bytes[i]);
            // Inside a sequence a byte below 0x80 must reach the decoder, which has to report the
            // broken sequence first.
            if (!state.in_sequence() && byte < 0x80)
            {
                // A result of 0 means nothing was widened here; one byte is then copied by hand,
                // so the loop still advances.
                std::size_t const widened = widen(bytes + i, count - i, out + written);
                if (widened != 0)
                {
                    i += widened;
                    written += widened;
                    continue;
                }
                out[written++] = static_cast<Unit>(byte);
                ++i;
                continue;
            }
            auto const result = decode_utf8_byte(state, byte);
            ++i;
            if (auto const* complete = std::get_if<utf8_complete>(&result))
                written = put(out, written, complete->value);
            else if (auto const* invalid = std::get_if<utf8_invalid>(&result))
            {
                // The bytes of the broken sequence have written nothing yet, so a second value
                // still fits within one unit per byte: "C3 41" writes two for two bytes.
                written = put(out, written, replacement_character);
                if (invalid->then)
                    written = put(out, written, *invalid->then);
            }
        }
        // A sequence still open at the end of the input gives one U+FFFD, however many bytes it
        // had.
        if (finish_utf8(state))
            written = put(out, written, replacement_character);
        return written;
    }
} // namespace

std::size_t convert_utf8_to_utf32(char const* bytes, std::size_t count, char32_t* out) noexcept
{
    auto const widen = detail::active_kernels().widen_ascii_blocks32;
    return convert(bytes, count, out, widen, [](char32_t* o, std::size_t n, char32_t c) {
        o[n] = c;
        return n + 1;
    });
}

std::size_t convert_utf8_to_utf16(char const* bytes, std::size_t count, char16_t* out) noexcept
{
    auto const widen = detail::active_kernels().widen_ascii_blocks16;
    // The decoder yields only scalar values (no surrogates, nothing above U+10FFFF).
    return convert(bytes, count, out, widen, [](char16_t* o, std::size_t n, char32_t c) {
        if (c < 0x10000)
        {
            o[n] = static_cast<char16_t>(c);
            return n + 1;
        }
        // U+10FFFF, the highest value, gives 0xFFFFF >> 10 = 0x3FF and so DBFF, then DFFF.
        o[n] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        o[n + 1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        return n + 2;
    });
}

std::u32string utf8_to_utf32(std::string_view text)
{
    if (text.empty())
        return {};
    // Every byte yields at most one code point.
    std::u32string result(text.size(), U'\0');
    // Cuts off the unused tail: "E2 82 AC" reserves three code points and keeps one.
    result.resize(convert_utf8_to_utf32(text.data(), text.size(), result.data()));
    return result;
}

std::string to_utf8(char32_t codepoint)
{
    std::string result;
    appendUtf8(std::span<char32_t const>(&codepoint, 1), std::back_inserter(result));
    return result;
}

std::string utf32ToUtf8(std::u32string_view text)
{
    std::string result;
    appendUtf8(std::span<char32_t const>(text.data(), text.size()), std::back_inserter(result));
    return result;
}

} // namespace unicode
