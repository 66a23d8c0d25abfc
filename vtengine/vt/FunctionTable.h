#pragma once

#include <vtengine/vt/FunctionDefinitions.h>

#include <array>
#include <bit>
#include <cstdint>
#include <span>

namespace vtengine
{

// The terminal's run-time copy of the function definitions: the active ones (those of the
// current conformance level) form a sorted prefix of the records, with an index by category and
// final byte for the lookup.
class FunctionTable
{
  public:
    static constexpr size_t Capacity = FunctionDefinitionCount;
    // Final bytes are 7-bit, so the index has this many columns per category.
    static constexpr size_t FinalByteCount = 128;

    // The records of one (category, final byte) pair: [first, first + count) of the active ones.
    struct IndexEntry
    {
        uint16_t first = 0;
        uint16_t count = 0;

        constexpr bool operator==(IndexEntry const&) const = default;
    };

    static_assert(Capacity <= UINT16_MAX, "index entries hold 16-bit positions");

    // All definitions active, in their stored order.
    constexpr FunctionTable() noexcept: _records(functionDefinitions), _count(Capacity) { rebuildIndex(); }

    [[nodiscard]] constexpr size_t count() const noexcept { return _count; }
    [[nodiscard]] constexpr std::span<Function const> active() const noexcept { return { _records.data(), _count }; }
    // All slots: the active records, then the excluded ones.
    [[nodiscard]] constexpr std::span<Function const, Capacity> records() const noexcept { return _records; }

    // The index entry of (category, final byte); (0, 0) for a pair without active records or
    // outside the index.
    [[nodiscard]] constexpr IndexEntry indexEntry(FunctionCategory category, char finalByte) const noexcept
    {
        auto const row = static_cast<size_t>(category);
        auto const column = static_cast<size_t>(static_cast<unsigned char>(finalByte));
        if (row >= FunctionCategoryCount || column >= FinalByteCount)
            return {};
        return _index[row * FinalByteCount + column];
    }

    // The active record with these selecting bytes (`key` from Sequence::lookupKey) whose
    // parameter range holds `argc`, or null: a walk over the few records of one index entry, a
    // compare of a word and one of a range each. Not for OSC, which selects by its code.
    [[nodiscard]] Function const* find(FunctionCategory category, char finalByte, uint32_t key, unsigned argc) const noexcept
    {
        // The key holds the category and the final byte whole, so a row or column folded into the
        // index's bounds finds records whose keys differ.
        auto const entry = _index[(static_cast<size_t>(category) & (IndexRows - 1)) * FinalByteCount
                                  + (static_cast<unsigned char>(finalByte) & (FinalByteCount - 1))];
        for (size_t i = entry.first, end = size_t { entry.first } + entry.count; i < end; ++i)
        {
            auto const& record = _keys[i];
            if (record.key == key && argc - record.minimumParameters <= record.parameterSpan)
                return &_records[i];
        }
        return nullptr;
    }

    [[nodiscard]] constexpr VTType conformanceLevel() const noexcept { return _level; }
    [[nodiscard]] constexpr bool leftRightMarginMode() const noexcept { return _leftRightMarginMode; }

    // Keeps the definitions whose level is at most the given one, plus DECSCL and DECRQCRA,
    // which stay available at every level. Always filters all records, so raising the level
    // brings excluded ones back.
    void restrictToLevel(VTType level) noexcept;

    // With the left/right margin mode set, CSI s without parameters is DECSLRM rather than SCOSC:
    // SCOSC leaves the active records. With the mode reset SCOSC is active again. The mode
    // survives later level changes.
    void setLeftRightMarginMode(bool enabled) noexcept;

  private:
    [[nodiscard]] bool keeps(Function const& function) const noexcept;
    void rebuild() noexcept;

    constexpr void rebuildIndex() noexcept
    {
        _index = {};
        for (size_t i = 0; i < _count; ++i)
        {
            auto const& record = _records[i];
            _keys[i] = LookupKey { Sequence::lookupKey(record.category, record.leader, record.intermediate, record.finalByte),
                                   record.minimumParameters,
                                   static_cast<uint16_t>(record.maximumParameters - record.minimumParameters) };
            auto& entry = _index[static_cast<size_t>(record.category) * FinalByteCount
                                 + static_cast<unsigned char>(record.finalByte)];
            if (entry.count == 0)
                entry.first = static_cast<uint16_t>(i);
            ++entry.count;
        }
    }

    // The index has a power of two rows, so that find folds any category into it with a mask.
    static constexpr size_t IndexRows = std::bit_ceil(FunctionCategoryCount);

    // What find compares of an active record, beside it in an array of its own: eight bytes
    // where the record takes a cache line or two.
    struct LookupKey
    {
        uint32_t key = 0;
        uint16_t minimumParameters = 0;
        // Maximum less minimum: one unsigned compare tests both bounds.
        uint16_t parameterSpan = 0;
    };

    std::array<Function, Capacity> _records;
    size_t _count;
    std::array<IndexEntry, IndexRows * FinalByteCount> _index {};
    std::array<LookupKey, Capacity> _keys {};
    VTType _level = VTType::VT525;
    bool _leftRightMarginMode = false;
};

// The table with all definitions active, as the terminal starts from.
[[nodiscard]] inline FunctionTable buildFunctionTable() noexcept
{
    return FunctionTable {};
}

// The active definition that matches the selector, or null.
[[nodiscard]] Function const* selectFunction(FunctionTable const& table, FunctionSelector const& selector) noexcept;

// The definition that matches the selector among all definitions, active anywhere or not; tells
// an unknown sequence apart from one the current level excludes.
[[nodiscard]] Function const* findFunctionDefinition(FunctionSelector const& selector) noexcept;

} // namespace vtengine
