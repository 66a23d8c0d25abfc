#include <vtengine/vt/FunctionDefinitions.h>

#include <algorithm>

// Compile-time checks of the definitions: the lookup relies on the key order, dispatch on the
// distinct ids.
namespace vtengine
{

namespace
{

    consteval bool inStrictKeyOrder()
    {
        for (size_t i = 1; i < functionDefinitions.size(); ++i)
            if (compareKeys(functionDefinitions[i - 1], functionDefinitions[i]) >= 0)
                return false;
        return true;
    }

    consteval bool idsAreDistinct()
    {
        std::array<uint32_t, FunctionDefinitionCount> ids {};
        for (size_t i = 0; i < ids.size(); ++i)
            ids[i] = functionDefinitions[i].id();
        std::ranges::sort(ids);
        return std::ranges::adjacent_find(ids) == ids.end();
    }

    consteval size_t countOf(FunctionCategory category)
    {
        return static_cast<size_t>(std::ranges::count(functionDefinitions, category, &Function::category));
    }

    // Within one group of equal selecting bytes the parameter ranges must not overlap, except
    // for CSI s, where SCOSC (no parameters) precedes DECSLRM (up to two).
    consteval bool onlyCsiSOverlaps()
    {
        for (size_t i = 1; i < functionDefinitions.size(); ++i)
        {
            auto const& a = functionDefinitions[i - 1];
            auto const& b = functionDefinitions[i];
            bool const sameBytes = a.category == b.category && a.finalByte == b.finalByte && a.leader == b.leader
                                   && a.intermediate == b.intermediate;
            if (!sameBytes || a.category == FunctionCategory::OSC)
                continue;
            bool const overlaps = b.minimumParameters <= a.maximumParameters;
            bool const isCsiS = a.id() == functions::SCOSC.id() && b.id() == functions::DECSLRM.id();
            if (overlaps != isCsiS)
                return false;
        }
        return true;
    }

    // The table's direct lookup keeps the width of each parameter range.
    consteval bool rangesAreOrdered()
    {
        return std::ranges::all_of(functionDefinitions, [](Function const& function) {
            return function.category == FunctionCategory::OSC || function.minimumParameters <= function.maximumParameters;
        });
    }

    static_assert(inStrictKeyOrder(), "the definitions must be stored in key order");
    static_assert(rangesAreOrdered());
    static_assert(idsAreDistinct(), "every definition needs its own id");
    static_assert(onlyCsiSOverlaps());
    static_assert(countOf(FunctionCategory::C0) == 10);
    static_assert(countOf(FunctionCategory::ESC) == 62);
    static_assert(countOf(FunctionCategory::CSI) == 111);
    static_assert(countOf(FunctionCategory::OSC) == 39);
    static_assert(countOf(FunctionCategory::DCS) == 10);
    static_assert(countOf(FunctionCategory::VT52) == 15);

    // The identities the terminal's level filter and the examples rely on.
    static_assert(functions::BEL.id() == 0xFFFF1C00);
    static_assert(functions::SCOSC.id() == 52226);
    static_assert(functions::DECSLRM.id() == 4246530);
    static_assert(functions::DECSCL.id() == 4374722);
    static_assert(functions::DECRQCRA.id() == 12641986);

} // namespace

} // namespace vtengine
