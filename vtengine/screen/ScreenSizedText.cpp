// Sized text (OSC 66): a cluster or a short text drawn as one block of cells, as many lines tall
// as its scale, optionally at a fraction of the font size and aligned inside the block.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/OscPayloads.h>

#include <unicode/grapheme_segmenter.h>
#include <unicode/utf8.h>
#include <unicode/width.h>

#include <algorithm>

namespace vtengine
{

namespace
{

// The most code points one cell keeps.
constexpr size_t MaxBlockCodepoints = 16;
// The largest width that fits the uint8_t a cell stores it in.
constexpr int MaxBlockWidth = 255;

int blockWidth(int width, int scale) noexcept
{
    return std::min(width * scale, MaxBlockWidth);
}

} // namespace

ApplyResult Screen::setSizedText(std::string_view payload)
{
    auto const sizing = parseTextSizing(payload);
    if (!sizing)
        return ApplyResult::Invalid;
    if (sizing->text.empty())
        return ApplyResult::Ok;
    auto const attributes = SizingAttributes { sizing->scale, sizing->numerator, sizing->denominator, sizing->verticalAlignment,
                                               sizing->horizontalAlignment };
    std::u32string codepoints;
    unicode::decode_utf8(sizing->text, [&](char32_t codepoint) { codepoints += codepoint; });
    // A given width puts the whole text into one block: width 3 at scale 2 is 6 cells wide and 2
    // lines tall. Otherwise each cluster gets a block of its own, from its natural width.
    if (sizing->width != 0)
    {
        if (codepoints.size() > MaxBlockCodepoints)
            return ApplyResult::Invalid;
        writeSizedBlock(codepoints, blockWidth(sizing->width, sizing->scale), attributes);
        return ApplyResult::Ok;
    }
    for (auto cluster = unicode::grapheme_segmenter(codepoints); !(*cluster).empty(); ++cluster)
    {
        // A cluster longer than a cell keeps is left out rather than cut.
        if ((*cluster).size() > MaxBlockCodepoints)
            continue;
        writeSizedBlock(*cluster, blockWidth(unicode::grapheme_cluster_width(*cluster), sizing->scale), attributes);
    }
    return ApplyResult::Ok;
}

// Places one block with its head at the cursor: makes room sideways, then downwards, clears the
// area, and writes the head, the rest of its line and the lines below. A block that can't fit is
// dropped.
void Screen::writeSizedBlock(std::u32string_view codepoints, int width, SizingAttributes const& sizing)
{
    // Clusters of no width, such as a lone combining mark, get no block.
    if (width <= 0 || codepoints.empty())
        return;
    _clusterCacheValid = false;
    auto const scale = std::max<int>(sizing.scale, 1);
    auto const left = leftEdge();
    auto const right = rightEdge();
    if (width > *right - *left + 1)
        return;

    _cursor.wrapPending = false;
    // With the right edge at 79, a block 6 wide at column 76 would reach 81. It wraps to the left
    // edge or, without automatic wrap, moves back to column 74.
    if (*_cursor.position.column + width - 1 > *right)
    {
        if (isModeEnabled(DECMode::AutoWrap))
            linefeedToColumn(left);
        else
            _cursor.position.column = right - ColumnOffset(width - 1);
    }

    if (scale > 1)
    {
        auto const line = *_cursor.position.line;
        auto const top = *_margin.vertical.from;
        auto const bottom = *_margin.vertical.to;
        if (line < top || line > bottom)
        {
            // Outside the vertical margins nothing scrolls, so a block too tall for the lines left
            // is dropped.
            if (scale > *pageSize().lines - line)
                return;
        }
        else
        {
            if (scale > bottom - top + 1)
                return;
            // With the bottom margin at 23, the cursor on 22 and scale 3, one line is missing: the
            // area scrolls up by one and the cursor follows its text to 21.
            if (auto const missing = scale - (bottom - line + 1); missing > 0)
            {
                scrollUp(LineCount(missing));
                setCursorLine(_cursor.position.line - LineOffset(missing));
            }
        }
    }

    // Taken after the wrap and the scroll, both of which may have moved the cursor.
    auto const column = _cursor.position.column;
    auto const first = _cursor.position.line;
    auto const last = first + LineOffset(scale - 1);
    auto const end = std::min(column + ColumnOffset(width - 1), right);
    if (_terminal.isModeEnabled(AnsiMode::Insert))
        for (auto line = first; line <= last; ++line)
            insertCharactersOnLine(line, column, ColumnCount(width));

    auto const& rendition = _cursor.graphicsRendition;
    auto const hyperlink = _cursor.hyperlink;
    auto const setSizing = [&](Line& line, ColumnOffset at) {
        CellReference(line, at).setMulticell(static_cast<uint8_t>(scale), sizing.numerator, sizing.denominator,
                                             sizing.verticalAlignment, sizing.horizontalAlignment);
    };
    for (auto line = first; line <= last; ++line)
    {
        // Frees whole blocks that reach into the area; clearing just these cells would leave parts
        // of them without a head.
        eraseBlocksInRange(line, column, end);
        auto& target = _grid.lineAt(line).markChangedForWrite();
        target.clearCells(column, ColumnCount(*end - *column + 1), rendition);
    }

    auto& origin = _grid.lineAt(first);
    origin.setCell(column, codepoints.front(), static_cast<uint8_t>(width), rendition, hyperlink);
    for (auto const codepoint: codepoints.substr(1))
        (void) origin.clusterWidthAfterAppend(column, codepoint, true);
    // Appending code points may have changed the cell's width, so the block's own width is put
    // back.
    CellReference(origin, column).setWidth(static_cast<uint8_t>(width));
    setSizing(origin, column);
    if (column < end)
        origin.fillWideContinuation(column + ColumnOffset(1), ColumnCount(*end - *column), rendition, hyperlink);
    for (auto at = column + ColumnOffset(1); at <= end; ++at)
        setSizing(origin, at);
    if (width > 1)
        origin.raiseContentKind(LineContentKind::Wide);

    // The cells below the first line hold no character, and the flags mark them as parts of the
    // block above.
    auto below = rendition;
    below.flags |= CellFlag::WideCharContinuation | CellFlag::MulticellContinuation;
    for (auto line = first + LineOffset(1); line <= last; ++line)
    {
        auto& target = _grid.lineAt(line);
        for (auto at = column; at <= end; ++at)
        {
            target.setCell(at, 0, 1, below, hyperlink);
            setSizing(target, at);
        }
    }

    // The head cell, not the block's last one: a following combining mark looks for its cluster
    // here.
    _lastWrittenPosition = _cursor.position;
    // The cursor stays on the block's first line. With the right edge at 79 and width 6, a block
    // at column 73 leaves it on 79; one at 74 fills the line, so it rests on 79 with a wrap
    // pending if automatic wrap is on.
    if (*column + width <= *right)
        _cursor.position.column = column + ColumnOffset(width);
    else
    {
        _cursor.position.column = right;
        if (isModeEnabled(DECMode::AutoWrap))
            _cursor.wrapPending = true;
    }
}

} // namespace vtengine
