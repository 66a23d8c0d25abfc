#include <core/platform/TextConversion.h>
#include <core/platform/Utf16Codec.h>

#include <fmt/format.h>

namespace core::platform
{

std::expected<Utf16String, std::error_code> utf8ToUtf16(std::string_view text)
{
    auto converted = codec::utf8ToUtf16<Utf16Char>(text);
    if (!converted)
        return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    return std::move(*converted);
}

std::string utf16ToUtf8(Utf16StringView text)
{
    return codec::utf16ToUtf8(text);
}

std::string windowsErrorText(std::uint32_t code)
{
    // glibc answers "Unknown error N" for numbers it has no text for; codes above INT_MAX wrap to
    // negative numbers, which it does not know either.
    constexpr std::string_view UnknownPrefix = "Unknown error";
    auto text = std::system_category().message(static_cast<int>(code));
    if (text.empty() || text.starts_with(UnknownPrefix))
        return fmt::format("unknown error {}", code);
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    return text;
}

std::string errorMessage(std::error_code const& error)
{
    return error.message();
}

} // namespace core::platform
