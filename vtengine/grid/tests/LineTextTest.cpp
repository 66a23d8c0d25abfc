/*
 * Checks how a line's cells are turned back into text: plain, trimmed, with SGR sequences, or one
 * cell at a time, along with the content length. Lines start blank, come from a string padded to a
 * width, or are written run by run after markChangedForWrite. Expected values are exact bytes, so
 * padding blanks and escape sequences count too.
 */
#include <vtengine/grid/Line.h>

#include <vtengine/grid/tests/TestLines.h>

#include <gtest/gtest.h>

using namespace vtengine;
using namespace vtengine::test;

TEST(LineText, UniformLine)
{
    auto const line = Line(LineFlag::None, ColumnCount(80));
    EXPECT_EQ(toUtf8(line), std::string(80, ' '));
    EXPECT_EQ(toUtf8Trimmed(line), "");
    EXPECT_EQ(toUtf8WithSgr(line, ColumnOffset(0), ColumnOffset(3)), "   ");
    // The end, 9, is cut to the 3 columns; a closing reset follows because the last cell is not in
    // default attributes.
    EXPECT_EQ(toUtf8WithSgr(Line(LineFlag::None, ColumnCount(3), Bold), ColumnOffset(0), ColumnOffset(9)), "\x1b[0;1m   \x1b[m");
    EXPECT_EQ(line.contentLength(), ColumnCount(0));
    EXPECT_EQ(Line(LineFlag::None, ColumnCount(7), RedBackground).contentLength(), ColumnCount(7));
}

TEST(LineText, RangesAreClamped)
{
    auto const line = lineOf("0123456789", 80);
    EXPECT_EQ(toUtf8(line, ColumnOffset(5), ColumnOffset(3)), "");
    EXPECT_EQ(toUtf8(line, ColumnOffset(-2), ColumnOffset(0)), "");
    // Columns -2 and -1 are dropped, leaving 0 to 2.
    EXPECT_EQ(toUtf8(line, ColumnOffset(-2), ColumnOffset(3)), "012");
    EXPECT_EQ(toUtf8(line, ColumnOffset(0), ColumnOffset(1000)).size(), 80u);
}

TEST(LineText, WideCharactersAndClusters)
{
    auto const line = lineOf("\xe4\xb8\x80" "A", 3);
    EXPECT_EQ(toUtf8(line), "\xe4\xb8\x80" "A");
    // Column 1 is the ideograph's second half and adds no text.
    EXPECT_EQ(toUtf8(line, ColumnOffset(1), ColumnOffset(3)), "A");

    auto const accented = lineOf("e\xcc\x81", 3);
    std::string text;
    cellText(accented, ColumnOffset(0), text);
    EXPECT_EQ(text, "e\xcc\x81");
    text.clear();
    // A blank cell gives no text here, though toUtf8 writes a space for it.
    cellText(accented, ColumnOffset(1), text);
    EXPECT_EQ(text, "");
}

TEST(LineText, DecoratedText)
{
    auto line = Line(LineFlag::None, ColumnCount(3));
    line.markChangedForWrite();
    line.writeTextRun(ColumnOffset(0), "AB", Bold, 0, true);
    line.writeTextRun(ColumnOffset(2), "C", {}, 0, true);
    // The change back to default attributes already resets, so nothing closes the text.
    EXPECT_EQ(toUtf8WithSgr(line, ColumnOffset(0), ColumnOffset(3)), "\x1b[0;1mAB\x1b[0mC");
    line.writeTextRun(ColumnOffset(2), "C", Bold, 0, true);
    EXPECT_EQ(toUtf8WithSgr(line, ColumnOffset(0), ColumnOffset(3)), "\x1b[0;1mABC\x1b[m");
    // Plain default cells give the plain text.
    auto const plain = lineOf("x y", 5);
    EXPECT_EQ(toUtf8WithSgr(plain, ColumnOffset(0), ColumnOffset(5)), toUtf8(plain));
}

TEST(LineText, ContentLengthCountsColouredBlanks)
{
    auto line = Line(LineFlag::None, ColumnCount(20));
    line.markChangedForWrite();
    line.writeTextRun(ColumnOffset(9), " ", {}, 0, true);
    EXPECT_EQ(line.contentLength(), ColumnCount(0));
    line.writeTextRun(ColumnOffset(9), " ", RedBackground, 0, true);
    // Colour makes the blank count: column 9 gives length 10.
    EXPECT_EQ(line.contentLength(), ColumnCount(10));
}

TEST(LineText, TrimmingIsAsciiOnly)
{
    auto const line = lineOf("\xc2\xa0\xc2\xa0", 5); // two U+00A0
    EXPECT_EQ(toUtf8Trimmed(line), "\xc2\xa0\xc2\xa0");
    auto const spaced = lineOf("  ab ", 8);
    // The four kept spaces are one written and three of padding.
    EXPECT_EQ(toUtf8Trimmed(spaced, true, false), "ab    ");
    EXPECT_EQ(toUtf8Trimmed(spaced, false, true), "  ab");
}
