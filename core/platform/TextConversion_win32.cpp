/*
 * Implements the UTF-16 conversions and the system error messages on the Win32 API. Each
 * conversion calls its API function twice, first to measure and then to fill a string of that
 * size. Malformed UTF-8 is an error on the way in, while the way out has no error to return and
 * gives an empty string if the call fails.
 */
#include <core/platform/TextConversion.h>

#include <support/Precondition.h>

#include <fmt/format.h>

#include <climits>
#include <memory>

#include <windows.h>

namespace core::platform
{

std::expected<Utf16String, std::error_code> utf8ToUtf16(std::string_view text)
{
    // The API treats a length of 0 as an error, so empty text is answered before it.
    if (text.empty())
        return Utf16String {};
    // The API takes its lengths as int, and the cast below relies on this bound.
    KESTRANE_EXPECTS(text.size() <= INT_MAX);
    auto const length = static_cast<int>(text.size());
    // MB_ERR_INVALID_CHARS makes malformed input fail; without it the API would put replacement
    // characters in its place.
    auto const needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (needed <= 0)
        return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    auto result = Utf16String(static_cast<std::size_t>(needed), L'\0');
    auto const written = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, result.data(), needed);
    if (written != needed)
        return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    return result;
}

std::string utf16ToUtf8(Utf16StringView text)
{
    if (text.empty())
        return {};
    KESTRANE_EXPECTS(text.size() <= INT_MAX);
    auto const length = static_cast<int>(text.size());
    // With flags 0 an unpaired surrogate becomes U+FFFD instead of an error.
    auto const needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return {};
    auto result = std::string(static_cast<std::size_t>(needed), '\0');
    auto const written = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), needed, nullptr, nullptr);
    result.resize(static_cast<std::size_t>(written > 0 ? written : 0));
    return result;
}

std::string windowsErrorText(std::uint32_t code)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, to be freed with LocalFree. IGNORE_INSERTS leaves marks such as %1 alone, as no
    // arguments are passed for them.
    auto const length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                       nullptr,
                                       code,
                                       0,
                                       reinterpret_cast<wchar_t*>(&buffer),
                                       0,
                                       nullptr);
    if (length == 0)
    {
        if (buffer)
            LocalFree(buffer);
        return fmt::format("unknown error {}", code);
    }
    // Released on every road, the conversion's exceptions included.
    auto const release = std::unique_ptr<wchar_t, decltype(&LocalFree)>(buffer, &LocalFree);
    auto text = Utf16StringView { buffer, length };
    // System messages usually end in a line break. Text of nothing but white space gives npos and
    // so an empty result.
    auto const end = text.find_last_not_of(L" \t\r\n");
    return utf16ToUtf8(text.substr(0, end == Utf16StringView::npos ? 0 : end + 1));
}

std::string errorMessage(std::error_code const& error)
{
    if (error.category() == std::system_category())
        return windowsErrorText(static_cast<std::uint32_t>(error.value()));
    return error.message();
}

} // namespace core::platform
