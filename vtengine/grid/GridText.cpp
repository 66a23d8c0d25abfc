// Logical lines (a line and the continuation lines below it), positions within them, text extraction,
// word boundaries and matching across wrapped lines.

#include <vtengine/grid/Grid.h>

#include <unicode/case_mapping.h>

#include <algorithm>


namespace vtengine
{

namespace
{

constexpr bool isAsciiSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct ColumnRange
{
    int32_t from;
    int32_t to; // exclusive
};

// Walks the lines of a logical range with each line's column range; stops at the range's end.
template <typename Visit>
void walkRange(LogicalRange const& range, int32_t width, Visit visit)
{
    for (auto i = *range.firstLine; i <= *range.lastLine; ++i)
    {
        auto const e = int64_t { i - *range.firstLine } * width;
        if (range.toOffset && e >= *range.toOffset)
            return;
        auto const upper = range.toOffset ? std::min<int64_t>(e + width, *range.toOffset) : e + width;
        auto const columns = ColumnRange { static_cast<int32_t>(std::max<int64_t>(range.fromOffset, e) - e),
                                           static_cast<int32_t>(upper - e) };
        if (columns.from >= columns.to)
            continue;
        if (!visit(LineOffset(i), columns))
            return;
    }
}

} // namespace

LineOffset Grid::findLogicalLineStart(LineOffset line) const noexcept
{
    while (line > addressableTop() && lineAt(line).isWrapped())
        --line;
    return line;
}

LineOffset Grid::findLogicalLineEnd(LineOffset start, LineOffset bottom) const noexcept
{
    auto line = start;
    while (line < bottom && lineAt(line + LineOffset(1)).isWrapped())
        ++line;
    return line;
}

bool Grid::isContinuationLine(LineOffset offset) const noexcept
{
    return offset > addressableTop() && offset < boxed_cast<LineOffset>(_pageSize.lines) && lineAt(offset).isWrapped();
}

int64_t Grid::logicalColumnOffset(CellLocation location) const noexcept
{
    auto const start = findLogicalLineStart(location.line);
    return int64_t { *location.line - *start } * *_pageSize.columns + *location.column;
}

CellLocation Grid::locationOfLogicalOffset(LineOffset start, int64_t offset, LineOffset bottom) const noexcept
{
    auto const columns = int64_t { *_pageSize.columns };
    auto const location = CellLocation { LineOffset::cast_from(*start + offset / columns), ColumnOffset::cast_from(offset % columns) };
    auto const last = CellLocation { findLogicalLineEnd(start, bottom), ColumnOffset::cast_from(columns - 1) };
    return std::min(location, last);
}

bool Grid::isBlankRange(LogicalRange const& range) const
{
    auto blank = true;
    walkRange(range, *_pageSize.columns, [&](LineOffset offset, ColumnRange columns) {
        auto const& line = lineAt(offset);
        if (line.isUniform())
            return true;
        auto const end = std::min(columns.to, *line.size());
        for (auto column = columns.from; column < end; ++column)
        {
            if (!line.isBlankAt(ColumnOffset(column)))
            {
                blank = false;
                return false;
            }
        }
        return true;
    });
    return blank;
}

std::string Grid::extractText(LogicalRange const& range, int mode, size_t maximumLength) const
{
    std::string text;
    walkRange(range, *_pageSize.columns, [&](LineOffset offset, ColumnRange columns) {
        auto const& line = lineAt(offset);
        text += mode == 1 ? line.toUtf8WithSgr(ColumnOffset(columns.from), ColumnOffset(columns.to))
                          : line.toUtf8(ColumnOffset(columns.from), ColumnOffset(columns.to));
        return text.size() <= maximumLength;
    });
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

std::vector<LogicalRange> Grid::splitIntoLogicalLines(LogicalRange const& range) const
{
    std::vector<LogicalRange> ranges;
    for (auto a = range.firstLine; a <= range.lastLine;)
    {
        auto const e = findLogicalLineEnd(a, range.lastLine);
        ranges.push_back(LogicalRange { a,
                                        e,
                                        a == range.firstLine ? range.fromOffset : 0,
                                        e == range.lastLine ? range.toOffset : std::nullopt });
        a = e + LineOffset(1);
    }
    if (!ranges.empty() && ranges.back().toOffset && isBlankRange(ranges.back()))
        ranges.pop_back();
    return ranges;
}

std::u32string Grid::extractCodepoints(CellLocation from, CellLocation to) const
{
    if (from.line > to.line)
        std::swap(from, to);
    std::u32string codepoints;
    auto const lastColumn = *_pageSize.columns - 1;
    for (auto i = from.line; i <= to.line; ++i)
    {
        auto const& line = lineAt(i);
        if (i != from.line && !isContinuationLine(i))
            codepoints.push_back(U'\n');
        auto const first = i == from.line ? *from.column : 0;
        auto const last = (i == to.line && *to.column <= lastColumn) ? *to.column : lastColumn;
        for (auto column = std::max(first, 0); column <= last && column < *line.size(); ++column)
        {
            auto const at = ColumnOffset(column);
            if (containsAny(line.cellFlagsAt(at), LayoutFlags))
                continue;
            if (line.codepointCountAt(at) == 0)
                codepoints.push_back(U' ');
            else
                line.appendCodepoints(at, codepoints);
        }
    }
    return codepoints;
}

std::string Grid::lineTextTrimmed(LineOffset line) const
{
    auto text = lineText(line);
    while (!text.empty() && isAsciiSpace(text.back()))
        text.pop_back();
    return text;
}

std::string Grid::pageText() const
{
    std::string text;
    text.reserve(static_cast<size_t>(*_pageSize.lines) * static_cast<size_t>(*_pageSize.columns + 1));
    for (auto i = 0; i < *_pageSize.lines; ++i)
    {
        text += lineText(LineOffset(i));
        text += '\n';
    }
    return text;
}

std::vector<std::string> Grid::linesText(LineOffset first, LineOffset last, bool decorated, bool fullWidth) const
{
    first = std::max(first, addressableTop());
    last = std::min(last, boxed_cast<LineOffset>(_pageSize.lines) - LineOffset(1));
    std::vector<std::string> texts;
    for (auto i = first; i <= last; ++i)
    {
        auto const& line = lineAt(i);
        auto const end = fullWidth ? ColumnOffset::cast_from(_pageSize.columns) : ColumnOffset::cast_from(line.contentLength());
        texts.push_back(decorated ? line.toUtf8WithSgr(ColumnOffset(0), end) : line.toUtf8(ColumnOffset(0), end));
    }
    return texts;
}

std::string Grid::allLinesText() const
{
    std::string text;
    text.reserve(static_cast<size_t>(*_pageSize.columns + 1) * unbox<size_t>(_linesUsed));
    for (size_t i = 0; i < _lines.size(); ++i)
    {
        text += _lines[static_cast<ptrdiff_t>(i)].toUtf8();
        text += '\n';
    }
    return text;
}

bool Grid::isDelimiterAt(CellLocation location, std::span<char32_t const> delimiters) const noexcept
{
    auto const& line = lineAt(location.line);
    auto column = std::min(location.column, ColumnOffset::cast_from(_pageSize.columns) - ColumnOffset(1));
    auto const isDelimiter = [&](char32_t codepoint) {
        return std::find(delimiters.begin(), delimiters.end(), codepoint) != delimiters.end();
    };
    if (line.isUniform())
        return true;
    auto flags = line.cellFlagsAt(column);
    if (contains(flags, CellFlag::WrapPadding))
        return !isContinuationLine(location.line + LineOffset(1));
    if (contains(flags, CellFlag::WideCharContinuation) && !contains(flags, CellFlag::MulticellContinuation))
    {
        while (*column > 0 && line.isWideCharContinuationAt(column))
            --column;
    }
    if (line.codepointCountAt(column) != 0)
        return isDelimiter(line.codepointAt(column));
    if (line.imageFragmentAt(column) != nullptr)
        return isDelimiter(0);
    return true;
}

std::pair<CellLocation, CellLocation> Grid::wordRangeAt(CellLocation location, std::span<char32_t const> delimiters) const noexcept
{
    auto const lastColumn = ColumnOffset::cast_from(_pageSize.columns) - ColumnOffset(1);
    auto begin = location;
    while (true)
    {
        auto previous = begin;
        if (*begin.column >= 1)
            previous.column = begin.column - ColumnOffset(1);
        else if (isContinuationLine(begin.line))
            previous = CellLocation { begin.line - LineOffset(1), lastColumn };
        else
            break;
        if (isDelimiterAt(previous, delimiters))
            break;
        begin = previous;
    }
    auto end = location;
    while (true)
    {
        auto next = end;
        if (end.column < lastColumn)
            next.column = end.column + ColumnOffset(1);
        else if (isContinuationLine(end.line + LineOffset(1)))
            next = CellLocation { end.line + LineOffset(1), ColumnOffset(0) };
        else
            break;
        if (isDelimiterAt(next, delimiters))
            break;
        end = next;
    }
    return { begin, end };
}

TextMatch Grid::matchTextAt(std::u32string_view pattern, CellLocation start, bool caseSensitive) const
{
    if (pattern.empty())
        return { start, false };
    auto location = start;
    auto last = start;
    auto matchedAny = false;
    while (true)
    {
        auto const& line = lineAt(location.line);
        if (location.column >= ColumnOffset::cast_from(line.size()))
        {
            if (*location.line < *_pageSize.lines - 1 && lineAt(location.line + LineOffset(1)).isWrapped())
            {
                location = CellLocation { location.line + LineOffset(1), ColumnOffset(0) };
                continue;
            }
            return { last, false };
        }
        if (line.isUniform())
            return { last, false };
        if (containsAny(line.cellFlagsAt(location.column), LayoutFlags))
        {
            if (!matchedAny)
                return { last, false };
            ++location.column;
            continue;
        }
        auto const count = line.codepointCountAt(location.column);
        if (count == 0 || count > pattern.size())
            return { last, false };
        std::u32string cluster;
        line.appendCodepoints(location.column, cluster);
        for (size_t k = 0; k < cluster.size(); ++k)
        {
            auto const codepoint = caseSensitive ? cluster[k] : unicode::to_lower(cluster[k]);
            if (codepoint != pattern[k])
                return { last, false };
        }
        pattern.remove_prefix(cluster.size());
        matchedAny = true;
        auto const width = std::max<int32_t>(1, line.widthAt(location.column));
        location.column += ColumnOffset(width);
        last = CellLocation { location.line, std::min(location.column, ColumnOffset::cast_from(line.size())) - ColumnOffset(1) };
        if (pattern.empty())
            return { last, true };
    }
}

LineOffset Grid::logicalLinesTop(LineCount n) const noexcept
{
    auto const bottom = *_pageSize.lines - 1;
    if (*n <= 0)
        return LineOffset(bottom);
    auto offset = bottom;
    auto stepped = 0;
    auto counted = 0;
    while (offset >= *addressableTop())
    {
        auto const wrapped = lineAt(LineOffset(offset)).isWrapped();
        ++stepped;
        --offset;
        if (!wrapped && ++counted == *n)
        {
            while (offset >= *addressableTop() && lineAt(LineOffset(offset)).isWrapped())
            {
                ++stepped;
                --offset;
            }
            break;
        }
    }
    return std::max(LineOffset(bottom - stepped), addressableTop());
}

} // namespace vtengine
