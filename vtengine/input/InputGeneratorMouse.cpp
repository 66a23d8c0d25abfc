// Mouse reports, focus reports and pasted text.

#include <vtengine/input/InputGenerator.h>
#include <vtengine/input/InputLog.h>

#include <unicode/utf8.h>

#include <iterator>
#include <variant>

namespace vtengine
{

using detail::logInput;

namespace
{

    // Code 3 stands for no button. Releases that cannot name their button carry it, and so do
    // moves with nothing held.
    constexpr uint32_t ReleaseCode = 3;
    // Clear in the button codes 0 to 3 and 64 to 67, so adding it once is the same as setting it.
    constexpr uint32_t MotionBit = 32;

    // Largest 0-based line or column each byte-oriented transport can carry.
    constexpr int32_t DefaultTransportLimit = 222;   // 33 + 222 = 0xFF
    constexpr int32_t ExtendedTransportLimit = 2014; // 33 + 2014 = 2047, two UTF-8 bytes

    // The mapping is spelled out because the enumeration is numbered differently: Right is 1 and
    // Middle is 2 there, while a report carries 2 for Right and 1 for Middle. A plain cast would
    // swap them.
    [[nodiscard]] constexpr uint32_t buttonCode(MouseButton button) noexcept
    {
        switch (button)
        {
            case MouseButton::Left: return 0;
            case MouseButton::Middle: return 1;
            case MouseButton::Right: return 2;
            case MouseButton::Release: return ReleaseCode;
            case MouseButton::WheelUp: return 64;
            case MouseButton::WheelDown: return 65;
            case MouseButton::WheelRight: return 66;
            case MouseButton::WheelLeft: return 67;
        }
        return ReleaseCode;
    }

    // Shift 4, Super 8, Control 16; Alt, Hyper and Meta are not reported.
    [[nodiscard]] constexpr uint32_t modifierBits(Modifiers modifiers) noexcept
    {
        // The three bits used here are clear in the button codes and in MotionBit, so
        // generateMouse can OR them in. Shift with Control gives 4 | 16 = 20.
        uint32_t bits = 0;
        if (modifiers.contains(Modifier::Shift))
            bits |= 4;
        if (modifiers.contains(Modifier::Super))
            bits |= 8;
        if (modifiers.contains(Modifier::Control))
            bits |= 16;
        return bits;
    }

    // Length of the well-formed UTF-8 sequence at the front of `text`, or 0.
    [[nodiscard]] size_t wellFormedSequenceLength(std::string_view text) noexcept
    {
        unicode::utf8_decoder_state state {};
        // Four bytes is the longest UTF-8 sequence. The decoder state is new on each call, so the
        // answer depends on nothing before `text`.
        for (size_t i = 0; i < text.size() && i < 4; ++i)
        {
            auto const result = unicode::decode_utf8_byte(state, static_cast<uint8_t>(text[i]));
            if (std::holds_alternative<unicode::utf8_complete>(result))
                return i + 1;
            if (std::holds_alternative<unicode::utf8_invalid>(result))
                return 0;
        }
        // Text that ends inside a sequence gets here, so a character cut off at the end counts as
        // malformed.
        return 0;
    }

    // Appends pasted text without anything that could start or end a control sequence: ESC, C1
    // controls in their UTF-8 form (0xC2 0x80 to 0xC2 0x9F) and raw bytes 0x80 to 0x9F outside a
    // well-formed UTF-8 sequence, which a child reading 8-bit controls takes as C1. Everything
    // else, other C0 controls and malformed bytes included, passes.
    void appendFilteredPaste(std::string& out, std::string_view text)
    {
        size_t i = 0;
        while (i < text.size())
        {
            auto const byte = static_cast<uint8_t>(text[i]);
            if (byte < 0x80)
            {
                // Dropping the ESC alone is enough to break a sequence: a pasted end marker ESC
                // [201~ goes out as the plain text [201~ and cannot close the bracket early.
                if (byte != 0x1B)
                    out += text[i];
                ++i;
                continue;
            }
            if (auto const length = wellFormedSequenceLength(text.substr(i)); length != 0)
            {
                // A well-formed sequence led by 0xC2 has two bytes, so text[i + 1] exists. 0xC2
                // 0x85 is dropped, while 0xC2 0xA0, the no-break space, stays.
                bool const c1 = byte == 0xC2 && static_cast<uint8_t>(text[i + 1]) < 0xA0;
                if (!c1)
                    out.append(text.substr(i, length));
                i += length;
                continue;
            }
            // Just this one byte is skipped or passed and the scan resumes at the next, so a valid
            // character right after a stray byte survives. A lone 0x9B is dropped, a lone 0xE9
            // passes.
            if (byte >= 0xA0)
                out += text[i];
            ++i;
        }
    }

} // namespace

void InputGenerator::setMouseProtocol(MouseProtocol protocol, bool enabled) noexcept
{
    if (enabled)
    {
        _mouseProtocol = protocol;
        // A cursor-key wheel mode takes precedence over reports in generateMousePress, so one left
        // on would keep wheel steps from the new protocol. A caller that wants both must set the
        // wheel mode after the protocol.
        _mouseWheelMode = MouseWheelMode::Default;
    }
    else
        _mouseProtocol.reset();
}

// Decides by protocol whether the event is reported and builds its code; appendMouseReport then
// encodes it for the transport. True means the protocol accepts the event, not that bytes were
// queued: a release under X10 gives true and no report.
bool InputGenerator::generateMouse(MouseEventKind kind, Modifiers modifiers, MouseButton button, CellLocation cell,
                                   PixelCoordinate pixels, bool uiHandledHint)
{
    if (!_mouseProtocol)
        return false;

    // A release names its button only in SGR reports.
    auto const codeOf = [&](MouseButton b) {
        return kind == MouseEventKind::Release && _mouseTransport != MouseTransport::SGR ? ReleaseCode : buttonCode(b);
    };

    uint32_t code = 0;
    switch (*_mouseProtocol)
    {
        case MouseProtocol::X10:
            if (kind != MouseEventKind::Press)
                return true;
            code = buttonCode(button);
            break;
        case MouseProtocol::NormalTracking:
            if (kind == MouseEventKind::Motion)
                return true;
            code = codeOf(button);
            break;
        case MouseProtocol::ButtonTracking:
        case MouseProtocol::AnyEventTracking:
            code = codeOf(button);
            // Dragging with Left gives 0 + 32 = 32, and moving with no button under
            // AnyEventTracking gives 3 + 32 = 35.
            if (kind == MouseEventKind::Motion)
                code += MotionBit;
            break;
        case MouseProtocol::HighlightTracking:
        default: return false;
    }

    // For example, a Left drag with Control held is 32 | 16 = 48.
    appendMouseReport(kind, code | modifierBits(modifiers), cell, pixels, uiHandledHint);
    return true;
}

void InputGenerator::appendMouseReport(MouseEventKind kind, uint32_t code, CellLocation cell, PixelCoordinate pixels,
                                       bool uiHandledHint)
{
    auto const line = *cell.line;
    auto const column = *cell.column;
    // Negative positions have no encoding in these reports. The check comes before the transport
    // switch, so it holds for pixel reports too.
    if (line < 0 || column < 0)
        return;

    std::string report;
    auto const appendSgr = [&](int64_t x, int64_t y) {
        fmt::format_to(std::back_inserter(report), "\x1b[<{};{};{}", code, x, y);
        // Passive tracking adds a fourth field that tells the child whether the UI has already
        // handled the event.
        if (_passiveMouseTracking)
            report += uiHandledHint ? ";1" : ";0";
        report += kind == MouseEventKind::Release ? 'm' : 'M';
    };

    switch (_mouseTransport)
    {
        case MouseTransport::Default:
            // A larger position would wrap in its single byte and name a wrong cell, so the whole
            // report is dropped.
            if (line > DefaultTransportLimit || column > DefaultTransportLimit)
                return;
            report = "\x1b[M";
            // The largest code is a wheel step with all three modifiers, 67 | 28 = 95, and 32 + 95
            // = 127 still fits in one ASCII byte. A Left press in the top-left cell sends a space
            // and two exclamation marks after the prefix.
            report += static_cast<char>(32 + code);
            report += static_cast<char>(33 + column);
            report += static_cast<char>(33 + line);
            break;
        case MouseTransport::Extended:
            if (line > ExtendedTransportLimit || column > ExtendedTransportLimit)
                return;
            report = "\x1b[M";
            report += static_cast<char>(32 + code);
            // Columns up to 94 still take one byte (33 + 94 = 127); from column 95 on the value
            // needs two.
            report += unicode::to_utf8(static_cast<char32_t>(33 + column));
            report += unicode::to_utf8(static_cast<char32_t>(33 + line));
            break;
        // Positions become 1-based. Widening before the addition keeps the largest 32-bit value
        // from overflowing.
        case MouseTransport::SGR: appendSgr(int64_t { column } + 1, int64_t { line } + 1); break;
        case MouseTransport::SGRPixels:
            // A position left of or above the page has no pixel report.
            if (pixels.x < 0 || pixels.y < 0)
                return;
            appendSgr(pixels.x, pixels.y);
            break;
        case MouseTransport::URXVT:
            if (kind != MouseEventKind::Press)
                return;
            fmt::format_to(std::back_inserter(report), "\x1b[{};{};{}M", code, int64_t { column } + 1,
                           int64_t { line } + 1);
            break;
        default: return;
    }
    // Queued whole or not at all, so the child cannot receive a truncated report.
    if (reserve(report.size()))
        _pendingSequence += report;
}

bool InputGenerator::generateMousePress(Modifiers modifiers, MouseButton button, CellLocation cell,
                                        PixelCoordinate pixels, bool uiHandledHint)
{
    // Recorded even when nothing is reported, because generateMouseMove compares against it to
    // drop moves within the cell.
    _lastMousePosition = cell;

    // Vertical wheel steps can become arrow keys even while no mouse protocol is on, so this test
    // precedes the protocol check. Passive tracking turns the translation off.
    if (!_passiveMouseTracking && (button == MouseButton::WheelUp || button == MouseButton::WheelDown)
        && _mouseWheelMode != MouseWheelMode::Default)
    {
        bool const application = _mouseWheelMode == MouseWheelMode::ApplicationCursorKeys;
        std::string_view const key = button == MouseButton::WheelUp ? (application ? "\x1bOA" : "\x1b[A")
                                                                    : (application ? "\x1bOB" : "\x1b[B");
        // A repeat count of 0 still sends one key. With a count of 3, a WheelUp in
        // NormalCursorKeys mode sends ESC [A three times, and all 9 bytes must fit or none go out.
        size_t const repeat = std::max(_mouseWheelRepeat, uint32_t { 1 });
        if (reserve(key.size() * repeat))
            for (size_t i = 0; i < repeat; ++i)
                _pendingSequence += key;
        logInput("Sending mouse press {} {} at {}.", button, modifiers, cell);
        return true;
    }

    if (!_mouseProtocol)
        return false;
    // A wheel step kept in this set would count as a held button and turn later moves into drags.
    if (!isWheel(button))
        _pressedButtons.insert(button);
    if (!generateMouse(MouseEventKind::Press, modifiers, button, cell, pixels, uiHandledHint))
        return false;
    logInput("Sending mouse press {} {} at {}.", button, modifiers, cell);
    return true;
}

bool InputGenerator::generateMouseRelease(Modifiers modifiers, MouseButton button, CellLocation cell,
                                          PixelCoordinate pixels, bool uiHandledHint)
{
    _lastMousePosition = cell;
    // Erased before the protocol is checked, so a button let go after reporting was turned off
    // does not stay held. Erasing a button that is not in the set does nothing.
    _pressedButtons.erase(button);
    if (!generateMouse(MouseEventKind::Release, modifiers, button, _lastMousePosition, pixels, uiHandledHint))
        return false;
    logInput("Sending mouse release {} {} at {}.", button, modifiers, cell);
    return true;
}

bool InputGenerator::generateMouseMove(Modifiers modifiers, CellLocation cell, PixelCoordinate pixels,
                                       bool uiHandledHint)
{
    // Moves within one cell are reported only with pixel positions.
    if (cell == _lastMousePosition && _mouseTransport != MouseTransport::SGRPixels)
        return false;
    _lastMousePosition = cell;
    if (!_mouseProtocol)
        return false;

    auto button = MouseButton::Release;
    switch (*_mouseProtocol)
    {
        case MouseProtocol::ButtonTracking:
            if (_pressedButtons.empty())
                return false;
            // The set is ordered by enumeration value, so with several buttons held the lowest is
            // reported: Left before Right before Middle, whichever went down first.
            button = *_pressedButtons.begin();
            break;
        case MouseProtocol::AnyEventTracking:
            // With nothing held, the button stays Release, which generateMouse encodes as no
            // button.
            if (!_pressedButtons.empty())
                button = *_pressedButtons.begin();
            break;
        case MouseProtocol::X10:
        case MouseProtocol::NormalTracking:
            // These protocols take moves and report nothing.
            return true;
        case MouseProtocol::HighlightTracking:
        default: return false;
    }

    if (!generateMouse(MouseEventKind::Motion, modifiers, button, cell, pixels, uiHandledHint))
        return false;
    logInput("[{}:{}] Sending mouse move at {} ({}:{}).", *_mouseProtocol, _mouseTransport, cell, pixels.x, pixels.y);
    return true;
}

bool InputGenerator::generateFocusInEvent()
{
    if (!_generateFocusEvents)
        return false;
    generateRaw("\x1b[I");
    logInput("Sending focus-in event.");
    return true;
}

bool InputGenerator::generateFocusOutEvent()
{
    if (!_generateFocusEvents)
        return false;
    generateRaw("\x1b[O");
    logInput("Sending focus-out event.");
    return true;
}

void InputGenerator::generatePaste(std::string_view text)
{
    // Logs the length alone, which keeps the pasted text out of the log.
    logInput("Sending paste of {} bytes.", text.size());
    // An empty paste sends no markers either, even in bracketed mode.
    if (text.empty())
        return;
    if (!_bracketedPaste)
    {
        generateRaw(text);
        return;
    }

    constexpr std::string_view Begin = "\x1b[200~";
    constexpr std::string_view End = "\x1b[201~";
    // An upper bound, since filtering can only shorten the text: 10 bytes reserve 6 + 10 + 6 = 22.
    // Checking once for all three parts prevents a begin marker from being queued without its end.
    if (!reserve(Begin.size() + text.size() + End.size()))
        return;
    _pendingSequence += Begin;
    appendFilteredPaste(_pendingSequence, text);
    _pendingSequence += End;
}

} // namespace vtengine
