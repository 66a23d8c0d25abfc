/*
 * Converts between the system's UTF-16 environment block and UTF-8 entries: environmentSnapshot
 * reads this process's block, and environmentBlock builds one for a child.
 */
#include <pty/ChildEnvironment.h>

#include <core/platform/TextConversion.h>

#include <algorithm>

#include <windows.h>

namespace pty
{

std::vector<std::string> environmentSnapshot()
{
    auto entries = std::vector<std::string> {};
    auto* const block = ::GetEnvironmentStringsW();
    if (!block)
        return entries;
    // Entries lie end to end, each closed by a zero: the step passes the text and its zero, and an
    // empty entry ends the block.
    for (auto const* entry = block; *entry; entry += std::wcslen(entry) + 1)
        entries.push_back(core::platform::utf16ToUtf8(std::wstring_view(entry)));
    ::FreeEnvironmentStringsW(block);
    return entries;
}

std::optional<std::wstring> environmentBlock(std::vector<std::string> const& entries)
{
    auto wide = std::vector<std::wstring> {};
    wide.reserve(entries.size());
    for (auto const& entry: entries)
    {
        auto converted = core::platform::utf8ToUtf16(entry);
        if (!converted)
            return std::nullopt;
        wide.push_back(std::move(*converted));
    }
    // Sorting needs the name alone: over whole entries A1=2 would come before A=1, since '1' is
    // below '='.
    auto const nameOf = [](std::wstring const& entry) {
        auto const equals = entry.size() > 1 ? entry.find(L'=', 1) : std::wstring::npos;
        return std::wstring_view(entry).substr(0, equals);
    };
    // The system expects the block sorted by name, case ignored.
    std::ranges::stable_sort(wide, [&](std::wstring const& a, std::wstring const& b) {
        auto const x = nameOf(a);
        auto const y = nameOf(b);
        return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE)
               == CSTR_LESS_THAN;
    });
    auto block = std::wstring {};
    for (auto const& entry: wide)
    {
        block += entry;
        block += L'\0';
    }
    // Closes the list: a single entry A=1 becomes A=1, its own zero, then this one.
    block += L'\0';
    return block;
}

} // namespace pty
