/*
 * Answers whether a code point has a given Unicode property, general category or emoji property by
 * looking it up in generated tables. The two switches do no more than choose the table for the
 * enumerator, and the remaining functions each have one fixed table. No state is kept, so an
 * answer depends on the arguments and the tables alone.
 */
#include <unicode/binary_properties.h>
#include <unicode/generated/ucd_tables.h>

namespace unicode
{

// These properties overlap, so one code point can give true for several of them: 'A' is
// Alphabetic, Cased, Uppercase and ID_Start at once.
bool has_derived_property(derived_property property, char32_t c) noexcept
{
    using namespace tables;
    // There is no default label, so a compiler that checks switches over enumerations can point
    // out an enumerator that was added without a case.
    switch (property)
    {
        case derived_property::Alphabetic: return contains(derived_alphabetic, c);
        case derived_property::Case_Ignorable: return contains(derived_case_ignorable, c);
        case derived_property::Cased: return contains(derived_cased, c);
        case derived_property::Changes_When_Casefolded: return contains(derived_changes_when_casefolded, c);
        // Covers a change in any direction: 'A' changes when lowercased or casefolded, 'a' when
        // uppercased or titlecased, and both belong here.
        case derived_property::Changes_When_Casemapped: return contains(derived_changes_when_casemapped, c);
        case derived_property::Changes_When_Lowercased: return contains(derived_changes_when_lowercased, c);
        case derived_property::Changes_When_Titlecased: return contains(derived_changes_when_titlecased, c);
        case derived_property::Changes_When_Uppercased: return contains(derived_changes_when_uppercased, c);
        case derived_property::Default_Ignorable_Code_Point: return contains(derived_default_ignorable_code_point, c);
        case derived_property::Grapheme_Base: return contains(derived_grapheme_base, c);
        case derived_property::Grapheme_Extend: return contains(derived_grapheme_extend, c);
        case derived_property::Grapheme_Link: return contains(derived_grapheme_link, c);
        // Wider than ID_Start: the digit '1' may continue an identifier but not begin one.
        case derived_property::ID_Continue: return contains(derived_id_continue, c);
        case derived_property::ID_Start: return contains(derived_id_start, c);
        // Not the same as the category Lowercase_Letter: the small Roman numeral U+2170 is
        // Lowercase, yet its category is Letter_Number.
        case derived_property::Lowercase: return contains(derived_lowercase, c);
        case derived_property::Math: return contains(derived_math, c);
        case derived_property::Uppercase: return contains(derived_uppercase, c);
        // The XID pair is adjusted to hold up under compatibility normalisation, so it differs
        // from the ID pair for a few characters and has its own tables.
        case derived_property::XID_Continue: return contains(derived_xid_continue, c);
        case derived_property::XID_Start: return contains(derived_xid_start, c);
    }
    // Reached when the argument holds a value outside the enumerators, as a cast from an integer
    // can produce.
    return false;
}

// In contrast to the derived properties, general categories exclude one another: Unicode gives
// each code point exactly one. A broader class such as all letters or all punctuation therefore
// takes several calls.
bool has_property(general_category g, char32_t c) noexcept
{
    using namespace tables;
    switch (g)
    {
        // Has no table and is false for any code point; it is distinct from Unassigned below,
        // which is a real category with its own table.
        case general_category::Unspecified: return false;
        case general_category::Close_Punctuation: return contains(category_close_punctuation, c);
        case general_category::Connector_Punctuation: return contains(category_connector_punctuation, c);
        case general_category::Control: return contains(category_control, c);
        case general_category::Currency_Symbol: return contains(category_currency_symbol, c);
        case general_category::Dash_Punctuation: return contains(category_dash_punctuation, c);
        // Numbers are spread over three categories: '5' is a Decimal_Number, the Roman numeral
        // U+2167 a Letter_Number and the fraction U+00BD an Other_Number.
        case general_category::Decimal_Number: return contains(category_decimal_number, c);
        case general_category::Enclosing_Mark: return contains(category_enclosing_mark, c);
        case general_category::Final_Punctuation: return contains(category_final_punctuation, c);
        case general_category::Format: return contains(category_format, c);
        case general_category::Initial_Punctuation: return contains(category_initial_punctuation, c);
        case general_category::Letter_Number: return contains(category_letter_number, c);
        case general_category::Line_Separator: return contains(category_line_separator, c);
        case general_category::Lowercase_Letter: return contains(category_lowercase_letter, c);
        case general_category::Math_Symbol: return contains(category_math_symbol, c);
        case general_category::Modifier_Letter: return contains(category_modifier_letter, c);
        case general_category::Modifier_Symbol: return contains(category_modifier_symbol, c);
        case general_category::Nonspacing_Mark: return contains(category_nonspacing_mark, c);
        case general_category::Open_Punctuation: return contains(category_open_punctuation, c);
        case general_category::Other_Letter: return contains(category_other_letter, c);
        case general_category::Other_Number: return contains(category_other_number, c);
        case general_category::Other_Punctuation: return contains(category_other_punctuation, c);
        case general_category::Other_Symbol: return contains(category_other_symbol, c);
        case general_category::Paragraph_Separator: return contains(category_paragraph_separator, c);
        case general_category::Private_Use: return contains(category_private_use, c);
        case general_category::Space_Separator: return contains(category_space_separator, c);
        case general_category::Spacing_Mark: return contains(category_spacing_mark, c);
        // Surrogates are not characters, but a char32_t can hold their values, so the question can
        // arise.
        case general_category::Surrogate: return contains(category_surrogate, c);
        case general_category::Titlecase_Letter: return contains(category_titlecase_letter, c);
        case general_category::Unassigned: return contains(category_unassigned, c);
        case general_category::Uppercase_Letter: return contains(category_uppercase_letter, c);
    }
    // As above, for values outside the enumerators.
    return false;
}

// Wider than what is drawn as emoji by default: the digits and '#' have this property because they
// can begin keycap sequences. is_emoji_presentation is the narrower test.
bool is_emoji(char32_t c) noexcept { return contains(tables::emoji_set_emoji, c); }
bool is_emoji_component(char32_t c) noexcept { return contains(tables::emoji_set_emoji_component, c); }
bool is_emoji_modifier(char32_t c) noexcept { return contains(tables::emoji_set_emoji_modifier, c); }
// Tells which characters can take a skin tone; the modifiers that supply the tone are the set
// tested above.
bool is_emoji_modifier_base(char32_t c) noexcept { return contains(tables::emoji_set_emoji_modifier_base, c); }
bool is_emoji_presentation(char32_t c) noexcept { return contains(tables::emoji_set_emoji_presentation, c); }
// Used by the rules for grapheme clusters to keep emoji joined by U+200D together; it also takes
// in code points reserved for future emoji.
bool is_extended_pictographic(char32_t c) noexcept { return contains(tables::emoji_set_extended_pictographic, c); }
// True for characters such as '(' whose shape is mirrored in right-to-left text; it does not tell
// which character is the mirror image.
bool is_bidi_mirrored(char32_t c) noexcept { return contains(tables::bidi_mirrored, c); }

} // namespace unicode
