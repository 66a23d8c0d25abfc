#pragma once

// The line store of one screen: the page and, above it, the scroll-back history, kept in a ring of
// lines so that scrolling the whole page into the history is a change of one index.

#include <vtengine/grid/CellFlags.h>
#include <vtengine/grid/Line.h>
#include <vtengine/grid/Primitives.h>

#include <support/Ring.h>

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vtengine
{

// No limit.
struct Infinite
{
    constexpr bool operator==(Infinite const&) const noexcept = default;
};

using MaxHistoryLineCount = std::variant<LineCount, Infinite>;

struct HistoryLimits
{
    // Kept when a full history is trimmed back to a marked line.
    MaxHistoryLineCount soft = LineCount(0);
    // The most history lines the grid holds; sets the ring size.
    MaxHistoryLineCount hard = LineCount(0);

    bool operator==(HistoryLimits const&) const noexcept = default;
};

// One vertical move of lines, in absolute line numbers: entries of a collection keyed by absolute line
// in first..last but outside keptFirst..keptLast are removed, those in keptFirst..keptLast move by delta.
struct LineShift
{
    int64_t first = 0;
    int64_t last = 0;
    int64_t keptFirst = 0;
    int64_t keptLast = 0;
    int64_t delta = 0;

    bool operator==(LineShift const&) const noexcept = default;
};

class Grid
{
  public:
    Grid(PageSize pageSize, bool reflowOnResize, HistoryLimits limits);

    // {{{ geometry and counters

    [[nodiscard]] PageSize pageSize() const noexcept { return _pageSize; }
    [[nodiscard]] bool reflowOnResize() const noexcept { return _reflowOnResize; }
    void setReflowOnResize(bool enabled) noexcept { _reflowOnResize = enabled; }
    [[nodiscard]] HistoryLimits const& historyLimits() const noexcept { return _historyLimits; }
    // The history is trimmed back to a marked line when full (a soft limit below the hard one).
    [[nodiscard]] bool trimsAtMark() const noexcept { return _historyLimits.soft != _historyLimits.hard; }
    [[nodiscard]] LineCount linesUsed() const noexcept { return _linesUsed; }
    [[nodiscard]] LineCount historyLineCount() const noexcept { return _linesUsed - _pageSize.lines; }
    [[nodiscard]] LineCount maxHistoryLineCount() const noexcept;
    [[nodiscard]] LineOffset addressableTop() const noexcept { return LineOffset::cast_from(_firstRetainedLine - _topAbsoluteLine); }
    [[nodiscard]] LineCount totalLineCount() const noexcept { return _pageSize.lines + maxHistoryLineCount(); }
    [[nodiscard]] size_t ringSize() const noexcept { return _lines.size(); }
    // The heap bytes the ring holds: its line records and every line's cell storage, and the spares the
    // lines pass round.
    [[nodiscard]] size_t storageBytes() const noexcept;
    // The part of it held for lines to come: text and attribute arrays and records of the rarer arrays
    // that lines gave up.
    [[nodiscard]] size_t spareStorageBytes() const noexcept { return _spares.storageBytes(); }
    // What the page's lines pass round as they scroll; a line about to take wide text takes its record
    // of the rarer arrays here (Line::takeRareCells).
    [[nodiscard]] LineSpares& lineSpares() noexcept { return _spares; }
    [[nodiscard]] uint64_t zeroIndex() const noexcept { return _lines.zero_index(); }

    [[nodiscard]] uint64_t layoutEpoch() const noexcept { return _layoutEpoch; }
    [[nodiscard]] int64_t topAbsoluteLine() const noexcept { return _topAbsoluteLine; }
    [[nodiscard]] int64_t firstRetainedLine() const noexcept { return _firstRetainedLine; }
    [[nodiscard]] uint64_t discardedLineCount() const noexcept { return _discardedLineCount; }
    [[nodiscard]] uint64_t generationCounter() const noexcept { return _generationCounter; }
    [[nodiscard]] int64_t absoluteLineOf(LineOffset offset) const noexcept { return _topAbsoluteLine + *offset; }
    [[nodiscard]] std::optional<LineOffset> offsetOfAbsoluteLine(int64_t absoluteLine) const noexcept;
    // A writer that changed a history line says so; the next generation step looks at it.
    void lowerChangedLine(int64_t absoluteLine) noexcept { _lowestChangedLine = std::min(_lowestChangedLine, absoluteLine); }

    // }}}
    // {{{ lines and cells

    [[nodiscard]] Line& lineAt(LineOffset offset) noexcept
    {
        KESTRANE_DEBUG_EXPECTS(addressableTop() <= offset && *offset < *_pageSize.lines);
        return ringLine(offset);
    }
    [[nodiscard]] Line const& lineAt(LineOffset offset) const noexcept
    {
        KESTRANE_DEBUG_EXPECTS(addressableTop() <= offset && *offset < *_pageSize.lines);
        return ringLine(offset);
    }
    // Gives a uniform line per-cell storage first; the column may equal the line's width.
    [[nodiscard]] CellReference writableCellAt(LineOffset line, ColumnOffset column);
    [[nodiscard]] CellReference cellAt(LineOffset line, ColumnOffset column) { return writableCellAt(line, column); }
    void setLineText(LineOffset line, std::string_view text);

    // }}}
    // {{{ history, reset, generations

    void setMaxHistoryLineCount(HistoryLimits limits);
    // Drops the whole history; returns the number of lines discarded.
    LineCount clearHistory();
    void reset();
    void advanceChangeGeneration();
    void dumpGrid(std::ostream& output) const;
    // The text of every ring line from offset 0 on (ring size lines, wrapping into the history and
    // taking in the free lines), each followed by a line feed.
    [[nodiscard]] std::string allLinesText() const;

    // }}}
    // {{{ scrolling

    // Scrolls the whole page up, the top lines entering the history; returns how much the history grew.
    LineCount scrollUp(LineCount n, GraphicsAttributes const& fill);
    LineCount scrollUp(LineCount n, GraphicsAttributes const& fill, Margin margin);
    void scrollDown(LineCount vN, GraphicsAttributes const& fill, Margin margin);
    void scrollLeft(GraphicsAttributes const& fill, Margin margin);
    // Scrolls the whole page down, filling the top from the history.
    void unscroll(LineCount n, GraphicsAttributes const& fill);
    LineCount moveHeadToTop(LineOffset head);
    [[nodiscard]] std::optional<LineShift> scrollUpShift(LineCount n, Margin margin) const;
    [[nodiscard]] std::optional<LineShift> scrollDownShift(LineCount n, Margin margin) const;
    [[nodiscard]] std::optional<LineShift> pageBottomShift(LineCount n) const;
    // 0 partial width, 1 a full-width region, 2 the whole page without history.
    [[nodiscard]] int marginScrollKind(Margin margin) const noexcept;
    LineCount rotateUp(LineCount n);
    void rotateDown(LineCount n);
    void resetTopLines(LineCount n, GraphicsAttributes const& fill);
    // Rotates a ring with no free line up by n: the lines coming round become the blank bottom lines
    // (and, past a page, blank history lines).
    // Returns n.
    LineCount rotateAndRecycle(LineCount n, GraphicsAttributes const& fill);
    [[gnu::noinline]] void rotateAndRecycleLines(LineCount n, GraphicsAttributes const& fill);
    // The two lines of a turn of the ring by one: the page's top line, which goes into the history, and
    // the oldest history line (after the page's bottom line), which becomes the blank bottom line; the
    // same line for a ring of one page without history.
    struct RecyclingTurn
    {
        Line* leaving;
        Line* recycled;
    };
    // The first step of the rotation by one of a ring with no free line (recyclingRingSize() where
    // that is not 0): the ring turns and the counters follow; the lines are as they were until one of
    // the steps below finishes. The size is taken once by the caller: the stores into the lines would
    // otherwise have the storage's bounds read and its size worked out again at each use. Inline, as
    // the steps below: a line feed that takes them needs no call.
    [[gnu::always_inline]] RecyclingTurn turnRecyclingRing(size_t size) noexcept
    {
        KESTRANE_DEBUG_EXPECTS(size != 0 && size == _lines.size() && unbox<size_t>(_linesUsed) == size && unbox<size_t>(_pageSize.lines) <= size);
        auto* const storage = _lines.storage().data();
        auto const zero = _lines.zero_index();
        auto bottom = zero + static_cast<size_t>(*_pageSize.lines);
        if (bottom >= size)
            bottom -= size;
        _lines.rotate_up_one(size);
        // The history stays as long: the oldest retained line is the next one (the first retained line
        // is always the top line less the history).
        KESTRANE_DEBUG_EXPECTS(_firstRetainedLine == _topAbsoluteLine - *historyLineCount());
        ++_topAbsoluteLine;
        ++_firstRetainedLine;
        ++_discardedLineCount;
        return { &storage[zero], &storage[bottom] };
    }
    // Finishes the turn where only stores are needed: the line that went into the history has nothing
    // to release (Line::holdsNothingToRelease), the pool nothing to hand out, and the oldest line is
    // recycled in place (Line::recyclesInPlace), stamped: Line::turnsInPlaceWith. False, with nothing
    // done, otherwise. The head carries the grid's blank line flags (Line::recycledHead) and the
    // stamp.
    [[gnu::always_inline]] bool recycleInPlace(RecyclingTurn turn, GraphicsAttributes const& fill, RecycledLineHead const& head) noexcept
    {
        KESTRANE_DEBUG_EXPECTS(head.flags == blankLineFlags());
        KESTRANE_DEBUG_EXPECTS(_recyclingCapacity == Line::textCapacityFor(_pageSize.columns));
        if (!_spares.empty() || !turn.leaving->turnsInPlaceWith(*turn.recycled, _pageSize.columns, _recyclingCapacity)) [[unlikely]]
            return false;
        turn.recycled->recycleInPlace(head, fill);
        prefetchAfter(*turn.recycled);
        return true;
    }
    // Finishes the turn where the line that went into the history has only spares to hand on and
    // the recycled line takes them as they are (Line::handsSparesQuicklyTo), in stores and no call;
    // false, with nothing done, otherwise. As recycleHandingOnSpares leaves the lines.
    [[gnu::always_inline]] bool handOnSparesQuickly(RecyclingTurn turn, GraphicsAttributes const& fill, RecycledLineHead const& head) noexcept
    {
        KESTRANE_DEBUG_EXPECTS(head.flags == blankLineFlags());
        KESTRANE_DEBUG_EXPECTS(_recyclingCapacity == Line::textCapacityFor(_pageSize.columns));
        auto& line = *turn.recycled;
        if (!turn.leaving->handsSparesQuicklyTo(line, _pageSize.columns, _recyclingCapacity, _spares)) [[unlikely]]
            return false;
        turn.leaving->handSparesQuicklyTo(line, _spares);
        line.recycleInPlace(head, fill);
        prefetchAfter(line);
        return true;
    }
    // Finishes the turn in general: the line that went into the history leaves the spares it no longer
    // needs to the pool or the recycled line, which takes what it lacks from the pool and is blanked
    // (at the page's width, where a resize did not reflow it) and stamped.
    void recycleHandingOnSpares(RecyclingTurn turn, GraphicsAttributes const& fill, RecycledLineHead const& head)
    {
        KESTRANE_DEBUG_EXPECTS(head.flags == blankLineFlags());
        auto& line = *turn.recycled;
        // Most often the line leaving the page holds spares the recycled line lacks, and nothing else to
        // release: they go across in a few stores.
        if (turn.leaving->handsSparesStraightTo(line, _pageSize.columns)) [[likely]]
        {
            turn.leaving->handSparesStraightTo(line, _spares);
            line.recycleInPlace(head, fill);
            prefetchAfter(line);
            return;
        }
        turn.leaving->releaseSpareStorageTo(line, _spares);
        line.takeSpares(_spares);
        // A line that held wide text leaves its record of the rarer arrays for the next such line.
        line.giveRareCells(_spares);
        if (line.size() == _pageSize.columns) [[likely]]
            line.recycle(head, fill);
        else
        {
            line.reinitialize(head.flags, fill, _pageSize.columns, true);
            line.stamp(head);
        }
        prefetchAfter(line);
    }
    // Every ring line in use and the ring as large as the hard limit lets it be, with no trimming at a
    // mark (the soft limit is the hard one): a scroll recycles the oldest lines.
    [[nodiscard]] bool recyclesOnScroll() const noexcept
    {
        auto const size = _lines.size();
        return unbox<size_t>(_linesUsed) == size && size >= unbox<size_t>(_pageSize.lines) + _recyclingHistoryLimit;
    }
    // The ring's size where recyclesOnScroll holds, else 0: kept up to date by every step that changes
    // one of its inputs (the lines in use, the ring, the page height, the limits), so that a line feed
    // asks one number.
    [[nodiscard]] size_t recyclingRingSize() const noexcept { return _recyclingRingSize; }
    // What the turns above store in a recycled line with the stamp: the grid's blank line flags.
    [[nodiscard]] RecycledLineHead recycledHead(LineStamp const& stamp) const noexcept { return Line::recycledHead(blankLineFlags(), stamp); }
    // scrollUp for any ring: free lines, growth, trimming at a mark, no limit.
    [[gnu::noinline]] LineCount scrollUpIntoRing(LineCount n, GraphicsAttributes const& fill);

    // }}}
    // {{{ resize and reflow

    // Gives the grid a new page size, re-breaking wrapped lines when the width changes and reflow is on;
    // the cursors (the screen's first) are rewritten in place.
    void resize(PageSize newSize, std::span<CellLocation> cursors, std::optional<LineOffset> unreflowedFrom = std::nullopt);
    CellLocation resize(PageSize newSize, CellLocation cursor, bool wrapPending);
    [[nodiscard]] CellLocation adjustEndColumn(PageSize newSize, CellLocation cursor, bool wrapPending) const noexcept;
    CellLocation growLines(LineCount newHeight, CellLocation cursor);

    // }}}
    // {{{ logical lines (their text, word boundaries and matching: GridText.h)

    [[nodiscard]] LineOffset findLogicalLineStart(LineOffset line) const noexcept;
    [[nodiscard]] LineOffset findLogicalLineEnd(LineOffset start, LineOffset bottom) const noexcept;
    // A line that continues the one above it, both inside the retained lines and the page.
    [[nodiscard]] bool isContinuationLine(LineOffset offset) const noexcept;
    [[nodiscard]] int64_t logicalColumnOffset(CellLocation location) const noexcept;
    [[nodiscard]] CellLocation locationOfLogicalOffset(LineOffset start, int64_t offset, LineOffset bottom) const noexcept;
    [[nodiscard]] LineOffset logicalLinesTop(LineCount n) const noexcept;

    // }}}

  private:
    struct ReflowResult;

    [[nodiscard]] Line& ringLine(LineOffset offset) noexcept { return _lines[*offset]; }
    [[nodiscard]] Line const& ringLine(LineOffset offset) const noexcept { return _lines[*offset]; }
    [[nodiscard]] LineFlag blankLineFlags() const noexcept { return _reflowOnResize ? LineFlag::Wrappable : LineFlag::None; }
    [[nodiscard]] Line blankLine(GraphicsAttributes const& fill = {}) const { return Line(blankLineFlags(), _pageSize.columns, fill); }
    [[nodiscard]] bool hardLimitIsInfinite() const noexcept { return std::holds_alternative<Infinite>(_historyLimits.hard); }
    // The hard limit where the limits let a scroll recycle lines (a finite hard limit, the soft one
    // the same), otherwise more lines than a ring holds: kept with the limits, so that a line feed
    // needs no look into them.
    [[nodiscard]] static size_t recyclingHistoryLimitOf(HistoryLimits const& limits) noexcept
    {
        auto const* hard = std::get_if<LineCount>(&limits.hard);
        auto const* soft = std::get_if<LineCount>(&limits.soft);
        if (!hard || !soft || *soft != *hard)
            return std::numeric_limits<size_t>::max() / 2;
        return static_cast<size_t>(std::max(**hard, 0));
    }
    // Called at the end of every step that changes an input of recyclesOnScroll (or the page's width).
    void updateRecyclingRingSize() noexcept
    {
        _recyclingRingSize = recyclesOnScroll() ? _lines.size() : 0;
        _recyclingCapacity = Line::textCapacityFor(_pageSize.columns);
    }
    // Counts the lines that left the history as discarded; returns how many did.
    uint64_t advanceFirstRetainedLine() noexcept
    {
        auto const oldest = _topAbsoluteLine - *historyLineCount();
        if (oldest <= _firstRetainedLine)
            return 0;
        auto const moved = static_cast<uint64_t>(oldest - _firstRetainedLine);
        _firstRetainedLine = oldest;
        _discardedLineCount += moved;
        return moved;
    }
    void blankDiscardedLines(LineCount formerHistory);
    // Lines that went from the page into the history give back the storage they kept for their next
    // text: count lines from first on.
    void releaseSpareStorage(LineOffset first, LineCount count);
    void insertFreeLines(size_t count, LineFlag flags, ColumnCount columns);
    // Adds free lines for a scroll that lacks `missing` of them: half the ring again at least, so that
    // growing line by line costs constant time a line, never beyond the page and the history limit.
    void growRing(size_t missing);
    // Shrinks the ring to the page and the history the limit allows (to the lines in use without a
    // limit): free lines go first, then the oldest history lines.
    void fitRing();
    // Shrinks the ring to at most `most` lines (at least the lines in use), free lines first.
    void shrinkRing(size_t most);
    void trimAtMark();
    // The rotation by one of a ring (of the size, not 0) with no free line: returns the new, blank
    // bottom line. The head's stamp is stored on the new bottom line as Line::stamp would store it.
    [[gnu::always_inline]] Line& recycleOneLine(GraphicsAttributes const& fill, size_t size, RecycledLineHead const& head)
    {
        auto const turn = turnRecyclingRing(size);
        if (!recycleInPlace(turn, fill, head) && !handOnSparesQuickly(turn, fill, head))
            recycleHandingOnSpares(turn, fill, head);
        return *turn.recycled;
    }
    // rotateAndRecycle's n turns of a ring of the size with no free line, n at most the page's lines:
    // the lines of n turns by one (turnRecyclingRing and its steps after), the ring's index and
    // counters moved once.
    void recycleLines(size_t n, GraphicsAttributes const& fill, size_t size);
    // The next line feeds recycle the lines after the new bottom line, which a long history has long
    // left out of the cache: the record of the one after the next is fetched meanwhile. (A prefetch
    // of the next one's text for writing costs more on the wall clock than its misses do.)
    // Near the end of the ring the address lies past it: a prefetch there fetches nothing of use and
    // faults on nothing, and once a ring's turn is not worth two compares a line feed.
    [[gnu::always_inline]] static void prefetchAfter(Line const& bottom) noexcept
    {
        auto const* const after = reinterpret_cast<char const*>(reinterpret_cast<uintptr_t>(&bottom) + 2 * sizeof(Line));
        __builtin_prefetch(after, 1);
        __builtin_prefetch(after + sizeof(Line) - 1, 1);
    }
    void copyRegionCells(LineOffset target, LineOffset source, ColumnOffset column, ColumnCount width);
    void clearRegionCells(LineOffset target, ColumnOffset column, ColumnCount width, GraphicsAttributes const& fill);
    void resizeWidth(ColumnCount newWidth, std::span<CellLocation> cursors, std::optional<LineOffset> unreflowedFrom);
    CellLocation shrinkLines(LineCount newHeight, CellLocation cursor);

    PageSize _pageSize;
    bool _reflowOnResize;
    HistoryLimits _historyLimits;
    size_t _recyclingHistoryLimit;
    size_t _recyclingRingSize = 0;
    // The capacity of a recycled page line's text array, for the page's width (Line::textCapacityFor).
    uint32_t _recyclingCapacity = 0;
    std::optional<int64_t> _markScanPosition;
    std::optional<int64_t> _newestMark;
    support::Ring<Line> _lines;
    // What lines leaving the page at a recycling scroll hand to the lines recycled at the bottom.
    LineSpares _spares;
    LineCount _linesUsed;
    uint64_t _layoutEpoch = 0;
    int64_t _topAbsoluteLine = 0;
    int64_t _firstRetainedLine = 0;
    uint64_t _discardedLineCount = 0;
    int64_t _lowestChangedLine = std::numeric_limits<int64_t>::max();
    uint64_t _generationCounter = 0;
    int64_t _topLineAtLastGeneration = 0;
};

} // namespace vtengine
