/*
 * Runs single keyboard events through an InputGenerator and checks the outcome, for the test files
 * that include it. expectEncodes builds a fresh generator, lets the case's KeyboardModes configure
 * it, sends the key or character, then drains the pending output. Both the returned flag and the
 * bytes must match, and the bytes are compared as escaped text so that a mismatch can be read in
 * the test log.
 */
#pragma once

#include <vtengine/input/InputGenerator.h>

#include <core/platform/TextConversion.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vtengine::testing
{

inline constexpr auto Press = KeyboardEventType::Press;
inline constexpr auto Repeat = KeyboardEventType::Repeat;
inline constexpr auto Release = KeyboardEventType::Release;

// The keyboard modes a case runs under.
struct KeyboardModes
{
    KeyMode cursorKeys = KeyMode::Normal;
    KeyMode numpadKeys = KeyMode::Normal;
    bool backarrow = false;
    bool automaticNewLine = false;
    int32_t modifyOtherKeys = 0;
    uint8_t enhancementFlags = 0; // pushed when not 0
    bool win32 = false;

    void applyTo(InputGenerator& generator) const
    {
        generator.setCursorKeysMode(cursorKeys);
        generator.setNumpadKeysMode(numpadKeys);
        generator.setBackarrowKeyMode(backarrow);
        generator.setAutomaticNewLineMode(automaticNewLine);
        generator.setModifyOtherKeys(modifyOtherKeys);
        // With 0 no level is pushed, so the case runs on the generator's initial enhancement
        // state.
        if (enhancementFlags != 0)
            generator.pushEnhancementFlags(KeyboardEnhancementFlags::fromValue(enhancementFlags));
        generator.setWin32InputMode(win32);
    }
};

inline constexpr KeyboardModes CursorApp { .cursorKeys = KeyMode::Application };
inline constexpr KeyboardModes KeypadApp { .numpadKeys = KeyMode::Application };

inline constexpr LockModifiers NumLockOn { LockModifier::NumLock };
inline constexpr LockModifiers CapsLockOn { LockModifier::CapsLock };

inline KeyboardModifiers mods(Modifiers modifiers, LockModifiers locks = {})
{
    return KeyboardModifiers { modifiers, locks };
}

// An event given by its character. keyCode and virtualKey form the KeyIdentity passed with it and
// stay 0 unless a case sets them.
struct Char
{
    char32_t ch;
    char32_t keyCode = 0;
    uint32_t virtualKey = 0;
};

// One key or character event with its expected bytes; no bytes means the event is refused.
struct KeyEventCase
{
    std::string_view name;
    KeyboardModes modes;
    std::variant<Key, Char> event;
    KeyboardModifiers modifiers {};
    KeyboardEventType type = Press;
    // An empty string is not the same as no value: "" requires that the event is taken but sends
    // nothing, while std::nullopt requires a false return and no bytes.
    std::optional<std::string_view> expected;
};

// Everything pending, drained.
inline std::string drain(InputGenerator& generator)
{
    // The copy has to come before consume(), which removes these bytes from the queue.
    std::string bytes { generator.peek() };
    generator.consume(bytes.size());
    return bytes;
}

inline std::string printable(std::string_view bytes)
{
    return core::platform::escapeBytes(bytes);
}

inline void expectEncodes(KeyEventCase const& test)
{
    SCOPED_TRACE(test.name);
    InputGenerator generator;
    test.modes.applyTo(generator);
    bool const handled = std::visit(
        [&](auto const& event) {
            // Key and Char need different overloads, and if constexpr keeps each branch from being
            // compiled for the other type.
            if constexpr (std::is_same_v<std::decay_t<decltype(event)>, Key>)
                return generator.generate(event, test.modifiers, test.type);
            else
                return generator.generate(event.ch, KeyIdentity { event.keyCode, event.virtualKey }, test.modifiers,
                                          test.type);
        },
        test.event);
    auto const bytes = drain(generator);
    EXPECT_EQ(handled, test.expected.has_value());
    EXPECT_EQ(printable(bytes), printable(test.expected.value_or("")));
}

} // namespace vtengine::testing
