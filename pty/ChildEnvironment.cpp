/*
 * Builds the environment a child process starts with, and the ordered list of ways to start it.
 * Entries are plain "NAME=value" strings: variableName cuts out the name and variableNamesEqual
 * compares it, and both childEnvironment and findVariable match through that pair, so they agree
 * on what a name is. The functions share no state and work only on their arguments. Returned views
 * point into the caller's strings, which must outlive them.
 */
#include <pty/ChildEnvironment.h>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace pty
{

namespace
{
    // Folds only a to z, so the bytes of multi-byte UTF-8 characters compare exactly and the
    // locale plays no part.
    constexpr char asciiUpper(char ch) noexcept
    {
        return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    }
} // namespace

std::string_view variableName(std::string_view entry) noexcept
{
    auto const equals = entry.size() > 1 ? entry.find('=', 1) : std::string_view::npos;
    return entry.substr(0, equals);
}

bool variableNamesEqual(std::string_view a, std::string_view b, bool ignoreCase) noexcept
{
    if (!ignoreCase)
        return a == b;
    return std::ranges::equal(a, b, [](char x, char y) { return asciiUpper(x) == asciiUpper(y); });
}

// Sorts configured into names to drop and entries to add, then filters the inherited list and
// appends the additions. The removed names act on inherited entries alone, so a name both removed
// and configured still reaches the child with its configured value.
std::vector<std::string> childEnvironment(std::span<std::string_view const> inherited,
                                          std::map<std::string, std::string> const& configured,
                                          std::vector<std::string> const& removed,
                                          EnvironmentRules rules)
{
    auto const inheritedValue = [&](std::string_view name) -> std::optional<std::string_view> {
        for (auto const entry: inherited)
            if (variableNamesEqual(variableName(entry), name, rules.ignoreCase))
                return entry.size() > name.size() ? std::optional { entry.substr(name.size() + 1) } : std::nullopt;
        return std::nullopt;
    };
    // Read before any filtering, so a configured PATH is joined to the inherited one even when
    // removed lists PATH. With ':' as separator, a configured /a and an inherited PATH=/b give
    // PATH=/a:/b.
    auto const inheritedPath = inheritedValue("PATH");

    auto excluded = removed;
    auto overrides = std::vector<std::pair<std::string_view, std::string>> {};
    for (auto const& [name, value]: configured)
    {
        // An empty name, or one with '=' after its first character, would be read back from
        // the entry as another variable's name: no entry can carry it.
        if (name.empty() || variableName(name) != name || variableNamesEqual(name, "TERM", rules.ignoreCase))
            continue;
        if (value.empty())
            excluded.push_back(name);
        else if (variableNamesEqual(name, "PATH", rules.ignoreCase) && inheritedPath)
            overrides.emplace_back(name, fmt::format("{}{}{}", value, rules.pathSeparator, *inheritedPath));
        else
            overrides.emplace_back(name, value);
    }
    // Without this the child would get an overridden name twice, with the inherited value first.
    for (auto const& [name, value]: overrides)
        excluded.emplace_back(name);

    auto entries = std::vector<std::string> {};
    entries.reserve(inherited.size() + overrides.size());
    for (auto const entry: inherited)
    {
        auto const name = variableName(entry);
        if (std::ranges::none_of(excluded, [&](auto const& x) { return variableNamesEqual(x, name, rules.ignoreCase); }))
            entries.emplace_back(entry);
    }
    for (auto const& [name, value]: overrides)
        entries.push_back(fmt::format("{}={}", name, value));
    return entries;
}

std::optional<std::string_view> findVariable(std::span<std::string const> entries,
                                             std::string_view name,
                                             bool ignoreCase) noexcept
{
    for (auto const& entry: entries)
    {
        auto const entryName = variableName(entry);
        if (variableNamesEqual(entryName, name, ignoreCase))
        {
            // A bare name ends the search, even if a later entry of that name has a value. "NAME="
            // passes this check and gives an empty value instead of nothing.
            if (entryName.size() == entry.size())
                return std::nullopt;
            return std::string_view(entry).substr(entryName.size() + 1);
        }
    }
    return std::nullopt;
}

// Gives one to three attempts, the preferred one first. For vim in /x with login shell /bin/sh:
// vim in /x, vim in the current directory, then /bin/sh there. With no directory and a shell equal
// to the command line, only the first remains.
std::vector<SpawnAttempt> spawnAttempts(std::string const& commandLine,
                                        std::string const& directory,
                                        std::string const& loginShell)
{
    auto attempts = std::vector<SpawnAttempt> {};
    attempts.push_back({ .commandLine = commandLine, .directory = directory, .notice = {} });
    if (!directory.empty())
        attempts.push_back({ .commandLine = commandLine,
                             .directory = {},
                             .notice = fmt::format("Failed to start in \"{}\". Using the current directory instead.",
                                                   directory) });
    if (!loginShell.empty() && loginShell != commandLine)
    {
        auto notice = directory.empty()
                          ? fmt::format("Failed to spawn {}. Using login shell {} instead.", commandLine, loginShell)
                          : fmt::format("Failed to spawn {} in \"{}\". Using login shell {} in the current directory "
                                        "instead.",
                                        commandLine,
                                        directory,
                                        loginShell);
        attempts.push_back({ .commandLine = loginShell, .directory = {}, .notice = std::move(notice) });
    }
    return attempts;
}

} // namespace pty
