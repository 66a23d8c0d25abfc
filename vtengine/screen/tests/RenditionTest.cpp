// The common SGR forms (codes without sub-parameters, extended colours among them in the semicolon
// form) take a shortcut past the general parameter walk: both must leave the same rendition.

#include "ScreenTestSupport.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

using namespace vtengine;

namespace
{

// The cursor's rendition after the stream.
GraphicsAttributes renditionAfter(std::string const& stream)
{
    auto terminal = test::makeTerminal(Settings {});
    terminal->writeToScreen(stream);
    return terminal->currentScreen().cursor().graphicsRendition;
}

} // namespace

// Each form is sent once as it stands (the shortcut) and once followed by a colon-form underline
// colour in the same sequence, which sends the whole sequence down the walk; the colour is set in
// both streams, so the renditions must match field by field.
TEST(ScreenRendition, CommonFormsMatchTheGeneralWalk)
{
    // Starting renditions: none, and one with every flag group, colours and an underline colour set.
    static constexpr std::string_view Starts[] { "", "\x1b[1;2;3;4;5;7;8;9;21;51;53;38;2;1;2;3;48;5;77;58:5:9m" };
    std::vector<std::string> forms;
    // The introducers of extended colours alone would take the appended colour as their own.
    for (unsigned code = 0; code <= 110; ++code)
        if (code != 38 && code != 48 && code != 58)
            forms.push_back(fmt::format("{}", code));
    for (auto const* form: { "", "1;31;42", "0;1", "22;39;49", "38;5;196", "48;5;300", "38;2;255;0;7", "48;2;1;2;3", "1;38;5;3",
                             "4;24;21", "5;6;25", ";1", "107;97;0;7", "30;31;32",
                             // Codes alone in the counts of the extended colours' forms.
                             "1;2;3;4;5", "22;23;24;27;28;29", "38;48;5", "48;38;2;1;2",
                             // Extended colours among other codes, and forms of them the walk takes.
                             "1;38;2;10;20;30", "38;2;1;2;3;48;5;9;4", "31;48;2;1;2;3;1", "38;5;1;48;5;2", "0;38;5;300;7",
                             "22;48;2;255;255;255;39", "1;38;2;0;0;300;4", "1;38;7;3;4", "38;5;1;58;5;3;1", "1;38;2;1;2;3;58;2;4;5;6",
                             // One code before an extended colour, and forms of it the walk takes.
                             "3;48;2;9;8;7", "1;38;5;300", "200;38;5;3", "1;38;5;1;2;3", "1;58;5;3", "1;38;7;1;2;3",
                             // Counts of four and six whose values make no colour of them.
                             "38;38;5;3", "58;48;5;3", "1;48;5;1;2", "48;38;2;1;2;3" })
        forms.emplace_back(form);
    // Two codes: flag codes that set and clear the same flags, colours, codes past the step table.
    static constexpr unsigned PairCodes[] { 0, 1, 4, 7, 22, 24, 27, 31, 39, 42, 49, 97, 107, 108, 200 };
    for (auto const a: PairCodes)
        for (auto const b: PairCodes)
            forms.push_back(fmt::format("{};{}", a, b));
    for (auto const start: Starts)
    {
        for (auto const& form: forms)
        {
            auto const shortcut = renditionAfter(fmt::format("{}\x1b[{}m\x1b[58:5:4m", start, form));
            auto const walked = renditionAfter(fmt::format("{}\x1b[{};58:5:4m", start, form));
            EXPECT_EQ(walked, shortcut) << "SGR " << form << " after " << (start.empty() ? "nothing" : "a full rendition");
        }
    }
    // 38 or 48 with two or four values that are no colour of the shortcut's: appended, the walk would
    // read the underline colour as part of them, so it leads the walked sequence here.
    for (auto const* form: { "38;2;1", "48;5;1;2;3", "38;2;1;2;300", "48;2;300;1;2", "38;3;1", "48;9;1;2;3", "38;5;256", "48;2;1;2;256", "38;2;1;256;2",
                             "1;38;2;1", "1;38;2;1;2;256" })
    {
        auto const shortcut = renditionAfter(fmt::format("\x1b[1;31;42m\x1b[58:5:4m\x1b[{}m", form));
        auto const walked = renditionAfter(fmt::format("\x1b[1;31;42m\x1b[58:5:4;{}m", form));
        EXPECT_EQ(walked, shortcut) << "SGR " << form;
    }
    // The shortcut's own results, not only agreement with the walk.
    EXPECT_EQ(renditionAfter("\x1b[31;1;104m"), (GraphicsAttributes { Color::indexed(1), Color::bright(4), DefaultColor, CellFlag::Bold }));
    EXPECT_EQ(renditionAfter("\x1b[48;2;10;20;30m").backgroundColor, Color(RGBColor(10, 20, 30)));
    EXPECT_EQ(renditionAfter("\x1b[1;38;2;10;20;30;48;5;9m"),
              (GraphicsAttributes { Color(RGBColor(10, 20, 30)), Color::indexed(9), DefaultColor, CellFlag::Bold }));
    EXPECT_EQ(renditionAfter("\x1b[3;9m\x1b[23m").flags, CellFlag::CrossedOut);
    // An extended colour introducer alone is no step: the walk sets an undefined colour for it.
    for (auto const code: { 38, 48, 58 })
        EXPECT_EQ(renditionAfter(fmt::format("\x1b[31;42;58:5:1m\x1b[{}m", code)), renditionAfter(fmt::format("\x1b[31;42;58:5:1m\x1b[{};200m", code)))
            << "SGR " << code;
    // A malformed colour after a code: appended, the walk's colour would take the underline colour
    // as its own, so here the underline colour leads (a sub-parameter walks the whole sequence).
    EXPECT_EQ(renditionAfter("\x1b[58:5:4m\x1b[7;48;2;1;2;300m"), renditionAfter("\x1b[58:5:4;7;48;2;1;2;300m"));
}

// Only CSI m without a leader or an intermediate selects the rendition: the same final byte after
// a leader, with an intermediate, in another family, or another final byte leaves it alone. Each
// sequence is sent alone and with a line of text after it: the parser reads a sequence that has
// room after it on a road of its own.
TEST(ScreenRendition, OnlyPlainCsiMSelectsTheRendition)
{
    std::string const text = " and a line of text after the sequence";
    ASSERT_EQ(renditionAfter("\x1b[1m").flags, CellFlag::Bold);
    ASSERT_EQ(renditionAfter("\x1b[1m" + text).flags, CellFlag::Bold);
    for (auto const* stream: { "\x1b[?1m", "\x1b[>1m", "\x1b[=1m", "\x1b[<1m", "\x1b[?m", "\x1b[>m", "\x1b[1 m", "\x1b[1$m", "\x1b[1\"m",
                               "\x1bm", "\x1b[1n", "\x1b[1M", "\x1b[1l", "\x1bP1m\x1b\\" })
    {
        EXPECT_EQ(renditionAfter(stream), GraphicsAttributes {}) << "ESC" << std::string_view(stream).substr(1);
        EXPECT_EQ(renditionAfter(stream + text), GraphicsAttributes {}) << "ESC" << std::string_view(stream).substr(1) << " and text";
    }
}
