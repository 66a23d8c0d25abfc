/*
 * Turns raw bytes into printable ASCII on one line, escaping quotes and backslashes too, so an
 * escape differs from the same characters in the input.
 */
#include <pty/Pty.h>

#include <fmt/format.h>

namespace pty
{

std::string traceForm(std::string_view bytes)
{
    auto text = std::string {};
    text.reserve(bytes.size());
    for (auto const ch: bytes)
    {
        // Where `char` is signed, a byte such as 0xE9 would be negative; unsigned, it prints as
        // \xe9.
        auto const byte = static_cast<unsigned char>(ch);
        switch (byte)
        {
            case '\t': text += "\\t"; break;
            case '\n': text += "\\n"; break;
            case '\r': text += "\\r"; break;
            case 0x1B: text += "\\e"; break;
            case '"': text += "\\\""; break;
            case '\\': text += "\\\\"; break;
            default:
                if (byte < 32 || byte > 126)
                    fmt::format_to(std::back_inserter(text), "\\x{:02x}", byte);
                else
                    text += ch;
        }
    }
    return text;
}

} // namespace pty
