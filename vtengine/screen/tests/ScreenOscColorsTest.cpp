// OSC colour handlers: replies byte for byte, what each request changes and what a failing piece
// leaves applied.

#include "ScreenTestSupport.h"

#include <gtest/gtest.h>

using namespace vtengine;

namespace
{

// Exercises the colour requests at two depths. The first tests call three Screen handlers and the
// dynamic reset directly, and between them check the returned ApplyResult, the queued reply and
// the live palette; the last sends whole OSC strings through writeToScreen, so parsing and
// dispatch take part. Two palettes matter throughout: colorPalette, which requests read and
// change, and defaultColorPalette, from which resets copy.
enum class Handler
{
    Indexed,
    Dynamic,
    ResetIndexed,
};

struct ColorCase
{
    Handler handler;
    // The OSC number. For Dynamic it is the number of the first piece only; each further piece
    // belongs to the next number.
    unsigned code;
    std::string_view payload;
    ApplyResult result;
    std::string_view reply;
};

ApplyResult run(Screen& screen, ColorCase const& c)
{
    switch (c.handler)
    {
        case Handler::Indexed: return screen.setOrQueryIndexedColors(c.payload, c.code);
        case Handler::Dynamic: return screen.setOrQueryDynamicColors(c.payload, c.code);
        case Handler::ResetIndexed: return screen.resetIndexedColors(c.payload, c.code);
    }
    // Reached only by a value outside the enumeration. No row expects Unsupported, so a Handler
    // added without its case would show up as a failure.
    return ApplyResult::Unsupported;
}

TEST(OscColors, RepliesAndResults)
{
    // Index 256 under code 4 and index 0 under code 5 name the same slot, 264, because the eight
    // dim colours sit at 256 to 263. The index is echoed as it was sent, hence 01 in the second
    // reply. 4294967296 is 2 to the 32nd and must be refused instead of wrapping to 0.
    auto const cases = std::vector<ColorCase> {
        { Handler::Indexed, 4, "1;?", ApplyResult::Ok, "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\" },
        { Handler::Indexed, 4, "01;?;2;?", ApplyResult::Ok, "\x1b]4;01;rgb:cdcd/0000/0000\x1b\\\x1b]4;2;rgb:0000/cdcd/0000\x1b\\" },
        // 256-260 are the special colours, kept after the dim colours.
        { Handler::Indexed, 4, "256;?", ApplyResult::Ok, "\x1b]4;256;rgb:abab/abab/abab\x1b\\" },
        { Handler::Indexed, 5, "0;?", ApplyResult::Ok, "\x1b]5;0;rgb:abab/abab/abab\x1b\\" },
        { Handler::Indexed, 4, "261;#ff0000", ApplyResult::Invalid, "" },
        { Handler::Indexed, 5, "5;?", ApplyResult::Invalid, "" },
        { Handler::Indexed, 4, "1", ApplyResult::Ok, "" },
        { Handler::Indexed, 4, "", ApplyResult::Ok, "" },
        { Handler::Indexed, 4, "x;#ff0000", ApplyResult::Invalid, "" },
        { Handler::Indexed, 4, ";?", ApplyResult::Invalid, "" },
        { Handler::Indexed, 4, "4294967296;?", ApplyResult::Invalid, "" },
        { Handler::Indexed, 4, "1;red", ApplyResult::Invalid, "" },
        // The cursor colour follows the cell foreground: the default foreground is reported.
        { Handler::Dynamic, 12, "?", ApplyResult::Ok, "\x1b]12;rgb:d0d0/d0d0/d0d0\x1b\\" },
        { Handler::Dynamic, 10, "?;?", ApplyResult::Ok, "\x1b]10;rgb:d0d0/d0d0/d0d0\x1b\\\x1b]11;rgb:1a1a/1717/1616\x1b\\" },
        // Code 18 has no colour; code 20 ends the walk.
        { Handler::Dynamic, 17, "?;?;?;?", ApplyResult::Ok, "\x1b]17;rgb:4040/4040/f0f0\x1b\\\x1b]19;rgb:d0d0/d0d0/d0d0\x1b\\" },
        { Handler::Dynamic, 14, ";;?", ApplyResult::Ok, "" },
        { Handler::Dynamic, 10, "#ffffff;bogus;?", ApplyResult::Invalid, "" },
        { Handler::ResetIndexed, 4, "3;;4", ApplyResult::Invalid, "" },
        { Handler::ResetIndexed, 5, "5", ApplyResult::Invalid, "" },
    };
    for (auto const& c: cases)
    {
        auto terminal = test::makeTerminal(PageSize { LineCount(3), ColumnCount(10) });
        // Fixed values, so these replies do not depend on the default palette. Each 8-bit channel
        // is doubled to 16 bits in a reply: CD becomes cdcd.
        terminal->colorPalette().entries[1] = RGBColor(0xCD, 0, 0);
        terminal->colorPalette().entries[2] = RGBColor(0, 0xCD, 0);
        terminal->colorPalette().entries[264] = RGBColor(0xAB, 0xAB, 0xAB);
        EXPECT_EQ(c.result, run(terminal->currentScreen(), c)) << c.code << " " << c.payload;
        EXPECT_EQ(c.reply, terminal->takePendingOutput()) << c.code << " " << c.payload;
    }
}

TEST(OscColors, SettingStopsAtTheFirstBadPieceAndKeepsWhatCameBefore)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(3), ColumnCount(10) });
    auto& screen = terminal->currentScreen();
    auto const& palette = terminal->colorPalette();

    // Pair 1 is applied, pair 2 fails on its colour and pair 3 is not reached, so entry 3 still
    // equals the default.
    EXPECT_EQ(ApplyResult::Invalid, screen.setOrQueryIndexedColors("1;#010203;2;bad;3;#040506", 4));
    EXPECT_EQ(RGBColor(1, 2, 3), palette.entries[1]);
    EXPECT_EQ(terminal->defaultColorPalette().entries[3], palette.entries[3]);

    EXPECT_EQ(ApplyResult::Ok, screen.setOrQueryDynamicColors("#ffffff;?", 10));
    EXPECT_EQ(RGBColor(0xFF, 0xFF, 0xFF), palette.defaultForeground);
    EXPECT_EQ("\x1b]11;rgb:1a1a/1717/1616\x1b\\", terminal->takePendingOutput());

    // Setting the cursor colour makes it a stored colour; code 20 ends the walk.
    EXPECT_EQ(ApplyResult::Ok, screen.setOrQueryDynamicColors("rgb:11/22/33", 12));
    EXPECT_EQ(CellColorRef(RGBColor(0x11, 0x22, 0x33)), palette.cursorColor);
    // The first piece sets 19, the selection foreground. The second falls on 20, which is dropped
    // without an error, so the result is Ok and the background keeps its default.
    EXPECT_EQ(ApplyResult::Ok, screen.setOrQueryDynamicColors("#ff0000;#0000ff", 19));
    EXPECT_EQ(CellColorRef(RGBColor(0xFF, 0, 0)), palette.selectionColors.foreground);
    EXPECT_EQ(terminal->defaultColorPalette().selectionColors.background, palette.selectionColors.background);
}

TEST(OscColors, ResetsCopyFromTheConfiguredPalette)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(3), ColumnCount(10) });
    auto& screen = terminal->currentScreen();
    auto& palette = terminal->colorPalette();
    auto const& defaults = terminal->defaultColorPalette();
    auto const black = RGBColor(0, 0, 0);
    // Black marks the slots beforehand, so one that the reset leaves alone still shows it.
    palette.entries.fill(black);

    EXPECT_EQ(ApplyResult::Ok, screen.resetIndexedColors("", 4));
    // Code 4 with an empty payload resets 0 to 255 and the special colours from 264 on; the dim
    // colours, 256 to 263, stay black.
    for (size_t slot = 0; slot < PaletteEntryCount; ++slot)
        EXPECT_EQ(slot >= 256 && slot < 264 ? black : defaults.entries[slot], palette.entries[slot]) << slot;

    palette.entries.fill(black);
    // Under code 5 an empty payload covers the special colours: 268 is the last of the five, 264 +
    // 4, and 263, the last dim colour, lies just below them.
    EXPECT_EQ(ApplyResult::Ok, screen.resetIndexedColors("", 5));
    EXPECT_EQ(defaults.entries[268], palette.entries[268]);
    EXPECT_EQ(black, palette.entries[263]);

    palette.entries.fill(black);
    // Entry 3 is reset before the empty piece fails, and 4 after it is not reached.
    EXPECT_EQ(ApplyResult::Invalid, screen.resetIndexedColors("3;;4", 4));
    EXPECT_EQ(defaults.entries[3], palette.entries[3]);
    EXPECT_EQ(black, palette.entries[4]);

    palette.defaultForeground = black;
    palette.selectionColors.foreground = black;
    palette.selectionColors.background = black;
    // A reset code is the colour's own code plus 100: 110 resets 10, and 119 resets 19 without
    // touching the selection background, which belongs to 117.
    screen.resetDynamicColor(110);
    screen.resetDynamicColor(119);
    EXPECT_EQ(defaults.defaultForeground, palette.defaultForeground);
    EXPECT_EQ(defaults.selectionColors.foreground, palette.selectionColors.foreground);
    EXPECT_EQ(CellColorRef(black), palette.selectionColors.background);
}

} // namespace

namespace
{

// Through the parser and the dispatch, a request ends with BEL or with ST; the reply always
// ends with ST.
TEST(OscColors, RequestsThroughTheParserWithEitherTerminator)
{
    struct Case
    {
        std::vector<std::string_view> requests; // each sent as OSC ... terminator
        std::string_view reply;
    };
    // The longer cases set, reset and then query, so the reply shows what the reset changed and
    // what it left: after 113, code 14 still gives 0404/0505/0606.
    auto const cases = std::vector<Case> {
        { { "4;1;?" }, "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\" },
        { { "4;2;#102030", "4;2;?" }, "\x1b]4;2;rgb:1010/2020/3030\x1b\\" },
        { { "5;0;?" }, "\x1b]5;0;rgb:abab/abab/abab\x1b\\" },
        { { "10;?" }, "\x1b]10;rgb:d0d0/d0d0/d0d0\x1b\\" },
        { { "11;?" }, "\x1b]11;rgb:1a1a/1717/1616\x1b\\" },
        { { "12;?" }, "\x1b]12;rgb:d0d0/d0d0/d0d0\x1b\\" },
        { { "13;?;?" }, "\x1b]13;rgb:8080/0000/0000\x1b\\\x1b]14;rgb:8080/8080/0000\x1b\\" },
        { { "17;?" }, "\x1b]17;rgb:4040/4040/f0f0\x1b\\" },
        { { "19;?" }, "\x1b]19;rgb:d0d0/d0d0/d0d0\x1b\\" },
        { { "4;1;#ffffff;2;#ffffff", "104;1", "4;1;?;2;?" }, "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b]4;2;rgb:ffff/ffff/ffff\x1b\\" },
        { { "4;3;#ffffff", "104", "4;3;?" }, "\x1b]4;3;rgb:cdcd/cdcd/0000\x1b\\" },
        { { "5;0;#000000", "105;0", "5;0;?" }, "\x1b]5;0;rgb:abab/abab/abab\x1b\\" },
        { { "10;#010203;#040506;#070809", "110;ignored", "111", "112", "10;?;?;?" },
          "\x1b]10;rgb:d0d0/d0d0/d0d0\x1b\\\x1b]11;rgb:1a1a/1717/1616\x1b\\\x1b]12;rgb:d0d0/d0d0/d0d0\x1b\\" },
        { { "13;#010203;#040506", "113", "14;?" }, "\x1b]14;rgb:0404/0505/0606\x1b\\" },
        { { "13;#010203;#040506", "114", "13;?;?" }, "\x1b]13;rgb:0101/0202/0303\x1b\\\x1b]14;rgb:8080/8080/0000\x1b\\" },
        { { "17;#010203", "19;#040506", "117", "17;?", "19;?" }, "\x1b]17;rgb:4040/4040/f0f0\x1b\\\x1b]19;rgb:0404/0505/0606\x1b\\" },
        { { "19;#040506", "119", "19;?" }, "\x1b]19;rgb:d0d0/d0d0/d0d0\x1b\\" },
    };
    for (auto const terminator: { std::string_view("\x07"), std::string_view("\x1b\\") })
        for (auto const& c: cases)
        {
            // Built anew for each run, since it is moved into makeTerminal. The colours go into
            // the settings, not into the live palette as in the first test, because 104 and 105
            // copy from the configured palette: 104;1 has to bring back cdcd.
            auto settings = Settings {};
            settings.pageSize = PageSize { LineCount(3), ColumnCount(10) };
            settings.colorPalette.entries[1] = RGBColor(0xCD, 0, 0);
            settings.colorPalette.entries[3] = RGBColor(0xCD, 0xCD, 0);
            settings.colorPalette.entries[264] = RGBColor(0xAB, 0xAB, 0xAB);
            auto terminal = test::makeTerminal(std::move(settings));
            std::string bytes;
            // All requests go out in one string, so each terminator must end its request for the
            // next one to be recognised.
            for (auto const request: c.requests)
                bytes += fmt::format("\x1b]{}{}", request, terminator);
            terminal->writeToScreen(bytes);
            EXPECT_EQ(c.reply, terminal->takePendingOutput()) << c.requests.back() << " ended by " << terminator.size();
        }
}

} // namespace
