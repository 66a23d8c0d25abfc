/*
 * Measures how quickly Sequence::functionDefinition finds its entry in the table from
 * buildFunctionTable. The sequences are assembled directly by csi, so no parsing is timed, and
 * each iteration looks up all twelve.
 */
#include <vtengine/vt/FunctionTable.h>
#include <vtengine/vt/Sequence.h>

#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

using namespace vtengine;

namespace
{

Sequence csi(std::initializer_list<uint16_t> values, char finalByte)
{
    Sequence sequence;
    sequence.setCategory(FunctionCategory::CSI);
    auto& parameters = sequence.parameters();
    size_t i = 0;
    for (auto const value: values)
    {
        parameters.values[i] = value;
        // Clears bit i to mark the parameter as given; after two values, bits 0 and 1 are clear.
        parameters.emptyMask &= uint16_t(~(1u << i));
        ++i;
    }
    // A lone 0 is counted as no parameter, so { 0 } and {} both end with a count of 0.
    parameters.count = uint8_t(i == 1 && parameters.values[0] == 0 ? 0 : i);
    sequence.setFinalByte(finalByte);
    return sequence;
}

// What a full-screen program writes most: cursor moves, renditions and erases.
std::vector<Sequence> commonSequences()
{
    return {
        csi({ 12, 40 }, 'H'), csi({}, 'H'),           csi({ 0 }, 'm'),      csi({ 1, 31 }, 'm'),
        csi({ 38, 2, 10, 20, 30 }, 'm'), csi({ 7 }, 'm'), csi({}, 'K'), csi({ 1 }, 'K'),
        csi({ 2 }, 'J'),      csi({}, 'J'),           csi({ 24, 1 }, 'H'),  csi({ 48, 5, 236 }, 'm'),
    };
}

void functionLookup(benchmark::State& state)
{
    auto table = buildFunctionTable();
    auto const sequences = commonSequences();
    for (auto _: state)
    {
        for (auto const& sequence: sequences)
            benchmark::DoNotOptimize(sequence.functionDefinition(table));
    }
    // Counting iterations times sequences makes the reported rate one per lookup, not per pass.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sequences.size()));
    state.SetLabel("lookups");
}

} // namespace

BENCHMARK(functionLookup);
