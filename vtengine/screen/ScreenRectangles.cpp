// The alignment test, the rectangular-area functions and the line renditions.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/Sequence.h>

#include <unicode/width.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace vtengine
{

void Screen::screenAlignmentPattern()
{
    _margin = fullPageMargin();
    refreshPlainPages(_terminal);
    moveCursorTo(LineOffset(0), ColumnOffset(0));
    auto const pattern = std::string(static_cast<size_t>(*pageSize().columns), 'E');
    for (auto offset = LineOffset(0); offset <= lastLine(); ++offset)
    {
        resetLine(offset, blankLineFlags(), GraphicsAttributes {});
        _grid.lineAt(offset).markChangedForWrite().writeAsciiRun(ColumnOffset(0), pattern, GraphicsAttributes {}, 0);
    }
    _clusterCacheValid = false;
}

Rectangle Screen::rectangleFrom(Sequence const& sequence, size_t first) const
{
    auto const lines = *pageSize().lines;
    auto const columns = *pageSize().columns;
    auto const lineOrigin = _cursor.originMode ? *_margin.vertical.from : 0;
    auto const columnOrigin = _cursor.originMode ? *_margin.horizontal.from : 0;
    auto const decode = [](unsigned value, int origin, int extent) {
        return std::min(origin + std::min(static_cast<int>(value), extent) - 1, extent - 1);
    };
    return Rectangle {
        LineOffset(decode(sequence.nonZeroParamOr(first, 1u), lineOrigin, lines)),
        ColumnOffset(decode(sequence.nonZeroParamOr(first + 1, 1u), columnOrigin, columns)),
        LineOffset(decode(sequence.nonZeroParamOr(first + 2, static_cast<unsigned>(lines)), lineOrigin, lines)),
        ColumnOffset(decode(sequence.nonZeroParamOr(first + 3, static_cast<unsigned>(columns)), columnOrigin, columns)),
    };
}

namespace
{

// Writes the ASCII run from the column as setCell would leave each of its cells (hyperlink 0), where
// none of the cells is part of a wide character or multi-cell block: one step for the row's span.
void writeCellsAsRun(Line& line, ColumnOffset column, std::string_view run, GraphicsAttributes const& attributes)
{
    // A run from column 0 in the rendition of a trivial line would keep its cells' scales and
    // fractions, which setCell makes plain: the first cell goes alone, the run from the second.
    if (column == ColumnOffset(0) && !run.empty())
    {
        line.setCell(column, static_cast<unsigned char>(run.front()), 1, attributes, 0);
        column = ColumnOffset(1);
        run.remove_prefix(1);
    }
    if (!run.empty())
        (void) line.writeAsciiRun(column, run, attributes, 0);
}

// Whether the cells from left to right can take a run at once: none of them is part of a wide
// character or block, whose other cells outside the span a cell-by-cell write would leave as they are.
bool takesRun(Line const& line, ColumnOffset left, ColumnOffset right)
{
    return !line.holdsBlockCellIn(left, right + ColumnOffset(1));
}

} // namespace

void Screen::fillArea(unsigned character, Rectangle area)
{
    if (!((character >= 32 && character <= 126) || (character >= 160 && character <= 255)) || area.empty())
        return;
    auto const codepoint = static_cast<char32_t>(character);
    auto const width = static_cast<uint8_t>(std::max(1, unicode::codepoint_width(codepoint)));
    auto const& rendition = _cursor.graphicsRendition;
    auto const runs = character < 128 && !containsAny(rendition.flags, MulticellRowFlags);
    auto const run = std::string(runs ? unbox<size_t>(area.right - area.left) + 1 : 0, static_cast<char>(character));
    for (auto offset = area.top; offset <= area.bottom; ++offset)
    {
        auto& line = _grid.lineAt(offset).markChangedForWrite();
        if (runs && takesRun(line, area.left, area.right))
        {
            writeCellsAsRun(line, area.left, run, rendition);
            continue;
        }
        for (auto column = area.left; column <= area.right; ++column)
            line.setCell(column, codepoint, width, rendition, 0);
    }
    _clusterCacheValid = false;
}

void Screen::eraseArea(Rectangle area)
{
    fillArea(' ', area);
}

void Screen::selectiveEraseArea(Rectangle area, CellFlag mask)
{
    if (area.empty())
        return;
    KESTRANE_EXPECTS(unbox(area.right) < unbox(pageSize().columns));
    KESTRANE_EXPECTS(unbox(area.bottom) < unbox(pageSize().lines));
    auto const blanks = std::string(unbox<size_t>(area.right - area.left) + 1, ' ');
    for (auto offset = area.top; offset <= area.bottom; ++offset)
    {
        auto& line = _grid.lineAt(offset).markChangedForWrite();
        if (takesRun(line, area.left, area.right))
        {
            // Each stretch of unprotected cells of one rendition keeps it and becomes blanks at once;
            // a trivial line is one such stretch.
            auto column = area.left;
            while (column <= area.right)
            {
                auto const attributes = line.attributesAt(column);
                auto end = line.isTrivial() ? area.right + ColumnOffset(1) : column + ColumnOffset(1);
                while (end <= area.right && line.attributesAt(end) == attributes)
                    ++end;
                if (!contains(attributes.flags, mask))
                    writeCellsAsRun(line, column, std::string_view(blanks).substr(0, unbox<size_t>(end - column)), attributes);
                column = end;
            }
            continue;
        }
        for (auto column = area.left; column <= area.right; ++column)
        {
            if (contains(line.cellFlagsAt(column), mask))
                continue;
            auto const flags = line.cellFlagsAt(column);
            if (containsAny(flags, MulticellRowFlags) || line.widthAt(column) > 1 || line.scaleAt(column) > 1)
                eraseBlockAt(CellLocation { offset, column });
            line.setCell(column, U' ', 1, line.attributesAt(column), 0);
        }
    }
    _clusterCacheValid = false;
}

void Screen::copyArea(Rectangle source, unsigned sourcePage, CellLocation destination, unsigned destinationPage)
{
    if (source.empty())
        return;
    auto const pageIndex = [this](unsigned page) { return page == 0 ? _terminal.activePage() : size_t { page } - 1; };
    auto const from = pageIndex(sourcePage);
    auto const to = pageIndex(destinationPage);
    if (from >= Terminal::PageCount || to >= Terminal::PageCount)
        return;
    if (from == to && destination == CellLocation { source.top, source.left })
        return;
    auto& sourceGrid = _terminal.page(from).grid();
    auto& targetGrid = _terminal.page(to).grid();
    auto const rows = std::min(*targetGrid.pageSize().lines - *destination.line, *source.bottom - *source.top + 1);
    auto const columns = std::min(*targetGrid.pageSize().columns - *destination.column, *source.right - *source.left + 1);
    if (rows < 1 || columns < 1)
        return;
    auto const samePage = from == to;
    auto const bottomUp = samePage && destination.line > source.top;
    auto const rightToLeft = samePage && destination.column > source.left;

    std::u32string cluster;
    for (auto r = 0; r < rows; ++r)
    {
        auto const row = bottomUp ? rows - 1 - r : r;
        auto const& sourceLine = sourceGrid.lineAt(source.top + LineOffset(row));
        auto& targetLine = targetGrid.lineAt(destination.line + LineOffset(row)).markChangedForWrite();
        // Between two lines the row's cells go in one copy, as the steps below leave them, except that
        // the copy takes image fragments along, which the cells do not.
        if (&sourceLine != &targetLine && !sourceLine.hasImageFragments() && !targetLine.hasImageFragments())
        {
            sourceLine.copyCells(source.left, targetLine, destination.column, ColumnCount(columns));
            continue;
        }
        for (auto c = 0; c < columns; ++c)
        {
            auto const column = rightToLeft ? columns - 1 - c : c;
            auto const sourceColumn = source.left + ColumnOffset(column);
            auto const targetColumn = destination.column + ColumnOffset(column);
            auto target = CellReference(targetLine, targetColumn);
            auto const attributes = sourceLine.attributesAt(sourceColumn);
            auto const hyperlink = sourceLine.hyperlinkAt(sourceColumn);
            if (sourceLine.codepointCountAt(sourceColumn) == 0)
                target.reset(attributes, hyperlink);
            else
            {
                cluster.clear();
                sourceLine.appendCodepoints(sourceColumn, cluster);
                target.write(cluster.front(), sourceLine.widthAt(sourceColumn), attributes, hyperlink);
                for (size_t k = 1; k < cluster.size(); ++k)
                    (void) targetLine.clusterWidthAfterAppend(targetColumn, cluster[k], true);
            }
            auto const fraction = sourceLine.fractionAt(sourceColumn);
            target.setMulticell(sourceLine.scaleAt(sourceColumn), static_cast<uint8_t>(fraction & 0xF),
                                static_cast<uint8_t>((fraction >> 4) & 0xF), static_cast<uint8_t>((fraction >> 8) & 0x3),
                                static_cast<uint8_t>((fraction >> 10) & 0x3));
        }
    }
    _clusterCacheValid = false;
}

namespace
{

// The span of each row of the area that the rectangular or the stream extent covers, the row's
// line marked changed.
template <typename Visit>
void forEachSpan(Grid& grid, Rectangle area, bool rectangular, ColumnOffset lastColumn, Visit const& visit)
{
    if (area.empty() && rectangular)
        return;
    for (auto offset = area.top; offset <= area.bottom; ++offset)
    {
        auto first = area.left;
        auto last = area.right;
        if (!rectangular && area.top != area.bottom)
        {
            first = offset == area.top ? area.left : ColumnOffset(0);
            last = offset == area.bottom ? area.right : lastColumn;
        }
        if (last < first)
            continue;
        visit(grid.lineAt(offset).markChangedForWrite(), first, last);
    }
}

} // namespace

void Screen::forEachCellInExtent(Rectangle area, std::function<void(CellReference)> const& visit)
{
    forEachSpan(_grid, area, _rectangularExtent, lastColumn(), [&](Line& line, ColumnOffset first, ColumnOffset last) {
        for (auto column = first; column <= last; ++column)
            visit(CellReference(line, column));
    });
}

namespace
{

// The text of a row's span where an attribute change may rewrite it as one ASCII run: a line of one
// rendition and hyperlink (so without wide characters, blocks or clusters) and without image
// fragments, whose span holds printable ASCII in every cell and no sized cell; empty where the cells
// must go one by one.
std::string_view rewritableSpan(Line const& line, ColumnOffset first, ColumnOffset last)
{
    if (line.isUniform() || line.contentKind() != LineContentKind::Trivial || line.hasImageFragments())
        return {};
    auto const cells = line.singleByteCells();
    auto const begin = unbox<size_t>(first);
    auto const end = unbox<size_t>(last) + 1;
    if (cells.size() < end)
        return {};
    // The largest distance of a byte above the space, a reduction the compiler widens to vectors.
    uint8_t highest = 0;
    for (auto i = begin; i < end; ++i)
        highest = std::max<uint8_t>(highest, static_cast<uint8_t>(cells[i] - 0x20));
    if (highest > 0x7E - 0x20)
        return {};
    // A line that would release nothing but spares holds no rarer arrays, so no fractions.
    if (!line.releasesOnlySpares())
        for (auto column = first; column <= last; ++column)
            if (line.fractionAt(column) != 0)
                return {};
    return { reinterpret_cast<char const*>(cells.data()) + begin, end - begin };
}

// An attribute change of a row's span: where the span is rewritable its cells keep their text and
// hyperlink and take the changed rendition in one run, as the cell steps would leave them; the
// change of the line's one rendition is worked out once per rendition met. Elsewhere cell by cell.
template <typename Change, typename CellStep>
void changeSpan(Line& line, ColumnOffset first, ColumnOffset last, std::string& text, Change& change, CellStep const& step)
{
    if (auto const span = rewritableSpan(line, first, last); !span.empty())
    {
        // The run's bytes are the line's own, which it overwrites.
        text.assign(span);
        (void) line.writeAsciiRun(first, text, change(line.attributesAt(first)), line.hyperlinkAt(first));
        return;
    }
    for (auto column = first; column <= last; ++column)
        step(CellReference(line, column));
}

// Remembers the last rendition changed and its result: a page's rows mostly share theirs.
template <typename Compute>
struct MemoizedChange
{
    Compute compute;
    std::optional<GraphicsAttributes> before {};
    GraphicsAttributes after {};

    GraphicsAttributes operator()(GraphicsAttributes const& attributes)
    {
        if (!before || !(*before == attributes))
        {
            before = attributes;
            after = compute(attributes);
        }
        return after;
    }
};

} // namespace

void Screen::changeAttributesInArea(Rectangle area, Sequence const& sequence)
{
    // The change of a rendition is what the cell step leaves on a cell of a scratch line.
    auto change = MemoizedChange { [&](GraphicsAttributes const& attributes) {
        auto scratch = Line(LineFlag::None, ColumnCount(1), attributes);
        scratch.materializeCells(ColumnCount(1), attributes);
        applyCellRendition(CellReference(scratch, ColumnOffset(0)), sequence);
        return scratch.attributesAt(ColumnOffset(0));
    } };
    std::string text;
    forEachSpan(_grid, area, _rectangularExtent, lastColumn(), [&](Line& line, ColumnOffset first, ColumnOffset last) {
        changeSpan(line, first, last, text, change, [&](CellReference cell) { applyCellRendition(cell, sequence); });
    });
}

void Screen::reverseAttributesInArea(Rectangle area, Sequence const& sequence)
{
    auto mask = CellFlag::None;
    for (size_t i = 4; i < sequence.parameterCount(); ++i)
    {
        switch (sequence.param(i))
        {
            case 1: mask |= CellFlag::Bold; break;
            case 2: mask |= CellFlag::Faint; break;
            case 3: mask |= CellFlag::Italic; break;
            case 4: mask |= CellFlag::Underline; break;
            case 5: mask |= CellFlag::Blinking; break;
            case 7: mask |= CellFlag::Inverse; break;
            case 8: mask |= CellFlag::Hidden; break;
            case 9: mask |= CellFlag::CrossedOut; break;
            default: break;
        }
    }
    if (mask == CellFlag::None)
        return;
    auto const reversed = [mask](CellFlag flags) { return (flags | mask) & ~(flags & mask); };
    auto change = MemoizedChange { [&](GraphicsAttributes attributes) {
        attributes.flags = reversed(attributes.flags);
        return attributes;
    } };
    std::string text;
    forEachSpan(_grid, area, _rectangularExtent, lastColumn(), [&](Line& line, ColumnOffset first, ColumnOffset last) {
        changeSpan(line, first, last, text, change, [&](CellReference cell) { cell.setFlags(reversed(cell.flags())); });
    });
}

void Screen::setLineRendition(LineFlag flags)
{
    KESTRANE_EXPECTS(without(flags, LineRenditionFlags) == LineFlag::None);
    _currentLine->setFlags(without(_currentLine->flags(), LineRenditionFlags) | flags);
    _currentLine->markChanged();
}

} // namespace vtengine
