#include <vtengine/grid/GridInvariants.h>
#include <vtengine/grid/Line.h>

#include <vtengine/grid/tests/TestLines.h>

#include <unicode/utf8.h>
#include <unicode/width.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace vtengine;
using namespace vtengine::test;

namespace
{
Line blankLine(int width)
{
    auto line = Line(LineFlag::Wrappable, ColumnCount(width));
    line.markChangedForWrite();
    return line;
}

ColumnCount writeUtf8(Line& line, int column, std::string_view text)
{
    return line.writeTextRun(ColumnOffset(column), text, {}, 0, false);
}

// Lines of the width to write over: blank, coloured with a link, holding a cluster and wide text, and
// holding a scaled cell; each has other optional arrays for a fast writer to keep right.
std::vector<Line> variedLines(int width)
{
    std::vector<Line> lines;
    lines.push_back(blankLine(width));
    auto coloured = blankLine(width);
    coloured.writeTextRun(ColumnOffset(0), std::string(static_cast<size_t>(width), 'a'), Bold, 3, true);
    lines.push_back(std::move(coloured));
    auto clustered = blankLine(width);
    clustered.writeTextRun(ColumnOffset(0), "e\xcc\x81\xe4\xb8\x80\xe4\xb8\x80x", RedBackground, 0, false);
    lines.push_back(std::move(clustered));
    auto scaled = blankLine(width);
    scaled.writableCellAt(ColumnOffset(5)).setMulticell(2, 1, 2, 0, 0);
    lines.push_back(std::move(scaled));
    return lines;
}

void expectSameCells(Line const& fast, Line const& plain, std::string const& what)
{
    auto const difference = compareLineCells(fast, plain);
    EXPECT_FALSE(difference.has_value()) << what << ": " << *difference;
    auto const broken = checkLineInvariants(fast);
    EXPECT_FALSE(broken.has_value()) << what << ": " << *broken;
}

// What a measuring gives that a writer uses: the bytes and cells taken, whether any is wide, the
// largest code point's class, and the last character.
void expectSameMeasure(MeasuredCharacters const& actual, MeasuredCharacters const& expected, std::string const& what)
{
    EXPECT_EQ(actual.bytes, expected.bytes) << what;
    EXPECT_EQ(actual.cells, expected.cells) << what;
    EXPECT_EQ(actual.wide, expected.wide) << what;
    EXPECT_EQ(actual.largest > 0xFF, expected.largest > 0xFF) << what;
    EXPECT_EQ(actual.largest < 0x80, expected.largest < 0x80) << what;
    EXPECT_EQ(actual.last, expected.last) << what;
    EXPECT_EQ(actual.lastWidth, expected.lastWidth) << what;
}

} // namespace

TEST(LineWrite, AsciiRunsKeepTheContentKindWhileAttributesMatch)
{
    auto line = blankLine(80);
    EXPECT_EQ(line.writeTextRun(ColumnOffset(0), "hello", {}, 0, true), ColumnCount(5));
    EXPECT_EQ(line.contentKind(), LineContentKind::Trivial);
    EXPECT_EQ(line.writeTextRun(ColumnOffset(10), "bold", Bold, 0, true), ColumnCount(4));
    EXPECT_EQ(line.contentKind(), LineContentKind::Attributed);

    auto full = blankLine(4);
    EXPECT_EQ(full.writeTextRun(ColumnOffset(2), "abcdef", {}, 0, true), ColumnCount(2));
    EXPECT_EQ(full.writeTextRun(ColumnOffset(4), "x", {}, 0, true), ColumnCount(0));
    EXPECT_EQ(toUtf8(full), "  ab");

    // A hyperlink on the first cell only differs from the cell after the run.
    auto linked = blankLine(8);
    linked.writeTextRun(ColumnOffset(0), "ab", {}, 7, true);
    EXPECT_EQ(linked.contentKind(), LineContentKind::Attributed);
    EXPECT_EQ(linked.hyperlinkAt(ColumnOffset(1)), 7);
}

// A line without cells takes an ASCII run as if it had got its cells (blank, with its fill) first:
// lines recycled from text of every kind, with stale bytes in the arrays they keep, and fresh lines.
TEST(LineWrite, AsciiRunIntoABlankLineWritesWhatBlankCellsThenTheRunWrite)
{
    constexpr int Width = 20;
    constexpr GraphicsAttributes Continuation = { DefaultColor, DefaultColor, DefaultColor, CellFlag::WideCharContinuation };
    auto const recycled = [](Line line, GraphicsAttributes const& fill) {
        line.recycle(Line::recycledHead(LineFlag::Wrappable, LineStamp {}), fill);
        return line;
    };
    struct State
    {
        std::string_view name;
        std::function<Line(GraphicsAttributes const&)> make;
    };
    auto const states = std::vector<State> {
        { "fresh", [](auto const& fill) { return Line(LineFlag::Wrappable, ColumnCount(Width), fill); } },
        { "recycled text", [&](auto const& fill) { return recycled(lineOf("0123456789abcdefghij", Width), fill); } },
        { "recycled colours", [&](auto const& fill) { return recycled(lineOf("0123456789abcdefghij", Width, LineFlag::Wrappable, RedBackground), fill); } },
        { "recycled wide text", [&](auto const& fill) { return recycled(lineOf("\xe6\x97\xa5\xe6\x9c\xac x", Width), fill); } },
        { "recycled cluster", [&](auto const& fill) { return recycled(lineOf("e\xcc\x81 abc", Width), fill); } },
        // A line recycled in place is known to hold its text array until a step changes its width or
        // storage: after each such step it is looked at again.
        { "recycled, then widened", [&](auto const& fill) {
             auto line = recycled(lineOf("0123456789abcdefghij", Width), fill);
             (void) line.resize(ColumnCount(2 * Width));
             return line;
         } },
        { "recycled, then reset", [&](auto const& fill) {
             auto line = recycled(lineOf("0123456789abcdefghij", Width), fill);
             line.reset(fill);
             return line;
         } },
        { "recycled, then blanked wider", [&](auto const& fill) {
             auto line = recycled(lineOf("0123456789abcdefghij", Width), fill);
             line.reinitialize(LineFlag::Wrappable, fill, ColumnCount(2 * Width), true);
             return line;
         } },
        { "recycled, then moved from", [&](auto const& fill) {
             auto line = recycled(lineOf("0123456789abcdefghij", Width), fill);
             auto const taken = std::move(line);
             return line; // NOLINT(bugprone-use-after-move): a moved-from line is a blank line without storage
         } },
    };
    struct Run
    {
        int column;
        std::string_view text;
    };
    auto const runs = std::vector<Run> { { 0, "abc" }, { 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ" }, { 7, "xyz" }, { 3, "0123456789abcdefg" },
                                         { 19, "last" }, { 0, "" }, { 5, "" } };
    for (auto const& state: states)
        for (auto const& fill: { GraphicsAttributes {}, Bold, Continuation })
            for (auto const& attributes: { GraphicsAttributes {}, Bold, RedBackground })
                for (auto const hyperlink: { uint16_t { 0 }, uint16_t { 5 } })
                    for (auto const& run: runs)
                    {
                        auto line = state.make(fill);
                        ASSERT_TRUE(line.isUniform());
                        ASSERT_EQ(checkLineInvariants(line), std::nullopt) << state.name;
                        auto cellsFirst = Line(line);
                        cellsFirst.materializeCells(cellsFirst.size(), cellsFirst.fillAttributes());
                        auto const what = fmt::format("{}, fill {}, attributes {}, link {}, '{}' at {}", state.name, fill.flags,
                                                      attributes.flags, hyperlink, run.text, run.column);
                        EXPECT_EQ(line.writeAsciiRun(ColumnOffset(run.column), run.text, attributes, hyperlink),
                                  cellsFirst.writeAsciiRun(ColumnOffset(run.column), run.text, attributes, hyperlink))
                            << what;
                        expectSameCells(line, cellsFirst, what);
                    }

    // Cells of a fill that marks continuations are continuation cells, on a line of wide content.
    auto continued = Line(LineFlag::Wrappable, ColumnCount(Width), Continuation);
    continued.materializeCells(continued.size(), continued.fillAttributes());
    EXPECT_EQ(continued.contentKind(), LineContentKind::Wide);
    EXPECT_TRUE(continued.isWideCharContinuationAt(ColumnOffset(3)));

    // A column past the line writes nothing.
    auto blank = Line(LineFlag::Wrappable, ColumnCount(Width));
    EXPECT_EQ(blank.writeAsciiRun(ColumnOffset(Width), "past", {}, 0), ColumnCount(0));
    EXPECT_TRUE(blank.isUniform());
}

// Runs of every length up to two lines from every column into a line recycled from a line of text,
// each run's bytes in memory of exactly its length: the cells around the run are blank with no
// stale byte left, and nothing is read or written past the run (which the address sanitizer sees),
// at widths around those where the stores of a recycled line's text change.
TEST(LineWrite, AsciiRunOfEveryLengthFromEveryColumnIntoARecycledLine)
{
    for (int const width: { 1, 5, 15, 16, 17, 37, 80, 127, 128, 129 })
    {
        auto const stale = lineOf(std::string(static_cast<size_t>(width), 'Z'), width);
        for (int column = 0; column < width; ++column)
            for (int length = 0; length <= 2 * width; ++length)
            {
                auto const bytes = std::make_unique<char[]>(static_cast<size_t>(length));
                for (int i = 0; i < length; ++i)
                    bytes[static_cast<size_t>(i)] = static_cast<char>('a' + (column + i) % 26);
                auto const run = std::string_view(bytes.get(), static_cast<size_t>(length));
                auto line = Line(stale);
                line.recycle(Line::recycledHead(LineFlag::Wrappable, LineStamp {}), {});
                auto cellsFirst = Line(line);
                cellsFirst.materializeCells(cellsFirst.size(), cellsFirst.fillAttributes());
                auto const what = fmt::format("width {}, {} bytes at {}", width, length, column);
                EXPECT_EQ(line.writeAsciiRun(ColumnOffset(column), run, {}, 0), cellsFirst.writeAsciiRun(ColumnOffset(column), run, {}, 0)) << what;
                expectSameCells(line, cellsFirst, what);
                if (HasFailure())
                    return;
            }
    }
}

TEST(LineWrite, Utf8RunsSegmentIntoClusters)
{
    struct Case
    {
        char const* name;
        std::string text;
        int advance;
        LineContentKind kind;
        std::u32string cell0; // code points of the first written cell
        int width0;
    };
    auto const cases = std::vector<Case> {
        { "combining acute joins", "e\xcc\x81", 1, LineContentKind::Attributed, U"e\u0301", 1 },
        { "wide ideograph", "\xe4\xb8\x80", 2, LineContentKind::Wide, U"\u4E00", 2 },
        { "emoji grows with VS16", "\xe2\x9d\xa4\xef\xb8\x8f", 2, LineContentKind::Wide, U"\u2764\uFE0F", 2 },
        { "leading combining mark stands alone", "\xcc\x81" "a", 2, LineContentKind::Trivial, U"\u0301", 1 },
        { "invalid sequence", "a\xff" "b", 3, LineContentKind::Trivial, U"a", 1 },
    };
    for (auto const& c: cases)
    {
        auto line = blankLine(10);
        EXPECT_EQ(writeUtf8(line, 5, c.text), ColumnCount(c.advance)) << c.name;
        EXPECT_EQ(line.contentKind(), c.kind) << c.name;
        EXPECT_EQ(cellCodepoints(line, 5), c.cell0) << c.name;
        EXPECT_EQ(line.widthAt(ColumnOffset(5)), c.width0) << c.name;
        if (c.width0 == 2)
        {
            EXPECT_TRUE(line.isWideCharContinuationAt(ColumnOffset(6))) << c.name;
        }
    }
}

TEST(LineWrite, WideCharacterInOneStepWritesWhatTheCellSettersWrite)
{
    struct Character
    {
        char32_t codepoint;
        uint8_t width;
        GraphicsAttributes attributes;
        uint16_t hyperlink;
    };
    auto const characters = std::vector<Character> {
        { U'\u4E00', 2, {}, 0 },
        { U'\u4E00', 2, Bold, 5 },
        { U'\u00E9', 2, RedBackground, 0 }, // a one-byte code point keeps the text narrow
        { U'\U0001F600', 2, { DefaultColor, DefaultColor, DefaultColor, CellFlag::WideCharContinuation }, 0 },
        { U'x', 1, Bold, 1 },
    };
    auto const bases = variedLines(9);
    for (auto const& c: characters)
        for (size_t b = 0; b < bases.size(); ++b)
            for (auto const column: { 0, 4, 7 })
            {
                auto fast = bases[b];
                auto plain = bases[b];
                fast.writeCharacter(ColumnOffset(column), c.codepoint, c.width, c.attributes, c.hyperlink);
                plain.setCell(ColumnOffset(column), c.codepoint, c.width, c.attributes, c.hyperlink);
                if (c.width > 1)
                    plain.fillWideContinuation(ColumnOffset(column + 1), ColumnCount(c.width - 1), c.attributes, c.hyperlink);
                expectSameCells(fast, plain, fmt::format("U+{:04X} on line {} at {}", static_cast<uint32_t>(c.codepoint), b, column));
            }
}

TEST(LineWrite, Utf8ShortcutWritesWhatThePlainStepsWrite)
{
    // Runs of one-code-point clusters beside what joins or breaks them, written over lines that
    // already hold colours, links, clusters or wide text, from two columns, up to the end of the line.
    auto const texts = std::vector<std::string> {
        "\xe4\xb8\x80\xe4\xba\x8c\xe4\xb8\x89",                           // three ideographs
        "\xed\x95\x9c\xea\xb8\x80 ab\xc3\xa9",                              // syllables, ASCII, a Latin letter
        "\xe1\x84\x80\xea\xb0\x80\xea\xb0\x80",                           // a leading jamo joins the syllable after it
        "\xe4\xb8\x80\xcc\x81\xe4\xb8\x80",                                // a mark joins an ideograph
        "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb\xf0\x9f\x98\x80", // an emoji sequence, then an emoji
        "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xe4\xb8\x80",                 // a flag, then an ideograph
        "\xd8\x80\xe4\xb8\x80\xe4\xb8\x80",                                // a prepended sign joins the ideograph after it
        "\xe4\xb8\x80\xff\xe4\xb8\x80\xe4\xb8",                           // a broken byte, a sequence cut off at the end
        "\xe2\x9d\xa4\xef\xb8\x8f\xe2\x9d\xa4",                           // VS16 widens the heart before it
        "\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7\xe0\xa4\xbf",               // an Indic conjunct
        "\xcc\x81\xe4\xb8\x80",                                             // a leading mark, then an ideograph
    };
    auto const bases = variedLines(9);
    for (auto const& text: texts)
        for (size_t b = 0; b < bases.size(); ++b)
            for (auto const column: { 0, 4 })
            {
                auto fast = bases[b];
                auto plain = bases[b];
                auto const attributes = b == 1 ? GraphicsAttributes {} : Bold;
                auto const what = fmt::format("text {} on line {} from {}", &text - texts.data(), b, column);
                EXPECT_EQ(fast.writeUtf8Run(ColumnOffset(column), text, attributes, 2),
                          plain.writeUtf8RunStepwise(ColumnOffset(column), text, attributes, 2))
                    << what;
                expectSameCells(fast, plain, what);
            }
}

TEST(LineWrite, MeasuredCharactersStopWhereTheyMust)
{
    struct Case
    {
        std::string_view name;
        std::string_view text;
        size_t columns;
        size_t bytes;
        uint32_t cells;
        char32_t last;
        bool wide;
    };
    static constexpr Case Cases[] {
        { "ASCII up to the columns", "abcdef", 4, 4, 4, U'd', false },
        { "Latin letters and a dash between ASCII", "a\xc3\xa9\xe2\x80\x94z", 9, 7, 4, U'z', false },
        { "ideographs", "\xe6\x97\xa5\xe6\x9c\xac!", 9, 7, 5, U'!', true },
        { "an ideograph that does not fit", "ab\xe6\x97\xa5", 3, 2, 2, U'b', false },
        { "DEL", "ab\x7f" "c", 9, 2, 2, U'b', false },
        { "a control", "ab\ncd", 9, 2, 2, U'b', false },
        { "a combining mark joins the letter before it", "ae\xcc\x81", 9, 2, 2, U'e', false },
        { "a zero-width joiner", "x\xe2\x80\x8dy", 9, 1, 1, U'x', false },
        { "a broken sequence", "x\xe6\x97y", 9, 1, 1, U'x', false },
        { "a cut-off sequence", "x\xe6\x97", 9, 1, 1, U'x', false },
        { "nothing at all", "\xcc\x81" "a", 9, 0, 0, 0, false },
        { "no columns", "abc", 0, 0, 0, 0, false },
    };
    for (auto const& c: Cases)
    {
        auto const measured = measureCharacters(c.text, c.columns);
        EXPECT_EQ(measured.bytes, c.bytes) << c.name;
        EXPECT_EQ(measured.cells, c.cells) << c.name;
        EXPECT_EQ(measured.last, c.last) << c.name;
        EXPECT_EQ(measured.wide, c.wide) << c.name;
    }
    EXPECT_EQ(measureCharacters("a\xe2\x80\x94\xc3\xa9", 9).largest, U'\u2014');
    EXPECT_EQ(measureCharacters("\xe6\x97\xa5x", 9).lastWidth, 1);
    EXPECT_EQ(measureCharacters("x\xe6\x97\xa5", 9).lastWidth, 2);
}

TEST(LineWrite, KnownCharactersWriteAsMeasuredCharacters)
{
    // Text a scanner measured already, written told only of its last character: the write finds a
    // code point above U+00FF (widening one-byte text) or a wide character (making a width array) at
    // each offset of every short length and around the blocks of sixteen bytes, and leaves the cells
    // as the write of the measured text does, on a line of one-byte text and on one of four-byte text
    // with a width array.
    auto const narrowLine = [] {
        auto line = blankLine(60);
        line.writeTextRun(ColumnOffset(0), std::string(60, 'z'), {}, 0, true);
        return line;
    }();
    auto const wideLine = [] {
        auto line = blankLine(60);
        line.writeTextRun(ColumnOffset(0), "\xe4\xb8\x80" + std::string(58, 'z'), {}, 0, false);
        return line;
    }();
    for (auto const* const character: { "\xc3\xa9", "\xe2\x80\x94", "\xe6\x97\xa5", "\xf0\x9f\x98\x80", "\xc4\x80" })
        for (size_t length: { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 31, 32, 33, 40 })
            for (size_t at = 0; at <= length; ++at)
                for (auto const* base: { &narrowLine, &wideLine })
                {
                    auto text = std::string(length, 'a');
                    text.insert(at, character);
                    auto const what = fmt::format("{} at {} of {} on the {} line", character, at, length, base == &narrowLine ? "narrow" : "wide");
                    auto const measured = measureCharacters(text, 58);
                    ASSERT_EQ(measured.bytes, text.size()) << what;
                    auto const known = knownCharacters(text, measured.cells, measured.last, measured.lastWidth);
                    // Spares holding the record of the rarer arrays of a line with wide text: the
                    // write that finds a wide character takes it, its widths made fresh.
                    LineSpares spares;
                    auto donor = wideLine;
                    donor.giveRareCells(spares);
                    ASSERT_FALSE(spares.rare.empty()) << what;
                    auto fromKnown = *base;
                    auto fromMeasured = *base;
                    EXPECT_EQ(fromKnown.writeCharacters(ColumnOffset(2), text, known, {}, 0, &spares), ColumnCount::cast_from(measured.cells)) << what;
                    (void) fromMeasured.writeCharacters(ColumnOffset(2), text, measured, {}, 0);
                    expectSameCells(fromKnown, fromMeasured, what);
                    EXPECT_EQ(fromKnown.contentKind(), fromMeasured.contentKind()) << what;
                }
}

TEST(LineWrite, KnownCharactersCutAtTheColumnsAsMeasuredCharacters)
{
    // Text of simple characters cut to the columns left on a line: the same prefix as the measuring
    // that tests each character, with an ASCII stretch ending at, before and after the columns, a
    // wide character that does not fit in the last one, and a non-ASCII character on both sides of
    // each block of sixteen bytes. Texts from 15 bytes: the shortest are measured the general way.
    for (auto const* const character: { "\xc3\xa9", "\xe2\x80\x94", "\xe6\x97\xa5", "\xf0\x9f\x98\x80" })
        for (size_t length: { 14, 15, 16, 17, 31, 32, 33, 47 })
            for (size_t at = 0; at <= length; ++at)
            {
                auto text = std::string(length, 'a');
                text.insert(at, character);
                // A second one later, so that a stretch follows the first one and ends in another.
                text.insert(std::min(text.size(), at + 18), "\xce\xbb");
                // In a heap block of its size: the sanitizer catches a read past either end.
                auto const exact = std::make_unique<char[]>(text.size());
                std::memcpy(exact.get(), text.data(), text.size());
                for (size_t columns = 0; columns <= text.size() + 1; ++columns)
                {
                    auto const what = fmt::format("{} at {} of {} in {} columns", character, at, length, columns);
                    auto const expected = measureCharacters(text, columns);
                    auto const cut = measureKnownCharactersIn(std::string_view(exact.get(), text.size()), columns);
                    expectSameMeasure(cut, expected, what);
                }
            }
}

TEST(LineWrite, CharactersFillingTheColumnsWriteAsTheMeasuredCut)
{
    // Text of simple characters that covers more than the columns left on a line (a run that wraps),
    // written without measuring it first: the same cells and the same cut as the measuring and the
    // write of what it found, for every number of columns and a character of each kind at every
    // offset, on a line of one-byte text and on one of four-byte text with a width array. A wide
    // character that does not fit in the last column ends the write before it and leaves that cell
    // as it was.
    constexpr auto Width = 60;
    auto const narrowLine = [] {
        auto line = blankLine(Width);
        line.writeTextRun(ColumnOffset(0), std::string(Width, 'z'), {}, 0, true);
        return line;
    }();
    auto const wideLine = [] {
        auto line = blankLine(Width);
        line.writeTextRun(ColumnOffset(0), "\xe4\xb8\x80" + std::string(Width - 2, 'z'), {}, 0, false);
        return line;
    }();
    for (auto const* const character: { "\xc3\xa9", "\xe2\x80\x94", "\xe6\x97\xa5", "\xf0\x9f\x98\x80" })
        for (size_t length: { 3, 14, 15, 16, 17, 33 })
            for (size_t at = 0; at <= length; ++at)
            {
                auto text = std::string(length, 'a');
                text.insert(at, character);
                // A second one later, so that a stretch follows the first one and ends in another.
                text.insert(std::min(text.size(), at + 18), "\xce\xbb");
                auto const cells = measureCharacters(text, 1000).cells;
                // In a heap block of its size: the sanitizer catches a read past either end.
                auto const exact = std::make_unique<char[]>(text.size());
                std::memcpy(exact.get(), text.data(), text.size());
                auto const view = std::string_view(exact.get(), text.size());
                for (size_t columns = 1; columns < cells; ++columns)
                    for (auto const* base: { &narrowLine, &wideLine })
                    {
                        auto const what = fmt::format("{} at {} of {} in {} columns on the {} line", character, at, length, columns,
                                                      base == &narrowLine ? "narrow" : "wide");
                        auto const column = ColumnOffset::cast_from(Width - columns);
                        auto const expected = measureCharacters(text, columns);
                        LineSpares spares;
                        auto filled = *base;
                        auto measured = *base;
                        auto const cut = filled.writeCharactersFilling(column, view, columns, Bold, 0, &spares);
                        (void) measured.writeCharacters(column, view, expected, Bold, 0);
                        EXPECT_EQ(cut.bytes, expected.bytes) << what;
                        EXPECT_EQ(cut.cells, expected.cells) << what;
                        EXPECT_EQ(cut.last, expected.last) << what;
                        EXPECT_EQ(cut.lastWidth, expected.lastWidth) << what;
                        EXPECT_EQ(cut.wide, expected.wide) << what;
                        expectSameCells(filled, measured, what);
                        EXPECT_EQ(filled.contentKind(), measured.contentKind()) << what;
                    }
            }
}

TEST(LineWrite, CharacterStretchWritesWhatOneCharacterAtATimeWrites)
{
    // Stretches of ASCII, Latin letters (narrow text), symbols above U+00FF (wide text) and ideographs,
    // over lines that already hold colours, links, clusters, wide text or a scaled cell.
    auto const texts = std::vector<std::string> {
        "ab\xc3\xa9 \xc3\xbc",                     // Latin letters keep one byte per cell
        "x\xe2\x80\x94y\xe2\x9c\x93",               // symbols widen the text
        "\xe6\x97\xa5\xe6\x9c\xac ab",              // ideographs and ASCII
        "a\xe4\xb8\xad\xc3\xa9\xce\xbb\xe6\x96\x87", // all of them
        // ASCII stretches of more than one block of 16 bytes, and of exactly one, in narrow and in
        // widened text.
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ\xc3\xa9",
        "\xe2\x80\x94" "abcdefghijklmnopqrstu\xce\xbb" "0123456789ABCDEF",
        // Texts of 15 and 16 bytes, each ending in a stretch, around the length from which the text
        // is read in place rather than from a copy.
        "\xc3\xa9" "0123456789abc",
        "\xc3\xa9" "0123456789abcd",
        // Sequences of two, three and four bytes, the last one at the end of the text.
        "\xf0\xa0\x80\x80" "a\xce\xbb\xe4\xb8\xad\xf0\xa0\x80\x81",
        // A character after a stretch of 16 bytes that is ASCII too, and the last sequences of texts
        // past 16 bytes ending one to three bytes before the end (decoded from the last four bytes).
        "\xc3\xa9" "0123456789abcdef" "xy",
        "0123456789abcdef" "\xc3\xa9",
        "0123456789abcdefg" "\xe2\x80\x94",
        // A character of one column last in text with a wide one: nothing is written past it.
        "\xe6\x97\xa5\xce\xbb",
        "0123456789abcdef\xe6\x97\xa5" "0123456789abcdef\xc3\xa9",
        // One character alone, the word amid ASCII text that is written without decoding it: Latin,
        // a symbol that widens the text, an ideograph, ASCII.
        "\xc3\xa9",
        "\xe2\x9c\x93",
        "\xe6\x97\xa5",
        "x",
    };
    auto const renditions = std::vector<std::pair<GraphicsAttributes, uint16_t>> {
        { {}, 0 },
        { Bold, 4 },
        // Attributes of their own without a link: a trivial line is compared for them.
        { Bold, 0 },
        { { DefaultColor, DefaultColor, DefaultColor, CellFlag::WideCharContinuation }, 0 },
    };
    constexpr auto Columns = 48;
    auto const bases = variedLines(Columns);
    for (auto const& text: texts)
        for (auto const& [attributes, hyperlink]: renditions)
            for (size_t b = 0; b < bases.size(); ++b)
                for (auto const column: { 0, 3 })
                {
                    auto const what = fmt::format("text {} rendition {} on line {} from {}", &text - texts.data(),
                                                  &attributes - &renditions.front().first, b, column);
                    auto const measured = measureCharacters(text, static_cast<size_t>(Columns - column));
                    ASSERT_EQ(measured.bytes, text.size()) << what;
                    auto fast = bases[b];
                    auto fromKnown = bases[b];
                    auto plain = bases[b];
                    // The text alone in a heap block of its size: the sanitizer catches a read past either end.
                    auto const exact = std::make_unique<char[]>(text.size());
                    std::memcpy(exact.get(), text.data(), text.size());
                    EXPECT_EQ(fast.writeCharacters(ColumnOffset(column), std::string_view(exact.get(), text.size()), measured, attributes, hyperlink),
                              ColumnCount::cast_from(measured.cells))
                        << what;
                    // Told only of the last character, as the screen writes a scanner's text.
                    (void) fromKnown.writeCharacters(ColumnOffset(column), std::string_view(exact.get(), text.size()),
                                                     knownCharacters(text, measured.cells, measured.last, measured.lastWidth), attributes, hyperlink);
                    auto at = column;
                    for (auto const codepoint: unicode::utf8_to_utf32(text))
                    {
                        auto const width = static_cast<uint8_t>(codepoint < 0x80 ? 1 : unicode::codepoint_width(codepoint));
                        plain.writeCharacter(ColumnOffset(at), codepoint, width, attributes, hyperlink);
                        at += width;
                    }
                    expectSameCells(fast, plain, what);
                    expectSameCells(fromKnown, plain, what + " (known)");
                    EXPECT_EQ(fast.contentKind() == LineContentKind::Wide, plain.contentKind() == LineContentKind::Wide) << what;
                    EXPECT_EQ(fromKnown.contentKind() == LineContentKind::Wide, plain.contentKind() == LineContentKind::Wide) << what;
                }
}

TEST(LineWrite, InvalidUtf8BecomesOneReplacementCellAndValidTextFollows)
{
    // E4 B8 starts a three-byte character that C3 breaks; C3 A9 is a whole é of its own.
    auto line = blankLine(10);
    EXPECT_EQ(writeUtf8(line, 0, "\xe4\xb8\xc3\xa9" "x"), ColumnCount(3));
    EXPECT_EQ(line.codepointAt(ColumnOffset(0)), U'\uFFFD');
    EXPECT_EQ(line.codepointAt(ColumnOffset(1)), U'\u00E9');
    EXPECT_EQ(line.codepointAt(ColumnOffset(2)), U'x');

    // A combining mark after the replacement starts a cluster of its own.
    auto marks = blankLine(10);
    EXPECT_EQ(writeUtf8(marks, 0, "\xff\xcc\x81"), ColumnCount(2));
    EXPECT_EQ(cellCodepoints(marks, 1), U"\u0301");

    // An incomplete sequence at the end of the run is dropped.
    auto tail = blankLine(10);
    EXPECT_EQ(writeUtf8(tail, 0, "ab\xe4\xb8"), ColumnCount(2));
}

TEST(LineWrite, AWideCharacterThatDoesNotFitEndsTheRun)
{
    auto line = blankLine(4);
    EXPECT_EQ(writeUtf8(line, 2, "a\xe4\xb8\x80"), ColumnCount(1));
    EXPECT_EQ(line.codepointAt(ColumnOffset(3)), 0u);
    // An emoji in the last column does not grow past the end when VS16 arrives.
    auto edge = blankLine(4);
    EXPECT_EQ(writeUtf8(edge, 3, "\xe2\x9d\xa4\xef\xb8\x8f"), ColumnCount(1));
    EXPECT_EQ(edge.widthAt(ColumnOffset(3)), 1);
    EXPECT_EQ(cellCodepoints(edge, 3), U"\u2764\uFE0F");
}

TEST(LineWrite, ClusterHoldsAtMostSixteenCodepoints)
{
    auto line = blankLine(4);
    line.setCell(ColumnOffset(0), U'a', 1, {}, 0);
    for (int i = 0; i < 15; ++i)
        line.clusterWidthAfterAppend(ColumnOffset(0), U'\u0301', false);
    EXPECT_EQ(line.codepointCountAt(ColumnOffset(0)), 16);
    auto const storeSize = line.extraCodepointStoreSize();
    EXPECT_EQ(line.clusterWidthAfterAppend(ColumnOffset(0), U'\u0302', false), 0);
    EXPECT_EQ(line.codepointCountAt(ColumnOffset(0)), 16);
    EXPECT_EQ(line.extraCodepointStoreSize(), storeSize);
    EXPECT_EQ(cellCodepoints(line, 0).back(), U'\u0301');
}

TEST(LineWrite, OverwrittenClustersAreCompactedAway)
{
    // Rewriting the same few cells with clusters fills the store with dead entries; compaction keeps
    // the live clusters intact and the store below its limit.
    auto line = blankLine(8);
    for (int round = 0; round < 5000; ++round)
    {
        for (int column = 0; column < 4; ++column)
        {
            line.setCell(ColumnOffset(column), U'a' + static_cast<char32_t>(column), 1, {}, 0);
            for (int k = 0; k < 3; ++k)
                line.clusterWidthAfterAppend(ColumnOffset(column), U'\u0300' + static_cast<char32_t>(column + k), true);
        }
    }
    EXPECT_LE(line.extraCodepointStoreSize(), MaxExtraCodepoints);
    for (int column = 0; column < 4; ++column)
    {
        auto const c = static_cast<char32_t>(column);
        EXPECT_EQ(cellCodepoints(line, column), (std::u32string { U'a' + c, U'\u0300' + c, U'\u0301' + c, U'\u0302' + c }));
    }
}

TEST(LineWrite, CopyingClustersNeverWrapsTheExtraIndex)
{
    // A source of 16-code-point cells copied again and again into one long destination: the
    // destination's store would pass 65535 entries, so it is compacted and then extra code points are
    // dropped, but no cell ever shows another cell's code points.
    constexpr int Width = 64;
    auto source = blankLine(Width);
    for (int column = 0; column < Width; ++column)
    {
        source.setCell(ColumnOffset(column), U'A' + static_cast<char32_t>(column % 26), 1, {}, 0);
        for (int k = 0; k < 15; ++k)
            source.clusterWidthAfterAppend(ColumnOffset(column), U'\u0300' + static_cast<char32_t>(column % 32), true);
    }
    constexpr int Copies = 80; // 80 * 64 * 15 extra code points, more than 65535
    auto destination = Line(LineFlag::None, ColumnCount(Width * Copies));
    destination.markChangedForWrite();
    for (int copy = 0; copy < Copies; ++copy)
        source.copyCells(ColumnOffset(0), destination, ColumnOffset(copy * Width), ColumnCount(Width));
    EXPECT_LE(destination.extraCodepointStoreSize(), MaxExtraCodepoints);
    int full = 0;
    for (int column = 0; column < Width * Copies; ++column)
    {
        auto const codepoints = cellCodepoints(destination, column);
        auto const base = U'A' + static_cast<char32_t>((column % Width) % 26);
        auto const mark = U'\u0300' + static_cast<char32_t>((column % Width) % 32);
        ASSERT_FALSE(codepoints.empty());
        EXPECT_EQ(codepoints[0], base) << column;
        for (size_t k = 1; k < codepoints.size(); ++k)
            ASSERT_EQ(codepoints[k], mark) << column;
        full += codepoints.size() == 16;
    }
    EXPECT_GT(full, 0);
}

TEST(LineWrite, ImageFragmentsByLayer)
{
    auto line = blankLine(6);
    auto const imageOn = [](ImageLayer layer) {
        return std::make_shared<RasterizedImage const>(RasterizedImage { nullptr, layer, {}, {} });
    };
    line.writableCellAt(ColumnOffset(0)).setImageFragment(imageOn(ImageLayer::Below), {});
    line.writableCellAt(ColumnOffset(1)).setImageFragment(imageOn(ImageLayer::Replace), {});
    line.writableCellAt(ColumnOffset(2)).setImageFragment(imageOn(ImageLayer::Above), {});
    EXPECT_EQ(line.contentKind(), LineContentKind::Wide);
    line.writeTextRun(ColumnOffset(0), "abc", {}, 0, true);
    EXPECT_NE(line.imageFragmentAt(ColumnOffset(0)), nullptr);
    EXPECT_EQ(line.imageFragmentAt(ColumnOffset(1)), nullptr);
    EXPECT_NE(line.imageFragmentAt(ColumnOffset(2)), nullptr);
    line.writableCellAt(ColumnOffset(2)).reset({});
    EXPECT_EQ(line.imageFragmentAt(ColumnOffset(2)), nullptr);
    EXPECT_EQ(line.codepointAt(ColumnOffset(2)), 0u);
}

TEST(LineWrite, CellReferenceUpkeep)
{
    auto line = blankLine(6);
    line.setGeneration(1);
    auto cell = line.writableCellAt(ColumnOffset(3));
    cell.write(U'x', 1, {}, 0);
    EXPECT_TRUE(line.changed());
    EXPECT_EQ(line.contentKind(), LineContentKind::Trivial);
    cell.setFlags(CellFlag::Italic);
    EXPECT_EQ(line.contentKind(), LineContentKind::Attributed);
    EXPECT_EQ(line.cellFlagsAt(ColumnOffset(3)), CellFlag::Italic);

    auto block = blankLine(6);
    block.writableCellAt(ColumnOffset(0)).setMulticell(2, 1, 2, 0, 0);
    EXPECT_EQ(block.scaleAt(ColumnOffset(0)), 2);
    EXPECT_EQ(block.fractionAt(ColumnOffset(0)), 0x21);
    EXPECT_EQ(block.contentKind(), LineContentKind::Wide);

    // A reset to other attributes or another hyperlink (with or without one given) makes the line's
    // cells differ: a line drawn as one run would show them wrongly.
    for (auto const hyperlink: { 0, 7 })
    {
        auto reset = blankLine(6);
        reset.writableCellAt(ColumnOffset(2)).reset(Bold, static_cast<uint16_t>(hyperlink));
        EXPECT_EQ(reset.contentKind(), LineContentKind::Attributed);
        EXPECT_EQ(checkLineInvariants(reset), std::nullopt);
    }
    auto reset = blankLine(6);
    reset.writableCellAt(ColumnOffset(2)).reset(Bold);
    EXPECT_EQ(reset.contentKind(), LineContentKind::Attributed);
}

TEST(LineWrite, AsciiRunWritesWhatTheCellSettersWrite)
{
    // Each kind of line to write over, as it is and recycled (blank again, keeping storage for its next
    // text), against setCell for every character. The run may know better than the cell setters that
    // its line is still of one rendition: its content kind may be lower, and the invariants hold it
    // to the cells.
    constexpr int Width = 20;
    auto const makeLine = [](size_t kind) {
        auto lines = variedLines(Width);
        // Four-byte text of one-column letters in two renditions: no array but text and attributes.
        auto greek = blankLine(Width);
        greek.writeTextRun(ColumnOffset(1), "\xce\xb1\xce\xb2", RedBackground, 0, false);
        greek.writeTextRun(ColumnOffset(3), "\xce\xb3", Bold, 0, false);
        lines.push_back(std::move(greek));
        auto line = std::move(lines[kind % 5]);
        if (kind >= 5)
        {
            line.reinitialize(LineFlag::Wrappable, kind == 6 ? RedBackground : GraphicsAttributes {}, ColumnCount(Width), true);
            line.markChangedForWrite();
        }
        return line;
    };
    struct Case
    {
        int column;
        std::string_view text;
        GraphicsAttributes attributes;
        uint16_t hyperlink;
    };
    Case const cases[] = {
        { 0, "plain text", {}, 0 },
        { 0, "0123456789abcdefghij", {}, 0 },
        { 3, "bold", Bold, 0 },
        { 0, "0123456789abcdefghij", RedBackground, 0 },
        { 7, "red", RedBackground, 0 },
        { 5, "linked", {}, 7 },
        { 16, "past the end", Bold, 0 },
        { 0, "x", {}, 0 },
        // Runs of 7, 8, 16 and 17 cells: the lengths where the copy's and the indices' stores change.
        { 2, "seven c", Bold, 0 },
        { 2, "eight ch", Bold, 0 },
        { 4, "sixteen cells ..", RedBackground, 0 },
        { 1, "seventeen cells..", RedBackground, 0 },
    };
    for (size_t kind = 0; kind < 10; ++kind)
        for (auto const& [column, text, attributes, hyperlink]: cases)
        {
            auto const what = fmt::format("line {}, \"{}\" from {}", kind, text, column);
            auto fast = makeLine(kind);
            auto plain = makeLine(kind);
            auto const n = std::min<size_t>(text.size(), static_cast<size_t>(Width - column));
            EXPECT_EQ(fast.writeTextRun(ColumnOffset(column), text, attributes, hyperlink, true), ColumnCount::cast_from(n)) << what;
            for (size_t i = 0; i < n; ++i)
                plain.setCell(ColumnOffset::cast_from(column + static_cast<int>(i)), static_cast<char32_t>(text[i]), 1, attributes, hyperlink);
            EXPECT_LE(static_cast<int>(fast.contentKind()), static_cast<int>(plain.contentKind())) << what;
            EXPECT_FALSE(checkLineInvariants(fast).has_value()) << what;
            fast.raiseContentKind(plain.contentKind());
            expectSameCells(fast, plain, what);
            // A second run in other attributes after it, over what the first left.
            fast.writeTextRun(ColumnOffset(1), "ab", Bold, 0, true);
            plain.setCell(ColumnOffset(1), U'a', 1, Bold, 0);
            plain.setCell(ColumnOffset(2), U'b', 1, Bold, 0);
            expectSameCells(fast, plain, what + ", then bold");
            // And a word's run in the rendition of the run before it, then runs in new ones, long and
            // short, which the table appends.
            for (auto const& [at, word, rendition]: { std::tuple { 3, std::string_view("ten cells!"), Bold },
                                                    std::tuple { 11, std::string_view("ninecells"), GraphicsAttributes { .foregroundColor = Color::indexed(5) } },
                                                    std::tuple { 2, std::string_view("seventeen cells.."), GraphicsAttributes { .foregroundColor = Color::indexed(6) } },
                                                    std::tuple { 12, std::string_view("seven c"), GraphicsAttributes { .foregroundColor = Color::indexed(7) } },
                                                    std::tuple { 4, std::string_view("sixteen cells .."), GraphicsAttributes { .foregroundColor = Color::indexed(8) } } })
            {
                fast.writeTextRun(ColumnOffset(at), word, rendition, 0, true);
                for (size_t i = 0; i < word.size(); ++i)
                    plain.setCell(ColumnOffset::cast_from(at + static_cast<int>(i)), static_cast<char32_t>(word[i]), 1, rendition, 0);
                EXPECT_FALSE(checkLineInvariants(fast).has_value()) << what;
                expectSameCells(fast, plain, fmt::format("{}, then \"{}\"", what, word));
            }
            // Then a wide character and a cluster, which need the rarer arrays again on a line whose
            // runs found them gone or let go of an empty record of them.
            fast.writeCharacter(ColumnOffset(18), U'\u4e00', 2, Bold, 0);
            plain.setCell(ColumnOffset(18), U'\u4e00', 2, Bold, 0);
            plain.fillWideContinuation(ColumnOffset(19), ColumnCount(1), Bold, 0);
            EXPECT_EQ(fast.clusterWidthAfterAppend(ColumnOffset(1), U'\u0301', false), plain.clusterWidthAfterAppend(ColumnOffset(1), U'\u0301', false)) << what;
            expectSameCells(fast, plain, what + ", then wide text and a cluster");
        }
}

TEST(LineWrite, BlockCellRangeQueryMatchesTheCells)
{
    // Every range (clipped at both ends) of each kind of line against the cells one by one: a cell
    // belongs to a wide character or block by its width, its continuation mark, its scale or its
    // multi-cell continuation flag.
    constexpr int Width = 20;
    auto lines = variedLines(Width);
    auto wide = blankLine(Width);
    writeUtf8(wide, 0, "ab\xe4\xb8\x80" "cdefgh\xe4\xb8\x80");
    lines.push_back(wide);
    // Wide characters overwritten again: the line keeps its kind and the arrays, the cells hold none.
    writeUtf8(wide, 0, "abcdefghijklmn");
    lines.push_back(std::move(wide));
    auto flagged = blankLine(Width);
    flagged.writableCellAt(ColumnOffset(9)).setFlags(CellFlag::MulticellContinuation);
    lines.push_back(std::move(flagged));
    auto stored = blankLine(Width);
    for (int k = 0; k < Width; ++k) // a rendition of its own in every cell, one of them flagged
        stored.writableCellAt(ColumnOffset(k))
            .setAttributes(GraphicsAttributes { Color::indexed(static_cast<uint8_t>(k)), DefaultColor, DefaultColor,
                                                k == 13 ? CellFlag::MulticellContinuation : CellFlag::None });
    lines.push_back(std::move(stored));
    lines.push_back(Line(LineFlag::Wrappable, ColumnCount(Width)));

    auto const belongs = [](Line const& line, int k) {
        auto const at = ColumnOffset(k);
        return !line.isUniform()
               && (containsAny(line.cellFlagsAt(at), MulticellRowFlags) || line.widthAt(at) > 1 || line.scaleAt(at) > 1);
    };
    for (size_t kind = 0; kind < lines.size(); ++kind)
    {
        auto const& line = lines[kind];
        auto blocks = 0;
        for (int from = -1; from <= Width + 1; ++from)
            for (int to = from; to <= Width + 1; ++to)
            {
                auto expected = false;
                for (int k = std::max(from, 0); k < std::min(to, Width); ++k)
                    expected = expected || belongs(line, k);
                blocks += expected ? 1 : 0;
                EXPECT_EQ(line.holdsBlockCellIn(ColumnOffset(from), ColumnOffset(to)), expected)
                    << "line " << kind << ", [" << from << ", " << to << ")";
            }
        // The lines of wide text and blocks do hold some.
        EXPECT_EQ(blocks > 0, kind == 2 || kind == 3 || kind == 4 || kind == 6 || kind == 7) << "line " << kind;
    }
}
