// Cost of the rectangle checksum (DECRQCRA) over an 80x25 page of coloured text: as one request
// for the whole page, as the checksum alone, and as esctest asks, one request per cell.

#include <vtengine/screen/Terminal.h>
#include <vtengine/screen/tests/ScreenTestSupport.h>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>

using namespace vtengine;

namespace
{

constexpr auto Page = PageSize { LineCount(25), ColumnCount(80) };

// Every line full: words in changing renditions, a wide character and a combining mark now and then.
std::unique_ptr<Terminal> filledTerminal(uint8_t checksumExtension)
{
    auto terminal = test::makeTerminal(Page);
    terminal->writeToScreen(fmt::format("\x1b[{}#y", checksumExtension));
    std::string text;
    for (int line = 0; line < *Page.lines; ++line)
    {
        text += fmt::format("\x1b[{};1H", line + 1);
        for (int column = 0; column + 9 <= *Page.columns; column += 9)
            text += fmt::format("\x1b[{}mword{}\u4e2de\u0301 ", line % 2 == 0 ? 1 : 7, column % 10);
    }
    terminal->writeToScreen(text);
    (void) terminal->takePendingOutput();
    return terminal;
}

void wholePageRequest(benchmark::State& state)
{
    auto terminal = filledTerminal(static_cast<uint8_t>(state.range(0)));
    for (auto _: state)
    {
        terminal->writeToScreen("\x1b[1;1;1;1;25;80*y");
        benchmark::DoNotOptimize(terminal->takePendingOutput());
    }
    state.SetItemsProcessed(state.iterations() * *Page.lines * *Page.columns);
}

void wholePageChecksum(benchmark::State& state)
{
    auto terminal = filledTerminal(0);
    auto const& screen = terminal->currentScreen();
    auto const area = Rectangle { LineOffset(0), ColumnOffset(0), LineOffset(24), ColumnOffset(79) };
    for (auto _: state)
        benchmark::DoNotOptimize(screen.rectangleChecksum(area, static_cast<uint8_t>(state.range(0))));
    state.SetItemsProcessed(state.iterations() * *Page.lines * *Page.columns);
}

// esctest's screen comparison: one request and one reply per cell, 2,000 for the page.
void pageCellByCell(benchmark::State& state)
{
    auto terminal = filledTerminal(10);
    std::string requests;
    for (int line = 1; line <= *Page.lines; ++line)
        for (int column = 1; column <= *Page.columns; ++column)
            requests += fmt::format("\x1b[1;1;{0};{1};{0};{1}*y", line, column);
    for (auto _: state)
    {
        terminal->writeToScreen(requests);
        benchmark::DoNotOptimize(terminal->takePendingOutput());
    }
    state.SetItemsProcessed(state.iterations() * *Page.lines * *Page.columns);
}

} // namespace

// 0: plain; 10: esctest's flags (no attributes, unwritten cells as blanks); 21: every blank and
// raw code points.
BENCHMARK(wholePageRequest)->Arg(0)->Arg(10)->Arg(21)->Unit(benchmark::kMicrosecond);
BENCHMARK(wholePageChecksum)->Arg(0)->Arg(10)->Arg(21)->Unit(benchmark::kMicrosecond);
BENCHMARK(pageCellByCell)->Unit(benchmark::kMicrosecond);
