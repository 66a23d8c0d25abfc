#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace vtengine
{

// The 94- and 96-character graphic sets that can be designated into G0-G3.
enum class CharsetId : uint8_t
{
    Special = 0, // DEC Special Graphics
    British = 1,
    Dutch = 2,
    Finnish = 3,
    French = 4,
    FrenchCanadian = 5,
    German = 6,
    NorwegianDanish = 7,
    Spanish = 8,
    Swedish = 9,
    Swiss = 10,
    USASCII = 11,
    Technical = 12,             // DEC Technical
    IsoLatin1Supplemental = 13, // the upper half of ISO 8859-1
};

// The code point each 7-bit code maps to.
using CharsetMapping = std::array<char32_t, 128>;

// The constant table of a set, or null for an id beyond the last set.
[[nodiscard]] CharsetMapping const* charsetMapping(CharsetId id) noexcept;

// The 94-character set an SCS designator's final byte names, if any.
[[nodiscard]] std::optional<CharsetId> charsetOfDesignator(char finalByte) noexcept;

} // namespace vtengine
