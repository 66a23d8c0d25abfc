// Scrolling the page and the margin area, shifting columns, bringing history back, the smooth-scroll
// speed, and the tab stops.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace vtengine
{

// {{{ scrolling

// Not inlined: a line feed at the bottom of the page, which has no shift to note, keeps its own
// steps short.
[[gnu::noinline]] void Screen::lineShiftNote(std::optional<LineShift> const& shift)
{
    if (!shift || &_terminal.primaryScreen() != this)
        return;
    // Lines carrying shell-integration or user marks moved: the Terminal's mark records follow.
    for (auto absolute = shift->first; absolute <= shift->last; ++absolute)
    {
        auto const offset = _grid.offsetOfAbsoluteLine(absolute);
        if (offset && containsAny(_grid.lineAt(*offset).flags(), MarkFlags))
        {
            _terminal.countMarkChange();
            return;
        }
    }
}

namespace
{

// margin == other, each pair of offsets compared as one number (a line feed at the bottom asks every time).
bool sameMargin(Margin const& margin, Margin const& other) noexcept
{
    static_assert(sizeof(Margin::Vertical) == sizeof(uint64_t) && sizeof(Margin::Horizontal) == sizeof(uint64_t));
    return std::bit_cast<uint64_t>(margin.vertical) == std::bit_cast<uint64_t>(other.vertical)
           && std::bit_cast<uint64_t>(margin.horizontal) == std::bit_cast<uint64_t>(other.horizontal);
}

} // namespace

// Flattened: the grid's turn of its ring is a part of this function, not a call of its own (the general
// cases are not inlined).
[[gnu::flatten]] void Screen::scrollUp(LineCount n, GraphicsAttributes const& fill, Margin margin)
{
    // A line feed at the bottom of the whole page with a full history: one turn of the grid's ring, and
    // the cursor's line is the blank line it brought in. Most often that is a few stores and no call;
    // lines with spares to hand on take a call, which does not make the common case save registers.
    KESTRANE_DEBUG_EXPECTS(_pageMargin == fullPageMargin());
    if (*n == 1 && _cursor.position.line == lastLine() && sameMargin(margin, _pageMargin) && scrollUpOneRecycling(fill)) [[likely]]
        return;
    scrollUpInGeneral(n, fill, margin);
}

[[gnu::always_inline]] inline bool Screen::scrollUpOneRecycling(GraphicsAttributes const& fill)
{
    auto const size = _grid.recyclingRingSize();
    if (size == 0) [[unlikely]]
        return false;
    auto const turn = _grid.turnRecyclingRing(size);
    // The new bottom line comes stamped, as the cursor's line.
    KESTRANE_DEBUG_EXPECTS(_recycledHead == _grid.recycledHead(_lineStamp));
    if (_grid.recycleInPlace(turn, fill, _recycledHead)) [[likely]]
        afterScrollAtBottom(*turn.recycled);
    else
        scrollUpHandingOnSpares(turn, fill);
    return true;
}

// scrollUp's steps for the line feed, which knows its count and reads the margins and rendition
// here instead of passing them. The line feed scrolls on the bottom margin: with the page's margins,
// that is the page's last line, which then needs no test of its own.
[[gnu::flatten]] void Screen::scrollUpForLinefeed()
{
    KESTRANE_DEBUG_EXPECTS(_cursor.position.line == _margin.vertical.to);
    if (sameMargin(_margin, _pageMargin)) [[likely]]
        return scrollUpOnPlainPage();
    scrollUpInGeneral(LineCount(1), _cursor.graphicsRendition, _margin);
}

// As scrollUpForLinefeed, on the page's last line with the page's margins (a plain page, or any
// page whose margins are the whole page's).
[[gnu::flatten]] void Screen::scrollUpOnPlainPage()
{
    KESTRANE_DEBUG_EXPECTS(_cursor.position.line == lastLine() && sameMargin(_margin, _pageMargin));
    if (scrollUpOneRecycling(_cursor.graphicsRendition)) [[likely]]
        return;
    scrollUpInGeneral(LineCount(1), _cursor.graphicsRendition, _margin);
}

// Most turns here hand a spare or two across and make no call: those steps alone, which need no
// frame and save no register; the rest is a jump to the general steps.
void Screen::scrollUpHandingOnSpares(Grid::RecyclingTurn turn, GraphicsAttributes const& fill)
{
    if (_grid.handOnSparesQuickly(turn, fill, _recycledHead)) [[likely]]
    {
        afterScrollAtBottom(*turn.recycled);
        return;
    }
    scrollUpHandingOnSparesInGeneral(turn, fill);
}

// Flattened as scrollUp: the grid's steps are a part of it.
[[gnu::flatten]] void Screen::scrollUpHandingOnSparesInGeneral(Grid::RecyclingTurn turn, GraphicsAttributes const& fill)
{
    _grid.recycleHandingOnSpares(turn, fill, _recycledHead);
    afterScrollAtBottom(*turn.recycled);
}

inline void Screen::afterScrollAtBottom(Line& bottom) noexcept
{
    _terminal.onBufferScrolled(*this, LineCount(1));
    _currentLine = &bottom;
    ++_scrolledLineCount;
    // As below: the last written cell on the new bottom line is one of no cluster. The state is
    // cacheNoCluster's, an empty one stored whatever it was: its reset() tests the state first, which
    // after text of any kind takes no turn a predictor learns.
    if (_lastWrittenPosition.line == lastLine())
    {
        _clusterCache = ClusterState {};
        cacheClusterStart(0);
    }
    else
        _clusterCacheValid = false;
}

void Screen::scrollUpInGeneral(LineCount n, GraphicsAttributes const& fill, Margin margin)
{
    _clusterCacheValid = false;
    auto grown = LineCount(0);
    if (!sameMargin(margin, _pageMargin))
    {
        lineShiftNote(_grid.scrollUpShift(n, margin));
        grown = _grid.scrollUp(n, fill, margin);
    }
    else
    {
        // More lines than the page holds would only push blank lines through the history.
        n = std::min(n, pageSize().lines);
        grown = _grid.scrollUp(n, fill);
        _terminal.onBufferScrolled(*this, grown);
        // The lines that came in at the bottom are blank: where the last written cell is on one of them
        // (text, then a line feed at the bottom), the cached cluster state is that of no cluster.
        if (_lastWrittenPosition.line > lastLine() - boxed_cast<LineOffset>(n))
            cacheNoCluster();
    }
    updateCursorLine();
    _scrolledLineCount += *grown;
    if (_grid.trimsAtMark())
        _terminal.checkHistoryLineCount();
}

void Screen::scrollUp(LineCount n)
{
    scrollUp(n, _cursor.graphicsRendition, _margin);
}

void Screen::scrollDown(LineCount n, Margin margin)
{
    _clusterCacheValid = false;
    lineShiftNote(_grid.scrollDownShift(n, margin));
    _grid.scrollDown(n, _cursor.graphicsRendition, margin);
    updateCursorLine();
}

void Screen::scrollDown(LineCount n)
{
    scrollDown(n, _margin);
}

void Screen::scrollLeftColumns(ColumnCount n)
{
    auto const left = _margin.horizontal.from;
    auto const right = _margin.horizontal.to;
    auto const width = *right - *left + 1;
    auto const m = std::clamp(*n, 0, width);
    if (m == 0)
        return;
    for (auto offset = _margin.vertical.from; offset <= _margin.vertical.to; ++offset)
    {
        auto& line = _grid.lineAt(offset);
        if (line.isUniform() && line.fillAttributes() == _cursor.graphicsRendition)
            continue;
        line.markChangedForWrite();
        if (m < width)
            line.moveCells(left + ColumnOffset(m), left, ColumnCount(width - m));
        line.clearCells(right - ColumnOffset(m - 1), ColumnCount(m), _cursor.graphicsRendition);
    }
}

void Screen::scrollRightColumns(ColumnCount n)
{
    auto const left = _margin.horizontal.from;
    auto const right = _margin.horizontal.to;
    auto const width = *right - *left + 1;
    auto const m = std::clamp(*n, 0, width);
    if (m == 0)
        return;
    for (auto offset = _margin.vertical.from; offset <= _margin.vertical.to; ++offset)
    {
        auto& line = _grid.lineAt(offset);
        if (line.isUniform() && line.fillAttributes() == _cursor.graphicsRendition)
            continue;
        line.markChangedForWrite();
        if (m < width)
            line.moveCells(left, left + ColumnOffset(m), ColumnCount(width - m));
        line.clearCells(left, ColumnCount(m), _cursor.graphicsRendition);
    }
}

void Screen::unscroll(LineCount n)
{
    _clusterCacheValid = false;
    n = std::clamp(n, LineCount(0), pageSize().lines);
    lineShiftNote(_grid.pageBottomShift(n));
    _grid.unscroll(n, _cursor.graphicsRendition);
    updateCursorLine();
}

void Screen::scrollUpToLine(LineOffset head)
{
    _clusterCacheValid = false;
    auto const k = LineOffset::cast_from(*_grid.moveHeadToTop(head));
    auto const lower = [k](LineOffset line) { return std::max(line - k, LineOffset(0)); };
    _cursor.position.line = lower(_cursor.position.line);
    _savedCursor.position.line = lower(_savedCursor.position.line);
    _lastWrittenPosition.line = lower(_lastWrittenPosition.line);
    updateCursorLine();
}

void Screen::setSmoothScrollSpeed(unsigned speed)
{
    // Lines per second of the speeds 0 to 8 (DECSSCLS); 9 and above scroll at once.
    static constexpr std::array<int64_t, 9> Rates { 3, 6, 9, 12, 18, 22, 27, 31, 36 };
    _terminal.setSmoothScrollSpeedDelay(speed >= Rates.size() ? 0 : 1000 / Rates[speed]);
}

// }}}
// {{{ tab stops

void Screen::moveCursorToNextTab()
{
    if (isModeEnabled(DECMode::MoreFix))
        applyPendingWrap();
    auto const column = _cursor.position.column;
    auto const right = _margin.horizontal.to;
    auto const& tabs = _terminal.tabs();
    if (tabs.empty())
    {
        if (column >= right)
            return;
        moveCursorForward(ColumnCount(8 - *column % 8));
        return;
    }
    auto const next = std::upper_bound(tabs.begin(), tabs.end(), column);
    if (next != tabs.end())
        moveCursorForward(ColumnCount(**next - *column));
    else if (column < right)
        moveCursorForward(ColumnCount(*right - *column));
}

void Screen::cursorForwardTab(unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
    {
        auto const before = _cursor.position;
        moveCursorToNextTab();
        if (_cursor.position == before)
            break;
    }
}

void Screen::cursorBackwardTab(unsigned n)
{
    if (n == 0)
        return;
    _cursor.wrapPending = false;
    auto const& tabs = _terminal.tabs();
    auto column = int64_t { *_cursor.position.column };
    if (tabs.empty())
        column = std::max<int64_t>(8 * ((column + 7) / 8 - int64_t { n }), 0);
    else
        for (unsigned i = 0; i < n; ++i)
        {
            auto const previous = std::lower_bound(tabs.begin(), tabs.end(), ColumnOffset::cast_from(column));
            if (previous == tabs.begin())
            {
                column = 0;
                break;
            }
            column = **std::prev(previous);
        }
    _cursor.position.column = std::clamp(ColumnOffset::cast_from(column), ColumnOffset(0), lastColumn());
}

void Screen::setTabStop()
{
    auto& tabs = _terminal.tabs();
    auto const column = _cursor.position.column;
    auto const at = std::lower_bound(tabs.begin(), tabs.end(), column);
    // One entry per column, so that clearing the stop at a column always clears it.
    if (at == tabs.end() || *at != column)
        tabs.insert(at, column);
}

void Screen::clearTabStopAtCursor()
{
    auto& tabs = _terminal.tabs();
    if (tabs.empty())
        for (auto column = 8; column < *pageSize().columns; column += 8)
            tabs.push_back(ColumnOffset(column));
    auto const at = std::lower_bound(tabs.begin(), tabs.end(), _cursor.position.column);
    if (at != tabs.end() && *at == _cursor.position.column)
        tabs.erase(at);
}

void Screen::clearAllTabStops()
{
    _terminal.tabs().clear();
}

// }}}

} // namespace vtengine
