// Scrolling: the whole page into the history, regions within margins, one column left, back out of
// the history, and cutting the history at a given line; with the line-shift records of each move.

#include <vtengine/grid/Grid.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace vtengine
{

namespace
{
// The grid's own scrolls stamp nothing.
constexpr LineStamp NoStamp {};
} // namespace

LineCount Grid::rotateUp(LineCount n)
{
    _lines.rotate_up(static_cast<size_t>(std::max(*n, 0)));
    _topAbsoluteLine += *n;
    return LineCount::cast_from(advanceFirstRetainedLine());
}

void Grid::rotateDown(LineCount n)
{
    _lines.rotate_down(static_cast<size_t>(std::max(*n, 0)));
    _topAbsoluteLine -= *n;
    if (_topAbsoluteLine < _firstRetainedLine)
    {
        KESTRANE_EXPECTS(historyLineCount() == LineCount(0));
        _firstRetainedLine = _topAbsoluteLine;
    }
    else
        advanceFirstRetainedLine();
}

void Grid::resetTopLines(LineCount n, GraphicsAttributes const& fill)
{
    auto const count = std::clamp(*n, 0, *_pageSize.lines);
    for (auto offset = 0; offset < count; ++offset)
        ringLine(LineOffset(offset)).reinitialize(blankLineFlags(), fill, _pageSize.columns, false);
}

void Grid::releaseSpareStorage(LineOffset first, LineCount count)
{
    for (auto offset = first; offset < first + boxed_cast<LineOffset>(count); ++offset)
        ringLine(offset).releaseSpareStorage();
}

LineCount Grid::rotateAndRecycle(LineCount n, GraphicsAttributes const& fill)
{
    auto const size = _lines.size();
    // Up to a page, the lines of a turn of the ring per line, as so many line feeds take them: most
    // often a few stores a line, where releasing the lines that leave the page and blanking the ones
    // that come round would each take a call a line.
    if (*n <= *_pageSize.lines && static_cast<size_t>(*_pageSize.lines) <= size) [[likely]]
        recycleLines(static_cast<size_t>(*n), fill, size);
    else
        rotateAndRecycleLines(n, fill);
    return n;
}

void Grid::recycleLines(size_t n, GraphicsAttributes const& fill, size_t size)
{
    KESTRANE_DEBUG_EXPECTS(size == _lines.size() && unbox<size_t>(_linesUsed) == size && n <= unbox<size_t>(_pageSize.lines) && unbox<size_t>(_pageSize.lines) <= size);
    KESTRANE_DEBUG_EXPECTS(_firstRetainedLine == _topAbsoluteLine - *historyLineCount());
    // Turn k takes the line k after the page's top into the history and recycles the one k after its
    // bottom (a line that left the page at an earlier turn, where the history is shorter than n): the
    // two walk the ring side by side.
    auto* const storage = _lines.storage().data();
    auto* const end = storage + size;
    auto const zero = static_cast<size_t>(_lines.zero_index());
    auto bottom = zero + unbox<size_t>(_pageSize.lines);
    if (bottom >= size)
        bottom -= size;
    auto* leaving = storage + zero;
    auto* recycled = storage + bottom;
    auto const head = recycledHead(NoStamp);
    for (size_t k = 0; k < n; ++k)
    {
        auto const turn = RecyclingTurn { leaving, recycled };
        // Nearly every turn of a page clear recycles in place: the spares' shortcut (handOnSparesQuickly)
        // would only add its tests and registers to each one.
        if (!recycleInPlace(turn, fill, head)) [[unlikely]]
            recycleHandingOnSpares(turn, fill, head);
        if (++leaving == end)
            leaving = storage;
        if (++recycled == end)
            recycled = storage;
    }
    // The history stays as long: the oldest retained line moves as the top line does.
    _lines.rotate_up(n);
    auto const count = static_cast<int64_t>(n);
    _topAbsoluteLine += count;
    _firstRetainedLine += count;
    _discardedLineCount += n;
}

void Grid::rotateAndRecycleLines(LineCount n, GraphicsAttributes const& fill)
{
    auto const lines = *_pageSize.lines;
    auto const ring = static_cast<int>(std::min<size_t>(_lines.size(), static_cast<size_t>(std::numeric_limits<int>::max())));
    // Beyond the whole ring every line comes round blank: one lap is enough.
    auto const turn = std::min(*n, ring);
    rotateUp(LineCount(turn));
    if (*n > turn)
    {
        _topAbsoluteLine += *n - turn;
        advanceFirstRetainedLine();
    }
    // The former page lines are now the newest history lines but for the turn - page lines after them,
    // which came round from the oldest end of the history and enter it again blank.
    auto const count = std::min(turn, lines);
    releaseSpareStorage(LineOffset(-turn), LineCount(count));
    for (auto offset = -turn + count; offset < 0; ++offset)
        ringLine(LineOffset(offset)).reinitialize(blankLineFlags(), fill, _pageSize.columns, false);
    for (auto offset = lines - count; offset < lines; ++offset)
        ringLine(LineOffset(offset)).reinitialize(blankLineFlags(), fill, _pageSize.columns, true);
}

int Grid::marginScrollKind(Margin margin) const noexcept
{
    if (*margin.horizontal.from != 0 || *margin.horizontal.to + 1 != *_pageSize.columns)
        return 0;
    if (*margin.vertical.from == 0 && *margin.vertical.to + 1 == *_pageSize.lines && _linesUsed == _pageSize.lines)
        return 2;
    return 1;
}

// {{{ whole page

LineCount Grid::scrollUp(LineCount n, GraphicsAttributes const& fill)
{
    // A full history at its limit: the lines that leave it become the new bottom lines, with no ring
    // growth or trimming to look at. One line, a line feed's, is one turn of the ring here, with the
    // ring's size known: no call, and no look at the storage's bounds.
    if (auto const size = _recyclingRingSize; size != 0 && *n > 0) [[likely]]
    {
        if (*n == 1)
        {
            recycleOneLine(fill, size, recycledHead(NoStamp));
            return n;
        }
        return rotateAndRecycle(n, fill);
    }
    return scrollUpIntoRing(n, fill);
}

LineCount Grid::scrollUpIntoRing(LineCount n, GraphicsAttributes const& fill)
{
    if (*n <= 0)
        return LineCount(0);
    if (hardLimitIsInfinite())
    {
        // Lines beyond one page enter the history blank; without a limit they would only add memory.
        n = std::min(n, _pageSize.lines);
    }
    if (historyLineCount() + n > maxHistoryLineCount())
        trimAtMark();

    auto freeLines = LineCount::cast_from(_lines.size()) - _linesUsed;
    if (freeLines < n)
    {
        growRing(unbox<size_t>(n - freeLines));
        freeLines = LineCount::cast_from(_lines.size()) - _linesUsed;
    }
    if (unbox<size_t>(_linesUsed) == _lines.size())
    {
        rotateAndRecycle(n, fill);
        updateRecyclingRingSize();
        return n;
    }
    KESTRANE_EXPECTS(unbox<size_t>(_linesUsed) < _lines.size());
    auto const k = std::min(n, freeLines);
    if (*k > 0)
    {
        _linesUsed += k;
        KESTRANE_EXPECTS(unbox<size_t>(_linesUsed) <= _lines.size());
        // Free lines that stay above the page after the rotation enter the history blank, without spare
        // storage; the former page lines, now in the history, give back theirs.
        for (auto offset = *_pageSize.lines; offset < *_pageSize.lines + *k; ++offset)
            ringLine(LineOffset(offset)).reinitialize(blankLineFlags(), fill, _pageSize.columns, offset >= *k);
        rotateUp(k);
        releaseSpareStorage(LineOffset(-*k), std::min(k, _pageSize.lines));
    }
    if (k < n)
        rotateAndRecycle(n - k, fill);
    updateRecyclingRingSize();
    return k;
}

void Grid::unscroll(LineCount n, GraphicsAttributes const& fill)
{
    n = std::clamp(n, LineCount(0), _pageSize.lines);
    auto const k = std::min(n, historyLineCount());
    if (*k > 0)
    {
        rotateDown(k);
        _linesUsed -= k;
        advanceFirstRetainedLine();
    }
    if (*(n - k) >= 1)
    {
        rotateDown(n - k);
        resetTopLines(n - k, fill);
    }
    updateRecyclingRingSize();
}

LineCount Grid::moveHeadToTop(LineOffset head)
{
    KESTRANE_EXPECTS(addressableTop() <= head && head < boxed_cast<LineOffset>(_pageSize.lines));
    if (*head > 0)
        scrollUp(boxed_cast<LineCount>(head), GraphicsAttributes {});
    auto const formerHistory = historyLineCount();
    _linesUsed = *head > 0 ? _pageSize.lines : _pageSize.lines - boxed_cast<LineCount>(head);
    blankDiscardedLines(formerHistory);
    auto const retained = _topAbsoluteLine - std::max(-*head, 0);
    if (retained > _firstRetainedLine)
    {
        _discardedLineCount += static_cast<uint64_t>(retained - _firstRetainedLine);
        _firstRetainedLine = retained;
    }
    updateRecyclingRingSize();
    return LineCount(std::max(*head, 0));
}

// }}}
// {{{ regions

void Grid::copyRegionCells(LineOffset target, LineOffset source, ColumnOffset column, ColumnCount width)
{
    auto& to = ringLine(target);
    auto const& from = ringLine(source);
    if (to.isUniform() && from.isUniform() && to.fillAttributes() == from.fillAttributes())
        return;
    to.markChanged();
    if (to.isUniform())
        to.materializeCells(to.size(), to.fillAttributes());
    from.copyCells(column, to, column, width);
}

void Grid::clearRegionCells(LineOffset target, ColumnOffset column, ColumnCount width, GraphicsAttributes const& fill)
{
    auto& line = ringLine(target);
    if (line.isUniform() && line.fillAttributes() == fill)
        return;
    line.markChanged();
    if (line.isUniform())
        line.materializeCells(line.size(), line.fillAttributes());
    line.clearCells(column, width, fill);
}

LineCount Grid::scrollUp(LineCount n, GraphicsAttributes const& fill, Margin margin)
{
    KESTRANE_EXPECTS(0 <= *margin.horizontal.from && *margin.horizontal.to < *_pageSize.columns);
    KESTRANE_EXPECTS(0 <= *margin.vertical.from && *margin.vertical.to < *_pageSize.lines);
    auto const from = *margin.vertical.from;
    auto const to = *margin.vertical.to;
    auto const height = to - from + 1;
    auto const m = std::clamp(*n, 0, std::max(height, 0));
    auto const fullWidth = *margin.horizontal.from == 0 && *margin.horizontal.to + 1 == *_pageSize.columns;

    if (fullWidth && from == 0 && to + 1 == *_pageSize.lines)
        return scrollUp(n, fill);
    // Nothing moves; a partial-width region would otherwise copy each line onto itself.
    if (m == 0)
        return LineCount(0);
    if (fullWidth && from == 0)
    {
        auto const result = scrollUp(LineCount(m), fill);
        for (auto b = *_pageSize.lines - 1; b >= to + 1; --b)
            std::swap(ringLine(LineOffset(b)), ringLine(LineOffset(b - m)));
        for (auto i = to - m + 1; i <= to; ++i)
            ringLine(LineOffset(i)).reinitialize(blankLineFlags(), fill, _pageSize.columns, false);
        return result;
    }
    if (fullWidth)
    {
        for (auto i = from; i <= to - m; ++i)
            std::swap(ringLine(LineOffset(i)), ringLine(LineOffset(i + m)));
        for (auto i = to - m + 1; i <= to; ++i)
            ringLine(LineOffset(i)).reinitialize(blankLineFlags(), fill, _pageSize.columns, false);
        return LineCount(0);
    }
    auto const width = margin.horizontal.length();
    for (auto i = from; i <= to - m; ++i)
        copyRegionCells(LineOffset(i), LineOffset(i + m), margin.horizontal.from, width);
    for (auto i = to - m + 1; i <= to; ++i)
        clearRegionCells(LineOffset(i), margin.horizontal.from, width, fill);
    return LineCount(0);
}

void Grid::scrollDown(LineCount vN, GraphicsAttributes const& fill, Margin margin)
{
    KESTRANE_EXPECTS(vN >= LineCount(0));
    KESTRANE_EXPECTS(0 <= *margin.horizontal.from && *margin.horizontal.to < *_pageSize.columns);
    KESTRANE_EXPECTS(0 <= *margin.vertical.from && *margin.vertical.to < *_pageSize.lines);
    auto const from = *margin.vertical.from;
    auto const to = *margin.vertical.to;
    auto const m = std::min(*vN, std::max(to - from + 1, 0));
    if (m == 0)
        return;
    switch (marginScrollKind(margin))
    {
        case 1:
            for (auto t = to; t >= from + m; --t)
                std::swap(ringLine(LineOffset(t)), ringLine(LineOffset(t - m)));
            for (auto i = from; i < from + m; ++i)
                ringLine(LineOffset(i)).reinitialize(blankLineFlags(), fill, _pageSize.columns, true);
            break;
        case 2:
            rotateDown(LineCount(m));
            resetTopLines(LineCount(m), fill);
            break;
        default: {
            auto const width = margin.horizontal.length();
            for (auto t = to; t >= from + m; --t)
                copyRegionCells(LineOffset(t), LineOffset(t - m), margin.horizontal.from, width);
            for (auto i = from; i < from + m; ++i)
                clearRegionCells(LineOffset(i), margin.horizontal.from, width, fill);
            break;
        }
    }
}

void Grid::scrollLeft(GraphicsAttributes const& fill, Margin margin)
{
    auto const width = *margin.horizontal.length();
    if (width <= 1)
        return;
    for (auto i = *margin.vertical.from; i <= *margin.vertical.to; ++i)
    {
        auto& line = ringLine(LineOffset(i));
        if (line.isUniform() && line.fillAttributes() == fill)
            continue;
        line.markChanged();
        if (line.isUniform())
            line.materializeCells(line.size(), line.fillAttributes());
        line.moveCells(margin.horizontal.from + ColumnOffset(1), margin.horizontal.from, ColumnCount(width - 1));
        line.clearCells(margin.horizontal.to, ColumnCount(1), fill);
    }
}

// }}}
// {{{ line-shift records

std::optional<LineShift> Grid::scrollUpShift(LineCount n, Margin margin) const
{
    auto const from = int64_t { *margin.vertical.from };
    auto const to = int64_t { *margin.vertical.to };
    auto const m = std::min<int64_t>(std::max(*n, 0), to - from + 1);
    auto const fullWidth = *margin.horizontal.from == 0 && *margin.horizontal.to + 1 == *_pageSize.columns;
    auto const fullHeight = from == 0 && to + 1 == *_pageSize.lines;
    if (!fullWidth || fullHeight || m <= 0)
        return std::nullopt;
    auto const t = _topAbsoluteLine;
    auto const pageLines = int64_t { *_pageSize.lines };
    if (from > 0)
        return LineShift { t + from, t + to, t + from + m, t + to, -m };
    return LineShift { t + to + 1, t + pageLines - 1, t + to + 1, t + pageLines - 1, m };
}

std::optional<LineShift> Grid::scrollDownShift(LineCount n, Margin margin) const
{
    auto const kind = marginScrollKind(margin);
    auto const from = int64_t { *margin.vertical.from };
    auto const to = int64_t { *margin.vertical.to };
    auto const m = std::min<int64_t>(std::max(*n, 0), to - from + 1);
    if (kind == 0 || m <= 0)
        return std::nullopt;
    auto const t = _topAbsoluteLine;
    if (kind == 1)
        return LineShift { t + from, t + to, t + from, t + to - m, m };
    return LineShift { t + from - m, t + to, t + from, t + to - m, 0 };
}

std::optional<LineShift> Grid::pageBottomShift(LineCount n) const
{
    auto const pageLines = int64_t { *_pageSize.lines };
    auto const m = std::min<int64_t>(std::max(*n, 0), pageLines);
    if (m == 0)
        return std::nullopt;
    auto const t = _topAbsoluteLine;
    return LineShift { t + pageLines - m, t + pageLines - 1, t + pageLines, t + pageLines - 1, 0 };
}

// }}}

} // namespace vtengine
