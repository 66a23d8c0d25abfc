#include <vtengine/grid/Grid.h>

#include <vtengine/grid/tests/TestGrids.h>
#include <vtengine/grid/tests/TextWriter.h>

#include <gtest/gtest.h>

#include <random>

using namespace vtengine;
using namespace vtengine::test;
using Texts = std::vector<std::string>;

namespace
{
CellLocation at(int line, int column)
{
    return CellLocation { LineOffset(line), ColumnOffset(column) };
}

void resize(Grid& grid, int lines, int columns, CellLocation& cursor)
{
    grid.resize(pageSize(lines, columns), std::span<CellLocation>(&cursor, 1), std::nullopt);
    expectSound(grid);
}

// A character `width` columns wide and `scale` rows tall, as sized text writes it: the anchor cell and
// its continuations on the line, and continuation cells in the rows below.
void writeSizedCharacter(Grid& grid, int line, int column, char32_t character, int width, int scale)
{
    auto below = GraphicsAttributes {};
    below.flags = MulticellRowFlags;
    for (int l = line; l < line + scale; ++l)
        grid.lineAt(LineOffset(l)).markChangedForWrite().clearCells(ColumnOffset(column), ColumnCount(width), {});
    auto& anchor = grid.lineAt(LineOffset(line));
    anchor.setCell(ColumnOffset(column), character, static_cast<uint8_t>(width), {}, 0);
    if (width > 1)
        anchor.fillWideContinuation(ColumnOffset(column + 1), ColumnCount(width - 1), {}, 0);
    for (int k = 0; k < width; ++k)
        anchor.writableCellAt(ColumnOffset(column + k)).setMulticell(static_cast<uint8_t>(scale), 0, 0, 0, 0);
    anchor.raiseContentKind(LineContentKind::Wide);
    for (int l = line + 1; l < line + scale; ++l)
        for (int k = 0; k < width; ++k)
        {
            auto& row = grid.lineAt(LineOffset(l));
            row.setCell(ColumnOffset(column + k), 0, 1, below, 0);
            row.writableCellAt(ColumnOffset(column + k)).setMulticell(static_cast<uint8_t>(scale), 0, 0, 0, 0);
        }
}

// Every retained line as a row of the characters on it, '-' for a wide character's continuation on
// its line, '^' for a cell of a row below a multi-row character's anchor and '.' for a blank.
Texts blockPicture(Grid const& grid)
{
    Texts rows;
    for (auto offset = grid.addressableTop(); *offset < *grid.pageSize().lines; ++offset)
    {
        auto const& line = grid.lineAt(offset);
        std::string row;
        for (auto c = ColumnOffset(0); *c < *line.size(); ++c)
        {
            if (contains(line.cellFlagsAt(c), CellFlag::MulticellContinuation))
                row += '^';
            else if (line.isWideCharContinuationAt(c))
                row += '-';
            else if (line.codepointCountAt(c) != 0)
                row += static_cast<char>(line.codepointAt(c));
            else
                row += '.';
        }
        rows.push_back(std::move(row));
    }
    return rows;
}
} // namespace

TEST(GridReflow, SameSizeChangesNothing)
{
    auto grid = Grid(pageSize(3, 10), true, limits(5));
    writePage(grid, { "abc", "def", "ghi" });
    auto const epoch = grid.layoutEpoch();
    auto cursor = at(1, 2);
    resize(grid, 3, 10, cursor);
    EXPECT_EQ(grid.layoutEpoch(), epoch);
    EXPECT_EQ(cursor, at(1, 2));
    EXPECT_EQ(pageTexts(grid), (Texts { "abc", "def", "ghi" }));
}

TEST(GridReflow, WidenJoinsWrappedTextAndNarrowSplitsItAgain)
{
    auto grid = Grid(pageSize(3, 10), true, limits(5));
    auto writer = TextWriter(grid);
    writer.write("ABCDEFGHIJKLMNO");
    writer.newLine();
    writer.write("xy");
    auto cursor = writer.cursor();
    ASSERT_EQ(pageTexts(grid), (Texts { "ABCDEFGHIJ", "KLMNO", "xy" }));

    resize(grid, 3, 20, cursor);
    EXPECT_EQ(allTexts(grid), (Texts { "ABCDEFGHIJKLMNO", "xy", "" }));
    EXPECT_FALSE(grid.lineAt(LineOffset(1)).isWrapped()); // a line the child ended stays separate
    EXPECT_EQ(cursor, at(1, 2));
    EXPECT_EQ(grid.layoutEpoch(), 1u);

    resize(grid, 3, 10, cursor);
    EXPECT_EQ(allTexts(grid), (Texts { "ABCDEFGHIJ", "KLMNO", "xy" }));
    EXPECT_TRUE(grid.lineAt(LineOffset(1)).isWrapped());
    EXPECT_FALSE(grid.lineAt(LineOffset(2)).isWrapped());
    EXPECT_EQ(cursor, at(2, 2));
}

TEST(GridReflow, NarrowingMovesASplitWideCharacterWhole)
{
    auto grid = Grid(pageSize(2, 6), true, limits(5));
    auto writer = TextWriter(grid);
    writer.write("abcd\xe4\xb8\x80"); // U+4E00 in columns 4 and 5
    auto cursor = writer.cursor();
    resize(grid, 2, 5, cursor);
    EXPECT_EQ(allTexts(grid), (Texts { "abcd", "\xe4\xb8\x80" }));
    auto const& first = grid.lineAt(LineOffset(0));
    EXPECT_EQ(first.codepointAt(ColumnOffset(4)), 0u);
    EXPECT_TRUE(contains(first.cellFlagsAt(ColumnOffset(4)), CellFlag::WrapPadding));
    EXPECT_TRUE(grid.lineAt(LineOffset(1)).isWrapped());
    EXPECT_EQ(logicalLineTexts(grid), (Texts { "abcd\xe4\xb8\x80" }));
}

TEST(GridReflow, WrapPaddingLeftInsideAWidenedLineStaysOutOfTheText)
{
    // A wide character moved to the next line leaves padding; a widening that keeps the lines as they
    // are puts blanks after it. Narrowing again, through a line joined to the one above (7) or cut
    // alone (3), must not turn the padding into a space.
    for (auto const width: { 7, 3 })
    {
        auto grid = Grid(pageSize(4, 6), true, limits(10));
        auto writer = TextWriter(grid);
        writer.write(width == 7 ? "ABCDEFabc\xe4\xb8\x80" : "abcd\xe4\xb8\x80");
        auto cursor = writer.cursor();
        resize(grid, 4, 5, cursor);
        grid.resize(pageSize(4, 10), std::span<CellLocation>(&cursor, 1), std::optional(LineOffset(0)));
        auto const widened = logicalLineTexts(grid);
        ASSERT_EQ(widened, (Texts { width == 7 ? "ABCDE     Fabc     \xe4\xb8\x80" : "abcd     \xe4\xb8\x80" }));
        resize(grid, 4, width, cursor);
        EXPECT_EQ(logicalLineTexts(grid), widened) << "width " << width;
    }
}

TEST(GridReflow, CursorBeyondTheTextKeepsItsDistance)
{
    auto grid = Grid(pageSize(3, 10), true, limits(5));
    auto writer = TextWriter(grid);
    writer.write("ABCDEFGHIJKL");
    auto cursor = at(1, 4); // two columns after "KL"
    resize(grid, 3, 20, cursor);
    EXPECT_EQ(cursor, at(0, 14));
}

TEST(GridReflow, WrapPendingCursorFollowsItsText)
{
    auto grid = Grid(pageSize(3, 10), true, limits(5));
    auto writer = TextWriter(grid);
    writer.write("ABCDEFGHIJ");
    ASSERT_TRUE(writer.wrapPending());
    auto const cursor = grid.resize(pageSize(3, 20), writer.cursor(), true);
    EXPECT_EQ(cursor, at(0, 10));
    EXPECT_EQ(grid.adjustEndColumn(pageSize(3, 20), at(0, 19), true), at(0, 19)); // same width: unchanged
}

TEST(GridReflow, ShrinkingDropsLinesBelowTheCursorThenPushesUp)
{
    auto grid = Grid(pageSize(10, 10), true, limits(10));
    for (int i = 0; i < 10; ++i)
        writeLine(grid, i, std::to_string(i));
    auto cursor = at(7, 1);
    resize(grid, 5, 10, cursor);
    EXPECT_EQ(cursor, at(4, 1));
    EXPECT_EQ(grid.historyLineCount(), LineCount(3));
    EXPECT_EQ(allTexts(grid), (Texts { "0", "1", "2", "3", "4", "5", "6", "7" }));
}

TEST(GridReflow, GrowingWithTheCursorAtTheBottomPullsTheHistoryIn)
{
    auto grid = Grid(pageSize(3, 10), true, limits(3));
    writePage(grid, { "0", "1", "2" });
    for (auto const* text: { "3", "4", "5" })
        appendLine(grid, text);
    ASSERT_EQ(grid.ringSize(), 6u);
    auto cursor = at(2, 0);
    resize(grid, 8, 10, cursor);
    EXPECT_EQ(cursor, at(5, 0));
    EXPECT_EQ(grid.historyLineCount(), LineCount(0));
    EXPECT_EQ(pageTexts(grid), (Texts { "0", "1", "2", "3", "4", "5", "", "" }));
    // Room for the new page only: room for history comes as history arrives.
    EXPECT_EQ(grid.ringSize(), 8u);
}

TEST(GridReflow, ClearedHistoryDoesNotReappearWhenThePageGrows)
{
    auto grid = Grid(pageSize(3, 10), true, limits(3));
    writePage(grid, { "0", "1", "2" });
    for (auto const* text: { "3", "4", "5" })
        appendLine(grid, text);
    grid.clearHistory();
    auto cursor = at(0, 0); // not on the bottom line
    resize(grid, 6, 10, cursor);
    EXPECT_EQ(pageTexts(grid), (Texts { "3", "4", "5", "", "", "" }));
}

TEST(GridReflow, ResetLinesDoNotReappearWhenThePageGrows)
{
    auto grid = Grid(pageSize(3, 10), true, limits(3));
    writePage(grid, { "0", "1", "2" });
    for (auto const* text: { "3", "4", "5" })
        appendLine(grid, text);
    grid.reset();
    auto cursor = at(0, 0);
    resize(grid, 6, 10, cursor);
    EXPECT_EQ(pageTexts(grid), (Texts { "", "", "", "", "", "" }));
}

TEST(GridReflow, NarrowingNeverLosesTheCursorLine)
{
    auto grid = Grid(pageSize(4, 10), true, limits(2));
    auto writer = TextWriter(grid);
    writer.write("ABCDEFGHIJKLMNOPQRST");
    writer.newLine();
    writer.write("UV");
    auto cursor = writer.cursor();
    resize(grid, 4, 5, cursor);
    EXPECT_EQ(logicalLineTexts(grid), (Texts { "ABCDEFGHIJKLMNOPQRST", "UV" }));
    EXPECT_EQ(toUtf8Trimmed(grid.lineAt(cursor.line)), "UV");
    EXPECT_EQ(cursor.column, ColumnOffset(2));
}

TEST(GridReflow, UnreflowedLinesKeepTheirBreaks)
{
    auto grid = Grid(pageSize(4, 10), true, limits(5));
    auto writer = TextWriter(grid);
    writer.write("ABCDEFGHIJKLMNO");
    writer.newLine();
    writer.write("$ prompt-text-x");
    auto cursors = std::vector<CellLocation> { writer.cursor() };
    // From the prompt line down: only cut or widened.
    grid.resize(pageSize(4, 20), cursors, LineOffset(3));
    EXPECT_EQ(allTexts(grid), (Texts { "ABCDEFGHIJKLMNO", "$ prompt-t", "ext-x", "" }));
    EXPECT_TRUE(grid.lineAt(LineOffset(2)).isWrapped());
}

TEST(GridReflow, ReflowOffIsOnlyACut)
{
    auto grid = Grid(pageSize(2, 10), false, limits(5));
    writePage(grid, { "ABCDEFGHIJ", "xy" });
    auto cursor = at(0, 9);
    resize(grid, 2, 4, cursor);
    EXPECT_EQ(pageTexts(grid), (Texts { "ABCD", "xy" }));
    EXPECT_EQ(cursor, at(0, 3));
    resize(grid, 2, 12, cursor);
    EXPECT_EQ(pageTexts(grid), (Texts { "ABCD", "xy" }));
}

TEST(GridReflow, MarkOffsetsFollowTheirText)
{
    auto grid = Grid(pageSize(3, 10), true, limits(5));
    auto writer = TextWriter(grid);
    writer.write("$ ABCDEFGHIJKL"); // the prompt "$ " ends at offset 2; the command wraps
    auto& head = grid.lineAt(LineOffset(0));
    head.setFlag(LineFlag::PromptEnd, true);
    head.setPromptEndOffset(ColumnOffset(2));
    head.setFlag(LineFlag::CommandEnd, true);
    head.setCommandEndOffset(ColumnOffset(14)); // row 1, column 4: after "L"
    writer.newLine();
    auto cursor = writer.cursor();

    resize(grid, 3, 5, cursor);
    EXPECT_EQ(logicalLineTexts(grid), (Texts { "$ ABCDEFGHIJKL" }));
    auto const start = grid.findLogicalLineStart(LineOffset(0));
    auto const& first = grid.lineAt(grid.addressableTop());
    ASSERT_TRUE(first.has(LineFlag::PromptEnd));
    EXPECT_EQ(*start, *grid.addressableTop());
    EXPECT_EQ(first.promptEndOffset(), ColumnOffset(2));
    // After "L": the fourteenth character, row 2 column 4 at width 5.
    EXPECT_EQ(first.commandEndOffset(), ColumnOffset(14));

    resize(grid, 3, 10, cursor);
    EXPECT_EQ(grid.lineAt(grid.addressableTop()).commandEndOffset(), ColumnOffset(14));
}

TEST(GridReflow, AMarkOnAContinuationLineSurvivesNarrowing)
{
    // Shell integration may mark the line the cursor is on, a continuation line included.
    auto grid = Grid(pageSize(3, 10), true, limits(5));
    auto writer = TextWriter(grid);
    writer.write("ABCDEFGHIJKLMNOPQRSTUV");
    auto& continuation = grid.lineAt(LineOffset(1));
    continuation.setFlag(LineFlag::CommandEnd, true);
    continuation.setCommandEndOffset(ColumnOffset(13));
    auto cursor = writer.cursor();
    resize(grid, 3, 8, cursor);
    EXPECT_EQ(logicalLineTexts(grid), (Texts { "ABCDEFGHIJKLMNOPQRSTUV" }));
    auto found = 0;
    for (auto offset = grid.addressableTop(); *offset < 3; ++offset)
        if (grid.lineAt(offset).has(LineFlag::CommandEnd))
        {
            ++found;
            EXPECT_EQ(grid.lineAt(offset).commandEndOffset(), ColumnOffset(11)); // row 1, column 3 at width 8
        }
    EXPECT_EQ(found, 1);
}

TEST(GridReflow, LongClusterHeavyLineSurvivesAndNeverMixesMarks)
{
    // A logical line of 30 rows where every cell holds a 16-code-point cluster: its clusters alone
    // fill the extra code point store of one line several times over, yet reflow loses none of them.
    constexpr int Width = 80;
    auto grid = Grid(pageSize(40, Width), true, limits(100));
    auto writer = TextWriter(grid);
    std::u32string text;
    for (int i = 0; i < Width * 30; ++i)
    {
        text += static_cast<char32_t>(U'a' + i % 26);
        text += std::u32string(15, static_cast<char32_t>(0x300 + i % 26));
    }
    writer.write(text);
    auto cursor = writer.cursor();
    for (auto const width: { 40, 120, 80 })
    {
        resize(grid, 40, width, cursor);
        auto const lines = logicalLineTexts(grid);
        ASSERT_EQ(lines.size(), 1u);
        auto const codepoints = unicode::utf8_to_utf32(lines.front());
        // Each cell keeps its own base and all of its own marks.
        char32_t base = 0;
        int bases = 0;
        int marks = 0;
        for (auto const c: codepoints)
        {
            if (c < 0x300)
            {
                base = c;
                EXPECT_EQ(base, static_cast<char32_t>(U'a' + bases % 26));
                ++bases;
            }
            else
            {
                ASSERT_EQ(c, static_cast<char32_t>(0x300 + (base - U'a'))) << "width " << width;
                ++marks;
            }
        }
        EXPECT_EQ(bases, Width * 30);
        EXPECT_EQ(marks, Width * 30 * 15) << "width " << width;
    }
}

TEST(GridReflow, MulticellBlockFollowsItsAnchor)
{
    auto grid = Grid(pageSize(4, 10), true, limits(5));
    auto writer = TextWriter(grid);
    writer.write("ABCDEFGHIJKL");
    // A 2x2 block anchored at row 1, column 3 (after "KL" plus a space).
    auto& anchorLine = grid.lineAt(LineOffset(1));
    anchorLine.markChangedForWrite();
    anchorLine.setCell(ColumnOffset(3), U'X', 2, {}, 0);
    anchorLine.writableCellAt(ColumnOffset(3)).setMulticell(2, 0, 0, 0, 0);
    anchorLine.fillWideContinuation(ColumnOffset(4), ColumnCount(1), {}, 0);
    auto& below = grid.lineAt(LineOffset(2));
    below.markChangedForWrite();
    for (int c = 3; c < 5; ++c)
        below.writableCellAt(ColumnOffset(c)).setAttributes({ DefaultColor, DefaultColor, DefaultColor, MulticellRowFlags });
    auto cursor = at(1, 5);

    resize(grid, 4, 20, cursor);
    // The anchor moved to row 0, column 13; its second row follows below it.
    auto const& anchor = grid.lineAt(LineOffset(0));
    EXPECT_EQ(anchor.codepointAt(ColumnOffset(13)), U'X');
    EXPECT_EQ(anchor.scaleAt(ColumnOffset(13)), 2);
    auto const& row = grid.lineAt(LineOffset(1));
    EXPECT_TRUE(contains(row.cellFlagsAt(ColumnOffset(13)), CellFlag::MulticellContinuation));
    EXPECT_TRUE(contains(row.cellFlagsAt(ColumnOffset(14)), CellFlag::MulticellContinuation));
    EXPECT_FALSE(contains(grid.lineAt(LineOffset(2)).cellFlagsAt(ColumnOffset(3)), CellFlag::MulticellContinuation));
}

TEST(GridReflow, NarrowingRowsOfTwoRowCharactersMovesEachLastCharacterWithItsLowerRow)
{
    // Two rows of three characters two columns wide and two rows tall, narrowed by one column: the
    // last character of each row moves to a row of its own; its lower row goes under it, and the lower
    // row of the two that stay goes in a row put in between.
    auto grid = Grid(pageSize(4, 6), true, limits(10));
    for (int row = 0; row < 2; ++row)
        for (int k = 0; k < 3; ++k)
            writeSizedCharacter(grid, 2 * row, 2 * k, static_cast<char32_t>(U'A' + 3 * row + k), 2, 2);
    ASSERT_EQ(blockPicture(grid), (Texts { "A-B-C-", "^^^^^^", "D-E-F-", "^^^^^^" }));
    // A mark at "C" follows it past the row put in.
    auto& head = grid.lineAt(LineOffset(0));
    head.setFlag(LineFlag::CommandEnd, true);
    head.setCommandEndOffset(ColumnOffset(4));
    auto cursor = at(3, 0);

    resize(grid, 4, 5, cursor);
    EXPECT_EQ(blockPicture(grid), (Texts { "A-B-.", "^^^^.", "C-...", "^^...", "D-E-.", "^^^^.", "F-...", "^^..." }));
    EXPECT_EQ(grid.lineAt(grid.addressableTop()).commandEndOffset(), ColumnOffset(2 * 5));
    EXPECT_EQ(cursor, at(3, 0));
}

TEST(GridReflow, NarrowingALongWrappedLineCostsStorageInProportionToItsCells)
{
    // One logical line of 400 rows narrowed by 26 columns: the overflow carried from row to row grows
    // by 26 cells a row, and no row may keep (or be built at) the size of that carry.
    constexpr int Rows = 400;
    auto grid = Grid(pageSize(10, 145), true, limits(1000));
    auto writer = TextWriter(grid);
    std::string text;
    for (int i = 0; i < Rows * 145; ++i)
        text += static_cast<char>('a' + i % 26);
    writer.write(text);
    auto const before = grid.storageBytes();
    auto const original = logicalLineTexts(grid);

    auto cursor = writer.cursor();
    resize(grid, 10, 119, cursor);
    EXPECT_EQ(logicalLineTexts(grid), original);
    EXPECT_LT(grid.storageBytes(), 2 * before);
    expectSound(grid);

    // Lines recycled by scrolling keep no more than a line of the page width needs.
    for (int i = 0; i < 2000; ++i)
        appendLine(grid, "short");
    for (auto offset = grid.addressableTop(); *offset < 10; ++offset)
        ASSERT_LE(grid.lineAt(offset).storageBytes(), 128u) << *offset;
    expectSound(grid);
}

TEST(GridReflow, TheRingHoldsThePageAndTheHistoryTheLimitAllowsAfterEveryResize)
{
    // Without a limit: full lines narrowed to one column (200 lines each) and widened back leave a
    // ring of the lines in use, not one the size of the narrow layout.
    auto grid = Grid(pageSize(10, 200), true, infiniteLimits());
    for (int i = 0; i < 40; ++i)
        appendLine(grid, std::string(200, static_cast<char>('a' + i % 26)));
    appendLine(grid, ""); // the cursor's line, below the text
    auto const original = logicalLineTexts(grid);
    auto cursor = at(9, 0);
    resize(grid, 1, 1, cursor);
    EXPECT_GE(grid.linesUsed(), LineCount(8000));
    EXPECT_EQ(grid.ringSize(), unbox<size_t>(grid.linesUsed()));
    resize(grid, 10, 200, cursor);
    EXPECT_EQ(logicalLineTexts(grid), original);
    EXPECT_EQ(grid.ringSize(), unbox<size_t>(grid.linesUsed()));
    EXPECT_LE(grid.ringSize(), 60u);

    // A finite limit holds after narrowing and after a height shrink pushes lines into the history;
    // what goes is the oldest history.
    for (auto const limit: { 0, 5 })
    {
        auto limited = Grid(pageSize(10, 20), true, limits(limit));
        for (int i = 0; i < 10; ++i)
            writeLine(limited, i, std::string(20, static_cast<char>('a' + i)));
        auto position = at(9, 0);
        resize(limited, 10, 2, position);
        EXPECT_EQ(limited.historyLineCount(), LineCount(limit));
        EXPECT_EQ(limited.ringSize(), static_cast<size_t>(10 + limit));
        EXPECT_EQ(lineText(limited, LineOffset(9)), "jj");
        resize(limited, 3, 2, position);
        EXPECT_EQ(limited.historyLineCount(), LineCount(limit));
        EXPECT_EQ(limited.ringSize(), static_cast<size_t>(3 + limit));
        EXPECT_EQ(lineText(limited, LineOffset(2)), "jj");
        EXPECT_EQ(limited.firstRetainedLine(), limited.topAbsoluteLine() - limit);
    }
}

TEST(GridReflow, ACursorPastTheEndOfAContinuedLineAddsNoBlank)
{
    // A wrap pending after the last column of a line that the next line continues (the cursor was
    // moved up into a wrapped logical line): the cursor stands where the next line's text begins,
    // and reflow in either direction adds no blank there.
    for (auto const width: { 12, 3 })
    {
        SCOPED_TRACE(width);
        auto grid = Grid(pageSize(4, 5), true, limits(10));
        auto writer = TextWriter(grid);
        writer.write("abcdefghijkl");
        auto const cursor = grid.resize(pageSize(4, width), at(0, 4), true);
        expectSound(grid);
        EXPECT_EQ(logicalLineTexts(grid), (Texts { "abcdefghijkl" }));
        EXPECT_EQ(grid.lineAt(cursor.line).codepointAt(cursor.column), U'f');
    }
}

TEST(GridReflow, WideningKeepsABlankLineWhoseStartIsGone)
{
    // The oldest line continues a line that is no longer retained and holds nothing: it stays a line.
    auto grid = Grid(pageSize(3, 10), true, limits(5));
    writePage(grid, { "", "", "abc" });
    grid.lineAt(LineOffset(0)).setFlag(LineFlag::Wrapped, true);
    auto cursor = at(2, 3);
    resize(grid, 3, 20, cursor);
    EXPECT_EQ(logicalLineTexts(grid), (Texts { "", "", "abc" }));
    EXPECT_EQ(cursor, at(2, 3));
}

namespace
{
// The cells of a line up to its width: the character, '~' for wrap padding, '.' for a default blank
// and '#' for a blank of another rendition.
std::string cellsOf(Line const& line)
{
    std::string cells;
    for (auto column = ColumnOffset(0); *column < *line.size(); ++column)
    {
        if (line.isUniform() || static_cast<size_t>(*column) >= line.cellCount())
            cells += line.fillAttributes().isDefault() ? '.' : '#';
        else if (auto const codepoint = line.codepointAt(column); codepoint != 0)
            cells += static_cast<char>(codepoint);
        else if (line.isWrapPaddingAt(column))
            cells += '~';
        else
            cells += line.attributesAt(column).isDefault() ? '.' : '#';
    }
    return cells;
}

std::vector<std::string> allCells(Grid const& grid)
{
    std::vector<std::string> lines;
    for (auto offset = grid.addressableTop(); *offset < *grid.pageSize().lines; ++offset)
        lines.push_back(cellsOf(grid.lineAt(offset)));
    return lines;
}

// Writes the rows of one logical line from the top line, each in the notation of cellsOf ('#' in
// a background colour).
void writeLogicalLine(Grid& grid, std::vector<std::string> const& rows)
{
    auto const coloured = GraphicsAttributes { .backgroundColor = Color::indexed(4) };
    auto const padding = GraphicsAttributes { .flags = CellFlag::WrapPadding };
    for (size_t row = 0; row < rows.size(); ++row)
    {
        auto& line = grid.lineAt(LineOffset::cast_from(row)).markChangedForWrite();
        line.setFlag(LineFlag::Wrapped, row != 0);
        for (size_t k = 0; k < rows[row].size(); ++k)
        {
            auto const cell = rows[row][k];
            auto const column = ColumnOffset::cast_from(k);
            if (cell == '~' || cell == '#')
                line.clearCells(column, ColumnCount(1), cell == '~' ? padding : coloured);
            else if (cell != '.')
                (void) line.writeTextRun(column, std::string(1, cell), {}, 0, true);
        }
    }
}
} // namespace

TEST(GridReflow, NarrowingKeepsTheBlankEndsOfTheRowsOfALogicalLine)
{
    // The blank end of a row the next one continues belongs to the text and moves over: the blanks a
    // new row takes at once from the cut keep their rendition, those carried further become default
    // blanks (wrap padding staying padding).
    struct Case
    {
        Texts rows;
        Texts cells;
    };
    Case const cases[] = {
        { { "a.....", "b.....", "c.....", "d....." }, { "a...", "..b.", "....", "c...", "..d.", "...." } },
        { { "a~~...", "b~~...", "c~~...", "d~~..." }, { "a~~.", "..b~", "~...", "c~~.", "..d.", "...." } },
        { { "a#####", "b#####", "c#####", "d#####" }, { "a###", "..b#", "....", "c...", "..d.", "...." } },
        { { "a.....", "......", "~~....", "d....." }, { "a...", "....", "....", "~~..", "..d.", "...." } },
    };
    for (auto const& [rows, cells]: cases)
    {
        SCOPED_TRACE(rows[1]);
        auto grid = Grid(pageSize(6, 6), true, limits(10));
        writeLogicalLine(grid, rows);
        auto cursor = at(2, 5); // in the blank end of the third row: 17 cells into the logical line
        resize(grid, 6, 4, cursor);
        EXPECT_EQ(allCells(grid), cells);
        EXPECT_EQ(cursor, at(4, 1));
        for (int row = 1; row < 5; ++row)
            EXPECT_TRUE(grid.lineAt(LineOffset(row)).isWrapped()) << row;
    }
}

TEST(GridReflow, NarrowingKeepsTheWrapPaddingThatEndsARowItContinues)
{
    // The overflow of a full row joins a continued row of padding; the rest of that row stays padding,
    // or the logical line would read it as spaces.
    struct Case
    {
        int newWidth;
        Texts rows;
        Texts cells;
    };
    Case const cases[] = {
        { 14, { "abcdefghijklmno", "~~~~~~~~~~~~~~~", "xy............." }, { "abcdefghijklmn", "o~~~~~~~~~~~~~", "xy............" } },
        { 2, { "abc~", "~~~~", "abc~" }, { "ab", "c~", "ab", "c." } },
    };
    for (auto const& [newWidth, rows, cells]: cases)
    {
        SCOPED_TRACE(rows.front());
        auto grid = Grid(pageSize(3, static_cast<int>(rows.front().size())), true, limits(10));
        writeLogicalLine(grid, rows);
        auto const texts = logicalLineTexts(grid);
        auto cursor = at(2, 0);
        resize(grid, 3, newWidth, cursor);
        EXPECT_EQ(logicalLineTexts(grid), texts);
        auto const after = allCells(grid);
        EXPECT_EQ(Texts(after.begin(), after.begin() + static_cast<ptrdiff_t>(cells.size())), cells);
    }
}

TEST(GridReflow, NarrowingALongBlankEndedLogicalLineKeepsEveryCellInItsPlace)
{
    // Hundreds of rows of wrap padding and blanks, with a letter at the start of every fifth: the new
    // rows are the old cells cut at the new width, however long the blank end carried from row to row
    // grows.
    for (auto const& [oldWidth, newWidth]: { std::pair { 40, 7 }, std::pair { 40, 33 }, std::pair { 9, 2 } })
    {
        SCOPED_TRACE(testing::Message() << oldWidth << " -> " << newWidth);
        constexpr int Rows = 300;
        auto grid = Grid(pageSize(Rows + 1, oldWidth), true, limits(Rows * oldWidth));
        auto const blankEnd = std::string(static_cast<size_t>(oldWidth / 3), '~') + std::string(static_cast<size_t>(oldWidth - oldWidth / 3), '.');
        Texts rows;
        for (int row = 0; row < Rows; ++row)
            rows.push_back(row % 5 == 0 ? static_cast<char>('a' + row % 26) + blankEnd.substr(1) : blankEnd);
        writeLogicalLine(grid, rows);
        std::string before;
        for (auto const& row: allCells(grid))
            before += row;
        auto cursor = at(Rows, 0);
        resize(grid, Rows + 1, newWidth, cursor);
        std::string after;
        for (auto const& row: allCells(grid))
            after += row;
        // The last row's blank end and the blank line below are cut to the new rows' end.
        before.resize(before.find_last_not_of(".~") + 1);
        EXPECT_EQ(after.substr(0, before.size()), before);
        EXPECT_EQ(after.find_first_not_of('.', before.size()), std::string::npos);
    }
}

TEST(GridReflow, CharactersTooWideForTheNewWidthGoAndTheMarksOfTheirLogicalLineFollow)
{
    // Wide characters on the head and on a continuation of a logical line, narrowed to one column:
    // they go, and the mark after the text still follows it, the start of the logical line being
    // the head for the continuation's character as well.
    auto grid = Grid(pageSize(8, 4), true, limits(20));
    auto writer = TextWriter(grid);
    writer.write("ab\xe4\xb8\x80\xe4\xb8\x80" "cde"); // U+4E00 in row 0 columns 2-3 and row 1 columns 0-1
    auto& head = grid.lineAt(LineOffset(0));
    head.setFlag(LineFlag::CommandEnd, true);
    head.setCommandEndOffset(ColumnOffset(9)); // row 2, column 1: after "e"
    writer.newLine();
    auto cursor = writer.cursor();
    resize(grid, 8, 1, cursor);
    EXPECT_EQ(logicalLineTexts(grid).front(), "abcde");
    auto const& first = grid.lineAt(grid.addressableTop());
    ASSERT_TRUE(first.has(LineFlag::CommandEnd));
    EXPECT_EQ(first.commandEndOffset(), ColumnOffset(5));
}

TEST(GridReflow, MulticellBlocksThroughRandomResizesKeepOnlyCellsTheGridWrote)
{
    // Text rows, multi-row blocks and resizes in random order. A narrowing can leave a block's anchor
    // nearer the right edge than the block is wide; a later width change must put back only the
    // cells it saved of the rows below (no cell it never wrote: with range checks built in, the copy
    // stops the test at once).
    for (unsigned seed = 0; seed < 40; ++seed)
    {
        auto rng = std::mt19937(seed);
        auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
        auto grid = Grid(pageSize(pick(4, 16), pick(4, 30)), true, limits(200));
        auto cursor = at(0, 0);
        for (int step = pick(5, 60); step > 0; --step)
        {
            auto const lines = *grid.pageSize().lines;
            auto const columns = *grid.pageSize().columns;
            auto const op = pick(0, 8);
            if (op <= 2)
            {
                grid.scrollUp(LineCount(1), GraphicsAttributes {});
                auto& line = grid.lineAt(LineOffset(lines - 1)).markChangedForWrite();
                std::string text;
                for (int n = pick(0, columns); n > 0; --n)
                    text += static_cast<char>('a' + pick(0, 25));
                line.writeTextRun(ColumnOffset(0), text, {}, 0, true);
                line.setFlag(LineFlag::Wrapped, pick(0, 2) != 0);
            }
            else if (op <= 5)
            {
                auto const scale = pick(2, 3);
                auto const width = scale * pick(1, 2);
                if (width > columns || scale > lines)
                    continue;
                auto const first = pick(0, lines - scale);
                writeSizedCharacter(grid, first, pick(0, columns - width), U'X', width, scale);
            }
            else
            {
                cursor = at(std::min(*cursor.line, lines - 1), std::min(*cursor.column, columns - 1));
                resize(grid, pick(2, 16), pick(1, 32), cursor);
                for (auto offset = grid.addressableTop(); *offset < *grid.pageSize().lines; ++offset)
                {
                    auto const& line = grid.lineAt(offset);
                    for (auto c = ColumnOffset(0); *c < static_cast<int>(line.cellCount()); ++c)
                    {
                        auto const codepoint = line.codepointAt(c);
                        ASSERT_TRUE(codepoint == 0 || codepoint == U'X' || (codepoint >= U'a' && codepoint <= U'z'))
                            << "seed " << seed << " line " << *offset << " column " << *c;
                    }
                }
            }
        }
    }
}
