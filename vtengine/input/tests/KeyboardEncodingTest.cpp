// The legacy keyboard encodings, modifyOtherKeys, the pending output and reset.

#include "InputTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace vtengine::testing
{
namespace
{

    using enum Modifier;
    using enum Key;

    constexpr KeyboardModes Normal {};
    // Swaps the two Backspace bytes: plain Backspace sends 0x08 instead of 0x7f, and with Control
    // it sends 0x7f instead of 0x08.
    constexpr KeyboardModes Backarrow { .backarrow = true };
    // Makes Enter send CR LF. Numpad_Enter must stay at a lone CR.
    constexpr KeyboardModes NewLine { .automaticNewLine = true };
    // Level 2 turns a modified character into ESC [ 27 ; modifiers ; code ~. Level 1 has a case of
    // its own below and still gives the legacy byte.
    constexpr KeyboardModes OtherKeys2 { .modifyOtherKeys = 2 };
    // Shows which of the two modes a key follows: Insert keeps ESC [ 2 ~ under both, while
    // Numpad_1 becomes ESC O F, the application form of End.
    constexpr KeyboardModes BothApp { .cursorKeys = KeyMode::Application, .numpadKeys = KeyMode::Application };

    // clang-format off
    const KeyEventCase LegacyKeys[] {
        { "Up", Normal, UpArrow, {}, Press, "\x1b[A" },
        { "Up, cursor application", CursorApp, UpArrow, {}, Press, "\x1bOA" },
        { "Shift+Up", Normal, UpArrow, mods(Shift), Press, "\x1b[1;2A" },
        { "Shift+Up, cursor application: modified form wins", CursorApp, UpArrow, mods(Shift), Press, "\x1b[1;2A" },
        { "Alt+Up: Alt only in the number", Normal, UpArrow, mods(Alt), Press, "\x1b[1;3A" },
        { "Control+Shift+Up", Normal, UpArrow, mods({ Control, Shift }), Press, "\x1b[1;6A" },
        { "Meta+Up", Normal, UpArrow, mods(Meta), Press, "\x1b[1;33A" },
        { "Repeat Up", Normal, UpArrow, {}, Repeat, "\x1b[A" },
        { "Release Up", Normal, UpArrow, {}, Release, std::nullopt },
        { "Down, cursor application", CursorApp, DownArrow, {}, Press, "\x1bOB" },
        { "Left", Normal, LeftArrow, {}, Press, "\x1b[D" },
        { "Right, cursor application", CursorApp, RightArrow, {}, Press, "\x1bOC" },
        { "Home, cursor application", CursorApp, Home, {}, Press, "\x1bOH" },
        { "End", Normal, End, {}, Press, "\x1b[F" },
        { "Control+End", Normal, End, mods(Control), Press, "\x1b[1;5F" },
        { "F1", Normal, F1, {}, Press, "\x1bOP" },
        { "Control+F1", Normal, F1, mods(Control), Press, "\x1b[1;5P" },
        { "F2 in both application modes", BothApp, F2, {}, Press, "\x1bOQ" },
        { "Shift+F3 uses 13 and a tilde", Normal, F3, mods(Shift), Press, "\x1b[13;2~" },
        { "Alt+F4", Normal, F4, mods(Alt), Press, "\x1b[1;3S" },
        { "F5", Normal, F5, {}, Press, "\x1b[15~" },
        { "F6 skips 16", Normal, F6, {}, Press, "\x1b[17~" },
        { "F11 skips 22", Normal, F11, {}, Press, "\x1b[23~" },
        { "F12", Normal, F12, {}, Press, "\x1b[24~" },
        { "F15 skips 27", Normal, F15, {}, Press, "\x1b[28~" },
        { "F17 skips 30", Normal, F17, {}, Press, "\x1b[31~" },
        { "F20", Normal, F20, {}, Press, "\x1b[34~" },
        { "F21", Normal, F21, {}, Press, "\x1b[35~" },
        { "Shift+F35", Normal, F35, mods(Shift), Press, "\x1b[49;2~" },
        { "Alt+F5", Normal, F5, mods(Alt), Press, "\x1b[15;3~" },
        { "PageUp, keypad application", KeypadApp, PageUp, {}, Press, "\x1b[5~" },
        { "Control+PageDown", Normal, PageDown, mods(Control), Press, "\x1b[6;5~" },
        { "Insert in both application modes", BothApp, Insert, {}, Press, "\x1b[2~" },
        { "Delete in both application modes", BothApp, Delete, {}, Press, "\x1b[3~" },
        { "Escape", Normal, Escape, {}, Press, "\x1b" },
        { "Control+Escape", Normal, Escape, mods(Control), Press, "\x1b" },
        { "Alt+Escape", Normal, Escape, mods(Alt), Press, "\x1b\x1b" },
        { "Tab", Normal, Tab, {}, Press, "\t" },
        { "Control+Shift+Tab", Normal, Tab, mods({ Control, Shift }), Press, "\x1b[Z" },
        { "Alt+Tab", Normal, Tab, mods(Alt), Press, "\x1b\t" },
        { "Alt+Shift+Tab", Normal, Tab, mods({ Alt, Shift }), Press, "\x1b\x1b[Z" },
        { "Enter", Normal, Enter, {}, Press, "\r" },
        { "Control+Enter", Normal, Enter, mods(Control), Press, "\r" },
        { "Enter, automatic new line", NewLine, Enter, {}, Press, "\r\n" },
        { "Alt+Enter, automatic new line", NewLine, Enter, mods(Alt), Press, "\x1b\r\n" },
        { "Backspace", Normal, Backspace, {}, Press, "\x7f" },
        { "Control+Backspace", Normal, Backspace, mods(Control), Press, "\x08" },
        { "Backspace, backarrow mode", Backarrow, Backspace, {}, Press, "\x08" },
        { "Control+Backspace, backarrow mode", Backarrow, Backspace, mods(Control), Press, "\x7f" },
        { "Alt+Backspace", Normal, Backspace, mods(Alt), Press, "\x1b\x7f" },
        { "Numpad_5", Normal, Numpad_5, {}, Press, "5" },
        { "Numpad_5, keypad application", KeypadApp, Numpad_5, {}, Press, "\x1b[E" },
        { "Alt+Numpad_5, keypad application", KeypadApp, Numpad_5, mods(Alt), Press, "\x1b\x1b[E" },
        { "Alt+Numpad_5 with NumLock, keypad application", KeypadApp, Numpad_5, mods(Alt, NumLockOn), Press, "5" },
        { "Control+Numpad_Add has no modified form", Normal, Numpad_Add, mods(Control), Press, "+" },
        { "Numpad_Divide, keypad application", KeypadApp, Numpad_Divide, {}, Press, "\x1bOo" },
        { "Numpad_Enter, keypad application", KeypadApp, Numpad_Enter, {}, Press, "\x1bOM" },
        { "Numpad_Enter ignores automatic new line", NewLine, Numpad_Enter, {}, Press, "\r" },
        { "Numpad_Decimal, keypad application", KeypadApp, Numpad_Decimal, {}, Press, "\x1b[3~" },
        { "Numpad_Equal, keypad application", KeypadApp, Numpad_Equal, {}, Press, "\x1bOX" },
        { "Numpad_1, both application modes", BothApp, Numpad_1, {}, Press, "\x1bOF" },
        { "Numpad_9, keypad application", KeypadApp, Numpad_9, {}, Press, "\x1b[5~" },
        { "VolumeUp has no legacy form", Normal, VolumeUp, {}, Press, std::nullopt },
        { "MediaPlay has no legacy form", Normal, MediaPlay, {}, Press, std::nullopt },
        { "LeftShift has no legacy form", Normal, LeftShift, {}, Press, std::nullopt },
        { "Menu has no legacy form", Normal, Menu, {}, Press, std::nullopt },
        { "a key value past the last is taken, nothing sent", Normal, static_cast<Key>(95), {}, Press, "" },
        { "Control+Up ignores modifyOtherKeys", OtherKeys2, UpArrow, mods(Control), Press, "\x1b[1;5A" },
    };

    // Control maps a letter to its low five bits: 'a' is 97 and gives 0x01, 'Z' is 90 and gives
    // 0x1a. Some digits and signs have fixed results, such as '3' to ESC and '8' to 0x7f; a
    // character with no mapping is sent as itself, in UTF-8. Alt puts ESC in front, except with
    // Hyper held or for the BS character. The cases expecting a NUL byte pass an explicit length
    // of 1, because a string_view made from the literal alone would stop at the NUL and be empty.
    const KeyEventCase LegacyCharacters[] {
        { "a", Normal, Char { 'a' }, {}, Press, "a" },
        { "Release a", Normal, Char { 'a' }, {}, Release, std::nullopt },
        { "Shift+A", Normal, Char { 'A' }, mods(Shift), Press, "A" },
        { "Control+a", Normal, Char { 'a' }, mods(Control), Press, "\x01" },
        { "Control+Z", Normal, Char { 'Z' }, mods(Control), Press, "\x1a" },
        { "Control+Alt+a", Normal, Char { 'a' }, mods({ Control, Alt }), Press, "\x1b\x01" },
        { "Control+Shift+a", Normal, Char { 'a' }, mods({ Control, Shift }), Press, "a" },
        { "Control+Shift+2: Shift dropped, mapped", Normal, Char { '@' }, mods({ Control, Shift }), Press,
          std::string_view { "\0", 1 } },
        { "Control+space", Normal, Char { ' ' }, mods(Control), Press, std::string_view { "\0", 1 } },
        { "Control+3", Normal, Char { '3' }, mods(Control), Press, "\x1b" },
        { "Control+[", Normal, Char { '[' }, mods(Control), Press, "\x1b" },
        { "Control+backslash", Normal, Char { '\\' }, mods(Control), Press, "\x1c" },
        { "Control+]", Normal, Char { ']' }, mods(Control), Press, "\x1d" },
        { "Control+~", Normal, Char { '~' }, mods(Control), Press, "\x1e" },
        { "Control+?", Normal, Char { '?' }, mods(Control), Press, "\x1f" },
        { "Control+8", Normal, Char { '8' }, mods(Control), Press, "\x7f" },
        { "Control+1 maps to itself", Normal, Char { '1' }, mods(Control), Press, "1" },
        { "Control+= has no mapping", Normal, Char { '=' }, mods(Control), Press, "=" },
        { "Control+e acute has no mapping", Normal, Char { U'\u00e9' }, mods(Control), Press, "\xc3\xa9" },
        { "Control+TAB character", Normal, Char { '\t' }, mods(Control), Press, "\t" },
        { "Control+ESC character", Normal, Char { 0x1b }, mods(Control), Press, "\x1b" },
        { "Alt+x", Normal, Char { 'x' }, mods(Alt), Press, "\x1bx" },
        { "Alt+Shift+X", Normal, Char { 'X' }, mods({ Alt, Shift }), Press, "\x1bX" },
        { "Alt+e acute", Normal, Char { U'\u00e9' }, mods(Alt), Press, "\x1b\xc3\xa9" },
        { "Super+x", Normal, Char { 'x' }, mods(Super), Press, "x" },
        { "Hyper+Alt+x: no ESC", Normal, Char { 'x' }, mods({ Hyper, Alt }), Press, "x" },
        { "BS character", Normal, Char { 0x08 }, {}, Press, "\x7f" },
        { "Control+BS character", Normal, Char { 0x08 }, mods(Control), Press, "\x08" },
        { "Alt+BS character: no ESC", Normal, Char { 0x08 }, mods(Alt), Press, "\x7f" },
        { "BS character, backarrow mode", Backarrow, Char { 0x08 }, {}, Press, "\x08" },
        { "Shift+TAB character", Normal, Char { '\t' }, mods(Shift), Press, "\x1b[Z" },
        { "Alt+Shift+TAB character", Normal, Char { '\t' }, mods({ Alt, Shift }), Press, "\x1b\x1b[Z" },
        { "four-byte character", Normal, Char { U'\U0001F600' }, {}, Press, "\xf0\x9f\x98\x80" },
        { "a surrogate is no character", Normal, Char { 0xD800 }, {}, Press, std::nullopt },
        { "a value past U+10FFFF is no character", Normal, Char { 0x20009B }, {}, Press, std::nullopt },
        { "modifyOtherKeys: Control+a", OtherKeys2, Char { 'a' }, mods(Control), Press, "\x1b[27;5;97~" },
        { "modifyOtherKeys: Meta+a", OtherKeys2, Char { 'a' }, mods(Meta), Press, "\x1b[27;33;97~" },
        { "modifyOtherKeys: Control+Shift+A", OtherKeys2, Char { 'A' }, mods({ Control, Shift }), Press,
          "\x1b[27;6;65~" },
        { "modifyOtherKeys: Shift+A goes the legacy way", OtherKeys2, Char { 'A' }, mods(Shift), Press, "A" },
        { "modifyOtherKeys: a release goes the legacy way", OtherKeys2, Char { 'a' }, mods(Control), Release,
          std::nullopt },
        { "modifyOtherKeys 1 has no effect", { .modifyOtherKeys = 1 }, Char { 'a' }, mods(Control), Press, "\x01" },
        { "modifyOtherKeys yields to enhancement flags", { .modifyOtherKeys = 2, .enhancementFlags = 1 }, Char { 'a' },
          mods(Control), Press, "\x1b[97;5u" },
    };
    // clang-format on

    TEST(LegacyKeyboard, Keys)
    {
        // The modifier number in these sequences is 1 plus the modifier bits: Shift is 1, Alt 2,
        // Control 4 and Meta 32, so Control+Shift gives 6 and Meta gives 33. Any modifier forces
        // the ESC [ form even when cursor application mode is on. Alt goes into that number for
        // arrows and function keys, but becomes a leading ESC for Escape, Tab, Enter and
        // Backspace, which carry no number. The function key numbers have gaps, so they cannot be
        // computed by one addition: F5 is 15, F6 is 17, F11 is 23 and F15 is 28.
        for (auto const& test: LegacyKeys)
            expectEncodes(test);
    }

    // Characters take the overload with a KeyIdentity, so they can differ from the key of the same
    // name: Alt with the BS character sends a bare 0x7f, while Alt+Backspace sends ESC 0x7f.
    // Surrogates and values past U+10FFFF must be refused and not encoded. With level 2 of
    // modifyOtherKeys, Control+a becomes 27;5;97, where 5 is 1 plus 4 for Control and 97 is the
    // code of 'a'; enhancement flags take precedence over it and give 97;5u.
    TEST(LegacyKeyboard, Characters)
    {
        for (auto const& test: LegacyCharacters)
            expectEncodes(test);
    }

    // Raw replies, keys and characters share one queue, so the reader must get them in the order
    // in which they were generated, wherever a partial read happens to cut.
    TEST(PendingOutput, DrainsInOrderAcrossPartialConsumes)
    {
        InputGenerator generator;
        generator.generateRaw("\x1b[0n");
        generator.generate(UpArrow, {}, Press);
        generator.generate(U'x', {}, {}, Press);
        EXPECT_EQ(generator.peek(), "\x1b[0n\x1b[Ax");

        // Cuts inside the first sequence: ESC, '[' and '0' go, and the final 'n' stays at the
        // front.
        generator.consume(3);
        EXPECT_EQ(generator.peek(), "n\x1b[Ax");
        // New output goes behind what is left of the old, even after part of the queue has been
        // consumed.
        generator.generateRaw("!");
        EXPECT_EQ(generator.peek(), "n\x1b[Ax!");

        // Only six bytes are pending, so a count larger than that must empty the queue and not run
        // past its end.
        generator.consume(100);
        EXPECT_EQ(generator.peek(), "");
        // Consuming nothing from an empty queue must leave it usable.
        generator.consume(0);
        EXPECT_EQ(generator.peek(), "");
        // Output added after the oversized consume must be visible from its first byte; a read
        // position left beyond the end would hide it.
        generator.generateRaw("y");
        EXPECT_EQ(generator.peek(), "y");
    }

    // Compares the queue with a plain string that gets the same appends and erases. 200,000 bytes
    // pass through in total while only a small rest stays pending, so any storage that is shifted
    // or reused along the way has to keep that rest intact.
    TEST(PendingOutput, PartialDrainsKeepTheRestIntactWhileTheQueueMoves)
    {
        InputGenerator generator;
        std::string expected;
        for (int round = 0; round < 200; ++round)
        {
            // The letter changes each round and repeats only after 26, so bytes of a wrong or old
            // chunk show up in the comparison.
            auto const chunk = std::string(1000, static_cast<char>('a' + round % 26));
            generator.generateRaw(chunk);
            expected += chunk;
            // Always leave a little behind, so the queue is never empty.
            generator.consume(990);
            expected.erase(0, 990);
            // ASSERT ends the test at the first bad round; later rounds would only repeat the same
            // difference.
            ASSERT_EQ(generator.peek(), expected) << "round " << round;
        }
    }

    // Covers the limit on unread output. Output that does not fit is dropped as a whole, what is
    // already queued stays as it was, and output is accepted again once the reader has made room.
    TEST(PendingOutput, IsBoundedAndRecoversOnceDrained)
    {
        InputGenerator generator;
        // Leaves room for exactly two bytes.
        std::string const block(InputGenerator::MaxPendingBytes - 2, 'x');
        EXPECT_TRUE(generator.generateRaw(block));
        // Fills the queue to exactly MaxPendingBytes, which is still allowed; the next single byte
        // is one too many.
        EXPECT_TRUE(generator.generateRaw("ab"));
        EXPECT_FALSE(generator.generateRaw("c"));
        // A key event reports the full queue through its return value too, although UpArrow would
        // be taken otherwise.
        EXPECT_FALSE(generator.generate(UpArrow, {}, Press));
        // With brackets on, a paste consists of a start mark, the text and an end mark, and none
        // of the three may get into the full queue.
        generator.setBracketedPaste(true);
        generator.generatePaste("text");
        EXPECT_EQ(generator.peek().size(), InputGenerator::MaxPendingBytes);
        // The size alone would not show overwritten bytes, so the tail is checked as well: the
        // last 'x' of the block, then "ab".
        EXPECT_EQ(generator.peek().substr(generator.peek().size() - 3), "xab");

        // Frees ten bytes, more than the three that the following arrow key needs.
        generator.consume(10);
        EXPECT_TRUE(generator.generate(UpArrow, {}, Press));
        // The arrow sequence follows directly on the old 'b', so nothing of the refused output was
        // kept in between.
        EXPECT_EQ(generator.peek().substr(generator.peek().size() - 4), "b\x1b[A");
    }

    // Moves the modes away from their defaults, resets, and then checks them twice: through the
    // getters, and through the bytes that keys produce. Output not yet read and the wheel repeat
    // count are deliberately outside what reset() clears.
    TEST(InputGeneratorReset, RestoresModesAndKeepsPendingOutputAndWheelRepeat)
    {
        InputGenerator generator;
        KeyboardModes { .cursorKeys = KeyMode::Application,
                        .numpadKeys = KeyMode::Application,
                        .backarrow = true,
                        .automaticNewLine = true,
                        .modifyOtherKeys = 2,
                        .enhancementFlags = 8 }
            .applyTo(generator);
        // A second level on top of the one pushed by applyTo, so that reset() has more than one to
        // clear.
        generator.pushEnhancementFlags(KeyboardEnhancementFlag::ReportEventTypes);
        // Has to come before setMouseWheelMode(), because enabling a protocol sets the wheel mode
        // back to Default. In the other order the later check of the wheel mode would pass without
        // reset() doing anything.
        generator.setMouseProtocol(MouseProtocol::AnyEventTracking, true);
        generator.setMouseTransport(MouseTransport::SGR);
        generator.setMouseWheelMode(MouseWheelMode::ApplicationCursorKeys);
        generator.setMouseWheelRepeat(3);
        generator.setPassiveMouseTracking(true);
        generator.setBracketedPaste(true);
        generator.setGenerateFocusEvents(true);
        // applyTo() has already switched this mode off, since the field was left at false, so it
        // is turned on here separately.
        generator.setWin32InputMode(true);
        generator.generateRaw("pending");

        generator.reset();

        EXPECT_EQ(generator.peek(), "pending");
        EXPECT_EQ(generator.mouseWheelRepeat(), 3u);
        EXPECT_FALSE(generator.mouseReporting());
        EXPECT_EQ(generator.mouseTransport(), MouseTransport::Default);
        EXPECT_EQ(generator.mouseWheelMode(), MouseWheelMode::Default);
        EXPECT_FALSE(generator.passiveMouseTracking());
        EXPECT_FALSE(generator.bracketedPaste());
        EXPECT_FALSE(generator.generateFocusEvents());
        EXPECT_FALSE(generator.win32InputMode());
        EXPECT_EQ(generator.modifyOtherKeys(), 0);
        EXPECT_EQ(generator.currentEnhancementFlags(), KeyboardEnhancementFlags {});
        // Popping after the reset would bring up an older level if one had survived. The flags
        // must stay empty, also with no pushed level to remove.
        generator.popEnhancementFlags(1);
        EXPECT_EQ(generator.currentEnhancementFlags(), KeyboardEnhancementFlags {}) << "the bottom level was left";

        // Removes the seven bytes of "pending", so that only the output of the keys below is
        // compared.
        generator.consume(7);
        generator.generate(UpArrow, {}, Press);
        generator.generate(Numpad_5, {}, Press);
        generator.generate(Backspace, {}, Press);
        generator.generate(Enter, {}, Press);
        generator.generate(U'a', {}, mods(Control), Press);
        // Each key would send something else if its mode had survived: ESC O A for the arrow, ESC
        // [ E for Numpad_5, 0x08 for Backspace, CR LF for Enter and ESC [ 27;5;97 ~ for Control+a.
        EXPECT_EQ(printable(drain(generator)), printable("\x1b[A5\x7f\r\x01"));
    }

    // Both setters work on one state: a value set through setApplicationKeypadMode() is read back
    // by numpadKeysMode(), and setNumpadKeysMode() can undo it.
    TEST(InputGeneratorModes, ApplicationKeypadModeIsTheNumpadKeysMode)
    {
        InputGenerator generator;
        generator.setApplicationKeypadMode(true);
        EXPECT_EQ(generator.numpadKeysMode(), KeyMode::Application);
        generator.setNumpadKeysMode(KeyMode::Normal);
        generator.generate(Numpad_Add, {}, Press);
        EXPECT_EQ(drain(generator), "+");
    }

} // namespace
} // namespace vtengine::testing
