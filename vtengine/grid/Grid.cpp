/*
 * Keeps a screen's page and history in one ring of lines: offsets from 0 are the page, negative
 * offsets reach the history from the ring's far end, and free lines lie between the two. The lines
 * in use, the absolute number of the page's top line and that of the oldest retained line tie
 * offsets to absolute numbers. Steps that shorten the history lower the lines in use first, then
 * advance the oldest retained line, which counts the discards, and refresh the cached recycling
 * size last. Generation stamping, logical line lookup and trimming at marks build on these
 * counters.
 */
#include <vtengine/grid/Grid.h>
#include <vtengine/grid/LineText.h>

#include <unicode/utf8.h>
#include <unicode/width.h>

#include <algorithm>
#include <ostream>

namespace vtengine
{

namespace
{

// Infinite yields 0 here, like a limit of no lines, so callers test for it beforehand.
LineCount countOf(MaxHistoryLineCount const& limit) noexcept
{
    auto const* count = std::get_if<LineCount>(&limit);
    return count ? std::max(*count, LineCount(0)) : LineCount(0);
}

} // namespace

Grid::Grid(PageSize pageSize, bool reflowOnResize, HistoryLimits limits):
    _pageSize(pageSize),
    _reflowOnResize(reflowOnResize),
    _historyLimits(limits),
    _recyclingHistoryLimit(recyclingHistoryLimitOf(limits)),
    // The page only: lines for the history are added as the history arrives.
    _lines(static_cast<size_t>(std::max(*pageSize.lines, 0)),
           [&] { return Line(reflowOnResize ? LineFlag::Wrappable : LineFlag::None, pageSize.columns); }),
    _linesUsed(pageSize.lines)
{
    // The member initializers have run by now, hence the clamp at 0 there: a negative height would
    // otherwise become a huge ring size before this check.
    KESTRANE_EXPECTS(*pageSize.lines > 0 && *pageSize.columns > 0);
    updateRecyclingRingSize();
}

LineCount Grid::maxHistoryLineCount() const noexcept
{
    // Without a limit this is the room the ring has now, free lines included, and it rises as the
    // ring grows.
    if (hardLimitIsInfinite())
        return LineCount::cast_from(_lines.size()) - _pageSize.lines;
    return countOf(_historyLimits.hard);
}

size_t Grid::storageBytes() const noexcept
{
    // Capacity rather than size, since the vector's unused slots take heap memory too.
    auto bytes = _lines.storage().capacity() * sizeof(Line);
    for (auto const& line: _lines.storage())
        bytes += line.storageBytes();
    return bytes + _spares.storageBytes();
}

std::optional<LineOffset> Grid::offsetOfAbsoluteLine(int64_t absoluteLine) const noexcept
{
    if (absoluteLine < _firstRetainedLine || absoluteLine >= _topAbsoluteLine + *_pageSize.lines)
        return std::nullopt;
    return LineOffset::cast_from(absoluteLine - _topAbsoluteLine);
}

// Lines that leave the history without a scroll reusing them become free lines; they are blanked at
// once, so that growing the page later never shows what was discarded (and their memory goes).
void Grid::blankDiscardedLines(LineCount formerHistory)
{
    // The lines in use must be lowered before this call. With a former history of 50 and 20 left,
    // offsets -50 to -21 are blanked.
    for (auto offset = -*formerHistory; offset < -*historyLineCount(); ++offset)
        ringLine(LineOffset(offset)).reinitialize(blankLineFlags(), {}, _pageSize.columns, false);
}

void Grid::fitRing()
{
    shrinkRing(hardLimitIsInfinite() ? unbox<size_t>(_linesUsed) : unbox<size_t>(_pageSize.lines + maxHistoryLineCount()));
}

void Grid::shrinkRing(size_t most)
{
    auto const size = _lines.size();
    if (size <= most)
        return;
    // Logical order from physical index 0: the page, the free lines, then the history, oldest first.
    _lines.rezero();
    auto& storage = _lines.storage();
    // The page is kept whatever the caller asks for. With a page of 24, a ring of 100, 90 lines in
    // use and most 60, the excess is 40: 10 free lines and 30 dropped history lines. Both groups
    // follow the page directly, so one erase of indices 24 to 63 takes them.
    auto const excess = size - std::max(most, unbox<size_t>(_pageSize.lines));
    auto const dropped = excess - std::min(excess, size - unbox<size_t>(_linesUsed));
    auto const pageEnd = storage.begin() + *_pageSize.lines;
    storage.erase(pageEnd, pageEnd + static_cast<ptrdiff_t>(excess));
    _linesUsed -= LineCount::cast_from(dropped);
    // Reads the history length, so it has to follow the change of the lines in use.
    advanceFirstRetainedLine();
    // Memory is returned only when over half of it is unused, which spares small shrinks a
    // reallocation.
    if (storage.capacity() > 2 * storage.size())
        storage.shrink_to_fit();
    updateRecyclingRingSize();
}

void Grid::growRing(size_t missing)
{
    auto const size = _lines.size();
    // The inner min keeps the unsigned subtraction from wrapping when the ring already exceeds the
    // limit. With a page of 24, a limit of 30 and a ring of 40, the room is 14, so a request for 1
    // line adds 14 rather than 20.
    auto const room = hardLimitIsInfinite() ? std::numeric_limits<size_t>::max()
                                            : unbox<size_t>(_pageSize.lines + maxHistoryLineCount()) - std::min(size, unbox<size_t>(_pageSize.lines + maxHistoryLineCount()));
    auto const count = std::min(room, std::max(missing, size / 2));
    if (count != 0)
        insertFreeLines(count, blankLineFlags(), _pageSize.columns);
}

void Grid::insertFreeLines(size_t count, LineFlag flags, ColumnCount columns)
{
    // Between the free lines and the oldest history line, so that every used line keeps its offset.
    auto const size = _lines.size();
    auto const insertAt = static_cast<size_t>(size - static_cast<size_t>(*historyLineCount()));
    // With 10 lines, 4 of them history, and zero index 7, the new lines go in at logical 6,
    // physical (7 + 6) % 10 = 3.
    auto const physical = size == 0 ? size_t { 0 } : (_lines.zero_index() + insertAt) % size;
    auto& storage = _lines.storage();
    std::vector<Line> fresh;
    fresh.reserve(count);
    for (size_t i = 0; i < count; ++i)
        fresh.emplace_back(flags, columns);
    storage.reserve(size + count); // exactly: the growth policy is the caller's
    storage.insert(storage.begin() + static_cast<ptrdiff_t>(physical),
                   std::make_move_iterator(fresh.begin()),
                   std::make_move_iterator(fresh.end()));
    auto const zero = _lines.zero_index();
    // Lines inserted at or before the zero index push the page's top line along. The equal case
    // arises without history, where the new lines end the logical order just before that top line.
    _lines.set_zero_index(physical <= zero ? zero + count : zero);
    updateRecyclingRingSize();
}

CellReference Grid::writableCellAt(LineOffset line, ColumnOffset column)
{
    auto& target = lineAt(line);
    KESTRANE_EXPECTS(ColumnOffset(0) <= column);
    KESTRANE_EXPECTS(column <= ColumnOffset::cast_from(target.size()));
    return target.writableCellAt(column);
}

// Overwrites from column 0 with one cell per code point, keeping each cell's attributes and
// hyperlink. Text past the line's width is dropped, and cells after a shorter text stay as they
// were. For a history line the caller also reports the change through lowerChangedLine.
void Grid::setLineText(LineOffset line, std::string_view text)
{
    auto& target = lineAt(line);
    target.markChanged();
    auto column = ColumnOffset(0);
    for (auto const codepoint: unicode::utf8_to_utf32(text))
    {
        if (column >= ColumnOffset::cast_from(target.size()))
            break;
        auto cell = writableCellAt(line, column);
        auto const width = std::max(1, unicode::codepoint_width(codepoint));
        cell.write(codepoint, static_cast<uint8_t>(width), cell.attributes(), cell.hyperlink());
        target.removeImageFragment(column);
        ++column;
    }
}

void Grid::setMaxHistoryLineCount(HistoryLimits limits)
{
    if (limits == _historyLimits)
        return;
    _historyLimits = limits;
    _recyclingHistoryLimit = recyclingHistoryLimitOf(limits);
    // A lower limit drops the oldest history now; a higher one lets the ring grow as history arrives.
    fitRing();
    ++_layoutEpoch;
    advanceFirstRetainedLine();
    // Without a scan position the next trimAtMark starts afresh at its boundary and forgets the
    // newest mark.
    _markScanPosition.reset();
    // Makes the next generation step look at the whole retained history.
    _lowestChangedLine = _firstRetainedLine;
    _topLineAtLastGeneration = _topAbsoluteLine;
    updateRecyclingRingSize();
}

LineCount Grid::clearHistory()
{
    auto const discardedBefore = _discardedLineCount;
    // Turns the history into free lines, so shrinkRing drops nothing from the lines in use, and
    // the discards are counted from the absolute numbers alone.
    _linesUsed = _pageSize.lines;
    // The former history lines go with their storage; the ring grows again as history arrives.
    shrinkRing(unbox<size_t>(_linesUsed));
    advanceFirstRetainedLine();
    updateRecyclingRingSize();
    return LineCount::cast_from(_discardedLineCount - discardedBefore);
}

void Grid::reset()
{
    _linesUsed = _pageSize.lines;
    _lines.set_zero_index(0);
    // The first page-lines lines of the storage become the blank page; every other line goes.
    shrinkRing(unbox<size_t>(_linesUsed));
    for (auto& line: _lines.storage())
        line.reinitialize(blankLineFlags(), {}, _pageSize.columns, false);
    ++_layoutEpoch;
    _markScanPosition.reset();
    _newestMark.reset();
    // Cleared after shrinkRing, which may have counted the former history as discarded.
    _discardedLineCount = 0;
    // Absolute numbers go on from the current top line instead of restarting at 0.
    _firstRetainedLine = std::max(_firstRetainedLine, _topAbsoluteLine);
    _lowestChangedLine = _firstRetainedLine;
    _topLineAtLastGeneration = _topAbsoluteLine;
    updateRecyclingRingSize();
}

void Grid::advanceChangeGeneration()
{
    auto const scrolled = std::clamp<int64_t>(_topAbsoluteLine - _topLineAtLastGeneration, 0, *historyLineCount());
    auto const first = std::max(std::min(_lowestChangedLine, _topAbsoluteLine - scrolled), _firstRetainedLine);
    auto const firstOffset = std::min<int64_t>(first - _topAbsoluteLine, 0);
    auto anyChanged = false;
    for (auto offset = firstOffset; offset < *_pageSize.lines; ++offset)
    {
        auto& line = ringLine(LineOffset::cast_from(offset));
        if (line.changed())
        {
            // All lines changed since the last step share one number, and the counter advances
            // only if there was such a line.
            line.setGeneration(_generationCounter + 1);
            anyChanged = true;
        }
    }
    if (anyChanged)
        ++_generationCounter;
    _topLineAtLastGeneration = _topAbsoluteLine;
    _lowestChangedLine = std::numeric_limits<int64_t>::max();
}

void Grid::dumpGrid(std::ostream& output) const
{
    output << fmt::format("main page lines: scrollback cur {} max {}, main page lines {}, used lines {}, zero index {}\n",
                          historyLineCount(),
                          maxHistoryLineCount(),
                          _pageSize.lines,
                          _linesUsed,
                          _lines.zero_index());
    for (auto offset = -*historyLineCount(); offset < *_pageSize.lines; ++offset)
    {
        auto const& line = ringLine(LineOffset(offset));
        output << fmt::format("[{:>2}] \"{}\" | {}\n", offset, toUtf8(line), line.flags());
    }
}

std::string Grid::allLinesText() const
{
    std::string text;
    text.reserve(static_cast<size_t>(*_pageSize.columns + 1) * _lines.size());
    for (size_t i = 0; i < _lines.size(); ++i)
    {
        text += toUtf8(_lines[static_cast<ptrdiff_t>(i)]);
        text += '\n';
    }
    return text;
}

// {{{ logical lines

LineOffset Grid::findLogicalLineStart(LineOffset line) const noexcept
{
    // Stops at the oldest retained line even if that is itself a continuation whose beginning was
    // discarded.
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

// The range checks come first because lineAt requires an offset within the retained lines and the
// page.
bool Grid::isContinuationLine(LineOffset offset) const noexcept
{
    return offset > addressableTop() && offset < boxed_cast<LineOffset>(_pageSize.lines) && lineAt(offset).isWrapped();
}

int64_t Grid::logicalColumnOffset(CellLocation location) const noexcept
{
    auto const start = findLogicalLineStart(location.line);
    // With 80 columns, column 10 two rows below the start gives 2 * 80 + 10 = 170;
    // locationOfLogicalOffset reverses this.
    return int64_t { *location.line - *start } * *_pageSize.columns + *location.column;
}

CellLocation Grid::locationOfLogicalOffset(LineOffset start, int64_t offset, LineOffset bottom) const noexcept
{
    auto const columns = int64_t { *_pageSize.columns };
    auto const location = CellLocation { LineOffset::cast_from(*start + offset / columns), ColumnOffset::cast_from(offset % columns) };
    auto const last = CellLocation { findLogicalLineEnd(start, bottom), ColumnOffset::cast_from(columns - 1) };
    // An offset past the end lands on the last column of the logical line's last row.
    return std::min(location, last);
}

// Walks up from the page's bottom over n logical lines and returns the first row of the one above
// them, or the oldest retained row if they run out. With bottom 23 unwrapped, 22 wrapped and 21
// not, n = 1 steps over 23 and 22 and returns 21.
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

// }}}
// {{{ trimming at a mark

void Grid::trimAtMark()
{
    if (_historyLimits.soft == _historyLimits.hard || hardLimitIsInfinite()
        || std::holds_alternative<Infinite>(_historyLimits.soft))
        return;
    auto const soft = *countOf(_historyLimits.soft);
    if (*historyLineCount() <= soft)
        return;
    // At least 1, so that the boundary is a history line even with a soft limit of 0.
    auto const keep = std::max(soft, 1);
    auto const boundaryOffset = -keep;
    auto const boundary = _topAbsoluteLine - keep;
    if (boundaryOffset < *addressableTop())
        return;
    if (!_markScanPosition)
    {
        // The first call only sets the starting point, as the scan below begins one line after it.
        _markScanPosition = boundary;
        _newestMark.reset();
    }
    auto const scanFrom = std::max<int64_t>(*addressableTop(), *_markScanPosition - _topAbsoluteLine + 1);
    for (auto offset = scanFrom; offset <= boundaryOffset; ++offset)
        if (ringLine(LineOffset::cast_from(offset)).has(LineFlag::Marked))
            _newestMark = _topAbsoluteLine + offset;
    // Does not move back when the top line does, so lines already scanned are not scanned again.
    _markScanPosition = std::max(*_markScanPosition, boundary);

    if (!_newestMark || *_newestMark > boundary)
        return;
    auto const mark = *_newestMark;
    if (mark < _firstRetainedLine || mark >= _topAbsoluteLine + *_pageSize.lines)
    {
        _newestMark.reset();
        return;
    }
    // The history lines above the mark: with 150 history lines, top 1003 and mark 902, 150 - 101 =
    // 49 go and the mark becomes the oldest line. At 0 it already is.
    auto const older = *historyLineCount() + (mark - _topAbsoluteLine);
    if (older <= 0)
        return;
    auto const formerHistory = historyLineCount();
    _linesUsed -= LineCount::cast_from(older);
    blankDiscardedLines(formerHistory);
    advanceFirstRetainedLine();
    updateRecyclingRingSize();
}

// }}}

} // namespace vtengine
