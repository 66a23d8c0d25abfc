#include <vtengine/vt/FunctionTable.h>

namespace vtengine
{

namespace
{

    int signedValue(char ch) noexcept
    {
        return static_cast<signed char>(ch);
    }

    // Negative when the selector sorts before the record, positive after it, 0 on a match.
    int compare(FunctionSelector const& selector, Function const& record) noexcept
    {
        if (selector.category != record.category)
            return int { static_cast<uint8_t>(selector.category) } - int { static_cast<uint8_t>(record.category) };
        if (selector.finalByte != record.finalByte)
            return signedValue(selector.finalByte) - signedValue(record.finalByte);
        if (selector.leader != record.leader)
            return signedValue(selector.leader) - signedValue(record.leader);
        if (selector.intermediate != record.intermediate)
            return signedValue(selector.intermediate) - signedValue(record.intermediate);
        if (selector.category == FunctionCategory::OSC)
            return selector.argc - int32_t { record.oscCode() };
        if (selector.argc < 0 || selector.argc < int32_t { record.minimumParameters })
            return -1;
        if (selector.argc > 0 && selector.argc > int32_t { record.maximumParameters })
            return 1;
        return 0;
    }

} // namespace

Function const* selectFunction(FunctionTable const& table, FunctionSelector const& selector) noexcept
{
    if (static_cast<unsigned char>(selector.finalByte) >= FunctionTable::FinalByteCount
        || static_cast<size_t>(selector.category) >= FunctionCategoryCount)
        return nullptr;

    auto const entry = table.indexEntry(selector.category, selector.finalByte);
    if (entry.count == 0)
        return nullptr;
    auto const run = table.active().subspan(entry.first, entry.count);

    // Binary search; on a match step back to the first record of the run that matches, so the
    // narrower of two overlapping ranges (SCOSC before DECSLRM) wins.
    size_t lo = 0;
    size_t hi = run.size() - 1;
    while (lo <= hi)
    {
        size_t const mid = (lo + hi) / 2;
        int const order = compare(selector, run[mid]);
        if (order < 0)
        {
            if (mid == 0)
                return nullptr;
            hi = mid - 1;
        }
        else if (order > 0)
            lo = mid + 1;
        else
        {
            size_t first = mid;
            while (first > 0 && compare(selector, run[first - 1]) == 0)
                --first;
            return &run[first];
        }
    }
    return nullptr;
}

Function const* findFunctionDefinition(FunctionSelector const& selector) noexcept
{
    static constexpr FunctionTable everyDefinition {};
    return selectFunction(everyDefinition, selector);
}

bool FunctionTable::keeps(Function const& function) const noexcept
{
    auto const id = function.id();
    if (_leftRightMarginMode && id == functions::SCOSC.id())
        return false;
    // DECSCL must stay reachable to raise the level again, DECRQCRA for checksum tests.
    if (id == functions::DECSCL.id() || id == functions::DECRQCRA.id())
        return true;
    return function.conformanceLevel <= _level;
}

void FunctionTable::rebuild() noexcept
{
    // The stored order is the key order, so keeping it gives a sorted prefix; the excluded
    // records fill the slots behind it.
    size_t kept = 0;
    size_t excluded = Capacity;
    for (auto const& definition: functionDefinitions)
    {
        if (keeps(definition))
            _records[kept++] = definition;
        else
            _records[--excluded] = definition;
    }
    _count = kept;
    rebuildIndex();
}

void FunctionTable::restrictToLevel(VTType level) noexcept
{
    // Resets set the level they find in force: the records would come out as they are.
    if (level == _level)
        return;
    _level = level;
    rebuild();
}

void FunctionTable::setLeftRightMarginMode(bool enabled) noexcept
{
    if (enabled == _leftRightMarginMode)
        return;
    _leftRightMarginMode = enabled;
    rebuild();
}

} // namespace vtengine
