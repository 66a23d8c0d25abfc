// Resizing: height changes move lines between the page and the history around the cursor; width
// changes re-break wrapped logical lines at the new width (reflow), following the cursors, the
// prompt-end and command-end marks and the anchors of multi-cell characters to where their text went.

#include <vtengine/grid/Grid.h>

#include <core/log/MessageBuilder.h>

#include <algorithm>
#include <tuple>
#include <utility>

namespace vtengine
{

namespace
{

constexpr GraphicsAttributes WrapPaddingAttributes = { DefaultColor, DefaultColor, DefaultColor, CellFlag::WrapPadding };

// Flags that a continuation piece of a logical line does not inherit from its head.
constexpr LineFlag HeadOnlyFlags = MarkFlags;
// The head flags of a logical line whose first line was dropped from the history.
constexpr LineFlag OrphanHeadMask = ~(MarkFlags | LineFlag::Wrapped);

void cutTo(Line& line, ColumnCount width)
{
    if (!line.isUniform())
        line.resizeCells(width, GraphicsAttributes {});
    line.setWidth(width);
}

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

    template <typename F>
    void forEachOn(LineOffset line, F f)
    {
        for (auto& entry: _entries)
            if (!entry.resolved && !entry.pendingColumn && !entry.logicalOffset && entry.oldLine == line)
                f(entry);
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
};

// The cells of a logical line that have no home yet, with the head attributes of the logical line.
struct ReflowCarry
{
    Line cells;
    int64_t length = 0;
    LineFlag headFlags = LineFlag::None;
    ColumnOffset headCommandEnd {};
    ColumnOffset headPromptEnd {};
    uint16_t contextId = 0;
    uint32_t commandBlockId = 0;
    uint32_t time = 0;

    [[nodiscard]] bool empty() const noexcept { return length == 0; }

    void takeHead(Line const& line)
    {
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

    void growTo(int64_t count)
    {
        if (count > static_cast<int64_t>(cells.cellCount()))
            cells.resizeCells(ColumnCount::cast_from(count), GraphicsAttributes {});
    }

    void append(Line const& line, int64_t count)
    {
        if (count <= 0)
            return;
        growTo(length + count);
        line.copyCells(ColumnOffset(0), cells, ColumnOffset::cast_from(length), ColumnCount::cast_from(count));
        length += count;
    }

    void extendTo(int64_t count)
    {
        if (count <= length)
            return;
        growTo(count);
        cells.clearCells(ColumnOffset::cast_from(length), ColumnCount::cast_from(count - length), GraphicsAttributes {});
        length = count;
    }

    void clear()
    {
        cells.materializeCells(ColumnCount(0), GraphicsAttributes {});
        length = 0;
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
    void removeTooWideCharacters(LineOffset offset);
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
    entries.resize(record.entryCountBefore);
}

void ReflowRebuild::flush()
{
    if (_carry.empty())
        return;
    auto const width = int64_t { *_newWidth };
    auto const firstIndex = nextIndex();

    // The pieces' bounds: at the width, moved left off the right half of a wide character.
    std::vector<std::pair<int64_t, int64_t>> pieces;
    for (int64_t start = 0; start < _carry.length;)
    {
        auto end = std::min(_carry.length, start + width);
        if (end < _carry.length)
        {
            auto adjusted = end;
            while (adjusted > start + 1 && _carry.cells.isWideCharContinuationAt(ColumnOffset::cast_from(adjusted)))
                --adjusted;
            end = adjusted;
        }
        pieces.emplace_back(start, end);
        start = end;
    }

    for (auto& entry: _tracker.entries())
    {
        if (entry.resolved || !entry.logicalOffset)
            continue;
        auto const offset = *entry.logicalOffset;
        auto piece = size_t { 0 };
        while (piece + 1 < pieces.size() && offset >= pieces[piece + 1].first)
            ++piece;
        entry.resolve(firstIndex + static_cast<int64_t>(piece), offset - pieces[piece].first);
    }

    for (size_t k = 0; k < pieces.size(); ++k)
    {
        auto const [start, end] = pieces[k];
        auto const first = k == 0 && _widening;
        auto const flags = first ? _carry.headFlags : (without(_carry.headFlags, HeadOnlyFlags) | LineFlag::Wrapped);
        auto piece = Line(flags, _newWidth);
        piece.materializeCells(_newWidth, GraphicsAttributes {});
        _carry.cells.copyCells(ColumnOffset::cast_from(start), piece, ColumnOffset(0), ColumnCount::cast_from(end - start));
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
    _carry.clear();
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
        {
            auto const index = nextIndex();
            _tracker.forEachOn(offset, [&](ReflowEntry& entry) {
                entry.resolve(index, std::min<int64_t>(entry.oldColumn, *_newWidth - 1));
            });
            cutTo(current, _newWidth);
            current.markChanged();
            appendLine(std::move(current));
            return;
        }
    }
    if (_carry.empty())
        _carry.takeHead(current);
    auto const start = _carry.length;
    _tracker.forEachOn(offset, [&](ReflowEntry& entry) { entry.logicalOffset = start + entry.oldColumn; });
    _carry.append(current, *current.reflowLength(continues));
    for (auto const& entry: _tracker.entries())
        if (entry.isCursor && entry.logicalOffset && !entry.resolved)
            _carry.extendTo(*entry.logicalOffset + 1);
}

void ReflowRebuild::narrowLine(LineOffset offset)
{
    auto& current = line(offset);
    auto const continues = nextContinues(offset);
    _tracker.forEachOn(offset, [&](ReflowEntry& entry) { entry.pendingColumn = entry.oldColumn; });

    if (!_carry.empty())
    {
        if (current.isWrapped() && current.isWrappable() == contains(_carry.headFlags, LineFlag::Wrappable))
        {
            // A mark set on a continuation line keeps its offset within the logical line, moved to the
            // new width as on a line that is not reflowed.
            current.rescaleOffsets(_oldWidth, _newWidth);
            // The overflow of the line above goes in front of this line's text.
            auto const shift = _carry.length;
            auto const contentLength = *current.reflowLength(continues);
            auto joined = Line(current.flags(), ColumnCount::cast_from(shift + contentLength));
            joined.materializeCells(joined.size(), GraphicsAttributes {});
            _carry.cells.copyCells(ColumnOffset(0), joined, ColumnOffset(0), ColumnCount::cast_from(shift));
            current.copyCells(ColumnOffset(0), joined, ColumnOffset::cast_from(shift), ColumnCount::cast_from(contentLength));
            joined.stamp(current.contextId(), current.commandBlockId(), current.stampTime());
            joined.setPromptEndOffset(current.promptEndOffset());
            joined.setCommandEndOffset(current.commandEndOffset());
            joined.markChanged();
            current = std::move(joined);
            for (auto& entry: _tracker.entries())
            {
                if (entry.resolved)
                    continue;
                if (entry.pendingColumn && entry.oldLine == offset)
                    *entry.pendingColumn += shift;
                else if (entry.logicalOffset)
                {
                    entry.pendingColumn = entry.logicalOffset;
                    entry.logicalOffset.reset();
                    entry.oldLine = offset;
                }
            }
            _carry.clear();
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
    auto const split = wrappable ? current.alignToCharacterStart(ColumnOffset(0), ColumnOffset::cast_from(_newWidth))
                                 : ColumnOffset::cast_from(_newWidth);
    auto const wholeLength = int64_t { *current.lengthWithoutWrapPadding(current.size()) };
    auto overflow = current.resize(_newWidth);
    if (overflow.cellCount() != 0)
    {
        _carry.cells = std::move(overflow);
        _carry.length = static_cast<int64_t>(_carry.cells.cellCount());
    }
    if (continues && wrappable && *split < wholeLength)
        _carry.extendTo(wholeLength - *split);

    auto const index = nextIndex();
    for (auto& entry: _tracker.entries())
    {
        if (entry.resolved || !entry.pendingColumn || entry.oldLine != offset)
            continue;
        auto const w = *entry.pendingColumn;
        if (w >= *split && wrappable && (entry.isCursor || !_carry.empty()))
        {
            entry.pendingColumn.reset();
            entry.logicalOffset = w - *split;
            if (entry.isCursor)
                _carry.extendTo(w - *split + 1);
        }
        else if (w >= *split && wrappable)
            entry.resolve(index, w);
        else
            entry.resolve(index, std::min<int64_t>(w, *_newWidth - 1));
    }
    current.markChanged();
    appendLine(std::move(current));
}

void ReflowRebuild::removeTooWideCharacters(LineOffset offset)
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
        auto const start = _grid.findLogicalLineStart(offset);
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
        for (auto offset = top; offset < bound; ++offset)
            removeTooWideCharacters(offset);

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
    // By the anchors' new places; blocks at the same place keep their order.
    std::sort(order.begin(), order.end(), [&](MulticellBlock const* a, MulticellBlock const* b) {
        auto const& x = entries[a->anchorEntry];
        auto const& y = entries[b->anchorEntry];
        return std::tuple(x.newLineIndex, x.newColumn, a) < std::tuple(y.newLineIndex, y.newColumn, b);
    });
    auto const blankFlags = _grid.reflowOnResize() ? LineFlag::Wrappable : LineFlag::None;
    for (auto* block: order)
    {
        auto const& anchor = entries[block->anchorEntry];
        auto const anchorIndex = anchor.newLineIndex;
        auto const column = anchor.newColumn;
        auto const width = static_cast<int64_t>(block->width);
        auto const& anchorLine = _newLines[static_cast<size_t>(anchorIndex)];
        auto const stampContext = anchorLine.contextId();
        auto const stampBlock = anchorLine.commandBlockId();
        auto const stampTime = anchorLine.stampTime();
        for (size_t r = 0; r < block->rows.size(); ++r)
        {
            auto const target = anchorIndex + 1 + static_cast<int64_t>(r);
            auto const stampLike = [&](Line& fresh) {
                fresh.stamp(stampContext, stampBlock, stampTime);
            };
            if (target == nextIndex())
            {
                auto fresh = Line(blankFlags, _newWidth);
                stampLike(fresh);
                appendLine(std::move(fresh));
            }
            else
            {
                auto& existing = _newLines[static_cast<size_t>(target)];
                auto const free = column + width <= *existing.size()
                                  && existing.isEmptyRange(ColumnOffset::cast_from(column), ColumnCount::cast_from(width));
                if (!free)
                {
                    auto const startsLogicalLine = !existing.isWrapped();
                    auto const& previous = _newLines[static_cast<size_t>(target - 1)];
                    auto const flags = startsLogicalLine ? blankFlags
                                                         : ((previous.flags() & LineFlag::Wrappable) | LineFlag::Wrapped);
                    auto fresh = Line(flags, _newWidth);
                    stampLike(fresh);
                    if (!startsLogicalLine)
                    {
                        // A row inserted inside a logical line moves that logical line's offsets by one row.
                        auto head = target - 1;
                        while (head > 0 && _newLines[static_cast<size_t>(head)].isWrapped())
                            --head;
                        _newLines[static_cast<size_t>(head)].shiftOffsets(static_cast<uint64_t>((target - head) * *_newWidth),
                                                                          *_newWidth);
                    }
                    _newLines.insert(_newLines.begin() + static_cast<ptrdiff_t>(target), std::move(fresh));
                    for (auto& entry: entries)
                        if (entry.resolved && entry.newLineIndex >= target)
                            ++entry.newLineIndex;
                }
            }
            auto& destination = _newLines[static_cast<size_t>(target)];
            if (destination.isUniform())
                destination.materializeCells(destination.size(), destination.fillAttributes());
            auto const count = std::min<int64_t>(width, *destination.size() - column);
            if (count > 0)
                block->rows[r].copyCells(ColumnOffset(0), destination, ColumnOffset::cast_from(column), ColumnCount::cast_from(count));
            destination.markChanged();
        }
    }
}

std::vector<Line> ReflowRebuild::run(LineOffset bound)
{
    prepareMulticells(bound);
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
    {
        auto& current = line(offset);
        auto const index = nextIndex();
        _tracker.forEachOn(offset, [&](ReflowEntry& entry) {
            entry.resolve(index, std::min<int64_t>(entry.oldColumn, *_newWidth - 1));
        });
        cutTo(current, _newWidth);
        current.markChanged();
        appendLine(std::move(current));
    }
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
    if (widthChanges)
        ++_layoutEpoch;
    _markScanPosition.reset();
    advanceFirstRetainedLine();
    if (widthChanges)
    {
        _lowestChangedLine = _firstRetainedLine;
        _topLineAtLastGeneration = _topAbsoluteLine;
    }
}

void Grid::resizeWidth(ColumnCount newWidth, std::span<CellLocation> cursors, std::optional<LineOffset> unreflowedFrom)
{
    auto const oldWidth = _pageSize.columns;
    auto const pageLines = boxed_cast<LineOffset>(_pageSize.lines);
    auto const history = boxed_cast<LineOffset>(historyLineCount());
    KESTRANE_EXPECTS(!unreflowedFrom || (-boxed_cast<LineOffset>(historyLineCount()) <= *unreflowedFrom && *unreflowedFrom < boxed_cast<LineOffset>(_pageSize.lines)));
    auto const bound = unreflowedFrom ? findLogicalLineStart(*unreflowedFrom) : pageLines;

    for (auto offset = _reflowOnResize ? bound : -history; offset < pageLines; ++offset)
        if (!ringLine(offset).isWrapped())
            ringLine(offset).rescaleOffsets(oldWidth, newWidth);

    auto const anyContinuation = [&] {
        for (auto offset = -history; offset < pageLines; ++offset)
            if (ringLine(offset).isWrapped())
                return true;
        return false;
    };
    auto const finish = [&] { _pageSize.columns = newWidth; };

    if (newWidth > oldWidth)
    {
        if (!_reflowOnResize)
        {
            for (auto& line: _lines.storage())
                cutTo(line, newWidth);
            return finish();
        }
        auto const extendCount = newWidth - oldWidth;
        KESTRANE_EXPECTS(*extendCount > 0);
        if (!anyContinuation())
        {
            for (auto offset = -history; offset < pageLines; ++offset)
                cutTo(ringLine(offset), newWidth);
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
                    cutTo(line, newWidth);
                    line.markChanged();
                }
            }
            for (auto& cursor: cursors)
                cursor.column = std::min(cursor.column, boxed_cast<ColumnOffset>(newWidth) - ColumnOffset(1));
            return finish();
        }
        auto everythingFits = !anyContinuation();
        for (auto const& cursor: cursors)
            everythingFits = everythingFits && cursor.column < boxed_cast<ColumnOffset>(newWidth);
        for (auto offset = -history; everythingFits && offset < pageLines; ++offset)
            everythingFits = ringLine(offset).trimmedLengthWithContinuations(ringLine(offset).size()) <= newWidth;
        if (everythingFits)
        {
            for (auto offset = -history; offset < bound; ++offset)
                if (!ringLine(offset).isWrappable() && !ringLine(offset).isWrapped())
                    ringLine(offset).rescaleOffsets(oldWidth, newWidth);
            for (auto offset = -history; offset < pageLines; ++offset)
            {
                auto& line = ringLine(offset);
                if (line.size() > newWidth)
                {
                    cutTo(line, newWidth);
                    line.markChanged();
                }
            }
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

    _linesUsed = LineCount::cast_from(rebuilt.size());
    auto const capacity = unbox<size_t>(maxHistoryLineCount() + _pageSize.lines);
    while (rebuilt.size() < capacity)
        rebuilt.emplace_back(blankLineFlags(), newWidth);
    for (auto const& line: rebuilt)
        KESTRANE_EXPECTS(line.size() >= newWidth);
    _lines.assign(std::move(rebuilt), unbox<uint64_t>(_linesUsed - _pageSize.lines));
    _pageSize.columns = newWidth;
    auto const newHistory = *historyLineCount();
    _firstRetainedLine = _topAbsoluteLine;
    _topAbsoluteLine += newHistory;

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
    auto const wanted = static_cast<int64_t>(*newHeight) + *maxHistoryLineCount() - static_cast<int64_t>(_lines.size());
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
            cutTo(line, _pageSize.columns);
            line.markChanged();
        }
    }
    _pageSize.lines = newHeight;
    _linesUsed = std::min(LineCount::cast_from(_lines.size()), _linesUsed + totalLinesToExtend);
    advanceFirstRetainedLine();
    KESTRANE_EXPECTS(_lines.size() >= unbox<size_t>(_pageSize.lines + maxHistoryLineCount()));
    return delta;
}

// }}}

} // namespace vtengine
