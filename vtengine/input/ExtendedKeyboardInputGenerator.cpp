/*
 * Encodes keys and characters as CSI sequences according to the flags on the current level of the
 * stack, and hands everything those flags do not cover to the base class. Both generate functions
 * first drop releases nobody asked for, then choose between the legacy and the CSI form, and then
 * append one complete sequence to the pending buffer. A result of false from the checks here means
 * that nothing was appended. The push, pop, set and reset functions only change which flags the
 * next key sees.
 */
#include <vtengine/input/ExtendedKeyboardInputGenerator.h>

#include <unicode/case_mapping.h>

#include <algorithm>
#include <iterator>

namespace vtengine
{

namespace
{

    using enum KeyboardEnhancementFlag;

    // The key number and final byte of every key, in the order of Key.
    struct KeyCode
    {
        // A number of 1 is left out of the sequence when no further field follows it.
        uint32_t number;
        char final;
    };

    // clang-format off
    constexpr std::array<KeyCode, KeyCount> KeyCodes { {
        // F1 to F35
        { 1, 'P' }, { 1, 'Q' }, { 13, '~' }, { 1, 'S' }, { 15, '~' }, { 17, '~' }, { 18, '~' }, { 19, '~' },
        { 20, '~' }, { 21, '~' }, { 23, '~' }, { 24, '~' },
        { 57376, 'u' }, { 57377, 'u' }, { 57378, 'u' }, { 57379, 'u' }, { 57380, 'u' }, { 57381, 'u' },
        { 57382, 'u' }, { 57383, 'u' }, { 57384, 'u' }, { 57385, 'u' }, { 57386, 'u' }, { 57387, 'u' },
        { 57388, 'u' }, { 57389, 'u' }, { 57390, 'u' }, { 57391, 'u' }, { 57392, 'u' }, { 57393, 'u' },
        { 57394, 'u' }, { 57395, 'u' }, { 57396, 'u' }, { 57397, 'u' }, { 57398, 'u' },
        // Escape, Enter, Tab, Backspace
        { 27, 'u' }, { 13, 'u' }, { 9, 'u' }, { 127, 'u' },
        // DownArrow, LeftArrow, RightArrow, UpArrow
        { 1, 'B' }, { 1, 'D' }, { 1, 'C' }, { 1, 'A' },
        // Insert, Delete, Home, End, PageUp, PageDown
        { 2, '~' }, { 3, '~' }, { 1, 'H' }, { 1, 'F' }, { 5, '~' }, { 6, '~' },
        // MediaPlay, MediaStop, MediaPrevious, MediaNext, MediaPause, MediaTogglePlayPause
        { 57428, 'u' }, { 57432, 'u' }, { 57436, 'u' }, { 57435, 'u' }, { 57429, 'u' }, { 57430, 'u' },
        // VolumeUp, VolumeDown, VolumeMute
        { 57439, 'u' }, { 57438, 'u' }, { 57440, 'u' },
        // LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt, LeftSuper, RightSuper,
        // LeftHyper, RightHyper, LeftMeta, RightMeta
        { 57441, 'u' }, { 57447, 'u' }, { 57442, 'u' }, { 57448, 'u' }, { 57443, 'u' }, { 57449, 'u' },
        { 57444, 'u' }, { 57450, 'u' }, { 57445, 'u' }, { 57451, 'u' }, { 57446, 'u' }, { 57452, 'u' },
        // IsoLevel3Shift, IsoLevel5Shift
        { 57453, 'u' }, { 57454, 'u' },
        // CapsLock, ScrollLock, NumLock, PrintScreen, Pause, Menu
        { 57358, 'u' }, { 57359, 'u' }, { 57360, 'u' }, { 57361, 'u' }, { 57362, 'u' }, { 57363, 'u' },
        // Numpad_Divide, Numpad_Multiply, Numpad_Subtract, Numpad_Add, Numpad_Decimal, Numpad_Enter,
        // Numpad_Equal
        { 57410, 'u' }, { 57411, 'u' }, { 57412, 'u' }, { 57413, 'u' }, { 57409, 'u' }, { 57414, 'u' },
        { 57415, 'u' },
        // Numpad_0 to Numpad_9
        { 57399, 'u' }, { 57400, 'u' }, { 57401, 'u' }, { 57402, 'u' }, { 57403, 'u' }, { 57404, 'u' },
        { 57405, 'u' }, { 57406, 'u' }, { 57407, 'u' }, { 57408, 'u' },
    } };

    // The text of the numeric keypad keys, Numpad_Divide to Numpad_9.
    constexpr std::array<char, 17> NumpadTexts {
        '/', '*', '-', '+', '.', '\r', '=', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
    };
    // clang-format on

    constexpr KeyboardEnhancementFlags EncodingFlags { DisambiguateEscapeCodes, ReportEventTypes,
                                                       ReportAllKeysAsEscapeCodes };

    // Shift is absent, so under DisambiguateEscapeCodes alone a shifted character keeps its legacy
    // encoding.
    constexpr Modifiers ModifiersThatDisambiguate { Modifier::Alt, Modifier::Control, Modifier::Super,
                                                    Modifier::Hyper, Modifier::Meta };

    [[nodiscard]] constexpr bool isModifierOrLockKey(Key key) noexcept
    {
        // The range relies on the order of Key: a key inserted between LeftShift and
        // IsoLevel5Shift would count as a modifier. ScrollLock is not covered, so it is reported
        // without ReportAllKeysAsEscapeCodes too.
        return (key >= Key::LeftShift && key <= Key::IsoLevel5Shift) || key == Key::CapsLock || key == Key::NumLock;
    }

    // The modifier field: modifiers and locks plus one, with ":" and the event type when event
    // types are reported and this is not a press; empty when there is nothing to say.
    void appendModifierField(std::string& out, KeyboardEnhancementFlags flags, KeyboardModifiers modifiers,
                             KeyboardEventType type)
    {
        // Adding works as a union only while modifiers and locks use different bits. With nothing
        // held, a repeat or release still writes "1:" and its type, because the type needs a
        // modifier number before it.
        auto const held = static_cast<unsigned>(modifiers.modifiers.value() + modifiers.locks.value());
        if (flags.contains(ReportEventTypes) && type != KeyboardEventType::Press)
            fmt::format_to(std::back_inserter(out), "{}:{}", held + 1, static_cast<unsigned>(type));
        else if (held != 0)
            fmt::format_to(std::back_inserter(out), "{}", held + 1);
    }

} // namespace

void ExtendedKeyboardInputGenerator::pushEnhancementFlags(KeyboardEnhancementFlags flags) noexcept
{
    // Level 0 takes one of the 32 slots, so 31 pushes fit and the next one is ignored.
    if (_enhancementLevel + 1 >= StackDepth)
        return;
    ++_enhancementLevel;
    _enhancementFlags[_enhancementLevel] = flags;
}

void ExtendedKeyboardInputGenerator::popEnhancementFlags(size_t count) noexcept
{
    // The minimum keeps the unsigned level from wrapping below zero: popping 5 at level 2 ends at
    // level 0.
    _enhancementLevel -= std::min(count, _enhancementLevel);
}

bool ExtendedKeyboardInputGenerator::setEnhancementFlags(KeyboardEnhancementFlags flags, unsigned mode) noexcept
{
    // A reference, so the edit stays on this level and the levels below keep their flags for a
    // later pop.
    auto& current = _enhancementFlags[_enhancementLevel];
    switch (mode)
    {
        case 1: current = flags; return true;
        case 2: current |= flags; return true;
        case 3: current = current.without(flags); return true;
        default: return false;
    }
}

void ExtendedKeyboardInputGenerator::resetEnhancementFlags() noexcept
{
    // Clearing the bottom is enough, since a push writes the flags of each level it enters.
    _enhancementLevel = 0;
    _enhancementFlags[0] = {};
}

bool ExtendedKeyboardInputGenerator::generateKey(Key key, KeyboardModifiers modifiers, KeyboardEventType type)
{
    auto const flags = currentEnhancementFlags();
    if (type == KeyboardEventType::Release && !flags.contains(ReportEventTypes))
        return false;
    // ReportAlternateKeys and ReportAssociatedText alone do not leave the legacy encoding. The
    // range check also guards the index into KeyCodes further down.
    if (!flags.intersects(EncodingFlags) || static_cast<unsigned>(key) >= KeyCount)
        return StandardKeyboardInputGenerator::generateKey(key, modifiers, type);
    // Only modifiers are tested here, not locks, so Enter with Caps Lock on still takes the legacy
    // path.
    if (modifiers.modifiers.none() && !flags.contains(ReportAllKeysAsEscapeCodes)
        && (key == Key::Enter || key == Key::Tab || key == Key::Backspace))
        return StandardKeyboardInputGenerator::generateKey(key, modifiers, type);
    if (isModifierOrLockKey(key) && !flags.contains(ReportAllKeysAsEscapeCodes))
        return false;

    // The table is indexed by the value of the key, so a change to the order of Key needs the same
    // change in KeyCodes.
    auto const [number, final] = KeyCodes[static_cast<size_t>(key)];
    // '\0' stands for no text. The index counts from Numpad_Divide, so Numpad_0 is entry 7 and
    // gives '0'; the keypad keys must stay contiguous and in the table's order.
    auto const associatedText = flags.contains(ReportAssociatedText) && isNumpadKey(key)
                                    ? NumpadTexts[static_cast<size_t>(key) - static_cast<size_t>(Key::Numpad_Divide)]
                                    : '\0';

    std::string field;
    appendModifierField(field, flags, modifiers, type);

    _pendingSequence += "\x1b[";
    // UpArrow with nothing to add is ESC [ A. With a held value of 4 the number has to appear as a
    // placeholder before the modifier field, giving ESC [ 1;5A.
    if (number != 1 || !field.empty() || associatedText != '\0')
    {
        fmt::format_to(std::back_inserter(_pendingSequence), "{}", number);
        if (!field.empty())
            _pendingSequence.append(";").append(field);
        else if (associatedText != '\0')
            _pendingSequence += ";1";
        // The text is the third field, which is why an empty modifier field was filled with 1
        // above: a plain Numpad_0 press becomes ESC [ 57399;1;48u.
        if (associatedText != '\0')
            fmt::format_to(std::back_inserter(_pendingSequence), ";{}", static_cast<unsigned>(associatedText));
    }
    _pendingSequence += final;
    return true;
}

bool ExtendedKeyboardInputGenerator::generateChar(char32_t ch, KeyIdentity identity, KeyboardModifiers modifiers,
                                                  KeyboardEventType type)
{
    auto const flags = currentEnhancementFlags();
    if (type == KeyboardEventType::Release && !flags.contains(ReportEventTypes))
        return false;
    // Without an encoding flag, even ReportAlternateKeys has no effect on characters.
    if (!flags.intersects(EncodingFlags))
        return StandardKeyboardInputGenerator::generateChar(ch, identity, modifiers, type);

    bool const reportsEventType = flags.contains(ReportEventTypes) && type != KeyboardEventType::Press;
    // A release that got this far always takes the CSI u form, and so does a repeat while event
    // types are reported. A plain press under DisambiguateEscapeCodes alone stays ordinary text.
    bool const useCsiU = flags.contains(ReportAllKeysAsEscapeCodes) || reportsEventType
                         || (flags.contains(DisambiguateEscapeCodes)
                             && modifiers.modifiers.intersects(ModifiersThatDisambiguate));
    if (!useCsiU)
        return StandardKeyboardInputGenerator::generateChar(ch, identity, modifiers, type);

    // The number names the key, not the character typed: without a key code, 'A' (65) is reported
    // as 97, the same as 'a'.
    auto const keyNumber = unicode::to_lower(identity.keyCode != 0 ? identity.keyCode : ch);
    _pendingSequence += "\x1b[";
    fmt::format_to(std::back_inserter(_pendingSequence), "{}", static_cast<uint32_t>(keyNumber));
    // The shifted character follows the key number, as in 97:65 for Shift and A. It is left out
    // when it equals the key number, as it would say nothing new.
    if (flags.contains(ReportAlternateKeys) && modifiers.modifiers.contains(Modifier::Shift) && ch != keyNumber)
        fmt::format_to(std::back_inserter(_pendingSequence), ":{}", static_cast<uint32_t>(ch));
    std::string field;
    appendModifierField(field, flags, modifiers, type);
    // With nothing held, a press ends right after the key number, as in ESC [ 97u.
    if (!field.empty())
        _pendingSequence.append(";").append(field);
    _pendingSequence += 'u';
    return true;
}

} // namespace vtengine
