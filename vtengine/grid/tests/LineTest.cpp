#include <vtengine/grid/GridInvariants.h>
#include <vtengine/grid/Line.h>
#include <vtengine/grid/LineStorage.h>

#include <vtengine/grid/tests/TestLines.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>

using namespace vtengine;
using namespace vtengine::test;

TEST(Line, UniformLineHasNoCellsAndReadsBlank)
{
    auto line = Line(LineFlag::Wrappable, ColumnCount(80));
    EXPECT_TRUE(line.isUniform());
    EXPECT_EQ(line.cellCount(), 0u);
    EXPECT_EQ(line.storageBytes(), 0u);
    EXPECT_TRUE(line.isBlankAt(ColumnOffset(79)));
    EXPECT_TRUE(line.isPristine());
    EXPECT_TRUE(line.changed());
    (void) line.writableCellAt(ColumnOffset(80)); // names no cell, but is accepted
    EXPECT_FALSE(line.isUniform());
    EXPECT_EQ(line.cellCount(), 80u);
}

TEST(LineDeathTest, ColumnPreconditions)
{
    auto line = Line(LineFlag::None, ColumnCount(80));
    EXPECT_DEATH((void) line.writableCellAt(ColumnOffset(81)), R"(Precondition failed\. column <= ColumnOffset::cast_from\(size\(\)\))");
    EXPECT_DEATH((void) line.writableCellAt(ColumnOffset(-1)), R"(Precondition failed\. ColumnOffset\(0\) <= column)");
    EXPECT_DEATH((void) line.isBlankAt(ColumnOffset(80)), R"(Precondition failed\. column < ColumnOffset::cast_from\(size\(\)\))");
}

#if defined(KESTRANE_DEBUG_CHECKS)
TEST(LineDeathTest, DebugBuildsCatchUncheckedRanges)
{
    auto line = lineOf("abc", 10);
    // A reference at column size() names no cell: using it is caught.
    auto const end = line.writableCellAt(ColumnOffset(10));
    EXPECT_DEATH((void) end.codepoint(), "Precondition failed");
    EXPECT_DEATH(line.clearCells(ColumnOffset(8), ColumnCount(3), {}), "Precondition failed");
    EXPECT_DEATH(line.moveCells(ColumnOffset(0), ColumnOffset(5), ColumnCount(6)), "Precondition failed");
    auto target = Line(LineFlag::None, ColumnCount(4));
    target.markChangedForWrite();
    EXPECT_DEATH(line.copyCells(ColumnOffset(0), target, ColumnOffset(0), ColumnCount(5)), "Precondition failed");
}
#endif

TEST(Line, PlainAsciiTextCostsOneBytePerCell)
{
    auto line = lineOf("hello, world", 80);
    EXPECT_EQ(line.storageBytes(), 80u);
    EXPECT_EQ(line.contentKind(), LineContentKind::Trivial);
    // A code point beyond one byte widens the text (the one-byte array is kept as a spare until the
    // line enters the history); attributes and clusters add their own arrays.
    line.writeTextRun(ColumnOffset(20), "\xc4\x80", {}, 0, false); // U+0100
    EXPECT_EQ(line.storageBytes(), 80u * 4 + 80u);
    line.releaseSpareStorage();
    EXPECT_EQ(line.storageBytes(), 80u * 4);
    // A cell of another rendition: a one-byte index per cell and a small table of renditions.
    line.writeTextRun(ColumnOffset(30), "x", Bold, 0, true);
    EXPECT_GT(line.storageBytes(), 80u * 4 + 80u);
    EXPECT_LT(line.storageBytes(), 80u * 4 + 80u * 3);
    EXPECT_EQ(toUtf8Trimmed(line), std::string("hello, world        \xc4\x80") + std::string(9, ' ') + "x");
}

TEST(Line, WideningKeepsEveryCellsCodePoint)
{
    // The first code point above U+00FF converts every cell to four bytes, by blocks and a last block
    // that overlaps the one before: each cell keeps its own code point, those from U+0080 included,
    // at widths around the blocks' sizes, wherever the widening character lands.
    for (auto const width: { 1, 2, 7, 8, 9, 15, 16, 17, 24, 31, 33, 80 })
    {
        std::string text;
        std::u32string codepoints;
        for (auto k = 0; k < width; ++k)
        {
            auto const latin1 = k % 3 == 1;
            codepoints += latin1 ? static_cast<char32_t>(0xC0 + k % 64) : static_cast<char32_t>('A' + k % 26);
            if (latin1)
                text += { '\xc3', static_cast<char>(0x80 + k % 64) };
            else
                text += static_cast<char>('A' + k % 26);
        }
        for (auto const column: { 0, width / 2, width - 1 })
        {
            SCOPED_TRACE(fmt::format("width {}, column {}", width, column));
            auto line = lineOf(text, width);
            ASSERT_FALSE(line.singleByteCells().empty());
            line.writeTextRun(ColumnOffset(column), "\xc4\x80", {}, 0, false); // U+0100
            auto expected = codepoints;
            expected[static_cast<size_t>(column)] = U'\u0100';
            for (auto k = 0; k < width; ++k)
                EXPECT_EQ(line.codepointAt(ColumnOffset(k)), expected[static_cast<size_t>(k)]) << k;
        }
    }
}

TEST(Line, WideningBytesByBlocksKeepsEveryByte)
{
    // The SSE2 conversion of one-byte cells to code points, which a line widens by where the
    // processor lacks AVX2: five blocks of 16 moved back to the end, a loop past 80, two
    // overlapping groups of 8 or 4, single bytes, each byte from 0x00 to 0xFF in its own code
    // point. Exact heap blocks: the sanitizer catches a read or a store past either end.
    for (size_t count = 0; count <= 200; ++count)
    {
        auto const from = std::make_unique<char[]>(std::max<size_t>(count, 1));
        auto const to = std::make_unique<char32_t[]>(std::max<size_t>(count, 1));
        for (size_t k = 0; k < count; ++k)
            from[k] = static_cast<char>(0x80 + k * 37);
        detail::widenBytes(to.get(), from.get(), count);
        for (size_t k = 0; k < count; ++k)
            EXPECT_EQ(to[k], static_cast<char32_t>(static_cast<uint8_t>(0x80 + k * 37))) << "count " << count << ", byte " << k;
    }
}

TEST(Line, RunCopiesAndIndexFillsStoreExactlyTheirCells)
{
    // A run's bytes and its attribute indices go in by stores moved back to the run's end (blocks of
    // 16 up to 80 bytes, a loop past that, two words of 8 or 4 below 16, single bytes below 4), by
    // the length a caller knows or tests. Every cell of the run gets its value and none past it or
    // before it is written: exact heap blocks, which the sanitizer guards.
    using detail::RunLength;
    for (size_t count = 0; count <= 200; ++count)
    {
        SCOPED_TRACE(fmt::format("count {}", count));
        auto const from = std::make_unique<char[]>(std::max<size_t>(count, 1));
        for (size_t k = 0; k < count; ++k)
            from[k] = static_cast<char>(k * 37 + 1);
        auto const expectBytes = [&](uint8_t const* to, auto value) {
            for (size_t k = 0; k < count; ++k)
                ASSERT_EQ(to[k], static_cast<uint8_t>(value(k))) << "cell " << k;
        };
        auto const fresh = [&] {
            auto to = std::make_unique<uint8_t[]>(std::max<size_t>(count, 1));
            std::fill_n(to.get(), count, uint8_t { 0xEE });
            return to;
        };
        auto const sourceByte = [&](size_t k) { return from[k]; };
        auto const index = [](size_t) { return 0x5A; };
        auto const pattern = detail::indexPattern(0x5A);

        auto to = fresh();
        detail::copyBytes(to.get(), from.get(), count);
        expectBytes(to.get(), sourceByte);
        to = fresh();
        detail::fillIndexPattern(to.get(), count, pattern);
        expectBytes(to.get(), index);
        // The same by each length's known range.
        auto const byRange = [&]<RunLength Length>() {
            to = fresh();
            detail::copyBytes<Length>(to.get(), from.get(), count);
            expectBytes(to.get(), sourceByte);
            to = fresh();
            detail::fillIndexPattern<Length>(to.get(), count, pattern);
        };
        if (count >= 16)
            byRange.template operator()<RunLength::From16>();
        else if (count >= 8)
            byRange.template operator()<RunLength::From8To16>();
        else
            byRange.template operator()<RunLength::Under8>();
        expectBytes(to.get(), index);
    }
}

TEST(Line, EnteringTheHistoryNarrowsTextOnlyWithoutCodePointsAboveOneByte)
{
    // A code point above U+00FF anywhere among the cells (the first, a middle one, the last ones past
    // a multiple of four or sixteen) keeps the four-byte text; once it is overwritten, the text goes
    // back to one byte per cell with every code point, U+00FF included, kept.
    for (auto const width: { 1, 3, 4, 5, 16, 17, 19, 31, 80, 83 })
    {
        for (auto column = 0; column < width; ++column)
        {
            SCOPED_TRACE(fmt::format("width {}, column {}", width, column));
            auto line = lineOf(std::string(static_cast<size_t>(width), 'a'), width);
            line.writeTextRun(ColumnOffset(column), "\xc4\x80", {}, 0, false); // U+0100
            line.writeTextRun(ColumnOffset(width - 1 - column), "\xc3\xbf", {}, 0, false); // U+00FF
            if (width - 1 - column == column)
                line.writeTextRun(ColumnOffset(column), "\xc4\x80", {}, 0, false);
            line.releaseSpareStorage();
            auto const wide = line.storageBytes();
            EXPECT_EQ(line.codepointAt(ColumnOffset(column)), U'\u0100');

            line.writeTextRun(ColumnOffset(column), "b", {}, 0, true);
            line.releaseSpareStorage();
            EXPECT_LT(line.storageBytes(), wide);
            EXPECT_EQ(line.codepointAt(ColumnOffset(column)), U'b');
            if (width - 1 - column != column)
            {
                EXPECT_EQ(line.codepointAt(ColumnOffset(width - 1 - column)), U'\u00FF');
            }
        }
    }
}

TEST(Line, NarrowingAndRecyclingKeepNoSurplusCapacity)
{
    // A line once wide keeps no more storage than its new width needs, whether cut for reflow, cut
    // without reflow, or recycled as a blank line that keeps its storage.
    for (auto const flags: { LineFlag::Wrappable, LineFlag::None })
    {
        auto line = lineOf(std::string(1000, 'x'), 1000, flags);
        ASSERT_EQ(line.storageBytes(), 1008u);
        (void) line.resize(ColumnCount(10));
        EXPECT_EQ(line.storageBytes(), 16u);
    }
    auto line = lineOf(std::string(1000, 'x'), 1000);
    line.reinitialize(LineFlag::Wrappable, {}, ColumnCount(10), true);
    line.markChangedForWrite();
    EXPECT_EQ(line.storageBytes(), 16u);
    // At the same width the recycled line keeps its one-byte text array.
    auto same = lineOf("abc", 80);
    same.reinitialize(LineFlag::Wrappable, {}, ColumnCount(80), true);
    EXPECT_EQ(same.storageBytes(), 80u);
}

TEST(Line, RecycledColouredLineReusesItsAttributeArrayWithoutItsColours)
{
    auto line = lineOf("abc", 80);
    line.writeTextRun(ColumnOffset(1), "b", RedBackground, 0, true);
    auto const coloured = line.storageBytes();
    ASSERT_GT(coloured, 80u * 2);
    ASSERT_LT(coloured, 80u * 4);

    // Recycled for plain text: the array is kept, and no cell shows the old colour.
    line.reinitialize(LineFlag::Wrappable, {}, ColumnCount(80), true);
    EXPECT_EQ(line.storageBytes(), coloured);
    line.markChangedForWrite();
    line.writeTextRun(ColumnOffset(0), "xyz", {}, 0, true);
    EXPECT_EQ(line.attributesAt(ColumnOffset(1)), GraphicsAttributes {});
    EXPECT_EQ(line.contentKind(), LineContentKind::Trivial);
    auto copy = line;
    EXPECT_EQ(copy.storageBytes(), 80u);
    line.releaseSpareStorage();
    EXPECT_EQ(line.storageBytes(), 80u);

    // Recycled for colours again: a run in the middle takes the array, the cells around it the fill.
    auto again = lineOf("abc", 80);
    again.writeTextRun(ColumnOffset(0), "a", Bold, 0, true);
    again.reinitialize(LineFlag::Wrappable, RedBackground, ColumnCount(80), true);
    again.markChangedForWrite();
    again.writeTextRun(ColumnOffset(10), "mid", Bold, 0, true);
    EXPECT_EQ(again.storageBytes(), coloured);
    EXPECT_EQ(again.attributesAt(ColumnOffset(9)), RedBackground);
    EXPECT_EQ(again.attributesAt(ColumnOffset(11)), Bold);
    EXPECT_EQ(again.attributesAt(ColumnOffset(13)), RedBackground);
    EXPECT_EQ(again.attributesAt(ColumnOffset(79)), RedBackground);
    again.releaseSpareStorage(); // in use: kept
    EXPECT_EQ(again.storageBytes(), coloured);
}

TEST(Line, RecycledWideTextKeepsItsStorageUntilTheLineEntersTheHistory)
{
    // Recycled for plain text, a line of wide characters writes one byte per cell again (its one-byte
    // array was kept as a spare when it widened), keeps its four-byte text as the spare, lets go of
    // its rarer arrays and their record (which would send its ASCII runs the general way), and shows
    // nothing of its old cells.
    auto line = lineOf("\xe4\xb8\x80", 80); // U+4E00, two columns
    line.reinitialize(LineFlag::Wrappable, {}, ColumnCount(80), true);
    line.markChangedForWrite();
    line.writeTextRun(ColumnOffset(0), "abc", {}, 0, true);
    EXPECT_EQ(toUtf8Trimmed(line), "abc");
    EXPECT_EQ(line.widthAt(ColumnOffset(0)), 1);
    EXPECT_FALSE(line.isWideCharContinuationAt(ColumnOffset(1)));
    EXPECT_EQ(line.storageBytes(), 80u + 80u * 4);
    EXPECT_EQ(checkLineInvariants(line), std::nullopt);
    EXPECT_FALSE(line.singleByteCells().empty());

    // The spare takes a wide character again without an allocation, the text copied across.
    line.writeTextRun(ColumnOffset(3), "\xc4\x80", {}, 0, false); // U+0100
    EXPECT_EQ(toUtf8Trimmed(line), "abc\xc4\x80");
    EXPECT_EQ(line.storageBytes(), 80u + 80u * 4);
    EXPECT_EQ(checkLineInvariants(line), std::nullopt);
    line.reinitialize(LineFlag::Wrappable, {}, ColumnCount(80), true);
    line.markChangedForWrite();
    line.writeTextRun(ColumnOffset(0), "abc", {}, 0, true);

    // Into the history it goes with what its text needs: one byte per cell.
    line.releaseSpareStorage();
    EXPECT_EQ(line.storageBytes(), 80u);
    EXPECT_EQ(toUtf8Trimmed(line), "abc");

    // Text that needs four bytes keeps them, and gives up the spare.
    auto wide = lineOf("\xe4\xb8\x80\xc3\xa9", 80);
    auto const bytes = wide.storageBytes();
    wide.releaseSpareStorage();
    EXPECT_EQ(wide.storageBytes(), bytes - 80u);
    EXPECT_EQ(toUtf8Trimmed(wide), "\xe4\xb8\x80\xc3\xa9");
    EXPECT_TRUE(wide.isWideCharContinuationAt(ColumnOffset(1)));
}

TEST(Line, TextGoesBackToOneBytePerCellOnlyWhenNoCodePointNeedsMore)
{
    // The check looks at the text in blocks: a code point beyond one byte at the edges of a block and
    // in the short tail after the last whole one. 70 cells: four blocks of 16 and 6 more, or two
    // groups of 32 and a tail of 8 that overlaps them; 90 cells: two groups of 32, three of 8 and
    // the overlapping tail.
    struct Case
    {
        int width;
        std::initializer_list<int> columns;
    };
    for (auto const& [width, columns]: { Case { 70, { 0, 15, 16, 47, 63, 64, 69 } }, Case { 90, { 31, 32, 64, 71, 72, 80, 81, 89 } } })
        for (auto const column: columns)
        {
            SCOPED_TRACE(fmt::format("{} of {}", column, width));
            auto const plain = std::string(static_cast<size_t>(width), 'a');
            auto line = lineOf(plain, width);
            line.releaseSpareStorage();
            auto const narrowBytes = line.storageBytes();
            line.writeTextRun(ColumnOffset(column), "\xc4\x80", {}, 0, false); // U+0100
            auto expected = plain;
            expected.replace(static_cast<size_t>(column), 1, "\xc4\x80");
            line.releaseSpareStorage();
            EXPECT_EQ(line.storageBytes(), narrowBytes * 4);
            EXPECT_EQ(toUtf8Trimmed(line), expected);

            line.writeTextRun(ColumnOffset(column), "a", {}, 0, true);
            line.releaseSpareStorage();
            EXPECT_EQ(line.storageBytes(), narrowBytes);
            EXPECT_EQ(toUtf8Trimmed(line), plain);
        }
}

TEST(Line, WideCharacterContinuationsNeedNoAttributeArray)
{
    // The continuation mark lives in the width byte: a wide character costs its line the text and
    // width arrays, not 16 bytes of attributes per cell.
    auto line = lineOf("\xe4\xb8\x80x", 80); // U+4E00, two columns
    line.releaseSpareStorage(); // the one-byte text kept from before the line widened
    EXPECT_EQ(line.storageBytes(), 80u * 4 + 80u + sizeof(detail::RareCells));
    EXPECT_TRUE(line.isWideCharContinuationAt(ColumnOffset(1)));
    EXPECT_EQ(line.cellFlagsAt(ColumnOffset(1)), CellFlag::WideCharContinuation);
    EXPECT_EQ(line.widthAt(ColumnOffset(0)), 2);
    EXPECT_EQ(line.widthAt(ColumnOffset(1)), 1);
    EXPECT_EQ(line.cellFlagsAt(ColumnOffset(0)), CellFlag::None);
    EXPECT_FALSE(line.isWideCharContinuationAt(ColumnOffset(2)));

    // The mark follows the cell's attributes as they are set, copied and cleared.
    auto coloured = lineOf("\xe4\xb8\x80", 8, LineFlag::Wrappable, Bold);
    EXPECT_EQ(coloured.attributesAt(ColumnOffset(1)).flags, CellFlag::Bold | CellFlag::WideCharContinuation);
    auto copy = coloured;
    EXPECT_TRUE(copy.isWideCharContinuationAt(ColumnOffset(1)));
    coloured.copyCells(ColumnOffset(0), copy, ColumnOffset(4), ColumnCount(2));
    EXPECT_TRUE(copy.isWideCharContinuationAt(ColumnOffset(5)));
    copy.setCell(ColumnOffset(5), U'y', 1, Bold, 0);
    EXPECT_FALSE(copy.isWideCharContinuationAt(ColumnOffset(5)));
    EXPECT_EQ(copy.cellFlagsAt(ColumnOffset(5)), CellFlag::Bold);

    auto flagged = lineOf("ab", 8);
    flagged.writableCellAt(ColumnOffset(3)).setFlags(CellFlag::WideCharContinuation | CellFlag::Italic);
    EXPECT_EQ(flagged.cellFlagsAt(ColumnOffset(3)), CellFlag::WideCharContinuation | CellFlag::Italic);
    EXPECT_EQ(flagged.contentKind(), LineContentKind::Wide);
    EXPECT_EQ(flagged.widthAt(ColumnOffset(3)), 1);
    flagged.writableCellAt(ColumnOffset(3)).setWidth(2);
    EXPECT_TRUE(flagged.isWideCharContinuationAt(ColumnOffset(3)));
    flagged.writableCellAt(ColumnOffset(3)).reset({});
    EXPECT_EQ(flagged.cellFlagsAt(ColumnOffset(3)), CellFlag::None);
    for (auto const* checked: { &line, &coloured, &copy, &flagged })
    {
        auto const broken = checkLineInvariants(*checked);
        EXPECT_FALSE(broken.has_value()) << *broken;
    }
}

TEST(Line, ReinitializeKeepsOrReplacesTheFillAndClearsTheStamp)
{
    auto line = Line(LineFlag::Wrappable, ColumnCount(80));
    line.stamp(3, 4, 5);
    line.setGeneration(7);
    line.reinitialize(LineFlag::Wrappable, {}, ColumnCount(80), false);
    EXPECT_TRUE(line.isUniform());
    EXPECT_TRUE(line.changed());
    EXPECT_EQ(line.contextId(), 0);
    EXPECT_EQ(line.commandBlockId(), 0u);
    EXPECT_EQ(line.stampTime(), 0u);

    line.reinitialize(LineFlag::None, RedBackground, ColumnCount(40), true);
    EXPECT_EQ(line.fillAttributes(), RedBackground);
    EXPECT_EQ(line.size(), ColumnCount(40));
    EXPECT_EQ(line.flags(), LineFlag::None);

    auto written = lineOf("abc", 10);
    written.reinitialize(LineFlag::Wrappable, RedBackground, ColumnCount(10), true);
    EXPECT_TRUE(written.isUniform());
    EXPECT_EQ(toUtf8(written), std::string(10, ' '));
}

TEST(Line, ReinitializeKeepsAMarkOffsetOnlyWhileItsFlagStays)
{
    auto line = Line(LineFlag::CommandEnd | LineFlag::PromptEnd, ColumnCount(80));
    line.setCommandEndOffset(ColumnOffset(12));
    line.setPromptEndOffset(ColumnOffset(5));
    line.reinitialize(LineFlag::CommandEnd, {}, ColumnCount(80), false);
    EXPECT_EQ(line.commandEndOffset(), ColumnOffset(12));
    EXPECT_EQ(line.promptEndOffset(), ColumnOffset(0));
    line.reinitialize(LineFlag::None, {}, ColumnCount(80), false);
    EXPECT_EQ(line.commandEndOffset(), ColumnOffset(0));
}

TEST(Line, ResizeCutsForReflow)
{
    auto line = lineOf("ABCDEFGHIJ", 10);
    auto const cut = line.resize(ColumnCount(6));
    EXPECT_EQ(toUtf8(line), "ABCDEF");
    EXPECT_EQ(cut.size(), ColumnCount(4));
    EXPECT_EQ(toUtf8(cut), "GHIJ");

    auto fixed = lineOf("ABCDEFGHIJ", 10, LineFlag::None);
    EXPECT_EQ(fixed.resize(ColumnCount(6)).size(), ColumnCount(0));
    EXPECT_EQ(toUtf8(fixed), "ABCDEF");

    auto shortText = lineOf("ABC", 10);
    EXPECT_EQ(shortText.resize(ColumnCount(6)).cellCount(), 0u);
    EXPECT_EQ(shortText.cellCount(), 6u);
}

TEST(Line, ResizeMovesASplitWideCharacterWhole)
{
    auto line = lineOf("ABCD\xe4\xb8\x80", 6); // U+4E00 in columns 4 and 5
    ASSERT_TRUE(line.isWideCharContinuationAt(ColumnOffset(5)));
    auto const cut = line.resize(ColumnCount(5));
    EXPECT_EQ(cut.cellCount(), 2u);
    EXPECT_EQ(cut.codepointAt(ColumnOffset(0)), U'\u4E00');
    EXPECT_EQ(cut.widthAt(ColumnOffset(0)), 2);
    EXPECT_TRUE(cut.isWideCharContinuationAt(ColumnOffset(1)));
    EXPECT_EQ(line.codepointAt(ColumnOffset(4)), 0u);
    EXPECT_EQ(line.attributesAt(ColumnOffset(4)), (GraphicsAttributes { DefaultColor, DefaultColor, DefaultColor, CellFlag::WrapPadding }));
    EXPECT_EQ(toUtf8(line), "ABCD");
}

TEST(Line, WideningAppendsDefaultCellsWhateverTheFill)
{
    auto line = Line(LineFlag::None, ColumnCount(4), RedBackground);
    line.markChangedForWrite();
    line.writeTextRun(ColumnOffset(0), "ab", RedBackground, 0, true);
    (void) line.resize(ColumnCount(8));
    EXPECT_EQ(line.attributesAt(ColumnOffset(3)), RedBackground);
    EXPECT_EQ(line.attributesAt(ColumnOffset(4)), GraphicsAttributes {});
    EXPECT_EQ(line.attributesAt(ColumnOffset(7)), GraphicsAttributes {});
    EXPECT_EQ(line.contentKind(), LineContentKind::Attributed);
}

TEST(Line, LengthQueries)
{
    auto line = Line(LineFlag::None, ColumnCount(6));
    line.markChangedForWrite();
    line.writeTextRun(ColumnOffset(0), "AB  ", {}, 0, true);
    EXPECT_EQ(line.trimmedLength(ColumnCount(6)), ColumnCount(4)); // spaces are content; only code point 0 is empty
    EXPECT_EQ(line.trimmedLength(ColumnCount(3)), ColumnCount(3));

    auto wide = lineOf("A\xe4\xb8\x80", 6);
    EXPECT_EQ(wide.trimmedLength(ColumnCount(6)), ColumnCount(2));
    EXPECT_EQ(wide.trimmedLengthWithContinuations(ColumnCount(6)), ColumnCount(3));
    EXPECT_EQ(wide.alignToCharacterStart(ColumnOffset(0), ColumnOffset(2)), ColumnOffset(1));
    EXPECT_EQ(wide.alignToCharacterStart(ColumnOffset(1), ColumnOffset(2)), ColumnOffset(2));

    auto padded = lineOf("ABCDE", 6);
    padded.clearCells(ColumnOffset(4), ColumnCount(2), { DefaultColor, DefaultColor, DefaultColor, CellFlag::WrapPadding });
    EXPECT_EQ(padded.lengthWithoutWrapPadding(ColumnCount(6)), ColumnCount(4));
    EXPECT_EQ(Line(LineFlag::None, ColumnCount(6)).lengthWithoutWrapPadding(ColumnCount(6)), ColumnCount(6));
    EXPECT_TRUE(padded.isEmptyRange(ColumnOffset(4), ColumnCount(10)));
    EXPECT_FALSE(padded.isEmptyRange(ColumnOffset(3), ColumnCount(1)));
}

TEST(Line, CopyFromAUniformLineClearsWithItsFill)
{
    auto const red = Line(LineFlag::None, ColumnCount(10), RedBackground);
    auto target = lineOf("0123456789", 10);
    ASSERT_EQ(target.contentKind(), LineContentKind::Trivial);
    red.copyCells(ColumnOffset(0), target, ColumnOffset(2), ColumnCount(3));
    EXPECT_EQ(toUtf8(target), "01   56789");
    EXPECT_EQ(target.attributesAt(ColumnOffset(3)), RedBackground);
    EXPECT_EQ(target.attributesAt(ColumnOffset(5)), GraphicsAttributes {});
    EXPECT_EQ(target.contentKind(), LineContentKind::Attributed);
}

TEST(Line, CopyAndMoveCarryEveryProperty)
{
    auto source = lineOf("a\xe4\xb8\x80" "e\xcc\x81", 6); // a, U+4E00, e + U+0301
    source.writableCellAt(ColumnOffset(0)).setHyperlink(9);
    auto target = Line(LineFlag::None, ColumnCount(8));
    target.markChangedForWrite();
    source.copyCellsTo(target, ColumnOffset(2), ColumnCount(6));
    EXPECT_EQ(toUtf8(target), "  a\xe4\xb8\x80" "e\xcc\x81  ");
    EXPECT_EQ(target.hyperlinkAt(ColumnOffset(2)), 9);
    EXPECT_EQ(target.widthAt(ColumnOffset(3)), 2);
    EXPECT_EQ(cellCodepoints(target, 5), U"e\u0301");
    EXPECT_EQ(target.contentKind(), LineContentKind::Wide);

    target.moveCells(ColumnOffset(2), ColumnOffset(0), ColumnCount(6));
    EXPECT_EQ(cellCodepoints(target, 3), U"e\u0301");
    EXPECT_EQ(target.hyperlinkAt(ColumnOffset(0)), 9);
    EXPECT_EQ(target.widthAt(ColumnOffset(1)), 2);

    auto const copy = target; // a copy owns its own arrays
    target.clearCells(ColumnOffset(0), ColumnCount(8), {});
    EXPECT_EQ(cellCodepoints(copy, 3), U"e\u0301");
    EXPECT_EQ(copy.hyperlinkAt(ColumnOffset(0)), 9);
}

TEST(Line, Stamp)
{
    auto line = Line(LineFlag::None, ColumnCount(10));
    line.setGeneration(1);
    line.stamp(0, 0, 0);
    EXPECT_FALSE(line.changed());
    EXPECT_EQ(line.stampTime(), 0u);
    line.stamp(2, 3, 0x1000000);
    EXPECT_EQ(line.stampTime(), 0xFFFFFFu);
    EXPECT_TRUE(line.changed());
    line.stamp(5, 6, 7);
    EXPECT_EQ(line.contextId(), 2);
    EXPECT_EQ(line.commandBlockId(), 3u);
    EXPECT_EQ(line.stampTime(), 0xFFFFFFu);
    EXPECT_EQ(line.contentKind(), LineContentKind::Trivial); // the time shares a word with the kind
}

TEST(Line, MarkOffsets)
{
    auto line = Line(LineFlag::PromptEnd | LineFlag::CommandEnd, ColumnCount(80));
    line.setPromptEndOffset(ColumnOffset(85));
    line.setCommandEndOffset(ColumnOffset(79));
    line.rescaleOffsets(ColumnCount(80), ColumnCount(40));
    EXPECT_EQ(line.promptEndOffset(), ColumnOffset(45));
    EXPECT_EQ(line.commandEndOffset(), ColumnOffset(39));

    line.shiftOffsets(40, 40);
    EXPECT_EQ(line.promptEndOffset(), ColumnOffset(85));
    EXPECT_EQ(line.commandEndOffset(), ColumnOffset(39));

    struct Case
    {
        int offset;
        int expected;
    };
    // Window 80..159, cut 10..14 within it.
    for (auto const c: { Case { 79, 79 }, Case { 85, 85 }, Case { 90, 90 }, Case { 92, 90 }, Case { 95, 90 }, Case { 100, 95 }, Case { 160, 160 } })
    {
        auto probe = Line(LineFlag::PromptEnd, ColumnCount(80));
        probe.setPromptEndOffset(ColumnOffset(c.offset));
        probe.adjustOffsetsForDeletion(80, 80, 10, 5);
        EXPECT_EQ(probe.promptEndOffset(), ColumnOffset(c.expected)) << c.offset;
    }

    // Offsets move only while their flag is set.
    auto unflagged = Line(LineFlag::None, ColumnCount(80));
    unflagged.setPromptEndOffset(ColumnOffset(85));
    unflagged.rescaleOffsets(ColumnCount(80), ColumnCount(40));
    EXPECT_EQ(unflagged.promptEndOffset(), ColumnOffset(85));
}

TEST(Line, TrivialBuffer)
{
    auto line = lineOf("ab d", 10, LineFlag::None, Bold);
    std::u32string text;
    auto const buffer = line.trivialBuffer(text);
    EXPECT_EQ(buffer.usedColumns, ColumnCount(4));
    EXPECT_EQ(buffer.textAttributes, Bold);
    EXPECT_EQ(text, U"ab d");
    text.clear();
    auto const uniform = Line(LineFlag::None, ColumnCount(10), RedBackground).trivialBuffer(text);
    EXPECT_EQ(uniform.fillAttributes, RedBackground);
    EXPECT_EQ(uniform.usedColumns, ColumnCount(0));
    EXPECT_TRUE(text.empty());
}

// recycle blanks and stamps a line in a few stores where it can, and by reinitialize and stamp
// otherwise: both ways end as reinitialize then stamp do, for lines of each kind and stamps of each size.
TEST(Line, RecycleEndsAsReinitializeThenStamp)
{
    struct Kind
    {
        char const* name;
        Line (*make)();
    };
    auto const kinds = std::array {
        Kind { "plain text", [] { return lineOf("abc", 80); } },
        Kind { "coloured text", [] { return lineOf("abc", 80, LineFlag::Wrappable, RedBackground); } },
        Kind { "wide code points", [] { return lineOf("a\xc4\x80" "b", 80); } },
        Kind { "wide code points without a spare, as in the history", [] {
                  auto line = lineOf("a\xc4\x80" "b", 80);
                  line.releaseSpareStorage();
                  return line;
              } },
        Kind { "a wide character and a cluster", [] { return lineOf("\xe4\xb8\x80" "e\xcc\x81", 80, LineFlag::Wrappable, RedBackground); } },
        Kind { "stamped, with a command end", [] {
                  auto line = lineOf("$ ls", 80, LineFlag::Wrappable | LineFlag::CommandEnd);
                  line.stamp(4, 5, 6);
                  line.setCommandEndOffset(ColumnOffset(4));
                  return line;
              } },
        Kind { "uniform", [] { return Line(LineFlag::None, ColumnCount(80)); } },
    };
    auto const stamps = std::array { LineStamp {}, LineStamp { 2, 3, 7 }, LineStamp { 9, -1, 0x1000000 } };
    for (auto const& kind: kinds)
        for (auto const& stamp: stamps)
        {
            SCOPED_TRACE(fmt::format("{}, stamp {} {} {}", kind.name, stamp.contextId, stamp.commandBlockId, stamp.time));
            auto recycled = kind.make();
            recycled.setGeneration(1);
            recycled.recycle(Line::recycledHead(LineFlag::Wrappable, stamp), Bold);
            auto expected = kind.make();
            expected.reinitialize(LineFlag::Wrappable, Bold, expected.size(), true);
            expected.stamp(stamp.contextId, static_cast<uint32_t>(stamp.commandBlockId), stamp.time);
            EXPECT_EQ(compareLineCells(recycled, expected), std::nullopt);
            EXPECT_EQ(recycled.flags(), expected.flags());
            EXPECT_EQ(recycled.contextId(), expected.contextId());
            EXPECT_EQ(recycled.commandBlockId(), expected.commandBlockId());
            EXPECT_EQ(recycled.stampTime(), expected.stampTime());
            EXPECT_EQ(recycled.commandEndOffset(), expected.commandEndOffset());
            // The arrays the line keeps for its next text are the same: none is freed or lost.
            EXPECT_EQ(recycled.storageBytes(), expected.storageBytes());
            EXPECT_TRUE(recycled.changed());
            EXPECT_EQ(checkLineInvariants(recycled), std::nullopt);
        }
}

TEST(Line, TheOneWordTestOfATurnInPlaceAsksWhatTheTestsOneByOneAsk)
{
    // A line feed asks turnsInPlaceWith of the line leaving the page and the line recycled onto the
    // bottom: it must answer as holdsNothingToRelease and recyclesInPlace do, for every pair of
    // states a line can be in (the same line for both, as without a history, included). The lines
    // are moved into the table: a copy would drop their spares.
    auto const recycledThen = [](Line line, std::string_view text, GraphicsAttributes const& attributes) {
        line.reinitialize(LineFlag::Wrappable, {}, line.size(), true);
        line.markChangedForWrite().writeTextRun(ColumnOffset(0), text, attributes, 0, false);
        return line;
    };
    auto manyRenditions = lineOf("abc", 80);
    for (uint8_t k = 0; k < 20; ++k)
        manyRenditions.writeTextRun(ColumnOffset(0), std::string(80, 'x'), { .backgroundColor = Color::indexed(k) }, 0, true);
    manyRenditions.writeTextRun(ColumnOffset(0), std::string(40, 'y'), RedBackground, 0, true);
    auto inHistory = lineOf("a\xc4\x80" "b", 80);
    inHistory.releaseSpareStorage();
    auto const lines = std::array {
        lineOf("abc", 80),
        lineOf("abc", 80, LineFlag::Wrappable, RedBackground),
        recycledThen(lineOf("abc", 80, LineFlag::Wrappable, RedBackground), "plain", {}), // a spare attribute array
        std::move(manyRenditions),
        lineOf("a\xc4\x80" "b", 80),                                                       // four-byte text, a one-byte spare
        std::move(inHistory),                                                              // four-byte text, no spare
        recycledThen(lineOf("a\xc4\x80" "b", 80), "plain", {}),                            // one-byte text, a four-byte spare
        lineOf("\xe4\xb8\x80", 80),                                                        // a wide character: the rarer arrays
        recycledThen(lineOf("\xe4\xb8\x80", 80), "plain", {}),
        Line(LineFlag::Wrappable, ColumnCount(80)),                                        // no text array
        lineOf("abc", 40),
    };
    auto answers = std::array { 0, 0 };
    for (auto const width: { ColumnCount(80), ColumnCount(40) })
        for (size_t i = 0; i < lines.size(); ++i)
            for (size_t j = 0; j < lines.size(); ++j)
            {
                auto const& next = lines[j];
                auto const expected = lines[i].holdsNothingToRelease() && next.recyclesInPlace(width);
                EXPECT_EQ(lines[i].turnsInPlaceWith(next, width), expected) << *width << " " << i << " " << j;
                ++answers[expected ? 1 : 0];
            }
    EXPECT_GT(answers[0], 0);
    EXPECT_GT(answers[1], 0);
}

TEST(Line, HandingSparesStraightEndsAsTheGeneralStepsOfATurnDo)
{
    // Where handsSparesStraightTo lets a turn hand the spares across in a few stores, both lines must
    // end as the general steps leave them (releaseSpareStorageTo, takeSpares, giveRareCells, recycle):
    // the history line with its cells and without spares, the recycled one blank with the same arrays
    // for its next text. The lines are made afresh for each side: a copy would drop their spares.
    auto const recycledThen = [](Line line, std::string_view text) {
        line.reinitialize(LineFlag::Wrappable, {}, line.size(), true);
        line.markChangedForWrite().writeTextRun(ColumnOffset(0), text, {}, 0, false);
        return line;
    };
    using Make = std::function<Line()>;
    auto const makers = std::array<Make, 9> {
        [] { return lineOf("abc", 80); },
        [] { return lineOf("abc", 80, LineFlag::Wrappable, RedBackground); },
        [&] { return recycledThen(lineOf("abc", 80, LineFlag::Wrappable, RedBackground), "plain"); }, // a spare attribute array
        [] { return lineOf("a\xc4\x80" "b", 80); },                                                   // four-byte text, a one-byte spare
        [&] { return recycledThen(lineOf("a\xc4\x80" "b", 80), "plain"); },                           // one-byte text, a four-byte spare
        [] { return lineOf("\xe4\xb8\x80", 80); },                                                    // the rarer arrays
        [&] { return recycledThen(lineOf("\xe4\xb8\x80", 80), "plain"); },                            // their record, spare
        [] { return Line(LineFlag::Wrappable, ColumnCount(80)); },                                    // no text array
        [] { return lineOf("abc", 40); },
    };
    auto const head = Line::recycledHead(LineFlag::Wrappable, LineStamp { 2, 3, 7 });
    auto answers = std::array { 0, 0 };
    for (auto const width: { ColumnCount(80), ColumnCount(40) })
        for (size_t i = 0; i < makers.size(); ++i)
        {
            auto alone = makers[i]();
            EXPECT_FALSE(alone.handsSparesStraightTo(alone, width)) << i;
            for (size_t j = 0; j < makers.size(); ++j)
            {
                SCOPED_TRACE(fmt::format("width {}, leaving {}, recycled {}", *width, i, j));
                auto leaving = makers[i]();
                auto recycled = makers[j]();
                LineSpares spares;
                auto const straight = leaving.handsSparesStraightTo(recycled, width);
                ++answers[straight ? 1 : 0];
                if (!straight)
                    continue;
                leaving.handSparesStraightTo(recycled, spares);
                recycled.recycleInPlace(head, Bold);

                auto expectedLeaving = makers[i]();
                auto expectedRecycled = makers[j]();
                LineSpares expectedSpares;
                expectedLeaving.releaseSpareStorageTo(expectedRecycled, expectedSpares);
                expectedRecycled.takeSpares(expectedSpares);
                expectedRecycled.giveRareCells(expectedSpares);
                expectedRecycled.recycle(head, Bold);

                EXPECT_EQ(compareLineCells(leaving, expectedLeaving), std::nullopt);
                EXPECT_EQ(compareLineCells(recycled, expectedRecycled), std::nullopt);
                EXPECT_EQ(leaving.storageBytes(), expectedLeaving.storageBytes());
                EXPECT_EQ(recycled.storageBytes(), expectedRecycled.storageBytes());
                EXPECT_EQ(spares.storageBytes(), expectedSpares.storageBytes());
                EXPECT_EQ(checkLineInvariants(leaving), std::nullopt);
                EXPECT_EQ(checkLineInvariants(recycled), std::nullopt);
            }
        }
    EXPECT_GT(answers[0], 0);
    EXPECT_GT(answers[1], 0);
}

TEST(Line, HandingSparesQuicklyEndsAsHandingThemStraightDoes)
{
    // handSparesQuicklyTo hands the attribute arrays on by masks where handSparesStraightTo takes a
    // turn for each state: for every pair of lines and pools it takes, the lines and the pools must
    // end the same, and it must take no pair the straight steps do not. The pools are filled by lines
    // that give up a four-byte text spare and a spare attribute array, one of them or enough to fill
    // them; the lines are made afresh for each side (a copy would drop their spares).
    auto const recycledThen = [](Line line, std::string_view text) {
        line.reinitialize(LineFlag::Wrappable, {}, line.size(), true);
        line.markChangedForWrite().writeTextRun(ColumnOffset(0), text, {}, 0, false);
        return line;
    };
    using Make = std::function<Line()>;
    auto const makers = std::array<Make, 8> {
        [] { return lineOf("abc", 80); },
        [] { return lineOf("abc", 80, LineFlag::Wrappable, RedBackground); },
        [&] { return recycledThen(lineOf("abc", 80, LineFlag::Wrappable, RedBackground), "plain"); }, // a spare attribute array
        [&] { return recycledThen(lineOf("a\xc4\x80" "b", 80), "plain"); },                           // one-byte text, a four-byte spare
        [&] { return recycledThen(lineOf("a\xc4\x80" "b", 80, LineFlag::Wrappable, RedBackground), "plain"); }, // both spares
        [] { return lineOf("a\xc4\x80" "b", 80); },                                                   // four-byte text
        [] { return lineOf("\xe4\xb8\x80", 80); },                                                    // the rarer arrays
        [] { return lineOf("abc", 40); },
    };
    auto const fillPools = [&](LineSpares& spares, size_t donors) {
        for (size_t k = 0; k < donors; ++k)
        {
            auto donor = recycledThen(lineOf("a\xc4\x80" "b", 80, LineFlag::Wrappable, RedBackground), "plain");
            donor.releaseSpareStorageTo(donor, spares);
        }
    };
    auto const head = Line::recycledHead(LineFlag::Wrappable, LineStamp { 2, 3, 7 });
    auto const width = ColumnCount(80);
    auto const capacity = Line::textCapacityFor(width);
    auto answers = std::array { 0, 0 };
    for (size_t const donors: { size_t { 0 }, size_t { 1 }, detail::AttributeColumnPool::Depth })
        for (size_t i = 0; i < makers.size(); ++i)
            for (size_t j = 0; j < makers.size(); ++j)
            {
                SCOPED_TRACE(fmt::format("pools filled by {}, leaving {}, recycled {}", donors, i, j));
                auto leaving = makers[i]();
                auto recycled = makers[j]();
                LineSpares spares;
                fillPools(spares, donors);
                auto const quick = leaving.handsSparesQuicklyTo(recycled, width, capacity, spares);
                ++answers[quick ? 1 : 0];
                if (!quick)
                    continue;
                leaving.handSparesQuicklyTo(recycled, spares);
                recycled.recycleInPlace(head, Bold);

                auto expectedLeaving = makers[i]();
                auto expectedRecycled = makers[j]();
                LineSpares expectedSpares;
                fillPools(expectedSpares, donors);
                ASSERT_TRUE(expectedLeaving.handsSparesStraightTo(expectedRecycled, width));
                expectedLeaving.handSparesStraightTo(expectedRecycled, expectedSpares);
                expectedRecycled.recycleInPlace(head, Bold);

                EXPECT_EQ(compareLineCells(leaving, expectedLeaving), std::nullopt);
                EXPECT_EQ(compareLineCells(recycled, expectedRecycled), std::nullopt);
                EXPECT_EQ(leaving.storageBytes(), expectedLeaving.storageBytes());
                EXPECT_EQ(recycled.storageBytes(), expectedRecycled.storageBytes());
                EXPECT_EQ(spares.storageBytes(), expectedSpares.storageBytes());
                EXPECT_EQ(spares.attributes.empty(), expectedSpares.attributes.empty());
                EXPECT_EQ(checkLineInvariants(leaving), std::nullopt);
                EXPECT_EQ(checkLineInvariants(recycled), std::nullopt);
                // The recycled line's next colours take the array it was given, as the other's do.
                recycled.markChangedForWrite().writeTextRun(ColumnOffset(0), "red", RedBackground, 0, false);
                expectedRecycled.markChangedForWrite().writeTextRun(ColumnOffset(0), "red", RedBackground, 0, false);
                EXPECT_EQ(recycled.storageBytes(), expectedRecycled.storageBytes());
                EXPECT_EQ(spares.storageBytes(), expectedSpares.storageBytes());
            }
    // Without a history the leaving line is the recycled one: nothing to hand to itself.
    for (auto const& make: makers)
    {
        auto alone = make();
        EXPECT_FALSE(alone.handsSparesQuicklyTo(alone, width, capacity, LineSpares {}));
    }
    EXPECT_GT(answers[0], 0);
    EXPECT_GT(answers[1], 0);
}
