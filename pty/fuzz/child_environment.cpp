// The child's environment under both platforms' rules: every configured variable set once to its
// value (a configured PATH before the inherited one), every removed one gone, the inherited
// entries that nothing names kept in their order, an inherited TERM untouched, and the rules
// idempotent when no PATH is configured; and the start attempts, which begin as configured and
// never repeat themselves.
//
// Input: byte 0 bit 0 picks the Windows rules (names compare without case). The rest, split at
// NUL bytes, is the inherited entries, an empty field, the configured NAME=value pairs, an empty
// field, the removed names, an empty field, and the command line, directory and login shell of
// the start attempts.

#include <pty/ChildEnvironment.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<std::string_view> section(std::string_view& rest)
{
    auto fields = std::vector<std::string_view> {};
    while (!rest.empty())
    {
        auto const end = std::min(rest.find('\0'), rest.size());
        auto const field = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (field.empty())
            break;
        fields.push_back(field);
    }
    return fields;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    auto const rules = (data[0] & 1) != 0 ? pty::WindowsEnvironmentRules : pty::PosixEnvironmentRules;
    auto rest = std::string_view(reinterpret_cast<char const*>(data + 1), size - 1);
    auto const inherited = section(rest);
    auto configured = std::map<std::string, std::string> {};
    for (auto const pair: section(rest))
    {
        auto const equals = std::min(pair.find('='), pair.size());
        configured[std::string(pair.substr(0, equals))] = std::string(pair.substr(std::min(equals + 1, pair.size())));
    }
    auto removed = std::vector<std::string> {};
    for (auto const name: section(rest))
        removed.emplace_back(name);

    auto const same = [&](std::string_view a, std::string_view b) { return pty::variableNamesEqual(a, b, rules.ignoreCase); };
    // A name an entry can carry: not empty, and no '=' after its first character.
    auto const settable = [&](std::string_view name) { return !name.empty() && pty::variableName(name) == name && !same(name, "TERM"); };
    auto const named = [&](std::string_view name) {
        return [&, name](auto const& entry) { return same(pty::variableName(entry), name); };
    };
    auto const child = pty::childEnvironment(inherited, configured, removed, rules);

    for (auto const& entry: child)
    {
        auto const name = pty::variableName(entry);
        check(entry.starts_with(name) && (name.size() == entry.size() || entry[name.size()] == '='));
        check(name.find('=', 1) == std::string_view::npos);
    }

    // The configured names, each alone in its class of equal names.
    auto const inheritedPath = std::ranges::find_if(inherited, named("PATH"));
    auto pathConfigured = false;
    for (auto const& [name, value]: configured)
    {
        pathConfigured = pathConfigured || same(name, "PATH");
        if (!settable(name)
            || std::ranges::count_if(configured, [&](auto const& other) { return same(other.first, name); }) != 1)
            continue;
        auto const count = std::ranges::count_if(child, named(name));
        if (value.empty())
        {
            check(count == 0);
            continue;
        }
        auto expected = value;
        if (same(name, "PATH") && inheritedPath != inherited.end() && pty::variableName(*inheritedPath) != *inheritedPath)
            expected += rules.pathSeparator + std::string(inheritedPath->substr(pty::variableName(*inheritedPath).size() + 1));
        check(count == 1 && *std::ranges::find_if(child, named(name)) == name + "=" + expected);
        check(pty::findVariable(child, name, rules.ignoreCase) == expected);
    }
    for (auto const& name: removed)
        if (std::ranges::none_of(configured, [&](auto const& c) { return settable(c.first) && !c.second.empty() && same(c.first, name); }))
            check(std::ranges::none_of(child, named(name)));

    // The inherited entries that nothing names come first, unchanged and in order; so does an
    // inherited TERM, which configuring cannot change.
    auto kept = std::vector<std::string> {};
    for (auto const entry: inherited)
    {
        auto const name = pty::variableName(entry);
        auto const overridden = std::ranges::any_of(configured, [&](auto const& c) { return settable(c.first) && same(c.first, name); });
        if (!overridden && std::ranges::none_of(removed, [&](auto const& r) { return same(r, name); }))
            kept.emplace_back(entry);
    }
    check(child.size() >= kept.size() && std::equal(kept.begin(), kept.end(), child.begin()));
    // Behind them, one entry for each configured name set to a value, and nothing else.
    check(child.size() - kept.size()
          == static_cast<std::size_t>(std::ranges::count_if(configured, [&](auto const& c) { return settable(c.first) && !c.second.empty(); })));
    if (std::ranges::none_of(removed, [&](auto const& r) { return same(r, "TERM"); }))
        check(std::ranges::count_if(child, named("TERM")) == std::ranges::count_if(inherited, named("TERM")));

    // Applying the configuration again changes nothing, unless it prepends a PATH once more.
    if (!pathConfigured)
    {
        auto const views = std::vector<std::string_view>(child.begin(), child.end());
        check(pty::childEnvironment(views, configured, removed, rules) == child);
    }

    // The start attempts.
    auto const attempt = section(rest);
    auto const field = [&](std::size_t i) { return i < attempt.size() ? std::string(attempt[i]) : std::string {}; };
    auto const attempts = pty::spawnAttempts(field(0), field(1), field(2));
    check(!attempts.empty() && attempts.front() == pty::SpawnAttempt { field(0), field(1), {} });
    for (auto i = std::size_t { 1 }; i < attempts.size(); ++i)
    {
        check(attempts[i].directory.empty() && !attempts[i].notice.empty());
        for (auto j = std::size_t { 0 }; j < i; ++j)
            check(attempts[i].commandLine != attempts[j].commandLine || attempts[i].directory != attempts[j].directory);
    }
    return 0;
}
