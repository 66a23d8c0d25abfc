/*
 * Collects the bytes of keyboard and raw input in one queue, which consume drains from the front.
 * Keys and characters go to the Win32 path, the modifyOtherKeys form or the keyboard encoder,
 * depending on the modes set. The encoder writes into its own buffer, and takeKeyboardSequence
 * moves that into the queue. Input is queued whole or not at all, because reserve is asked before
 * each append made here.
 */
#include <vtengine/input/InputGenerator.h>
#include <vtengine/input/InputLog.h>

#include <core/platform/TextConversion.h>
#include <unicode/utf8.h>

#include <iterator>

namespace vtengine
{

using detail::logInput;

namespace
{

    // Once this much of the front of the queue has been drained and it is at least half the
    // queue, the drained bytes are dropped even though more are still pending; otherwise partial
    // drains that never quite catch up would keep every byte ever queued.
    constexpr size_t CompactionThreshold = 4096;

    std::string printable(char32_t ch)
    {
        return core::platform::escapeBytes(unicode::to_utf8(ch));
    }

} // namespace

bool InputGenerator::reserve(size_t extra)
{
    // Drained bytes still at the front of the string do not count against the limit. The
    // subtraction cannot wrap, as consume never moves past the end.
    if (_pendingSequence.size() - _consumedBytes + extra <= MaxPendingBytes)
        return true;
    logInput("Input queue full: dropping {} bytes.", extra);
    return false;
}

bool InputGenerator::takeKeyboardSequence()
{
    auto const bytes = _keyboardInputGenerator.pendingSequence();
    bool const fits = reserve(bytes.size());
    if (fits)
        _pendingSequence += bytes;
    // Cleared even when the bytes did not fit; otherwise the encoder would append the next key to
    // the rejected one and both would be sent together.
    _keyboardInputGenerator.clearPendingSequence();
    return fits;
}

bool InputGenerator::generate(Key key, KeyboardModifiers modifiers, KeyboardEventType type)
{
    if (_win32InputMode)
        return generateWin32Key(key, modifiers, type);

    // The encoder's buffer is only taken over when it reports output, so a key it declines adds
    // nothing to the queue.
    if (!_keyboardInputGenerator.generateKey(key, modifiers, type) || !takeKeyboardSequence())
        return false;
    logInput("Sending {} \"{}\" {}.", modifiers, key, type);
    return true;
}

bool InputGenerator::generate(char32_t ch, KeyIdentity identity, KeyboardModifiers modifiers, KeyboardEventType type)
{
    if (_win32InputMode)
        return generateWin32KeyInput(identity.virtualKey, ch, modifiers, type, {});

    // Shift alone does not count, so shifted text goes to the encoder, and any enhancement flag
    // takes precedence over this mode. A modifier value of 4 with 'a' gives ESC [ 27;5;97~. Locks
    // are not part of the number.
    if (_modifyOtherKeys == 2 && _keyboardInputGenerator.currentEnhancementFlags().none()
        && type != KeyboardEventType::Release && modifiers.modifiers.without(Modifier::Shift).any() && ch < 0x110000)
    {
        auto const sequence = fmt::format("\x1b[27;{};{}~", modifiers.modifiers.value() + 1, static_cast<uint32_t>(ch));
        if (!reserve(sequence.size()))
            return false;
        _pendingSequence += sequence;
        // Asked first so that the printable text is not built for a log that is off.
        if (detail::inputLogEnabled())
            logInput("Sending modifyOtherKeys mode 2 {} \"{}\" {}.", modifiers, printable(ch), type);
        return true;
    }

    if (!_keyboardInputGenerator.generateChar(ch, identity, modifiers, type) || !takeKeyboardSequence())
        return false;
    if (detail::inputLogEnabled())
        logInput("Sending {} \"{}\" {}.", modifiers, printable(ch), type);
    return true;
}

bool InputGenerator::generateRaw(std::string_view bytes)
{
    if (!reserve(bytes.size()))
        return false;
    _pendingSequence += bytes;
    return true;
}

void InputGenerator::setCursorKeysMode(KeyMode mode)
{
    _keyboardInputGenerator.setCursorKeysMode(mode);
    logInput("set cursor keys mode: {}", mode);
}

void InputGenerator::setNumpadKeysMode(KeyMode mode)
{
    _keyboardInputGenerator.setNumpadKeysMode(mode);
    logInput("set numpad keys mode: {}", mode);
}

void InputGenerator::setApplicationKeypadMode(bool enabled)
{
    // Sets the same encoder mode as setNumpadKeysMode, so the later call of the two wins.
    _keyboardInputGenerator.setNumpadKeysMode(enabled ? KeyMode::Application : KeyMode::Normal);
    logInput("set application keypad mode: {}", enabled);
}

void InputGenerator::setBackarrowKeyMode(bool enabled)
{
    _keyboardInputGenerator.setBackarrowKeyMode(enabled);
    logInput("set backarrow key mode: {}", enabled);
}

void InputGenerator::setAutomaticNewLineMode(bool enabled)
{
    _keyboardInputGenerator.setAutomaticNewLine(enabled);
    logInput("set automatic new line mode: {}", enabled);
}

void InputGenerator::consume(size_t count) noexcept
{
    // A count larger than what is pending just empties the queue.
    _consumedBytes += std::min(count, _pendingSequence.size() - _consumedBytes);
    if (_consumedBytes == _pendingSequence.size())
    {
        _pendingSequence.clear();
        _consumedBytes = 0;
    }
    else if (_consumedBytes >= CompactionThreshold && _consumedBytes * 2 >= _pendingSequence.size())
    {
        // With 5000 of 8000 bytes drained, the remaining 3000 move to the front; with 5000 of
        // 12000, the move waits until half is drained.
        _pendingSequence.erase(0, _consumedBytes);
        _consumedBytes = 0;
    }
}

void InputGenerator::reset()
{
    // Only modes are reset. Bytes already queued stay and can still be drained.
    _bracketedPaste = false;
    _generateFocusEvents = false;
    _win32InputMode = false;
    _passiveMouseTracking = false;
    _mouseProtocol.reset();
    _mouseTransport = MouseTransport::Default;
    _mouseWheelMode = MouseWheelMode::Default;
    _modifyOtherKeys = 0;
    _keyboardInputGenerator.resetKeyModes();
    _keyboardInputGenerator.resetEnhancementFlags();
}

} // namespace vtengine
