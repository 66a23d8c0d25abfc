// Throughput of the parser and the screen together: bytes in, cells out, on an 80x24 page with
// 1,000 or 10,000 lines of scroll-back, fed in 64 KiB pieces as pseudo-terminal reads come.
//
// The mixed stream is the file named by KESTRANE_BENCH_MIXED when that variable is set (the 50 MB
// stream of the shared benchmark generator, so figures compare with other engines measured on it);
// otherwise a stream of the same make is generated here.

#include <vtengine/screen/Terminal.h>
#include <vtengine/screen/tests/ScreenTestSupport.h>
#include <vtengine/vt/bench/ParserBenchInputs.h>

#include <core/log/Category.h>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace vtengine;

namespace
{

constexpr size_t GeneratedSize = 50'000'000;
constexpr size_t ReadSize = 64 * 1024;

// Lines of 10 to 200 columns of words, an SGR change about every 28 bytes (resets, attributes,
// 16, 256 and true colours), about 1% multi-byte text including wide CJK, CR LF line ends.
std::string generateMixed(size_t size)
{
    static constexpr std::array<std::string_view, 54> Words {
        "the",      "quick",  "brown",  "fox",    "jumps",  "over",       "lazy",     "dog",    "lorem",  "ipsum",  "dolor",
        "sit",      "amet",   "terminal", "escape", "sequence", "parser", "screen",   "scrollback", "cursor", "margin", "render",
        "glyph",    "cell",   "int",    "main",   "return", "void",       "struct",   "const",  "static", "unsigned", "char",
        "buffer",   "0x1b",   "42",     "1337",   "the",    "quick",      "brown",    "fox",    "jumps",  "over",   "lazy",
        "dog",      "lorem",  "ipsum",  "dolor",  "sit",    "amet",       "terminal", "cell",   "glyph",  "cursor",
    };
    static constexpr std::array<std::string_view, 9> Other { "é", "ü", "—", "…", "✓", "λ", "→", "日本", "中文" };
    static constexpr std::array<int, 7> Widths { 10, 40, 60, 79, 80, 120, 200 };
    std::mt19937 random { 1 };
    auto const chance = [&] { return std::uniform_real_distribution<double>(0.0, 1.0)(random); };
    auto const pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    auto const sgr = [&]() -> std::string {
        auto const r = chance();
        if (r < 0.30)
            return "\x1b[0m";
        if (r < 0.45)
            return fmt::format("\x1b[{}m", std::array { 1, 2, 3, 4, 7, 22, 23, 24, 27 }[pick(9)]);
        if (r < 0.65)
        {
            auto const n = pick(24);
            return fmt::format("\x1b[{}m", n < 8 ? 30 + n : n < 16 ? 90 + n - 8 : 40 + n - 16);
        }
        if (r < 0.85)
            return fmt::format("\x1b[{};5;{}m", pick(2) == 0 ? 38 : 48, pick(256));
        return fmt::format("\x1b[{};2;{};{};{}m", pick(2) == 0 ? 38 : 48, pick(256), pick(256), pick(256));
    };
    std::string out;
    out.reserve(size + 1024);
    for (int line = 1; out.size() < size; ++line)
    {
        auto const width = Widths[pick(Widths.size())];
        out += fmt::format("{:08} ", line);
        for (int length = 0; length < width;)
        {
            if (chance() < 0.25)
                out += sgr();
            auto const word = chance() < 0.97 ? Words[pick(Words.size())] : Other[pick(Other.size())];
            out += word;
            out += ' ';
            length += static_cast<int>(word.size()) + 1;
        }
        out += "\x1b[0m\r\n";
    }
    return out;
}

std::string const& mixedStream()
{
    static std::string const stream = [] {
        if (auto const* path = std::getenv("KESTRANE_BENCH_MIXED"); path != nullptr && *path != '\0')
        {
            auto file = std::ifstream(path, std::ios::binary);
            if (file)
                return std::string(std::istreambuf_iterator<char>(file), {});
        }
        return generateMixed(GeneratedSize);
    }();
    return stream;
}

// Lines of 20 to 120 printable characters, half ending in CR LF and half in LF only.
std::string const& asciiLines()
{
    static std::string const stream = [] {
        std::mt19937 random { 7 };
        std::string out;
        out.reserve(GeneratedSize);
        while (out.size() < GeneratedSize)
        {
            auto const length = 20 + random() % 101;
            for (size_t i = 0; i < length; ++i)
                out += static_cast<char>(0x21 + random() % 94);
            out += random() % 2 == 0 ? "\r\n" : "\n";
        }
        return out;
    }();
    return stream;
}

// A colour or attribute change every eight characters.
std::string const& sgrHeavy()
{
    static std::string const stream = [] {
        std::mt19937 random { 11 };
        std::string out;
        out.reserve(GeneratedSize);
        while (out.size() < GeneratedSize)
        {
            for (int word = 0; word < 9; ++word)
            {
                switch (random() % 3)
                {
                    case 0: out += fmt::format("\x1b[{};{}m", 30 + random() % 8, 40 + random() % 8); break;
                    case 1: out += fmt::format("\x1b[38;5;{}m", random() % 256); break;
                    default: out += fmt::format("\x1b[1;38;2;{};{};{}m", random() % 256, random() % 256, random() % 256); break;
                }
                for (int i = 0; i < 8; ++i)
                    out += static_cast<char>('a' + random() % 26);
            }
            out += "\x1b[m\r\n";
        }
        return out;
    }();
    return stream;
}

void feed(benchmark::State& state, std::string const& stream, int history, bool byteWise = false)
{
    core::log::VtParserLog.disabled = true;
    auto settings = Settings {};
    settings.byteWiseParsing = byteWise;
    settings.pageSize = PageSize { LineCount(24), ColumnCount(80) };
    settings.maxHistoryLineCount = HistoryLimits { LineCount(history), LineCount(history) };
    auto const terminalPointer = test::makeTerminal(std::move(settings));
    auto& terminal = *terminalPointer;
    for (auto _: state)
    {
        for (size_t offset = 0; offset < stream.size(); offset += ReadSize)
            terminal.writeToScreen(std::string_view(stream).substr(offset, ReadSize));
        benchmark::DoNotOptimize(terminal.currentScreen().cursor().position);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void mixed(benchmark::State& state)
{
    feed(state, mixedStream(), static_cast<int>(state.range(0)));
}

void plainAscii(benchmark::State& state)
{
    feed(state, asciiLines(), static_cast<int>(state.range(0)));
}

// Cursor motion, erases and mode changes between short words: the parser benchmark's cursor input.
void cursorMotion(benchmark::State& state)
{
    static std::string const stream = bench::cursorMovement();
    feed(state, stream, static_cast<int>(state.range(0)));
}

void colouredText(benchmark::State& state)
{
    feed(state, sgrHeavy(), static_cast<int>(state.range(0)));
}

// The same through the parser's code-point-at-a-time path, for the gain of the text runs.
void colouredTextByteWise(benchmark::State& state)
{
    feed(state, sgrHeavy(), static_cast<int>(state.range(0)), true);
}

} // namespace

BENCHMARK(mixed)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(plainAscii)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(cursorMotion)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(colouredText)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(colouredTextByteWise)->Arg(1000)->Unit(benchmark::kMillisecond);

// Two seconds per benchmark unless the command line sets its own time: a per-benchmark MinTime
// would outrank --benchmark_min_time, and a profiler run needs a single iteration.
int main(int argc, char** argv)
{
    auto arguments = std::vector<char*>(argv, argv + argc);
    auto const givesMinTime = std::any_of(arguments.begin(), arguments.end(), [](char const* argument) {
        return std::string_view(argument).starts_with("--benchmark_min_time");
    });
    static char defaultMinTime[] = "--benchmark_min_time=2";
    if (!givesMinTime)
        arguments.insert(arguments.begin() + 1, defaultMinTime);
    auto count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
