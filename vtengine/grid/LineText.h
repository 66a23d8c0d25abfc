#pragma once

// The text forms of a line: the text of one cell, the plain UTF-8 text of a column range, the same
// trimmed, and the text decorated with SGR sequences that reproduce each cell's rendition. They read a
// constant line only.

#include <vtengine/grid/Line.h>

#include <cstdint>
#include <string>

namespace vtengine
{

// The white space that trimming removes: the ASCII set; bytes of multi-byte UTF-8 sequences never count.
constexpr bool isAsciiSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Columns from `from` up to `to`, exclusive.
struct ColumnRange
{
    int32_t from = 0;
    int32_t to = 0;
};

// Appends the cell's UTF-8 text: its first code point, then its extra ones; nothing for an empty cell.
// A uniform line must not be asked.
void cellText(Line const& line, ColumnOffset column, std::string& text);

// The plain text of the columns from `from` up to `to` (each clamped to the line): one character per
// character shown, a space for an empty cell, nothing for the cells a character covers or for wrap
// padding.
[[nodiscard]] std::string toUtf8(Line const& line, ColumnOffset from, ColumnOffset to);
[[nodiscard]] std::string toUtf8(Line const& line);
[[nodiscard]] std::string toUtf8Trimmed(Line const& line, bool stripLeading = true, bool stripTrailing = true);

// The text of the columns with an SGR sequence before every change of rendition; it ends in the
// default rendition.
[[nodiscard]] std::string toUtf8WithSgr(Line const& line, ColumnOffset from, ColumnOffset to);

} // namespace vtengine
