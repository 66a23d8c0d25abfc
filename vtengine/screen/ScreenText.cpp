// Text writing: printable text from the parser becomes cells, with character-set mapping, grapheme
// clusters, wide characters, insert mode and automatic wrapping. The per-code-point algorithm is
// the reference; the ASCII run path gives the same cells in one call per run.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>

#include <core/log/Category.h>
#include <core/log/MessageBuilder.h>
#include <unicode/codepoint_properties.h>
#include <unicode/scan.h>
#include <unicode/utf8.h>
#include <unicode/width.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace vtengine
{

namespace
{

constexpr bool isPrintableAscii(char byte) noexcept
{
    return byte >= 0x20 && byte <= 0x7E;
}

// A cell that is part of a wide character or a multi-cell block.
bool belongsToBlock(Line const& line, ColumnOffset column) noexcept
{
    if (line.isUniform())
        return false;
    return containsAny(line.cellFlagsAt(column), MulticellRowFlags) || line.widthAt(column) > 1 || line.scaleAt(column) > 1;
}

// Whether an ASCII run of count cells from the column would overwrite part of a wide character or
// block, or the cell after it does (the rest of a character whose head the run overwrites last):
// what the byte path frees first.
bool runMeetsBlock(Line const& line, ColumnOffset column, size_t count, ColumnOffset lastColumn) noexcept
{
    return line.holdsBlockCellIn(column, std::min(column + ColumnOffset::cast_from(count), lastColumn) + ColumnOffset(1));
}

} // namespace

// {{{ edges and the pending wrap

ColumnOffset Screen::rightEdge() const noexcept
{
    if (isLeftRightMarginModeOn() && isInsideVerticalMargins() && isInsideHorizontalMargins())
        return _margin.horizontal.to;
    return lastColumn();
}

ColumnOffset Screen::leftEdge() const noexcept
{
    if (isLeftRightMarginModeOn() && isInsideVerticalMargins() && isInsideHorizontalMargins())
        return _margin.horizontal.from;
    return ColumnOffset(0);
}

// applyPendingWrap without the call, for the text run that goes on over the next line.
[[gnu::always_inline]] inline void Screen::applyPendingWrapInline()
{
    if (!_cursor.wrapPending || !isModeEnabled(DECMode::AutoWrap))
        return;
    wrapToNextLine();
}

[[gnu::always_inline]] inline void Screen::wrapToNextLine()
{
    auto const flags = _currentLine->flags();
    // On the last page line below the margins, or on the bottom margin outside the horizontal
    // scroll area, the line feed leaves the cursor on its line: the text goes on over that line,
    // which then must not be marked as continuing the line above it.
    auto const moves = linefeedMovingTo(_margin.horizontal.from);
    if (moves && contains(flags, LineFlag::Wrappable))
    {
        _currentLine->setFlags(_currentLine->flags() | LineFlag::Wrappable | LineFlag::Wrapped);
        _currentLine->markChanged();
    }
    // The cached cluster state stays: the line feed dropped it if it scrolled, and changed no cell if not.
}

void Screen::applyPendingWrap()
{
    applyPendingWrapInline();
}

// }}}
// {{{ clusters

Screen::ClusterState Screen::clusterStateAt(CellLocation location) const
{
    if (*location.line < 0 || location.line > lastLine() || *location.column < 0 || location.column > lastColumn())
        return std::nullopt;
    auto const& line = _grid.lineAt(location.line);
    if (line.isUniform())
        return std::nullopt;
    auto const count = line.codepointCountAt(location.column);
    if (count == 0)
        return std::nullopt;
    auto state = unicode::grapheme_cluster_state {};
    unicode::grapheme_cluster_begin(line.codepointAt(location.column), state);
    if (count > 1)
    {
        std::u32string codepoints;
        line.appendCodepoints(location.column, codepoints);
        for (size_t i = 1; i < codepoints.size(); ++i)
            (void) unicode::grapheme_cluster_breakable(codepoints[i], state);
    }
    return state;
}

Screen::ClusterState& Screen::lastClusterState()
{
    if (!_clusterCacheValid)
    {
        _clusterCache = clusterStateAt(_lastWrittenPosition);
        _clusterCacheValid = true;
        _clusterStart = 0;
    }
    else if (_clusterStart != 0)
    {
        _clusterCache.emplace();
        unicode::grapheme_cluster_begin(_clusterStart, *_clusterCache);
        _clusterStart = 0;
    }
    return _clusterCache;
}

bool Screen::asciiStartsCluster()
{
    auto lastCodepoint = char32_t { 0 };
    if (_clusterCacheValid)
        lastCodepoint = cachedLastCodepoint();
    else if (auto const location = _lastWrittenPosition; *location.line >= 0 && location.line <= lastLine() && *location.column >= 0
                                                         && location.column <= lastColumn())
    {
        auto const& line = _grid.lineAt(location.line);
        auto const count = line.isUniform() ? 0 : line.codepointCountAt(location.column);
        if (count > 1)
            lastCodepoint = 0x80; // look closer below
        else if (count == 1)
            lastCodepoint = line.codepointAt(location.column);
    }
    // After nothing, or after ASCII, printable ASCII always starts a cluster; so it does after a code
    // point that is a cluster of its own (no rule joins printable ASCII to one).
    if (lastCodepoint < 0x80)
        return true;
    if (_clusterCacheValid && _clusterStart != 0 && unicode::starts_simple_cluster(unicode::codepoint_properties::get(_clusterStart)))
        return true;
    auto state = lastClusterState();
    return !state || unicode::grapheme_cluster_breakable(U'a', *state);
}

bool Screen::continuesLastCluster(char32_t codepoint) const
{
    auto state = clusterStateAt(_lastWrittenPosition);
    if (_clusterCacheValid)
    {
        state = _clusterCache;
        if (_clusterStart != 0)
        {
            state.emplace();
            unicode::grapheme_cluster_begin(_clusterStart, *state);
        }
    }
    return state && !unicode::grapheme_cluster_breakable(codepoint, *state);
}

// }}}
// {{{ the per-code-point algorithm

void Screen::writeCodepoint(char32_t codepoint)
{
    applyPendingWrap();

    auto& charsets = _cursor.charsets;
    if (codepoint < 127)
    {
        codepoint = (*charsets.tables[charsets.gl])[codepoint];
        // The end of a single shift.
        if (charsets.gl != charsets.lockedGL) [[unlikely]]
        {
            charsets.gl = charsets.lockedGL;
            charsets.refreshPlainGL();
        }
    }
    else if (codepoint == 127)
        codepoint = U' ';

    // Printable ASCII after ASCII always starts a cluster.
    auto const afterAscii = _clusterCacheValid && _clusterStart != 0 && _clusterStart < 0x80 && codepoint >= 0x20 && codepoint < 0x7F;
    if (!afterAscii)
    {
        auto& state = lastClusterState();
        if (state && !unicode::grapheme_cluster_breakable(codepoint, *state))
        {
            appendToLastCluster(codepoint);
            return;
        }
    }
    writeNewCell(codepoint);
}

void Screen::writeNewCell(char32_t codepoint)
{
    auto const width = unicode::codepoint_width(codepoint);
    auto const autoWrap = isModeEnabled(DECMode::AutoWrap);
    auto const& rendition = _cursor.graphicsRendition;

    if (width >= 2 && *_cursor.position.column + width - 1 > *rightEdge() && _cursor.position.column != leftEdge())
    {
        if (!autoWrap)
        {
            _clusterCacheValid = false; // the character is dropped
            return;
        }
        auto& line = _currentLine->markChangedForWrite();
        auto padding = rendition;
        padding.flags |= CellFlag::WrapPadding;
        for (auto column = _cursor.position.column; column <= rightEdge(); ++column)
        {
            eraseBlockAt(CellLocation { _cursor.position.line, column });
            line.setCell(column, 0, 1, padding, _cursor.hyperlink);
        }
        _cursor.wrapPending = true;
        applyPendingWrap();
    }

    if (_terminal.isModeEnabled(AnsiMode::Insert))
        insertCharactersOnLine(_cursor.position.line, _cursor.position.column, ColumnCount(width));

    auto const column = _cursor.position.column;
    auto const right = rightEdge();
    auto& line = _currentLine->markChangedForWrite();
    if (belongsToBlock(line, column))
        eraseBlockAt(_cursor.position);
    auto const oldWidth = int { line.widthAt(column) };

    // The cells the new character covers, and the rest of one it overwrites, are first freed from
    // any other wide character or block, so that no continuation cell is left without its head.
    auto const extent = std::min(*right - *column + 1, std::max(oldWidth, width));
    for (auto k = 1; k < extent; ++k)
        if (belongsToBlock(line, column + ColumnOffset(k)))
            eraseBlockAt(CellLocation { _cursor.position.line, column + ColumnOffset(k) });

    line.setCell(column, codepoint, static_cast<uint8_t>(std::max(width, 1)), rendition, _cursor.hyperlink);
    _lastWrittenPosition = _cursor.position;
    if (extent > 1)
    {
        if (width >= 2)
            line.fillWideContinuation(column + ColumnOffset(1), ColumnCount(extent - 1), rendition, _cursor.hyperlink);
        else
            for (auto k = 1; k < extent; ++k)
                CellReference(line, column + ColumnOffset(k)).reset(rendition, _cursor.hyperlink);
    }

    if (*column + width <= *right)
        _cursor.position.column = column + ColumnOffset(width);
    else if (autoWrap)
        _cursor.wrapPending = true;

    cacheClusterStart(codepoint);
}

void Screen::appendToLastCluster(char32_t codepoint)
{
    auto const at = _lastWrittenPosition;
    auto& line = _grid.lineAt(at.line);
    line.markChanged();
    auto const oldWidth = int { line.widthAt(at.column) };
    auto const delta = line.clusterWidthAfterAppend(at.column, codepoint, unicodeModeDisabled());
    if (delta == 0)
        return;
    auto const newWidth = oldWidth + delta;
    auto const right = rightEdge();
    if (delta > 0 && at.line == _cursor.position.line && *_cursor.position.column == *at.column + oldWidth
        && *at.column + newWidth - 1 <= *right)
    {
        if (_terminal.isModeEnabled(AnsiMode::Insert))
            insertCharactersOnLine(at.line, _cursor.position.column, ColumnCount(delta));
        auto const from = *at.column + std::max(oldWidth, 1);
        auto const to = *at.column + newWidth - 1;
        for (auto k = from; k <= to; ++k)
            if (belongsToBlock(line, ColumnOffset(k)))
                eraseBlockAt(CellLocation { at.line, ColumnOffset(k) });
        if (from <= to)
            line.fillWideContinuation(ColumnOffset(from), ColumnCount(to - from + 1), line.attributesAt(at.column),
                                      line.hyperlinkAt(at.column));
        if (_cursor.position.column + ColumnOffset(delta) <= right)
            _cursor.position.column += ColumnOffset(delta);
        else if (isModeEnabled(DECMode::AutoWrap))
            _cursor.wrapPending = true;
        return;
    }
    CellReference(line, at.column).setWidth(static_cast<uint8_t>(oldWidth));
    if (oldWidth > 1)
        line.raiseContentKind(LineContentKind::Wide);
}

// }}}
// {{{ runs

bool Screen::asciiFastPathAllowed() const noexcept
{
    auto const& charsets = _cursor.charsets;
    KESTRANE_DEBUG_EXPECTS(charsets.plainGL == charsets.computePlainGL());
    // A plain page has neither insert mode nor a right margin left of the last column.
    return (plainPageChecked() || (!_terminal.isModeEnabled(AnsiMode::Insert) && _margin.horizontal.to == lastColumn())) && charsets.plainGL;
}

// Moves the cursor past the first written bytes of an ASCII run the grid took at column.
[[gnu::always_inline]] inline size_t Screen::finishAsciiWrite(ColumnOffset column, std::string_view text, size_t written)
{
    if (written == 0)
        return 0;
    auto const last = column + ColumnOffset::cast_from(written - 1);
    _lastWrittenPosition = CellLocation { _cursor.position.line, last };
    if (last == lastColumn())
    {
        _cursor.position.column = last;
        _cursor.wrapPending = isModeEnabled(DECMode::AutoWrap);
    }
    else
        _cursor.position.column = last + ColumnOffset(1);
    cacheClusterStart(static_cast<char32_t>(text[written - 1]));
    return written;
}

[[gnu::always_inline]] inline size_t Screen::writeAsciiRunOnLine(Line& line, ColumnOffset column, std::string_view text, size_t count)
{
    line.markChanged();
    return finishAsciiWrite(column, text, static_cast<size_t>(*line.writeAsciiRun(column, text.substr(0, count), _cursor.graphicsRendition, _cursor.hyperlink)));
}

size_t Screen::writeAsciiFast(std::string_view text)
{
    applyPendingWrap();
    auto& line = *_currentLine;
    auto const column = _cursor.position.column;
    auto const count = std::min<size_t>(text.size(), static_cast<size_t>(*lastColumn() - *column + 1));

    // The byte path would first free the wide characters and blocks the run overwrites (and the
    // one whose head it overwrites last): leave lines holding any there to it.
    if (!line.isFreeOfWideContent() && runMeetsBlock(line, column, count, lastColumn()))
        return 0;
    if (!asciiStartsCluster())
        return 0;

    return writeAsciiRunOnLine(line, column, text, count);
}

Screen::CharactersWritten Screen::writeCharactersFast(std::string_view text)
{
    applyPendingWrap();
    auto& line = *_currentLine;
    auto const column = _cursor.position.column;
    auto const right = lastColumn();
    auto const measured = measureCharacters(text, static_cast<size_t>(*right - *column + 1));
    // A character of no width, one that does not fit or one that is not a cluster of its own takes
    // the byte path's steps (a wide one at the margin leaves padding and wraps first).
    if (measured.bytes == 0)
        return {};
    if (measured.largest < 0x80)
    {
        // Printable ASCII alone: the ASCII run's steps. Where they cannot write, the byte path takes
        // the stretch.
        auto const written = writeAsciiFast(text.substr(0, measured.bytes));
        return { written, written == 0 ? measured.bytes : 0 };
    }

    // The first character must break from the cluster written last; the ones after it follow a
    // character that every one of them breaks from.
    auto const first = static_cast<uint8_t>(text[0]);
    if (first < 0x80 ? !asciiStartsCluster() : !breaksFromLastCluster())
        return {};
    // The byte path would first free the wide characters and blocks the stretch overwrites (and the
    // one whose head it overwrites last): it takes the whole stretch.
    if (!line.isFreeOfWideContent() && runMeetsBlock(line, column, measured.cells, right))
        return { 0, measured.bytes };

    writeMeasuredCharacters(line, column, text, measured);
    return { measured.bytes, 0 };
}

[[gnu::always_inline]] inline void Screen::writeMeasuredCharacters(Line& line, ColumnOffset column, std::string_view text, MeasuredCharacters const& measured)
{
    // The cursor steps come first and the line's write last, so that no state needs keeping over the
    // call.
    stepCursorPast(column, measured);
    line.markChangedForWrite();
    // A wide character needs a width array: the write takes one a recycled line left in the spares.
    (void) line.writeCharacters(column, text, measured, _cursor.graphicsRendition, _cursor.hyperlink, &_grid.lineSpares());
}

[[gnu::always_inline]] inline void Screen::writeMeasuredWordAmidAscii(Line& line, ColumnOffset column, std::string_view text, MeasuredCharacters const& measured,
                                                                      size_t wordAt, TextFacts facts)
{
    // As writeMeasuredCharacters, the line's write last.
    stepCursorPast(column, measured);
    line.markChangedForWrite();
    (void) line.writeWordAmidAscii(column, text, measured, wordAt, facts.wordBytes, facts.lastCodepoint, facts.lastWidth, _cursor.graphicsRendition,
                                   _cursor.hyperlink, &_grid.lineSpares());
}

[[gnu::always_inline]] inline void Screen::stepCursorPast(ColumnOffset column, MeasuredCharacters const& measured)
{
    // The cursor as after the last character alone: past it, or on it with a wrap pending when it
    // reaches the right edge.
    auto const cells = ColumnOffset::cast_from(measured.cells);
    auto const lastHead = column + cells - ColumnOffset(measured.lastWidth);
    _lastWrittenPosition = CellLocation { _cursor.position.line, lastHead };
    if (*column + *cells <= *lastColumn())
        _cursor.position.column = column + cells;
    else
    {
        _cursor.position.column = lastHead;
        if (isModeEnabled(DECMode::AutoWrap))
            _cursor.wrapPending = true;
    }
    cacheClusterStart(measured.last);
    // Never 0: a _clusterStart of 0 says that the cache is held elsewhere.
    _lastSimpleCodepoint = measured.last != 0 ? measured.last : U' ';
}

void Screen::writeOtherText(std::string_view text, size_t cellCount, TextFacts facts)
{
    auto const written = facts.simpleCharacters ? writeKnownCharacters(text, cellCount, facts) : 0;
    if (written < text.size()) [[unlikely]]
        writeTextRun(text.substr(written));
}

[[gnu::always_inline]] inline size_t Screen::writeKnownCharacters(std::string_view text, size_t cellCount, TextFacts facts)
{
    if (text.empty() || !asciiFastPathAllowed()) [[unlikely]]
        return 0;
    if (_cursor.wrapPending) [[unlikely]]
        applyPendingWrapInline();
    // The first character must break from the cluster written last; the ones after it break from
    // the one before them. After ASCII or the last of a stretch of simple characters the cache
    // tells so for ASCII and other characters alike: no turn by the first byte, which runs that
    // start with a word after a sequence and those that start with ASCII take in any order.
    auto const breaksQuickly = _clusterCacheValid && _clusterStart != 0 && (_clusterStart < 0x80 || _clusterStart == _lastSimpleCodepoint);
    if (!breaksQuickly && (static_cast<uint8_t>(text[0]) < 0x80 ? !asciiStartsClusterQuickly() : !breaksFromLastClusterQuickly())) [[unlikely]]
        return 0;
    auto& line = *_currentLine;
    auto const column = _cursor.position.column;
    auto const right = lastColumn();
    if (cellCount > static_cast<size_t>(*right - *column + 1)) [[unlikely]]
        return writeKnownCharactersOverLines(text, cellCount, facts);
    // Where the run overwrites part of a wide character or block, the byte path frees it first.
    if (!line.isFreeOfWideContent() && runMeetsBlock(line, column, cellCount, right)) [[unlikely]]
        return 0;
    if (facts.wordBytes != 0)
    {
        // ASCII around one word the parser decoded: only a word of more than one character is
        // decoded again.
        writeMeasuredWordAmidAscii(line, column, text,
                                   knownCharacters(text, cellCount, lastOfRunWithWord(text, facts), lastWidthOfRunWithWord(text, facts)), facts.wordAt,
                                   facts);
    }
    else
        writeMeasuredCharacters(line, column, text, knownCharacters(text, cellCount, facts.lastCodepoint, facts.lastWidth));
    return text.size();
}

size_t Screen::writeKnownCharactersOverLines(std::string_view text, size_t cellCount, TextFacts facts)
{
    // Without automatic wrap, text past the last column overwrites it: the general steps.
    if (!isModeEnabled(DECMode::AutoWrap))
        return 0;
    auto const right = lastColumn();
    // Where the parser told of the run's one word of other text: its place and columns, so that a
    // line's part before it is known to be ASCII, and one that holds it whole is written around it.
    // Without one, the word's place is past the text.
    auto const wordBytes = size_t { facts.wordBytes };
    auto const wordAt = wordBytes != 0 ? size_t { facts.wordAt } : text.size();
    auto const wordCells = cellCount - (text.size() - wordBytes);
    size_t done = 0;
    for (;;)
    {
        auto& line = *_currentLine;
        auto const column = _cursor.position.column;
        auto const room = static_cast<size_t>(*right - *column + 1);
        auto const rest = text.substr(done);
        if (cellCount <= room)
        {
            if (!line.isFreeOfWideContent() && runMeetsBlock(line, column, cellCount, right))
                return done;
            auto const measured = wordBytes != 0 ? knownCharacters(rest, cellCount, lastOfRunWithWord(text, facts), lastWidthOfRunWithWord(text, facts))
                                                 : knownCharacters(rest, cellCount, facts.lastCodepoint, facts.lastWidth);
            if (wordAt >= done && wordAt < text.size())
                writeMeasuredWordAmidAscii(line, column, rest, measured, wordAt - done, facts);
            else
                writeMeasuredCharacters(line, column, rest, measured);
            return text.size();
        }
        // The part that fills this line, written without measuring it first; where a wide character
        // does not fit at its end (the byte path pads and wraps), the general steps take the rest. The
        // characters after the first break from the one before them: no cluster test.
        if (!line.isFreeOfWideContent() && runMeetsBlock(line, column, room, right))
            return done;
        MeasuredCharacters measured;
        // The told word inside this line's part and ending before its last cell: the part is the
        // word and ASCII, and its last character ASCII.
        if (wordBytes != 0 && wordAt >= done && wordAt - done + wordCells < room)
        {
            measured.bytes = room - wordCells + wordBytes;
            measured.cells = static_cast<uint32_t>(room);
            measured.last = static_cast<uint8_t>(rest[measured.bytes - 1]);
            measured.lastWidth = 1;
            measured.largest = measured.last;
            writeMeasuredWordAmidAscii(line, column, rest.substr(0, measured.bytes), measured, wordAt - done, facts);
        }
        else if ((wordBytes != 0 && wordAt >= done + room) || isAsciiUpTo(rest, room))
        {
            // Printable ASCII alone: the ASCII run's steps.
            auto const written = writeAsciiRunOnLine(line, column, rest, room);
            // Where the grid wrote less, the general steps go on from there.
            if (written != room)
                return done + written;
            measured.bytes = room;
            measured.cells = static_cast<uint32_t>(room);
        }
        else
        {
            line.markChangedForWrite();
            measured = line.writeCharactersFilling(column, rest, room, _cursor.graphicsRendition, _cursor.hyperlink, &_grid.lineSpares());
            if (measured.cells == 0)
                return done;
            stepCursorPast(column, measured);
            if (measured.cells != room)
                return done + measured.bytes;
        }
        done += measured.bytes;
        cellCount -= measured.cells;
        // The line's last cell is written: the wrap is pending.
        applyPendingWrapInline();
        // A rest of as many bytes as cells is printable ASCII alone: the ASCII run's steps write it
        // far cheaper than the measured characters' (a blank line takes it without its cells).
        if (text.size() - done == cellCount)
        {
            writeAsciiLines(text.substr(done));
            return text.size();
        }
    }
}

bool Screen::breaksFromLastCluster()
{
    if (_clusterCacheValid && _clusterStart != 0)
    {
        // A code point that is a cluster of its own, or ASCII, is followed by a break before any
        // simple cluster; so is nothing.
        if (_clusterStart < 0x80 || unicode::starts_simple_cluster(unicode::codepoint_properties::get(_clusterStart)))
            return true;
    }
    auto const& state = lastClusterState();
    return !state || unicode::breaks_before_simple_cluster(*state);
}

void Screen::writeAsciiLines(std::string_view text)
{
    // Per line the checks of the line, the grid's run write and the cursor step, and a wrap to the
    // next line for the rest. Every path applies a pending wrap before it writes anything, so this
    // one may do so first. A piece that fills its line and one that ends the text take steps of
    // their own: the line's end is then known, not compared, and each test keeps to one outcome
    // (the run that comes here most often fills one line, wraps, and ends on the next).
    if (_cursor.wrapPending)
        applyPendingWrapInline();
    for (;;)
    {
        auto& line = *_currentLine;
        auto const column = _cursor.position.column;
        auto const last = lastColumn();
        auto const room = static_cast<size_t>(*last - *column + 1);
        if (text.size() <= room)
        {
            // Wide characters and blocks the run overwrites (or the one whose head it overwrites
            // last) are for the general steps, which the byte path frees first.
            if ((!line.isFreeOfWideContent() && runMeetsBlock(line, column, text.size(), last)) || !asciiStartsClusterQuickly()) [[unlikely]]
                break;
            auto const written = writeAsciiRunOnLine(line, column, text, text.size());
            text.remove_prefix(written);
            if (text.empty()) [[likely]]
                return;
            break;
        }
        // Without automatic wrap, text past the last column overwrites it: the general steps.
        if (!isModeEnabled(DECMode::AutoWrap) || (!line.isFreeOfWideContent() && runMeetsBlock(line, column, room, last))
            || !asciiStartsClusterQuickly()) [[unlikely]]
            break;
        line.markChanged();
        auto const written = static_cast<size_t>(*line.writeAsciiRun(column, text.substr(0, room), _cursor.graphicsRendition, _cursor.hyperlink));
        if (written != room) [[unlikely]]
        {
            text.remove_prefix(finishAsciiWrite(column, text, written));
            break;
        }
        // The cursor as finishAsciiWrite leaves it on the last column, then the wrap it would set
        // pending, applied at once: automatic wrap is on, as tested above.
        _lastWrittenPosition = CellLocation { _cursor.position.line, last };
        _cursor.position.column = last;
        cacheClusterStart(static_cast<char32_t>(text[room - 1]));
        text.remove_prefix(room);
        wrapToNextLine();
    }
    writeTextRun(text);
}

void Screen::writeText(std::string_view text, size_t cellCount, TextFacts facts)
{
    // Most runs are printable ASCII (as many bytes as cells) that fits on the cursor's line, with
    // no wrap pending, after ASCII text: the checks, the cursor step, then the line's run write as
    // the last step, so that this path keeps its state in registers that need no saving. Each
    // other case leaves at the first check that finds it, for the steps the checks so far allow.
    // As many bytes as cells, all of them simple characters, is printable ASCII without DEL.
    if (!core::log::VtTraceSequenceLog.disabled || text.size() != cellCount || !facts.simpleCharacters || text.empty()) [[unlikely]]
        return writeTextInGeneral(text, cellCount, facts);
    if (!asciiFastPathAllowed()) [[unlikely]]
        return writeTextRun(text);
    writePrintableAscii(text);
}

[[gnu::always_inline]] inline void Screen::writePrintableAscii(std::string_view text)
{
    auto& line = *_currentLine;
    auto const column = _cursor.position.column;
    auto const last = lastColumn();
    auto const end = static_cast<size_t>(*column) + text.size(); // past the run's last cell
    if (_cursor.wrapPending || end > static_cast<size_t>(*last) + 1 || end > line.asciiRunCapacity() || !line.isFreeOfWideContent()
        || !asciiBreaksFromCachedCluster()) [[unlikely]]
        return writeAsciiLines(text);
    // The cursor as finishAsciiWrite leaves it after the whole run.
    auto const lastCell = ColumnOffset::cast_from(end - 1);
    _lastWrittenPosition = CellLocation { _cursor.position.line, lastCell };
    if (lastCell == last)
    {
        _cursor.position.column = lastCell;
        _cursor.wrapPending = isModeEnabled(DECMode::AutoWrap);
    }
    else
        _cursor.position.column = lastCell + ColumnOffset(1);
    cacheClusterStart(static_cast<char32_t>(text.back()));
    // The run's write gives a blank line its cells.
    line.markChanged();
    (void) line.writeAsciiRun(column, text, _cursor.graphicsRendition, _cursor.hyperlink);
}

[[gnu::always_inline]] inline void Screen::writeAsciiLineOnPlainPage(std::string_view text)
{
    // Automatic wrap is on on a plain page, and the cursor stays within the line: each part that
    // fills the line wraps at once, and the last one may leave a wrap pending. A line the parts go to
    // after a wrap is the next one, on which ASCII breaks from no cluster.
    auto const last = lastColumn();
    for (;;)
    {
        auto& line = *_currentLine;
        auto const column = _cursor.position.column;
        auto const room = static_cast<size_t>(*last - *column + 1);
        auto const count = std::min(text.size(), room);
        if (static_cast<size_t>(*column) + count > line.asciiRunCapacity() || !line.isFreeOfWideContent()) [[unlikely]]
            return writeAsciiLines(text);
        auto const lastCell = column + ColumnOffset::cast_from(count - 1);
        _lastWrittenPosition = CellLocation { _cursor.position.line, lastCell };
        cacheClusterStart(static_cast<char32_t>(text[count - 1]));
        // The run's write gives a blank line its cells.
        line.markChanged();
        (void) line.writeAsciiRun(column, text.substr(0, count), _cursor.graphicsRendition, _cursor.hyperlink);
        if (text.size() <= room)
        {
            if (lastCell == last)
            {
                _cursor.position.column = lastCell;
                _cursor.wrapPending = true;
            }
            else
                _cursor.position.column = lastCell + ColumnOffset(1);
            return;
        }
        text.remove_prefix(room);
        _cursor.position.column = last;
        wrapToNextLine();
    }
}

void Screen::writeTextLines(TextLines& lines)
{
    // Printable ASCII on a plain page, untraced, in the plain character set: the text's steps and
    // the line end's without the tests each makes on its own call, line after line. Writing text
    // and ending lines change none of these conditions, so they hold for every line taken.
    // Anything else takes both calls, for the first line alone.
    if (!core::log::VtTraceSequenceLog.disabled || !_pendingTraceText.empty() || !plainPageChecked() || !_cursor.charsets.plainGL) [[unlikely]]
    {
        auto const text = lines.text();
        writeText(text, text.size(), TextLines::factsOf(text));
        executeLineEnd(lines.carriageReturn());
        return;
    }
    // A copy that no write can reach: its state stays in registers.
    auto stretch = lines;
    // Only the first line may find a wrap pending or follow text that ASCII may join: each line end
    // resets the wrap, and the lines after it follow ASCII.
    if (_cursor.wrapPending || !asciiBreaksFromCachedCluster()) [[unlikely]]
    {
        writeAsciiLines(stretch.text());
        endLineOnPlainPage(stretch.carriageReturn());
        if (!stretch.next())
        {
            lines = stretch;
            return;
        }
    }
    do
    {
        writeAsciiLineOnPlainPage(stretch.text());
        endLineOnPlainPage(stretch.carriageReturn());
    } while (stretch.next());
    lines = stretch;
}

void Screen::writeTextInGeneral(std::string_view text, size_t cellCount, TextFacts facts)
{
    if (!core::log::VtTraceSequenceLog.disabled) [[unlikely]]
        logTextRun(text, cellCount);
    if (text.size() != cellCount)
        writeOtherText(text, cellCount, facts);
    // Only a run of simple characters is sure to hold no DEL; any other takes the reference steps.
    else if (text.empty() || !asciiFastPathAllowed() || !facts.simpleCharacters)
        writeTextRun(text);
    else
        writeAsciiLines(text);
}

void Screen::writeTextRun(std::string_view text)
{
    // No other thread reads the flag: a plain store, not a locked exchange on every run.
    _traceCodepoints.store(false, std::memory_order_relaxed);

    // Stretches of characters that are clusters of their own go to the line in one call each; what
    // they stop at (DEL, a combining mark, a character that wraps, a stretch over a wide character)
    // takes the per-code-point steps, up to where the next stretch may start.
    auto const fastPathAllowed = asciiFastPathAllowed();
    auto decoder = unicode::utf8_decoder_state {};
    size_t slowUntil = 0;
    size_t i = 0;
    while (i < text.size())
    {
        auto const byte = static_cast<uint8_t>(text[i]);
        if (fastPathAllowed && i >= slowUntil && !decoder.in_sequence() && (isPrintableAscii(static_cast<char>(byte)) || byte >= 0xC2))
        {
            auto const [written, slowFor] = writeCharactersFast(text.substr(i));
            if (written > 0)
            {
                i += written;
                continue;
            }
            slowUntil = i + slowFor;
        }
        ++i;
        if (byte < 0x80 && !decoder.in_sequence())
        {
            writeCodepoint(byte);
            continue;
        }
        auto const result = unicode::decode_utf8_byte(decoder, byte);
        if (auto const* complete = std::get_if<unicode::utf8_complete>(&result))
            writeCodepoint(complete->value);
        else if (auto const* invalid = std::get_if<unicode::utf8_invalid>(&result))
        {
            writeCodepoint(unicode::replacement_character);
            if (invalid->then)
                writeCodepoint(*invalid->then);
        }
    }
    if (decoder.in_sequence())
        writeCodepoint(unicode::replacement_character);
    _traceCodepoints.store(true, std::memory_order_relaxed);
}

void Screen::repeatCodepoint(char32_t codepoint, unsigned count)
{
    // A count reaches 65535 from a few bytes of output, and a code point at a time costs tens of
    // nanoseconds: a long count goes to the text run's steps in blocks of the character's UTF-8
    // form, which write as the single code points would. Byte-wise parsing keeps the single code
    // points: it is the reference the bulk steps are checked against. So does a traced run, whose
    // log shows them.
    constexpr unsigned ShortCount = 16;
    if (count < ShortCount || _terminal.settings().byteWiseParsing || !core::log::VtTraceSequenceLog.disabled)
    {
        for (unsigned i = 0; i < count; ++i)
            writeText(codepoint);
        return;
    }
    auto const encoded = unicode::to_utf8(codepoint);
    auto block = std::array<char, 1024> {};
    auto const perBlock = block.size() / encoded.size();
    for (size_t k = 0; k < perBlock; ++k)
        std::memcpy(block.data() + k * encoded.size(), encoded.data(), encoded.size());
    while (count > 0)
    {
        auto const n = std::min<size_t>(count, perBlock);
        writeTextRun(std::string_view(block.data(), n * encoded.size()));
        count -= static_cast<unsigned>(n);
    }
}

void Screen::writeText(char32_t codepoint)
{
    if (!core::log::VtTraceSequenceLog.disabled && _traceCodepoints.load(std::memory_order_relaxed))
        _pendingTraceText += unicode::to_utf8(codepoint);
    writeCodepoint(codepoint);
}

void Screen::logPendingTraceText()
{
    if (!core::log::VtTraceSequenceLog.disabled)
        core::log::MessageBuilder(core::log::VtTraceSequenceLog).append("[{}] text: \"{}\"", _name, _pendingTraceText);
    _pendingTraceText.clear();
}

void Screen::writeTextFromExternal(std::string_view text)
{
    if (!core::log::VtTraceSequenceLog.disabled)
        core::log::MessageBuilder(core::log::VtTraceSequenceLog).append("external text: \"{}\"", text);
    for (auto const codepoint: unicode::utf8_to_utf32(text))
        writeCodepoint(codepoint);
}

void Screen::logTextRun(std::string_view text, size_t cellCount) const
{
    core::log::MessageBuilder(core::log::VtTraceSequenceLog)
        .append("[{}] text: ({} bytes, {} cells): \"{}\"", _name, text.size(), cellCount, escapeBytes(text));
}

// }}}
// {{{ blocks

void Screen::eraseBlockAt(CellLocation location)
{
    auto const origin = multiCellOriginAt(location);
    if (!origin)
        return;
    auto const top = std::max(origin->line, _grid.addressableTop());
    auto const bottom = std::min(origin->line + LineOffset(origin->height - 1), lastLine());
    auto const left = origin->column;
    auto const right = std::min(origin->column + ColumnOffset(origin->width - 1), lastColumn());
    for (auto line = top; line <= bottom; ++line)
    {
        auto& target = _grid.lineAt(line).markChangedForWrite();
        for (auto column = left; column <= right; ++column)
            CellReference(target, column).reset(_cursor.graphicsRendition);
        if (*line < 0)
            _grid.lowerChangedLine(_grid.absoluteLineOf(line));
    }
}

// }}}

} // namespace vtengine
