// Text runs of ASCII mixed with other characters that are clusters of their own go to the line in
// stretches: each stream must give the same screen through the parser's text runs as code point by
// code point.

#include "ScreenTestSupport.h"

#include <core/log/ScopedCapture.h>

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

using namespace vtengine;

namespace
{

std::unique_ptr<Terminal> terminalFor(PageSize size, bool byteWise)
{
    auto settings = Settings {};
    settings.pageSize = size;
    settings.maxHistoryLineCount = HistoryLimits { LineCount(5), LineCount(5) };
    settings.smoothScrollDelay = 0;
    settings.byteWiseParsing = byteWise;
    return test::makeTerminal(std::move(settings));
}

// Each stream on a page of 4 lines (10 columns unless given) through the bulk road and byte by
// byte, twice, so that the second pass starts with a pending wrap or on written lines: the screens
// must agree after each pass.
void expectSameScreenOnBothRoads(std::span<std::string_view const> streams, ColumnCount columns = ColumnCount(10))
{
    auto const capture = core::log::ScopedCapture("vt.parser");
    for (auto const stream: streams)
    {
        auto const size = PageSize { LineCount(4), columns };
        auto bulk = terminalFor(size, false);
        auto byteWise = terminalFor(size, true);
        for (int pass = 0; pass < 2; ++pass)
        {
            bulk->writeToScreen(stream);
            byteWise->writeToScreen(stream);
            EXPECT_EQ(test::screenStateText(byteWise->currentScreen()), test::screenStateText(bulk->currentScreen()))
                << "pass " << pass << " of " << escapeBytes(stream);
        }
    }
}

} // namespace

TEST(ScreenTextStretches, MixedTextGivesTheSameScreenAsSingleCodePoints)
{
    static constexpr std::string_view Streams[] {
        // Latin letters (one byte per cell), symbols above U+00FF and ideographs between ASCII words,
        // across SGR changes, up to and past the right margin.
        "ab \u00e9 cd\x1b[1m\u2014x\x1b[31m\u65e5\u672c yz",
        "0123456\u00e9\u00fc\u03bbq",
        "01234567\u65e5\u672c",
        "012345678\u65e5x",
        "\x1b[?7l012345678\u00e9\u2713\u65e5z\x1b[?7h",
        // A combining mark and a zero-width joiner after a stretch, a prepended sign before one.
        "a\u00e9\u0301b\u2713\u200d\u2713c",
        "x\u0600\u00e9y\u0600\u65e5",
        // DEL and broken sequences inside.
        "ab\u00e9\x7f\u2014c\xe6\x97\u00fcd",
        // Over wide characters and blocks already on the line, from before, inside and after them.
        "\u65e5\u672c\u4e2d\u6587xy\r\u00e9\u2014a",
        "ab\u65e5cd\x1b[2G\u00fc\u03bb\u2192",
        "ab\u65e5cd\x1b[4G\u00e9x",
        "\x1b[4G\x1b]66;s=2;A\x1b\\\x1b[1G\u00e9b\u2713d\r\n\u00e9\u2014xyz",
        // Insert mode, margins and another character set leave the stretch to the per-code-point steps.
        "abcdefgh\x1b[1G\x1b[4h\u00e9\u65e5Z\x1b[4l",
        "\x1b[?69h\x1b[3;6s\x1b[3G\u00e9\u2014\u65e5\u672cab\x1b[?69l",
        "\x1b(0lq\u00e9q\x1b(B\u00e9",
        // Short words with ASCII words after them: before the margin, in the last column (a wide one
        // in the last two, or one that does not fit), after a pending wrap, after a sequence, over a
        // wide character, and with a selector, a joiner or a mark after them.
        "ab \u2026 cdef \u65e5\u672c ghij",
        "0123456 \u00e9 abcd",
        "01234567\u65e5 abcd",
        "012345678\u65e5 abcd",
        "0123456789\u00e9 abcd",
        "\x1b[1m\u00e9 abcd\x1b[m\u65e5 abcd",
        "\u65e5\u672c\u4e2d\u6587xy\r\u00e9 abcd",
        "ab \u2713\ufe0f abcd \u2713\u200d\u2713 abcd x\u00e9\u0301 abcd",
        // Runs that go on over the next lines: ASCII alone on a middle line, a wide character that
        // does not fit at the end of the second line, a wide character on the next line, a pending
        // wrap before the run, and a scroll at the bottom on the second pass.
        "\u00e9abcdefghijklmnopqrstuvwxy\u65e5z",
        "abc\u00e9defghij01234567\u65e5yz",
        "\x1b[2;1H\u65e5\u672cab\x1b[1;1H012345678\u00e9\u00fcxy",
        "0123456789\x1b[1m\u00e9abcdefghijk\u00fc",
        "\u2014\u65e5\u672c\u4e2d\u6587\u00e9\u00fc\u03bb\u2192xyz",
        // Runs whose rest after the first line is ASCII alone: on the next line, over two more lines,
        // up to the last column (a pending wrap for the second pass), after a wide character, and
        // over a wide character already on the next line.
        "ab\u00e9defghijklmnop",
        "\u00e9abcdefghijklmnopqrstuvwxyz0123",
        "0123\u65e5abcdefghijklm",
        "abcde\u00e9fghijklmnopqrs",
        "\x1b[2;3H\u65e5\x1b[1;1H012345678\u00e9abcdef",
        // Runs of sixteen bytes and more cut at the margin: a wide character that does not fit in the
        // last column, a combining mark right after the margin, automatic wrap off, a left and right
        // margin, and (on the second pass) a pending wrap before the run.
        "012345678\u65e5abcdefghijklmnop",
        "0123456789\u0301abcdefghijklmnop\u00e9",
        "012345678\u00e9\u0301abcdefghijklmnop\u00e9",
        "\x1b[?7l01234567\u00e9\u65e5abcdefghijklmnop\u2014\x1b[?7h",
        "\x1b[?69h\x1b[3;8s\x1b[3Gab\u00e9cd\u65e5efghijklmnop\u00fc\x1b[?69l",
        "ab\u2014cdefghijkl\u65e5\u672cmnopqrstuv\u03bbwxyz",
        "\u00e9\u00fc\u03bb\u2192\u2026\u2713\u00e9\u00fc\u03bb\u2192\u2026\u2713\u00e9abc",
        // A hyperlink over a stretch.
        "\x1b]8;;http://x\x1b\\\u00e9\u2014\u65e5\x1b]8;;\x1b\\z",
    };
    expectSameScreenOnBothRoads(Streams);
}

TEST(ScreenTextStretches, FunctionsThatLeaveItsCellsKeepTheStateOfTheLastWrittenCluster)
{
    // The cached state of the last written cluster outlives a cursor motion, cursor visibility and
    // an erase to the end of the line right of it: the text after them must give the same screen as
    // after a function that drops the cache (an ANSI mode reset) before them. Marks and joiners
    // after them extend the last written cluster, ASCII starts a new one, also where they follow a
    // wrap or a scroll, and where the erase takes the last written cell or half of it.
    static constexpr std::string_view Functions[] {
        "\x1b[2;1H", "\x1b[A", "\x1b[3C",         "\x1b[2D",         "\x1b[5G",         "\x1b[E",   "\x1b[2d",
        "\x1b[?25l", "\x1b[?25h", "\x1b[K",          "\x1b[0K",         "\x1b[D\x1b[K",     "\x1b[2D\x1b[K", "\x1b[5G\x1b[K",
        "\x1b[A\x1b[K",
    };
    static constexpr std::string_view Texts[] { "ab\u00e9", "ab\u2713", "ab\u1100", "x\u0600", "0123456789ab", "012345678\u65e5", "\u00e9\u0301", "ab\u65e5" };
    static constexpr std::string_view Afters[] { "\u0301cd", "\u200d\u2713", "\u1161x", "cd", "\ufe0fz", "\u0301", "\ufe0f" };
    auto const capture = core::log::ScopedCapture("vt.parser");
    for (auto const text: Texts)
        for (auto const function: Functions)
            for (auto const after: Afters)
            {
                auto const size = PageSize { LineCount(3), ColumnCount(10) };
                auto kept = terminalFor(size, false);
                auto dropped = terminalFor(size, false);
                for (int pass = 0; pass < 3; ++pass)
                {
                    kept->writeToScreen(text);
                    kept->writeToScreen(function);
                    kept->writeToScreen(after);
                    dropped->writeToScreen(text);
                    dropped->writeToScreen("\x1b[4l");
                    dropped->writeToScreen(function);
                    dropped->writeToScreen(after);
                    // After each pass: the next one's text may overwrite what a stale state wrote.
                    ASSERT_EQ(test::screenStateText(dropped->currentScreen()), test::screenStateText(kept->currentScreen()))
                        << "pass " << pass << ": " << escapeBytes(text) << " then " << escapeBytes(function) << " then " << escapeBytes(after);
                }
            }
}

TEST(ScreenTextStretches, AsciiInTheNextReadAfterAWordGivesTheSameScreen)
{
    // The ASCII run of the second read follows the last character of the first one without a byte
    // between them: it starts a cluster after a character of its own, not after one that a mark or
    // joiner extended, nor after a prepended sign or a leading jamo, nor where the cursor moved
    // meanwhile.
    struct Reads
    {
        std::string_view first;
        std::string_view second;
    };
    static constexpr Reads Cases[] {
        { "ab\u00e9", "cd" },
        { "ab\u65e5", "cd" },
        { "ab\u00e9", "\u0301cd" },
        { "ab\u2713", "\u200dcd" },
        { "ab\u2713", "\ufe0fcd" },
        { "ab\u1100", "cd" },
        { "ab\u0600", "cd" },
        { "ab\u00e9\u0600", "cd" },
        { "ab\u1100\u00e9", "cd" },
        { "ab\u00e9", "\x1b[2Gcd" },
        { "0123456\u00e9\u00fc", "cd" },
        { "01234567\u65e5", "cd" },
        { "0123456789", "\u0301cd" },
        { "012345678\u00e9", "\u0301cd" },
        { "0123456789ab", "\u0301cd" },
        { "01234567\u00e9x", "\u0301cd" },
        { "012345678\u2713", "\ufe0fcd" },
        { "0123456789\u2713", "\ufe0fcd" },
        { "012345678x", "\u200d\u2713cd" },
        { "0123456789abcdefghi\u2713", "\ufe0f" },
        { "012345678\u1100", "\u1161cd" },
        { "0123456789\u1100", "\u1161cd" },
    };
    auto const capture = core::log::ScopedCapture("vt.parser");
    for (auto const [first, second]: Cases)
    {
        auto const size = PageSize { LineCount(4), ColumnCount(10) };
        auto bulk = terminalFor(size, false);
        auto byteWise = terminalFor(size, true);
        for (auto const read: { first, second, first, second })
        {
            bulk->writeToScreen(read);
            byteWise->writeToScreen(read);
        }
        EXPECT_EQ(test::screenStateText(byteWise->currentScreen()), test::screenStateText(bulk->currentScreen()))
            << escapeBytes(first) << " then " << escapeBytes(second);
    }
}

TEST(ScreenTextStretches, LineEndsRightAfterTextGiveTheSameScreenAsTheControls)
{
    // The bulk road takes a CR LF after text as one line end, with a step of its own on a plain page:
    // LF and CR LF mid-line, from the last column (a pending wrap), after a run that wrapped, at the
    // bottom (a scroll), a CR that no LF follows, automatic new line set, and inside top and bottom
    // or left and right margins, where the page is not plain.
    static constexpr std::string_view Streams[] {
        "abc\ndef\r\nghi\n\nj\r\n",
        "0123456789\n0123456789\r\nab",
        "0123456789abcd\nxy\r\n0123456789abcdefghijkl\n",
        "ab\rcd\nef\r\r\ngh\n",
        "\x1b[20habc\ndef\r\ngh\x1b[20l\nij",
        "\x1b[2;3r\x1b[3;5Habc\ndef\r\nghi\n\x1b[r",
        "\x1b[?69h\x1b[3;7s\x1b[4Gabcdef\nxy\r\nz\n\x1b[?69l",
    };
    expectSameScreenOnBothRoads(Streams);
}

TEST(ScreenTextStretches, WordsAmidAsciiGiveTheSameScreenAsSingleCodePoints)
{
    // One word of other text between ASCII, which the line takes with the ASCII copied around it:
    // first in its run, after short and long ASCII, before short and long ASCII; of one, two and
    // four bytes a character, of two characters of different widths; on a line of one byte a cell,
    // of four bytes, and with a width array; with attributes and a hyperlink on the line.
    static constexpr std::string_view Streams[] {
        "\x1b[1m\u00e9 abcd\x1b[m x",
        "ab \u00e9 cd\x1b[2b \u65e5\u672c ef\x1b[b\x1b[m\u2014 \x1b[3b",
        "ab \u00fc cdefghijklmnopqrstuvwxyz0123456789 z",
        "abcdefghijklmnopqrstuvwxyz0123 \u03bb cd\x1b[31m e",
        "0123456789abcdefghij \u2014\u2026 0123456789abcdefghijklm\r\n",
        "ab \U00020000 cdef \u03bb\u65e5 ghij \u65e5\u00e9 klmn\x1b[m",
        "\u2014\u2014\u2014\r\nab \u00e9 cdef\r\n",
        "\u65e5x\x1b[20Gab \u00e9 cdefgh \u2192 ijkl\r\n",
        "\x1b[4mab\x1b[24m \u00e9 cdef \x1b]8;;http://x\x1b\\gh \u2713 ijkl\x1b]8;;\x1b\\ mn",
        "\x1b[2;1H\u65e5\u672c\u4e2d\u6587\u65e5\u672c\x1b[2;1Habcdefghijklm \u00e9 nopq\r\n",
        // In the rendition of the run before it, and on a line of two renditions in alternation, whose
        // attribute table stops appending and searches.
        "\x1b[33mab \x1b[33m\u00e9 cd \x1b[33m\u2192 e\x1b[m",
        "\x1b[31ma\x1b[32mb\x1b[31mc\x1b[32md\x1b[31me\x1b[32mf\x1b[31mg\x1b[32mh\x1b[31mi\x1b[32mj\x1b[31m \u00e9 k\x1b[32m \u03bb l"
        "\x1b[31m \u2014 m\x1b[m\r\n",
        // Runs over more than one line: the word on the first line, ending one cell before its end
        // or in its last cell, a wide one cut by the margin, and the word on the second or third
        // line; also where automatic wrap is off.
        "abcdefghij \u03bb klmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789 x",
        "abcdefghij \u65e5\u672c klmnopqrstuvwxyz0123456789abcdefghij x",
        "abcdefghijklmnopqrstuvwxyz0123456789a\u2014 abcdefghij",
        "abcdefghijklmnopqrstuvwxyz0123456789ab\u2014 abcdefghij",
        "abcdefghijklmnopqrstuvwxyz0123456789ab\u65e5 abcdefghij",
        "abcdefghijklmnopqrstuvwxyz0123456789a\u65e5\u00e9 abcdefghij",
        "abcdefghijklmnopqrstuvwxyz0123456789abcdefgh \u00fc\u65e5 ijklmn\r\n",
        "abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghij \u2192 kl\r\n",
        "\x1b[?7labcdefghijklmnopqrstuvwxyz0123456789abcdefgh \u00fc ijklmn\x1b[?7h",
    };
    expectSameScreenOnBothRoads(Streams, ColumnCount(40));
}

TEST(ScreenTextStretches, LineEndsAcrossReadsAndWithTheImplicitCarriageReturnGiveTheSameScreen)
{
    // The bulk road takes LF alone after text as a line end too, with the carriage return as a
    // flag: a CR that ends one read before the LF that starts the next, and an LF alone that the
    // implicit carriage return (a pseudo-terminal's output flag) takes to the first column, on a
    // plain page, from the last column and inside top and bottom margins.
    static constexpr std::string_view Reads[][2] {
        { "abc\r", "\ndef\ngh\r\n" },
        { "0123456789\r", "\nab\ncd\r\n" },
        { "ab\n", "cd\r\nef\nxyz\n\n" },
        { "\x1b[2;3r\x1b[3;5Habc\r", "\ndef\nghi\x1b[r" },
    };
    auto const capture = core::log::ScopedCapture("vt.parser");
    for (auto const implicitCarriageReturn: { false, true })
        for (auto const& reads: Reads)
        {
            auto const size = PageSize { LineCount(4), ColumnCount(10) };
            auto bulk = terminalFor(size, false);
            auto byteWise = terminalFor(size, true);
            bulk->setImplicitCarriageReturn(implicitCarriageReturn);
            byteWise->setImplicitCarriageReturn(implicitCarriageReturn);
            for (int pass = 0; pass < 2; ++pass)
                for (auto const read: reads)
                {
                    bulk->writeToScreen(read);
                    byteWise->writeToScreen(read);
                    EXPECT_EQ(test::screenStateText(byteWise->currentScreen()), test::screenStateText(bulk->currentScreen()))
                        << "pass " << pass << " of " << escapeBytes(reads[0]) << " then " << escapeBytes(reads[1])
                        << (implicitCarriageReturn ? " with" : " without") << " the implicit carriage return";
                }
        }
}

TEST(ScreenTextStretches, LinesOfPlainTextGiveTheSameScreenAsTheControls)
{
    // The bulk road hands a run of printable ASCII and the CR LF or LF alone right after it to the
    // screen in one call: lines of every length from empty to over two page widths (ending in the
    // last column, wrapping once or twice, from the first column or where an LF alone left the
    // cursor), in an irregular order of line ends, without and with the implicit carriage return;
    // the stream whole and in reads that cut lines and line ends anywhere. The screen takes the
    // lines after the first in the same call: every character counts once, as byte by byte.
    std::string stream;
    for (size_t i = 0; i < 96; ++i)
    {
        for (size_t k = 0; k < (i * 7) % 24; ++k)
            stream += static_cast<char>('!' + (i + k) % 94);
        stream += (i * 5) % 3 == 0 ? "\n" : "\r\n";
    }
    auto const capture = core::log::ScopedCapture("vt.parser");
    for (auto const implicitCarriageReturn: { false, true })
        for (auto const readSize: { stream.size(), size_t { 37 } })
        {
            auto const size = PageSize { LineCount(4), ColumnCount(10) };
            auto bulk = terminalFor(size, false);
            auto byteWise = terminalFor(size, true);
            bulk->setImplicitCarriageReturn(implicitCarriageReturn);
            byteWise->setImplicitCarriageReturn(implicitCarriageReturn);
            for (size_t offset = 0; offset < stream.size(); offset += readSize)
            {
                auto const read = std::string_view(stream).substr(offset, readSize);
                bulk->writeToScreen(read);
                byteWise->writeToScreen(read);
                ASSERT_EQ(test::screenStateText(byteWise->currentScreen()), test::screenStateText(bulk->currentScreen()))
                    << "after " << offset + read.size() << " bytes in reads of " << readSize
                    << (implicitCarriageReturn ? " with" : " without") << " the implicit carriage return";
            }
            EXPECT_EQ(byteWise->instructionCounter(), bulk->instructionCounter()) << "in reads of " << readSize;
        }
}

TEST(ScreenTextStretches, LinesBesideOtherBytesGiveTheSameScreen)
{
    // A line of ASCII and its line end as one step next to lines that hold DEL or other text,
    // empty lines, sequences and text without a line end; a repeat after a line end repeats the
    // line's last character (also of the last of several lines); a prepended sign before a line
    // joins its first character; where the page is not plain (margins, insert mode) or the
    // character set maps ASCII, the text and the line end take their own steps; and a line of a
    // stretch that wraps onto a line of wide characters leaves the rest to the general steps.
    static constexpr std::string_view Streams[] {
        "ab\r\ncd\nef\x7fgh\r\nij\r\n",
        "ab\ncd\r\n\u00e9f\ngh\n",
        "ab\r\ncd\r\n\r\nef\n\ngh\r\n",
        "ab\ncd\r\n\x1b[1mef\ngh\x1b[m\r\nij",
        "ab\r\ncdefghijklmn\r\nop\nq\x1b[3b",
        "ab\r\ncd\nef\r\n\x1b[3b",
        "x\u0600\nab\ncd\r\n",
        "\x1b[2;3r\x1b[2;4Habc\ndef\r\nghi\njk\r\n\x1b[r",
        "\x1b[?69h\x1b[3;7s\x1b[4Gabcdef\nxy\r\nz\nw\r\n\x1b[?69l",
        "abcdef\x1b[1G\x1b[4hxy\r\nzw\nv\r\n\x1b[4l",
        "\x1b(0lqk\r\nxqx\nmqj\r\n\x1b(B",
        "\x1b[3;1H\u65e5\u672c\u4e2d\u6587\x1b[Hab\r\ncdefghijklmno\r\nxy\nz\r\n",
    };
    expectSameScreenOnBothRoads(Streams);
}
