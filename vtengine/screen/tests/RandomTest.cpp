// Random output through the parser and the screen: the screen's invariants hold after every piece,
// and the parser's text runs give the same screen as its code-point-at-a-time path.

#include "RandomInput.h"
#include "ScreenTestSupport.h"

#include <core/log/ScopedCapture.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>
#include <span>

using namespace vtengine;

namespace
{

struct RandomSource
{
    std::mt19937 engine;
    unsigned pick(size_t n) { return n <= 1 ? 0u : static_cast<unsigned>(engine() % n); }
};

std::unique_ptr<Terminal> terminalFor(PageSize size, LineCount history, bool byteWise)
{
    auto settings = Settings {};
    settings.pageSize = size;
    settings.maxHistoryLineCount = HistoryLimits { history, history };
    settings.smoothScrollDelay = 0;
    settings.byteWiseParsing = byteWise;
    return test::makeTerminal(std::move(settings));
}

// Writes one stream to `expected` and another (or the same) to `actual`, `passes` times, and
// expects the same screen after every pass: a second pass starts with a pending wrap or on written
// lines.
void expectSameScreens(Terminal& expected, std::string_view expectedStream, Terminal& actual,
                       std::string_view actualStream, int passes, std::string_view label)
{
    for (int pass = 0; pass < passes; ++pass)
    {
        expected.writeToScreen(expectedStream);
        actual.writeToScreen(actualStream);
        EXPECT_EQ(test::screenStateText(expected.currentScreen()), test::screenStateText(actual.currentScreen()))
            << "pass " << pass << " of " << label << ": " << escapeBytes(actualStream);
    }
}

// Each stream, twice, on a 4x10 page with a short history: the same screen through the parser's
// text runs as code point by code point after every pass.
void expectSameScreensOnSmallPage(std::span<std::string_view const> streams, std::string_view label)
{
    auto const capture = core::log::ScopedCapture("vt.parser");
    auto const size = PageSize { LineCount(4), ColumnCount(10) };
    for (auto const stream: streams)
    {
        auto bulk = terminalFor(size, LineCount(5), false);
        auto byteWise = terminalFor(size, LineCount(5), true);
        expectSameScreens(*byteWise, stream, *bulk, stream, 2, label);
    }
}

// Each stream, twice, on a 4x10 page: cut in two reads at every byte, the same screen as byte by
// byte after every pass.
void expectSameScreensCutAnywhere(std::span<std::string_view const> streams)
{
    auto const size = PageSize { LineCount(4), ColumnCount(10) };
    for (auto const stream: streams)
        for (size_t cut = 0; cut <= stream.size(); ++cut)
        {
            auto bulk = terminalFor(size, LineCount(5), false);
            auto byteWise = terminalFor(size, LineCount(5), true);
            for (int pass = 0; pass < 2; ++pass)
            {
                byteWise->writeToScreen(stream);
                bulk->writeToScreen(stream.substr(0, cut));
                bulk->writeToScreen(stream.substr(cut));
                ASSERT_EQ(test::screenStateText(byteWise->currentScreen()), test::screenStateText(bulk->currentScreen()))
                    << "pass " << pass << " cut at " << cut << ": " << escapeBytes(stream);
            }
        }
}

PageSize randomPageSize(RandomSource& source)
{
    if (source.pick(10) == 0)
        return PageSize { LineCount(1 + static_cast<int>(source.pick(2))), ColumnCount(1 + static_cast<int>(source.pick(3))) };
    return PageSize { LineCount(2 + static_cast<int>(source.pick(30))), ColumnCount(2 + static_cast<int>(source.pick(100))) };
}

TEST(ScreenRandom, InvariantsHoldAfterEveryPiece)
{
    auto const capture = core::log::ScopedCapture("vt.parser");
    for (unsigned seed = 1; seed <= 150; ++seed)
    {
        auto source = RandomSource { std::mt19937(seed) };
        auto const size = randomPageSize(source);
        auto terminal = terminalFor(size, LineCount(static_cast<int>(source.pick(50))), false);
        std::string history;
        for (int piece = 0; piece < 400; ++piece)
        {
            auto const output = test::randomOutput(source);
            history += output;
            terminal->writeToScreen(output);
            auto const failure = test::screenInvariantFailure(terminal->currentScreen());
            ASSERT_FALSE(failure) << "seed " << seed << " piece " << piece << ": " << *failure << "\nafter "
                                  << escapeBytes(history) << "\n"
                                  << test::inspection(terminal->currentScreen());
        }
    }
}

TEST(ScreenRandom, TextRunsGiveTheSameScreenAsSingleCodePoints)
{
    auto const capture = core::log::ScopedCapture("vt.parser");
    for (unsigned seed = 1; seed <= 100; ++seed)
    {
        auto source = RandomSource { std::mt19937(seed) };
        auto const size = randomPageSize(source);
        auto const history = LineCount(static_cast<int>(source.pick(20)));
        auto bulk = terminalFor(size, history, false);
        auto byteWise = terminalFor(size, history, true);
        std::string sent;
        for (int piece = 0; piece < 300; ++piece)
        {
            auto const output = test::randomOutput(source);
            sent += output;
            bulk->writeToScreen(output);
            byteWise->writeToScreen(output);
            // Comparing whole screens costs more than writing them: every 20 pieces.
            if (piece % 20 != 19)
                continue;
            auto const expected = test::screenStateText(byteWise->currentScreen());
            auto const actual = test::screenStateText(bulk->currentScreen());
            ASSERT_EQ(expected, actual) << "seed " << seed << " piece " << piece << " after " << escapeBytes(sent);
        }
    }
}

// Runs at the edges of the text-run shortcuts: each stream gives the same screen through the
// parser's text runs as code point by code point.
TEST(ScreenTextRuns, EdgeCasesGiveTheSameScreenAsSingleCodePoints)
{
    static constexpr std::string_view Streams[] {
        // DEL inside runs of every length around the eight-byte steps.
        "ab\x7f" "cd",
        "abcdefg\x7f" "hij",
        "abcdefgh\x7f" "ijklmnop",
        "abcdefghijklmno\x7f",
        "\x7f" "abcdefghijklmnop",
        // Bytes that are not UTF-8 (one cell each, as bytes are) next to DEL, in short and long runs.
        "ab\xff" "c\x7f" "d",
        "abcdefghij\xff" "klmno\x7f" "pqrs",
        "abc\xc3" "defghijklmnopq\x7f" "r\x80" "s",
        // ASCII after a mark that joins what follows, and after a combining mark, across SGR.
        "x\u0600\x1b[1mabc\x1b[m def",
        "e\u0301\x1b[31mxyz",
        "\u0915\u094d\x1b[mab",
        // Runs that reach the last column, with and without auto-wrap, and the run after them.
        "0123456789\x1b[7mabc",
        "\x1b[?7l0123456789abc\x1b[1mdef",
        "01234\x1b[32m56789\x1b[mX",
        // A wide character or block elsewhere on the line, and one the run overwrites.
        "\u65e5\u672c ab\r\x1b[6Gxyz\x1b[1mw",
        "ab\u65e5c\x1b[1Gxyzw\x1b[2mv",
        "\x1b[1Gab\x1b#6cd\x1b[1mef",
        // A wide character before the run, inside it, under its first cell (head or continuation),
        // under its last cell, just past it and well past it; runs that fit and runs that reach the end.
        "\u65e5ab\r\x1b[3Gxyz\x1b[1mw",
        "ab\u65e5cd\x1b[1Gxyzwvu\x1b[1mt",
        "ab\u65e5cd\x1b[3Gxy\x1b[1mz",
        "ab\u65e5cd\x1b[4Gxy\x1b[1mz",
        "ab\u65e5cd\x1b[1Gxyz\x1b[1mw",
        "ab\u65e5cd\x1b[1Gxy\x1b[1mw",
        "\x1b[8G\u65e5\x1b[1Gabcde\x1b[1mf",
        "\u65e5\x1b[3Gabcdefghijk",
        "abcdefgh\u65e5\x1b[5Gxyzwvu",
        // The same over a block of scaled text and its rows below, and over a wide block of one row.
        "\x1b[4G\x1b]66;s=2;A\x1b\\\x1b[1Gabcd\x1b[1mef\r\nxyzw",
        "\x1b[4G\x1b]66;w=3;abc\x1b\\\x1b[1Gxy\x1b[1mz\x1b[7Gv",
        // Insert mode, left and right margins, other character sets and single shifts.
        "abcdefgh\x1b[1G\x1b[4hXY\x1b[1mZ\x1b[4l",
        "\x1b[?69h\x1b[3;6s\x1b[3Gabcdefgh\x1b[1mij",
        "\x1b(0lqqk\x1b(B ab\x1bNcd\x1b)0\x0e" "ef\x0fgh",
        // A single shift into a set of line drawing for one character of a run, and a saved cursor's
        // set brought back.
        "ab\x1b*0\x1bNqqx\x1b+0\x1bOqq\x1b[1mq",
        "\x1b(0\x1b" "7\x1b(Bab\x1b" "8qq\x1b(Bqq",
        // A uniform line after an erase, and a line in the history.
        "abc\x1b[2K\x1b[1Gdef\x1b[1mghi\r\n\n\n\n\nxy",
        // Runs over several lines: from mid-line, over the bottom line (scrolling), ending on the
        // last column (of its second line, of its fourth after three scrolls, a pending wrap), over a
        // line with a wide character or a prepended mark at its end, with DEL in the second line,
        // without auto-wrap, in insert mode, with a left margin and a scroll region.
        "\x1b[4Gabcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ\x1b[1mKL",
        "\x1b[4;1Habcdefghijklmnopqrstuvwxyz0123456789\x1b[1mKL",
        "\x1b[1;1Habcdefghijklmnopqrs\x1b[7mX",
        "\x1b[1;1Habcdefghijklmnopqrst\x1b[7mX",
        "\x1b[4;3Habcdefghijklmnopqrstuvwxyz0123456789AB\x1b[7mX",
        "\x1b[2;9H\u65e5\x1b[1;5Habcdefghijklmnop",
        "\x1b[2;5H\u65e5\x1b[1;5Habcdefghijk",
        "\x1b[1;9H\u65e5\x1b[1;5Habcdefghijklmnop",
        "\x1b[1;10Hx\u0600\x1b[1;10Habcdefgh",
        "\x1b[3Gabcdefghijkl\x7fmnopqrstu",
        "\x1b[?7l\x1b[3Gabcdefghijklmnopqrstu\x1b[?7h",
        "abcdefghijklmnopqrstuvwxyz\x1b[2;5H\x1b[4habcdefghijklmnopqrstu\x1b[4l",
        "\x1b[?69h\x1b[4;10s\x1b[2;6Habcdefghijklmnopqrstuvwxyz\x1b[?69l",
        "\x1b[?69h\x1b[4;10s\x1b[2;2Habcdefghijklmnopqrstuvwxyz\x1b[?69l",
        "\x1b[2;3r\x1b[3;4Habcdefghijklmnopqrstuvwxyz\x1b[r",
        "\x1b[2;3r\x1b[4;4Habcdefghijklmnopqrstuvwxyz\x1b[r",
    };
    expectSameScreensOnSmallPage(Streams, "text runs");
}

// Runs of characters other than ASCII that the parser hands over as measured (ideographs, emoji,
// Latin letters) and the runs next to them that it does not (combining marks, joiners, modifiers,
// flags, DEL), cut in two reads at every byte: the same screen as code point by code point.
TEST(ScreenTextRuns, MeasuredRunsGiveTheSameScreenAsSingleCodePoints)
{
    static constexpr std::string_view Streams[] {
        // Ideographs, Latin letters, symbols and emoji amid ASCII, between renditions.
        "ab\u65e5\u672c c\x1b[1m\u00e9x\u2014y\x1b[m",
        "\x1b[3G\U0001F600x\u65e5\x1b[7m\u00fc\u00e9\x1b[m!",
        // A mark, a joiner, a modifier, a flag and a variation selector after a character in the
        // run, and at the start of the run after it, which joins the character written last.
        "xy\u00e9\u0301z\x1b[1mq",
        "\U0001F469\u200d\U0001F467 ab\x1b[1mc",
        "\U0001F44D\U0001F3FD a\x1b[1m\u65e5",
        "\U0001F1E9\U0001F1EA x\x1b[1m\u00e9",
        "\u2764\ufe0f x\x1b[1m\u2764y",
        "e\x1b[1m\u0301\u00e9ab",
        "\u65e5\x1b[1m\u200d\u65e5a",
        "x\u0600\x1b[1m\u00e9ab",
        // A wide character that does not fit at the margin, one that fits exactly, and runs over the
        // margin.
        "123456789\u65e5\x1b[1mz",
        "12345678\u65e5\x1b[1mz\u00e9",
        "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9x",
        "\x1b[7G\u65e5\u672c\u65e5\x1b[1mw",
        // DEL in a run with other characters.
        "a\u00e9\x7f" "b\x1b[1mc",
        // Over a wide character and a block already on the line; in insert mode, without auto-wrap,
        // in another character set.
        "\u65e5\u672cab\r\x1b[2G\u00e9x\x1b[1my",
        "\u65e5\u672cab\r\x1b[3G\u00e9\u65e5\x1b[1my",
        "\x1b[4G\x1b]66;w=3;abc\x1b\\\x1b[2G\u00e9\u00e9\x1b[1mz",
        "abcdef\x1b[1G\x1b[4h\u00e9\u65e5\x1b[1mx\x1b[4l",
        "\x1b[?7l12345678\u00e9\u65e5x\x1b[1my\x1b[?7h",
        "\x1b(0a\u00e9q\x1b(B\x1b[1mx",
    };
    auto const capture = core::log::ScopedCapture("vt.parser");
    expectSameScreensCutAnywhere(Streams);
}

// CR LF after text and after a sequence, in every mode that changes what either control does, and
// split between two reads at every byte: the same screen as the two controls one at a time.
TEST(ScreenLineEnds, CarriageReturnLineFeedGivesTheSameScreenAsTwoControls)
{
    static constexpr std::string_view Streams[] {
        // After text and after a sequence, down to the bottom line and scrolling; next to a lone CR
        // and a lone LF.
        "ab\r\ncd\r\nef\r\ngh\r\nij",
        "ab\x1b[1m\r\ncd\x1b[m\r\n\x1b[4;5H\x1b[7m\r\nx",
        "ab\r\r\ncd\n\ref\r\n\n\r\r",
        // Automatic new line.
        "\x1b[20hab\r\ncd\nef\r\n\x1b[20l",
        // A scroll region whose bottom is the cursor's line, the cursor below the region, and the
        // region with origin mode.
        "\x1b[2;3r\x1b[3;4Hab\r\ncd\r\n\x1b[r",
        "\x1b[1;2r\x1b[3;4Hab\r\ncd\r\nef\r\n\x1b[r",
        "\x1b[2;3r\x1b[?6h\x1b[2;2Hab\r\ncd\r\n\x1b[?6l\x1b[r",
        // Left and right margins, the cursor inside them and right of them on the bottom line.
        "\x1b[?69h\x1b[3;6s\x1b[4;4Hab\r\ncd\r\n\x1b[4;8Hxy\r\nz\r\n\x1b[?69l",
        // A wrap pending at the line end, on the bottom line, and without automatic wrap.
        "0123456789\r\nab",
        "\x1b[4;1H0123456789\r\nab",
        "\x1b[?7l0123456789abc\r\nx\x1b[?7h",
        // A double-width line, insert mode, smooth scrolling, VT52.
        "\x1b#6abcdefghij\r\nxy\r\n",
        "\x1b[4hab\r\ncd\x1b[4l",
        "\x1b[?4hab\r\ncd\r\n\x1b[?4l",
        "\x1b[?2lab\r\ncd\r\n\x1b<",
    };
    expectSameScreensCutAnywhere(Streams);
}

// REP with counts long enough to go in blocks, after every kind of character and in the states
// the text steps treat apart: the same screen as the character written that many times, one code
// point at a time.
TEST(ScreenTextRuns, RepeatGivesTheSameScreenAsSingleCodePoints)
{
    static constexpr std::string_view Streams[] {
        // Over many lines (scrolling into the history), to the last column, the largest count.
        "a\x1b[37b",
        "\x1b[3Gx\x1b[16b\x1b[1my",
        "\x1b[4;1Hq\x1b[38b",
        "z\x1b[65535b",
        // Wide, Latin, emoji, a combining mark (it joins the cluster before it every time), a joiner.
        "\u65e5\x1b[20b",
        "\x1b[2G\u65e5\x1b[17b",
        "\u00e9\x1b[40b",
        "\u00e9\x1b[1500b",
        "\u65e5\x1b[700b",
        "\U0001F600\x1b[18b",
        "e\u0301\x1b[30b",
        "\u65e5\u200d\x1b[20b",
        // Without auto-wrap, in insert mode, in a left and right margin, in a scroll region.
        "\x1b[?7lab\x1b[40b\x1b[?7h",
        "abcdefgh\x1b[1;3H\x1b[4hX\x1b[20b\x1b[4l",
        "\x1b[?69h\x1b[3;6s\x1b[3Gm\x1b[30b\x1b[?69l",
        "\x1b[2;3r\x1b[3;4Hn\x1b[30b\x1b[r",
        // Line drawing, a single shift (it shifts the character REP repeats only once), a pending wrap.
        "\x1b(0q\x1b[20b\x1b(B",
        "ab\x1b*0\x1bNq\x1b[20b\x1b+B",
        "\x1b[1;10Hw\x1b[16b",
        // DEL is not printed, so REP after it repeats the character before it.
        "k\x7f\x1b[25b",
    };
    expectSameScreensOnSmallPage(Streams, "repeat");
}

// DEL in runs of every length the DEL check takes apart (bytes, two words of four or of eight,
// blocks of sixteen), at the edges of those steps: the same screen through the parser's text runs
// as code point by code point.
TEST(ScreenTextRuns, DeleteInRunsGivesTheSameScreenAsSingleCodePoints)
{
    auto const capture = core::log::ScopedCapture("vt.parser");
    auto const size = PageSize { LineCount(3), ColumnCount(80) };
    for (auto const length: { 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 70, 80 })
    {
        for (auto const at: { 0, 1, 3, 7, 15, 16, 17, 31, 32, length - 16, length - 1 })
        {
            if (at < 0 || at >= length)
                continue;
            auto text = std::string();
            for (auto i = 0; i < length; ++i)
                text += static_cast<char>('a' + i % 26);
            text[static_cast<size_t>(at)] = '\x7f';
            auto const stream = "\r" + text + "\x1b[1m" + text.substr(0, 5) + "\x1b[m";
            auto bulk = terminalFor(size, LineCount(0), false);
            auto byteWise = terminalFor(size, LineCount(0), true);
            expectSameScreens(*byteWise, stream, *bulk, stream, 1, fmt::format("DEL at {} of {}", at, length));
        }
    }
}

// The screen keeps the segmenter state of the last written cluster across carriage returns, line
// feeds and wraps (and knows it after a scroll that blanked its cell): text after them joins or breaks
// from that cluster exactly as when the state is rebuilt from the cell, which any other sequence makes
// the screen do.
TEST(ScreenTextRuns, ClusterStateKeptAcrossLineFeedsMatchesTheCells)
{
    static constexpr std::string_view Streams[] {
        // A prepended mark, a combining mark and a joiner before CR LF, LF and CR, mid-page.
        "x\u0600\r\nab",
        "e\u0301\n\u0301x",
        "\u0915\u094d\rab",
        "\U0001F469\u200d\r\n\U0001F467x",
        // The same at the bottom line, where the line feed scrolls the page or the margin area.
        "\x1b[4;1Hx\u0600\r\nab",
        "\x1b[4;1He\u0301\n\u0301x",
        "\x1b[2;3r\x1b[3;1Hx\u0600\nab\x1b[r",
        "\x1b[?69h\x1b[2;5s\x1b[4;2Hx\u0600\nab\x1b[?69l",
        "\x1b[?69h\x1b[2;5s\x1b[4;7Hx\u0600\nab\x1b[?69l",
        // A scroll that brings a written cell, not a blank one, to where the last one was written.
        "\x1b[4;2Hq\x1b[3;2He\x1b[4;5H\n\u0301x",
        // Wraps from the last column, on the bottom line and above it.
        "\x1b[4;1H123456789\u0600ab",
        "\x1b[2;1H12345678x\u0301\u0301yz",
        "\x1b[4;1H123456789\u0915\u094dab\r\n\u094dx",
    };
    auto const capture = core::log::ScopedCapture("vt.parser");
    for (auto const stream: Streams)
    {
        // The same stream with a sequence that changes nothing but drops the cached state after every
        // carriage return and line feed.
        auto rebuilt = std::string();
        for (auto const byte: stream)
        {
            rebuilt += byte;
            if (byte == '\r' || byte == '\n')
                rebuilt += "\x1b[?25h";
        }
        auto const size = PageSize { LineCount(4), ColumnCount(10) };
        for (auto const byteWise: { false, true })
        {
            auto kept = terminalFor(size, LineCount(5), byteWise);
            auto fromCells = terminalFor(size, LineCount(5), byteWise);
            expectSameScreens(*fromCells, rebuilt, *kept, stream, 2, byteWise ? "kept state, byte-wise" : "kept state");
        }
    }
}

} // namespace
