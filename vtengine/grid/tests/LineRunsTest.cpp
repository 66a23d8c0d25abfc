// Several runs in one call leave the cells, the count and the content kind that the runs written
// one by one leave, on every kind of line the screen writes into.

#include <vtengine/grid/GridInvariants.h>
#include <vtengine/grid/Line.h>
#include <vtengine/grid/RenditionRun.h>

#include <vtengine/grid/tests/TestLines.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vtengine;
using namespace vtengine::test;

namespace
{

// Writes the same runs onto two copies of a line, one writeAsciiRun call per run on the first and
// a single writeAsciiRuns call on the second, then compares counts and cells. The one-by-one copy
// is the reference, so those tests state no expected cells themselves. Short hand-written cases
// are crossed with differently stored starting lines, and long generated ones stress the rendition
// table. A separate test pins fixed results for surplus text and for columns outside the line.
constexpr int Width = 20;

// A new line is uniform and has no cells; markChangedForWrite gives it cells, so it has to come
// before the first run is written.
Line blankLine()
{
    auto line = Line(LineFlag::Wrappable, ColumnCount(Width));
    line.markChangedForWrite();
    return line;
}

// Lines to write over: blank, with attributes of their own, with four-byte text, with a link and
// wide text (the rarer arrays), and with a coloured fill.
std::vector<std::pair<std::string, Line>> startingLines()
{
    std::vector<std::pair<std::string, Line>> lines;
    lines.emplace_back("blank", blankLine());
    auto coloured = blankLine();
    coloured.writeAsciiRun(ColumnOffset(3), "xyz", RedBackground, 0);
    lines.emplace_back("coloured", std::move(coloured));
    lines.emplace_back("four-byte text", lineOf("\xce\xbb\xce\xbb", Width));
    // U+4E00 takes columns 0 and 1, the space column 2, and e with its combining accent column 3;
    // the linked text then starts at column 10, clear of them.
    auto rare = lineOf("\xe4\xb8\x80 e\xcc\x81", Width);
    rare.writeAsciiRun(ColumnOffset(10), "ab", Bold, 7);
    lines.emplace_back("wide text and a link", std::move(rare));
    auto filled = Line(LineFlag::Wrappable, ColumnCount(Width), RedBackground);
    filled.markChangedForWrite();
    lines.emplace_back("coloured fill", std::move(filled));
    return lines;
}

struct RunsCase
{
    char const* name;
    int column;
    std::vector<RenditionRun> runs;
    // One link covers all runs of a case, since writeAsciiRuns takes a single one; cases that
    // leave it out pass 0.
    uint16_t hyperlink = 0;
};

GraphicsAttributes foreground(uint8_t index)
{
    return GraphicsAttributes { .foregroundColor = Color::indexed(index) };
}

} // namespace

TEST(LineRuns, SeveralRunsInOneCallLeaveWhatTheRunsOneByOneLeave)
{
    // The line keeps this flag in a cell's width byte rather than with its attributes, so a run
    // carrying it must reach the rarer arrays too.
    auto const continuation = GraphicsAttributes { .flags = CellFlag::WideCharContinuation };
    // A case's lengths add up to 15 at most, within the 20 letters of text. From column 12 only 8
    // columns remain, so runs of 5, 5 and 5 can store 8 cells: all of the first and three of the
    // second.
    auto const cases = std::vector<RunsCase> {
        { "one run in the default rendition", 0, { { 5, {} } } },
        { "coloured runs from column 0", 0, { { 4, foreground(1) }, { 4, foreground(2) }, { 4, foreground(1) } } },
        { "runs back to the fill after a colour", 2, { { 3, Bold }, { 3, {} }, { 3, RedBackground } } },
        { "runs all in the fill", 0, { { 6, RedBackground }, { 6, RedBackground } } },
        { "runs that pass the line's end", 12, { { 5, foreground(3) }, { 5, foreground(4) }, { 5, foreground(5) } } },
        { "runs of no length among others", 1, { { 0, Bold }, { 3, foreground(6) }, { 0, {} }, { 2, Bold } } },
        { "runs with a link", 4, { { 3, foreground(7) }, { 3, {} } }, 9 },
        { "a run marking continuation cells", 0, { { 2, {} }, { 2, continuation }, { 2, Bold } } },
    };
    for (auto const& [lineName, start]: startingLines())
    {
        for (auto const& c: cases)
        {
            auto const text = std::string("abcdefghijklmnopqrstuvwxyz").substr(0, Width);
            auto oneByOne = start;
            auto oneCall = start;
            auto at = c.column;
            auto expectedCount = 0;
            for (auto const& run: c.runs)
            {
                // The slice starts where the previous run stopped, counted from the case's first
                // column: with column 2 and a first run of 3, the second starts at column 5 with
                // letter 3, 'd'.
                auto const written = oneByOne.writeAsciiRun(ColumnOffset(at), std::string_view(text).substr(static_cast<size_t>(at - c.column), run.length),
                                                            run.attributes, c.hyperlink);
                expectedCount += *written;
                // Advances by what was written, not by the run's length, so a run cut at the
                // line's end cannot push the next offset past it.
                at += *written;
            }
            auto const count = oneCall.writeAsciiRuns(ColumnOffset(c.column), text, c.runs, c.hyperlink);
            auto const what = std::string(c.name) + " on a line " + lineName;
            EXPECT_EQ(*count, expectedCount) << what;
            auto const difference = compareLineCells(oneCall, oneByOne);
            // The streamed message is evaluated only on failure, so an empty optional is not
            // dereferenced.
            EXPECT_FALSE(difference) << what << ": " << *difference;
            auto const broken = checkLineInvariants(oneCall);
            EXPECT_FALSE(broken) << what << ": " << *broken;
        }
    }
}

TEST(LineRuns, TextPastTheRunsOrTheLineIsNotWritten)
{
    auto line = blankLine();
    auto const runs = std::vector<RenditionRun> { { 3, Bold } };
    EXPECT_EQ(*line.writeAsciiRuns(ColumnOffset(0), "abcdef", runs, 0), 3);
    EXPECT_EQ(line.codepointAt(ColumnOffset(2)), U'c');
    // Code point 0 marks a cell without text; a written space would read as U+0020.
    EXPECT_EQ(line.codepointAt(ColumnOffset(3)), 0u);
    EXPECT_EQ(*line.writeAsciiRuns(ColumnOffset(Width), "abc", runs, 0), 0);
    // Columns outside the line write nothing and return 0, unlike writableCellAt, which aborts on
    // a negative column.
    EXPECT_EQ(*line.writeAsciiRuns(ColumnOffset(-1), "abc", runs, 0), 0);
}

TEST(LineRuns, RunsThatFillTheTableOrReturnToEarlierRenditionsLeaveWhatTheRunsOneByOneLeave)
{
    // Runs of one cell in many renditions: the table grows, merges its repeats and searches, and
    // past the 256 entries a one-byte index reaches every cell is stored whole, within one call.
    constexpr int Wide = 320;
    // The low byte of k goes to the foreground and the high byte to the background, so values past
    // 255 stay distinct: 255 gives 255 and 0, 256 gives 0 and 1.
    auto const rendition = [](int k) {
        return GraphicsAttributes { .foregroundColor = Color::indexed(static_cast<uint8_t>(k)),
                                    .backgroundColor = Color::indexed(static_cast<uint8_t>(k >> 8)) };
    };
    struct Case
    {
        char const* name;
        int renditions; // run k is in rendition k % renditions
        int firstColumn;
    };
    // With the two renditions already in the table, 254 more make exactly 256 and 255 more make
    // one too many.
    for (auto const& c: { Case { "in twelve renditions", 12, 0 }, Case { "in three renditions in turn", 3, 5 },
                           Case { "in 254 renditions", 254, 0 }, Case { "in 255 renditions", 255, 0 },
                           Case { "in 300 renditions", 300, 7 } })
    {
        // A table that already holds the fill and bold.
        auto start = Line(LineFlag::Wrappable, ColumnCount(Wide));
        start.markChangedForWrite();
        start.writeAsciiRun(ColumnOffset(1), "ab", Bold, 0);
        std::vector<RenditionRun> runs;
        // One run per remaining cell: 320 from column 0, but 313 from column 7, where the last 13
        // repeat the first renditions of the 300.
        for (int k = 0; k < Wide - c.firstColumn; ++k)
            runs.push_back({ 1, rendition(k % c.renditions) });
        // Every cell gets the same letter, so each single write can slice from the start of the
        // text and only renditions tell cells apart.
        auto const text = std::string(static_cast<size_t>(Wide), 'x');
        auto oneByOne = start;
        auto oneCall = start;
        auto at = c.firstColumn;
        for (auto const& run: runs)
            at += *oneByOne.writeAsciiRun(ColumnOffset(at), std::string_view(text).substr(0, run.length), run.attributes, 0);
        EXPECT_EQ(*oneCall.writeAsciiRuns(ColumnOffset(c.firstColumn), text, runs, 0), Wide - c.firstColumn) << c.name;
        auto const difference = compareLineCells(oneCall, oneByOne);
        EXPECT_FALSE(difference) << c.name << ": " << *difference;
        auto const broken = checkLineInvariants(oneCall);
        EXPECT_FALSE(broken) << c.name << ": " << *broken;
    }
}
