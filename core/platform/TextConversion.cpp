#include <core/platform/TextConversion.h>

#include <fmt/format.h>

namespace core::platform
{

std::string utf16ToUtf8(Utf16String const& text)
{
    return utf16ToUtf8(Utf16StringView { text });
}

std::string pathToUtf8(std::filesystem::path const& path)
{
#if defined(_WIN32)
    return utf16ToUtf8(Utf16StringView { path.native() });
#else
    return path.native();
#endif
}

std::expected<std::filesystem::path, std::error_code> pathFromUtf8(std::string_view text)
{
    auto wide = utf8ToUtf16(text);
    if (!wide)
        return std::unexpected(wide.error());
#if defined(_WIN32)
    return std::filesystem::path { std::move(*wide) };
#else
    // The native form of a path is the bytes themselves.
    return std::filesystem::path { std::string { text } };
#endif
}

} // namespace core::platform
