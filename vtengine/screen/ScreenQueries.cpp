// Marks, search and cell queries over the screen's grid, page and history.

#include <vtengine/screen/Screen.h>
#include <vtengine/grid/GridText.h>
#include <vtengine/screen/Terminal.h>

#include <unicode/binary_properties.h>

#include <algorithm>

namespace vtengine
{

namespace
{

// A line with either flag counts as marked in both marker searches.
constexpr LineFlag MarkedLineFlags = LineFlag::Marked | LineFlag::UserMark;

} // namespace

// Finds the nearest marked line strictly above the given one, up to the oldest history line.
// Without history it finds nothing, even if lines of the page are marked.
std::optional<LineOffset> Screen::findMarkerUpwards(LineOffset from) const
{
    auto const top = _grid.addressableTop();
    if (*_grid.historyLineCount() == 0 || from <= top)
        return std::nullopt;
    // A start below the page is pulled up to the last line first. Leaving out the start line
    // itself lets a caller pass the last result back in to reach the next mark.
    for (auto line = std::min(from, lastLine()) - LineOffset(1); line >= top; --line)
        if (containsAny(_grid.lineAt(line).flags(), MarkedLineFlags))
            return line;
    return std::nullopt;
}

std::optional<LineOffset> Screen::findMarkerDownwards(LineOffset from) const
{
    if (*_grid.historyLineCount() == 0)
        return std::nullopt;
    auto const start = std::clamp(from, _grid.addressableTop(), lastLine());
    for (auto line = start + LineOffset(1); line <= LineOffset(0); ++line)
        if (containsAny(_grid.lineAt(line).flags(), MarkedLineFlags))
            return line;
    return std::nullopt;
}

// The flags go on the first line of the logical line, so an offset within a wrapped line changes
// the line where it began, which may be in the history.
void Screen::setLineFlags(LineOffset offset, LineFlag flags, bool enable)
{
    auto const first = _grid.findLogicalLineStart(offset);
    // A negative start is a history line, whose change the grid has to be told of by absolute line
    // number.
    if (*first < 0)
        _grid.lowerChangedLine(_grid.absoluteLineOf(first));
    auto& line = _grid.lineAt(first);
    // Read before the flags are set, as the last step compares the old flags with the new ones.
    auto const before = line.flags();
    line.markChanged();
    line.setFlags(enable ? before | flags : without(before, flags));
    markChangeIfFlagsChanged(before, line.flags());
}

// Tries each cell from the start on, the start included, left to right and down to the last line
// of the page. Empty text matches nothing.
std::optional<CellLocation> Screen::search(std::u32string_view text, CellLocation start, bool caseSensitive) const
{
    if (text.empty())
        return std::nullopt;
    auto line = start.column >= ColumnOffset::cast_from(pageSize().columns) ? start.line + LineOffset(1) : start.line;
    auto firstColumn = start.column >= ColumnOffset::cast_from(pageSize().columns) ? ColumnOffset(0) : start.column;
    if (line < _grid.addressableTop())
    {
        line = _grid.addressableTop();
        firstColumn = ColumnOffset(0);
    }
    // Only the first line begins partway; the loop step sets the column back to 0 for those after
    // it.
    for (; line <= lastLine(); ++line, firstColumn = ColumnOffset(0))
        for (auto column = std::max(firstColumn, ColumnOffset(0)); column <= lastColumn(); ++column)
            if (vtengine::matchesAt(_grid, text, CellLocation { line, column }, caseSensitive))
                return CellLocation { line, column };
    return std::nullopt;
}

// The mirror of search: from the start cell, itself included, leftwards and up to the oldest
// history line.
std::optional<CellLocation> Screen::searchReverse(std::u32string_view text, CellLocation start, bool caseSensitive) const
{
    if (text.empty())
        return std::nullopt;
    auto const startLine = std::min(start.line, lastLine());
    for (auto line = startLine; line >= _grid.addressableTop(); --line)
    {
        // Compares with the start as given, not as clamped: if it lay below the page, the last
        // line is scanned from its right end, not from the start's column.
        auto column = line == start.line && start.column <= lastColumn() ? start.column : lastColumn();
        for (; column >= ColumnOffset(0); --column)
            if (vtengine::matchesAt(_grid, text, CellLocation { line, column }, caseSensitive))
                return CellLocation { line, column };
    }
    return std::nullopt;
}

// Mode 1 ignores case and mode 2 respects it. With other values the text decides: "abc" ignores
// case, while "Abc" respects it for its capital.
bool Screen::isSearchCaseSensitive(std::u32string_view text, int mode)
{
    if (mode == 1)
        return false;
    if (mode == 2)
        return true;
    return std::ranges::any_of(text, [](char32_t c) { return unicode::has_derived_property(unicode::derived_property::Uppercase, c); });
}

// Each search resumes one cell after the last match began, so overlapping matches count: "aa"
// occurs three times in "aaaa". The current number counts from 1 and stays at its default if no
// counted match begins at the position.
SearchMatchCount Screen::countSearchMatches(std::u32string_view text, CellLocation position, int mode, uint64_t limit) const
{
    auto result = SearchMatchCount {};
    if (text.empty() || limit == 0)
        return result;
    auto const caseSensitive = isSearchCaseSensitive(text, mode);
    auto next = CellLocation { _grid.addressableTop(), ColumnOffset(0) };
    while (auto const match = search(text, next, caseSensitive))
    {
        // Tested only once a further match is found, so exactly as many matches as the limit do
        // not report it as reached; with limit 2 a third match does.
        if (result.total == limit)
        {
            result.limitReached = true;
            break;
        }
        ++result.total;
        if (*match == position)
            result.current = result.total;
        if (match->column == lastColumn())
        {
            // After a match in the very last cell there is no next position to search from.
            if (match->line == lastLine())
                break;
            next = CellLocation { match->line + LineOffset(1), ColumnOffset(0) };
        }
        else
            next = CellLocation { match->line, match->column + ColumnOffset(1) };
    }
    return result;
}

// Goes up to the block's top row first and then left to its first cell, so each cell of a block
// leads to the same origin. A plain single cell gives nothing.
std::optional<MultiCellOrigin> Screen::multiCellOriginAt(CellLocation position) const
{
    auto line = position.line;
    auto column = position.column;
    if (column < ColumnOffset(0) || column > lastColumn() || line < _grid.addressableTop() || line > lastLine())
        return std::nullopt;
    // A uniform line ends the climb before its cell flags are asked for.
    auto const perCell = [this](LineOffset offset) { return !_grid.lineAt(offset).isUniform(); };
    while (line > _grid.addressableTop() && perCell(line)
           && contains(_grid.lineAt(line).cellFlagsAt(column), CellFlag::MulticellContinuation))
        --line;
    auto const& origin = _grid.lineAt(line);
    if (origin.isUniform())
        return std::nullopt;
    while (*column > 0 && contains(origin.cellFlagsAt(column), CellFlag::WideCharContinuation))
        --column;
    auto const width = int { origin.widthAt(column) };
    auto const height = int { origin.scaleAt(column) };
    if (width <= 1 && height <= 1)
        return std::nullopt;
    // The larger of each value and 1 keeps a zero out of the result when only the other dimension
    // exceeds 1.
    return MultiCellOrigin { line, column, std::max(width, 1), std::max(height, 1) };
}

std::string Screen::renderMainPageText() const
{
    return vtengine::pageText(_grid);
}

} // namespace vtengine
