#pragma once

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

} // namespace support
