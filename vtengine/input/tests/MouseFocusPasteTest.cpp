// Mouse reports in every protocol and transport, wheel steps as cursor keys, focus reports and
// pasted text.

#include "InputTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace vtengine::testing
{
namespace
{

    using enum Modifier;
    using enum MouseButton;
    using enum MouseProtocol;
    using enum MouseTransport;

    enum class Action
    {
        Press,
        Release,
        Move,
    };

    struct Step
    {
        Action action;
        MouseButton button = Left;
        int line = 0;
        int column = 0;
        Modifiers modifiers {};
        // Used in place of the cell by the SGRPixels transport, which sends these numbers without
        // adding 1.
        PixelCoordinate pixels {};
        // Passed on to the generator, where it shows only with passive tracking, as a last
        // parameter of 1 or 0.
        bool uiHandled = false;
        // The expected return value, which is separate from the bytes: a move under NormalTracking
        // is taken, yet sends nothing.
        bool handled = true;
    };

    // The mouse settings of a case. The defaults suit a plain SGR press and release report.
    struct MouseModes
    {
        // Without a value no protocol is enabled, so the generator keeps its initial state with
        // reporting off.
        std::optional<MouseProtocol> protocol = NormalTracking;
        MouseTransport transport = SGR;
        bool passive = false;
        MouseWheelMode wheelMode = MouseWheelMode::Default;
        // How many cursor keys one wheel step sends. 3 gives three sequences, and 0 still gives
        // one.
        uint32_t wheelRepeat = 1;
    };

    // The steps run in order on one generator, so held buttons and the last position carry over
    // from step to step. expected holds the bytes of all steps joined together.
    struct MouseCase
    {
        std::string_view name;
        MouseModes modes;
        std::vector<Step> steps;
        std::string_view expected;
    };

    Step press(MouseButton button, int line = 0, int column = 0, Modifiers modifiers = {})
    {
        return { Action::Press, button, line, column, modifiers };
    }
    Step release(MouseButton button, int line = 0, int column = 0)
    {
        return { Action::Release, button, line, column };
    }
    // Moves name no button; which one a drag reports depends on the presses and releases before
    // it.
    Step move(int line, int column, bool handled = true)
    {
        return { .action = Action::Move, .line = line, .column = column, .handled = handled };
    }
    // Marks a step that the generator must turn down with a false return.
    Step refused(Step step)
    {
        step.handled = false;
        return step;
    }
    Step withPixels(Step step, int x, int y)
    {
        step.pixels = { x, y };
        return step;
    }
    Step uiHandled(Step step)
    {
        step.uiHandled = true;
        return step;
    }

    // The button code is 0 for Left, 1 for Middle and 2 for Right, plus 4 for Shift, 8 for Super
    // and 16 for Control. Shift, Control and Super with Left therefore give 28. The final letter
    // is M for a press and m for a release, so a release can still name its button.
    constexpr MouseModes Sgr { NormalTracking, SGR };
    // Each value is one byte with 32 added, and positions also count from 1. Column 9 becomes 42,
    // or 0x2a; column 222 becomes 255, the last that fits, so 223 is dropped. A release cannot
    // name its button and uses code 3, sent as '#'.
    constexpr MouseModes Classic { NormalTracking, Default };
    // Same numbers as Default, but written as UTF-8. Column 94 gives 127 and takes one byte,
    // column 95 gives 128 and takes two. Column 2014 gives 2047, the largest two-byte value, so
    // 2015 is dropped.
    constexpr MouseModes Utf8 { NormalTracking, Extended };
    // Reports moves only while a button is held and only when the cell changes, with 32 added to
    // the button code. With Middle and Right both held the move gives 34, which is 32 plus 2 for
    // Right. Wheel steps do not count as held buttons.
    constexpr MouseModes ButtonSgr { ButtonTracking, SGR };
    constexpr MouseModes ButtonClassic { ButtonTracking, Default };
    // A move without a button is reported as 35, which is 32 plus 3 for no button. A fresh
    // generator starts at cell 0,0, so a first move to that cell is no change and is refused.
    constexpr MouseModes AnySgr { AnyEventTracking, SGR };
    // Positions and button codes go out as decimal numbers without the added 32. Releases and
    // moves are taken but send nothing.
    constexpr MouseModes AnyUrxvt { AnyEventTracking, URXVT };
    // Moves within one cell are still reported, because the pixel position can change while the
    // cell does not.
    constexpr MouseModes AnyPixels { AnyEventTracking, SGRPixels };
    // Releases and moves are taken under this protocol, although only the press sends bytes.
    constexpr MouseModes X10Sgr { X10, SGR };
    constexpr MouseModes HighlightSgr { HighlightTracking, SGR };
    constexpr MouseModes Off { std::nullopt, SGR };
    // Passive tracking adds a fourth number to the SGR report: 1 if the step was handled by the
    // UI, 0 if not.
    constexpr MouseModes Passive { ButtonTracking, SGR, true };

    // clang-format off
    const MouseCase MouseCases[] {
        { "SGR Left press and release", Sgr, { press(Left), release(Left) }, "\x1b[<0;1;1M\x1b[<0;1;1m" },
        { "SGR Right and Middle", Sgr, { press(Right), press(Middle) }, "\x1b[<2;1;1M\x1b[<1;1;1M" },
        { "SGR release names the button", Sgr, { release(Right, 1, 2) }, "\x1b[<2;3;2m" },
        { "SGR modifiers", Sgr,
          { press(Left, 0, 0, Shift), press(Left, 0, 0, Control), press(Left, 0, 0, Alt), press(Left, 0, 0, Super),
            press(Left, 0, 0, { Hyper, Meta }), press(Left, 0, 0, { Shift, Control, Super }) },
          "\x1b[<4;1;1M\x1b[<16;1;1M\x1b[<0;1;1M\x1b[<8;1;1M\x1b[<0;1;1M\x1b[<28;1;1M" },
        { "SGR wheel codes", Sgr, { press(WheelUp), press(WheelDown), press(WheelLeft), press(WheelRight) },
          "\x1b[<64;1;1M\x1b[<65;1;1M\x1b[<67;1;1M\x1b[<66;1;1M" },
        { "SGR position", Sgr, { press(Left, 4, 9) }, "\x1b[<0;10;5M" },
        { "SGR far position", Sgr, { press(Left, 9999, 2147483647) }, "\x1b[<0;2147483648;10000M" },
        { "negative cell is dropped", Sgr, { press(Left, -1, 3), press(Left, 3, -1) }, "" },
        { "NormalTracking takes a move and sends nothing", Sgr, { move(1, 1) }, "" },
        { "Default press and release", Classic, { press(Left, 4, 9), release(Left, 4, 9) },
          "\x1b[M\x20\x2a\x25\x1b[M\x23\x2a\x25" },
        { "Default column 222 is the last", Classic, { press(Left, 0, 222) }, "\x1b[M \xff!" },
        { "Default column 223 is dropped", Classic, { press(Left, 0, 223), press(Left, 223, 0) }, "" },
        { "Default highest button byte", Classic, { press(WheelLeft, 0, 0, { Shift, Control, Super }) },
          "\x1b[M\x7f!!" },
        { "Extended column 94 and 95", Utf8, { press(Left, 0, 94), press(Left, 0, 95) },
          "\x1b[M \x7f!\x1b[M \xc2\x80!" },
        { "Extended column 2014 is the last", Utf8, { press(Left, 0, 2014) }, "\x1b[M \xdf\xbf!" },
        { "Extended line 2015 is dropped", Utf8, { press(Left, 2015, 0), press(Left, 0, 2015) }, "" },
        { "Extended release uses 3", Utf8, { release(Right, 0, 0) }, "\x1b[M#!!" },
        { "ButtonTracking drag", ButtonSgr, { press(Left), move(0, 1), release(Left, 0, 1) },
          "\x1b[<0;1;1M\x1b[<32;2;1M\x1b[<0;2;1m" },
        { "ButtonTracking move without a button", ButtonSgr, { move(0, 1, false) }, "" },
        { "ButtonTracking move within the cell", ButtonSgr, { press(Left, 2, 2), move(2, 2, false) },
          "\x1b[<0;3;3M" },
        { "ButtonTracking reports the lowest held button", ButtonSgr, { press(Middle), press(Right), move(0, 1) },
          "\x1b[<1;1;1M\x1b[<2;1;1M\x1b[<34;2;1M" },
        { "ButtonTracking Default release uses 3", ButtonClassic, { press(Right), release(Right) },
          "\x1b[M\"!!\x1b[M#!!" },
        { "wheel steps are not held", ButtonSgr, { press(WheelUp), move(0, 1, false) }, "\x1b[<64;1;1M" },
        { "AnyEventTracking move without a button", AnySgr, { move(0, 1) }, "\x1b[<35;2;1M" },
        { "AnyEventTracking move to the same cell", AnySgr, { move(0, 0, false) }, "" },
        { "X10 reports presses only", X10Sgr, { press(Left), release(Left), move(1, 1) }, "\x1b[<0;1;1M" },
        { "HighlightTracking is not supported", HighlightSgr,
          { refused(press(Left)), refused(release(Left)), move(1, 1, false) }, "" },
        { "reporting off", Off, { refused(press(Left)), refused(release(Left)), move(1, 1, false) }, "" },
        { "URXVT press without 32", AnyUrxvt, { press(Left), press(Left, 0, 0, Shift), press(Left, 0, 5000) },
          "\x1b[0;1;1M\x1b[4;1;1M\x1b[0;5001;1M" },
        { "URXVT sends no releases or moves", AnyUrxvt, { release(Left), move(3, 3) }, "" },
        { "SGR-Pixels release uses 3", AnyPixels, { withPixels(release(Left), 120, 48) }, "\x1b[<3;120;48m" },
        { "SGR-Pixels move within the cell", AnyPixels, { withPixels(move(0, 0), 5, 7) }, "\x1b[<35;5;7M" },
        { "SGR-Pixels negative pixels are dropped", AnyPixels, { withPixels(press(Left), -1, 4) }, "" },
        { "passive tracking digit", Passive, { uiHandled(press(Left)), press(Right) },
          "\x1b[<0;1;1;1M\x1b[<2;1;1;0M" },
        { "passive tracking keeps wheel reports",
          { ButtonTracking, SGR, true, MouseWheelMode::NormalCursorKeys }, { press(WheelUp) }, "\x1b[<64;1;1;0M" },
        { "wheel as cursor keys, reporting off",
          { std::nullopt, SGR, false, MouseWheelMode::NormalCursorKeys, 3 }, { press(WheelDown) },
          "\x1b[B\x1b[B\x1b[B" },
        { "wheel as application cursor keys, repeat 0",
          { std::nullopt, SGR, false, MouseWheelMode::ApplicationCursorKeys, 0 }, { press(WheelUp) }, "\x1bOA" },
        { "sideways wheel is never a cursor key",
          { std::nullopt, SGR, false, MouseWheelMode::NormalCursorKeys }, { refused(press(WheelLeft)) }, "" },
    };
    // clang-format on

    TEST(MouseEncoding, Reports)
    {
        for (auto const& test: MouseCases)
        {
            SCOPED_TRACE(test.name);
            // A new generator for each case keeps held buttons and the last position from leaking
            // into the next one.
            InputGenerator generator;
            if (test.modes.protocol)
                generator.setMouseProtocol(*test.modes.protocol, true);
            generator.setMouseTransport(test.modes.transport);
            generator.setPassiveMouseTracking(test.modes.passive);
            // Must follow setMouseProtocol(), since enabling a protocol puts the wheel mode back
            // to Default and would undo this setting.
            generator.setMouseWheelMode(test.modes.wheelMode);
            generator.setMouseWheelRepeat(test.modes.wheelRepeat);
            for (size_t i = 0; i < test.steps.size(); ++i)
            {
                auto const& step = test.steps[i];
                auto const cell = CellLocation { LineOffset(step.line), ColumnOffset(step.column) };
                bool handled = false;
                switch (step.action)
                {
                    case Action::Press:
                        handled = generator.generateMousePress(step.modifiers, step.button, cell, step.pixels,
                                                               step.uiHandled);
                        break;
                    case Action::Release:
                        handled = generator.generateMouseRelease(step.modifiers, step.button, cell, step.pixels,
                                                                 step.uiHandled);
                        break;
                    case Action::Move:
                        handled = generator.generateMouseMove(step.modifiers, cell, step.pixels, step.uiHandled);
                        break;
                }
                // The step number is printed because a case can hold several steps under one trace
                // name.
                EXPECT_EQ(handled, step.handled) << "step " << i;
            }
            // The bytes are compared once after all steps, so a report that is missing, extra or
            // out of order fails the case.
            EXPECT_EQ(printable(drain(generator)), printable(test.expected));
        }
    }

    // Enabling and disabling are not symmetric: enabling also resets the wheel mode, while
    // disabling leaves it alone.
    TEST(MouseEncoding, ProtocolSwitches)
    {
        InputGenerator generator;
        generator.setMouseWheelMode(MouseWheelMode::NormalCursorKeys);
        generator.setMouseProtocol(ButtonTracking, true);
        EXPECT_EQ(generator.mouseWheelMode(), MouseWheelMode::Default) << "enabling resets the wheel mode";
        EXPECT_EQ(generator.mouseProtocol(), ButtonTracking);

        // Set again, because the enabling call above cleared it and the last check needs a value
        // other than Default.
        generator.setMouseWheelMode(MouseWheelMode::NormalCursorKeys);
        // X10 is not the active protocol here, yet switching it off ends the ButtonTracking
        // reports too.
        generator.setMouseProtocol(X10, false);
        EXPECT_FALSE(generator.mouseReporting()) << "disabling any protocol turns reporting off";
        EXPECT_EQ(generator.mouseWheelMode(), MouseWheelMode::NormalCursorKeys);
    }

    // Turns reporting off while Left is held and back on after the pointer has moved and the
    // button was released. No drag may be reported afterwards for a button that is no longer down.
    TEST(MouseEncoding, PositionAndReleasesAreTrackedWhileReportingIsOff)
    {
        InputGenerator generator;
        auto const at = [](int line, int column) { return CellLocation { LineOffset(line), ColumnOffset(column) }; };
        generator.setMouseProtocol(ButtonTracking, true);
        EXPECT_TRUE(generator.generateMousePress({}, Left, at(0, 0), {}, false));
        // From here to the next enabling call each event is refused and sends nothing.
        generator.setMouseProtocol(ButtonTracking, false);
        EXPECT_FALSE(generator.generateMouseMove({}, at(3, 3), {}, false));
        EXPECT_FALSE(generator.generateMouseRelease({}, Left, at(3, 3), {}, false));
        // A press that is refused must not count as held later on either.
        EXPECT_FALSE(generator.generateMousePress({}, Right, at(3, 3), {}, false));
        generator.setMouseProtocol(ButtonTracking, true);
        EXPECT_FALSE(generator.generateMouseMove({}, at(3, 3), {}, false)) << "the last position moved while off";
        // Column 4 is a new cell, so the move would be reported as a drag if Left or Right still
        // counted as held.
        EXPECT_FALSE(generator.generateMouseMove({}, at(3, 4), {}, false)) << "no button is held";
        EXPECT_EQ(printable(drain(generator)), printable("\x1b[M !!"));
    }

    TEST(FocusEvents, OnlyWhileEnabled)
    {
        InputGenerator generator;
        EXPECT_FALSE(generator.generateFocusInEvent());
        EXPECT_FALSE(generator.generateFocusOutEvent());
        EXPECT_EQ(generator.peek(), "");
        generator.setGenerateFocusEvents(true);
        EXPECT_TRUE(generator.generateFocusInEvent());
        EXPECT_TRUE(generator.generateFocusOutEvent());
        EXPECT_EQ(printable(drain(generator)), printable("\x1b[I\x1b[O"));
    }

    // Bracketed paste drops ESC and C1 controls, both as raw bytes 0x80 to 0x9F and as 0xC2 pairs,
    // but keeps such bytes where they belong to a well-formed UTF-8 character. This is judged on
    // the text as pasted: in E2 1B 80 9C the bytes after the ESC do not join E2 to form a
    // character, so only E2 remains. An encoded surrogate is not well-formed either and loses its
    // 0x80, while 0xA0 lies above the range and stays.
    struct PasteCase
    {
        std::string_view name;
        // Some literals in the table are split in two because a hex escape takes in every hex
        // digit that follows: "\x1b" directly before "b" would be read as one longer escape.
        std::string_view text;
        std::string_view bracketed; // the text between the brackets
    };

    // clang-format off
    const PasteCase PasteCases[] {
        { "ESC and a UTF-8 C1", "a\x1b" "b\xc2\x9b" "c", "abc" },
        { "raw 8-bit CSI", "x\x9b" "201~y", "x201~y" },
        { "raw C1 range", "\x80\x8f\x90\x9f", "" },
        { "0xC2 at the end stays", "ab\xc2", "ab\xc2" },
        { "0xC2 before other bytes stays", "\xc2" "A\xc2\xa0", "\xc2" "A\xc2\xa0" },
        { "0xC2 before a C1 pair", "\xc2\xc2\x9b", "\xc2" },
        { "characters with continuation bytes 0x80-0x9F", "\xe2\x80\x9c\xc3\x9b\xf0\x9f\x98\x80",
          "\xe2\x80\x9c\xc3\x9b\xf0\x9f\x98\x80" },
        { "overlong C1 loses its C1 byte", "\xc1\x9b\xe0\x82\x9b", "\xc1\xe0" },
        { "ESC inside a broken sequence", "\xe2\x1b\x80\x9c", "\xe2" },
        { "C0 controls and other bytes pass", "a\r\nb\t\x07\x18\x1a\x7f\xff\xa0", "a\r\nb\t\x07\x18\x1a\x7f\xff\xa0" },
        { "encoded surrogate", "\xed\xa0\x80", "\xed\xa0" },
    };
    // clang-format on

    TEST(Paste, BracketedPasteRemovesWhatCouldStartOrEndASequence)
    {
        for (auto const& test: PasteCases)
        {
            SCOPED_TRACE(test.name);
            // The brackets are off in a new generator, so the first paste shows that the filter
            // belongs to bracketed mode alone.
            InputGenerator generator;
            generator.generatePaste(test.text);
            EXPECT_EQ(printable(drain(generator)), printable(test.text)) << "unbracketed paste is unchanged";

            generator.setBracketedPaste(true);
            generator.generatePaste(test.text);
            // The drain above emptied the queue, so only the second paste is compared here. The
            // two marks are added by the generator after filtering, so their own ESC bytes remain.
            EXPECT_EQ(printable(drain(generator)),
                      printable(std::string("\x1b[200~").append(test.bracketed).append("\x1b[201~")));
        }
    }

    TEST(Paste, EmptyPasteSendsNothing)
    {
        InputGenerator generator;
        // With brackets on, an empty paste could still send the two marks; it must send neither.
        generator.setBracketedPaste(true);
        generator.generatePaste("");
        EXPECT_EQ(generator.peek(), "");
    }

} // namespace
} // namespace vtengine::testing
