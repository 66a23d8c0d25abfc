// Throughput of writing and scrolling text through a grid with a full scroll-back, the time of a
// reflowing resize of that scroll-back, and the memory one line of scroll-back takes.

#include <vtengine/grid/Grid.h>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>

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
    line.writeTextRun(ColumnOffset(0), text, GraphicsAttributes {}, 0, true);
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

void writeAndScrollAsciiLines(benchmark::State& state)
{
    auto grid = makeGrid();
    std::vector<std::string> lines;
    for (int i = 0; i < 97; ++i)
        lines.push_back(asciiLine(i));
    for (int i = 0; i < HistoryLines + PageLines; ++i) // a full history: every scroll recycles a line
        writeLine(grid, lines[static_cast<size_t>(i) % lines.size()]);
    size_t n = 0;
    for (auto _: state)
    {
        writeLine(grid, lines[n++ % lines.size()]);
        benchmark::DoNotOptimize(grid.lineAt(LineOffset(PageLines - 1)));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Columns);
}
BENCHMARK(writeAndScrollAsciiLines);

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

// Memory per line of scroll-back: heap in use for a grid whose whole ring holds 80-column ASCII lines
// with default attributes, per line and per cell beyond the text's one byte per cell.
void memoryPerScrollbackLine(benchmark::State& state)
{
    for (auto _: state)
    {
        auto const before = mallinfo2().uordblks;
        auto grid = makeGrid();
        for (int i = 0; i < HistoryLines + PageLines; ++i)
            writeLine(grid, asciiLine(i));
        auto const after = mallinfo2().uordblks;
        auto const lines = static_cast<double>(HistoryLines + PageLines);
        auto const bytesPerLine = static_cast<double>(after - before) / lines;
        state.counters["bytes_per_line"] = bytesPerLine;
        state.counters["bytes_per_cell"] = bytesPerLine / Columns;
        state.counters["bytes_per_cell_beyond_text"] = (bytesPerLine - Columns) / Columns;
        state.counters["line_record_bytes"] = static_cast<double>(sizeof(Line));
        state.counters["cell_storage_bytes"] = static_cast<double>(grid.lineAt(LineOffset(0)).storageBytes());
    }
}
BENCHMARK(memoryPerScrollbackLine)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
