#pragma once

#include <fmt/format.h>

#include <iterator>
#include <string>
#include <string_view>

namespace vtengine
{

// How a byte without a printable escape is written.
enum class ByteEscape
{
    Hex,   // \x7f, as log lines quote data strings
    Octal, // \177, as terminfo source writes it
};

// Appends bytes with TAB, LF, CR and ESC as \t, \n, \r and \e, the quotation mark and the
// backslash behind a backslash, and every other byte outside 0x20-0x7E escaped as asked.
inline void appendEscaped(std::string& out, std::string_view bytes, ByteEscape form)
{
    for (char const ch: bytes)
    {
        auto const byte = static_cast<unsigned char>(ch);
        switch (byte)
        {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case 0x1B: out += "\\e"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (byte >= 0x20 && byte <= 0x7E)
                    out += ch;
                else if (form == ByteEscape::Hex)
                    fmt::format_to(std::back_inserter(out), "\\x{:02x}", byte);
                else
                    fmt::format_to(std::back_inserter(out), "\\{:03o}", byte);
        }
    }
}

} // namespace vtengine
