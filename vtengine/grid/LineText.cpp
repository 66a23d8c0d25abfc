/*
 * Turns a line's cells into UTF-8 by reading them from left to right, with each result built up in
 * one string. A request is first cut to the line's columns, and a uniform line is answered with
 * spaces alone, before any cell is read. Plain text then takes a byte loop if the line offers
 * single-byte cells; other lines, and all text with renditions, go through one shared cell visitor
 * that decides which cells count. Trimming works on the finished plain text.
 */
#include <vtengine/grid/LineText.h>

#include <unicode/utf8.h>

#include <algorithm>
#include <iterator>
#include <span>

namespace vtengine
{

namespace
{

// Each end is clamped by itself, so a range wholly outside the line collapses: 90 to 100 in 80
// columns gives 80 to 80. Reversed ends stay reversed or become equal, which is why callers test
// from >= to.
ColumnRange clampRange(ColumnOffset from, ColumnOffset to, ColumnCount size) noexcept
{
    return { std::clamp(*from, 0, *size), std::clamp(*to, 0, *size) };
}

// Visits the cells of the range that show something: visit(column, empty) for a cell with code points
// (the cells its character covers are passed over) and for an empty cell that is not a layout cell
// (wide-character or multi-cell continuation, wrap padding).
template <typename Visit>
void forEachShownCell(Line const& line, ColumnRange range, Visit visit)
{
    auto const end = std::min<int32_t>(range.to, static_cast<int32_t>(line.cellCount()));
    // Counts the columns still covered by the last character: width 2 sets it to 1, so one cell is
    // passed over. It starts at 0 even when the range begins inside a wide character; the
    // continuation flag then drops that cell.
    int skip = 0;
    for (auto i = range.from; i < end; ++i)
    {
        if (skip > 0)
        {
            --skip;
            continue;
        }
        auto const at = ColumnOffset(i);
        auto const empty = line.codepointCountAt(at) == 0;
        if (empty && containsAny(line.cellFlagsAt(at), LayoutFlags))
            continue;
        visit(at, empty);
        if (!empty)
            skip = line.widthAt(at) - 1;
    }
}

} // namespace

void cellText(Line const& line, ColumnOffset column, std::string& text)
{
    auto const count = line.codepointCountAt(column);
    if (count == 0)
        return;
    // A single code point is encoded from a local variable, without building a string for the
    // cluster.
    if (count == 1)
    {
        auto const codepoint = line.codepointAt(column);
        unicode::appendUtf8(std::span<char32_t const>(&codepoint, 1), std::back_inserter(text));
        return;
    }
    std::u32string codepoints;
    line.appendCodepoints(column, codepoints);
    unicode::appendUtf8(std::span<char32_t const>(codepoints.data(), codepoints.size()), std::back_inserter(text));
}

std::string toUtf8(Line const& line, ColumnOffset from, ColumnOffset to)
{
    auto const range = clampRange(from, to, line.size());
    if (range.from >= range.to)
        return {};
    if (line.isUniform())
        return std::string(static_cast<size_t>(range.to - range.from), ' ');

    std::string text;
    text.reserve(static_cast<size_t>(range.to - range.from));
    if (auto const bytes = line.singleByteCells(); !bytes.empty())
    {
        // One code point below U+0100 per one-column cell: the code points are the characters.
        auto const end = std::min<int32_t>(range.to, static_cast<int32_t>(bytes.size()));
        for (auto i = range.from; i < end; ++i)
        {
            auto const codepoint = bytes[static_cast<size_t>(i)];
            if (codepoint >= 0x80)
            {
                // Two-byte UTF-8: U+00E9 gives 0xC3, then 0xA9.
                text.push_back(static_cast<char>(0xC0 | (codepoint >> 6)));
                text.push_back(static_cast<char>(0x80 | (codepoint & 0x3F)));
            }
            else if (codepoint != 0)
                text.push_back(static_cast<char>(codepoint));
            else if (!containsAny(line.cellFlagsAt(ColumnOffset(i)), LayoutFlags))
                text.push_back(' ');
        }
        return text;
    }
    forEachShownCell(line, range, [&](ColumnOffset at, bool empty) {
        if (empty)
            text.push_back(' ');
        else
            cellText(line, at, text);
    });
    return text;
}

std::string toUtf8(Line const& line)
{
    return toUtf8(line, ColumnOffset(0), ColumnOffset::cast_from(line.size()));
}

std::string toUtf8Trimmed(Line const& line, bool stripLeading, bool stripTrailing)
{
    auto text = toUtf8(line);
    if (stripTrailing)
    {
        // The reverse search stops at the last character to keep, and base() points just past it.
        // Text of white space alone is erased whole.
        auto const end = std::find_if_not(text.rbegin(), text.rend(), isAsciiSpace);
        text.erase(end.base(), text.end());
    }
    if (stripLeading)
    {
        auto const begin = std::find_if_not(text.begin(), text.end(), isAsciiSpace);
        text.erase(text.begin(), begin);
    }
    return text;
}

std::string toUtf8WithSgr(Line const& line, ColumnOffset from, ColumnOffset to)
{
    auto const range = clampRange(from, to, line.size());
    if (range.from >= range.to)
        return {};
    if (line.isUniform())
    {
        auto const spaces = std::string(static_cast<size_t>(range.to - range.from), ' ');
        if (line.fillAttributes().isDefault())
            return spaces;
        return sgrSequence(line.fillAttributes()) + spaces + "\x1b[m";
    }

    std::string text;
    // Starting from the default rendition means that leading default cells get no sequence.
    auto current = GraphicsAttributes {};
    forEachShownCell(line, range, [&](ColumnOffset at, bool empty) {
        auto const attributes = line.attributesAt(at);
        if (attributes != current)
        {
            text += sgrSequence(attributes);
            current = attributes;
        }
        if (empty)
            text.push_back(' ');
        else
            cellText(line, at, text);
    });
    // If the last cell shown was already default, the change to it wrote its sequence and no reset
    // is needed.
    if (!current.isDefault())
        text += "\x1b[m";
    return text;
}

} // namespace vtengine
