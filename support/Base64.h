#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// Base64 in the standard alphabet of RFC 4648 (A-Z, a-z, 0-9, '+', '/').
//
// Decoding is lenient by design: only the longest prefix of alphabet characters is read, so
// the '=' padding or any other byte ends the input; a final group of two or three characters
// gives one or two bytes and a lone final character gives nothing. Callers that receive
// base64 from a child therefore never fail, they just get what the prefix holds.
namespace support::base64
{

// An upper bound for the bytes that decode() writes for text.
[[nodiscard]] std::size_t decodedSize(std::string_view text) noexcept;

// Decodes text into output, which must hold decodedSize(text) bytes; returns the bytes written.
std::size_t decode(std::string_view text, std::span<char> output) noexcept;

[[nodiscard]] std::string decodeToString(std::string_view text);

// '='-padded: n bytes give 4 * ceil(n / 3) characters.
[[nodiscard]] std::string encode(std::string_view bytes);

} // namespace support::base64
