/*
 * Holds the text conversions that are shared by the platforms: path to and from UTF-8, and the
 * escaping of bytes as printable ASCII. The UTF-8 and UTF-16 converters called here have one
 * implementation per platform.
 */
#include <core/platform/TextConversion.h>

#include <fmt/format.h>

#include <iterator>

namespace core::platform
{

std::string utf16ToUtf8(Utf16String const& text)
{
    // The explicit view selects the other overload; passing text itself would call this function
    // again without end.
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
    // Converted on POSIX too, where the result serves as the validity check alone, so both
    // platforms reject the same text.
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

void appendEscapedBytes(std::string& out, std::string_view bytes, ByteEscape form)
{
    for (auto const ch: bytes)
    {
        // Plain char may be signed; 0xFF would then be -1 and miss the range tests and the
        // two-digit hex form.
        auto const byte = static_cast<unsigned char>(ch);
        switch (byte)
        {
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case 0x1B: out.append("\\e"); break;
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            default:
                // Octal is padded to three digits, so NUL before "7" gives \0007 and the digit
                // stays separate.
                if (byte >= 0x20 && byte <= 0x7E)
                    out.push_back(ch);
                else if (form == ByteEscape::Hex)
                    fmt::format_to(std::back_inserter(out), "\\x{:02x}", byte);
                else
                    fmt::format_to(std::back_inserter(out), "\\{:03o}", byte);
        }
    }
}

std::string escapeBytes(std::string_view bytes)
{
    auto out = std::string {};
    out.reserve(bytes.size());
    appendEscapedBytes(out, bytes);
    return out;
}

} // namespace core::platform
