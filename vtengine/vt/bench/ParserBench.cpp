// Parser throughput: 64 MiB of typical output, fed in 64 KiB fragments (the size of one pty read),
// through the parser and the sequence builder into a handler that does no work beyond keeping a
// cursor column for the column query.

#include <vtengine/vt/Parser.h>
#include <vtengine/vt/SequenceBuilder.h>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <random>
#include <string>
#include <string_view>

namespace
{

constexpr size_t InputSize = 64 * 1024 * 1024;
constexpr size_t ReadSize = 64 * 1024;
constexpr size_t PageColumns = 80;

// Answers the column query of an 80-column page with default margins; everything else is free.
struct NullScreen
{
    size_t column = 0;

    void executeControlCode(char code) noexcept
    {
        if (code == '\r')
            column = 0;
    }
    void processSequence(vtengine::Sequence const& sequence) noexcept
    {
        if (sequence.finalByte() == 'H')
            column = sequence.parameters().count > 1 ? sequence.parameters().values[1] % PageColumns : 0;
        benchmark::DoNotOptimize(sequence.parameters().values[0]);
    }
    void processApplicationProgramCommand(std::string_view) noexcept {}
    void writeText(std::string_view text, size_t cells) noexcept
    {
        benchmark::DoNotOptimize(text.data());
        column += cells;
    }
    void writeText(char32_t) noexcept { column = column + 1 < PageColumns ? column + 1 : 0; }
    void writeTextEnd() noexcept {}
    [[nodiscard]] size_t remainingColumns() const noexcept
    {
        return column < PageColumns - 1 ? PageColumns - 1 - column : 0;
    }
};

using Builder = vtengine::SequenceBuilder<NullScreen>;

// Generates lines until the input holds InputSize bytes.
template <typename LineMaker>
std::string makeInput(LineMaker makeLine)
{
    std::mt19937 random { 42 };
    std::string input;
    input.reserve(InputSize + 4096);
    while (input.size() < InputSize)
        makeLine(random, input);
    input.resize(InputSize);
    return input;
}

std::string word(std::mt19937& random)
{
    std::string text(1 + random() % 9, ' ');
    for (auto& ch: text)
        ch = static_cast<char>('a' + random() % 26);
    return text;
}

std::string const& asciiText()
{
    static auto const input = makeInput([](std::mt19937& random, std::string& out) {
        size_t const width = 40 + random() % 39;
        std::string line;
        while (line.size() < width)
            line += word(random) + ' ';
        line.resize(width);
        out += line;
        out += "\r\n";
    });
    return input;
}

std::string const& sgrText()
{
    static auto const input = makeInput([](std::mt19937& random, std::string& out) {
        for (int chunk = 0; chunk < 9; ++chunk)
        {
            out += fmt::format("\x1b[38;5;{}m", random() % 256);
            for (int i = 0; i < 8; ++i)
                out += static_cast<char>('a' + random() % 26);
        }
        out += "\x1b[m\r\n";
    });
    return input;
}

std::string const& cursorText()
{
    static auto const input = makeInput([](std::mt19937& random, std::string& out) {
        switch (random() % 6)
        {
            case 0: out += fmt::format("\x1b[{};{}H", 1 + random() % 24, 1 + random() % 70); break;
            case 1: out += fmt::format("\x1b[{}A", 1 + random() % 5); break;
            case 2: out += fmt::format("\x1b[{}C", 1 + random() % 5); break;
            case 3: out += "\x1b[K"; break;
            case 4: out += "\x1b[?25l\x1b[?25h"; break;
            default: out += "\x1b[H\x1b[2J"; break;
        }
        out += word(random);
    });
    return input;
}

std::string const& unicodeText()
{
    // CJK ideographs, kana, hangul and emoji (two cells each), some with ASCII between.
    static constexpr std::string_view Pieces[] {
        "\xe6\xbc\xa2", "\xe5\xad\x97", "\xe3\x81\x82", "\xe3\x82\xab", "\xed\x95\x9c", "\xea\xb8\x80",
        "\xf0\x9f\x98\x80", "\xf0\x9f\x9a\x80", "\xf0\x9f\x8c\x8d", "\xe4\xb8\xad", "\xe6\x96\x87", " ", "ok",
    };
    static auto const input = makeInput([](std::mt19937& random, std::string& out) {
        size_t cells = 0;
        while (cells < 70)
        {
            auto const piece = Pieces[random() % std::size(Pieces)];
            out += piece;
            cells += piece.size() > 2 ? 2 : piece.size();
        }
        out += "\r\n";
    });
    return input;
}

void parse(benchmark::State& state, std::string const& input)
{
    Builder builder { NullScreen {} };
    vtengine::SequenceParser<Builder> parser { builder };
    for (auto _: state)
    {
        for (size_t offset = 0; offset < input.size(); offset += ReadSize)
            parser.parseFragment(std::string_view(input).substr(offset, ReadSize));
        benchmark::ClobberMemory();
    }
    auto const bytes = static_cast<double>(input.size()) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

void BM_AsciiLines(benchmark::State& state) { parse(state, asciiText()); }
void BM_SgrEvery8Chars(benchmark::State& state) { parse(state, sgrText()); }
void BM_CursorMovement(benchmark::State& state) { parse(state, cursorText()); }
void BM_CjkAndEmoji(benchmark::State& state) { parse(state, unicodeText()); }

BENCHMARK(BM_AsciiLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SgrEvery8Chars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CursorMovement)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CjkAndEmoji)->Unit(benchmark::kMillisecond);

} // namespace
