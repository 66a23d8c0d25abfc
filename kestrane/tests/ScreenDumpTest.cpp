/*
 * Checks the text form of a terminal page and the line diff for comparing two such dumps. Tests
 * build a small grid by hand, set its cells and line flags through the helpers, wrap it in a
 * DumpedScreen with a cursor and modes, and compare the dump with a full expected text or with the
 * fragments that matter. The diff tests need no grid and work on plain strings.
 */
#include <kestrane/ScreenDump.h>

#include <vtengine/grid/Grid.h>

#include <gtest/gtest.h>

#include <string>

using namespace kestrane;
using namespace vtengine;

namespace
{
Grid page(int lines, int columns)
{
    return Grid(PageSize { LineCount(lines), ColumnCount(columns) }, false, HistoryLimits { LineCount(10), LineCount(10) });
}

// Repeats a whole string, since the middle dot for an empty cell takes two bytes in UTF-8 and does
// not fit the char-and-count constructor of std::string.
std::string repeated(std::string_view text, int count)
{
    auto result = std::string {};
    for (auto i = 0; i < count; ++i)
        result += text;
    return result;
}

// Builds the flags in the order of DumpModes, so tests need not know positions. A name that is not
// in the table matches nothing and leaves all modes off without a complaint.
std::array<bool, DumpModes.size()> modesOn(std::initializer_list<std::string_view> names)
{
    auto modes = std::array<bool, DumpModes.size()> {};
    for (auto i = size_t { 0 }; i < DumpModes.size(); ++i)
        modes[i] = std::ranges::find(names, DumpModes[i].mnemonic) != names.end();
    return modes;
}

// A character of width 2 also claims the next column as its continuation, so column + 1 must still
// lie on the line.
void write(Line& line, int column, char32_t codepoint, GraphicsAttributes attributes = {}, uint8_t width = 1)
{
    line.markChangedForWrite();
    line.setCell(ColumnOffset(column), codepoint, width, attributes, 0);
    if (width == 2)
        line.fillWideContinuation(ColumnOffset(column + 1), ColumnCount(1), attributes, 0);
}
} // namespace

TEST(ScreenDump, EmptyPage)
{
    auto const grid = page(24, 80);
    auto const screen = DumpedScreen { .grid = grid, .modes = modesOn({ "DECAWM", "DECTCEM" }) };
    auto expected = std::string("@geometry 24x80\n"
                                "@screen Primary\n"
                                "@cursor line=1 column=1 visible=yes\n"
                                "@modes IRM=off SRM=off LNM=off DECCKM=off DECCOLM=off DECSCLM=off DECSCNM=off DECOM=off DECAWM=on "
                                "DECARM=off DECTCEM=on DECNKM=off DECBKM=off DECLRMM=off\n");
    // The dashes fill each section heading up to 60 characters: 10 for "---- text " plus 50 here,
    // 16 plus 44 for the attributes.
    expected += "---- text " + std::string(50, '-') + "\n";
    for (auto line = 1; line <= 24; ++line)
        expected += fmt::format("{:02}|{}\n", line, repeated("\u00B7", 80));
    expected += "---- attributes " + std::string(44, '-') + "\n";
    for (auto line = 1; line <= 24; ++line)
        expected += fmt::format("{:02}|{}\n", line, std::string(80, '.'));
    expected += "---- legend " + std::string(48, '-') + "\n. = default\n";
    expected += "---- lineflags " + std::string(45, '-') + "\n";
    EXPECT_EQ(dumpScreen(screen, {}), expected);

    // Turning attributes off removes the legend too, as it has no letters left to explain.
    auto const textOnly = dumpScreen(screen, { .attributes = false, .lineFlags = false, .modes = false, .cursor = false });
    // Cuts the text rows out of the full dump by bytes: 3 for "01|", 80 dots of 2 bytes and a line
    // break make 164 per row, times 24 rows. The first "01|" is the one in the text section, which
    // comes before the attributes.
    EXPECT_EQ(textOnly, "@geometry 24x80\n@screen Primary\n---- text " + std::string(50, '-') + "\n"
                            + expected.substr(expected.find("01|"), 24 * (3 + 80 * 2 + 1)));
}

TEST(ScreenDump, CellsAttributesAndLineFlags)
{
    auto grid = page(3, 6);
    auto& first = grid.lineAt(LineOffset(0));
    first.setFlags(LineFlag::Wrappable); // shows nothing
    write(first, 0, U'\u3042', {}, 2);   // a wide character and its continuation
    write(first, 2, U' ');               // a written blank is not an empty cell
    write(first, 3, U'X', { .foregroundColor = Color::indexed(1), .flags = CellFlag::Bold });
    write(first, 4, U'Y', { .foregroundColor = RGBColor(0xFF, 0, 0) });
    auto& second = grid.lineAt(LineOffset(1));
    write(second, 0, U'a');
    write(second, 1, U'b', { .backgroundColor = Color::bright(3), .flags = CellFlag::Italic | CellFlag::WrapPadding });
    second.setFlags(LineFlag::Wrappable | LineFlag::Wrapped);
    // Marked does not appear in the dump, and the other two are listed in the dump's own order,
    // not in the order given here.
    grid.lineAt(LineOffset(2)).setFlags(LineFlag::DoubleHeightTop | LineFlag::Marked | LineFlag::DoubleWidth);

    auto const screen = DumpedScreen { .grid = grid, .alternate = true, .cursor = { LineOffset(1), ColumnOffset(2) }, .modes = modesOn({ "DECCOLM", "DECLRMM" }) };
    // The wide character is one symbol in the text row, so that row has 5 symbols for 6 columns,
    // while the attributes row has one per column. Its continuation gets a letter of its own, A,
    // although the legend describes it as default.
    EXPECT_EQ(dumpScreen(screen, {}),
              "@geometry 3x6\n"
              "@screen Alternate\n"
              "@cursor line=2 column=3 visible=no\n"
              "@modes IRM=off SRM=off LNM=off DECCKM=off DECCOLM=on DECSCLM=off DECSCNM=off DECOM=off DECAWM=off DECARM=off "
              "DECTCEM=off DECNKM=off DECBKM=off DECLRMM=on\n"
              "---- text --------------------------------------------------\n"
              "01|\u3042\u2423XY\u00B7\n"
              "02|ab\u00B7\u00B7\u00B7\u00B7\n"
              "03|\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7\n"
              "---- attributes --------------------------------------------\n"
              "01|.A.BC.\n"
              "02|.D....\n"
              "03|......\n"
              "---- legend ------------------------------------------------\n"
              ". = default\n"
              "A = default\n"
              "B = Bold fg=1\n"
              "C = fg='#FF0000'\n"
              "D = Italic WrapPadding bg=bright-yellow\n"
              "---- lineflags ---------------------------------------------\n"
              "02|Wrapped\n"
              "03|DoubleWidth, DoubleHeightTop\n");
}

// 26 capitals, 26 small letters and 10 digits make 62 marks. Columns 62 and 63 share the question
// mark, but each keeps its own legend line, so no colour is lost.
TEST(ScreenDump, LettersRunOutAfterSixtyTwoTriples)
{
    auto grid = page(1, 64);
    auto& line = grid.lineAt(LineOffset(0));
    for (auto column = 0; column < 64; ++column)
        write(line, column, U'x', { .foregroundColor = Color::indexed(static_cast<uint8_t>(column)) });
    auto const dump = dumpScreen(DumpedScreen { .grid = grid }, {});
    EXPECT_NE(dump.find("01|ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789??\n"), std::string::npos);
    EXPECT_NE(dump.find("9 = fg=61\n? = fg=62\n? = fg=63\n---- lineflags"), std::string::npos) << dump;
}

// Two digits are a minimum, not a fixed width: 9 becomes 09, while 100 and 101 are written in
// full.
TEST(ScreenDump, LineNumbersKeepTwoDigitsAtLeast)
{
    auto grid = page(101, 1);
    grid.lineAt(LineOffset(100)).setFlags(LineFlag::Wrapped);
    auto const dump = dumpScreen(DumpedScreen { .grid = grid }, {});
    EXPECT_NE(dump.find("\n09|\u00B7\n10|\u00B7\n"), std::string::npos);
    EXPECT_NE(dump.find("\n100|.\n101|.\n"), std::string::npos);
    EXPECT_TRUE(dump.ends_with("----\n101|Wrapped\n"));
}

// Lines are compared by position, without realigning after an insertion, and a line missing on one
// side counts as empty.
TEST(ScreenDump, DiffListsDifferingLines)
{
    EXPECT_EQ(diffHunk("a\nb\n", "a\nb\n"), "");
    EXPECT_EQ(diffHunk("a\nb\n", "a\nb"), ""); // only the final line break differs
    EXPECT_EQ(diffHunk("a\nb\nc\n", "a\nb\nc\nd\ne\n"), "@@ line 4\n-\n+d\n@@ line 5\n-\n+e\n");
    // The carriage return belongs to the line, so a change of line endings shows up as a
    // difference.
    EXPECT_EQ(diffHunk("x\ny\r\n", "x\ny\n"), "@@ line 2\n-y\r\n+y\n");
    // The first two lines are empty on one side and missing on the other, which is equal; the
    // third is the first to differ.
    EXPECT_EQ(diffHunk("", "\n\nz"), "@@ line 3\n-\n+z\n");
}
