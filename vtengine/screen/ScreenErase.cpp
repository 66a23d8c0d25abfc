// Erasing, inserting and deleting: ED, EL and their selective forms, ECH, the character protection,
// ICH, DCH, DECIC, DECDC, IL and DL.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>

#include <algorithm>

namespace vtengine
{

namespace
{

// A line that gains or loses one of these flags counts as a mark change for the terminal.
constexpr LineFlag ShellMarkFlags = LineFlag::Marked | LineFlag::OutputStart | LineFlag::CommandEnd | LineFlag::PromptEnd;

// True when erasing with these attributes would change nothing, which lets callers skip the write.
bool isUniformWith(Line const& line, GraphicsAttributes const& attributes) noexcept
{
    return line.isUniform() && line.fillAttributes() == attributes;
}

} // namespace

// {{{ lines and cells

void Screen::resetLine(LineOffset offset, LineFlag flags, GraphicsAttributes const& attributes)
{
    auto& line = _grid.lineAt(offset);
    // Flags and block id are read before reinitialize replaces them; the comparisons below need
    // the old values.
    auto const flagsBefore = line.flags();
    auto const blockBefore = line.commandBlockId();
    line.reinitialize(flags, attributes, pageSize().columns, true);
    // The cursor's line is stamped again after being reinitialized, and before its block id is
    // compared below.
    if (offset == _cursor.position.line)
        stampCurrentLine();
    auto const progress = LineFlag::Marked | LineFlag::OutputStart;
    // Counts a change only for a line that belonged to a block, and only if it now has another id
    // or its prompt or output start flag differs. Callers that pass the line's own flags keep
    // those marks.
    if (blockBefore != 0 && (line.commandBlockId() != blockBefore || (flagsBefore & progress) != (flags & progress)))
        ++_commandBlockChangeCount;
    markChangeIfFlagsChanged(flagsBefore, flags);
}

// Raises the count at most once per call, however many of the flags differ.
void Screen::markChangeIfFlagsChanged(LineFlag before, LineFlag after)
{
    if ((before & ShellMarkFlags) != (after & ShellMarkFlags))
        _terminal.countMarkChange();
}

// The range excludes column to: from 3 to 5 clears columns 3 and 4. An empty or reversed range
// leaves the line untouched, without marking it changed.
void Screen::blankCells(Line& line, ColumnOffset from, ColumnOffset to)
{
    if (to <= from)
        return;
    line.markChangedForWrite();
    line.clearCells(from, ColumnCount(*to - *from), _cursor.graphicsRendition);
}

// Blanks the cells in the range, column to excluded, that do not carry the mask, and leaves the
// others as they are.
void Screen::selectiveEraseRange(Line& line, ColumnOffset from, ColumnOffset to, CellFlag mask)
{
    if (to <= from)
        return;
    if (line.isUniform())
    {
        // The cells of a uniform line share one set of attributes, so a single test settles
        // whether all of them are protected.
        if (contains(line.fillAttributes().flags, mask))
            return;
        line.markChangedForWrite();
    }
    line.markChanged();
    for (auto column = from; column < to; ++column)
        if (!contains(line.cellFlagsAt(column), mask))
            CellReference(line, column).reset(_cursor.graphicsRendition);
}

// Called when an erase to the end or the beginning of the screen covers the cursor's whole line.
// The early return avoids marking an unchanged line as changed.
void Screen::removeLineRenditionAtCursor()
{
    auto const before = _currentLine->flags();
    auto const after = without(before, LineRenditionFlags | LineFlag::UserMark);
    if (after == before)
        return;
    _currentLine->setFlags(after);
    _currentLine->markChanged();
}

// Erasing to the end of a line ends its continuation into the next one.
void Screen::unwrapNextLine()
{
    // The last line of the page has no line below it to look up.
    if (_cursor.position.line == lastLine())
        return;
    auto& next = _grid.lineAt(_cursor.position.line + LineOffset(1));
    if (next.isWrapped())
    {
        next.setFlag(LineFlag::Wrapped, false);
        next.markChanged();
    }
}

// }}}
// {{{ erase in display

void Screen::clearToEndOfScreen()
{
    // Needed here for the selective path, which does not go through clearToEndOfLine. On the
    // ordinary path the second call finds nothing left to unwrap.
    unwrapNextLine();
    if (_selectiveEraseActive)
    {
        selectiveEraseToEndOfScreen(CellFlag::CharacterProtectedISO);
        return;
    }
    clearToEndOfLine();
    // clearToEndOfLine keeps the line's flags, so the line rendition has to be removed separately,
    // and only if the erase began at the first column.
    if (*_cursor.position.column == 0)
        removeLineRenditionAtCursor();
    for (auto line = _cursor.position.line + LineOffset(1); line <= lastLine(); ++line)
        resetLine(line, blankLineFlags(), _cursor.graphicsRendition);
}

void Screen::clearToBeginOfScreen()
{
    if (_selectiveEraseActive)
    {
        selectiveEraseToBeginOfScreen(CellFlag::CharacterProtectedISO);
        return;
    }
    clearToBeginOfLine();
    if (*_cursor.position.line != 0 && _currentLine->isWrapped())
    {
        _currentLine->setFlag(LineFlag::Wrapped, false);
        _currentLine->markChanged();
    }
    // With the cursor in the last column the erase has covered the whole line.
    if (_cursor.position.column == lastColumn())
        removeLineRenditionAtCursor();
    for (auto line = LineOffset(0); line < _cursor.position.line; ++line)
        resetLine(line, blankLineFlags(), _cursor.graphicsRendition);
}

void Screen::clearScreen()
{
    if (_selectiveEraseActive)
    {
        selectiveEraseScreen(CellFlag::CharacterProtectedISO);
        return;
    }
    // The whole page is scrolled up by its full height instead of being blanked line by line. The
    // full-page margin keeps the margins in force from limiting this. The selective form above
    // erases in place.
    scrollUp(pageSize().lines, _cursor.graphicsRendition, fullPageMargin());
}

void Screen::clearScrollbackBuffer()
{
    auto const dropped = _grid.clearHistory();
    // The cached cursor line is refreshed after the grid has changed and before the terminal is
    // told about the dropped lines.
    updateCursorLine();
    if (*dropped > 0)
        _terminal.discardHistoryLines(dropped);
}

// }}}
// {{{ erase in line

void Screen::clearToEndOfLine()
{
    // Done before the choice of path, so the continuation ends for a selective erase as well.
    unwrapNextLine();
    if (_selectiveEraseActive)
    {
        selectiveEraseToEndOfLine(CellFlag::CharacterProtectedISO);
        return;
    }
    // From the first column, with the right margin at the page's edge, the whole line can be reset
    // in one step. It keeps its flags, so shell marks and its own wrapping survive.
    if (*_cursor.position.column == 0 && _margin.horizontal.to == lastColumn())
    {
        resetLine(_cursor.position.line, _currentLine->flags(), _cursor.graphicsRendition);
        return;
    }
    // The erase runs to the page's last column, even when the right margin lies before it.
    if (!isUniformWith(*_currentLine, _cursor.graphicsRendition))
        blankCells(*_currentLine, _cursor.position.column, lastColumn() + ColumnOffset(1));
}

void Screen::clearToBeginOfLine()
{
    if (_selectiveEraseActive)
    {
        selectiveEraseToBeginOfLine(CellFlag::CharacterProtectedISO);
        return;
    }
    // The cursor's cell is included: at column 4, columns 0 to 4 are blanked, hence the added 1.
    if (!isUniformWith(*_currentLine, _cursor.graphicsRendition))
        blankCells(*_currentLine, ColumnOffset(0), _cursor.position.column + ColumnOffset(1));
}

void Screen::clearLine()
{
    if (_selectiveEraseActive)
    {
        selectiveEraseLine(_cursor.position.line, CellFlag::CharacterProtectedISO);
        return;
    }
    resetLine(_cursor.position.line, _currentLine->flags(), _cursor.graphicsRendition);
}

// }}}
// {{{ selective erase

void Screen::selectiveEraseLine(LineOffset offset, CellFlag mask)
{
    auto& line = _grid.lineAt(offset);
    // One protected cell is enough to require the cell-by-cell erase. Without any, the whole line
    // is reset, which also keeps its flags.
    auto const protectedCell = [&] {
        if (line.isUniform())
            return contains(line.fillAttributes().flags, mask);
        for (auto column = ColumnOffset(0); column <= lastColumn(); ++column)
            if (contains(line.cellFlagsAt(column), mask))
                return true;
        return false;
    }();
    if (protectedCell)
        selectiveEraseRange(line, ColumnOffset(0), lastColumn() + ColumnOffset(1), mask);
    else
        resetLine(offset, line.flags(), _cursor.graphicsRendition);
}

void Screen::selectiveEraseToEndOfLine(CellFlag mask)
{
    if (*_cursor.position.column == 0 && _margin.horizontal.to == lastColumn())
        selectiveEraseLine(_cursor.position.line, mask);
    else
        selectiveEraseRange(*_currentLine, _cursor.position.column, lastColumn() + ColumnOffset(1), mask);
}

void Screen::selectiveEraseToBeginOfLine(CellFlag mask)
{
    selectiveEraseRange(*_currentLine, ColumnOffset(0), _cursor.position.column + ColumnOffset(1), mask);
}

void Screen::selectiveEraseScreen(CellFlag mask)
{
    for (auto line = LineOffset(0); line <= lastLine(); ++line)
        selectiveEraseLine(line, mask);
}

void Screen::selectiveEraseToEndOfScreen(CellFlag mask)
{
    selectiveEraseToEndOfLine(mask);
    for (auto line = _cursor.position.line + LineOffset(1); line <= lastLine(); ++line)
        selectiveEraseLine(line, mask);
}

void Screen::selectiveEraseToBeginOfScreen(CellFlag mask)
{
    selectiveEraseToBeginOfLine(mask);
    for (auto line = LineOffset(0); line < _cursor.position.line; ++line)
        selectiveEraseLine(line, mask);
}

void Screen::eraseCharacters(ColumnCount n)
{
    auto const available = *pageSize().columns - *_cursor.position.column;
    // A count of zero or less erases one cell, and a larger one stops at the page's edge. With 80
    // columns and the cursor at 78, a count of 10 erases 2 cells.
    auto const count = *n <= 0 ? 1 : std::min(*n, available);
    auto const to = _cursor.position.column + ColumnOffset(count);
    if (_selectiveEraseActive)
        selectiveEraseRange(*_currentLine, _cursor.position.column, to, CellFlag::CharacterProtectedISO);
    else
        blankCells(*_currentLine, _cursor.position.column, to);
}

void Screen::startProtectedArea()
{
    // From here on the erases that test this flag spare cells with the ISO protection, and newly
    // written text carries it.
    _selectiveEraseActive = true;
    _cursor.graphicsRendition.flags |= CellFlag::CharacterProtectedISO;
}

void Screen::endProtectedArea()
{
    // Only the attribute for new text is dropped. _selectiveEraseActive stays set, so cells
    // protected earlier still survive those erases.
    _cursor.graphicsRendition.flags = without(_cursor.graphicsRendition.flags, CellFlag::CharacterProtectedISO);
}

// This flag is separate from the ISO one. The ordinary erases here pass the ISO flag as their
// mask, so they do not spare cells that carry only this one.
void Screen::setCharacterProtection(bool enabled)
{
    auto& flags = _cursor.graphicsRendition.flags;
    flags = enabled ? flags | CellFlag::CharacterProtected : without(flags, CellFlag::CharacterProtected);
}

// }}}
// {{{ inserting and deleting

void Screen::eraseBlocksInRange(LineOffset offset, ColumnOffset from, ColumnOffset to)
{
    // Removes wide, scaled and multicell characters before cells are shifted, since a shift could
    // tear them apart. Unlike the erase ranges, this one includes column to.
    auto const& line = _grid.lineAt(offset);
    if (line.isFreeOfWideContent())
        return;
    for (auto column = from; column <= to; ++column)
    {
        auto const flags = line.cellFlagsAt(column);
        if (containsAny(flags, MulticellRowFlags) || line.widthAt(column) > 1 || line.scaleAt(column) > 1)
            eraseBlockAt(CellLocation { offset, column });
    }
}

// Shifts the cells up to the right margin, and those pushed past it are lost. At column 2 with the
// margin at 9 and n = 3, width is 8: five cells move from 2 to 5, and columns 2 to 4 are blanked.
void Screen::insertCharactersOnLine(LineOffset offset, ColumnOffset column, ColumnCount n)
{
    auto const right = _margin.horizontal.to;
    if (column > right || *n <= 0)
        return;
    eraseBlocksInRange(offset, column, right);
    auto& line = _grid.lineAt(offset);
    // Blank cells shifted within a blank line change nothing. The line is looked up and tested
    // after the wide characters are gone, as their removal may alter it.
    if (isUniformWith(line, _cursor.graphicsRendition))
        return;
    line.markChangedForWrite();
    auto const width = *right - *column + 1;
    auto const count = std::min(*n, width);
    line.moveCells(column, column + ColumnOffset(count), ColumnCount(width - count));
    line.clearCells(column, ColumnCount(count), _cursor.graphicsRendition);
}

// The mirror of the insertion. At column 2 with the margin at 9 and n = 3, five cells move from 5
// to 2, and columns 7 to 9 are blanked. Cells right of the margin stay.
void Screen::deleteCharactersOnLine(LineOffset offset, ColumnOffset column, ColumnCount n)
{
    auto const right = _margin.horizontal.to;
    if (column > right || *n <= 0)
        return;
    eraseBlocksInRange(offset, column, right);
    auto& line = _grid.lineAt(offset);
    if (isUniformWith(line, _cursor.graphicsRendition))
        return;
    line.markChangedForWrite();
    auto const width = *right - *column + 1;
    // Limiting the count to the width keeps the number of moved cells from going negative; at the
    // limit none move and the whole range is blanked.
    auto const count = std::min(*n, width);
    line.moveCells(column + ColumnOffset(count), column, ColumnCount(width - count));
    line.clearCells(right - ColumnOffset(count - 1), ColumnCount(count), _cursor.graphicsRendition);
}

void Screen::insertCharacters(ColumnCount n)
{
    if (isInsideMargins())
        insertCharactersOnLine(_cursor.position.line, _cursor.position.column, n);
}

void Screen::deleteCharacters(ColumnCount n)
{
    if (isInHorizontalScrollArea())
        deleteCharactersOnLine(_cursor.position.line, _cursor.position.column, n);
}

void Screen::insertColumns(ColumnCount n)
{
    if (!isInsideMargins())
        return;
    // Every line between the vertical margins is shifted, including those above the cursor.
    for (auto line = _margin.vertical.from; line <= _margin.vertical.to; ++line)
        insertCharactersOnLine(line, _cursor.position.column, n);
}

void Screen::deleteColumns(ColumnCount n)
{
    if (!isInsideMargins())
        return;
    for (auto line = _margin.vertical.from; line <= _margin.vertical.to; ++line)
        deleteCharactersOnLine(line, _cursor.position.column, n);
}

void Screen::insertLines(LineCount n)
{
    if (!isInsideMargins())
        return;
    scrollDown(n, Margin { { _cursor.position.line, _margin.vertical.to }, _margin.horizontal });
}

void Screen::deleteLines(LineCount n)
{
    if (!isInsideMargins())
        return;
    // The same region as in insertLines, scrolled the other way: the lines below move up to the
    // cursor's line.
    scrollUp(n, _cursor.graphicsRendition, Margin { { _cursor.position.line, _margin.vertical.to }, _margin.horizontal });
}

// }}}

} // namespace vtengine
