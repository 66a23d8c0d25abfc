// The rectangular-area functions write a row's span at once where its cells allow: each is checked
// here against the cell-by-cell steps, applied to a second terminal that took the same output.

#include "ScreenTestSupport.h"

#include <unicode/width.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vtengine;

namespace
{

// A small page with what a span write must respect: wide characters cut by the rectangles at both
// edges, protected cells, colours, a hyperlink, a cluster, a blank line and a full one.
constexpr auto Fixture = "ab\x1b[31m\xe4\xb8\xad\x1b[0mcd\x1b[44mef\x1b[0m\xe6\x96\x87g\r\n"
                         "\x1b[1\"qPP\x1b[0\"qu\x1b[1\"qP\x1b[0\"q\x1b[32mvw\x1b[0mxyz\r\n"
                         "\x1b]8;;http://x\x1b\\li\x1b]8;;\x1b\\e\xcc\x81xy\x1b[7mrv\x1b[0m\r\n"
                         "\r\n"
                         "\x1b[43m  \x1b[0m\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\r\n"
                         "abcdefghijkl";

// The fixture prints six rows and its last row is twelve characters long, so this size holds it
// exactly. The rectangles below are worked out for it: rectangle(0, 0, 5, 11) is the whole page,
// so another size would mean new numbers in the cases.
auto const PageOfSix = PageSize { LineCount(6), ColumnCount(12) };

// All four bounds are zero-based and inclusive, while the control sequences count from one: the
// sequence's 1;4;6;9 is rectangle(0, 3, 5, 8) here.
Rectangle rectangle(int top, int left, int bottom, int right)
{
    return Rectangle { LineOffset(top), ColumnOffset(left), LineOffset(bottom), ColumnOffset(right) };
}

// The steps each cell took before rows were written at once.

void fillCellByCell(Screen& screen, char32_t codepoint, Rectangle area)
{
    // The width is held to at least one column, so a codepoint for which the width function gives
    // zero or less still fills its cell.
    auto const width = static_cast<uint8_t>(std::max(1, unicode::codepoint_width(codepoint)));
    for (auto offset = area.top; offset <= area.bottom; ++offset)
    {
        auto& line = screen.grid().lineAt(offset).markChangedForWrite();
        for (auto column = area.left; column <= area.right; ++column)
            line.setCell(column, codepoint, width, screen.cursor().graphicsRendition, 0);
    }
}

// Blanks the unprotected cells one at a time. A narrow cell keeps its own rendition, but a wide
// character touched anywhere is first reset as a whole in the cursor's rendition, even where half
// of it lies outside the area.
void selectiveEraseCellByCell(Screen& screen, Rectangle area)
{
    for (auto offset = area.top; offset <= area.bottom; ++offset)
    {
        auto& line = screen.grid().lineAt(offset).markChangedForWrite();
        for (auto column = area.left; column <= area.right; ++column)
        {
            // Protection is tested before anything is changed, cell by cell. In the fixture's
            // second row column 3 is protected, so an erase of columns 3 to 8 leaves it and blanks
            // 4 to 8.
            if (contains(line.cellFlagsAt(column), CellFlag::CharacterProtected))
                continue;
            // A part of a wide character (the fixture's only blocks) erases the whole character.
            if (line.isWideCharContinuationAt(column) || line.widthAt(column) > 1)
            {
                // Walks left from a trailing half to the cell that holds the character, then
                // resets its full width. The first row has a wide character in columns 2 and 3: an
                // area starting at column 3 gives origin 2 and end 4, so column 2 is reset too
                // although the loop never visits it.
                auto origin = column;
                while (line.isWideCharContinuationAt(origin))
                    --origin;
                auto const end = origin + ColumnOffset(line.widthAt(origin));
                for (auto k = origin; k < end; ++k)
                    CellReference(line, k).reset(screen.cursor().graphicsRendition);
            }
            // The attributes are read after the reset above, so a cell of a wide character takes
            // what that reset left there, and not the colours the character had.
            line.setCell(column, U' ', 1, line.attributesAt(column), 0);
        }
    }
}

// Both grids may be the same one, and then samePage must be true: it picks an order of rows and
// columns in which no source cell is overwritten before it has been read.
void copyCellByCell(Grid const& sourceGrid, Rectangle source, Grid& targetGrid, CellLocation destination, bool samePage)
{
    auto const rows = std::min(*targetGrid.pageSize().lines - *destination.line, *source.bottom - *source.top + 1);
    auto const columns = std::min(*targetGrid.pageSize().columns - *destination.column, *source.right - *source.left + 1);
    // A copy downwards starts at the last row and a copy to the right at the last column. Moving
    // columns 0 to 7 by three begins with 7 to 10; begun with 0 to 3, it would later read column 3
    // with its new content.
    auto const bottomUp = samePage && destination.line > source.top;
    auto const rightToLeft = samePage && destination.column > source.left;
    std::u32string cluster;
    for (auto r = 0; r < rows; ++r)
    {
        auto const row = bottomUp ? rows - 1 - r : r;
        auto const& sourceLine = sourceGrid.lineAt(source.top + LineOffset(row));
        auto& targetLine = targetGrid.lineAt(destination.line + LineOffset(row)).markChangedForWrite();
        for (auto c = 0; c < columns; ++c)
        {
            auto const column = rightToLeft ? columns - 1 - c : c;
            auto const sourceColumn = source.left + ColumnOffset(column);
            auto const targetColumn = destination.column + ColumnOffset(column);
            auto target = CellReference(targetLine, targetColumn);
            auto const attributes = sourceLine.attributesAt(sourceColumn);
            auto const hyperlink = sourceLine.hyperlinkAt(sourceColumn);
            // A cell without codepoints is reset and not written as a blank, which keeps the two
            // apart in the comparison. The other branch relies on this test, since cluster.front()
            // needs at least one codepoint.
            if (sourceLine.codepointCountAt(sourceColumn) == 0)
                target.reset(attributes, hyperlink);
            else
            {
                cluster.clear();
                sourceLine.appendCodepoints(sourceColumn, cluster);
                target.write(cluster.front(), sourceLine.widthAt(sourceColumn), attributes, hyperlink);
                // The first codepoint went in with the source's width; the rest of the cluster is
                // appended to the same cell. The call is made for its effect on the line, so the
                // width it returns is dropped.
                for (size_t k = 1; k < cluster.size(); ++k)
                    (void) targetLine.clusterWidthAfterAppend(targetColumn, cluster[k], true);
            }
            // The fraction packs four fields, from the low end: two of four bits, then two of two
            // bits. A value of 0x921 unpacks to 1, 2, 1 and 2.
            auto const fraction = sourceLine.fractionAt(sourceColumn);
            target.setMulticell(sourceLine.scaleAt(sourceColumn), static_cast<uint8_t>(fraction & 0xF),
                                static_cast<uint8_t>((fraction >> 4) & 0xF), static_cast<uint8_t>((fraction >> 8) & 0x3),
                                static_cast<uint8_t>((fraction >> 10) & 0x3));
        }
    }
}

// The attribute change and reversal of a rectangle: each cell of each row's span (first and last
// column) takes the flags the change gives, keeping all else.
struct Span
{
    // Line and columns are zero-based and last is included: { 1, 4, 11 } is the second row from
    // its fifth column to the page's edge.
    int line;
    int first;
    int last;
};

// Takes spans and not a Rectangle because in the stream extent the rows differ: from row 2, column
// 5 to row 4, column 3 the first row runs to the edge, the middle one is full and the last stops
// at column 2, counted from zero. The change gets a cell's present flags and returns the whole new
// set, so it must pass on those it means to keep.
void changeFlagsCellByCell(Screen& screen, std::vector<Span> const& spans, std::function<CellFlag(CellFlag)> const& change)
{
    for (auto const& span: spans)
    {
        auto& line = screen.grid().lineAt(LineOffset(span.line)).markChangedForWrite();
        for (auto column = ColumnOffset(span.first); column <= ColumnOffset(span.last); ++column)
        {
            auto cell = CellReference(line, column);
            cell.setFlags(change(cell.flags()));
        }
    }
}

std::vector<Span> rows(int top, int left, int bottom, int right)
{
    std::vector<Span> spans;
    for (auto line = top; line <= bottom; ++line)
        spans.push_back(Span { line, left, right });
    return spans;
}

// DECCARA's step for a cell and codes that set flags alone: 0 keeps only the layout flags.
std::function<CellFlag(CellFlag)> renditionCodes(std::vector<unsigned> codes)
{
    // The codes are captured by value, as the returned function runs long after this call has
    // ended.
    return [codes](CellFlag flags) {
        // Layout flags are saved before the first code and put back after each one, so no code can
        // remove them. With { 0, 7 } the 0 strips a bold cell to its layout flags and the 7 then
        // adds inverse to those.
        auto const layout = flags & LayoutFlags;
        for (auto const code: codes)
            flags = code == 0 ? layout : (applyGraphicsRendition(code, flags) | layout);
        return flags;
    };
}

std::function<CellFlag(CellFlag)> reversal(CellFlag mask)
{
    // This is an exclusive or: flags in the mask flip and the others stay. With bold, underline
    // and inverse as the mask, a cell that is bold alone ends underlined and inverse without bold.
    return [mask](CellFlag flags) { return (flags | mask) & ~(flags & mask); };
}

// Every cell of every page line with all it holds: an empty cell and a blank differ here, as do a
// scale or a fraction the page's text would not show.
std::string cellsText(Screen const& screen)
{
    std::string text;
    std::u32string cluster;
    for (auto offset = LineOffset(0); *offset < *screen.pageSize().lines; ++offset)
    {
        auto const& line = screen.grid().lineAt(offset);
        for (auto column = ColumnOffset(0); column < ColumnOffset::cast_from(line.size()); ++column)
        {
            cluster.clear();
            line.appendCodepoints(column, cluster);
            // The position leads each cell's text, so a mismatch names the cell. Codepoints are in
            // hexadecimal: an empty cell prints [] and a blank prints [20 ].
            text += fmt::format("{}:{} [", offset, column);
            for (auto const codepoint: cluster)
                text += fmt::format("{:x} ", static_cast<uint32_t>(codepoint));
            text += fmt::format("] {} scale {} fraction {}\n", test::cellAttributesText(line, column), line.scaleAt(column),
                                line.fractionAt(column));
        }
    }
    return text;
}

// The operation goes through the terminal's parser, while the reference works on the grid
// directly. It takes the Terminal and not a Screen because one case reads from a second page.
struct AreaCase
{
    char const* name;
    char const* setup;     // sent to both terminals
    char const* operation; // sent to the one under test
    std::function<void(Terminal&)> reference;
};

} // namespace

TEST(ScreenRectangles, RowSpansLeaveTheCellsTheCellByCellStepsLeave)
{
    // These helpers return functions that run later, on the expected terminal, so their arguments
    // are captured by value. The cursor's rendition is read at that later time, after the setup
    // has set it.
    auto const fill = [](char32_t codepoint, Rectangle area) {
        return [=](Terminal& terminal) { fillCellByCell(terminal.currentScreen(), codepoint, area); };
    };
    auto const erase = [](Rectangle area) {
        return [=](Terminal& terminal) { selectiveEraseCellByCell(terminal.currentScreen(), area); };
    };
    auto const copy = [](Rectangle source, int line, int column) {
        return [=](Terminal& terminal) {
            auto& grid = terminal.currentScreen().grid();
            copyCellByCell(grid, source, grid, test::at(line, column), true);
        };
    };
    auto const flags = [](std::vector<Span> spans, std::function<CellFlag(CellFlag)> change) {
        return [=](Terminal& terminal) { changeFlagsCellByCell(terminal.currentScreen(), spans, change); };
    };
    // Origin mode with margins: rows 2 to 5 and columns 3 to 10 (one-based).
    constexpr auto Margins = "\x1b[?69h\x1b[2;5r\x1b[3;10s\x1b[?6h";
    // The last row as one rendition with a link, and as plain text with a sized cell amid it.
    constexpr auto LinkedRow = "\x1b[6;1H\x1b]8;;http://y\x1b\\ABCDEFGHIJKL\x1b]8;;\x1b\\";
    constexpr auto SizedCellRow = "\x1b[6;5H\x1b]66;n=3;S\x1b\\";
    // A new case needs its area written twice, in the sequence and in the reference. Without
    // coordinates the sequence means the whole page. In origin mode its coordinates count from the
    // margins: 1;1;3;4 starts at row 2, column 3 and becomes rectangle(1, 2, 3, 5).
    auto const cases = std::vector<AreaCase> {
        { "fill cutting wide characters at both edges", "", "\x1b[120;1;4;6;9$x", fill(U'x', rectangle(0, 3, 5, 8)) },
        { "fill of the page in a rendition", "\x1b[1;35m", "\x1b[65$x", fill(U'A', rectangle(0, 0, 5, 11)) },
        { "fill from column 0 in the rendition of a coloured line", "\x1b[5;1H\x1b[43m", "\x1b[66;5;1;5;2$x",
          fill(U'B', rectangle(4, 0, 4, 1)) },
        { "fill with a Latin-1 character", "", "\x1b[233;2;2;4;11$x", fill(U'\u00e9', rectangle(1, 1, 3, 10)) },
        { "erase in a rendition", "\x1b[44m", "\x1b[1;4;6;9$z", fill(U' ', rectangle(0, 3, 5, 8)) },
        { "fill in origin mode", Margins, "\x1b[88;1;1;3;4$x", fill(U'X', rectangle(1, 2, 3, 5)) },
        { "selective erase cutting wide characters", "\x1b[41m", "\x1b[1;4;6;9${", erase(rectangle(0, 3, 5, 8)) },
        { "selective erase of the page", "", "\x1b[${", erase(rectangle(0, 0, 5, 11)) },
        { "selective erase in origin mode", Margins, "\x1b[1;1;4;8${", erase(rectangle(1, 2, 4, 9)) },
        { "copy one down and right, overlapping", "", "\x1b[1;1;5;10;1;2;2;1$v", copy(rectangle(0, 0, 4, 9), 1, 1) },
        { "copy one up and left, overlapping", "", "\x1b[2;2;6;12;1;1;1;1$v", copy(rectangle(1, 1, 5, 11), 0, 0) },
        { "copy within the same rows", "", "\x1b[1;1;6;8;1;1;4;1$v", copy(rectangle(0, 0, 5, 7), 0, 3) },
        { "copy cut by the page's edge", "", "\x1b[1;3;6;12;1;4;6;1$v", copy(rectangle(0, 2, 5, 11), 3, 5) },
        { "copy in origin mode", Margins, "\x1b[1;1;2;4;1;3;2;1$v", copy(rectangle(1, 2, 2, 5), 3, 3) },
        { "attribute change of the page after the alignment pattern", "\x1b#8", "\x1b[1;1;6;12;1;4$r",
          flags(rows(0, 0, 5, 11), renditionCodes({ 1, 4 })) },
        { "attribute change cutting wide characters, a link and a cluster", "", "\x1b[1;4;6;9;0;7$r",
          flags(rows(0, 3, 5, 8), renditionCodes({ 0, 7 })) },
        { "attribute change of a linked row of one rendition", LinkedRow, "\x1b[6;2;6;12;1$r", flags(rows(5, 1, 5, 11), renditionCodes({ 1 })) },
        { "attribute change of a row with a sized cell", SizedCellRow, "\x1b[6;1;6;12;3$r", flags(rows(5, 0, 5, 11), renditionCodes({ 3 })) },
        { "attribute change in origin mode", Margins, "\x1b[1;1;3;4;4$r", flags(rows(1, 2, 3, 5), renditionCodes({ 4 })) },
        { "reversal of the page after the alignment pattern and a change", "\x1b#8\x1b[2;1;3;12;1$r", "\x1b[1;1;6;12;1;4;7$t",
          flags(rows(0, 0, 5, 11), reversal(CellFlag::Bold | CellFlag::Underline | CellFlag::Inverse)) },
        { "reversal in the stream extent", "\x1b#8\x1b[1*x", "\x1b[2;5;4;3;7$t",
          flags({ { 1, 4, 11 }, { 2, 0, 11 }, { 3, 0, 2 } }, reversal(CellFlag::Inverse)) },
        { "reversal cutting wide characters", "", "\x1b[1;4;6;9;1$t", flags(rows(0, 3, 5, 8), reversal(CellFlag::Bold)) },
        { "copy of blank rows from another page", "", "\x1b[1;1;2;12;2;3;1;1$v",
          [](Terminal& terminal) {
              // Page 2 of the sequence is index 1 here. The grids differ, so samePage is false and
              // the plain forward order will do.
              copyCellByCell(terminal.page(1).grid(), rectangle(0, 0, 1, 11), terminal.currentScreen().grid(), test::at(2, 0), false);
          } },
    };
    for (auto const& c: cases)
    {
        // Both terminals are made anew for each case, so modes such as margins and origin mode do
        // not carry over into the next one.
        auto actual = test::makeTerminal(PageOfSix);
        auto expected = test::makeTerminal(PageOfSix);
        for (auto* terminal: { actual.get(), expected.get() })
        {
            terminal->writeToScreen(Fixture);
            terminal->writeToScreen(c.setup);
        }
        actual->writeToScreen(c.operation);
        c.reference(*expected);
        EXPECT_EQ(cellsText(expected->currentScreen()), cellsText(actual->currentScreen())) << c.name;
        // Equal text covers just what cellsText prints, so the screen under test is also checked
        // for consistency by itself.
        EXPECT_EQ(test::screenInvariantFailure(actual->currentScreen()), std::nullopt) << c.name;
    }
}
