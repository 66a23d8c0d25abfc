// CSI rows of the window family: window manipulation and its reports (XTWINOPS), title modes, the
// displayed extent (DECRQDE) and the graphics attributes (XTSMGRAPHICS).

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/FunctionDefinitions.h>
#include <vtengine/vt/Sequence.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace vtengine
{

namespace
{

// The ReGIS canvas a program may address; it cannot be changed.
constexpr ImageSize ReGISGeometry { 800, 480 };

// The selection of a title push or pop (bit 0 the icon name, bit 1 the window title), or nothing
// for a value without meaning.
std::optional<unsigned> titleSelection(Sequence const& sequence) noexcept
{
    // The selection is the second parameter, since the first holds the operation, 22 or 23. A
    // missing one counts as 0 and selects both titles: 3 is bit 0 and bit 1 together.
    switch (sequence.paramOr(1, 0u))
    {
        case 0: return 3u;
        case 1: return 1u;
        case 2: return 2u;
        default: return std::nullopt;
    }
}

// A title as a report carries it: without control bytes, so that a title the child set cannot
// make the report end early or carry a request of its own back to the child.
std::string reportableTitle(std::string text)
{
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would compare as -61, fall
    // below 0x20 and be erased, which would break every non-ASCII title.
    std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    return text;
}

} // namespace

// Handles the window functions by id and returns std::nullopt for an id of another family.
// XTWINOPS goes on to applyWindowManipulation, and XTSMGRAPHICS is checked here before smGraphics
// runs, because that function relies on the checks.
std::optional<ApplyResult> Screen::applyWindowFunction(uint32_t id, Sequence const& sequence)
{
    using namespace functions;
    switch (id)
    {
        case WINMANIP.id(): return applyWindowManipulation(sequence);
        case XTSMTITLE.id():
        case XTRMTITLE.id(): {
            // Parameter n stands for bit n; no parameter stands for all of them, cleared.
            auto flags = _terminal.titleFlags();
            if (sequence.parameterCount() == 0)
                flags = 0;
            // The changes accumulate in a local copy. From flags 1, XTSMTITLE with 2;3 gives 1 + 4
            // + 8 = 13; XTRMTITLE with 0 then leaves 12.
            for (size_t i = 0; i < sequence.parameterCount(); ++i)
            {
                auto const bit = sequence.param(i);
                // Only bits 0 to 3 exist. Larger numbers are skipped without spoiling the rest of
                // the list, and the check also keeps the shift below the width of the integer,
                // beyond which it would be undefined.
                if (bit >= 4)
                    continue;
                if (id == XTSMTITLE.id())
                    flags |= 1u << bit;
                else
                    flags &= ~(1u << bit);
            }
            _terminal.setTitleFlags(flags);
            return ApplyResult::Ok;
        }
        case DECRQDE.id(): reportDisplayedExtent(); return ApplyResult::Ok;
        case XTSMGRAPHICS.id(): {
            auto const item = sequence.param(0);
            auto const action = sequence.param(1);
            // Items are 1 color registers, 2 Sixel size and 3 ReGIS size; actions are 1 read, 2
            // reset, 3 set and 4 read the maximum. Anything else is refused without a reply.
            if (item < 1 || item > 3 || action < 1 || action > 4)
                return ApplyResult::Invalid;
            // Only the set action fills this in. The type stored must match the item, a number for
            // item 1 and a size for the others, because smGraphics fetches it with std::get, which
            // throws on a mismatch.
            auto value = GraphicsAttributeValue {};
            if (action == 3 && item == 1)
                value = sequence.paramOr(2, 0u);
            else if (action == 3)
            {
                auto const width = sequence.paramOr(2, 0u);
                auto const height = sequence.paramOr(3, 0u);
                // A missing side reads as 0, so an incomplete size is refused here along with an
                // empty one, before anything is stored or answered.
                if (width == 0 || height == 0)
                    return ApplyResult::Invalid;
                value = ImageSize { width, height };
            }
            smGraphics(item, action, value);
            return ApplyResult::Ok;
        }
        default: return std::nullopt;
    }
}

// XTWINOPS: CSI Ps ; Ps ; Ps t.
ApplyResult Screen::applyWindowManipulation(Sequence const& sequence)
{
    // Keeps a missing parameter distinct from an explicit 0, which the two resize operations below
    // treat differently.
    auto const given = [&](size_t i) { return sequence.paramOpt(i); };
    switch (sequence.paramOr(0, 0u))
    {
        case 1: _terminal.setWindowIconified(false); return ApplyResult::Ok;
        case 2: _terminal.setWindowIconified(true); return ApplyResult::Ok;
        case 3: _terminal.moveWindow(static_cast<int>(given(1).value_or(0)), static_cast<int>(given(2).value_or(0))); return ApplyResult::Ok;
        case 4: {
            // Missing: the text area; 0: the window as it is; else the value.
            auto const cell = _terminal.cellPixelSize();
            auto const window = _terminal.pixelSize();
            auto const dimension = [](std::optional<unsigned> value, unsigned textArea, unsigned current) {
                return !value ? textArea : *value == 0 ? current : *value;
            };
            // The sequence gives height before width, while ImageSize takes width first. With 10
            // by 20 pixel cells and a page of 80 columns and 24 lines, CSI 4;;600 t asks for a
            // height of 24 * 20 = 480 and a width of 600.
            auto const height = dimension(given(1), unsigned(*pageSize().lines) * cell.height, window.height);
            auto const width = dimension(given(2), unsigned(*pageSize().columns) * cell.width, window.width);
            _terminal.resizeWindowInPixels(ImageSize { width, height });
            return ApplyResult::Ok;
        }
        case 8: {
            // Missing: the page as it is; 0: what the window holds; else the value.
            auto const current = _terminal.totalPageSize();
            auto const fitting = _terminal.pageSizeForWindow();
            auto const dimension = [](std::optional<unsigned> value, int currentValue, int fittingValue) {
                return !value ? currentValue : *value == 0 ? fittingValue : static_cast<int>(*value);
            };
            // Lines come before columns. CSI 8;;100 t keeps the current line count and asks for
            // 100 columns; CSI 8;0;100 t takes as many lines as the window has room for.
            auto const lines = dimension(given(1), *current.lines, *fitting.lines);
            auto const columns = dimension(given(2), *current.columns, *fitting.columns);
            _terminal.resizeWindowInCells(PageSize { LineCount(lines), ColumnCount(columns) });
            return ApplyResult::Ok;
        }
        case 9: {
            auto const how = sequence.paramOr(1, 0u);
            // The range is checked before the cast to uint8_t, which would otherwise turn 256 into
            // a valid 0. The same holds for the fullscreen operation below.
            if (how > 3)
                return ApplyResult::Invalid;
            _terminal.maximizeWindow(static_cast<uint8_t>(how));
            return ApplyResult::Ok;
        }
        case 10: {
            auto const how = sequence.paramOr(1, 0u);
            if (how > 2)
                return ApplyResult::Invalid;
            _terminal.setFullscreen(static_cast<uint8_t>(how));
            return ApplyResult::Ok;
        }
        // The answer reuses the operation numbers above: 2 for an iconified window, 1 for one that
        // is not.
        case 11: reply(fmt::format("\x1b[{}t", _terminal.windowIconified() ? 2 : 1)); return ApplyResult::Ok;
        case 13: {
            auto const position = _terminal.windowPosition();
            reply(fmt::format("\x1b[3;{};{}t", position.x, position.y));
            return ApplyResult::Ok;
        }
        // The size reports are made by the primary screen, so the page they measure is that
        // screen's, whichever screen received the request. The argument is a selector of
        // requestPixelSize or requestCharacterSize, not the operation number: 15 becomes 3 and 16
        // becomes 0.
        case 14: _terminal.primaryScreen().requestPixelSize(sequence.paramOr(1, 0u) == 2 ? 2 : 1); return ApplyResult::Ok;
        case 15: _terminal.primaryScreen().requestPixelSize(3); return ApplyResult::Ok;
        case 16: _terminal.primaryScreen().requestPixelSize(0); return ApplyResult::Ok;
        case 18: _terminal.primaryScreen().requestCharacterSize(1); return ApplyResult::Ok;
        case 19: _terminal.primaryScreen().requestCharacterSize(3); return ApplyResult::Ok;
        // Filtering comes last, over the text in the form in which it is sent; filtering before
        // the encoding would leave the encoder's output unchecked. The letter after OSC tells the
        // titles apart, L for the icon and l for the window.
        case 20: reply(fmt::format("\x1b]L{}\x1b\\", reportableTitle(_terminal.encodeTitleText(_terminal.iconTitle())))); return ApplyResult::Ok;
        case 21: reply(fmt::format("\x1b]l{}\x1b\\", reportableTitle(_terminal.encodeTitleText(_terminal.windowTitle())))); return ApplyResult::Ok;
        case 22:
        case 23: {
            // Push and pop share this check, so a selection without meaning is refused before
            // either touches the saved titles.
            auto const selection = titleSelection(sequence);
            if (!selection)
                return ApplyResult::Invalid;
            if (sequence.param(0) == 22)
                _terminal.pushWindowTitles(*selection);
            else
                _terminal.popWindowTitles(*selection);
            return ApplyResult::Ok;
        }
        default: {
            // DECSLPP: 24 lines or more resize the window to that many lines.
            auto const lines = given(0);
            // Operations without a case of their own also end up here, as does a missing number:
            // CSI 5 t is Unsupported, while CSI 36 t asks for 36 lines and keeps the columns.
            if (!lines || *lines < 24)
                return ApplyResult::Unsupported;
            _terminal.resizeWindowInCells(PageSize { LineCount(static_cast<int>(*lines)), _terminal.totalPageSize().columns });
            return ApplyResult::Ok;
        }
    }
}

// Answers with height before width. The leading number names what was measured: 6 the cell, 4 the
// text area, 5 the whole screen. An unknown selector gets no reply.
void Screen::requestPixelSize(unsigned selector)
{
    auto const cell = _terminal.cellPixelSize();
    auto const textArea = ImageSize { unsigned(*pageSize().columns) * cell.width, unsigned(*pageSize().lines) * cell.height };
    switch (selector)
    {
        case 0: reply(fmt::format("\x1b[6;{};{}t", cell.height, cell.width)); break;
        case 1:
        case 2: reply(fmt::format("\x1b[4;{};{}t", textArea.height, textArea.width)); break;
        case 3: {
            auto const screen = _terminal.screenPixelSize();
            // If either side of the screen size is 0, the size counts as unknown and the text area
            // is reported for both sides, so the two numbers never come from different sources.
            auto const known = screen.width != 0 && screen.height != 0;
            reply(fmt::format("\x1b[5;{};{}t", known ? screen.height : textArea.height, known ? screen.width : textArea.width));
            break;
        }
        default: break;
    }
}

// Reports lines before columns: 8 leads the page as it is, 9 the page that would fit the window.
// Other selectors stay unanswered.
void Screen::requestCharacterSize(unsigned selector)
{
    switch (selector)
    {
        case 1:
        case 2: reply(fmt::format("\x1b[8;{};{}t", pageSize().lines, pageSize().columns)); break;
        case 3: {
            auto const fitting = _terminal.pageSizeForWindow();
            reply(fmt::format("\x1b[9;{};{}t", fitting.lines, fitting.columns));
            break;
        }
        default: break;
    }
}

// DECRQDE: the page shows whole, from its first line and column.
void Screen::reportDisplayedExtent()
{
    // The order is lines, columns, first column, first line and page. A page of 24 lines and 80
    // columns shown as page 1 gives CSI 24;80;1;1;1 " w.
    reply(fmt::format("\x1b[{};{};1;1;{}\"w", pageSize().lines, pageSize().columns, reportedPageNumber(_terminal.displayedPage())));
}

// Carries out one XTSMGRAPHICS request and answers it with the item, a status and the value. It
// expects an item and action already checked by applyWindowFunction; others fall through without a
// reply.
void Screen::smGraphics(unsigned item, unsigned action, GraphicsAttributeValue const& value)
{
    auto const replyNumber = [this, item](unsigned status, unsigned number) {
        reply(fmt::format("\x1b[?{};{};{}S", item, status, number));
    };
    // A size is only ever sent with status 0, success, so the status is fixed here.
    auto const replySize = [this, item](ImageSize size) { reply(fmt::format("\x1b[?{};0;{};{}S", item, size.width, size.height)); };
    // Each side is limited on its own, so the result can differ from both inputs: 1000x400 and
    // 800x600 give 800x400.
    auto const smaller = [](ImageSize a, ImageSize b) { return ImageSize { std::min(a.width, b.width), std::min(a.height, b.height) }; };
    auto const configured = _settings.maxImageSize;

    switch (item)
    {
        case 1:
            switch (action)
            {
                case 1: replyNumber(0, _terminal.sixelColorRegisters()); return;
                case 2:
                    _terminal.setSixelColorRegisters(_settings.maxImageColorRegisters);
                    // The count is read back after the change, so the program learns the value in
                    // force and not merely the one asked for.
                    replyNumber(0, _terminal.sixelColorRegisters());
                    return;
                case 3:
                    // The palette holds no more than its maximum; the reply says what it holds.
                    _terminal.setSixelColorRegisters(std::get<unsigned>(value));
                    replyNumber(0, _terminal.sixelColorRegisters());
                    return;
                case 4: replyNumber(0, _terminal.maxSixelColorRegisters()); return;
                default: return;
            }
        case 2: {
            auto const custom = _terminal.customSixelGeometry();
            // The custom size can lower the limit but not raise it above the configured one.
            auto const maximum = custom ? smaller(configured, *custom) : configured;
            switch (action)
            {
                case 1: {
                    auto const cell = _terminal.cellPixelSize();
                    auto const textArea = ImageSize { unsigned(*pageSize().columns) * cell.width, unsigned(*pageSize().lines) * cell.height };
                    // What can be drawn now is also bounded by the text area. With a text area of
                    // 800x480, a configured 1000x1000 and a custom 600x600, the reply is 600x480.
                    replySize(smaller(textArea, maximum));
                    return;
                }
                case 2:
                    _terminal.setCustomSixelGeometry(std::nullopt);
                    // With the custom size gone, the configured one is the whole limit again; the
                    // maximum computed above still includes the old custom size and must not be
                    // used here.
                    replySize(configured);
                    return;
                case 3: {
                    auto const requested = std::get<ImageSize>(value);
                    // The size is stored as requested, and the limit is applied in the reply and
                    // again on each later read. For 5000x300 under a configured 4000x4000,
                    // 5000x300 is stored and 4000x300 is reported.
                    _terminal.setCustomSixelGeometry(requested);
                    replySize(smaller(requested, configured));
                    return;
                }
                // The maximum disregards any custom size, so a program that lowered its own limit
                // can still see how far it may go back up.
                case 4: replySize(configured); return;
                default: return;
            }
        }
        case 3:
            // The canvas is fixed, so a set request is answered with status 3, failure, and the
            // value 0. Reading, resetting and asking for the maximum all report the same 800x480.
            if (action == 3)
                replyNumber(3, 0);
            else
                replySize(ReGISGeometry);
            return;
        default: return;
    }
}

} // namespace vtengine
