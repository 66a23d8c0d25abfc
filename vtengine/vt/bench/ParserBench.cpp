// Parser throughput: inputs of 64 MiB (the mixed stream about 50 MB), fed in 64 KiB fragments (the
// size of one pty read), through the parser and the sequence builder into a screen model that only
// keeps the cursor column for the column query and reads what it is given.

#include <vtengine/vt/Parser.h>
#include <vtengine/vt/SequenceBuilder.h>
#include <vtengine/vt/bench/ParserBenchInputs.h>

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

namespace
{

using namespace vtengine::bench;
using Builder = vtengine::SequenceBuilder<BenchScreen>;

void parse(benchmark::State& state, std::string const& input)
{
    Builder builder { BenchScreen {} };
    vtengine::SequenceParser<Builder> parser { builder };
    for (auto _: state)
    {
        for (size_t offset = 0; offset < input.size(); offset += ReadSize)
            parser.parseFragment(std::string_view(input).substr(offset, ReadSize));
        benchmark::DoNotOptimize(builder.handler().checksum);
    }
    auto const bytes = static_cast<double>(input.size()) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

template <std::string (*Make)()>
void input(benchmark::State& state)
{
    static auto const text = Make();
    parse(state, text);
}

std::string mixed() { return mixedStream(); }

BENCHMARK(input<mixed>)->Name("BM_MixedStream")->Unit(benchmark::kMillisecond);
BENCHMARK(input<asciiLines>)->Name("BM_AsciiLines")->Unit(benchmark::kMillisecond);
BENCHMARK(input<wrappingAsciiLines>)->Name("BM_WrappingAsciiLines")->Unit(benchmark::kMillisecond);
BENCHMARK(input<sgrEvery8Chars>)->Name("BM_SgrEvery8Chars")->Unit(benchmark::kMillisecond);
BENCHMARK(input<shortWordsBetweenCsi>)->Name("BM_ShortWordsBetweenCsi")->Unit(benchmark::kMillisecond);
BENCHMARK(input<cursorMovement>)->Name("BM_CursorMovement")->Unit(benchmark::kMillisecond);
BENCHMARK(input<cjkAndEmoji>)->Name("BM_CjkAndEmoji")->Unit(benchmark::kMillisecond);

} // namespace
