// The text of lines and logical lines, word boundaries and matching across wrapped lines.

#include <vtengine/grid/GridText.h>

#include <unicode/case_mapping.h>

#include <algorithm>

namespace vtengine
{

namespace
{

// Walks the lines of a logical range with each line's column range; stops at the range's end.
template <typename Visit>
void walkRange(LogicalRange const& range, int32_t width, Visit visit)
{
    // The loop includes lastLine; a lastLine above firstLine visits nothing. With width 80,
    // fromOffset 100 and toOffset 170, the first line gets columns 100 to 80 and is skipped, the
    // second 20 to 80, the third 0 to 10, and a fourth ends the walk.
    for (auto i = *range.firstLine; i <= *range.lastLine; ++i)
    {
        // Logical offset of this line's column 0, in 64 bits since line count times width can
        // exceed int32_t in a long history.
        auto const e = int64_t { i - *range.firstLine } * width;
        if (range.toOffset && e >= *range.toOffset)
            return;
        auto const upper = range.toOffset ? std::min<int64_t>(e + width, *range.toOffset) : e + width;
        auto const columns = ColumnRange { static_cast<int32_t>(std::max<int64_t>(range.fromOffset, e) - e),
                                           static_cast<int32_t>(upper - e) };
        // Empty when fromOffset lies beyond this line; later lines can still hold part of the
        // range, so the walk goes on.
        if (columns.from >= columns.to)
            continue;
        // A visitor returns false to end the walk early, true to go on to the next line.
        if (!visit(LineOffset(i), columns))
            return;
    }
}

} // namespace

// {{{ lines

std::string lineText(Grid const& grid, LineOffset line)
{
    return toUtf8(grid.lineAt(line));
}

std::string lineTextTrimmed(Grid const& grid, LineOffset line)
{
    auto text = lineText(grid, line);
    while (!text.empty() && isAsciiSpace(text.back()))
        text.pop_back();
    return text;
}

std::string pageText(Grid const& grid)
{
    auto const page = grid.pageSize();
    std::string text;
    // One byte per column plus the line feed: a starting size only, as text beyond ASCII takes
    // more bytes and lets the string grow.
    text.reserve(static_cast<size_t>(*page.lines) * static_cast<size_t>(*page.columns + 1));
    for (auto i = 0; i < *page.lines; ++i)
    {
        text += lineText(grid, LineOffset(i));
        text += '\n';
    }
    return text;
}

std::vector<std::string> linesText(Grid const& grid, LineOffset first, LineOffset last, bool decorated, bool fullWidth)
{
    // After this cut the first text belongs to the cut first line, not necessarily to the
    // requested one; a range wholly outside gives an empty result.
    first = std::max(first, grid.addressableTop());
    last = std::min(last, boxed_cast<LineOffset>(grid.pageSize().lines) - LineOffset(1));
    std::vector<std::string> texts;
    for (auto i = first; i <= last; ++i)
    {
        auto const& line = grid.lineAt(i);
        auto const end = fullWidth ? ColumnOffset::cast_from(grid.pageSize().columns) : ColumnOffset::cast_from(line.contentLength());
        texts.push_back(decorated ? toUtf8WithSgr(line, ColumnOffset(0), end) : toUtf8(line, ColumnOffset(0), end));
    }
    return texts;
}

std::vector<std::string> logicalLineTexts(Grid const& grid)
{
    std::vector<std::string> lines;
    for (auto offset = grid.addressableTop(); *offset < *grid.pageSize().lines; ++offset)
    {
        auto const& line = grid.lineAt(offset);
        // The oldest retained line can be a continuation whose beginning has left the history. It
        // still opens an entry, which also keeps back() below valid.
        if (!line.isWrapped() || lines.empty())
            lines.emplace_back();
        lines.back() += toUtf8(line);
    }
    // Trimming waits until the pieces are joined, because spaces at the end of a wrapped line are
    // inside the logical line. For a text of spaces only, find_last_not_of gives npos, and npos +
    // 1 is 0, so everything is erased.
    for (auto& text: lines)
        text.erase(text.find_last_not_of(' ') + 1);
    // Runs after the trimming so that lines of spaces count as empty too; empty lines between
    // others stay.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// }}}
// {{{ logical ranges

bool isBlankRange(Grid const& grid, LogicalRange const& range)
{
    auto blank = true;
    walkRange(range, *grid.pageSize().columns, [&](LineOffset offset, ColumnRange columns) {
        auto const& line = grid.lineAt(offset);
        if (line.isUniform())
            return true;
        // The range reckons with the page width, but a line may hold fewer cells; columns past its
        // size count as blank.
        auto const end = std::min(columns.to, *line.size());
        for (auto column = columns.from; column < end; ++column)
        {
            if (!line.isBlankAt(ColumnOffset(column)))
            {
                // The visitor's return value only stops the walk, so the answer leaves through
                // this variable.
                blank = false;
                return false;
            }
        }
        return true;
    });
    return blank;
}

std::string extractText(Grid const& grid, LogicalRange const& range, int mode, size_t maximumLength)
{
    std::string text;
    walkRange(range, *grid.pageSize().columns, [&](LineOffset offset, ColumnRange columns) {
        auto const& line = grid.lineAt(offset);
        text += mode == 1 ? toUtf8WithSgr(line, ColumnOffset(columns.from), ColumnOffset(columns.to))
                          : toUtf8(line, ColumnOffset(columns.from), ColumnOffset(columns.to));
        // Checked after a whole line is added, so the result can exceed maximumLength by up to
        // that line's text; it is not cut back.
        return text.size() <= maximumLength;
    });
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

std::vector<LogicalRange> splitIntoLogicalLines(Grid const& grid, LogicalRange const& range)
{
    std::vector<LogicalRange> ranges;
    for (auto a = range.firstLine; a <= range.lastLine;)
    {
        auto const e = grid.findLogicalLineEnd(a, range.lastLine);
        // Offsets count from a range's own first line: fromOffset fits only the piece that starts
        // where the whole range does, and later pieces begin at 0.
        ranges.push_back(LogicalRange { a,
                                        e,
                                        a == range.firstLine ? range.fromOffset : 0,
                                        e == range.lastLine ? range.toOffset : std::nullopt });
        a = e + LineOffset(1);
    }
    if (!ranges.empty() && ranges.back().toOffset && isBlankRange(grid, ranges.back()))
        ranges.pop_back();
    return ranges;
}

std::u32string extractCodepoints(Grid const& grid, CellLocation from, CellLocation to)
{
    if (from.line > to.line)
        std::swap(from, to);
    std::u32string codepoints;
    auto const lastColumn = *grid.pageSize().columns - 1;
    for (auto i = from.line; i <= to.line; ++i)
    {
        auto const& line = grid.lineAt(i);
        if (i != from.line && !grid.isContinuationLine(i))
            codepoints.push_back(U'\n');
        auto const first = i == from.line ? *from.column : 0;
        // Lines before the last run to the page's last column; the loop below also stops at the
        // line's own size.
        auto const last = (i == to.line && *to.column <= lastColumn) ? *to.column : lastColumn;
        for (auto column = std::max(first, 0); column <= last && column < *line.size(); ++column)
        {
            auto const at = ColumnOffset(column);
            // Cells with layout flags add nothing, not even a space, while an empty cell below
            // becomes one: "a", an empty cell and "b" give "a b".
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

// }}}
// {{{ words and matching

bool isDelimiterAt(Grid const& grid, CellLocation location, std::span<char32_t const> delimiters) noexcept
{
    auto const& line = grid.lineAt(location.line);
    auto column = std::min(location.column, ColumnOffset::cast_from(grid.pageSize().columns) - ColumnOffset(1));
    auto const isDelimiter = [&](char32_t codepoint) {
        return std::find(delimiters.begin(), delimiters.end(), codepoint) != delimiters.end();
    };
    if (line.isUniform())
        return true;
    auto flags = line.cellFlagsAt(column);
    // Padding at a wrap does not split a word if the next line continues this one; otherwise it
    // ends the word.
    if (contains(flags, CellFlag::WrapPadding))
        return !grid.isContinuationLine(location.line + LineOffset(1));
    // The second cell of a wide character is judged by its first: for one at columns 4 and 5,
    // asking for column 5 steps back to 4.
    if (contains(flags, CellFlag::WideCharContinuation) && !contains(flags, CellFlag::MulticellContinuation))
    {
        while (*column > 0 && line.isWideCharContinuationAt(column))
            --column;
    }
    if (line.codepointCountAt(column) != 0)
        return isDelimiter(line.codepointAt(column));
    // An image cell without text counts as code point 0, so it belongs to a word unless the
    // delimiters contain 0.
    if (line.imageFragmentAt(column) != nullptr)
        return isDelimiter(0);
    return true;
}

std::pair<CellLocation, CellLocation> wordRangeAt(Grid const& grid, CellLocation location, std::span<char32_t const> delimiters) noexcept
{
    auto const lastColumn = ColumnOffset::cast_from(grid.pageSize().columns) - ColumnOffset(1);
    // Only neighbours are tested, not location itself, which is always part of the result.
    auto begin = location;
    while (true)
    {
        auto previous = begin;
        if (*begin.column >= 1)
            previous.column = begin.column - ColumnOffset(1);
        else if (grid.isContinuationLine(begin.line))
            previous = CellLocation { begin.line - LineOffset(1), lastColumn };
        else
            break;
        // begin moves only once the neighbour has passed, so on leaving the loop it is the last
        // accepted cell.
        if (isDelimiterAt(grid, previous, delimiters))
            break;
        begin = previous;
    }
    auto end = location;
    while (true)
    {
        auto next = end;
        if (end.column < lastColumn)
            next.column = end.column + ColumnOffset(1);
        else if (grid.isContinuationLine(end.line + LineOffset(1)))
            next = CellLocation { end.line + LineOffset(1), ColumnOffset(0) };
        else
            break;
        if (isDelimiterAt(grid, next, delimiters))
            break;
        end = next;
    }
    return { begin, end };
}

TextMatch matchTextAt(Grid const& grid, std::u32string_view pattern, CellLocation start, bool caseSensitive)
{
    if (pattern.empty())
        return { start, false };
    auto const pageLines = *grid.pageSize().lines;
    auto location = start;
    // Last cell covered by the match so far; a failure returns it too, and it is still start if
    // nothing matched.
    auto last = start;
    auto matchedAny = false;
    std::u32string cluster;
    while (true)
    {
        auto const& line = grid.lineAt(location.line);
        if (location.column >= ColumnOffset::cast_from(line.size()))
        {
            // A pattern goes on to the next line only across a wrap and never below the page; the
            // new location is checked afresh, as that line may have no cells.
            if (*location.line < pageLines - 1 && grid.lineAt(location.line + LineOffset(1)).isWrapped())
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
            // Layout cells are skipped between matched cells, but a match cannot begin on one.
            if (!matchedAny)
                return { last, false };
            ++location.column;
            continue;
        }
        auto const count = line.codepointCountAt(location.column);
        // An empty cell matches nothing, not even a space in the pattern. The second test keeps
        // pattern[k] in bounds: a cell with a letter and a combining mark has two code points and
        // fails against a one-letter rest.
        if (count == 0 || count > pattern.size())
            return { last, false };
        cluster.clear();
        line.appendCodepoints(location.column, cluster);
        for (size_t k = 0; k < cluster.size(); ++k)
        {
            auto const codepoint = caseSensitive ? cluster[k] : unicode::to_lower(cluster[k]);
            if (codepoint != pattern[k])
                return { last, false };
        }
        pattern.remove_prefix(cluster.size());
        matchedAny = true;
        // At least 1, so that each matched cell advances the location.
        auto const width = std::max<int32_t>(1, line.widthAt(location.column));
        location.column += ColumnOffset(width);
        // Includes the full width of a wide character: one at column 4 with width 2 moves the
        // location to 6 and sets last to column 5. The minimum keeps last inside the line.
        last = CellLocation { location.line, std::min(location.column, ColumnOffset::cast_from(line.size())) - ColumnOffset(1) };
        if (pattern.empty())
            return { last, true };
    }
}

// }}}

} // namespace vtengine
