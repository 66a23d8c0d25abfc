/*
 * Checks the bytes VTWriter produces for terminal lines: SGR sequences for colours and boldness,
 * the text itself, and the special forms for scaled text. Most tests build a Line with blankLine
 * or lineOf and compare the result of render with an exact string. The writer gathers SGR
 * parameters and sends them just before the next output, so the tests also pin down when a
 * sequence appears, when it is split and when the reset comes. A random test at the end parses the
 * output back and compares the text.
 */
#include <vtengine/vt/VTWriter.h>

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

using vtengine::CellFlag;
using vtengine::Color;
using vtengine::ColumnCount;
using vtengine::ColumnOffset;
using vtengine::GraphicsAttributes;
using vtengine::Line;
using vtengine::LineFlag;
using vtengine::RGBColor;
using vtengine::VTWriter;

namespace
{

constexpr auto DefaultColor = vtengine::DefaultColor;

Line blankLine(int width)
{
    auto line = Line(LineFlag::None, ColumnCount(width));
    line.markChangedForWrite();
    return line;
}

// One cell per character of text, each with its own attributes.
Line lineOf(std::string_view text, std::vector<GraphicsAttributes> const& attributes)
{
    // One byte is one column here, so the text has to be ASCII. There must be an attribute entry
    // for each byte, as at() throws on a shorter vector.
    auto line = blankLine(static_cast<int>(text.size()));
    for (auto i = std::size_t { 0 }; i < text.size(); ++i)
        line.writeTextRun(ColumnOffset(static_cast<int>(i)), text.substr(i, 1), attributes.at(i), 0, true);
    return line;
}

// What the writer makes of the line, followed by a line break (which sends the pending reset).
std::string render(Line const& line, bool withBreak = false)
{
    auto bytes = std::vector<char>();
    auto writer = VTWriter(bytes);
    writer.writeLine(line);
    if (withBreak)
        writer.write("\r\n");
    // Copied while the writer still exists, so without the break the reset it holds back is not
    // part of the result.
    return std::string(bytes.begin(), bytes.end());
}

GraphicsAttributes colours(Color foreground, Color background, CellFlag flags = CellFlag::None)
{
    return { foreground, background, DefaultColor, flags };
}

// Attributes and the parameter list expected between "ESC [" and 'm'.
struct ColourCase
{
    GraphicsAttributes attributes;
    std::string_view sgr;
};

TEST(VTWriter, ColoursAndBoldness)
{
    // The order is weight, foreground, background. Indexed colours 0 to 7 use the short codes, so
    // 1 gives 31, and bright(3) gives 93. Indexed 8 stays in the long form 48;5;8 and is not
    // treated as bright(0), which gives 100. Underline and italic add no parameter.
    auto const cases = std::initializer_list<ColourCase> {
        { {}, "22;39;49" },
        { colours(Color::indexed(1), DefaultColor, CellFlag::Bold), "1;31;49" },
        { colours(RGBColor(18, 171, 239), RGBColor(10, 10, 10)), "22;38;2;18;171;239;48;2;10;10;10" },
        { colours(DefaultColor, Color::indexed(200)), "22;39;48;5;200" },
        { colours(Color::bright(3), Color::bright(0)), "22;93;100" },
        { colours(Color::indexed(7), Color::indexed(8)), "22;37;48;5;8" },
        { colours(Color(0u), Color(0u)), "22" }, // undefined colours add nothing
        // The last component of an extended colour is no parameter of its own: the background
        // that follows it is kept even when it has the same value.
        { colours(Color::indexed(49), DefaultColor), "22;38;5;49;49" },
        { colours(RGBColor(1, 2, 40), Color::indexed(0)), "22;38;2;1;2;40;40" },
        { colours(Color::indexed(100), Color::bright(0)), "22;38;5;100;100" },
        { colours(Color::indexed(22), DefaultColor, CellFlag::Underline | CellFlag::Italic), "22;38;5;22;49" },
    };
    for (auto const& c: cases)
        EXPECT_EQ(render(lineOf("x", { c.attributes })), fmt::format("\x1b[{}mx", c.sgr)) << c.sgr;
}

TEST(VTWriter, SendsSgrOnlyWhenItChanges)
{
    EXPECT_EQ(render(lineOf("ab", { {}, {} })), "\x1b[22;39;49mab");
    EXPECT_EQ(render(lineOf("ab", { {}, {} }), true), "\x1b[22;39;49mab\x1b[m\r\n");
    auto const bold = colours(Color::indexed(1), DefaultColor, CellFlag::Bold);
    // A change sends the full set again, with 22 to end bold, rather than a reset followed by the
    // differences.
    EXPECT_EQ(render(lineOf("ab", { bold, {} })), "\x1b[1;31;49ma\x1b[22;39;49mb");
    EXPECT_EQ(render(lineOf("abc", { bold, bold, {} })), "\x1b[1;31;49mab\x1b[22;39;49mc");

    // A line's attributes never leak into the next one.
    auto bytes = std::vector<char>();
    auto writer = VTWriter(bytes);
    writer.writeLine(lineOf("a", { bold }));
    writer.write("\r\n");
    // The attributes are the same as on the line before, but the break has sent a reset, so they
    // must be sent again.
    writer.writeLine(lineOf("b", { bold }));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "\x1b[1;31;49ma\x1b[m\r\n\x1b[1;31;49mb");
}

TEST(VTWriter, UniformLines)
{
    // A line nobody wrote to still yields a space for each column, so its width and background
    // reach the output.
    EXPECT_EQ(render(Line(LineFlag::None, ColumnCount(80))), "\x1b[22;39;49m" + std::string(80, ' '));
    auto const fill = colours(DefaultColor, Color::indexed(4), CellFlag::Bold);
    EXPECT_EQ(render(Line(LineFlag::None, ColumnCount(3), fill), true), "\x1b[1;39;44m   \x1b[m\r\n");
    EXPECT_EQ(render(Line()), ""); // no cells at all
}

TEST(VTWriter, WideCharactersAndBlankCells)
{
    auto line = blankLine(5);
    // Column 0 is blank, the character takes columns 1 and 2, and columns 3 and 4 are blank. The
    // second half of the character prints nothing, so one space precedes it and two follow.
    line.writeTextRun(ColumnOffset(1), "\xe4\xb8\xad", {}, 0, false); // U+4E2D, two columns
    EXPECT_EQ(render(line), "\x1b[22;39;49m \xe4\xb8\xad  ");
}

TEST(VTWriter, ScaledTextAndTheRowsBelowIt)
{
    // Puts an X of scale 2 at column 0 of a six-column line and marks the other width - 1 columns
    // as its continuation.
    auto const scaled = [](int width) {
        auto line = blankLine(6);
        auto cell = line.writableCellAt(ColumnOffset(0));
        cell.write(U'X', static_cast<uint8_t>(width), {}, 0);
        cell.setMulticell(2, 0, 0, 0, 0);
        line.fillWideContinuation(ColumnOffset(1), ColumnCount(width - 1), {}, 0);
        return line;
    };
    EXPECT_EQ(render(scaled(2)), "\x1b[22;39;49m\x1b]66;s=2;X\x07    ");
    // Width 4 at scale 2 is sent as w=2, since 4 / 2 = 2, and leaves two blank columns. With width
    // 2 the quotient is 1 and w is left out.
    EXPECT_EQ(render(scaled(4)), "\x1b[22;39;49m\x1b]66;w=2:s=2;X\x07  ");

    auto below = blankLine(3);
    for (auto column = 0; column < 2; ++column)
        below.writableCellAt(ColumnOffset(column)).setFlags(CellFlag::MulticellContinuation);
    // Cells covered by text from the row above are stepped over with a cursor move, not filled
    // with spaces. The SGR waits for the first cell that is really printed.
    EXPECT_EQ(render(below), "\x1b[C\x1b[C\x1b[22;39;49m ");

    auto half = blankLine(2);
    auto cell = half.writableCellAt(ColumnOffset(0));
    cell.write(U'y', 1, {}, 0);
    // The last four arguments come out as n, d, v and h; a scale of 1 is not written.
    cell.setMulticell(1, 1, 2, 1, 2);
    EXPECT_EQ(VTWriter::writeTextSizing(half, ColumnOffset(0)), "\x1b]66;n=1:d=2:v=1:h=2;y\x07");
    // Column 1 is an ordinary blank cell, so there is no sizing sequence for it.
    EXPECT_EQ(VTWriter::writeTextSizing(half, ColumnOffset(1)), std::nullopt);
}

TEST(VTWriter, WritesCodePointsAndStreams)
{
    auto stream = std::ostringstream();
    auto writer = VTWriter(stream);
    writer.write(U'\U0001F600');
    writer.write(U'a');
    // Nothing is sent yet; 32 goes out ahead of the next character, and the a already written is
    // not affected.
    writer.setForeground(Color::indexed(2));
    writer.write(U'\u00e9');
    EXPECT_EQ(stream.str(), "\xf0\x9f\x98\x80" "a\x1b[32m\xc3\xa9");
}

TEST(VTWriter, LongParameterListsAreSentInPieces)
{
    auto bytes = std::vector<char>();
    auto writer = VTWriter(bytes);
    // A sequence holds at most 16 parameters, so the first 16 leave as one sequence and 17 to 20
    // follow in a second one.
    for (auto p = 1u; p <= 20; ++p)
        writer.sgrAdd(p);
    writer.sgrAdd(20); // collapses into the one before
    writer.write("x");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16m\x1b[17;18;19;20mx");

    bytes.clear();
    auto second = VTWriter(bytes);
    // 13 pending parameters plus the five of 48;2;1;2;3 make 18, above 16. The colour must not be
    // torn apart, because its numbers would then be read as separate codes.
    for (auto p = 1u; p <= 13; ++p)
        second.sgrAdd(p);
    second.setBackground(RGBColor(1, 2, 3)); // does not fit: the pending list goes first
    second.write("x");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13m\x1b[48;2;1;2;3mx");
}

// Random lines: every SGR sequence the writer sends is well formed, and the text of the line
// comes out unchanged between them.
TEST(VTWriter, RandomLinesKeepTheirText)
{
    auto random = std::mt19937(123);
    // Colours end in 40 or 49 on purpose: those equal a background code that may follow, which
    // must not be dropped as a duplicate. Color(0u) covers a colour that adds no parameter.
    auto const palette = std::vector<Color> { DefaultColor,         Color::indexed(1),  Color::indexed(49),
                                              Color::indexed(200),  Color::bright(5),   RGBColor(40, 41, 49),
                                              Color(0u) };
    for (auto round = 0; round < 2000; ++round)
    {
        auto text = std::string();
        auto attributes = std::vector<GraphicsAttributes>();
        for (auto n = 1 + random() % 12; n > 0; --n)
        {
            text += static_cast<char>('a' + random() % 26);
            attributes.push_back(colours(palette[random() % palette.size()], palette[random() % palette.size()],
                                         random() % 2 ? CellFlag::Bold : CellFlag::None));
        }
        auto const output = render(lineOf(text, attributes));
        auto plain = std::string();
        for (auto i = std::size_t { 0 }; i < output.size(); ++i)
        {
            if (output[i] != '\x1b')
            {
                plain += output[i];
                continue;
            }
            ASSERT_EQ(output[i + 1], '[') << output;
            // The text may contain the letter m too, but the search starts at the escape, where
            // only digits and ';' may come before the closing m.
            auto const end = output.find('m', i);
            ASSERT_NE(end, std::string::npos);
            // Skips ESC and '[': with the escape at 0 and m at 4, two characters remain.
            auto const parameters = output.substr(i + 2, end - i - 2);
            ASSERT_EQ(parameters.find_first_not_of("0123456789;"), std::string::npos) << parameters;
            ASSERT_LE(std::count(parameters.begin(), parameters.end(), ';'), 16) << parameters;
            // The loop's own increment then steps past the m.
            i = end;
        }
        ASSERT_EQ(plain, text);
    }
}

} // namespace
