#pragma once

#include <support/Precondition.h>

#include <fmt/format.h>

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace vtengine
{

class FunctionTable;
struct Function;

// The family a control function belongs to; shared by parsed sequences and definitions.
enum class FunctionCategory : uint8_t
{
    C0 = 0,
    ESC = 1,
    CSI = 2,
    OSC = 3,
    DCS = 4,
    VT52 = 5,
};

// Number of categories; the function table's index has one row per category.
inline constexpr size_t FunctionCategoryCount = 6;

// "C0", "ESC", ...; the empty text for a value outside the enumeration.
std::string_view categoryText(FunctionCategory category) noexcept;

// The lookup key of a function definition, built from a parsed sequence.
struct FunctionSelector
{
    FunctionCategory category = FunctionCategory::C0;
    char leader = 0;
    int32_t argc = 0; // the parameter count; for OSC the OSC code
    char intermediate = 0;
    char finalByte = 0;

    // Stands for two or more intermediates: no definition has it, so such a sequence finds none
    // rather than the definition without an intermediate (CSI 1 $ $ m is not SGR).
    static constexpr char SeveralIntermediates = 0x7F;

    constexpr bool operator==(FunctionSelector const&) const = default;
};

// Numeric parameters of one sequence, with colon sub-parameters kept apart from parameters
// and omitted parameters kept apart from 0.
struct SequenceParameters
{
    // The parser keeps at most this many values; the masks below have one bit per value.
    static constexpr size_t MaxCount = 16;
    // Each value saturates here: the values are unsigned 16-bit numbers.
    static constexpr uint16_t MaxValue = 65535;

    std::array<uint16_t, MaxCount> values {};
    // Bit i set: value i was introduced by ':' and belongs to the value before it.
    uint16_t subParameterMask = 0;
    // Bit i set: parameter i received no digit.
    uint16_t emptyMask = 0xFFFF;
    // Values in use; 0 also when the only parameter is 0.
    uint8_t count = 0;

    static_assert(MaxCount <= 16, "the masks hold one bit per value");

    void clear() noexcept { *this = SequenceParameters {}; }

    // Values 0 to `last` as parameters, those after them empty: both masks in one store.
    void setParametersUpTo(unsigned last) noexcept
    {
        static_assert(offsetof(SequenceParameters, emptyMask) == offsetof(SequenceParameters, subParameterMask) + 2);
        uint16_t const masks[2] { 0, static_cast<uint16_t>(0xFFFEu << last) };
        std::memcpy(reinterpret_cast<unsigned char*>(this) + offsetof(SequenceParameters, subParameterMask), masks, sizeof masks);
    }

    [[nodiscard]] bool isSubParameter(size_t i) const noexcept { return i < MaxCount && (subParameterMask >> i) & 1; }
    [[nodiscard]] bool isEmpty(size_t i) const noexcept { return i >= MaxCount || (emptyMask >> i) & 1; }

    // The parameter text: values joined by ';', a sub-parameter by ':'; a sub-parameter 0 shows
    // no digits ("38:2::255::").
    [[nodiscard]] std::string text() const;
};

// One complete control function as the parser hands it to the screen: a C0 control, an ESC,
// CSI, OSC or DCS function, or a VT52 escape. For OSC the payload after the code travels in
// the intermediates.
class Sequence
{
  public:
    // Back to the state the parser starts each function from.
    void clear() noexcept
    {
        _head = {};
        _parameters.clear();
        _intermediates.clear();
        _dataString.clear();
    }

    // Category C0, no leader, no final byte: one store.
    void clearHead() noexcept { _head = {}; }

    [[nodiscard]] FunctionCategory category() const noexcept { return _head.category; }
    void setCategory(FunctionCategory category) noexcept { _head.category = category; }

    // '<', '=', '>' or '?', 0 when none.
    [[nodiscard]] char leader() const noexcept { return _head.leader; }
    void setLeader(char leader) noexcept { _head.leader = leader; }

    // Whether this is the CSI function with this leader (0 for none) and final byte, whatever its
    // parameters and intermediates: one compare of a word.
    [[nodiscard]] bool isCSI(char leader, char finalByte) const noexcept
    {
        return std::bit_cast<uint32_t>(_head) == std::bit_cast<uint32_t>(Head { FunctionCategory::CSI, leader, finalByte, 0 });
    }

    [[nodiscard]] SequenceParameters const& parameters() const noexcept { return _parameters; }
    [[nodiscard]] SequenceParameters& parameters() noexcept { return _parameters; }
    [[nodiscard]] size_t parameterCount() const noexcept { return _parameters.count; }

    [[nodiscard]] std::string const& intermediates() const noexcept { return _intermediates; }
    [[nodiscard]] std::string& intermediates() noexcept { return _intermediates; }

    // For C0 the control code itself; 0 for OSC.
    [[nodiscard]] char finalByte() const noexcept { return _head.finalByte; }
    void setFinalByte(char finalByte) noexcept { _head.finalByte = finalByte; }

    [[nodiscard]] std::string const& dataString() const noexcept { return _dataString; }
    [[nodiscard]] std::string& dataString() noexcept { return _dataString; }

    // Value i; the caller guarantees i < parameterCount().
    template <std::integral T = unsigned>
    [[nodiscard]] T param(size_t i) const noexcept
    {
        KESTRANE_DEBUG_EXPECTS(i < _parameters.count);
        return static_cast<T>(_parameters.values[i]);
    }

    // Nothing when parameter i is beyond the count or was left empty.
    template <std::integral T = unsigned>
    [[nodiscard]] std::optional<T> paramOpt(size_t i) const noexcept
    {
        if (i >= _parameters.count || _parameters.isEmpty(i))
            return std::nullopt;
        return static_cast<T>(_parameters.values[i]);
    }

    // The fallback when parameter i is missing; an explicit 0 stays 0.
    template <std::integral T>
    [[nodiscard]] T paramOr(size_t i, T fallback) const noexcept
    {
        return paramOpt<T>(i).value_or(fallback);
    }

    // The fallback when parameter i is missing or 0.
    template <std::integral T>
    [[nodiscard]] T nonZeroParamOr(size_t i, T fallback) const noexcept
    {
        if (i >= _parameters.count || _parameters.isEmpty(i) || _parameters.values[i] == 0)
            return fallback;
        return static_cast<T>(_parameters.values[i]);
    }

    // The key under which the function definitions list this sequence. A sequence with two or
    // more intermediates gets the intermediate 0, so it finds no definition.
    [[nodiscard]] FunctionSelector selector() const noexcept;

    // The active definition of the table that matches this sequence, or null.
    [[nodiscard]] Function const* functionDefinition(FunctionTable const& table) const noexcept;

    // The selecting bytes of a function in one word, as the function table's direct lookup keys
    // its records; `intermediate` is 0 for none.
    [[nodiscard]] static constexpr uint32_t lookupKey(FunctionCategory category,
                                                      char leader,
                                                      char intermediate,
                                                      char finalByte) noexcept
    {
        return std::bit_cast<uint32_t>(Head { category, leader, finalByte, static_cast<uint8_t>(intermediate) });
    }

    // Human-readable form for log lines ("CSI ? 25 h", "BEL").
    [[nodiscard]] std::string text() const;

    // The bytes a terminal would receive for this sequence.
    [[nodiscard]] std::string raw() const;

  private:
    // The intermediate a definition is selected by: 0 for none, the byte for one, and for more a
    // value no definition has.
    [[nodiscard]] char selectingIntermediate() const noexcept
    {
        return _intermediates.empty()       ? char {}
               : _intermediates.size() == 1 ? _intermediates.front()
                                            : FunctionSelector::SeveralIntermediates;
    }

    // What a dispatch tests first, side by side in one word. The spare byte stays 0; lookupKey
    // puts the intermediate there.
    struct Head
    {
        FunctionCategory category = FunctionCategory::C0;
        char leader = 0;
        char finalByte = 0;
        uint8_t spare = 0;
    };
    static_assert(sizeof(Head) == sizeof(uint32_t));

    Head _head;
    SequenceParameters _parameters;
    std::string _intermediates;
    std::string _dataString;
};

} // namespace vtengine

template <>
struct fmt::formatter<vtengine::FunctionCategory>: fmt::formatter<std::string_view>
{
    auto format(vtengine::FunctionCategory category, format_context& ctx) const
    {
        return fmt::formatter<std::string_view>::format(vtengine::categoryText(category), ctx);
    }
};

template <>
struct fmt::formatter<vtengine::Sequence>: fmt::formatter<std::string_view>
{
    auto format(vtengine::Sequence const& sequence, format_context& ctx) const
    {
        return fmt::formatter<std::string_view>::format(sequence.text(), ctx);
    }
};
