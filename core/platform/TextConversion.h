#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace core::platform
{

// UTF-16 as the platform meets it: wchar_t on Windows, char16_t elsewhere (where wchar_t is 32 bits).
#if defined(_WIN32)
using Utf16Char = wchar_t;
#else
using Utf16Char = char16_t;
#endif
using Utf16String = std::basic_string<Utf16Char>;
using Utf16StringView = std::basic_string_view<Utf16Char>;

// Strict: text that is not well-formed UTF-8 gives std::errc::illegal_byte_sequence.
// NUL bytes are ordinary characters.
std::expected<Utf16String, std::error_code> utf8ToUtf16(std::string_view text);

// Forgiving: an unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(Utf16StringView text);
std::string utf16ToUtf8(Utf16String const& text);

// The system's message for an error number (GetLastError or an HRESULT on Windows, errno
// elsewhere) without trailing white space, or "unknown error {}" when the system has none.
std::string windowsErrorText(std::uint32_t code);

// The message of an error code; Windows system errors through windowsErrorText.
std::string errorMessage(std::error_code const& error);

// The UTF-8 form of a path's native text.
std::string pathToUtf8(std::filesystem::path const& path);

// A path from UTF-8 text; text that is not well-formed UTF-8 gives the conversion's error.
std::expected<std::filesystem::path, std::error_code> pathFromUtf8(std::string_view text);

// How escapeBytes writes a byte that has no escape of its own.
enum class ByteEscape
{
    Hex,   // \x7f, as log lines quote data
    Octal, // \177, as terminfo source writes it
};

// Appends bytes as printable ASCII: TAB, LF, CR and ESC as \t \n \r \e, the double quote and
// the backslash behind a backslash, other bytes outside 0x20..0x7E in the given form.
void appendEscapedBytes(std::string& out, std::string_view bytes, ByteEscape form = ByteEscape::Hex);

// The bytes as appendEscapedBytes writes them, with \x and two lower-case hex digits.
std::string escapeBytes(std::string_view bytes);

} // namespace core::platform
