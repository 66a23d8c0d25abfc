/*
 * Converts between bytes and base64 text through two constant tables, the second derived from the
 * first at compile time. Decoding first measures the usable prefix, and the size bound and the
 * decode loop both rest on that measurement, so they agree on where the input ends.
 */
#include <support/Base64.h>

#include <support/Precondition.h>

#include <array>
#include <cstdint>

namespace support::base64
{

namespace
{

constexpr std::string_view Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte in the alphabet, or NotInAlphabet.
constexpr uint8_t NotInAlphabet = 0xFF;
// Has an entry for all 256 byte values, so a lookup by unsigned byte needs no range check.
constexpr std::array<uint8_t, 256> DecodeTable = [] {
    auto table = std::array<uint8_t, 256> {};
    table.fill(NotInAlphabet);
    for (auto i = std::size_t { 0 }; i < Alphabet.size(); ++i)
        table[static_cast<uint8_t>(Alphabet[i])] = static_cast<uint8_t>(i);
    return table;
}();

std::size_t alphabetPrefixLength(std::string_view text) noexcept
{
    auto length = std::size_t { 0 };
    while (length < text.size() && DecodeTable[static_cast<uint8_t>(text[length])] != NotInAlphabet)
        ++length;
    return length;
}

} // namespace

std::size_t decodedSize(std::string_view text) noexcept
{
    // Adding 2 rounds a tail of two or three characters up to a whole group, while a lone one adds
    // nothing: 5 characters give 7 / 4 * 3 = 3, and 6 give 6, though decode() then writes only 4.
    return (alphabetPrefixLength(text) + 2) / 4 * 3;
}

std::size_t decode(std::string_view text, std::span<char> output) noexcept
{
    auto const length = alphabetPrefixLength(text);
    KESTRANE_EXPECTS(output.size() >= (length + 2) / 4 * 3);
    auto const value = [&](std::size_t i) { return uint32_t { DecodeTable[static_cast<uint8_t>(text[i])] }; };
    auto written = std::size_t { 0 };
    auto i = std::size_t { 0 };
    for (; i + 4 <= length; i += 4)
    {
        // Four 6-bit values form 24 bits, first character highest: "TWFu" is 19, 22, 5, 46, which
        // gives 0x4D616E, "Man".
        auto const bits = value(i) << 18 | value(i + 1) << 12 | value(i + 2) << 6 | value(i + 3);
        output[written++] = static_cast<char>(bits >> 16);
        output[written++] = static_cast<char>(bits >> 8 & 0xFF);
        output[written++] = static_cast<char>(bits & 0xFF);
    }
    auto const rest = length - i;
    if (rest >= 2)
    {
        // The tail keeps the bit positions of a full group, and leftover low bits are dropped:
        // "TQ" gives just "M".
        auto bits = value(i) << 18 | value(i + 1) << 12;
        if (rest == 3)
            bits |= value(i + 2) << 6;
        output[written++] = static_cast<char>(bits >> 16);
        if (rest == 3)
            output[written++] = static_cast<char>(bits >> 8 & 0xFF);
    }
    return written;
}

std::string decodeToString(std::string_view text)
{
    auto result = std::string(decodedSize(text), '\0');
    result.resize(decode(text, result));
    return result;
}

std::string encode(std::string_view bytes)
{
    auto result = std::string();
    result.reserve((bytes.size() + 2) / 3 * 4);
    // Without the cast to unsigned, a negative char would sign-extend and push the alphabet index
    // out of range.
    auto const byte = [&](std::size_t i) { return uint32_t { static_cast<uint8_t>(bytes[i]) }; };
    auto i = std::size_t { 0 };
    for (; i + 3 <= bytes.size(); i += 3)
    {
        auto const bits = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        result += Alphabet[bits >> 18];
        result += Alphabet[bits >> 12 & 0x3F];
        result += Alphabet[bits >> 6 & 0x3F];
        result += Alphabet[bits & 0x3F];
    }
    auto const rest = bytes.size() - i;
    if (rest != 0)
    {
        // Missing bytes count as zero bits, so "M" becomes "TQ==".
        auto bits = byte(i) << 16;
        if (rest == 2)
            bits |= byte(i + 1) << 8;
        result += Alphabet[bits >> 18];
        result += Alphabet[bits >> 12 & 0x3F];
        result += rest == 2 ? Alphabet[bits >> 6 & 0x3F] : '=';
        result += '=';
    }
    return result;
}

} // namespace support::base64
