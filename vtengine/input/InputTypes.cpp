/*
 * Turns the input enumerations into fixed names, which the fmt formatters declared in the header
 * print in log lines. Consecutively numbered enumerations index a name table through one
 * bounds-checked helper, while bit flags and sparsely numbered ones are matched by value. A value
 * without a name gives empty text. The returned views refer to string literals, so they stay valid
 * for the life of the program and callers need not copy them.
 */
#include <vtengine/input/InputTypes.h>

#include <array>
#include <utility>

namespace vtengine
{

namespace
{

    // clang-format off
    constexpr auto KeyNames = std::to_array<std::string_view>({
        "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
        "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
        "F25", "F26", "F27", "F28", "F29", "F30", "F31", "F32", "F33", "F34", "F35",
        "Escape", "Enter", "Tab", "Backspace",
        "DownArrow", "LeftArrow", "RightArrow", "UpArrow",
        "Insert", "Delete", "Home", "End", "PageUp", "PageDown",
        "MediaPlay", "MediaStop", "MediaPrevious", "MediaNext", "MediaPause", "MediaTogglePlayPause",
        "VolumeUp", "VolumeDown", "VolumeMute",
        "LeftShift", "RightShift", "LeftControl", "RightControl", "LeftAlt", "RightAlt", "LeftSuper", "RightSuper",
        "LeftHyper", "RightHyper", "LeftMeta", "RightMeta", "IsoLevel3Shift", "IsoLevel5Shift",
        "CapsLock", "ScrollLock", "NumLock", "PrintScreen", "Pause", "Menu",
        "Numpad_Divide", "Numpad_Multiply", "Numpad_Subtract", "Numpad_Add", "Numpad_Decimal",
        "Numpad_Enter", "Numpad_Equal",
        "Numpad_0", "Numpad_1", "Numpad_2", "Numpad_3", "Numpad_4",
        "Numpad_5", "Numpad_6", "Numpad_7", "Numpad_8", "Numpad_9",
    });
    // clang-format on
    static_assert(KeyNames.size() == KeyCount);

    // Paired with their values because the modifiers are bit flags (1, 2, 4 and so on) and cannot
    // index a table directly.
    constexpr std::array<std::pair<Modifier, std::string_view>, 6> ModifierNames { {
        { Modifier::Shift, "Shift" },
        { Modifier::Alt, "Alt" },
        { Modifier::Control, "Control" },
        { Modifier::Super, "Super" },
        { Modifier::Hyper, "Hyper" },
        { Modifier::Meta, "Meta" },
    } };

    // The name at a value of a consecutively numbered enumeration, empty beyond the table.
    template <typename E, size_t N>
    std::string_view nameAt(E value, std::array<std::string_view, N> const& names, size_t first = 0) noexcept
    {
        // The lower bound is tested first because the subtraction is unsigned and would wrap. With
        // first = 1, value 1 takes entry 0 and value 0 gives empty text.
        auto const index = static_cast<size_t>(value);
        return index >= first && index - first < N ? names[index - first] : std::string_view {};
    }

} // namespace

// The table must list the names in the order of Key. The static_assert compares just the counts,
// so two swapped names would compile and print wrongly.
std::string_view textOf(Key key) noexcept
{
    return nameAt(key, KeyNames);
}

std::string_view textOf(Modifier modifier) noexcept
{
    if (modifier == Modifier::None)
        return "None";
    // Matches single flags. A combined value such as Shift with Alt, 3, equals no entry and gives
    // empty text.
    for (auto const& [value, name]: ModifierNames)
        if (value == modifier)
            return name;
    return {};
}

std::string_view textOf(LockModifier lock) noexcept
{
    switch (lock)
    {
        case LockModifier::CapsLock: return "CapsLock";
        case LockModifier::NumLock: return "NumLock";
    }
    return {};
}

std::string_view textOf(KeyboardEventType type) noexcept
{
    // Event types are numbered from 1, hence the offset. The array is a temporary, but the view
    // returned from it points at a literal and outlives it.
    return nameAt(type, std::to_array<std::string_view>({ "Press", "Repeat", "Release" }), 1);
}

std::string_view textOf(KeyMode mode) noexcept
{
    return nameAt(mode, std::to_array<std::string_view>({ "Normal", "Application" }));
}

std::string_view textOf(MouseButton button) noexcept
{
    // Follows the enumeration's order, Right before Middle, not the order of the codes sent in
    // mouse reports.
    return nameAt(button,
                  std::to_array<std::string_view>(
                      { "Left", "Right", "Middle", "Release", "WheelUp", "WheelDown", "WheelLeft", "WheelRight" }));
}

std::string_view textOf(MouseProtocol protocol) noexcept
{
    // The values are mode numbers from 9 to 1003, too sparse for a table.
    switch (protocol)
    {
        case MouseProtocol::X10: return "X10";
        case MouseProtocol::NormalTracking: return "NormalTracking";
        case MouseProtocol::HighlightTracking: return "HighlightTracking";
        case MouseProtocol::ButtonTracking: return "ButtonTracking";
        case MouseProtocol::AnyEventTracking: return "AnyEventTracking";
    }
    return {};
}

std::string_view textOf(MouseTransport transport) noexcept
{
    // The entries must keep the numbering of MouseTransport, 0 to 4; a transport added in the
    // middle needs its name at the same place.
    return nameAt(transport, std::to_array<std::string_view>({ "Default", "Extended", "SGR", "SGR-Pixels", "URXVT" }));
}

} // namespace vtengine
