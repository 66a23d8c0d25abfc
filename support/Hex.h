#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace support
{

// The value of a hexadecimal digit of either case, or -1 for any other character.
constexpr int hexDigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr bool isHexDigit(char c) noexcept
{
    return hexDigitValue(c) >= 0;
}

// The bytes of a text of hexadecimal pairs of either case; nothing for an odd length or another
// character.
inline std::optional<std::string> decodeHexPairs(std::string_view text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2)
    {
        auto const high = hexDigitValue(text[i]);
        auto const low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

} // namespace support
