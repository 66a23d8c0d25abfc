#include <core/platform/TextConversion.h>

#include <fmt/format.h>

#include <iterator>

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

std::string escapeBytes(std::string_view bytes)
{
    auto out = std::string {};
    out.reserve(bytes.size());
    for (auto const byte: bytes)
    {
        switch (byte)
        {
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\x1b': out.append("\\e"); break;
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            default:
                if (byte >= 0x20 && byte <= 0x7E)
                    out.push_back(byte);
                else
                    fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(byte));
        }
    }
    return out;
}

} // namespace core::platform
