/*
 * Finds case mappings by binary search in sorted tables and builds string conversion and caseless
 * comparison on them. A full mapping is looked up in its own table first and falls back to the
 * simple mapping, and an empty result stands for a code point that maps to itself. The UTF-32
 * conversions append one mapping after another, while the UTF-8 forms decode, convert and encode
 * again. The comparisons fold both texts completely before comparing them, so they allocate
 * memory. Nothing is kept between calls.
 */
#include <unicode/case_mapping.h>
#include <unicode/codepoint_properties.h>
#include <unicode/generated/ucd_tables.h>
#include <unicode/range_tables.h>
#include <unicode/utf8.h>
#include <unicode/word_segmenter.h>

#include <algorithm>
#include <cstring>

namespace unicode
{

namespace
{
    // Needs a table in ascending order of codepoint. The result points into the table, or is null
    // when c has no entry.
    template <typename Entry, std::size_t N>
    Entry const* find(std::array<Entry, N> const& table, char32_t c) noexcept
    {
        auto const cp = static_cast<std::uint32_t>(c);
        auto const i = std::lower_bound(table.begin(), table.end(), cp,
                                        [](Entry const& entry, std::uint32_t value) { return entry.codepoint < value; });
        // lower_bound stops at the first entry not below cp, which for an unlisted code point is
        // the next higher one or the end, so both must be ruled out.
        return i != table.end() && i->codepoint == cp ? &*i : nullptr;
    }

    template <std::size_t N>
    char32_t simple(std::array<case_pair, N> const& table, char32_t c) noexcept
    {
        auto const* entry = find(table, c);
        return entry ? static_cast<char32_t>(entry->mapped) : c;
    }

    // The full table goes first because its entries override the simple mapping: U+00DF has no
    // simple uppercase, but its full one is the two code points "SS". A code point without an
    // entry, such as U+0061, takes the simple result U+0041 with count 1.
    template <std::size_t N>
    case_mapping full(std::array<full_case_entry, N> const& table, char32_t c, char32_t (*simpleMapping)(char32_t) noexcept) noexcept
    {
        if (auto const* entry = find(table, c))
            return entry->mapping;
        char32_t const mapped = simpleMapping(c);
        // An unchanged code point is reported as empty, so callers have to supply c themselves.
        if (mapped == c)
            return {};
        return case_mapping { { mapped, 0, 0 }, 1 };
    }

    void append_mapping(std::u32string& out, case_mapping const& mapping, char32_t c)
    {
        // Without this branch every code point that maps to itself would vanish from the output.
        if (mapping.empty())
            out += c;
        else
            out += mapping.view();
    }

    std::u32string convert(std::u32string_view text, case_mapping (*mapping)(char32_t) noexcept)
    {
        std::u32string result;
        // One slot per input code point is only a first guess, as a mapping may append up to three
        // and make the string grow.
        result.reserve(text.size());
        for (char32_t const c: text)
            append_mapping(result, mapping(c), c);
        return result;
    }
} // namespace

char32_t to_lower(char32_t c) noexcept
{
    // ASCII capitals skip the search: U+0041 + 0x20 = U+0061. Everything else, other ASCII
    // included, goes to the table.
    if (c >= U'A' && c <= U'Z')
        return c + 0x20;
    return simple(tables::simple_lowercase_table, c);
}

char32_t to_upper(char32_t c) noexcept
{
    if (c >= U'a' && c <= U'z')
        return c - 0x20;
    return simple(tables::simple_uppercase_table, c);
}

char32_t to_title(char32_t c) noexcept
{
    // For ASCII letters titlecase equals uppercase, hence the same offset as in to_upper.
    if (c >= U'a' && c <= U'z')
        return c - 0x20;
    return simple(tables::simple_titlecase_table, c);
}

char32_t to_casefold(char32_t c) noexcept
{
    if (c >= U'A' && c <= U'Z')
        return c + 0x20;
    return simple(tables::simple_casefold_table, c);
}

case_mapping full_lowercase(char32_t c) noexcept
{
    return full(tables::full_lowercase_table, c, to_lower);
}

case_mapping full_uppercase(char32_t c) noexcept
{
    return full(tables::full_uppercase_table, c, to_upper);
}

case_mapping full_titlecase(char32_t c) noexcept
{
    return full(tables::full_titlecase_table, c, to_title);
}

case_mapping full_casefold(char32_t c) noexcept
{
    return full(tables::full_casefold_table, c, to_casefold);
}

std::u32string lowercase(std::u32string_view text)
{
    return convert(text, full_lowercase);
}

std::u32string uppercase(std::u32string_view text)
{
    return convert(text, full_uppercase);
}

std::u32string casefold(std::u32string_view text)
{
    return convert(text, full_casefold);
}

std::u32string titlecase(std::u32string_view text)
{
    std::u32string result;
    result.reserve(text.size());
    if (text.empty())
        return result;
    word_segmenter words(text);
    while (true)
    {
        // Set anew for each word, so each word gets its own titlecased letter.
        bool awaitingCasedLetter = true;
        for (char32_t const c: *words)
        {
            // Digits, marks and punctuation are copied and leave the flag set, so the word "3rd"
            // becomes "3Rd".
            if (!is_cased_letter(c))
                result += c;
            else if (awaitingCasedLetter)
            {
                append_mapping(result, full_titlecase(c), c);
                awaitingCasedLetter = false;
            }
            else
                append_mapping(result, full_lowercase(c), c);
        }
        // Tested after the word is written and before stepping on, so the last word is not lost.
        if (!words.codepoints_available())
            break;
        ++words;
    }
    return result;
}

std::string lowercase(std::string_view text)
{
    return utf32ToUtf8(lowercase(utf8_to_utf32(text)));
}

std::string uppercase(std::string_view text)
{
    return utf32ToUtf8(uppercase(utf8_to_utf32(text)));
}

std::string titlecase(std::string_view text)
{
    return utf32ToUtf8(titlecase(utf8_to_utf32(text)));
}

std::string casefold(std::string_view text)
{
    return utf32ToUtf8(casefold(utf8_to_utf32(text)));
}

int casefold_compare(std::string_view a, std::string_view b)
{
    auto const foldedA = casefold(a);
    auto const foldedB = casefold(b);
    auto const common = std::min(foldedA.size(), foldedB.size());
    if (common != 0)
    {
        // Only the sign of this value has a meaning. Byte order in UTF-8 is also code point order,
        // so no decoding is needed.
        if (int const difference = std::memcmp(foldedA.data(), foldedB.data(), common); difference != 0)
            return difference;
    }
    if (foldedA.size() == foldedB.size())
        return 0;
    // With equal common parts the shorter text sorts first: "ab" against "ABC" gives -1.
    return foldedA.size() < foldedB.size() ? -1 : 1;
}

int casefold_compare(std::u32string_view a, std::u32string_view b)
{
    auto const foldedA = casefold(a);
    auto const foldedB = casefold(b);
    auto const common = std::min(foldedA.size(), foldedB.size());
    for (std::size_t i = 0; i < common; ++i)
    {
        auto const x = static_cast<std::uint32_t>(foldedA[i]);
        auto const y = static_cast<std::uint32_t>(foldedB[i]);
        // Comparing instead of subtracting keeps the result at exactly -1 or 1, with no conversion
        // of an unsigned difference to int.
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (foldedA.size() == foldedB.size())
        return 0;
    return foldedA.size() < foldedB.size() ? -1 : 1;
}

bool casefold_equal(std::string_view a, std::string_view b)
{
    return casefold_compare(a, b) == 0;
}

bool casefold_equal(std::u32string_view a, std::u32string_view b)
{
    return casefold_compare(a, b) == 0;
}

bool changes_when_lowercased(char32_t c) noexcept
{
    return to_lower(c) != c || !full_lowercase(c).empty();
}

bool changes_when_uppercased(char32_t c) noexcept
{
    // The second test catches code points that only the full mapping changes, such as U+00DF.
    return to_upper(c) != c || !full_uppercase(c).empty();
}

bool changes_when_titlecased(char32_t c) noexcept
{
    return to_title(c) != c || !full_titlecase(c).empty();
}

bool changes_when_casefolded(char32_t c) noexcept
{
    return to_casefold(c) != c || !full_casefold(c).empty();
}

bool is_case_ignorable(char32_t c) noexcept
{
    auto const& properties = codepoint_properties::get(c);
    switch (properties.general_category)
    {
        case general_category::Enclosing_Mark:
        case general_category::Format:
        case general_category::Modifier_Letter:
        case general_category::Modifier_Symbol:
        case general_category::Nonspacing_Mark: return true;
        default: break;
    }
    // Catches punctuation that the categories above do not cover, such as the apostrophe U+0027,
    // whose Word_Break is Single_Quote.
    return properties.word_break == word_break::MidLetter || properties.word_break == word_break::MidNumLet
           || properties.word_break == word_break::Single_Quote;
}

// titlecase relies on this test, so symbols with a case mapping, such as the circled letter
// U+24D0, are copied there unchanged.
bool is_cased_letter(char32_t c) noexcept
{
    auto const category = general_category_of(c);
    return category == general_category::Lowercase_Letter || category == general_category::Titlecase_Letter
           || category == general_category::Uppercase_Letter;
}

} // namespace unicode
