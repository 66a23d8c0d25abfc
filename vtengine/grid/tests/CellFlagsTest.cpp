/*
 * Pins the text forms of cell attributes: the names of cell and line flags, and the SGR escape
 * sequence that selects a rendition. sgrSequence yields a complete sequence beginning with a
 * reset, while appendSgrFlags and appendSgrColor add bare parameters to the caller's string. The
 * tests share no state and can run in any order.
 */
#include <vtengine/grid/CellFlags.h>

#include <gtest/gtest.h>

using namespace vtengine;

TEST(CellFlags, Names)
{
    EXPECT_EQ(fmt::format("{}", CellFlag::WideCharContinuation), "WideCharContinuation");
    EXPECT_EQ(fmt::format("{}", CellFlag::None), "None");
    EXPECT_EQ(fmt::format("[{:>6}]", CellFlag::Bold), "[  Bold]");
    // A cell flag has a name only as a single known value, so a combination gives empty text;
    // lineFlagsText below joins the names of combined line flags with commas.
    EXPECT_EQ(fmt::format("{}", CellFlag::Bold | CellFlag::Faint), "");
    EXPECT_EQ(fmt::format("{}", static_cast<CellFlag>(0x200000)), "");

    EXPECT_EQ(lineFlagsText(LineFlag::Wrappable | LineFlag::Wrapped | LineFlag::Marked), "Wrappable,Wrapped,Marked");
    EXPECT_EQ(lineFlagsText(static_cast<LineFlag>(0x180)), "CommandEnd,PromptEnd");
    EXPECT_EQ(fmt::format("{}", LineFlag::None), "");
}

TEST(CellFlags, SgrSequence)
{
    auto const attributes = [](CellFlag flags, Color fg = DefaultColor, Color bg = DefaultColor, Color ul = DefaultColor) {
        return GraphicsAttributes { fg, bg, ul, flags };
    };
    struct Case
    {
        GraphicsAttributes attributes;
        std::string expected;
    };
    // Parameters come out in ascending order whatever the order of the flags. Foreground index 7
    // uses the short form 37, index 8 needs 38;5;8. Underline colours have no short form, so
    // bright 7 becomes 58;5;15 (8 + 7).
    auto const cases = std::vector<Case> {
        { {}, "\x1b[0m" },
        { attributes(CellFlag::WrapPadding | CellFlag::Encircled | CellFlag::CharacterProtected
                     | CellFlag::CharacterProtectedISO | MulticellRowFlags),
          "\x1b[0m" },
        { attributes(CellFlag::Underline | CellFlag::DoublyUnderlined), "\x1b[0;4;4:2m" },
        { attributes(CellFlag::Overline | CellFlag::Framed | CellFlag::RapidBlinking | CellFlag::Blinking | CellFlag::Bold),
          "\x1b[0;1;5;6;51;53m" },
        { attributes(CellFlag::Bold, Color::indexed(1)), "\x1b[0;1;31m" },
        { attributes(CellFlag::None, Color(RGBColor(18, 171, 239))), "\x1b[0;38;2;18;171;239m" },
        { attributes(CellFlag::None, Color::indexed(7), Color::indexed(8)), "\x1b[0;37;48;5;8m" },
        { attributes(CellFlag::None, Color::indexed(8)), "\x1b[0;38;5;8m" },
        { attributes(CellFlag::None, Color::bright(7), Color::bright(0), Color::bright(7)), "\x1b[0;97;100;58;5;15m" },
        { attributes(CellFlag::None, DefaultColor, DefaultColor, Color::indexed(3)), "\x1b[0;58;5;3m" },
        { attributes(CellFlag::None, DefaultColor, Color(RGBColor(1, 2, 3)), Color(RGBColor(4, 5, 6))),
          "\x1b[0;48;2;1;2;3;58;2;4;5;6m" },
    };
    for (auto const& c: cases)
        EXPECT_EQ(sgrSequence(c.attributes), c.expected);
}

TEST(CellFlags, AppendSgrFlagsSeparatesOnlyWhenTextIsNotEmpty)
{
    auto const italic = GraphicsAttributes { DefaultColor, DefaultColor, DefaultColor, CellFlag::Italic };
    std::string text;
    appendSgrFlags(text, italic);
    EXPECT_EQ(text, "3");
    text = "0";
    appendSgrFlags(text, italic);
    EXPECT_EQ(text, "0;3");
    text.clear();
    appendSgrColor(text, DefaultColor, SgrColorTarget::Underline);
    EXPECT_EQ(text, "");
}

TEST(CellFlags, DefaultAttributes)
{
    EXPECT_TRUE(GraphicsAttributes {}.isDefault());
    // WrapPadding adds nothing to the SGR text, yet attributes carrying it must not count as
    // default, or the padding mark could be dropped.
    EXPECT_FALSE((GraphicsAttributes { DefaultColor, DefaultColor, DefaultColor, CellFlag::WrapPadding }.isDefault()));
    EXPECT_FALSE((GraphicsAttributes { Color(0u) }.isDefault()));
}
