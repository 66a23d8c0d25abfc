// The Terminal's input entry points: keys, characters, mouse, focus and paste from the host go
// through the input generator into the queue for the child; user-defined keys (DECUDK).

#include <vtengine/screen/Terminal.h>

#include <vtengine/vt/TextSanitizer.h>

#include <core/log/Category.h>
#include <core/log/MessageBuilder.h>
#include <core/platform/TextConversion.h>

#include <support/Hex.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>

namespace vtengine
{

namespace
{

// The DEC function-key numbers of F6 to F20, the keys DECUDK can define.
constexpr std::array<int32_t, 15> UserDefinableKeyNumbers { 17, 18, 19, 20, 21, 23, 24, 25, 26, 28, 29, 31, 32, 33, 34 };

// Works by position: the key's distance from F6 indexes the table, so F6 gives 17, F11 gives 23
// and F20 gives 34. The Key enumerators from F6 to F20 must therefore stay consecutive and in the
// table's order.
std::optional<int32_t> userDefinableKeyNumber(Key key) noexcept
{
    if (key < Key::F6 || key > Key::F20)
        return std::nullopt;
    return UserDefinableKeyNumbers[static_cast<size_t>(key) - static_cast<size_t>(Key::F6)];
}

// The numbers have gaps: 22, 27 and 30 lie between valid ones and are refused, which a plain range
// check from 17 to 34 would miss.
bool isUserDefinable(int32_t number) noexcept
{
    return std::ranges::find(UserDefinableKeyNumbers, number) != UserDefinableKeyNumbers.end();
}

// A key definition is read leniently: a character that is not a hexadecimal digit counts as 0.
int hexDigit(char c) noexcept
{
    return std::max(0, support::hexDigitValue(c));
}

} // namespace

// {{{ keys

bool Terminal::sendKeyEvent(Key key, KeyboardModifiers modifiers, KeyboardEventType type, uint64_t /*timestampNanoseconds*/)
{
    // A dropped event still returns true, so the caller takes it as handled although nothing is
    // queued. With AutoRepeat off, repeats alone are dropped; presses and releases go on.
    if (isModeEnabled(AnsiMode::KeyboardAction) || _inputSuspended.load()
        || (type == KeyboardEventType::Repeat && !isModeEnabled(DECMode::AutoRepeat)))
        return true;
    // A user definition replaces the key's normal encoding for an unmodified press alone. With a
    // modifier held, or on repeat and release, the key goes through the generator as usual.
    if (modifiers.modifiers.value() == 0 && type == KeyboardEventType::Press)
    {
        if (auto const number = userDefinableKeyNumber(key))
            if (auto const defined = userDefinedKey(*number))
            {
                {
                    // userDefinedKey has already released _inputMutex and handed back a copy, so
                    // the lock is taken anew here, and reprogramming the key in between cannot
                    // change these bytes.
                    auto const lock = std::scoped_lock(_inputMutex);
                    _inputGenerator.generateRaw(*defined);
                }
                flushInput();
                return true;
            }
    }
    bool handled = false;
    {
        auto const lock = std::scoped_lock(_inputMutex);
        handled = _inputGenerator.generate(key, modifiers, type);
    }
    if (handled)
        flushInput();
    return handled;
}

bool Terminal::sendCharEvent(char32_t ch, KeyIdentity identity, KeyboardModifiers modifiers, KeyboardEventType type,
                             uint64_t /*timestampNanoseconds*/)
{
    // The same gate as in sendKeyEvent. Definitions are not looked up here, since they exist for
    // function keys alone.
    if (isModeEnabled(AnsiMode::KeyboardAction) || _inputSuspended.load()
        || (type == KeyboardEventType::Repeat && !isModeEnabled(DECMode::AutoRepeat)))
        return true;
    bool handled = false;
    {
        auto const lock = std::scoped_lock(_inputMutex);
        handled = _inputGenerator.generate(ch, identity, modifiers, type);
    }
    if (handled)
        flushInput();
    return handled;
}

// }}}
// {{{ mouse, focus, paste

bool Terminal::applicationReceivesMouse(Modifiers /*modifiers*/) const
{
    // The modifiers play no part in the answer. It also does not say whether the child asked for
    // mouse reports; the senders ask the generator that under _inputMutex.
    return !isModeEnabled(AnsiMode::KeyboardAction) && !_inputSuspended.load();
}

bool Terminal::sendMousePressEvent(Modifiers modifiers, MouseButton button, CellLocation cell, PixelCoordinate pixels, bool uiHandled)
{
    bool generated = false;
    // The pointer state is recorded even if the child gets no report, because a later release
    // takes its cell from _pointerCell.
    lockedCall([&] {
        _heldModifiers = modifiers;
        _pointerPixels = pixels;
        _pointerCell = cell;
    });
    auto const receives = applicationReceivesMouse(modifiers);
    {
        auto const lock = std::scoped_lock(_inputMutex);
        // Two kinds of press go to the generator: any button while a mouse protocol is on, and the
        // wheel while updateMouseWheelMode has it stand for cursor keys. Both need input to be
        // open.
        auto const toChild = (_inputGenerator.mouseReporting() && receives)
                             || (isWheel(button) && _inputGenerator.mouseWheelMode() != MouseWheelMode::Default && receives);
        if (toChild)
            generated = _inputGenerator.generateMousePress(modifiers, button, cell, pixels, uiHandled);
    }
    flushInput();
    // Under passive tracking the child gets the press, yet the result is false, so the caller does
    // not take it as consumed.
    return generated && !isModeEnabled(DECMode::MousePassiveTracking);
}

void Terminal::sendMouseMoveEvent(Modifiers modifiers, CellLocation cell, PixelCoordinate pixels, bool uiHandled)
{
    lockedCall([&] {
        _heldModifiers = modifiers;
        _pointerPixels = pixels;
        _pointerCell = cell;
    });
    if (!applicationReceivesMouse(modifiers))
        return;
    bool generated = false;
    {
        auto const lock = std::scoped_lock(_inputMutex);
        if (_inputGenerator.mouseReporting())
            generated = _inputGenerator.generateMouseMove(modifiers, cell, pixels, uiHandled);
    }
    if (generated)
        flushInput();
}

bool Terminal::sendMouseReleaseEvent(Modifiers modifiers, MouseButton button, PixelCoordinate pixels, bool uiHandled)
{
    auto const cell = lockedCall([&] {
        _pointerPixels = pixels;
        // A release comes without a cell, so the one from the last press or move is used, or a
        // default CellLocation if there was none yet.
        return _pointerCell.value_or(CellLocation {});
    });
    if (!applicationReceivesMouse(modifiers))
        return true;
    bool generated = false;
    {
        auto const lock = std::scoped_lock(_inputMutex);
        if (_inputGenerator.mouseReporting())
            generated = _inputGenerator.generateMouseRelease(modifiers, button, cell, pixels, uiHandled);
    }
    if (generated)
        flushInput();
    // True on every path, whether or not a report was generated, unlike a press.
    return true;
}

bool Terminal::sendFocusInEvent()
{
    // Focus is recorded and a refresh requested in every case, even while the keyboard is locked.
    // The result tells whether the generator produced a report for the child.
    _focused = true;
    _events.refreshRequested();
    bool generated = false;
    {
        auto const lock = std::scoped_lock(_inputMutex);
        generated = _inputGenerator.generateFocusInEvent();
    }
    if (generated)
        flushInput();
    return generated;
}

bool Terminal::sendFocusOutEvent()
{
    _focused = false;
    _events.refreshRequested();
    bool generated = false;
    {
        auto const lock = std::scoped_lock(_inputMutex);
        generated = _inputGenerator.generateFocusOutEvent();
    }
    if (generated)
        flushInput();
    return generated;
}

void Terminal::sendPaste(std::string_view text)
{
    // Text that arrives while input is locked or suspended is discarded, not kept for later.
    if (isModeEnabled(AnsiMode::KeyboardAction) || _inputSuspended.load())
        return;
    {
        auto const lock = std::scoped_lock(_inputMutex);
        _inputGenerator.generatePaste(text);
    }
    flushInput();
}

void Terminal::typeHint(std::string_view text)
{
    // Without bracketed paste a shell cannot tell the hint from typed keys, and a line break would
    // run it as a command, so the single-line check applies then.
    auto const mode = isModeEnabled(DECMode::BracketedPaste) ? TextSanitizeMode::MultiLine : TextSanitizeMode::SingleLine;
    if (isSanitized(text, mode))
    {
        sendPaste(text);
        return;
    }
    // The bytes are escaped so that control characters in the refused hint do not act on a
    // terminal that shows the log.
    if (!core::log::VtSessionLog.disabled)
        core::log::MessageBuilder(core::log::VtSessionLog)
            .append("Not typing the hint \"{}\": a shell would read part of it as keys.", core::platform::escapeBytes(text));
}

// }}}
// {{{ user-defined keys

void Terminal::programUserDefinedKeys(bool clear, bool lock, std::string_view data)
{
    // Held for the whole string, so a key press looks up either the old definitions or the
    // finished new ones. The parameter called lock is the child's request, not a mutex.
    auto const guard = std::scoped_lock(_inputMutex);
    // Once locked, the whole request is ignored, its clear included.
    if (_userDefinedKeysLocked)
        return;
    if (clear)
        _userDefinedKeys.clear();
    auto used = size_t { 0 };
    for (auto const& [number, bytes]: _userDefinedKeys)
        used += bytes.size();
    while (!data.empty())
    {
        auto const end = data.find(';');
        // Definitions have the form number/hex and are separated by semicolons: "17/1B4F;18/41"
        // gives key 17 the bytes 1B 4F and key 18 an "A". The data is advanced before any check,
        // so that a continue below moves on to the next definition.
        auto const definition = data.substr(0, end);
        data = end == std::string_view::npos ? std::string_view {} : data.substr(end + 1);
        auto const slash = definition.find('/');
        // A malformed definition ends the reading. Those before it stay in force, the rest is
        // dropped, and the lock request at the end still applies.
        if (slash == std::string_view::npos)
            break;
        auto const numberText = definition.substr(0, slash);
        auto number = int32_t { 0 };
        auto const [position, error] = std::from_chars(numberText.data(), numberText.data() + numberText.size(), number);
        // The number must fill all the text before the slash: "17x" parses as 17 but stops early
        // and is refused.
        if (numberText.empty() || error != std::errc {} || position != numberText.data() + numberText.size())
            break;
        auto const hex = definition.substr(slash + 1);
        std::string bytes;
        // Two digits make a byte: "4G" gives 4 * 16 + 0 = 64, an "@". An odd last digit is
        // dropped, so "1B5" gives the single byte 1B.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(hexDigit(hex[i]) * 16 + hexDigit(hex[i + 1]));
        if (!isUserDefinable(number))
        {
            if (!core::log::VtParserLog.disabled)
                core::log::MessageBuilder(core::log::VtParserLog).append("DECUDK: key {} cannot be defined; only F6 to F20 can.", number);
            continue;
        }
        auto const old = _userDefinedKeys.find(number);
        auto const freed = old != _userDefinedKeys.end() ? old->second.size() : 0;
        // A redefinition gets back the space of the bytes it replaces: with 200 bytes used, 50 of
        // them this key's, a new 60-byte text needs 210. The old size is part of the total, so the
        // subtraction cannot wrap. A refused text leaves the old definition in place.
        if (used - freed + bytes.size() > UserDefinedKeySpace)
        {
            if (!core::log::VtParserLog.disabled)
                core::log::MessageBuilder(core::log::VtParserLog)
                    .append("DECUDK: the definition of key {} ({} bytes) does not fit into the {} bytes of key space.", number,
                            bytes.size(), UserDefinedKeySpace);
            continue;
        }
        used = used - freed + bytes.size();
        _userDefinedKeys[number] = std::move(bytes);
    }
    if (lock)
        _userDefinedKeysLocked = true;
}

std::optional<std::string> Terminal::userDefinedKey(int32_t number) const
{
    // Takes _inputMutex itself, which is why sendKeyEvent calls it before opening its own lock
    // scope.
    auto const lock = std::scoped_lock(_inputMutex);
    if (auto const found = _userDefinedKeys.find(number); found != _userDefinedKeys.end())
        return found->second;
    return std::nullopt;
}

// }}}

} // namespace vtengine
