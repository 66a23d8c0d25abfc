/*
 * Pins the text that fmt prints for the input enums and modifier sets, and the number that a
 * KeyboardModifiers packs into. Enum values without a name print as empty text, and sets join
 * their names with a bar.
 */
#include <vtengine/input/InputTypes.h>

#include <gtest/gtest.h>

namespace vtengine
{
namespace
{

    using enum Modifier;

    TEST(InputTypes, TextForms)
    {
        auto const text = [](auto const& value) { return fmt::format("{}", value); };
        EXPECT_EQ(text(Key::F10), "F10");
        EXPECT_EQ(text(Key::DownArrow), "DownArrow");
        EXPECT_EQ(text(Key::MediaTogglePlayPause), "MediaTogglePlayPause");
        EXPECT_EQ(text(Key::Numpad_Equal), "Numpad_Equal");
        EXPECT_EQ(text(Key::Numpad_9), "Numpad_9");
        EXPECT_EQ(text(static_cast<Key>(95)), "");
        EXPECT_EQ(text(Modifier::None), "None");
        // 3 matches no single Modifier, and the formatter does not split it into bits as it would
        // for a Modifiers set.
        EXPECT_EQ(text(static_cast<Modifier>(3)), "");
        EXPECT_EQ(text(Modifiers {}), "");
        // The order of the names is fixed by the formatter, not by the order in which the set was
        // built.
        EXPECT_EQ(text(Modifiers { Control, Shift }), "Shift|Control");
        EXPECT_EQ(text(KeyboardModifiers { Shift, LockModifier::CapsLock }), "Shift|CapsLock");
        EXPECT_EQ(text(KeyboardModifiers { {}, LockModifier::CapsLock }), "CapsLock");
        EXPECT_EQ(text(KeyboardModifiers { {}, { LockModifier::NumLock, LockModifier::CapsLock } }),
                  "CapsLock|NumLock");
        EXPECT_EQ(text(KeyboardModifiers {}), "");
        EXPECT_EQ(text(KeyboardEventType::Release), "Release");
        EXPECT_EQ(text(static_cast<KeyboardEventType>(0)), "");
        EXPECT_EQ(text(KeyMode::Application), "Application");
        EXPECT_EQ(text(MouseButton::WheelRight), "WheelRight");
        EXPECT_EQ(text(MouseProtocol::AnyEventTracking), "AnyEventTracking");
        EXPECT_EQ(text(static_cast<MouseProtocol>(1004)), "");
        EXPECT_EQ(text(MouseTransport::SGRPixels), "SGR-Pixels");
        EXPECT_EQ(text(MouseTransport::URXVT), "URXVT");
        // Width and alignment apply to the name: F1 gets seven blanks in front to fill nine
        // characters.
        EXPECT_EQ(fmt::format("[{:>9}]", Key::F1), "[       F1]");
    }

    TEST(InputTypes, KeyboardModifiersAsOneNumber)
    {
        // 0x8000 for NumLock plus 0x4 for Control; lock and modifier bits do not overlap.
        EXPECT_EQ((KeyboardModifiers { Control, LockModifier::NumLock }.value()), 0x8004);
        // 0x4000 for CapsLock, 0x20 for Meta and 0x1 for Shift.
        EXPECT_EQ((KeyboardModifiers { { Shift, Meta }, LockModifier::CapsLock }.value()), 0x4021);
    }

} // namespace
} // namespace vtengine
