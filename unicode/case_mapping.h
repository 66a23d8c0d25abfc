#pragma once

#include <array>
#include <cstdint>
#include <string>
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

// Simple mappings: one code point to one; unmapped code points map to themselves.
char32_t to_lower(char32_t c) noexcept;
char32_t to_upper(char32_t c) noexcept;
char32_t to_title(char32_t c) noexcept;
char32_t to_casefold(char32_t c) noexcept;

// Full mappings (up to three code points); empty when the code point maps to itself.
case_mapping full_lowercase(char32_t c) noexcept;
case_mapping full_uppercase(char32_t c) noexcept;
case_mapping full_titlecase(char32_t c) noexcept;
case_mapping full_casefold(char32_t c) noexcept;

// String conversions by the full mappings. Titlecasing works word by word (UAX #29 words): the first
// cased letter of a word is titlecased, the other cased letters are lowercased. The UTF-8 forms
// decode with utf8_to_utf32 (ill-formed input becomes U+FFFD).
std::string lowercase(std::string_view text);
std::string uppercase(std::string_view text);
std::string titlecase(std::string_view text);
std::string casefold(std::string_view text);
std::u32string lowercase(std::u32string_view text);
std::u32string uppercase(std::u32string_view text);
std::u32string titlecase(std::u32string_view text);
std::u32string casefold(std::u32string_view text);

// Case-insensitive comparison by full case folding, without normalisation: negative, zero or
// positive (bytes compared as unsigned for UTF-8; -1, 0 or 1 for UTF-32).
int casefold_compare(std::string_view a, std::string_view b);
int casefold_compare(std::u32string_view a, std::u32string_view b);
bool casefold_equal(std::string_view a, std::string_view b);
bool casefold_equal(std::u32string_view a, std::u32string_view b);

// Whether the code point's own simple or full mapping changes it.
bool changes_when_lowercased(char32_t c) noexcept;
bool changes_when_uppercased(char32_t c) noexcept;
bool changes_when_titlecased(char32_t c) noexcept;
bool changes_when_casefolded(char32_t c) noexcept;

// The Case_Ignorable property.
bool is_case_ignorable(char32_t c) noexcept;
// General category Lu, Ll or Lt (not the Cased property).
bool is_cased_letter(char32_t c) noexcept;

} // namespace unicode
