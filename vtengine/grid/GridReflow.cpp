// Resizing: height changes move lines between the page and the history around the cursor; width
// changes re-break wrapped logical lines at the new width (reflow), following the cursors, the
// prompt-end and command-end marks and the anchors of multi-cell characters to where their text went.

#include <vtengine/grid/Grid.h>

#include <core/log/MessageBuilder.h>

#include <algorithm>
#include <deque>
#include <tuple>
#include <utility>
#include <vector>

namespace vtengine
{

namespace
{

constexpr GraphicsAttributes WrapPaddingAttributes = { DefaultColor, DefaultColor, DefaultColor, CellFlag::WrapPadding };

// Flags that a continuation piece of a logical line does not inherit from its head.
constexpr LineFlag HeadOnlyFlags = MarkFlags;
// The head flags of a logical line whose first line was dropped from the history.
constexpr LineFlag OrphanHeadMask = ~(MarkFlags | LineFlag::Wrapped);

} // namespace

// One position followed through a width change.
struct ReflowEntry
{
    LineOffset oldLine {};
    int64_t oldColumn = 0;
    bool isCursor = false;
    std::optional<int64_t> pendingColumn {};
    std::optional<int64_t> logicalOffset {};
    int64_t newLineIndex = 0;
    int64_t newColumn = 0;
    bool resolved = false;
    bool live = false; // in the tracker's list of the entries reached and not yet resolved

    void resolve(int64_t index, int64_t column) noexcept
    {
        newLineIndex = index;
        newColumn = column;
        resolved = true;
        pendingColumn.reset();
        logicalOffset.reset();
    }
};

// A multi-cell character taller than one line, lifted out of the lines below its anchor while the
// lines are rebuilt and put back under the anchor's new place.
struct MulticellBlock
{
    size_t anchorEntry = 0;
    LineOffset anchorLine {};
    int32_t anchorColumn = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Line> rows; // the block's cells of each row below the anchor row
};

class ReflowTracker
{
  public:
    explicit ReflowTracker(std::span<CellLocation const> cursors): _cursorCount(cursors.size())
    {
        for (auto const& cursor: cursors)
            _entries.push_back(ReflowEntry { cursor.line, *cursor.column, true });
    }

    [[nodiscard]] size_t cursorCount() const noexcept { return _cursorCount; }
    [[nodiscard]] std::vector<ReflowEntry>& entries() noexcept { return _entries; }

    size_t add(LineOffset line, int64_t column)
    {
        _entries.push_back(ReflowEntry { line, column, false });
        return _entries.size() - 1;
    }

    // The entries added so far (the anchors of multi-cell characters, in line order) are looked up by
    // their line from now on; the ones added later are the marks of the logical line being rebuilt.
    void seal()
    {
        for (auto i = _cursorCount; i < _entries.size(); ++i)
            _sealedLines.push_back(_entries[i].oldLine);
    }

    // Calls f for the entries on the line not reached yet; lines are visited top down. Only the
    // cursors, the sealed entries of the line and the marks are looked at, so that a line costs its
    // own entries and not all of them.
    template <typename F>
    void forEachOn(LineOffset line, F f)
    {
        auto const visit = [&](size_t i) {
            auto& entry = _entries[i];
            if (entry.resolved || entry.pendingColumn || entry.logicalOffset || entry.oldLine != line)
                return;
            f(entry);
            if (!entry.resolved && !entry.live)
            {
                entry.live = true;
                _liveInOrder = _liveInOrder && (_live.empty() || _live.back() < i);
                _live.push_back(i);
            }
        };
        for (size_t i = 0; i < _cursorCount; ++i)
            visit(i);
        while (_nextSealed < _sealedLines.size() && _sealedLines[_nextSealed] < line)
            ++_nextSealed;
        for (auto k = _nextSealed; k < _sealedLines.size() && _sealedLines[k] == line; ++k)
            visit(_cursorCount + k);
        for (auto i = _cursorCount + _sealedLines.size(); i < _entries.size(); ++i)
            visit(i);
    }

    // Calls f for every entry reached and not resolved (and maybe a few resolved ones), in the order
    // of the entries (the cursors first: a cursor may lengthen the carry that the others are placed
    // by): every entry with a pending column or a logical offset is among them.
    template <typename F>
    void forEachLive(F f)
    {
        if (_live.empty())
            return;
        if (!std::exchange(_liveInOrder, true))
            std::sort(_live.begin(), _live.end());
        for (auto const i: _live)
            f(_entries[i]);
    }

    // Drops the resolved entries from the live ones.
    void prune()
    {
        if (_live.empty())
            return;
        std::erase_if(_live, [&](size_t i) {
            auto& entry = _entries[i];
            entry.live = !entry.resolved;
            return entry.resolved;
        });
    }

    // Drops the entries from the index on (the marks of a logical line).
    void truncate(size_t count)
    {
        if (!_live.empty())
            std::erase_if(_live, [&](size_t i) { return i >= count; });
        _entries.resize(count);
    }

    // The marks of the logical line being rebuilt.
    struct MarkRecord
    {
        int64_t headRow = 0;
        std::optional<size_t> promptEnd;
        std::optional<size_t> commandEnd;
        size_t entryCountBefore = 0;
    };
    std::optional<MarkRecord> _line;

  private:
    size_t _cursorCount;
    std::vector<ReflowEntry> _entries;
    std::vector<LineOffset> _sealedLines; // of the entries after the cursors that were added before seal()
    size_t _nextSealed = 0;
    std::vector<size_t> _live;
    bool _liveInOrder = true;
};

// The cells of a logical line on their way to the lines that will hold them: appended at the back,
// taken from the front, each cell copied once in and once out. They are kept in lines of at most
// ChunkCells cells, few enough that the extra code points of every chunk fit its store, so that no
// cluster loses code points however long the logical line.
class CellQueue
{
  public:
    static constexpr int64_t ChunkCells = 4096;
    static_assert(ChunkCells * (MaxCodepointsPerCell - 1) <= MaxExtraCodepoints);

    [[nodiscard]] int64_t length() const noexcept { return _length; }
    [[nodiscard]] bool empty() const noexcept { return _length == 0; }
    // One past the last cell with a code point, extended over the wide-character continuations that
    // follow it (Line::trimmedLengthWithContinuations of the queued cells).
    [[nodiscard]] int64_t usedLength() const noexcept { return _used; }

    [[nodiscard]] bool isWideCharContinuationAt(int64_t i) const noexcept
    {
        auto const [chunk, column] = locate(i);
        return _chunks[chunk].isWideCharContinuationAt(column);
    }

    [[nodiscard]] bool isWrapPaddingAt(int64_t i) const noexcept
    {
        auto const [chunk, column] = locate(i);
        return _chunks[chunk].isWrapPaddingAt(column);
    }

    // Appends the first count cells of the line.
    void append(Line const& source, int64_t count)
    {
        if (count <= 0)
            return;
        auto const before = _length;
        makeRoom(count);
        forEachSpan(before, count, [&](size_t chunk, int64_t column, int64_t done, int64_t n) {
            source.copyCells(ColumnOffset::cast_from(done), _chunks[chunk], ColumnOffset::cast_from(column), ColumnCount::cast_from(n));
        });
        _length += count;
        auto const limit = ColumnCount::cast_from(count);
        if (*source.trimmedLength(limit) > 0)
            _used = before + *source.trimmedLengthWithContinuations(limit);
        else if (_used == before)
        {
            // The continuations of the last character may go on in the appended cells.
            auto n = int64_t { 0 };
            while (n < count && static_cast<size_t>(n) < source.cellCount() && source.isWideCharContinuationAt(ColumnOffset::cast_from(n)))
                ++n;
            _used += n;
        }
    }

    // Makes the cell at the position wrap padding again.
    void markWrapPaddingAt(int64_t i)
    {
        auto const [chunk, column] = locate(i);
        _chunks[chunk].clearCells(column, ColumnCount(1), WrapPaddingAttributes);
    }

    // Appends blank cells with default attributes up to the length.
    void extendTo(int64_t length)
    {
        if (length <= _length)
            return;
        auto const before = _length;
        makeRoom(length - before);
        forEachSpan(before, length - before, [&](size_t chunk, int64_t column, int64_t, int64_t n) {
            _chunks[chunk].clearCells(ColumnOffset::cast_from(column), ColumnCount::cast_from(n), GraphicsAttributes {});
        });
        if (_plainTo != before)
            _plainFrom = before;
        _plainTo = _length = length;
    }

    // Copies count cells from position `from` into the line at the column.
    void copyTo(int64_t from, int64_t count, Line& destination, ColumnOffset column) const
    {
        forEachSpan(from, count, [&](size_t chunk, int64_t chunkColumn, int64_t done, int64_t n) {
            _chunks[chunk].copyCells(ColumnOffset::cast_from(chunkColumn),
                                     destination,
                                     column + ColumnOffset::cast_from(done),
                                     ColumnCount::cast_from(n));
        });
    }

    // Keeps the used cells from position `from` on (the cells from `from` up to the used length, which
    // end with a character or its continuations) and drops the rest.
    void keepUsedFrom(int64_t from)
    {
        dropFront(from);
        _length = _used;
        _plainFrom = _plainTo = 0;
        if (_length <= 0)
            clear();
    }

    // Keeps the cells from position `from` up to `to` (or up to the used length, if further) and drops
    // the rest; the blank cells from the used length on become plain: wrap padding where they were
    // padding and default blanks elsewhere. The cells made plain before are not visited again, so
    // that a blank end kept from row to row of a long logical line costs only its new cells.
    void keepPlainBlankEnd(int64_t from, int64_t to)
    {
        auto const plainFrom = std::max(_used, from);
        to = std::max(to, _used);
        makePlain(plainFrom, std::min(to, std::max(plainFrom, _plainFrom)));
        makePlain(std::max(plainFrom, _plainTo), to);
        _length = to;
        dropFront(from);
        _plainFrom = plainFrom - from;
        _plainTo = _length;
    }

    void clear()
    {
        // The first chunk keeps its storage for the next logical line.
        while (_chunks.size() > 1)
            _chunks.pop_back();
        if (!_chunks.empty())
            _chunks.front().materializeCells(ColumnCount(0), GraphicsAttributes {});
        _head = _length = _used = _plainFrom = _plainTo = 0;
    }

  private:
    [[nodiscard]] std::pair<size_t, ColumnOffset> locate(int64_t i) const noexcept
    {
        auto const position = _head + i;
        return { static_cast<size_t>(position / ChunkCells), ColumnOffset::cast_from(position % ChunkCells) };
    }

    // Calls f(chunk index, column, cells done so far, cells in this chunk) for the chunk spans of the
    // positions from..from + count.
    template <typename F>
    void forEachSpan(int64_t from, int64_t count, F f) const
    {
        for (int64_t done = 0; done < count;)
        {
            auto const position = _head + from + done;
            auto const column = position % ChunkCells;
            auto const n = std::min(count - done, ChunkCells - column);
            f(static_cast<size_t>(position / ChunkCells), column, done, n);
            done += n;
        }
    }

    // Takes the cells before the position off the front (the used length follows; not the length).
    void dropFront(int64_t count)
    {
        _head += count;
        _length -= count;
        _used = std::max<int64_t>(_used - count, 0);
        while (_head >= ChunkCells && _chunks.size() > 1)
        {
            _chunks.pop_front();
            _head -= ChunkCells;
        }
    }

    // Rewrites the blank cells in from..to as their plain form.
    void makePlain(int64_t from, int64_t to)
    {
        if (to <= from)
            return;
        forEachSpan(from, to - from, [&](size_t chunk, int64_t column, int64_t, int64_t n) {
            auto& line = _chunks[chunk];
            for (auto i = column; i < column + n;)
            {
                auto const padding = line.isWrapPaddingAt(ColumnOffset::cast_from(i));
                auto j = i + 1;
                while (j < column + n && line.isWrapPaddingAt(ColumnOffset::cast_from(j)) == padding)
                    ++j;
                line.clearCells(ColumnOffset::cast_from(i),
                                ColumnCount::cast_from(j - i),
                                padding ? WrapPaddingAttributes : GraphicsAttributes {});
                i = j;
            }
        });
    }

    // Gives the chunks cells for count more positions at the back.
    void makeRoom(int64_t count)
    {
        forEachSpan(_length, count, [&](size_t chunk, int64_t column, int64_t, int64_t n) {
            if (chunk == _chunks.size())
                _chunks.emplace_back().materializeCells(ColumnCount(0), GraphicsAttributes {});
            auto& line = _chunks[chunk];
            if (static_cast<int64_t>(line.cellCount()) < column + n)
                line.resizeCells(ColumnCount::cast_from(column + n), GraphicsAttributes {});
        });
    }

    std::deque<Line> _chunks;
    int64_t _head = 0; // cells of the first chunk already taken
    int64_t _length = 0;
    int64_t _used = 0;
    // The cells in _plainFrom.._plainTo are blanks in their plain form (default blanks or wrap padding).
    int64_t _plainFrom = 0;
    int64_t _plainTo = 0;
};

// The cells of a logical line that have no home yet, with the head attributes of the logical line.
struct ReflowCarry
{
    CellQueue cells;
    LineFlag headFlags = LineFlag::None;
    ColumnOffset headCommandEnd {};
    ColumnOffset headPromptEnd {};
    uint16_t contextId = 0;
    uint32_t commandBlockId = 0;
    uint32_t time = 0;
    // A logical line was begun (widening): it becomes at least one line, even without any cells.
    bool begun = false;

    [[nodiscard]] bool empty() const noexcept { return cells.empty(); }
    [[nodiscard]] int64_t length() const noexcept { return cells.length(); }

    void takeHead(Line const& line)
    {
        begun = true;
        if (line.isWrapped())
        {
            headFlags = line.flags() & OrphanHeadMask;
            headCommandEnd = headPromptEnd = ColumnOffset(0);
        }
        else
        {
            headFlags = line.flags();
            headCommandEnd = line.commandEndOffset();
            headPromptEnd = line.promptEndOffset();
        }
        takeStamp(line);
    }

    void takeStamp(Line const& line) noexcept
    {
        contextId = line.contextId();
        commandBlockId = line.commandBlockId();
        time = line.stampTime();
    }
};

// The rebuild of every line above the reflow bound at a new width.
class ReflowRebuild
{
  public:
    ReflowRebuild(Grid& grid, ReflowTracker& tracker, support::Ring<Line>& lines, ColumnCount newWidth, bool widening):
        _grid(grid), _tracker(tracker), _lines(lines), _oldWidth(grid.pageSize().columns), _newWidth(newWidth), _widening(widening)
    {
    }

    std::vector<Line> run(LineOffset bound);

  private:
    Line& line(LineOffset offset) { return _lines[*offset]; }
    [[nodiscard]] bool nextContinues(LineOffset offset)
    {
        auto const next = offset + LineOffset(1);
        return *next < *_grid.pageSize().lines && line(next).isWrapped();
    }
    void prepareMulticells(LineOffset bound);
    void removeTooWideCharacters(LineOffset offset, LineOffset start);
    // Moves the line into the new list unchanged but for its width; the positions on it stay, cut to
    // the new width.
    void moveWhole(LineOffset offset);
    void widenLine(LineOffset offset);
    void narrowLine(LineOffset offset);
    void openMarks(LineOffset offset);
    void closeMarks();
    void flush();
    void restoreMulticells();
    void appendLine(Line line) { _newLines.push_back(std::move(line)); }
    [[nodiscard]] int64_t nextIndex() const noexcept { return static_cast<int64_t>(_newLines.size()); }

    Grid& _grid;
    ReflowTracker& _tracker;
    support::Ring<Line>& _lines;
    ColumnCount _oldWidth;
    ColumnCount _newWidth;
    bool _widening;
    ReflowCarry _carry;
    std::vector<Line> _newLines;
    std::vector<MulticellBlock> _blocks;
};

void ReflowRebuild::openMarks(LineOffset offset)
{
    auto const& head = line(offset);
    auto record = ReflowTracker::MarkRecord { nextIndex(), std::nullopt, std::nullopt, _tracker.entries().size() };
    auto const addMark = [&](ColumnOffset value) {
        auto const v = int64_t { *value };
        return _tracker.add(offset + LineOffset::cast_from(v / *_oldWidth), v % *_oldWidth);
    };
    if (head.has(LineFlag::PromptEnd))
        record.promptEnd = addMark(head.promptEndOffset());
    if (head.has(LineFlag::CommandEnd))
        record.commandEnd = addMark(head.commandEndOffset());
    _tracker._line = record;
}

void ReflowRebuild::closeMarks()
{
    if (!_tracker._line)
        return;
    auto const record = *_tracker._line;
    _tracker._line.reset();
    auto& entries = _tracker.entries();
    auto const write = [&](std::optional<size_t> index, bool prompt) {
        if (!index || !entries[*index].resolved)
            return;
        auto const& at = entries[*index];
        KESTRANE_EXPECTS(at.newLineIndex >= record.headRow);
        auto const value = ColumnOffset::cast_from((at.newLineIndex - record.headRow) * *_newWidth + at.newColumn);
        auto& target = _newLines[static_cast<size_t>(record.headRow)];
        if (prompt)
            target.setPromptEndOffset(value);
        else
            target.setCommandEndOffset(value);
    };
    write(record.promptEnd, true);
    write(record.commandEnd, false);
    _tracker.truncate(record.entryCountBefore);
}

void ReflowRebuild::flush()
{
    // A cursor beyond the end of the text keeps its distance from it: the carry reaches it.
    _tracker.forEachLive([&](ReflowEntry const& entry) {
        if (entry.isCursor && entry.logicalOffset && !entry.resolved)
            _carry.cells.extendTo(*entry.logicalOffset + 1);
    });
    if (_carry.empty() && !std::exchange(_carry.begun, false))
        return;
    _carry.begun = false;
    auto const width = int64_t { *_newWidth };
    auto const firstIndex = nextIndex();

    // The pieces' bounds: at the width, moved left off the right half of a wide character.
    auto const length = _carry.length();
    std::vector<std::pair<int64_t, int64_t>> pieces;
    for (int64_t start = 0; start < length;)
    {
        auto end = std::min(length, start + width);
        if (end < length)
        {
            auto adjusted = end;
            while (adjusted > start + 1 && _carry.cells.isWideCharContinuationAt(adjusted))
                --adjusted;
            end = adjusted;
        }
        pieces.emplace_back(start, end);
        start = end;
    }
    if (pieces.empty())
        pieces.emplace_back(0, 0); // a logical line of no cells (such as a blank line whose start is gone)

    _tracker.forEachLive([&](ReflowEntry& entry) {
        if (entry.resolved || !entry.logicalOffset)
            return;
        // The last piece that starts at or before the offset (the first piece for any offset).
        auto const offset = *entry.logicalOffset;
        auto const after = std::upper_bound(pieces.begin() + 1, pieces.end(), offset, [](int64_t value, auto const& piece) {
            return value < piece.first;
        });
        auto const piece = static_cast<size_t>(after - pieces.begin()) - 1;
        entry.resolve(firstIndex + static_cast<int64_t>(piece), offset - pieces[piece].first);
    });
    _tracker.prune();

    for (size_t k = 0; k < pieces.size(); ++k)
    {
        auto const [start, end] = pieces[k];
        auto const first = k == 0 && _widening;
        auto const flags = first ? _carry.headFlags : (without(_carry.headFlags, HeadOnlyFlags) | LineFlag::Wrapped);
        auto piece = Line(flags, _newWidth);
        piece.materializeCells(_newWidth, GraphicsAttributes {});
        _carry.cells.copyTo(start, end - start, piece, ColumnOffset(0));
        if (end - start < width && k + 1 < pieces.size())
            piece.clearCells(ColumnOffset::cast_from(end - start), ColumnCount::cast_from(width - (end - start)), WrapPaddingAttributes);
        if (first)
        {
            if (contains(flags, LineFlag::CommandEnd))
                piece.setCommandEndOffset(_carry.headCommandEnd);
            if (contains(flags, LineFlag::PromptEnd))
                piece.setPromptEndOffset(_carry.headPromptEnd);
        }
        piece.stamp(_carry.contextId, _carry.commandBlockId, _carry.time);
        piece.markChanged();
        appendLine(std::move(piece));
    }
    _carry.cells.clear();
}

void ReflowRebuild::moveWhole(LineOffset offset)
{
    auto& current = line(offset);
    auto const index = nextIndex();
    _tracker.forEachOn(offset, [&](ReflowEntry& entry) { entry.resolve(index, std::min<int64_t>(entry.oldColumn, *_newWidth - 1)); });
    current.resizeWithoutReflow(_newWidth);
    current.markChanged();
    appendLine(std::move(current));
}

void ReflowRebuild::widenLine(LineOffset offset)
{
    auto& current = line(offset);
    KESTRANE_EXPECTS(current.size() >= _grid.pageSize().columns);
    auto const continues = nextContinues(offset);
    if (!current.isWrapped())
    {
        flush();
        closeMarks();
        openMarks(offset);
        // A line that stands alone needs no new breaks: it is moved whole and only widened. A blank
        // logical-line start that text continues on the next line goes through the carry like any
        // other, so that the continuation stays joined to it.
        if (!continues)
            return moveWhole(offset);
    }
    if (_carry.empty())
        _carry.takeHead(current);
    auto const start = _carry.length();
    auto const length = int64_t { *current.reflowLength(continues) };
    // A cursor past the end of a line that continues (on its wrap padding, or after its last column
    // with a wrap pending) stands where the next line's text begins.
    _tracker.forEachOn(offset, [&](ReflowEntry& entry) {
        entry.logicalOffset = start + (entry.isCursor && continues ? std::min(entry.oldColumn, length) : entry.oldColumn);
    });
    _carry.cells.append(current, length);
}

void ReflowRebuild::narrowLine(LineOffset offset)
{
    auto& current = line(offset);
    auto const continues = nextContinues(offset);
    _tracker.forEachOn(offset, [&](ReflowEntry& entry) { entry.pendingColumn = entry.oldColumn; });

    auto joined = false;
    if (!_carry.empty())
    {
        if (current.isWrapped() && current.isWrappable() == contains(_carry.headFlags, LineFlag::Wrappable))
        {
            // A mark set on a continuation line keeps its offset within the logical line, moved to the
            // new width as on a line that is not reflowed.
            current.rescaleOffsets(_oldWidth, _newWidth);
            // The overflow of the line above goes in front of this line's text: the line is rebuilt
            // from the carry below.
            auto const shift = _carry.length();
            _carry.cells.append(current, *current.reflowLength(continues));
            _tracker.forEachLive([&](ReflowEntry& entry) {
                if (entry.resolved)
                    return;
                if (entry.pendingColumn && entry.oldLine == offset)
                    *entry.pendingColumn += shift;
                else if (entry.logicalOffset)
                {
                    entry.pendingColumn = entry.logicalOffset;
                    entry.logicalOffset.reset();
                    entry.oldLine = offset;
                }
            });
            joined = true;
        }
        else
            flush();
    }

    if (!current.isWrapped())
    {
        closeMarks();
        openMarks(offset);
        // Marks of this line that lie on it are pending like the others.
        _tracker.forEachOn(offset, [&](ReflowEntry& entry) { entry.pendingColumn = entry.oldColumn; });
    }

    _carry.headFlags = current.flags();
    _carry.takeStamp(current);
    auto const wrappable = current.isWrappable();
    auto split = ColumnOffset::cast_from(_newWidth);
    auto wholeLength = int64_t { 0 };
    // Wrap padding in the blank end of a line that continues (a widening that did not reflow leaves it
    // inside the line) is no text: the blanks that stand in for that end keep it padding, so that the
    // logical line does not gain a space.
    auto const keepsBlankEnd = continues && wrappable;
    if (joined)
    {
        // The line becomes the front of the carry cut at the new width (as Line::resize cuts), and
        // the carry keeps what lies beyond the cut.
        auto& cells = _carry.cells;
        auto const length = cells.length();
        auto const width = int64_t { *_newWidth };
        auto position = width;
        while (position > 0 && position < length && cells.isWideCharContinuationAt(position))
            --position;
        if (position > 0)
            split = ColumnOffset::cast_from(position);
        wholeLength = length;
        while (wholeLength > 0 && cells.isWrapPaddingAt(wholeLength - 1))
            --wholeLength;
        auto rebuilt = Line(current.flags(), _newWidth);
        rebuilt.materializeCells(_newWidth, GraphicsAttributes {});
        auto const keepsText = length > width && cells.usedLength() > *split;
        if (keepsText)
        {
            cells.copyTo(0, *split, rebuilt, ColumnOffset(0));
            if (*split < width)
                rebuilt.clearCells(split, ColumnCount::cast_from(width - *split), WrapPaddingAttributes);
        }
        else
        {
            cells.copyTo(0, std::min(length, width), rebuilt, ColumnOffset(0));
            // A carry shorter than the row is one whose row ended in wrap padding (a row that continues
            // gives its text without it): the rest of the row is padding, not blanks the logical line
            // would read as spaces.
            if (keepsBlankEnd && length < width)
                rebuilt.clearCells(ColumnOffset::cast_from(length), ColumnCount::cast_from(width - length), WrapPaddingAttributes);
        }
        // The blanks that stand in for the blank end are the carry's own cells made plain, as blanks
        // put after the kept text would be.
        if (keepsBlankEnd && *split < wholeLength)
            cells.keepPlainBlankEnd(*split, wholeLength);
        else if (keepsText)
            cells.keepUsedFrom(*split);
        else
            cells.clear();
        rebuilt.stamp(current.contextId(), current.commandBlockId(), current.stampTime());
        rebuilt.setPromptEndOffset(current.promptEndOffset());
        rebuilt.setCommandEndOffset(current.commandEndOffset());
        current = std::move(rebuilt);
    }
    else
    {
        if (wrappable)
            split = current.alignToCharacterStart(ColumnOffset(0), split);
        wholeLength = *current.lengthWithoutWrapPadding(current.size());
        std::vector<int64_t> blankEndPadding;
        if (keepsBlankEnd && !current.isUniform())
        {
            auto const used = int64_t { *current.trimmedLengthWithContinuations(current.size()) };
            for (auto i = std::max(used, int64_t { *split }); i < wholeLength; ++i)
                if (current.isWrapPaddingAt(ColumnOffset::cast_from(i)))
                    blankEndPadding.push_back(i - *split);
        }
        auto const overflow = current.resize(_newWidth);
        _carry.cells.append(overflow, static_cast<int64_t>(overflow.cellCount()));
        if (keepsBlankEnd && *split < wholeLength)
        {
            _carry.cells.extendTo(wholeLength - *split);
            for (auto const i: blankEndPadding)
                _carry.cells.markWrapPaddingAt(i);
        }
    }

    auto const index = nextIndex();
    _tracker.forEachLive([&](ReflowEntry& entry) {
        if (entry.resolved || !entry.pendingColumn || entry.oldLine != offset)
            return;
        auto const w = *entry.pendingColumn;
        if (entry.isCursor && continues && w >= wholeLength)
        {
            // Past the end of a line that continues (on its wrap padding, or after its last column
            // with a wrap pending): the cursor stands where the next line's text begins.
            entry.pendingColumn.reset();
            entry.oldLine = offset + LineOffset(1);
            entry.oldColumn = 0;
            return;
        }
        if (w >= *split && wrappable && (entry.isCursor || !_carry.empty()))
        {
            entry.pendingColumn.reset();
            entry.logicalOffset = w - *split;
            if (entry.isCursor)
                _carry.cells.extendTo(w - *split + 1);
        }
        else if (w >= *split && wrappable)
            entry.resolve(index, w);
        else
            entry.resolve(index, std::min<int64_t>(w, *_newWidth - 1));
    });
    _tracker.prune();
    current.markChanged();
    appendLine(std::move(current));
}

// The start of the line's logical line is given: found again for every character, it would cost the
// rows above the line each time.
void ReflowRebuild::removeTooWideCharacters(LineOffset offset, LineOffset start)
{
    auto& current = line(offset);
    if (current.isUniform() || current.isFreeOfWideContent())
        return;
    auto const size = static_cast<int32_t>(current.cellCount());
    for (int32_t column = 0; column < size; ++column)
    {
        auto const at = ColumnOffset(column);
        auto const width = int32_t { current.widthAt(at) };
        if (current.codepointCountAt(at) == 0 || width <= *_newWidth)
            continue;
        auto const cut = std::min(width, size - column);
        current.markChanged();
        current.moveCells(at + ColumnOffset(cut), at, ColumnCount(size - column - cut));
        current.clearCells(ColumnOffset(size - cut), ColumnCount(cut), WrapPaddingAttributes);
        auto const row = int64_t { *offset - *start };
        line(start).adjustOffsetsForDeletion(row * *_oldWidth, *_oldWidth, column, cut);
        for (auto& entry: _tracker.entries())
        {
            if (entry.resolved || entry.oldLine != offset || entry.oldColumn < column)
                continue;
            entry.oldColumn = entry.oldColumn < column + cut ? column : entry.oldColumn - cut;
        }
        // The rows below that belonged to it go with it.
        for (auto below = offset + LineOffset(1); *below < *_grid.pageSize().lines; ++below)
        {
            auto& row = line(below);
            if (row.isUniform() || static_cast<int32_t>(row.cellCount()) < column + cut
                || !contains(row.cellFlagsAt(at), CellFlag::MulticellContinuation))
                break;
            row.clearCells(at, ColumnCount(cut), GraphicsAttributes {});
            row.markChanged();
        }
        --column; // look at what moved into this column
    }
}

void ReflowRebuild::prepareMulticells(LineOffset bound)
{
    auto const top = _grid.addressableTop();
    if (!_widening)
    {
        auto start = top;
        for (auto offset = top; offset < bound; ++offset)
        {
            if (!line(offset).isWrapped())
                start = offset;
            removeTooWideCharacters(offset, start);
        }
    }

    for (auto offset = top; offset < bound; ++offset)
    {
        auto& anchorLine = line(offset);
        if (anchorLine.isUniform() || anchorLine.isFreeOfWideContent())
            continue;
        for (int32_t column = 0; column < static_cast<int32_t>(anchorLine.cellCount()); ++column)
        {
            auto const at = ColumnOffset(column);
            auto const height = int32_t { anchorLine.scaleAt(at) };
            if (height <= 1 || anchorLine.codepointCountAt(at) == 0
                || containsAny(anchorLine.cellFlagsAt(at), MulticellRowFlags))
                continue;
            KESTRANE_EXPECTS(!_tracker._line);
            auto block = MulticellBlock { 0, offset, column, std::max<int32_t>(1, anchorLine.widthAt(at)), height, {} };
            auto const end = std::min<int32_t>(column + block.width, static_cast<int32_t>(anchorLine.cellCount()));
            for (auto r = 1; r < height; ++r)
            {
                auto const rowOffset = offset + LineOffset(r);
                if (*rowOffset >= *_grid.pageSize().lines)
                    break;
                auto& row = line(rowOffset);
                if (row.isUniform() || static_cast<int32_t>(row.cellCount()) < end)
                    break;
                auto allContinuation = true;
                for (auto c = column; c < end; ++c)
                    allContinuation = allContinuation && contains(row.cellFlagsAt(ColumnOffset(c)), CellFlag::MulticellContinuation);
                if (!allContinuation)
                    break;
                auto saved = Line(LineFlag::None, ColumnCount(end - column));
                saved.materializeCells(saved.size(), GraphicsAttributes {});
                row.copyCells(at, saved, ColumnOffset(0), ColumnCount(end - column));
                row.clearCells(at, ColumnCount(end - column), WrapPaddingAttributes);
                row.markChanged();
                block.rows.push_back(std::move(saved));
            }
            block.anchorEntry = _tracker.add(offset, column);
            _blocks.push_back(std::move(block));
        }
    }
}

void ReflowRebuild::restoreMulticells()
{
    auto& entries = _tracker.entries();
    std::vector<MulticellBlock*> order;
    for (auto& block: _blocks)
        if (entries[block.anchorEntry].resolved)
            order.push_back(&block);
    if (order.empty())
        return;
    // By the anchors' new places; blocks at the same place keep their order. The blocks were found top
    // down and a width change keeps the order of the text, so the order is mostly right already.
    auto const byPlace = [&](MulticellBlock const* a, MulticellBlock const* b) {
        auto const& x = entries[a->anchorEntry];
        auto const& y = entries[b->anchorEntry];
        return std::tuple(x.newLineIndex, x.newColumn, a) < std::tuple(y.newLineIndex, y.newColumn, b);
    };
    if (!std::is_sorted(order.begin(), order.end(), byPlace))
        std::sort(order.begin(), order.end(), byPlace);

    // The lines are put in their final list front to back. Rows are inserted only below an anchor and
    // the anchors come in order, so the lines above the anchor being served are final; only the lines
    // from it down to the lowest row written yet are open. A line inserted costs the open lines, not
    // the whole list, and every position is moved once at the end.
    struct OpenLine
    {
        Line line;
        std::optional<size_t> source; // the line's index before any insertion; none for an inserted line
    };
    auto const sourceCount = _newLines.size();
    std::vector<Line> done;
    done.reserve(sourceCount);
    std::vector<int64_t> finalIndex(sourceCount);
    std::deque<OpenLine> open;
    size_t next = 0; // the first line not taken yet
    size_t lastHead = 0; // the last line of `done` that starts a logical line (or the first line)
    auto const close = [&](OpenLine item) {
        if (item.source)
            finalIndex[*item.source] = static_cast<int64_t>(done.size());
        if (!item.line.isWrapped())
            lastHead = done.size();
        done.push_back(std::move(item.line));
    };
    auto const take = [&] {
        open.push_back(OpenLine { std::move(_newLines[next]), next });
        ++next;
    };
    // Closes the open lines and the lines not taken yet up to `end`.
    auto const closeUpTo = [&](size_t end) {
        while (!open.empty())
        {
            close(std::move(open.front()));
            open.pop_front();
        }
        for (; next < end; ++next)
            close(OpenLine { std::move(_newLines[next]), next });
    };

    auto const blankFlags = _grid.reflowOnResize() ? LineFlag::Wrappable : LineFlag::None;
    for (auto* block: order)
    {
        auto const& anchor = entries[block->anchorEntry];
        auto const source = static_cast<size_t>(anchor.newLineIndex);
        if (source >= next)
        {
            closeUpTo(source);
            take();
        }
        else
        {
            // The anchor line is open: it lies at or below the anchor served before.
            while (open.front().source != source)
            {
                KESTRANE_EXPECTS(open.size() > 1);
                close(std::move(open.front()));
                open.pop_front();
            }
        }
        auto const column = anchor.newColumn;
        auto const width = static_cast<int64_t>(block->width);
        auto const& anchorLine = open.front().line;
        auto const stampContext = anchorLine.contextId();
        auto const stampBlock = anchorLine.commandBlockId();
        auto const stampTime = anchorLine.stampTime();
        for (size_t r = 0; r < block->rows.size(); ++r)
        {
            auto const target = r + 1; // in the open lines
            auto const stampLike = [&](Line& fresh) {
                fresh.stamp(stampContext, stampBlock, stampTime);
            };
            if (target == open.size() && next < sourceCount)
                take();
            if (target == open.size())
            {
                auto fresh = Line(blankFlags, _newWidth);
                stampLike(fresh);
                open.push_back(OpenLine { std::move(fresh), std::nullopt });
            }
            else
            {
                auto const& existing = open[target].line;
                auto const free = column + width <= *existing.size()
                                  && existing.isEmptyRange(ColumnOffset::cast_from(column), ColumnCount::cast_from(width));
                if (!free)
                {
                    auto const startsLogicalLine = !existing.isWrapped();
                    auto const& previous = open[target - 1].line;
                    auto const flags = startsLogicalLine ? blankFlags
                                                         : ((previous.flags() & LineFlag::Wrappable) | LineFlag::Wrapped);
                    auto fresh = Line(flags, _newWidth);
                    stampLike(fresh);
                    if (!startsLogicalLine)
                    {
                        // A row inserted inside a logical line moves that logical line's offsets by one
                        // row. Its head is the nearest line above that starts a logical line, or the
                        // first line.
                        auto head = target - 1;
                        while (head > 0 && open[head].line.isWrapped())
                            --head;
                        auto* headLine = &open[head].line;
                        auto rows = static_cast<int64_t>(target - head);
                        if (head == 0 && headLine->isWrapped() && !done.empty())
                        {
                            headLine = &done[lastHead];
                            rows = static_cast<int64_t>(target + done.size() - lastHead);
                        }
                        headLine->shiftOffsets(static_cast<uint64_t>(rows * *_newWidth), *_newWidth);
                    }
                    open.insert(open.begin() + static_cast<ptrdiff_t>(target), OpenLine { std::move(fresh), std::nullopt });
                }
            }
            auto& destination = open[target].line;
            if (destination.isUniform())
                destination.materializeCells(destination.size(), destination.fillAttributes());
            // A block cut by the old right edge saved fewer cells than its width.
            auto const& saved = block->rows[r];
            auto const count = std::min({ width, *destination.size() - column, static_cast<int64_t>(saved.cellCount()) });
            if (count > 0)
                saved.copyCells(ColumnOffset(0), destination, ColumnOffset::cast_from(column), ColumnCount::cast_from(count));
            destination.markChanged();
        }
    }
    closeUpTo(sourceCount);
    for (auto& entry: entries)
        if (entry.resolved)
            entry.newLineIndex = finalIndex[static_cast<size_t>(entry.newLineIndex)];
    _newLines = std::move(done);
}

std::vector<Line> ReflowRebuild::run(LineOffset bound)
{
    prepareMulticells(bound);
    _tracker.seal();
    for (auto offset = _grid.addressableTop(); offset < bound; ++offset)
    {
        if (_widening)
            widenLine(offset);
        else
            narrowLine(offset);
    }
    flush();
    closeMarks();

    for (auto offset = bound; *offset < *_grid.pageSize().lines; ++offset)
        moveWhole(offset);
    restoreMulticells();
    return std::move(_newLines);
}

// {{{ Grid

CellLocation Grid::adjustEndColumn(PageSize newSize, CellLocation cursor, bool wrapPending) const noexcept
{
    if (wrapPending && newSize.columns != _pageSize.columns)
        return CellLocation { cursor.line, cursor.column + ColumnOffset(1) };
    return cursor;
}

CellLocation Grid::resize(PageSize newSize, CellLocation cursor, bool wrapPending)
{
    auto adjusted = adjustEndColumn(newSize, cursor, wrapPending);
    resize(newSize, std::span<CellLocation>(&adjusted, 1), std::nullopt);
    return adjusted;
}

void Grid::resize(PageSize newSize, std::span<CellLocation> cursors, std::optional<LineOffset> unreflowedFrom)
{
    KESTRANE_EXPECTS(!cursors.empty());
    if (newSize == _pageSize)
        return;
    if (!core::log::VtGridLog.disabled)
        core::log::MessageBuilder(core::log::VtGridLog)
            .append("resize {} -> {} (cursor {})", _pageSize, newSize, cursors.front());

    auto const widthChanges = newSize.columns != _pageSize.columns;
    if (widthChanges)
        resizeWidth(newSize.columns, cursors, unreflowedFrom);

    if (newSize.lines < _pageSize.lines)
    {
        auto const delta = shrinkLines(newSize.lines, cursors.front());
        for (auto& cursor: cursors)
            cursor = CellLocation { cursor.line + delta.line, cursor.column + delta.column };
    }
    else if (newSize.lines > _pageSize.lines)
    {
        auto const delta = growLines(newSize.lines, cursors.front());
        for (auto& cursor: cursors)
            cursor = CellLocation { cursor.line + delta.line, cursor.column + delta.column };
    }

    KESTRANE_ENSURES(_pageSize == newSize);
    fitRing();
    if (widthChanges)
        ++_layoutEpoch;
    _markScanPosition.reset();
    advanceFirstRetainedLine();
    if (widthChanges)
    {
        _lowestChangedLine = _firstRetainedLine;
        _topLineAtLastGeneration = _topAbsoluteLine;
    }
    updateRecyclingRingSize();
}

void Grid::resizeWidth(ColumnCount newWidth, std::span<CellLocation> cursors, std::optional<LineOffset> unreflowedFrom)
{
    auto const oldWidth = _pageSize.columns;
    auto const pageLines = boxed_cast<LineOffset>(_pageSize.lines);
    auto const history = boxed_cast<LineOffset>(historyLineCount());
    KESTRANE_EXPECTS(!unreflowedFrom || (-boxed_cast<LineOffset>(historyLineCount()) <= *unreflowedFrom && *unreflowedFrom < boxed_cast<LineOffset>(_pageSize.lines)));
    auto const bound = unreflowedFrom ? findLogicalLineStart(*unreflowedFrom) : pageLines;

    // The lines from one offset up to another in the order of the storage, at most two stretches of
    // the ring: a switch of the width visits every line of the history, at a cost in the tens of
    // instructions each only without the ring's index arithmetic per line.
    auto const anyLine = [this](LineOffset from, LineOffset to, auto&& test) {
        auto const count = static_cast<size_t>(std::max(*to - *from, 0));
        if (count == 0)
            return false;
        auto* const lines = _lines.storage().data();
        auto const first = _lines.physicalIndex(*from);
        auto const firstStretch = std::min(count, _lines.size() - first);
        return std::any_of(lines + first, lines + first + firstStretch, test)
               || std::any_of(lines, lines + (count - firstStretch), test);
    };
    auto const forEachLine = [&](LineOffset from, LineOffset to, auto&& apply) {
        (void) anyLine(from, to, [&](Line& line) {
            apply(line);
            return false;
        });
    };
    auto const rescaleMarks = [oldWidth, newWidth](Line& line) {
        if (containsAny(line.flags(), LineFlag::PromptEnd | LineFlag::CommandEnd))
            line.rescaleOffsets(oldWidth, newWidth);
    };

    forEachLine(_reflowOnResize ? bound : -history, pageLines, [&](Line& line) {
        if (!line.isWrapped())
            rescaleMarks(line);
    });

    auto const anyContinuation = [&] { return anyLine(-history, pageLines, [](Line const& line) { return line.isWrapped(); }); };
    auto const finish = [&] { _pageSize.columns = newWidth; };

    if (newWidth > oldWidth)
    {
        if (!_reflowOnResize)
        {
            for (auto& line: _lines.storage())
                line.resizeWithoutReflow(newWidth);
            return finish();
        }
        auto const extendCount = newWidth - oldWidth;
        KESTRANE_EXPECTS(*extendCount > 0);
        if (!anyContinuation())
        {
            forEachLine(-history, pageLines, [newWidth](Line& line) { line.resizeWithoutReflow(newWidth); });
            return finish();
        }
    }
    else
    {
        if (!_reflowOnResize)
        {
            for (auto& line: _lines.storage())
            {
                if (line.size() > newWidth)
                {
                    line.resizeWithoutReflow(newWidth);
                    line.markChanged();
                }
            }
            for (auto& cursor: cursors)
                cursor.column = std::min(cursor.column, boxed_cast<ColumnOffset>(newWidth) - ColumnOffset(1));
            return finish();
        }
        auto everythingFits = true;
        for (auto const& cursor: cursors)
            everythingFits = everythingFits && cursor.column < boxed_cast<ColumnOffset>(newWidth);
        // One pass for both tests: no continued line, and no line's text reaching past the new width.
        everythingFits = everythingFits && !anyLine(-history, pageLines, [newWidth](Line const& line) {
            // A line without cells holds no text.
            return line.isWrapped() || (line.cellCount() != 0 && line.trimmedLengthWithContinuations(line.size()) > newWidth);
        });
        if (everythingFits)
        {
            auto const narrow = [newWidth](Line& line) {
                if (line.size() > newWidth)
                {
                    line.resizeWithoutReflow(newWidth);
                    line.markChanged();
                }
            };
            auto const rescaleAndNarrow = [&](Line& line) {
                if (!line.isWrappable() && !line.isWrapped())
                    rescaleMarks(line);
                narrow(line);
            };
            forEachLine(-history, bound, rescaleAndNarrow);
            forEachLine(std::max(bound, -history), pageLines, narrow);
            return finish();
        }
    }

    // The rebuild.
    auto tracker = ReflowTracker(cursors);
    auto rebuilt = ReflowRebuild(*this, tracker, _lines, newWidth, newWidth > oldWidth).run(bound);
    if (newWidth < oldWidth)
    {
        auto const numLinesWritten = LineCount::cast_from(rebuilt.size());
        KESTRANE_EXPECTS(unbox<size_t>(numLinesWritten) == rebuilt.size());
        KESTRANE_EXPECTS(numLinesWritten >= _pageSize.lines);
        std::optional<int64_t> lowestCursorIndex;
        for (size_t i = 0; i < tracker.cursorCount(); ++i)
            if (tracker.entries()[i].resolved)
                lowestCursorIndex = std::max(lowestCursorIndex.value_or(0), tracker.entries()[i].newLineIndex);
        if (lowestCursorIndex)
        {
            auto const keep = std::max<int64_t>(*_pageSize.lines, *lowestCursorIndex + 1);
            while (static_cast<int64_t>(rebuilt.size()) > keep && rebuilt.back().isPristine())
                rebuilt.pop_back();
        }
    }
    else
    {
        while (rebuilt.size() < unbox<size_t>(_pageSize.lines))
            rebuilt.emplace_back(blankLineFlags(), newWidth);
    }

    // The ring is the lines in use; the history beyond a finite limit is dropped once the page size
    // is final (fitRing), and the ring grows again as history arrives.
    _linesUsed = LineCount::cast_from(rebuilt.size());
    for (auto const& line: rebuilt)
        KESTRANE_EXPECTS(line.size() >= newWidth);
    _lines.assign(std::move(rebuilt), unbox<uint64_t>(_linesUsed - _pageSize.lines));
    _pageSize.columns = newWidth;
    auto const newHistory = *historyLineCount();
    _firstRetainedLine = _topAbsoluteLine;
    _topAbsoluteLine += newHistory;
    // Former page lines may now be history lines: only page lines keep storage for their next text.
    releaseSpareStorage(LineOffset(-newHistory), LineCount(newHistory));

    KESTRANE_EXPECTS(cursors.size() == tracker.cursorCount());
    for (size_t i = 0; i < cursors.size(); ++i)
    {
        auto const& entry = tracker.entries()[i];
        if (entry.resolved)
            cursors[i] = CellLocation { LineOffset::cast_from(std::max<int64_t>(entry.newLineIndex - newHistory, 0)),
                                        ColumnOffset::cast_from(entry.newColumn) };
        else
            cursors[i].column = std::min(cursors[i].column, boxed_cast<ColumnOffset>(newWidth) - ColumnOffset(1));
    }
}

CellLocation Grid::shrinkLines(LineCount newHeight, CellLocation cursor)
{
    KESTRANE_EXPECTS(newHeight < _pageSize.lines);
    auto const numLinesToShrink = _pageSize.lines - newHeight;
    auto const linesAvailableBelowCursorBeforeShrink = _pageSize.lines - LineCount(*cursor.line) - LineCount(1);
    auto const cutoff = std::clamp(linesAvailableBelowCursorBeforeShrink, LineCount(0), numLinesToShrink);
    auto const pushUp = numLinesToShrink - cutoff;
    if (!core::log::VtGridLog.disabled)
        core::log::MessageBuilder(core::log::VtGridLog)
            .append(" -> shrink lines: numLinesToShrink {}, linesAvailableBelowCursorBeforeShrink {}, cutoff {}, pushUp {}/{}",
                    numLinesToShrink,
                    linesAvailableBelowCursorBeforeShrink,
                    cutoff,
                    pushUp,
                    std::min(maxHistoryLineCount(), pushUp));
    KESTRANE_EXPECTS(cutoff + pushUp == numLinesToShrink);
    if (*cutoff > 0)
    {
        _pageSize.lines -= cutoff;
        _linesUsed -= cutoff;
        advanceFirstRetainedLine();
        KESTRANE_EXPECTS(*cursor.line < *_pageSize.lines);
    }
    KESTRANE_EXPECTS(newHeight <= _pageSize.lines);
    if (*pushUp == 0)
        return CellLocation {};
    if (!core::log::VtGridLog.disabled)
        core::log::MessageBuilder(core::log::VtGridLog).append(" -> numLinesToPushUp {}", pushUp);
    KESTRANE_EXPECTS(*cursor.line + 1 == *_pageSize.lines);
    _pageSize.lines -= pushUp;
    rotateUp(pushUp);
    releaseSpareStorage(LineOffset(-*pushUp), pushUp);
    trimAtMark();
    return CellLocation { -boxed_cast<LineOffset>(pushUp), ColumnOffset(0) };
}

CellLocation Grid::growLines(LineCount newHeight, CellLocation cursor)
{
    KESTRANE_EXPECTS(newHeight > _pageSize.lines);
    auto delta = CellLocation {};
    if (*cursor.line == *_pageSize.lines - 1)
    {
        auto const linesToTakeFromSavedLines = std::min(historyLineCount(), newHeight - _pageSize.lines);
        KESTRANE_EXPECTS(*linesToTakeFromSavedLines >= 0);
        rotateDown(linesToTakeFromSavedLines);
        _pageSize.lines += linesToTakeFromSavedLines;
        delta.line = boxed_cast<LineOffset>(linesToTakeFromSavedLines);
    }
    auto const totalLinesToExtend = newHeight - _pageSize.lines;
    KESTRANE_EXPECTS(*totalLinesToExtend >= 0);
    // Room for the new page lines beside the history in use.
    auto const wanted = static_cast<int64_t>(*newHeight) + *historyLineCount() - static_cast<int64_t>(_lines.size());
    if (wanted > 0)
    {
        KESTRANE_EXPECTS(!_lines.empty());
        auto const flags = _lines.storage().back().flags() & LineFlag::Wrappable;
        insertFreeLines(static_cast<size_t>(wanted), flags, _pageSize.columns);
    }
    for (auto offset = *_pageSize.lines; offset < *newHeight; ++offset)
    {
        auto& line = ringLine(LineOffset(offset));
        if (line.size() != _pageSize.columns)
        {
            line.resizeWithoutReflow(_pageSize.columns);
            line.markChanged();
        }
    }
    _pageSize.lines = newHeight;
    _linesUsed = std::min(LineCount::cast_from(_lines.size()), _linesUsed + totalLinesToExtend);
    advanceFirstRetainedLine();
    KESTRANE_EXPECTS(_lines.size() >= unbox<size_t>(_linesUsed));
    updateRecyclingRingSize();
    return delta;
}

// }}}

} // namespace vtengine
