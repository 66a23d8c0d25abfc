// Cost of encoding one key, character or mouse report into the pending output and draining it,
// and throughput of the bracketed-paste filter.

#include <vtengine/input/InputGenerator.h>

#include <benchmark/benchmark.h>

#include <string>

using namespace vtengine;

namespace
{

// Consumes exactly what is pending, so an iteration starts from empty output; otherwise the bytes
// would pile up and later iterations would time a growing buffer.
void drain(InputGenerator& generator)
{
    generator.consume(generator.peek().size());
}

void BM_NamedKeys(benchmark::State& state)
{
    InputGenerator generator;
    unsigned key = 0;
    for (auto _: state)
    {
        generator.generate(static_cast<Key>(key), { Modifier::Control }, KeyboardEventType::Press);
        // Values 0 to 48 run from F1 to F35, through Escape, Enter, Tab and Backspace, to
        // PageDown; 48 + 1 wraps to F1. Inserting a key before PageDown in Key shifts this range.
        key = (key + 1) % 49; // function, editing and cursor keys
        drain(generator);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NamedKeys);

void BM_Characters(benchmark::State& state)
{
    InputGenerator generator;
    if (state.range(0) != 0)
        generator.pushEnhancementFlags(KeyboardEnhancementFlags::fromValue(static_cast<uint8_t>(state.range(0))));
    char32_t ch = 'a';
    for (auto _: state)
    {
        generator.generate(ch, KeyIdentity { ch, 0 }, {}, KeyboardEventType::Press);
        ch = ch == 'z' ? 'a' : ch + 1;
        drain(generator);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Characters)->Arg(0)->Arg(8); // legacy, every key as CSI u

void BM_MouseMoves(benchmark::State& state)
{
    InputGenerator generator;
    generator.setMouseProtocol(MouseProtocol::AnyEventTracking, true);
    generator.setMouseTransport(static_cast<MouseTransport>(state.range(0)));
    int column = 0;
    for (auto _: state)
    {
        // Successive moves name different cells, and the column stays within 0 to 199: 33 + 199 =
        // 232 still fits the single byte of a classic report.
        column = (column + 1) % 200;
        generator.generateMouseMove({}, CellLocation { LineOffset(10), ColumnOffset(column) }, {}, false);
        drain(generator);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MouseMoves)->Arg(static_cast<int>(MouseTransport::Default))->Arg(static_cast<int>(MouseTransport::SGR));

void BM_BracketedPaste(benchmark::State& state)
{
    std::string text;
    // Whole copies are appended, so the text ends at or just above 64 KiB and no character or
    // escape sequence is cut.
    while (text.size() < 64 * 1024)
        text += "int main() { return 0; }\r\n\t\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 \x1b[31mred\x1b[0m\n";
    InputGenerator generator;
    generator.setBracketedPaste(true);
    for (auto _: state)
    {
        generator.generatePaste(text);
        drain(generator);
    }
    // Counts the bytes of pasted input, not the bytes generated from it.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BracketedPaste);

} // namespace
