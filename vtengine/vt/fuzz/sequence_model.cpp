// Builds a sequence from arbitrary bytes (category, leader, parameters, intermediates, final
// byte, data string), then formats it, looks it up at an arbitrary level and margin mode, and
// answers a capability query for the data string as a name.

#include <vtengine/vt/Capabilities.h>
#include <vtengine/vt/FunctionTable.h>
#include <vtengine/vt/Sequence.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 8)
        return 0;
    using namespace vtengine;
    static FunctionTable table;
    table.restrictToLevel(static_cast<VTType>(data[0] % 70));
    table.setLeftRightMarginMode(data[1] & 1);

    Sequence sequence;
    sequence.setCategory(static_cast<FunctionCategory>(data[1] >> 1 & 7));
    sequence.setLeader(static_cast<char>(data[2]));
    sequence.setFinalByte(static_cast<char>(data[3]));
    auto& parameters = sequence.parameters();
    parameters.count = static_cast<uint8_t>(data[4] % (SequenceParameters::MaxCount + 1));
    parameters.subParameterMask = static_cast<uint16_t>(data[5] | data[6] << 8);
    parameters.emptyMask = static_cast<uint16_t>(data[7] | data[5] << 8);
    std::string_view rest(reinterpret_cast<char const*>(data + 8), size - 8);
    for (size_t i = 0; i < SequenceParameters::MaxCount && rest.size() >= 2; ++i)
    {
        parameters.values[i] = static_cast<uint16_t>(static_cast<uint8_t>(rest[0]) | static_cast<uint8_t>(rest[1]) << 8);
        rest.remove_prefix(2);
    }
    auto const split = rest.empty() ? 0 : static_cast<uint8_t>(rest[0]) % 4;
    sequence.intermediates() = rest.substr(rest.empty() ? 0 : 1, split);
    if (rest.size() > split + 1u)
        sequence.dataString() = rest.substr(split + 1);

    (void) sequence.text();
    (void) sequence.raw();
    (void) sequence.functionDefinition(table);
    (void) findFunctionDefinition(sequence.selector());
    (void) capabilities::answerCapabilityQuery(capabilities::StaticDatabase {}, sequence.dataString());
    return 0;
}
