// The screen object: construction, resize, the hard reset of one screen, saving and restoring the
// cursor, line stamps and the cursor checks.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace vtengine
{

// Ties one page's cursor to its grid line and keeps the values derived from them current. The
// constructor holds references to the terminal's modes and to the given margin, then fills three
// caches: _plainPage from margins and modes, _recycledHead from _lineStamp, and _currentLine from
// the cursor's row. Later changes must renew them: row changes go through setCursorLine or
// updateCursorLine, stamp changes rebuild _recycledHead, and resize and resetHard finish by
// fetching the line and testing for a plain page again. _pageMargin is computed from the grid's
// size, so _grid has to be initialised before it.
Screen::Screen(Terminal& terminal,
               Margin& margin,
               PageSize pageSize,
               bool reflowOnResize,
               HistoryLimits historyLimit,
               std::string_view name):
    _terminal(terminal),
    _modes(terminal.modes()),
    _settings(terminal.settings()),
    _margin(margin),
    _grid(pageSize, reflowOnResize, historyLimit),
    _pageMargin(fullPageMargin()),
    _sharesMainMargin(&margin == &terminal.mainMargin()),
    _name(name)
{
    refreshPlainPage();
    _recycledHead = _grid.recycledHead(_lineStamp);
    _currentLine = &_grid.lineAt(LineOffset(0));
    stampCurrentLine();
}

Screen::~Screen() = default;

// {{{ small helpers

bool Screen::unicodeModeDisabled() const noexcept
{
    return !isModeEnabled(DECMode::Unicode);
}

bool Screen::isInsideMargins() const noexcept
{
    // The horizontal margins count only in left/right margin mode; without it a cursor in any
    // column passes.
    return isInsideVerticalMargins() && (!isLeftRightMarginModeOn() || isInsideHorizontalMargins());
}

bool Screen::computePlainPage() const noexcept
{
    // One comparison tests two modes: the mask keeps the automatic wrap and smooth scrolling bits,
    // and the result equals the wrap bit alone only when wrap is set and smooth scrolling is
    // reset.
    return _sharesMainMargin && _margin == _pageMargin && (_modes.decModeWord(0) & PlainPageDecModes) == AutoWrapModeBit
           && !_modes.enabled(AnsiMode::AutomaticNewLine) && !_modes.enabled(AnsiMode::Insert);
}

void Screen::refreshPlainPages(Terminal& terminal) noexcept
{
    for (size_t page = 0; page < Terminal::PageCount; ++page)
        terminal.page(page).refreshPlainPage();
}

Margin Screen::fullPageMargin() const noexcept
{
    return Margin { { LineOffset(0), lastLine() }, { ColumnOffset(0), lastColumn() } };
}

LineFlag Screen::blankLineFlags() const noexcept
{
    return _grid.reflowOnResize() ? LineFlag::Wrappable : LineFlag::None;
}

void Screen::stampCurrentLine()
{
    _currentLine->stamp(_lineStamp.contextId, static_cast<uint32_t>(_lineStamp.commandBlockId), _lineStamp.time);
}

void Screen::setCursorLine(LineOffset line)
{
    _cursor.position.line = line;
    _currentLine = &_grid.lineAt(line);
    stampCurrentLine();
}

// Sets the row to the value it already has. After the grid was reset or resized, the same offset
// may name another Line, and _currentLine would point at the old one.
void Screen::updateCursorLine()
{
    setCursorLine(_cursor.position.line);
}

int32_t Screen::numericCapability(capabilities::Code code) const
{
    if (code == capabilities::code("co"))
        return *pageSize().columns;
    if (code == capabilities::code("li"))
        return *pageSize().lines;
    // The tab width is a constant 8; tab stops set by the application do not change it.
    if (code == capabilities::code("it"))
        return 8;
    return StaticDatabase::numericCapability(code);
}

void Screen::processApplicationProgramCommand(std::string_view)
{
    // Kitty graphics commands ('G') reach the graphics handler once it exists; every other
    // payload is ignored.
}

// }}}
// {{{ resize and reset

void Screen::resize(PageSize newSize)
{
    auto const oldSize = pageSize();
    // The terminal set the page's margins to the whole page before it resizes its pages.
    if (newSize == oldSize)
        return refreshPlainPage();
    // The cached cluster state belongs to the cell at _lastWrittenPosition, which is about to
    // change.
    _clusterCacheValid = false;
    auto const columnsChanged = newSize.columns != oldSize.columns;
    auto const cursorBefore = _cursor.position;
    auto const savedBefore = _savedCursor.position;

    // A prompt the shell redraws itself is left as it is by reflow.
    auto const prompt = columnsChanged ? unreflowedPromptRegion() : std::nullopt;
    auto const unreflowedFrom = prompt ? std::optional(prompt->first) : std::nullopt;
    // Entry 0 follows the cursor and entry 1 the saved cursor: the entries go into the grid's
    // resize as old positions and are read afterwards as the new ones.
    auto tracked = std::array<CellLocation, 2> { _cursor.position, _savedCursor.position };
    if (columnsChanged)
    {
        tracked[0] = _grid.adjustEndColumn(newSize, _cursor.position, _cursor.wrapPending);
        tracked[1] = _grid.adjustEndColumn(newSize, _savedCursor.position, _savedCursor.wrapPending);
    }
    _grid.resize(newSize, tracked, unreflowedFrom);
    if (prompt)
        relocatePromptMarks(*prompt, *tracked[0].line - *cursorBefore.line, oldSize.columns, newSize.columns);

    // In origin mode the cursor stays inside the scroll region (as it was before the resize), and
    // always inside the new page.
    auto position = tracked[0];
    auto const lines = LineOffset(*newSize.lines - 1);
    auto const columns = ColumnOffset(*newSize.columns - 1);
    if (_cursor.originMode)
    {
        position.line = std::clamp(position.line, _margin.vertical.from, _margin.vertical.to);
        position.column = std::clamp(position.column, _margin.horizontal.from, _margin.horizontal.to);
    }
    position.line = std::clamp(position.line, LineOffset(0), lines);
    position.column = std::clamp(position.column, ColumnOffset(0), columns);

    // _margin is a reference, so this writes the margin object the screen was given, which pages
    // sharing the main margin also see.
    _margin = Margin { { LineOffset(0), lines }, { ColumnOffset(0), columns } };
    _pageMargin = _margin;

    if (columnsChanged)
    {
        auto const reflowed = [&](LineOffset line) { return _grid.reflowOnResize() && (!unreflowedFrom || line < *unreflowedFrom); };
        // A pending wrap survives only on a line left unreflowed whose old column lies outside the
        // new width. From 80 to 60 columns, column 79 keeps it and is clamped to 59; from 80 to
        // 100, column 79 is no longer the edge and loses it.
        if (reflowed(savedBefore.line) || *savedBefore.column < *newSize.columns)
            _savedCursor.wrapPending = false;
        if (reflowed(cursorBefore.line) || *cursorBefore.column < *newSize.columns)
            _cursor.wrapPending = false;
    }
    // A saved cursor whose line went into the history (or off a page without one) stays on the
    // page, as a restore would clamp it anyway.
    _savedCursor.position = CellLocation { std::clamp(tracked[1].line, LineOffset(0), lines),
                                           std::clamp(tracked[1].column, ColumnOffset(0), columns) };
    _cursor.position = position;
    _lastWrittenPosition = position;
    updateCursorLine();
    refreshPlainPage();
    verifyState();
}

// Leaves the margins, the modes and _lineStamp alone, so _recycledHead stays valid and the
// cursor's line gets the current stamp again.
void Screen::resetHard()
{
    _grid.reset();
    _cursor = Cursor {};
    _savedCursor = Cursor {};
    _lastWrittenPosition = {};
    _selectiveEraseActive = false;
    _clusterCacheValid = false;
    _promptLines.clear();
    _redrawDisabled = false;
    _commandOutputSeen = false;
    updateCursorLine();
    refreshPlainPage();
}

// }}}
// {{{ saved cursor

void Screen::saveCursor()
{
    _savedCursor = _cursor;
    _terminal.saveActivePage();
}

void Screen::restoreCursor()
{
    // The saved page may be another one than this, so every later step works on the returned
    // screen and its own saved cursor.
    auto& screen = _terminal.restoreActivePage(*this);
    screen.restoreCursor(screen._savedCursor);
    // Origin mode is kept both in the cursor and among the terminal's modes; this makes the mode
    // agree with the restored cursor.
    _terminal.setMode(DECMode::Origin, screen._savedCursor.originMode);
    screen.verifyState();
}

void Screen::restoreCursor(Cursor const& savedCursor)
{
    _clusterCacheValid = false;
    _cursor = savedCursor;
    auto& position = _cursor.position;
    if (_cursor.originMode)
    {
        // A report in origin mode counts from the margins: a cursor above or left of them would
        // report 0 or less.
        position.line = std::clamp(position.line, _margin.vertical.from, _margin.vertical.to);
        position.column = std::clamp(position.column, _margin.horizontal.from, _margin.horizontal.to);
    }
    position.line = std::clamp(position.line, LineOffset(0), lastLine());
    position.column = std::clamp(position.column, ColumnOffset(0), lastColumn());
    updateCursorLine();
}

void Screen::verifyState() const
{
    KESTRANE_EXPECTS(*_cursor.position.column < *pageSize().columns);
    KESTRANE_EXPECTS(*_cursor.position.line < *pageSize().lines);
    // The checks above test only the upper bounds. A line of -1 passes them, but clamps to 0 and
    // fails here.
    auto const clamped = CellLocation { std::clamp(_cursor.position.line, LineOffset(0), lastLine()),
                                        std::clamp(_cursor.position.column, ColumnOffset(0), lastColumn()) };
    if (clamped != _cursor.position)
        failWithInspection(fmt::format("Cursor {} does not match clamp to screen {}.", _cursor.position, clamped));
}

// }}}
// {{{ stamps

void Screen::setCurrentContextId(uint16_t contextId)
{
    _lineStamp.contextId = contextId;
    _recycledHead = _grid.recycledHead(_lineStamp);
    // Zero parts mean "leave as it is", so only the context id of existing lines changes. An id of
    // 0 affects later stamps and no line already written, apart from the cursor line when it is
    // next stamped.
    restampLogicalLine(LineStamp { contextId, 0, 0 });
}

void Screen::setCurrentCommandBlockId(int32_t commandBlockId)
{
    _lineStamp.commandBlockId = commandBlockId;
    _recycledHead = _grid.recycledHead(_lineStamp);
    restampLogicalLine(LineStamp { 0, commandBlockId, 0 });
}

// Walks up from the cursor through the rows of one wrapped line, into the history if need be. If
// rows 5 and 4 are wrapped and row 3 is not, rows 5, 4 and 3 are changed. It stops early at a row
// that already holds the requested ids. The time is never written, so a stamp with only a time
// changes nothing.
void Screen::restampLogicalLine(LineStamp stamp)
{
    if (stamp.contextId == 0 && stamp.commandBlockId == 0 && stamp.time == 0)
        return;
    auto const blockId = static_cast<uint32_t>(stamp.commandBlockId);
    for (auto offset = _cursor.position.line; offset >= _grid.addressableTop(); --offset)
    {
        auto& line = _grid.lineAt(offset);
        if ((stamp.contextId == 0 || stamp.contextId == line.contextId()) && (blockId == 0 || blockId == line.commandBlockId()))
            break;
        auto const oldBlockId = line.commandBlockId();
        if (*offset < 0)
            _grid.lowerChangedLine(_grid.absoluteLineOf(offset));
        if (stamp.contextId != 0)
            line.setContextId(stamp.contextId);
        if (blockId != 0)
            line.setCommandBlockId(blockId);
        line.markChanged();
        // Counts replaced ids only: 5 to 6 counts, while a first id on an unmarked line (0 to 5)
        // does not.
        if (oldBlockId != 0 && oldBlockId != line.commandBlockId())
            ++_commandBlockChangeCount;
        if (!line.isWrapped())
            break;
    }
}

// Covers the addressable history and the page. _lineStamp keeps its block id, so lines stamped
// later still receive it, and _commandBlockChangeCount does not move.
void Screen::clearCommandBlockIds()
{
    for (auto offset = _grid.addressableTop(); offset <= lastLine(); ++offset)
    {
        auto& line = _grid.lineAt(offset);
        if (line.commandBlockId() == 0)
            continue;
        line.clearCommandBlockId();
        line.markChanged();
        if (*offset < 0)
            _grid.lowerChangedLine(_grid.absoluteLineOf(offset));
    }
}

void Screen::setLineStampTime(uint32_t time)
{
    _lineStamp.time = time;
    _recycledHead = _grid.recycledHead(_lineStamp);
    if (time != 0)
        stampCurrentLine();
    // Stamps the cursor's line even when the time is 0, because setCursorLine ends with a stamp.
    updateCursorLine();
}

// }}}

} // namespace vtengine
