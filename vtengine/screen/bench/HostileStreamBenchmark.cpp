// Throughput of streams a child may write to make the terminal slow: back-to-back control
// functions that each touch the whole page, the history or the mode state. Each stream is about
// 1 MB of one short unit repeated, fed in 64 KiB pieces to an 80x24 page whose 10,000 lines of
// scroll-back are full of text before the first byte, so that work linear in the history shows.
// Replies are taken after each piece, as the host would read them. KESTRANE_BENCH_HOSTILE_MB sets
// another stream size in megabytes, for a check that memory stays bounded as the stream grows.

#include <vtengine/screen/Terminal.h>
#include <vtengine/screen/tests/ScreenTestSupport.h>

#include <core/log/Category.h>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <string_view>

using namespace vtengine;

namespace
{

constexpr size_t DefaultStreamSize = 1'000'000;
constexpr size_t ReadSize = 64 * 1024;
constexpr int HistoryLines = 10'000;

size_t streamSize()
{
    if (auto const* megabytes = std::getenv("KESTRANE_BENCH_HOSTILE_MB"); megabytes != nullptr && std::atoi(megabytes) > 0)
        return static_cast<size_t>(std::atoi(megabytes)) * 1'000'000;
    return DefaultStreamSize;
}

std::string repeated(std::string_view prefix, std::string_view unit)
{
    auto const size = streamSize();
    std::string out(prefix);
    out.reserve(size + unit.size());
    while (out.size() < size)
        out += unit;
    return out;
}

void feed(benchmark::State& state, std::string const& stream)
{
    core::log::VtParserLog.disabled = true;
    auto settings = Settings {};
    settings.pageSize = PageSize { LineCount(24), ColumnCount(80) };
    settings.maxHistoryLineCount = HistoryLimits { LineCount(HistoryLines), LineCount(HistoryLines) };
    settings.smoothScrollDelay = 0;
    auto const terminalPointer = test::makeTerminal(std::move(settings));
    auto& terminal = *terminalPointer;
    std::string fill;
    for (int line = 0; line < HistoryLines + 24; ++line)
        fill += fmt::format("{:06} the quick brown fox jumps over the lazy dog\r\n", line);
    terminal.writeToScreen(fill);
    for (auto _: state)
    {
        for (size_t offset = 0; offset < stream.size(); offset += ReadSize)
        {
            terminal.writeToScreen(std::string_view(stream).substr(offset, ReadSize));
            benchmark::DoNotOptimize(terminal.takePendingOutput());
        }
        benchmark::DoNotOptimize(terminal.currentScreen().cursor().position);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

// Each entry: a name, the bytes sent once before the repeated unit, and the unit.
#define HOSTILE(name, prefix, unit)                          \
    void name(benchmark::State& state)                       \
    {                                                        \
        static std::string const stream = repeated(prefix, unit); \
        feed(state, stream);                                 \
    }                                                        \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)

// 132 and 80 columns in turn; mode 40 lets them take effect.
HOSTILE(columnSwitch, "\x1b[?40h", "\x1b[?3h\x1b[?3l");
HOSTILE(rectangleFill, "", "\x1b[88;1;1;24;80$x");
HOSTILE(rectangleErase, "", "\x1b[1;1;24;80$z");
HOSTILE(rectangleSelectiveErase, "", "\x1b[1;1;24;80${");
// The page less a row and a column, copied one down and one right.
HOSTILE(rectangleCopy, "\x1b#8", "\x1b[1;1;23;79;1;2;2;1$v");
// Bold on, then all attributes reversed, over the page.
HOSTILE(rectangleAttributes, "\x1b#8", "\x1b[1;1;24;80;1$r\x1b[1;1;24;80;1;4;7$t");
HOSTILE(hardReset, "", "\x1b" "c");
HOSTILE(softReset, "", "\x1b[!p");
HOSTILE(repeatLong, "", "A\x1b[65535b");
// Characters seven rows tall, written until the page scrolls.
HOSTILE(sizedText, "", "\x1b]66;s=7;W\x1b\\");
HOSTILE(alignmentPattern, "", "\x1b#8");
HOSTILE(insertDeleteLines, "\x1b#8", "\x1b[5H\x1b[9999L\x1b#8\x1b[9999M");
HOSTILE(insertDeleteCharacters, "\x1b#8", "\x1b[5;5H\x1b[9999@\x1b[9999P");
HOSTILE(scrollRegion, "\x1b#8\x1b[2;23r", "\x1b[9999S\x1b[9999T");
HOSTILE(scrollRegionLeftRight, "\x1b#8\x1b[?69h\x1b[2;23r\x1b[3;77s", "\x1b[9999S\x1b[9999T");
// Every column a tab stop, then all cleared, with long tab moves between.
HOSTILE(tabStops, "", "\x1b[3g\x1bH \x1bH \x1bH \x1bH \x1bH \x1bH \x1bH \x1bH \x1b[9999I\x1b[9999Z");
HOSTILE(eraseDisplayAndHistory, "", "x\x1b[2J\x1b[3J");
HOSTILE(lineFeeds, "x", "\n");
HOSTILE(doubleWidthLines, "\x1b#8", "\x1b#6\n\x1b#3\n\x1b#4\n\x1b#5\n");
HOSTILE(alternateScreen, "", "\x1b[?1049hx\x1b[?1049l");
// A title that never ends.
HOSTILE(endlessOsc, "\x1b]2;", "xxxxxxxxxxxxxxxx");
// A status-string request that never ends.
HOSTILE(endlessDcs, "\x1bP$q", "xxxxxxxxxxxxxxxx");
// A Sixel image of 800x480 pixels, one colour, run-length coded.
HOSTILE(sixelPage, "",
        "\x1bPq#1;2;100;0;0#1"
        "!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-"
        "!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-"
        "!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-"
        "!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-"
        "!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-!800~-"
        "\x1b\\");
// The checksum of the whole page, a reply each.
HOSTILE(rectangleChecksum, "\x1b#8", "\x1b[1;1;1;1;24;80*y");
HOSTILE(cursorReport, "", "\x1b[6n");

#undef HOSTILE

} // namespace
