// Win32 input mode: every key and character event as a Windows console key-event record.

#include <vtengine/input/InputGenerator.h>
#include <vtengine/input/InputLog.h>


#include <array>

namespace vtengine
{

namespace
{

    // Control-key state bits of a Windows console key event.
    constexpr uint32_t ShiftPressed = 0x10;
    constexpr uint32_t LeftAltPressed = 0x02;
    constexpr uint32_t LeftCtrlPressed = 0x08;
    constexpr uint32_t NumLockOn = 0x20;
    constexpr uint32_t CapsLockOn = 0x80;

    // Virtual-key codes in the order of Key.
    // clang-format off
    constexpr std::array<uint8_t, KeyCount> VirtualKeys {
        // F1 to F24, then F25 to F35 sharing F24's code
        0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B,
        0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
        0x87, 0x87, 0x87, 0x87, 0x87, 0x87, 0x87, 0x87, 0x87, 0x87, 0x87,
        // Escape, Enter, Tab, Backspace
        0x1B, 0x0D, 0x09, 0x08,
        // DownArrow, LeftArrow, RightArrow, UpArrow
        0x28, 0x25, 0x27, 0x26,
        // Insert, Delete, Home, End, PageUp, PageDown
        0x2D, 0x2E, 0x24, 0x23, 0x21, 0x22,
        // MediaPlay, MediaStop, MediaPrevious, MediaNext, MediaPause, MediaTogglePlayPause
        0xB3, 0xB2, 0xB1, 0xB0, 0xB3, 0xB3,
        // VolumeUp, VolumeDown, VolumeMute
        0xAF, 0xAE, 0xAD,
        // Left/RightShift, Left/RightControl, Left/RightAlt, Left/RightSuper, Left/RightHyper,
        // Left/RightMeta
        0x10, 0x10, 0x11, 0x11, 0x12, 0x12, 0x5B, 0x5C, 0x5B, 0x5C, 0x5B, 0x5C,
        // IsoLevel3Shift, IsoLevel5Shift
        0xA5, 0xA5,
        // CapsLock, ScrollLock, NumLock, PrintScreen, Pause, Menu
        0x14, 0x91, 0x90, 0x2C, 0x13, 0x5D,
        // Numpad_Divide, Numpad_Multiply, Numpad_Subtract, Numpad_Add, Numpad_Decimal,
        // Numpad_Enter, Numpad_Equal
        0x6F, 0x6A, 0x6D, 0x6B, 0x6E, 0x0D, 0x0D,
        // Numpad_0 to Numpad_9
        0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    };
    // clang-format on

    [[nodiscard]] constexpr bool isEnhancedKey(Key key) noexcept
    {
        switch (key)
        {
            case Key::DownArrow:
            case Key::LeftArrow:
            case Key::RightArrow:
            case Key::UpArrow:
            case Key::Insert:
            case Key::Delete:
            case Key::Home:
            case Key::End:
            case Key::PageUp:
            case Key::PageDown:
            case Key::RightControl:
            case Key::RightAlt:
            case Key::PrintScreen:
            case Key::Numpad_Divide:
            case Key::Numpad_Enter: return true;
            default: return false;
        }
    }

    // The character a key types; the decimal point and the digits only while NumLock is on.
    [[nodiscard]] constexpr char32_t characterOf(Key key, LockModifiers locks) noexcept
    {
        switch (key)
        {
            case Key::Escape: return 0x1B;
            case Key::Enter:
            case Key::Numpad_Enter: return 0x0D;
            case Key::Tab: return 0x09;
            case Key::Backspace: return 0x08;
            case Key::Numpad_Divide: return '/';
            case Key::Numpad_Multiply: return '*';
            case Key::Numpad_Subtract: return '-';
            case Key::Numpad_Add: return '+';
            case Key::Numpad_Equal: return '=';
            default: break;
        }
        if (!locks.contains(LockModifier::NumLock))
            return 0;
        if (key == Key::Numpad_Decimal)
            return '.';
        if (key >= Key::Numpad_0 && key <= Key::Numpad_9)
            return U'0' + static_cast<char32_t>(static_cast<unsigned>(key) - static_cast<unsigned>(Key::Numpad_0));
        return 0;
    }

} // namespace

bool InputGenerator::generateWin32KeyInput(uint32_t virtualKey, char32_t ch, KeyboardModifiers modifiers,
                                           KeyboardEventType type, core::Flags<Win32ControlKeyFlag> controlKeyFlags)
{
    auto const& m = modifiers.modifiers;
    uint32_t controlKeyState = controlKeyFlags.value();
    if (m.contains(Modifier::Shift))
        controlKeyState |= ShiftPressed;
    if (m.contains(Modifier::Alt))
        controlKeyState |= LeftAltPressed;
    if (m.contains(Modifier::Control))
        controlKeyState |= LeftCtrlPressed;
    if (modifiers.locks.contains(LockModifier::NumLock))
        controlKeyState |= NumLockOn;
    if (modifiers.locks.contains(LockModifier::CapsLock))
        controlKeyState |= CapsLockOn;

    auto unicodeChar = static_cast<uint32_t>(ch);
    if (m.contains(Modifier::Control))
        if (auto const control = controlCharacterOf(ch))
            unicodeChar = static_cast<uint8_t>(*control);

    unsigned const keyDown = type == KeyboardEventType::Release ? 0 : 1;
    auto const record =
        fmt::format("\x1b[{};{};{};{};{};{}_", virtualKey, 0, unicodeChar, keyDown, controlKeyState, 1);
    if (!reserve(record.size()))
        return false;
    _pendingSequence += record;
    detail::logInput("Sending Win32 input: VK={:#x} UC={:#x} KD={} CS={:#x} {}.", virtualKey, unicodeChar, keyDown,
                     controlKeyState, type);
    return true;
}

bool InputGenerator::generateWin32Key(Key key, KeyboardModifiers modifiers, KeyboardEventType type)
{
    // The record describes the state after a modifier key's release.
    if (type == KeyboardEventType::Release)
    {
        auto& m = modifiers.modifiers;
        if (key == Key::LeftShift || key == Key::RightShift)
            m = m.without(Modifier::Shift);
        else if (key == Key::LeftControl || key == Key::RightControl)
            m = m.without(Modifier::Control);
        else if (key == Key::LeftAlt || key == Key::RightAlt)
            m = m.without(Modifier::Alt);
    }

    auto const index = static_cast<size_t>(key);
    uint32_t const virtualKey = index < KeyCount ? VirtualKeys[index] : 0;
    auto const flags = isEnhancedKey(key) ? core::Flags<Win32ControlKeyFlag> { Win32ControlKeyFlag::EnhancedKey }
                                          : core::Flags<Win32ControlKeyFlag> {};
    return generateWin32KeyInput(virtualKey, characterOf(key, modifiers.locks), modifiers, type, flags);
}

} // namespace vtengine
