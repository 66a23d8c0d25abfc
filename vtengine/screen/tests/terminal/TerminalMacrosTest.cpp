// Macro limits, user-defined keys and soft fonts downloaded through their DCS strings.

#include "TerminalTestSupport.h"

#include <core/log/ScopedCapture.h>

#include <gtest/gtest.h>

namespace vtengine::test
{
namespace
{

// Forty columns keep the sixteen letters of the nesting test on one line.
std::unique_ptr<Terminal> smallTerminal()
{
    return makeTerminal(PageSize { LineCount(4), ColumnCount(40) });
}

// DECDMAC with a hexadecimal body, so that the body may hold controls.
std::string defineMacro(unsigned number, std::string_view body)
{
    std::string hex;
    // The cast keeps bytes above 0x7F from being formatted as negative numbers. For macro 0 with
    // the body "a" the result is ESC P 0;0;1!z61 ESC \.
    for (auto const c: body)
        hex += fmt::format("{:02X}", static_cast<unsigned char>(c));
    return fmt::format("\x1bP{};0;1!z{}\x1b\\", number, hex);
}

TEST(TerminalMacros, NestingStopsAtSixteen)
{
    auto const terminal = smallTerminal();
    // Macro n prints the nth letter and then invokes macro n+1, so 17 macros form a chain from a
    // to q. Running macro 0 prints a to p, sixteen levels; the call of macro 16 is one level too
    // deep, and q never appears.
    for (unsigned n = 0; n <= 16; ++n)
        terminal->writeToScreen(defineMacro(n, fmt::format("{}\x1b[{}*z", static_cast<char>('a' + n), n + 1)));
    terminal->writeToScreen("\x1b[0*z");
    EXPECT_EQ("abcdefghijklmnop", toUtf8Trimmed(terminal->currentScreen().grid().lineAt(LineOffset(0))));
}

TEST(TerminalMacros, SpaceIsSharedAndARedefinitionFreesTheOldText)
{
    auto const capture = core::log::ScopedCapture("vt.parser");
    auto const terminal = smallTerminal();
    // The space is 6144 bytes: 6000 used leave 144, too few for the 200 of macro 1.
    terminal->defineMacro(0, false, std::string(6000, 'a'));
    terminal->defineMacro(1, false, std::string(200, 'b'));
    EXPECT_EQ("", terminal->macro(1)) << "a macro past the free space is refused";
    EXPECT_EQ(1u, capture.countLinesContaining("does not fit into the 144 bytes of free macro space"));
    // These 6100 bytes fit only if the old 6000 are released before the check. That leaves 44
    // bytes, and macro 63 takes one more.
    terminal->defineMacro(0, false, std::string(6100, 'c'));
    EXPECT_EQ(6100u, terminal->macro(0).size());
    terminal->defineMacro(63, false, "x");
    // Macro numbers end at 63. This definition is ignored and uses no space, so 43 bytes remain
    // free.
    terminal->defineMacro(64, false, "x");
    EXPECT_EQ("x", terminal->macro(63));
    EXPECT_EQ(43u, terminal->freeMacroSpace());
}

TEST(TerminalMacros, UserDefinedKeysThroughDECUDK)
{
    auto const terminal = smallTerminal();
    // Pc 0 clears the keys first, Pl 1 leaves them unlocked.
    terminal->writeToScreen("\x1bP0;1|17/414243;18/44\x1b\\");
    EXPECT_EQ("ABC", terminal->userDefinedKey(17));
    EXPECT_EQ("D", terminal->userDefinedKey(18));
    // Pl 0 locks them: a later download changes nothing.
    terminal->writeToScreen("\x1bP1;0|19/45\x1b\\\x1bP0;1|20/46\x1b\\");
    EXPECT_EQ("E", terminal->userDefinedKey(19));
    EXPECT_EQ(std::nullopt, terminal->userDefinedKey(20));
    EXPECT_EQ("ABC", terminal->userDefinedKey(17));
}

TEST(TerminalMacros, SoftFontGlyphsAreReadFromSixelsWithinTheCellBounds)
{
    auto const capture = core::log::ScopedCapture("vt.parser");
    auto const terminal = smallTerminal();
    // Font 1, from code 33, designation " @"; the second glyph is empty and skipped, the third
    // takes code 35.
    terminal->writeToScreen("\x1bP1;0;0;0;1;0;0;0{ @~~/~~;;?A\x1b\\");
    auto const* glyph = terminal->softCharacter(1, 33);
    ASSERT_NE(nullptr, glyph);
    EXPECT_EQ(10u, glyph->width) << "Pss selects the column mode, not the width";
    EXPECT_EQ(20u, glyph->height);
    // Checks the whole cell, so that pixels the sixels did not cover must be 0.
    for (uint32_t row = 0; row < 20; ++row)
        for (uint32_t column = 0; column < 10; ++column)
            EXPECT_EQ(row < 12 && column < 2 ? 1 : 0, glyph->pixels[row * 10 + column]) << row << "," << column;
    EXPECT_EQ(nullptr, terminal->softCharacter(1, 34));
    ASSERT_NE(nullptr, terminal->softCharacter(1, 35));
    EXPECT_EQ(1, terminal->softCharacter(1, 35)->pixels[1 * 10 + 1]);
    EXPECT_EQ(1u, terminal->softFontDesignated(" @"));

    // Past the bounds: refused whole with a diagnostic, nothing stored.
    terminal->writeToScreen("\x1bP0;0;0;65535;0;0;65535;0{ A~~\x1b\\");
    terminal->writeToScreen("\x1bP9;0;0;0;0;0;0;0{ B~~\x1b\\");
    EXPECT_EQ(nullptr, terminal->softCharacter(0, 33));
    EXPECT_EQ((std::vector<std::string> {
                  "DECDLD refused: glyphs of 65535x65535 pixels exceed the 16x32 cell.",
                  "DECDLD refused: font 9 is not one of the 4 fonts.",
              }),
              capture.lines());
    // A hard reset drops the downloaded glyphs too. The literal is split so that c is not read as
    // part of the hexadecimal escape.
    terminal->writeToScreen("\x1b" "c");
    EXPECT_EQ(nullptr, terminal->softCharacter(1, 33));
}

} // namespace
} // namespace vtengine::test
