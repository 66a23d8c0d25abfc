#pragma once

#include <vtengine/vt/Sequence.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace vtengine
{

// Terminal models, used as conformance levels. Levels compare as these numbers, so VT330 and
// VT340 rank below VT320.
enum class VTType : uint8_t
{
    VT100 = 0,
    VT220 = 1,
    VT240 = 2,
    VT330 = 18,
    VT340 = 19,
    VT320 = 24,
    VT420 = 41,
    VT510 = 61,
    VT520 = 64,
    VT525 = 65,
};

// Where a control function comes from.
enum class VTExtension : uint8_t
{
    Standard = 0,      // DEC or ECMA-48
    OtherTerminal = 1, // introduced by another terminal
    XTerm = 2,         // an xterm extension
    ThisSystem = 3,    // introduced by this terminal
};

// One VT function definition: the bytes that select it, the parameter counts it accepts and the
// least terminal model that has it.
struct Function
{
    // Maximum parameter count that stands for "any number".
    static constexpr uint16_t AnyNumberOfParameters = 127;

    FunctionCategory category = FunctionCategory::C0;
    char leader = 0;       // '<', '=', '>' or '?', 0 when none
    char intermediate = 0; // 0x20-0x2F, 0 when none
    char finalByte = 0;    // for C0 the control code; 0 for OSC
    uint8_t minimumParameters = 0;
    uint16_t maximumParameters = 0; // for OSC the OSC code
    VTType conformanceLevel = VTType::VT100;
    VTExtension extension = VTExtension::Standard;
    std::string_view mnemonic;
    std::string_view description;
    // Documentation only; nothing reads these.
    std::optional<std::string_view> parameterSyntax;
    std::optional<std::string_view> longDescription;
    std::optional<std::string_view> notes;
    std::optional<std::string_view> examples;

    // The OSC code of an OSC definition.
    [[nodiscard]] constexpr uint16_t oscCode() const noexcept { return maximumParameters; }

    // A 32-bit identity, distinct for every definition, for switching on definitions. Computed
    // on signed characters in 32-bit arithmetic, so a C0 definition (final byte below 0x40) has
    // the high bits set.
    [[nodiscard]] constexpr uint32_t id() const noexcept
    {
        auto const offset = [](char ch, int base) {
            return static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(ch)) - base);
        };
        uint32_t result = static_cast<uint32_t>(category);
        if (leader != 0)
            result |= offset(leader, 0x3C) << 3;
        if (intermediate != 0)
            result |= offset(intermediate, 0x1F) << 6;
        if (finalByte != 0)
            result |= offset(finalByte, 0x40) << 10;
        result |= ((uint32_t { maximumParameters } << 4) | minimumParameters) << 17;
        return result;
    }

    // The selector of a sequence that finds this definition: its least parameter count, or its
    // code for OSC.
    [[nodiscard]] constexpr FunctionSelector selector() const noexcept
    {
        return FunctionSelector { .category = category,
                                  .leader = leader,
                                  .argc = category == FunctionCategory::OSC ? int32_t { maximumParameters }
                                                                            : int32_t { minimumParameters },
                                  .intermediate = intermediate,
                                  .finalByte = finalByte };
    }
};

// The key order of the definitions: category, final byte, leader, intermediate (as signed
// characters), then minimum and maximum parameter counts. Negative, zero or positive.
[[nodiscard]] constexpr int compareKeys(Function const& a, Function const& b) noexcept
{
    auto const sc = [](char ch) { return int { static_cast<signed char>(ch) }; };
    if (a.category != b.category)
        return int { static_cast<uint8_t>(a.category) } - int { static_cast<uint8_t>(b.category) };
    if (a.finalByte != b.finalByte)
        return sc(a.finalByte) - sc(b.finalByte);
    if (a.leader != b.leader)
        return sc(a.leader) - sc(b.leader);
    if (a.intermediate != b.intermediate)
        return sc(a.intermediate) - sc(b.intermediate);
    if (a.minimumParameters != b.minimumParameters)
        return int { a.minimumParameters } - int { b.minimumParameters };
    return int { a.maximumParameters } - int { b.maximumParameters };
}

// Same selecting bytes and parameter bounds.
[[nodiscard]] constexpr bool sameKey(Function const& a, Function const& b) noexcept
{
    return compareKeys(a, b) == 0;
}

} // namespace vtengine
