// Win32 input records.

#include "InputTestSupport.h"

#include <gtest/gtest.h>

namespace vtengine::testing
{
namespace
{

    using enum Modifier;
    using enum Key;

    // A record is CSI, then virtual key, scan code, character, key down, control state and repeat
    // count, closed by an underscore. The rows expect 0 for the scan code and 1 for the count, so
    // a repeat looks just like a press. The control state is a sum of bits: Alt 2, Control 8,
    // Shift 16, NumLock 32, CapsLock 128, and 256 for an enhanced key. Control+Alt+Delete is thus
    // 256 + 8 + 2 = 266, and F1 with Shift and both locks is 16 + 32 + 128 = 176.
    constexpr KeyboardModes Win32 { .win32 = true };
    // Neither the enhancement flags nor modifyOtherKeys apply while win32 input mode is on.
    constexpr KeyboardModes Win32Over { .cursorKeys = KeyMode::Application,
                                        .modifyOtherKeys = 2,
                                        .enhancementFlags = 8 | 2 | 1,
                                        .win32 = true };

    // clang-format off
    const KeyEventCase Win32Records[] {
        { "Up", Win32, UpArrow, {}, Press, "\x1b[38;0;0;1;256;1_" },
        { "release of Up", Win32, UpArrow, {}, Release, "\x1b[38;0;0;0;256;1_" },
        { "repeat of Up is a key-down", Win32, UpArrow, {}, Repeat, "\x1b[38;0;0;1;256;1_" },
        { "Control+Alt+Delete", Win32, Delete, mods({ Control, Alt }), Press, "\x1b[46;0;0;1;266;1_" },
        { "Shift with both locks", Win32, F1, mods(Shift, NumLockOn | CapsLockOn), Press, "\x1b[112;0;0;1;176;1_" },
        { "Super, Hyper and Meta have no bits", Win32, F2, mods({ Super, Hyper, Meta }), Press,
          "\x1b[113;0;0;1;0;1_" },
        { "release of LeftShift drops Shift", Win32, LeftShift, mods(Shift), Release, "\x1b[16;0;0;0;0;1_" },
        { "press of LeftShift keeps Shift", Win32, LeftShift, mods(Shift), Press, "\x1b[16;0;0;1;16;1_" },
        { "release of RightControl drops Control", Win32, RightControl, mods({ Control, Shift }), Release,
          "\x1b[17;0;0;0;272;1_" },
        { "release of LeftAlt drops Alt", Win32, LeftAlt, mods(Alt), Release, "\x1b[18;0;0;0;0;1_" },
        { "release of CapsLock keeps the lock", Win32, CapsLock, mods({}, CapsLockOn), Release,
          "\x1b[20;0;0;0;128;1_" },
        { "Numpad_5 without NumLock", Win32, Numpad_5, {}, Press, "\x1b[101;0;0;1;0;1_" },
        { "Numpad_5 with NumLock", Win32, Numpad_5, mods({}, NumLockOn), Press, "\x1b[101;0;53;1;32;1_" },
        { "Numpad_Decimal with NumLock", Win32, Numpad_Decimal, mods({}, NumLockOn), Press, "\x1b[110;0;46;1;32;1_" },
        { "Numpad_Divide is enhanced", Win32, Numpad_Divide, {}, Press, "\x1b[111;0;47;1;256;1_" },
        { "Numpad_Enter", Win32, Numpad_Enter, {}, Press, "\x1b[13;0;13;1;256;1_" },
        { "Numpad_Equal shares Enter's code", Win32, Numpad_Equal, {}, Press, "\x1b[13;0;61;1;0;1_" },
        { "Escape", Win32, Escape, {}, Press, "\x1b[27;0;27;1;0;1_" },
        { "Backspace", Win32, Backspace, {}, Press, "\x1b[8;0;8;1;0;1_" },
        { "Tab", Win32, Tab, {}, Press, "\x1b[9;0;9;1;0;1_" },
        { "F24", Win32, F24, {}, Press, "\x1b[135;0;0;1;0;1_" },
        { "F30 shares F24's code", Win32, F30, {}, Press, "\x1b[135;0;0;1;0;1_" },
        { "MediaTogglePlayPause", Win32, MediaTogglePlayPause, {}, Press, "\x1b[179;0;0;1;0;1_" },
        { "VolumeMute", Win32, VolumeMute, {}, Press, "\x1b[173;0;0;1;0;1_" },
        { "RightSuper", Win32, RightSuper, {}, Press, "\x1b[92;0;0;1;0;1_" },
        { "RightAlt is enhanced", Win32, RightAlt, {}, Press, "\x1b[18;0;0;1;256;1_" },
        { "PrintScreen is enhanced", Win32, PrintScreen, {}, Press, "\x1b[44;0;0;1;256;1_" },
        { "a key value past the last", Win32, static_cast<Key>(200), {}, Press, "\x1b[0;0;0;1;0;1_" },
        { "Control+a", Win32, Char { 'a', 'a', 0x41 }, mods(Control), Press, "\x1b[65;0;1;1;8;1_" },
        { "Control+= keeps the character", Win32, Char { '=', '=', 0xBB }, mods(Control), Press,
          "\x1b[187;0;61;1;8;1_" },
        { "release of Shift+A", Win32, Char { 'A', 'a', 0x41 }, mods(Shift), Release, "\x1b[65;0;65;0;16;1_" },
        { "character without virtual key", Win32, Char { U'\u00e9' }, {}, Press, "\x1b[0;0;233;1;0;1_" },
        { "over the other encodings: Control+a", Win32Over, Char { 'a', 'a', 0x41 }, mods(Control), Press,
          "\x1b[65;0;1;1;8;1_" },
        { "over the other encodings: Up", Win32Over, UpArrow, {}, Press, "\x1b[38;0;0;1;256;1_" },
        { "over the other encodings: LeftShift", Win32Over, LeftShift, {}, Press, "\x1b[16;0;0;1;0;1_" },
    };
    // clang-format on

    TEST(Win32InputMode, Records)
    {
        // The release of a modifier key is reported with its own bit already cleared, so
        // RightControl released while Shift is held gives 256 + 16 = 272. CapsLock differs: its
        // bit is the state of the lock and outlives the release. With Control held, 'a' turns from
        // 97 into the control character 1, but '=' stays 61. Numpad_5 has a character only with
        // NumLock on, while Numpad_Divide has one without it. A key value with no known code still
        // yields a record, with virtual key 0. Up and Control+a must give the same bytes under
        // Win32Over as under Win32.
        for (auto const& test: Win32Records)
            expectEncodes(test);
    }

} // namespace
} // namespace vtengine::testing
