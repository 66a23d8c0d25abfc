// Throughput of writing and scrolling text through a grid with a full scroll-back (plain ASCII lines,
// lines with a colour change every 8 cells in new or in three renditions, lines of wide CJK
// characters), the time of a reflowing resize of that scroll-back, and the memory one line of
// scroll-back takes for each kind of line.

#include <vtengine/grid/Grid.h>
#include <vtengine/grid/RenditionRun.h>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace vtengine;

namespace
{

constexpr int HistoryLines = 10'000;
constexpr int PageLines = 24;
constexpr int Columns = 80;

Grid makeGrid(int columns = Columns)
{
    return Grid(PageSize { LineCount(PageLines), ColumnCount(columns) }, true, HistoryLimits { LineCount(HistoryLines), LineCount(HistoryLines) });
}

std::string asciiLine(int n, int columns = Columns)
{
    std::string text;
    for (int i = 0; static_cast<int>(text.size()) < columns; ++i)
        text += static_cast<char>('!' + (n + i) % 94);
    return text;
}

// Writes a line of text at the bottom the way output does: scroll up, write the run.
void writeLine(Grid& grid, std::string_view text)
{
    grid.scrollUp(LineCount(1), GraphicsAttributes {});
    auto& line = grid.lineAt(LineOffset(PageLines - 1));
    line.markChangedForWrite();
    line.writeAsciiRun(ColumnOffset(0), text, GraphicsAttributes {}, 0);
}

// The 256-colour foregrounds, made once: the screen hands the grid the rendition it holds, so the
// measured lines do not build one per run.
std::array<GraphicsAttributes, 256> const& foregrounds()
{
    static auto const renditions = [] {
        std::array<GraphicsAttributes, 256> renditions;
        for (size_t i = 0; i < renditions.size(); ++i)
            renditions[i] = GraphicsAttributes { .foregroundColor = Color::indexed(static_cast<uint8_t>(i)) };
        return renditions;
    }();
    return renditions;
}

// A line's runs of 8 columns, cut once with the texts: the measured lines spend nothing on cutting.
constexpr int RunsPerLine = Columns / 8;
using LinePieces = std::array<std::string_view, RunsPerLine>;

LinePieces piecesOf(std::string_view text)
{
    LinePieces pieces;
    for (size_t i = 0; i < pieces.size(); ++i)
        pieces[i] = text.substr(i * 8, 8);
    return pieces;
}

// A colour change every 8 cells: runs of 8 ASCII characters, each in the next 256-colour foreground.
void writeColouredLine(Grid& grid, LinePieces const& pieces, int n)
{
    grid.scrollUp(LineCount(1), GraphicsAttributes {});
    auto& line = grid.lineAt(LineOffset(PageLines - 1));
    line.markChangedForWrite();
    auto const& renditions = foregrounds();
    for (int k = 0; k < RunsPerLine; ++k)
        line.writeAsciiRun(ColumnOffset(k * 8), pieces[static_cast<size_t>(k)], renditions[static_cast<uint8_t>(n + k * 8)], 0);
}

// A colour change every 8 cells among three renditions, as highlighted text has: most runs find
// their rendition in the line already.
void writeLineInThreeColours(Grid& grid, LinePieces const& pieces, int n)
{
    grid.scrollUp(LineCount(1), GraphicsAttributes {});
    auto& line = grid.lineAt(LineOffset(PageLines - 1));
    line.markChangedForWrite();
    auto const& renditions = foregrounds();
    for (int k = 0; k < RunsPerLine; ++k)
        line.writeAsciiRun(ColumnOffset(k * 8), pieces[static_cast<size_t>(k)], renditions[1 + (n + k) % 3], 0);
}

// The same line in one call that takes the ten runs.
void writeColouredLineInOneCall(Grid& grid, std::string_view text, int n)
{
    grid.scrollUp(LineCount(1), GraphicsAttributes {});
    auto& line = grid.lineAt(LineOffset(PageLines - 1));
    line.markChangedForWrite();
    auto const& renditions = foregrounds();
    std::array<RenditionRun, Columns / 8> runs;
    for (size_t i = 0; i < runs.size(); ++i)
        runs[i] = RenditionRun { 8, renditions[static_cast<uint8_t>(n + static_cast<int>(i) * 8)] };
    line.writeAsciiRuns(ColumnOffset(0), text.substr(0, Columns), runs, 0);
}

// 40 wide characters (ideographs and hangul, three bytes each) fill a line.
std::string cjkLine(int n)
{
    static constexpr std::string_view Characters[] {
        "\xe6\xbc\xa2", "\xe5\xad\x97", "\xe3\x81\x82", "\xe3\x82\xab", "\xed\x95\x9c", "\xea\xb8\x80", "\xe4\xb8\xad",
    };
    std::string text;
    for (int i = 0; i < Columns / 2; ++i)
        text += Characters[static_cast<size_t>(n + i * 3) % std::size(Characters)];
    return text;
}

void writeCjkLine(Grid& grid, std::string_view text)
{
    grid.scrollUp(LineCount(1), GraphicsAttributes {});
    auto& line = grid.lineAt(LineOffset(PageLines - 1));
    line.markChangedForWrite();
    line.writeTextRun(ColumnOffset(0), text, GraphicsAttributes {}, 0, false);
}

enum class LineKind
{
    Ascii,
    Coloured,
    ThreeColours,
    ColouredInOneCall,
    Cjk,
};

// Writes line n of the kind; the texts, and the coloured lines' runs of them, are made once.
void writeLineOf(LineKind kind, Grid& grid, int n)
{
    struct Texts
    {
        std::vector<std::pair<std::string, std::string>> lines;
        std::vector<LinePieces> pieces;
    };
    static auto const texts = [] {
        Texts texts;
        for (int i = 0; i < 97; ++i)
            texts.lines.emplace_back(asciiLine(i), cjkLine(i));
        for (auto const& line: texts.lines)
            texts.pieces.push_back(piecesOf(line.first));
        return texts;
    }();
    auto const i = static_cast<size_t>(n) % texts.lines.size();
    auto const& [ascii, cjk] = texts.lines[i];
    switch (kind)
    {
        case LineKind::Ascii: writeLine(grid, ascii); break;
        case LineKind::Coloured: writeColouredLine(grid, texts.pieces[i], n); break;
        case LineKind::ThreeColours: writeLineInThreeColours(grid, texts.pieces[i], n); break;
        case LineKind::ColouredInOneCall: writeColouredLineInOneCall(grid, ascii, n); break;
        case LineKind::Cjk: writeCjkLine(grid, cjk); break;
    }
}

// Heap in use, the blocks glibc maps on their own (large allocations) included.
size_t heapInUse()
{
    auto const info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A full history of text in which every second logical line wraps onto a second line.
Grid gridWithWrappedHistory()
{
    auto grid = makeGrid();
    auto const longLine = asciiLine(7, Columns + Columns / 2);
    for (int i = 0; i < HistoryLines + PageLines; ++i)
    {
        if (i % 3 == 0)
        {
            writeLine(grid, std::string_view(longLine).substr(0, Columns));
            writeLine(grid, std::string_view(longLine).substr(Columns));
            grid.lineAt(LineOffset(PageLines - 1)).setFlag(LineFlag::Wrapped, true);
        }
        else
            writeLine(grid, asciiLine(i));
    }
    return grid;
}

// One measured line, not inlined: an instruction count of the measured lines alone is the count
// inside this function (callgrind --toggle-collect), divided by its calls.
[[gnu::noinline]] void writeMeasuredLine(LineKind kind, Grid& grid, int n)
{
    writeLineOf(kind, grid, n);
}

// Writing one 80-column line at the bottom of a full grid (every scroll recycles a line), per cell.
void writeAndScrollLines(benchmark::State& state, LineKind kind)
{
    auto grid = makeGrid();
    for (int i = 0; i < HistoryLines + PageLines; ++i)
        writeLineOf(kind, grid, i);
    int n = 0;
    for (auto _: state)
    {
        writeMeasuredLine(kind, grid, n++);
        benchmark::DoNotOptimize(grid.lineAt(LineOffset(PageLines - 1)));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Columns);
    state.counters["ns_per_cell"] = benchmark::Counter(static_cast<double>(state.iterations()) * Columns,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(writeAndScrollLines, ascii, LineKind::Ascii);
BENCHMARK_CAPTURE(writeAndScrollLines, coloured, LineKind::Coloured);
BENCHMARK_CAPTURE(writeAndScrollLines, threeColours, LineKind::ThreeColours);
BENCHMARK_CAPTURE(writeAndScrollLines, colouredInOneCall, LineKind::ColouredInOneCall);
BENCHMARK_CAPTURE(writeAndScrollLines, cjk, LineKind::Cjk);

void resizeWithReflowOfFullHistory(benchmark::State& state)
{
    auto grid = gridWithWrappedHistory();
    auto cursor = CellLocation { LineOffset(PageLines - 1), ColumnOffset(0) };
    auto wide = false;
    for (auto _: state)
    {
        // Alternate between narrower and wider: every resize re-breaks the whole history.
        wide = !wide;
        auto const columns = ColumnCount(wide ? Columns + 40 : Columns - 20);
        cursor = grid.resize(PageSize { LineCount(PageLines), columns }, cursor, false);
        benchmark::DoNotOptimize(grid.linesUsed());
    }
    state.counters["history_lines"] = static_cast<double>(*grid.historyLineCount());
}
BENCHMARK(resizeWithReflowOfFullHistory)->Unit(benchmark::kMillisecond);

// One logical line of many rows narrowed by 26 columns: the overflow carried from row to row grows by
// 26 cells on every row, and the rebuild must still cost only the cells it moves.
void narrowOneLongLogicalLine(benchmark::State& state)
{
    auto const rows = static_cast<int>(state.range(0));
    for (auto _: state)
    {
        state.PauseTiming();
        auto grid = Grid(PageSize { LineCount(PageLines), ColumnCount(145) }, true, HistoryLimits { LineCount(rows), LineCount(rows) });
        for (int i = 0; i < rows; ++i)
        {
            writeLine(grid, asciiLine(i, 145));
            if (i != 0)
                grid.lineAt(LineOffset(PageLines - 1)).setFlag(LineFlag::Wrapped, true);
        }
        state.counters["storage_bytes_before"] = static_cast<double>(grid.storageBytes());
        state.ResumeTiming();
        auto const cursor = grid.resize(PageSize { LineCount(PageLines), ColumnCount(119) },
                                        CellLocation { LineOffset(PageLines - 1), ColumnOffset(0) },
                                        false);
        benchmark::DoNotOptimize(cursor);
        state.counters["storage_bytes_after"] = static_cast<double>(grid.storageBytes());
    }
}
BENCHMARK(narrowOneLongLogicalLine)->Arg(4000)->Arg(16000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same narrowing of one logical line whose first row holds text and whose other rows are blank
// (range(1) = 1: half of each blank row is wrap padding, as a widening that did not reflow leaves it):
// the blank end of a row that continues is kept, so the carry grows long and stays blank.
void narrowBlankEndedLogicalLine(benchmark::State& state)
{
    auto const rows = static_cast<int>(state.range(0));
    auto const padding = state.range(1) != 0;
    for (auto _: state)
    {
        state.PauseTiming();
        auto grid = Grid(PageSize { LineCount(PageLines), ColumnCount(145) }, true, HistoryLimits { LineCount(rows), LineCount(rows) });
        writeLine(grid, asciiLine(0, 145));
        for (int i = 1; i < rows; ++i)
        {
            grid.scrollUp(LineCount(1), GraphicsAttributes {});
            auto& line = grid.lineAt(LineOffset(PageLines - 1));
            line.setFlag(LineFlag::Wrapped, true);
            if (padding)
                line.markChangedForWrite().clearCells(ColumnOffset(0), ColumnCount(72), GraphicsAttributes { .flags = CellFlag::WrapPadding });
        }
        state.ResumeTiming();
        auto const cursor = grid.resize(PageSize { LineCount(PageLines), ColumnCount(119) },
                                        CellLocation { LineOffset(PageLines - 1), ColumnOffset(0) },
                                        false);
        benchmark::DoNotOptimize(cursor);
    }
}
BENCHMARK(narrowBlankEndedLogicalLine)
    ->ArgsProduct({ { 1000, 4000, 16000 }, { 0, 1 } })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Rows of 40 characters two columns wide and two rows tall (sized text at scale 2) narrowed by one
// column: every row's last character moves to a row of its own and takes its lower row with it, so
// the rebuild follows one anchor per character and puts back a row under every moved one. The cost
// must grow with the rows, not with their square.
void narrowRowsOfTwoRowCharacters(benchmark::State& state)
{
    auto const rows = static_cast<int>(state.range(0));
    auto below = GraphicsAttributes {};
    below.flags = CellFlag::WideCharContinuation | CellFlag::MulticellContinuation;
    for (auto _: state)
    {
        state.PauseTiming();
        auto grid = Grid(PageSize { LineCount(PageLines), ColumnCount(Columns) }, true, HistoryLimits { LineCount(4 * rows), LineCount(4 * rows) });
        for (int i = 0; i < rows; ++i)
        {
            grid.scrollUp(LineCount(2), GraphicsAttributes {});
            auto& anchors = grid.lineAt(LineOffset(PageLines - 2)).markChangedForWrite();
            auto& lower = grid.lineAt(LineOffset(PageLines - 1)).markChangedForWrite();
            for (int column = 0; column < Columns; column += 2)
            {
                anchors.setCell(ColumnOffset(column), static_cast<char32_t>(U'A' + (i + column) % 26), 2, {}, 0);
                anchors.fillWideContinuation(ColumnOffset(column + 1), ColumnCount(1), {}, 0);
                for (int k = 0; k < 2; ++k)
                {
                    CellReference(anchors, ColumnOffset(column + k)).setMulticell(2, 0, 0, 0, 0);
                    lower.setCell(ColumnOffset(column + k), 0, 1, below, 0);
                    CellReference(lower, ColumnOffset(column + k)).setMulticell(2, 0, 0, 0, 0);
                }
            }
            anchors.raiseContentKind(LineContentKind::Wide);
        }
        state.ResumeTiming();
        auto const cursor = grid.resize(PageSize { LineCount(PageLines), ColumnCount(Columns - 1) },
                                        CellLocation { LineOffset(PageLines - 1), ColumnOffset(0) },
                                        false);
        benchmark::DoNotOptimize(cursor);
    }
}
BENCHMARK(narrowRowsOfTwoRowCharacters)->Arg(250)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Memory per line of scroll-back: heap in use for a grid whose whole ring holds 80-column lines of the
// kind, per line and per cell, the line records included.
void memoryPerScrollbackLine(benchmark::State& state, LineKind kind)
{
    for (auto _: state)
    {
        auto const before = heapInUse();
        auto grid = makeGrid();
        for (int i = 0; i < HistoryLines + PageLines; ++i)
            writeLineOf(kind, grid, i);
        auto const after = heapInUse();
        auto const lines = static_cast<double>(HistoryLines + PageLines);
        auto const bytesPerLine = static_cast<double>(after - before) / lines;
        state.counters["bytes_per_line"] = bytesPerLine;
        state.counters["bytes_per_cell"] = bytesPerLine / Columns;
        state.counters["line_record_bytes"] = static_cast<double>(sizeof(Line));
        state.counters["cell_storage_bytes"] = static_cast<double>(grid.lineAt(LineOffset(0)).storageBytes());
    }
}
BENCHMARK_CAPTURE(memoryPerScrollbackLine, ascii, LineKind::Ascii)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(memoryPerScrollbackLine, coloured, LineKind::Coloured)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(memoryPerScrollbackLine, threeColours, LineKind::ThreeColours)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(memoryPerScrollbackLine, cjk, LineKind::Cjk)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
