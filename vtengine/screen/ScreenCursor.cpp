// Control codes, cursor motion and character sets.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/DeviceAttributes.h>
#include <vtengine/vt/Sequence.h>

#include <core/log/Category.h>
#include <core/log/MessageBuilder.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace vtengine
{

// {{{ control codes

[[gnu::always_inline]] inline void Screen::executeControlCodeUntraced(char controlCode)
{
    auto const code = static_cast<uint8_t>(controlCode);
    // A carriage return and a line feed change no cell: the cached state of the last written cluster
    // stays valid unless the line feed scrolls (or waits for smooth scrolling), which drops it.
    switch (code)
    {
        case 0x0A:
        case 0x0B:
        case 0x0C: linefeed(); return;
        case 0x0D: moveCursorToBeginOfLine(); return;
        default: break;
    }
    _clusterCacheValid = false;
    switch (code)
    {
        case 0x07: _terminal.bell(); break;
        case 0x08: backspace(); break;
        case 0x09: moveCursorToNextTab(); break;
        case 0x0E: lockingShift(1); break;
        case 0x0F: lockingShift(0); break;
        default: break;
    }
}

inline bool Screen::tracesControlCodes() const noexcept
{
    return !_pendingTraceText.empty() || !core::log::VtTraceSequenceLog.disabled;
}

void Screen::executeControlCode(char controlCode)
{
    // The trace steps out of line, as a jump, not a call: this one then needs no stack frame for the
    // line feed and the carriage return on every line.
    if (tracesControlCodes()) [[unlikely]]
        return executeTracedControlCode(controlCode);
    executeControlCodeUntraced(controlCode);
}

void Screen::executeLineEnd(bool carriageReturn)
{
    if (tracesControlCodes() || !plainPageChecked()) [[unlikely]]
        return executeLineEndInGeneral(carriageReturn);
    endLineOnPlainPage(carriageReturn);
}

void Screen::executeLineEndInGeneral(bool carriageReturn)
{
    if (carriageReturn)
        executeControlCode('\r');
    executeControlCode('\n');
}

void Screen::executeTracedControlCode(char controlCode)
{
    auto const code = static_cast<uint8_t>(controlCode);
    if (!_pendingTraceText.empty())
        writeTextEnd();
    if (!core::log::VtTraceSequenceLog.disabled)
        core::log::MessageBuilder(core::log::VtTraceSequenceLog).append("control U+{:02X} ({})", code, controlCodeName(code));
    executeControlCodeUntraced(controlCode);
}

// }}}
// {{{ double-width lines

// A double-width line shows only the first half of its cells, so cursor motion stops at the last
// column of that half; text written there still runs on to the page's last column.
ColumnOffset Screen::lastCursorColumn() const noexcept
{
    if (!_currentLine->has(LineFlag::DoubleWidth))
        return lastColumn();
    return ColumnOffset(std::max(*pageSize().columns / 2, 1) - 1);
}

// After a motion that changed the cursor line: the new line may be a double-width one.
void Screen::keepCursorInDisplayedHalf() noexcept
{
    _cursor.position.column = std::min(_cursor.position.column, lastCursorColumn());
}

// }}}
// {{{ absolute motion

void Screen::moveCursorTo(LineOffset line, ColumnOffset column)
{
    if (_cursor.originMode)
    {
        line += _margin.vertical.from;
        column += _margin.horizontal.from;
    }
    _cursor.wrapPending = false;
    setCursorLine(std::clamp(line, LineOffset(0), lastLine()));
    _cursor.position.column = std::clamp(column, ColumnOffset(0), lastCursorColumn());
}

void Screen::moveCursorToColumn(ColumnOffset column)
{
    if (_cursor.originMode)
        column += _margin.horizontal.from;
    _cursor.wrapPending = false;
    _cursor.position.column = std::clamp(column, ColumnOffset(0), lastCursorColumn());
}

void Screen::moveCursorToLine(LineOffset line)
{
    if (_cursor.originMode)
        line += _margin.vertical.from;
    _cursor.wrapPending = false;
    setCursorLine(std::clamp(line, LineOffset(0), lastLine()));
    keepCursorInDisplayedHalf();
}

// }}}
// {{{ relative motion

void Screen::moveCursorUp(LineCount n)
{
    auto const target = _cursor.position.line - boxed_cast<LineOffset>(n);
    auto const top = isInsideVerticalMargins() ? _margin.vertical.from : LineOffset(0);
    auto const bottom = isInsideVerticalMargins() ? _margin.vertical.to : lastLine();
    _cursor.wrapPending = false;
    setCursorLine(std::clamp(target, top, bottom));
    keepCursorInDisplayedHalf();
}

void Screen::moveCursorDown(LineCount n)
{
    // 64-bit: a count near the maximum must not wrap around.
    auto const target = LineOffset::cast_from(std::min<int64_t>(int64_t { *_cursor.position.line } + *n, *lastLine() + 1));
    auto const top = isInsideVerticalMargins() ? _margin.vertical.from : LineOffset(0);
    auto const bottom = isInsideVerticalMargins() ? _margin.vertical.to : lastLine();
    _cursor.wrapPending = false;
    setCursorLine(std::clamp(target, top, bottom));
    keepCursorInDisplayedHalf();
}

void Screen::moveCursorForward(ColumnCount n)
{
    auto const target = ColumnOffset::cast_from(std::min<int64_t>(int64_t { *_cursor.position.column } + *n, *lastColumn() + 1));
    auto const left = isInsideHorizontalMargins() ? _margin.horizontal.from : ColumnOffset(0);
    auto const right = std::min(isInsideHorizontalMargins() ? _margin.horizontal.to : lastColumn(), lastCursorColumn());
    _cursor.wrapPending = false;
    _cursor.position.column = std::clamp(target, std::min(left, right), right);
}

void Screen::moveCursorBackward(ColumnCount n)
{
    auto const autoWrap = isModeEnabled(DECMode::AutoWrap);
    auto const reverseWrap = autoWrap && isModeEnabled(DECMode::ReverseWraparound);
    auto const extendedWrap = autoWrap && isModeEnabled(DECMode::ReverseWraparoundExtended);
    auto const leftLimit = _cursor.position.column < _margin.horizontal.from ? ColumnOffset(0) : _margin.horizontal.from;
    auto const wasPending = std::exchange(_cursor.wrapPending, false);
    auto count = int64_t { *n };
    if (count <= 0)
        return;

    // With reverse wrap, clearing a pending wrap takes one step and the next step stays on the
    // column: a count of n then moves n - 2 columns.
    if ((reverseWrap || extendedWrap) && wasPending)
    {
        count -= 2;
        if (count <= 0)
            return;
    }

    auto line = _cursor.position.line;
    auto column = _cursor.position.column;
    while (count > 0)
    {
        if (column > leftLimit)
        {
            auto const steps = std::min<int64_t>(count, *column - *leftLimit);
            column -= ColumnOffset::cast_from(steps);
            count -= steps;
            continue;
        }
        if (extendedWrap)
        {
            if (line == _margin.vertical.from)
                line = _margin.vertical.to;
            else if (*line > 0)
                --line;
            else
                break;
        }
        else if (reverseWrap && *line > 0 && _grid.lineAt(line).isWrapped())
            --line;
        else
            break;
        column = _margin.horizontal.to;
        --count;
    }
    _cursor.position.column = std::clamp(column, ColumnOffset(0), lastColumn());
    setCursorLine(std::clamp(line, LineOffset(0), lastLine()));
    keepCursorInDisplayedHalf();
}

void Screen::moveCursorToNextLine(LineCount n)
{
    moveCursorDown(n);
    moveCursorToBeginOfLine();
}

void Screen::moveCursorToPrevLine(LineCount n)
{
    moveCursorUp(n);
    moveCursorToBeginOfLine();
}

void Screen::moveCursorToBeginOfLine()
{
    _cursor.wrapPending = false;
    // A plain page's left margin is its first column.
    if (plainPageChecked()) [[likely]]
        _cursor.position.column = ColumnOffset(0);
    else
        _cursor.position.column =
            _cursor.originMode || _cursor.position.column >= _margin.horizontal.from ? _margin.horizontal.from : ColumnOffset(0);
}

void Screen::backspace()
{
    moveCursorBackward(ColumnCount(1));
}

// }}}
// {{{ line feeds and indexes

void Screen::linefeed()
{
    // Smooth scrolling, margins, automatic new line and the implicit carriage return are rare: the
    // plain page's flag and the carriage-return flag send the line feed to the steps that look at
    // them. The common one keeps its column and scrolls or moves down; the move steps out of line
    // as a jump, so the line feed at the bottom needs no stack frame.
    if (!plainPageChecked() || _terminal.implicitCarriageReturn()) [[unlikely]]
        return linefeedInGeneral();
    linefeedOnPlainPage();
}

void Screen::linefeedInGeneral()
{
    // The delay first: it is 0 unless configured, and the mode is then never asked.
    if (_terminal.smoothScrollDelay() > 0 && isModeEnabled(DECMode::SmoothScroll))
        waitForSmoothScroll();
    auto const returnToMargin = _modes.enabled(AnsiMode::AutomaticNewLine) || _terminal.implicitCarriageReturn();
    linefeedToColumn(returnToMargin ? _margin.horizontal.from : _cursor.position.column);
}

void Screen::waitForSmoothScroll()
{
    auto const delay = _terminal.smoothScrollDelay();
    _clusterCacheValid = false;
    _terminal.followOutputIfNeeded();
    _terminal.runWithOwnStateLockReleased([delay] { std::this_thread::sleep_for(std::chrono::milliseconds(delay)); });
    // The lock was released: another thread may have resized the page meanwhile.
    _cursor.position.line = std::min(_cursor.position.line, lastLine());
    _cursor.position.column = std::min(_cursor.position.column, lastColumn());
    updateCursorLine();
}

void Screen::linefeedToColumn(ColumnOffset column)
{
    linefeedMovingTo(column);
}

void Screen::moveCursorToNextLineForLinefeed()
{
    setCursorLine(_cursor.position.line + LineOffset(1));
    keepCursorInDisplayedHalf();
}

void Screen::index()
{
    if (_cursor.position.line == _margin.vertical.to && isInHorizontalScrollArea())
    {
        _cursor.wrapPending = false;
        scrollUp(LineCount(1), _cursor.graphicsRendition, _margin);
    }
    else
        moveCursorDown(LineCount(1));
}

void Screen::reverseIndex()
{
    if (_cursor.position.line == _margin.vertical.from && isInHorizontalScrollArea())
    {
        _cursor.wrapPending = false;
        scrollDown(LineCount(1), _margin);
    }
    else
        moveCursorUp(LineCount(1));
}

void Screen::backIndex()
{
    if (_cursor.position.column != _margin.horizontal.from)
        moveCursorBackward(ColumnCount(1));
    else
    {
        _cursor.wrapPending = false;
        if (isInsideVerticalMargins())
            scrollRightColumns(ColumnCount(1));
    }
}

void Screen::forwardIndex()
{
    if (_cursor.position.column != _margin.horizontal.to)
        moveCursorForward(ColumnCount(1));
    else
    {
        _cursor.wrapPending = false;
        _grid.scrollLeft(GraphicsAttributes {}, _margin);
    }
}

// }}}
// {{{ character sets

void Screen::designateCharset(uint8_t gset, CharsetId id)
{
    auto& charsets = _cursor.charsets;
    charsets.tables[gset] = charsetMapping(id);
    charsets.ids[gset] = id;
    charsets.softFont[gset].reset();
    charsets.is96[gset] = false;
    charsets.userPreferred[gset] = false;
    charsets.refreshPlainGL();
}

bool Screen::designateCharsetFromSequence(Sequence const& sequence)
{
    auto const& intermediates = sequence.intermediates();
    if (intermediates.empty())
        return false;
    uint8_t gset = 0;
    bool is96 = false;
    switch (intermediates.front())
    {
        case '(': gset = 0; break;
        case ')': gset = 1; break;
        case '*': gset = 2; break;
        case '+': gset = 3; break;
        case '-': gset = 1, is96 = true; break;
        case '.': gset = 2, is96 = true; break;
        case '/': gset = 3, is96 = true; break;
        default: return false;
    }
    auto designator = std::string(intermediates.substr(1));
    designator.push_back(sequence.finalByte());
    auto& charsets = _cursor.charsets;

    if (designator == "<")
    {
        if (deviceAttributeLevel(_terminal.terminalId()) >= 3)
        {
            auto const& preferred = _terminal.userPreferredSupplementalSet();
            auto const id = preferred.charset.value_or(CharsetId::USASCII);
            designateCharset(gset, id);
            charsets.is96[gset] = preferred.is96;
            charsets.userPreferred[gset] = true;
        }
        return true;
    }
    if (is96)
    {
        if (designator == "A")
        {
            designateCharset(gset, CharsetId::IsoLatin1Supplemental);
            charsets.is96[gset] = true;
            return true;
        }
    }
    else if (designator.size() == 1)
    {
        auto const id = charsetOfDesignator(designator.front());
        if (id)
        {
            designateCharset(gset, *id);
            return true;
        }
    }
    // Downloaded soft sets are designated by their own names; without a downloaded set of this
    // name nothing changes.
    return true;
}

void Screen::lockingShift(uint8_t gset)
{
    _cursor.charsets.gl = gset;
    _cursor.charsets.lockedGL = gset;
    _cursor.charsets.refreshPlainGL();
}

void Screen::singleShift(uint8_t gset)
{
    _cursor.charsets.gl = gset;
    _cursor.charsets.refreshPlainGL();
}

void Screen::lockingShiftRight(uint8_t gset)
{
    _cursor.charsets.gr = gset;
}

// }}}

} // namespace vtengine
