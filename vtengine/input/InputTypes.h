#pragma once

// The value types in which input events reach the engine: named keys, modifier and lock sets,
// key identities, event types, key modes and the mouse vocabulary. Numeric values matter: the
// encoders compute with them.

#include <vtengine/grid/Primitives.h>

#include <core/Flags.h>
#include <support/WholeTextFormatter.h>

#include <fmt/format.h>

#include <cstdint>
#include <string_view>

namespace vtengine
{

// The named, non-character keys, numbered from 0.
enum class Key : uint8_t
{
    // clang-format off
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20,
    F21, F22, F23, F24, F25, F26, F27, F28, F29, F30, F31, F32, F33, F34, F35,
    Escape, Enter, Tab, Backspace,
    DownArrow, LeftArrow, RightArrow, UpArrow,
    Insert, Delete, Home, End, PageUp, PageDown,
    MediaPlay, MediaStop, MediaPrevious, MediaNext, MediaPause, MediaTogglePlayPause,
    VolumeUp, VolumeDown, VolumeMute,
    LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt, LeftSuper, RightSuper,
    LeftHyper, RightHyper, LeftMeta, RightMeta,
    IsoLevel3Shift, IsoLevel5Shift,
    CapsLock, ScrollLock, NumLock, PrintScreen, Pause, Menu,
    Numpad_Divide, Numpad_Multiply, Numpad_Subtract, Numpad_Add, Numpad_Decimal, Numpad_Enter, Numpad_Equal,
    Numpad_0, Numpad_1, Numpad_2, Numpad_3, Numpad_4, Numpad_5, Numpad_6, Numpad_7, Numpad_8, Numpad_9,
    // clang-format on
};

// One past the last key; values from here on name no key.
inline constexpr unsigned KeyCount = static_cast<unsigned>(Key::Numpad_9) + 1;

[[nodiscard]] constexpr bool isNumpadKey(Key key) noexcept
{
    return key >= Key::Numpad_Divide && key <= Key::Numpad_9;
}

// Bit flags. Together with LockModifier they fill one byte: modifiers in bits 0-5, locks in 6-7.
enum class Modifier : uint8_t
{
    None = 0,
    Shift = 1,
    Alt = 2,
    Control = 4,
    Super = 8,
    Hyper = 16,
    Meta = 32,
};

enum class LockModifier : uint8_t
{
    CapsLock = 64,
    NumLock = 128,
};

using Modifiers = core::Flags<Modifier>;
using LockModifiers = core::Flags<LockModifier>;

struct KeyboardModifiers
{
    Modifiers modifiers {};
    LockModifiers locks {};

    // Modifiers in the low byte, locks in the high byte.
    [[nodiscard]] constexpr uint16_t value() const noexcept
    {
        return static_cast<uint16_t>(modifiers.value() | (locks.value() << 8));
    }

    constexpr bool operator==(KeyboardModifiers const&) const noexcept = default;
};

// The physical key behind a character event; 0 where the host does not know.
struct KeyIdentity
{
    char32_t keyCode = 0;     // code point naming the key
    uint32_t virtualKey = 0;  // Windows virtual-key code

    constexpr bool operator==(KeyIdentity const&) const noexcept = default;
};

enum class KeyboardEventType : uint8_t
{
    Press = 1,
    Repeat = 2,
    Release = 3,
};

// Cursor keys mode and numeric keypad mode.
enum class KeyMode : uint8_t
{
    Normal = 0,
    Application = 1,
};

enum class Win32ControlKeyFlag : uint16_t
{
    EnhancedKey = 0x100,
};

enum class MouseButton : uint8_t
{
    Left = 0,
    Right = 1,
    Middle = 2,
    Release = 3, // no button
    WheelUp = 4,
    WheelDown = 5,
    WheelLeft = 6,
    WheelRight = 7,
};

[[nodiscard]] constexpr bool isWheel(MouseButton button) noexcept
{
    return button >= MouseButton::WheelUp && button <= MouseButton::WheelRight;
}

// Numbered like the DEC private modes that select them.
enum class MouseProtocol : uint16_t
{
    X10 = 9,
    NormalTracking = 1000,
    HighlightTracking = 1001,
    ButtonTracking = 1002,
    AnyEventTracking = 1003,
};

enum class MouseTransport : uint8_t
{
    Default = 0,
    Extended = 1,
    SGR = 2,
    SGRPixels = 3,
    URXVT = 4,
};

// Whether wheel steps go out as mouse reports (or not at all) or as cursor keys.
enum class MouseWheelMode : uint8_t
{
    Default = 0,
    NormalCursorKeys = 1,
    ApplicationCursorKeys = 2,
};

// Pixels from the top-left corner of the page.
struct PixelCoordinate
{
    int32_t x = 0;
    int32_t y = 0;

    constexpr bool operator==(PixelCoordinate const&) const noexcept = default;
};

// Fixed texts of the values, for log lines; a value without a name gives empty text.
[[nodiscard]] std::string_view textOf(Key key) noexcept;
[[nodiscard]] std::string_view textOf(Modifier modifier) noexcept;
[[nodiscard]] std::string_view textOf(LockModifier lock) noexcept;
[[nodiscard]] std::string_view textOf(KeyboardEventType type) noexcept;
[[nodiscard]] std::string_view textOf(KeyMode mode) noexcept;
[[nodiscard]] std::string_view textOf(MouseButton button) noexcept;
[[nodiscard]] std::string_view textOf(MouseProtocol protocol) noexcept;
[[nodiscard]] std::string_view textOf(MouseTransport transport) noexcept;

} // namespace vtengine

namespace vtengine::detail
{

template <typename E>
struct TextOfFormatter: support::WholeTextFormatter
{
    template <typename FormatContext>
    auto format(E value, FormatContext& ctx) const -> decltype(ctx.out())
    {
        return fmt::formatter<std::string_view>::format(textOf(value), ctx);
    }
};

} // namespace vtengine::detail

template <>
struct fmt::formatter<vtengine::Key>: vtengine::detail::TextOfFormatter<vtengine::Key>
{
};
template <>
struct fmt::formatter<vtengine::Modifier>: vtengine::detail::TextOfFormatter<vtengine::Modifier>
{
};
template <>
struct fmt::formatter<vtengine::LockModifier>: vtengine::detail::TextOfFormatter<vtengine::LockModifier>
{
};
template <>
struct fmt::formatter<vtengine::KeyboardEventType>: vtengine::detail::TextOfFormatter<vtengine::KeyboardEventType>
{
};
template <>
struct fmt::formatter<vtengine::KeyMode>: vtengine::detail::TextOfFormatter<vtengine::KeyMode>
{
};
template <>
struct fmt::formatter<vtengine::MouseButton>: vtengine::detail::TextOfFormatter<vtengine::MouseButton>
{
};
template <>
struct fmt::formatter<vtengine::MouseProtocol>: vtengine::detail::TextOfFormatter<vtengine::MouseProtocol>
{
};
template <>
struct fmt::formatter<vtengine::MouseTransport>: vtengine::detail::TextOfFormatter<vtengine::MouseTransport>
{
};

// The modifier texts, then "|" and the lock texts when any lock is held.
template <>
struct fmt::formatter<vtengine::KeyboardModifiers>: support::WholeTextFormatter
{
    template <typename FormatContext>
    auto format(vtengine::KeyboardModifiers value, FormatContext& ctx) const -> decltype(ctx.out())
    {
        auto text = fmt::format("{}", value.modifiers);
        if (value.locks.any())
        {
            if (!text.empty())
                text += '|';
            text += fmt::format("{}", value.locks);
        }
        return fmt::formatter<std::string_view>::format(text, ctx);
    }
};
