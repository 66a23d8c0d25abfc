/*
 * Translates character codes to Unicode code points, with one table for each character set. The
 * tables are built at compile time, as identity tables with some codes replaced, apart from the
 * Latin-1 one, which is shifted. At run time charsetOfDesignator turns the last byte of a
 * designation sequence into a CharsetId, and charsetMapping turns that id into a pointer to its
 * table. In the tables 0 means that the code maps to nothing. The order of Mappings must follow
 * CharsetId, as the id is used as the index.
 */
#include <vtengine/vt/Charsets.h>

#include <cstddef>
#include <initializer_list>
#include <utility>

namespace vtengine
{

namespace
{

    using Override = std::pair<char32_t, char32_t>; // code, code point

    // Identity except for the given codes; DEL maps to nothing in every set.
    constexpr CharsetMapping mapping(std::initializer_list<Override> overrides)
    {
        // Overrides are written last so that they replace the identity entries. With the single
        // override 0x23 to 0xA3, '#' becomes the pound sign while 'A' stays 'A'. An override
        // beyond the end of the table would stop the constexpr tables from compiling.
        CharsetMapping table {};
        for (char32_t code = 0; code < table.size(); ++code)
            table[code] = code;
        table[0x7F] = 0;
        for (auto const& [code, codePoint]: overrides)
            table[code] = codePoint;
        return table;
    }

    // Consecutive code points starting at `first`.
    template <std::size_t N>
    constexpr CharsetMapping mappingFrom(char32_t first, std::array<char32_t, N> const& codePoints)
    {
        // Starting from the plain table keeps codes outside the given range as they are, and DEL
        // as nothing.
        auto table = mapping({});
        for (std::size_t i = 0; i < N; ++i)
            table[first + i] = codePoints[i];
        return table;
    }

    constexpr CharsetMapping isoLatin1Supplemental()
    {
        // Everything outside 0x20 to 0x7E stays 0 here, control codes included, where the other
        // sets keep those as identity. Inside the range 0x41 becomes 0xC1, and the highest result
        // is 0xFE.
        CharsetMapping table {};
        for (char32_t code = 0x20; code < 0x7F; ++code)
            table[code] = code + 0x80;
        return table;
    }

    constexpr std::array<char32_t, 31> SpecialGraphics {
        0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B, 0x2518,
        0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524,
        0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
    };

    // Placed at 0x21, so the 94 entries end at 0x7E. Entries of 0x0020 show a blank and must stay,
    // because removing one would shift all codes after it. For example, 'a' is 0x61, entry 64,
    // which is alpha (0x03B1).
    constexpr std::array<char32_t, 94> Technical {
        0x23B7, 0x250C, 0x2500, 0x2320, 0x2321, 0x2502, 0x23A1, 0x23A3, // 0x21-0x28
        0x23A4, 0x23A6, 0x23A7, 0x23A9, 0x23AB, 0x23AD, 0x23A8, 0x23AC, // 0x29-0x30
        0x2264, 0x2502, 0x23A2, 0x23A5, 0x23A7, 0x23A9, 0x23AA, 0x23AA, // 0x31-0x38
        0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7, 0x00F7, 0x0020, // 0x39-0x40
        0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, // 0x41-0x48
        0x0399, 0x03B8, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F, 0x03A0, // 0x49-0x50
        0x0398, 0x03A1, 0x03A3, 0x03A4, 0x0020, 0x03A8, 0x03A9, 0x039E, // 0x51-0x58
        0x03A5, 0x0396, 0x2190, 0x2191, 0x2192, 0x2193, 0x005F, 0x0020, // 0x59-0x60
        0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, // 0x61-0x68
        0x03B9, 0x03B8, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x2202, 0x03C0, // 0x69-0x70
        0x03C8, 0x03C1, 0x03C3, 0x03C4, 0x0020, 0x0192, 0x03C9, 0x03BE, // 0x71-0x78
        0x03C5, 0x03B6, 0x2039, 0x007C, 0x203A, 0x223C,                 // 0x79-0x7E
    };

    // Indexed by CharsetId.
    constexpr std::array<CharsetMapping, 14> Mappings {
        mappingFrom(0x60, SpecialGraphics),
        mapping({ { 0x23, 0xA3 } }),
        mapping({ { 0x23, 0xA3 },
                  { 0x40, 0xBE },
                  { 0x5C, 0xBD },
                  { 0x5D, 0x7C },
                  { 0x7B, 0xA8 },
                  { 0x7C, 0x66 },
                  { 0x7D, 0xBC },
                  { 0x7E, 0xB4 } }),
        mapping({ { 0x5B, 0xC4 },
                  { 0x5C, 0xD6 },
                  { 0x5D, 0xC5 },
                  { 0x5E, 0xDC },
                  { 0x60, 0xE9 },
                  { 0x7B, 0xE4 },
                  { 0x7C, 0xF6 },
                  { 0x7D, 0xE5 },
                  { 0x7E, 0xFC } }),
        mapping({ { 0x23, 0xA3 },
                  { 0x40, 0xE0 },
                  { 0x5B, 0xB0 },
                  { 0x5C, 0xE7 },
                  { 0x5D, 0xA7 },
                  { 0x7B, 0xE9 },
                  { 0x7C, 0xF9 },
                  { 0x7D, 0xE8 },
                  { 0x7E, 0xA8 } }),
        mapping({ { 0x40, 0xE0 },
                  { 0x5B, 0xE2 },
                  { 0x5C, 0xE7 },
                  { 0x5D, 0xEA },
                  { 0x5E, 0xEE },
                  { 0x60, 0xF4 },
                  { 0x7B, 0xE9 },
                  { 0x7C, 0xF9 },
                  { 0x7D, 0xE8 },
                  { 0x7E, 0xFB } }),
        mapping({ { 0x40, 0xA7 },
                  { 0x5B, 0xC4 },
                  { 0x5C, 0xD6 },
                  { 0x5D, 0xDC },
                  { 0x7B, 0xE4 },
                  { 0x7C, 0xF6 },
                  { 0x7D, 0xFC },
                  { 0x7E, 0xDF } }),
        mapping({ { 0x40, 0xC4 },
                  { 0x5B, 0xC6 },
                  { 0x5C, 0xD8 },
                  { 0x5D, 0xC5 },
                  { 0x5E, 0xDC },
                  { 0x60, 0xE4 },
                  { 0x7B, 0xE6 },
                  { 0x7C, 0xF8 },
                  { 0x7D, 0xE5 },
                  { 0x7E, 0xFC } }),
        mapping({ { 0x23, 0xA3 },
                  { 0x40, 0xA7 },
                  { 0x5B, 0xA1 },
                  { 0x5C, 0xD1 },
                  { 0x5D, 0xBF },
                  { 0x7B, 0xB0 },
                  { 0x7C, 0xF1 },
                  { 0x7D, 0xE7 } }),
        mapping({ { 0x40, 0xC9 },
                  { 0x5B, 0xC4 },
                  { 0x5C, 0xD6 },
                  { 0x5D, 0xC5 },
                  { 0x5E, 0xDC },
                  { 0x60, 0xE9 },
                  { 0x7B, 0xE4 },
                  { 0x7C, 0xF6 },
                  { 0x7D, 0xE5 },
                  { 0x7E, 0xFC } }),
        mapping({ { 0x23, 0xF9 },
                  { 0x40, 0xE0 },
                  { 0x5B, 0xE9 },
                  { 0x5C, 0xE7 },
                  { 0x5D, 0xEA },
                  { 0x5E, 0xEE },
                  { 0x5F, 0xE8 },
                  { 0x60, 0xF4 },
                  { 0x7B, 0xE4 },
                  { 0x7C, 0xF6 },
                  { 0x7D, 0xFC },
                  { 0x7E, 0xFB } }),
        mapping({}),
        mappingFrom(0x21, Technical),
        isoLatin1Supplemental(),
    };

} // namespace

CharsetMapping const* charsetMapping(CharsetId id) noexcept
{
    // An id past the last table gives null, so callers must check the result before using it.
    // Otherwise the pointer refers to a constant table and is valid for the whole run.
    auto const index = static_cast<std::size_t>(id);
    return index < Mappings.size() ? &Mappings[index] : nullptr;
}

std::optional<CharsetId> charsetOfDesignator(char finalByte) noexcept
{
    // Takes only the final byte; the caller has already handled the ESC and the byte that picks
    // the slot. In "\033(0" the '0' selects the line-drawing set, and in "\033(B" the 'B' returns
    // to ASCII. Case matters.
    switch (finalByte)
    {
        case '0': return CharsetId::Special;
        case '4': return CharsetId::Dutch;
        case '=': return CharsetId::Swiss;
        case '>': return CharsetId::Technical;
        case 'A': return CharsetId::British;
        case 'B': return CharsetId::USASCII;
        case 'C': return CharsetId::Finnish;
        case 'E': return CharsetId::NorwegianDanish;
        case 'H': return CharsetId::Swedish;
        case 'K': return CharsetId::German;
        case 'Q': return CharsetId::FrenchCanadian;
        case 'R': return CharsetId::French;
        case 'Z': return CharsetId::Spanish;
        // An unknown byte is reported as nothing and not as USASCII, so the caller can tell it
        // from a real request for ASCII.
        default: return std::nullopt;
    }
}

} // namespace vtengine
