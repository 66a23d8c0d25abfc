#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Cleaning text that comes from the child (command lines, prompts, captured output) before it
// is shown where control and bidirectional formatting characters must not act.
namespace vtengine
{

enum class TextSanitizeMode : uint8_t
{
    VisibleSingleLine = 0,   // controls become U+FFFD: status line and gutter texts
    MultiLine = 1,           // tabs and line feeds kept, other controls dropped
    SingleLine = 2,          // every control dropped
    BlankSingleLine = 3,     // tabs and line breaks become spaces, trailing spaces trimmed
    NormalizedMultiLine = 4, // CR and CR LF become LF, trailing spaces, tabs and line feeds trimmed
};

// Ill-formed UTF-8 becomes one U+FFFD per maximal ill-formed subsequence in every mode, and
// line and paragraph separators and bidirectional controls always become U+FFFD.
[[nodiscard]] std::string sanitizeText(std::string_view text, TextSanitizeMode mode);

// Whether sanitizeText would return the text unchanged.
[[nodiscard]] bool isSanitized(std::string_view text, TextSanitizeMode mode) noexcept;

// The text without its trailing Unicode white space.
[[nodiscard]] std::string_view acceptedTextPrefix(std::string_view text) noexcept;

// A JSON string literal, quotation marks included. Ill-formed UTF-8 becomes U+FFFD; a sequence
// cut off at the end is dropped.
[[nodiscard]] std::string toJsonString(std::string_view text);

} // namespace vtengine
