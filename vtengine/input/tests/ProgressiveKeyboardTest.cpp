// CSI u reports of the progressive keyboard protocol and its flag stack.

#include "InputTestSupport.h"

#include <gtest/gtest.h>

namespace vtengine::testing
{
namespace
{

    using enum Modifier;
    using enum Key;

    // The flags are bits that add up, and the tables show what each one changes: 1 turns Escape
    // and modified keys into CSI u reports, 2 adds event types, 4 adds the shifted code, 8 extends
    // the reports to plain characters, Enter and the modifier keys, and 16 adds the text of keypad
    // keys.
    constexpr KeyboardModes Flags1 { .enhancementFlags = 1 };
    // Application cursor mode by itself would give ESC O A for Up. The row that uses these modes
    // expects ESC [ A, so the enhancement flags must take precedence over the cursor mode.
    constexpr KeyboardModes Flags1App { .cursorKeys = KeyMode::Application, .enhancementFlags = 1 };
    // The event type follows the modifier field after a colon, 2 for a repeat and 3 for a release,
    // so that field is written even when no modifier is held: a repeated Up is 1;1:2A. A press
    // leaves the type out, and Enter, still legacy here, sends nothing on release.
    constexpr KeyboardModes Flags3 { .enhancementFlags = 2 | 1 };
    // Bit 2 without bit 1 is enough to turn Escape into 27u.
    constexpr KeyboardModes Flags2 { .enhancementFlags = 2 };
    constexpr KeyboardModes Flags4 { .enhancementFlags = 4 };
    // Bit 8 works without bit 1 as well: Enter becomes 13u, and LeftShift, silent under flag 1,
    // gets a report of its own.
    constexpr KeyboardModes Flags8 { .enhancementFlags = 8 };
    // Bit 8 makes Shift+A a report, and bit 4 then puts the shifted code after the base code:
    // 97:65;2u. The shifted code is left out when Shift is up or when both codes are equal, as
    // with '1'.
    constexpr KeyboardModes Flags12 { .enhancementFlags = 8 | 4 };
    // The text is the third field, so the modifier field before it is written as 1 even when
    // nothing is held: Numpad_1 gives 57400;1;49u, where 49 is the character '1'. F13 has no text
    // and keeps the short form.
    constexpr KeyboardModes Flags17 { .enhancementFlags = 16 | 1 };

    // clang-format off
    const KeyEventCase ProgressiveKeys[] {
        { "Escape", Flags1, Escape, {}, Press, "\x1b[27u" },
        { "Enter stays legacy", Flags1, Enter, {}, Press, "\r" },
        { "Tab stays legacy", Flags1, Tab, {}, Press, "\t" },
        { "Backspace stays legacy", Flags1, Backspace, {}, Press, "\x7f" },
        { "Shift+Enter", Flags1, Enter, mods(Shift), Press, "\x1b[13;2u" },
        { "Control+Backspace", Flags1, Backspace, mods(Control), Press, "\x1b[127;5u" },
        { "Up ignores cursor application mode", Flags1App, UpArrow, {}, Press, "\x1b[A" },
        { "Control+Up", Flags1, UpArrow, mods(Control), Press, "\x1b[1;5A" },
        { "F1 drops the number 1", Flags1, F1, {}, Press, "\x1b[P" },
        { "F3", Flags1, F3, {}, Press, "\x1b[13~" },
        { "Alt+F5", Flags1, F5, mods(Alt), Press, "\x1b[15;3~" },
        { "F12", Flags1, F12, {}, Press, "\x1b[24~" },
        { "F13", Flags1, F13, {}, Press, "\x1b[57376u" },
        { "F35", Flags1, F35, {}, Press, "\x1b[57398u" },
        { "Home", Flags1, Home, {}, Press, "\x1b[H" },
        { "PageDown", Flags1, PageDown, {}, Press, "\x1b[6~" },
        { "MediaStop", Flags1, MediaStop, {}, Press, "\x1b[57432u" },
        { "MediaPrevious", Flags1, MediaPrevious, {}, Press, "\x1b[57436u" },
        { "VolumeUp", Flags1, VolumeUp, {}, Press, "\x1b[57439u" },
        { "LeftShift is not reported", Flags1, LeftShift, {}, Press, std::nullopt },
        { "CapsLock is not reported", Flags1, CapsLock, {}, Press, std::nullopt },
        { "ScrollLock is reported", Flags1, ScrollLock, {}, Press, "\x1b[57359u" },
        { "Menu", Flags1, Menu, {}, Press, "\x1b[57363u" },
        { "Numpad_Decimal", Flags1, Numpad_Decimal, {}, Press, "\x1b[57409u" },
        { "Numpad_Divide", Flags1, Numpad_Divide, {}, Press, "\x1b[57410u" },
        { "Numpad_0 with NumLock counts the lock", Flags1, Numpad_0, mods({}, NumLockOn), Press, "\x1b[57399;129u" },
        { "CapsLock counts in the field", Flags1, UpArrow, mods({}, CapsLockOn), Press, "\x1b[1;65A" },
        { "release without event types", Flags1, UpArrow, {}, Release, std::nullopt },
        { "repeat of Up with event types", Flags3, UpArrow, {}, Repeat, "\x1b[1;1:2A" },
        { "release of Control+F5", Flags3, F5, mods(Control), Release, "\x1b[15;5:3~" },
        { "press with event types has no type", Flags3, UpArrow, {}, Press, "\x1b[A" },
        { "release of Enter stays legacy: refused", Flags3, Enter, {}, Release, std::nullopt },
        { "event types alone encode keys", Flags2, Escape, {}, Press, "\x1b[27u" },
        { "alternate keys alone stay legacy", Flags4, UpArrow, mods(Shift), Press, "\x1b[1;2A" },
        { "all keys: Enter", Flags8, Enter, {}, Press, "\x1b[13u" },
        { "all keys: LeftShift", Flags8, LeftShift, mods(Shift), Press, "\x1b[57441;2u" },
        { "all keys: RightMeta", Flags8, RightMeta, {}, Press, "\x1b[57452u" },
        { "all keys: IsoLevel5Shift", Flags8, IsoLevel5Shift, {}, Press, "\x1b[57454u" },
        { "all keys: NumLock", Flags8, NumLock, {}, Press, "\x1b[57360u" },
        { "associated text of Numpad_1", Flags17, Numpad_1, {}, Press, "\x1b[57400;1;49u" },
        { "associated text of Control+Numpad_1", Flags17, Numpad_1, mods(Control), Press, "\x1b[57400;5;49u" },
        { "associated text of Numpad_Enter", Flags17, Numpad_Enter, {}, Press, "\x1b[57414;1;13u" },
        { "no associated text off the keypad", Flags17, F13, {}, Press, "\x1b[57376u" },
    };

    // A report names the key by the second code of Char, so Shift+A is 97 and not 65. Without that
    // code the character is lower-cased, which turns U+03A3 (931) into 963. The modifier field is
    // 1 plus the bits held: Control with CapsLock is 1 + 4 + 64 = 69. Under flag 1, Shift and
    // CapsLock do not lead to a report, since the character already reflects them.
    const KeyEventCase ProgressiveCharacters[] {
        { "Control+a", Flags1, Char { 'a', 'a' }, mods(Control), Press, "\x1b[97;5u" },
        { "a stays legacy", Flags1, Char { 'a', 'a' }, {}, Press, "a" },
        { "Shift+A stays legacy", Flags1, Char { 'A', 'a' }, mods(Shift), Press, "A" },
        { "Shift+A with CapsLock stays legacy", Flags1, Char { 'A', 'a' }, mods(Shift, CapsLockOn), Press, "A" },
        { "Control+a with CapsLock", Flags1, Char { 'a', 'a' }, mods(Control, CapsLockOn), Press, "\x1b[97;69u" },
        { "Meta+a", Flags1, Char { 'a', 'a' }, mods(Meta), Press, "\x1b[97;33u" },
        { "Control+A without key code is lower-cased", Flags1, Char { 'A' }, mods({ Control, Shift }), Press,
          "\x1b[97;6u" },
        { "Alt+capital sigma is lower-cased by Unicode", Flags1, Char { U'\u03a3' }, mods(Alt), Press,
          "\x1b[963;3u" },
        { "release of a", Flags3, Char { 'a', 'a' }, {}, Release, "\x1b[97;1:3u" },
        { "repeat of a", Flags3, Char { 'a', 'a' }, {}, Repeat, "\x1b[97;1:2u" },
        { "press of a with event types stays legacy", Flags3, Char { 'a', 'a' }, {}, Press, "a" },
        { "release of a without event types", Flags1, Char { 'a', 'a' }, mods(Control), Release, std::nullopt },
        { "all keys: a", Flags8, Char { 'a', 'a' }, {}, Press, "\x1b[97u" },
        { "all keys: Shift+A", Flags8, Char { 'A', 'a' }, mods(Shift), Press, "\x1b[97;2u" },
        { "alternate key: Shift+A", Flags12, Char { 'A', 'a' }, mods(Shift), Press, "\x1b[97:65;2u" },
        { "alternate key needs Shift", Flags12, Char { 'A', 'a' }, {}, Press, "\x1b[97u" },
        { "no alternate when the same", Flags12, Char { '1', '1' }, mods(Shift), Press, "\x1b[49;2u" },
        { "all keys: BS character", Flags8, Char { 0x08 }, {}, Press, "\x1b[8u" },
    };
    // clang-format on

    TEST(ProgressiveKeyboard, Keys)
    {
        // A row with std::nullopt expects no encoding at all, so the table also pins down which
        // events must stay silent.
        for (auto const& test: ProgressiveKeys)
            expectEncodes(test);
    }

    TEST(ProgressiveKeyboard, Characters)
    {
        for (auto const& test: ProgressiveCharacters)
            expectEncodes(test);
    }

    // Wraps a raw bit value so that the stack tests can state flags as plain numbers, such as 11
    // for 8 | 2 | 1.
    KeyboardEnhancementFlags flags(uint8_t value)
    {
        return KeyboardEnhancementFlags::fromValue(value);
    }

    TEST(ProgressiveKeyboardStack, PushPopAndSet)
    {
        InputGenerator generator;
        EXPECT_EQ(generator.currentEnhancementFlags(), flags(0));

        // With nothing pushed yet, this writes the base level. The 4 must still be there once all
        // pushed levels are gone.
        generator.setEnhancementFlags(flags(4), 1);
        generator.pushEnhancementFlags(flags(1));
        generator.pushEnhancementFlags(flags(8));
        EXPECT_EQ(generator.currentEnhancementFlags(), flags(8));

        // One call on the top level: the flags and mode passed in, the expected return value, and
        // the flags expected to be current afterwards.
        struct Step
        {
            uint8_t flags;
            unsigned mode;
            bool handled;
            uint8_t after;
        };
        // The steps build on each other, so their order matters. Mode 2 adds bits (8 | 3 = 11),
        // mode 3 removes them (11 without 9 leaves 2) and mode 1 replaces them with 16. Modes 0
        // and 4 are refused and must leave the 16 untouched.
        for (auto const step: { Step { 3, 2, true, 11 }, Step { 9, 3, true, 2 }, Step { 16, 1, true, 16 },
                                Step { 1, 0, false, 16 }, Step { 1, 4, false, 16 } })
        {
            EXPECT_EQ(generator.setEnhancementFlags(flags(step.flags), step.mode), step.handled) << step.mode;
            EXPECT_EQ(generator.currentEnhancementFlags(), flags(step.after)) << step.mode;
        }

        // Each level keeps its own flags.
        generator.popEnhancementFlags(1);
        // The steps rewrote only the top level, from 8 to 16, so the 1 pushed beneath it comes
        // back unchanged.
        EXPECT_EQ(generator.currentEnhancementFlags(), flags(1));
        // Only one pushed level is left, so a count of 100 must stop at the base level instead of
        // running below it.
        generator.popEnhancementFlags(100);
        EXPECT_EQ(generator.currentEnhancementFlags(), flags(4)) << "the flags set before the first push";
        generator.popEnhancementFlags(1);
        // A pop with nothing pushed changes nothing: the base level cannot be removed.
        EXPECT_EQ(generator.currentEnhancementFlags(), flags(4));
    }

    TEST(ProgressiveKeyboardStack, DepthIsBounded)
    {
        InputGenerator generator;
        // Each level holds its own depth as its flags, so the current flags tell how many pushes
        // are in effect.
        for (uint8_t i = 1; i <= 31; ++i)
            generator.pushEnhancementFlags(flags(i));
        EXPECT_EQ(generator.currentEnhancementFlags(), flags(31));
        // The pushed value differs from the 31 on top, so overwriting the top level would show up
        // just as growing the stack would.
        generator.pushEnhancementFlags(flags(1));
        EXPECT_EQ(generator.currentEnhancementFlags(), flags(31)) << "the 32nd push is ignored";
        generator.popEnhancementFlags(1);
        // One pop must reach 30. Had the refused push still been counted as a level, 31 would come
        // back here.
        EXPECT_EQ(generator.currentEnhancementFlags(), flags(30));

        // A pop leaves the levels above alone until a push overwrites them.
        generator.popEnhancementFlags(29);
        // 30 levels less 29 leaves the first pushed one, with the base level still below it.
        EXPECT_EQ(generator.currentEnhancementFlags(), flags(1));
        // This push reuses the level that held 2, so reading 7 shows that the old value was
        // replaced.
        generator.pushEnhancementFlags(flags(7));
        EXPECT_EQ(generator.currentEnhancementFlags(), flags(7));
        generator.popEnhancementFlags(1);
        // The 1 beneath survived, so the push wrote to the level above and not to the current one.
        EXPECT_EQ(generator.currentEnhancementFlags(), flags(1));
    }

} // namespace
} // namespace vtengine::testing
