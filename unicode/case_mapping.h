#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Case mapping by the Unicode Character Database 17.0.0: simple and full mappings without context
// or language.
namespace unicode
{

struct case_pair
{
    std::uint32_t codepoint;
    std::uint32_t mapped;
};

// A full mapping of up to three code points; count 0 means the code point maps to itself.
struct case_mapping
{
    std::array<char32_t, 3> codepoints {};
    std::uint8_t count = 0;

    [[nodiscard]] constexpr bool empty() const noexcept { return count == 0; }
    [[nodiscard]] constexpr std::u32string_view view() const noexcept { return { codepoints.data(), count }; }
};

struct full_case_entry
{
    std::uint32_t codepoint;
    case_mapping mapping;
};

} // namespace unicode
