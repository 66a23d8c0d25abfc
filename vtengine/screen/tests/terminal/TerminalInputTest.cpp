// Keys, characters, mouse, focus and paste from the host reach the child as the bytes the input
// encoders give; user-defined keys replace a function key's bytes.

#include "TerminalTestSupport.h"

#include <core/log/ScopedCapture.h>

#include <gtest/gtest.h>

namespace vtengine::test
{
namespace
{

auto const Shift = KeyboardModifiers { Modifiers(Modifier::Shift), {} };

// A fresh terminal for each test, so modes set by one cannot leak into another.
std::unique_ptr<Terminal> smallTerminal()
{
    return makeTerminal(PageSize { LineCount(5), ColumnCount(20) });
}

// Passes on whether the terminal handled the key, which is not the same as whether it produced
// bytes.
bool press(Terminal& terminal, Key key, KeyboardModifiers modifiers = {})
{
    return terminal.sendKeyEvent(key, modifiers, KeyboardEventType::Press, 0);
}

// While the mode is set, keys, characters, pastes and hints are swallowed: the calls report the
// event as handled, yet nothing is queued. The Enter after the reset shows that input flows again
// and that nothing dropped earlier is delivered late.
TEST(TerminalInput, KeyboardActionModeDropsEveryKindOfInput)
{
    auto const terminal = smallTerminal();
    // Mode 2 without a question mark is the ANSI keyboard action mode; h sets it and l resets it.
    terminal->writeToScreen("\x1b[2h");
    EXPECT_TRUE(press(*terminal, Key::Enter)) << "a dropped key is still handled";
    EXPECT_TRUE(terminal->sendCharEvent(U'a', KeyIdentity {}, {}, KeyboardEventType::Press, 0));
    terminal->sendPaste("pasted");
    terminal->typeHint("hint");
    EXPECT_EQ("", terminal->takePendingOutput());
    terminal->writeToScreen("\x1b[2l");
    press(*terminal, Key::Enter);
    EXPECT_EQ("\r", terminal->takePendingOutput());
}

TEST(TerminalInput, RepeatsNeedAutoRepeat)
{
    auto const terminal = smallTerminal();
    terminal->writeToScreen("\x1b[?8l");
    EXPECT_TRUE(terminal->sendKeyEvent(Key::UpArrow, {}, KeyboardEventType::Repeat, 0));
    EXPECT_EQ("", terminal->takePendingOutput());
    // A first press still gets through with auto-repeat off; only repeats are held back.
    press(*terminal, Key::UpArrow);
    EXPECT_EQ("\x1b[A", terminal->takePendingOutput());
    // Application cursor keys are switched on together with auto-repeat, so the repeat must arrive
    // as ESC O A instead of ESC [ A. It is therefore encoded by the modes in force when it
    // happens.
    terminal->writeToScreen("\x1b[?8h\x1b[?1h");
    terminal->sendKeyEvent(Key::UpArrow, {}, KeyboardEventType::Repeat, 0);
    EXPECT_EQ("\x1bOA", terminal->takePendingOutput());
}

TEST(TerminalInput, UserDefinedKeysReplaceUnmodifiedFunctionKeys)
{
    auto const capture = core::log::ScopedCapture("vt.parser");
    auto const terminal = smallTerminal();
    // Each definition is a key number, a slash and hexadecimal byte pairs: 17 is F6 and 41 42 43
    // spell ABC, 18 is F7 and 44 is D. The first flag clears the old definitions, the second locks
    // the table.
    terminal->programUserDefinedKeys(true, false, "17/414243;18/44");
    press(*terminal, Key::F6);
    EXPECT_EQ("ABC", terminal->takePendingOutput());
    press(*terminal, Key::F7);
    EXPECT_EQ("D", terminal->takePendingOutput());
    // Shift bypasses the definition: F6 falls back to its own sequence, with 2 as the parameter
    // for Shift. F8 has no definition and keeps its usual bytes.
    press(*terminal, Key::F6, Shift);
    EXPECT_EQ("\x1b[17;2~", terminal->takePendingOutput());
    press(*terminal, Key::F8);
    EXPECT_EQ("\x1b[19~", terminal->takePendingOutput());

    // A malformed definition ends the list; clearing drops the old ones first.
    terminal->programUserDefinedKeys(true, false, "17/41;bad;18/42");
    // F6 has the new text A. F7 sends its default bytes, as its old D was cleared and its new
    // definition stands behind the malformed one.
    press(*terminal, Key::F6);
    press(*terminal, Key::F7);
    EXPECT_EQ("A\x1b[18~", terminal->takePendingOutput());
    EXPECT_TRUE(capture.lines().empty());
}

TEST(TerminalInput, UserDefinedKeysAreBoundedAndLockable)
{
    auto const capture = core::log::ScopedCapture("vt.parser");
    auto const terminal = smallTerminal();
    // Only F6 to F20 take definitions; a definition past the key space is refused, not cut.
    auto const big = std::string(2 * (Terminal::UserDefinedKeySpace - 2), 'A');
    // Two hexadecimal digits make a byte, so key 17 takes all but 2 bytes of the space. The 4
    // bytes for key 18 do not fit, while the 2 bytes for key 19 fill the rest exactly. A refused
    // definition does not end the list, unlike a malformed one.
    terminal->programUserDefinedKeys(true, false, "99/41;17/" + big + ";18/" + std::string(8, 'B') + ";19/4344");
    EXPECT_EQ(std::nullopt, terminal->userDefinedKey(99));
    EXPECT_EQ(Terminal::UserDefinedKeySpace - 2, terminal->userDefinedKey(17)->size());
    EXPECT_EQ(std::nullopt, terminal->userDefinedKey(18));
    EXPECT_EQ("CD", terminal->userDefinedKey(19));
    EXPECT_EQ((std::vector<std::string> {
                  "DECUDK: key 99 cannot be defined; only F6 to F20 can.",
                  fmt::format("DECUDK: the definition of key 18 (4 bytes) does not fit into the {} bytes of key space.",
                              Terminal::UserDefinedKeySpace),
              }),
              capture.lines());

    // The table is full at this point, so the clear has to come before the new definition for key
    // 20 to fit. The lock takes effect after this call's own definition is stored.
    terminal->programUserDefinedKeys(true, true, "20/45");
    // The lock also stops the clear that this call asks for, which is why key 20 survives.
    terminal->programUserDefinedKeys(true, false, "21/46");
    EXPECT_EQ("E", terminal->userDefinedKey(20)) << "the locked table took a definition";
    EXPECT_EQ(std::nullopt, terminal->userDefinedKey(21));
    // The literal is split because c is a hexadecimal digit and would otherwise become part of the
    // \x1b escape.
    terminal->writeToScreen("\x1b" "c");
    EXPECT_EQ(std::nullopt, terminal->userDefinedKey(20)) << "a hard reset clears the keys and their lock";
    terminal->programUserDefinedKeys(true, false, "21/46");
    EXPECT_EQ("F", terminal->userDefinedKey(21));
}

TEST(TerminalInput, MouseReportsGoToTheChildOnlyWhileAProtocolIsOn)
{
    auto const terminal = smallTerminal();
    auto const cell = CellLocation { LineOffset(2), ColumnOffset(3) };
    EXPECT_FALSE(terminal->sendMousePressEvent({}, MouseButton::Left, cell, {}, false));
    EXPECT_EQ("", terminal->takePendingOutput());

    terminal->writeToScreen("\x1b[?1000h\x1b[?1006h");
    EXPECT_TRUE(terminal->sendMousePressEvent({}, MouseButton::Left, cell, {}, false));
    EXPECT_TRUE(terminal->sendMouseReleaseEvent({}, MouseButton::Left, {}, false));
    EXPECT_EQ("\x1b[<0;4;3M\x1b[<0;4;3m", terminal->takePendingOutput());

    // Passive tracking reports the press but leaves it to the host as well.
    terminal->writeToScreen("\x1b[?2029h");
    // False tells the host to act on the press too, although the child gets its report, here with
    // an extra field at the end.
    EXPECT_FALSE(terminal->sendMousePressEvent({}, MouseButton::Left, cell, {}, false));
    EXPECT_EQ("\x1b[<0;4;3;0M", terminal->takePendingOutput());

    // Tracking must be off here, or the wheel would be reported as a mouse button instead of
    // becoming a cursor key.
    terminal->writeToScreen("\x1b[?2029l\x1b[?1000l\x1b[?1049h");
    terminal->sendMousePressEvent({}, MouseButton::WheelUp, cell, {}, false);
    EXPECT_EQ("\x1b[A", terminal->takePendingOutput()) << "the wheel scrolls the alternate screen by cursor keys";
}

TEST(TerminalInput, FocusAndBracketedPaste)
{
    auto const capture = core::log::ScopedCapture("vt.session");
    auto const terminal = smallTerminal();
    EXPECT_FALSE(terminal->sendFocusInEvent());
    terminal->writeToScreen("\x1b[?1004h\x1b[?2004h");
    // Focus reports need mode 1004, so the focus-in before it was set returned false. The expected
    // output below starts with the focus-out report, which shows that the earlier event queued
    // nothing.
    EXPECT_TRUE(terminal->sendFocusOutEvent());
    EXPECT_FALSE(terminal->focused());
    terminal->sendPaste("x\ny");
    EXPECT_EQ("\x1b[O\x1b[200~x\ny\x1b[201~", terminal->takePendingOutput());
    // The hint contains the sequence that ends a bracketed paste. Whatever followed it would count
    // as typed keys, so the whole hint is refused and logged.
    terminal->typeHint("ls\x1b[201~");
    EXPECT_EQ("", terminal->takePendingOutput());
    EXPECT_EQ((std::vector<std::string> { "Not typing the hint \"ls\\e[201~\": a shell would read part of it as keys." }),
              capture.lines());
}

} // namespace
} // namespace vtengine::test
