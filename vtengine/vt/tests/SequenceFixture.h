#pragma once

#include <vtengine/vt/Function.h>
#include <vtengine/vt/Sequence.h>

#include <string>
#include <string_view>

namespace vtengine::test
{

// Builds a sequence the way the parser fills one: `parameters` is the parameter text as sent
// ("5;;7", "4:3"), digits accumulate and saturate, ';' and ':' start the next value.
inline Sequence makeSequence(FunctionCategory category,
                             char leader,
                             std::string_view parameters,
                             std::string_view intermediates,
                             char finalByte)
{
    Sequence sequence;
    sequence.setCategory(category);
    sequence.setLeader(leader);
    auto& params = sequence.parameters();
    size_t index = 0;
    for (char const ch: parameters)
    {
        if (ch == ';' || ch == ':')
        {
            if (index + 1 >= SequenceParameters::MaxCount)
                continue;
            ++index;
            if (ch == ':')
                params.subParameterMask |= uint16_t(1u << index);
        }
        else
        {
            params.emptyMask &= uint16_t(~(1u << index));
            unsigned const value = params.values[index] * 10u + unsigned(ch - '0');
            params.values[index] = uint16_t(value > SequenceParameters::MaxValue ? SequenceParameters::MaxValue : value);
        }
    }
    params.count = uint8_t(index == 0 && params.values[0] == 0 ? 0 : index + 1);
    sequence.intermediates() = intermediates;
    sequence.setFinalByte(finalByte);
    return sequence;
}

inline Sequence csi(std::string_view parameters, char finalByte, char leader = 0, std::string_view intermediates = {})
{
    return makeSequence(FunctionCategory::CSI, leader, parameters, intermediates, finalByte);
}

// An OSC function as the parser hands it over: the code in value 0, the payload after it.
inline Sequence osc(unsigned code, std::string_view payload = {})
{
    Sequence sequence;
    sequence.setCategory(FunctionCategory::OSC);
    sequence.parameters().values[0] = uint16_t(code);
    sequence.parameters().emptyMask &= uint16_t(~1u);
    sequence.parameters().count = code == 0 ? 0 : 1;
    sequence.intermediates() = payload;
    return sequence;
}

// A sequence as the parser would hand it over for the definition, with `count` parameters, each 1.
inline Sequence sequenceFor(Function const& function, int count)
{
    if (function.category == FunctionCategory::OSC)
        return osc(function.oscCode());
    Sequence sequence;
    sequence.setCategory(function.category);
    sequence.setLeader(function.leader);
    if (function.intermediate != 0)
        sequence.intermediates() = std::string(1, function.intermediate);
    sequence.setFinalByte(function.finalByte);
    auto& parameters = sequence.parameters();
    for (int i = 0; i < count; ++i)
    {
        parameters.values[size_t(i)] = 1;
        parameters.emptyMask &= uint16_t(~(1u << i));
    }
    parameters.count = uint8_t(count);
    return sequence;
}

} // namespace vtengine::test
