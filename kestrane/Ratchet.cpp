#include <kestrane/Ratchet.h>

#include <fmt/format.h>

namespace kestrane
{

RatchetEntries readRatchet(std::string_view text)
{
    auto entries = RatchetEntries {};
    while (true)
    {
        auto const end = text.find('\n');
        auto line = text.substr(0, end);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.remove_suffix(1);
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        if (!line.empty() && line.front() != '#')
            entries.emplace(line);
        if (end == std::string_view::npos)
            return entries;
        text.remove_prefix(end + 1);
    }
}

std::string writeRatchet(RatchetEntries const& entries, std::string_view header)
{
    auto text = std::string(header);
    for (auto const& entry: entries)
        text.append(entry).push_back('\n');
    return text;
}

std::string knownGapsHeader(std::string_view regenerateCommand)
{
    return fmt::format("# VT sequences Velmark does not yet honour, as reported by the conformance harness.\n"
                       "#\n"
                       "# This file is a RATCHET, not a suppression list:\n"
                       "#   * a diagnostic that is NOT listed here fails the build (a new gap);\n"
                       "#   * an entry here that no longer occurs ALSO fails the build (a stale gap).\n"
                       "#\n"
                       "# So the list can only shrink, and it cannot quietly stop describing reality.\n"
                       "# Regenerate with: {}\n"
                       "\n",
                       regenerateCommand);
}

std::string knownFailuresHeader(std::string_view regenerateCommand)
{
    return fmt::format("# esctest cases Velmark does not pass yet.\n"
                       "#\n"
                       "# A RATCHET, under the same rule as the ignored-sequence list:\n"
                       "#   * a test that fails and is NOT listed here fails the build (a regression);\n"
                       "#   * an entry here that now passes ALSO fails the build (a stale entry).\n"
                       "#\n"
                       "# Regenerate with: {}\n"
                       "\n",
                       regenerateCommand);
}

} // namespace kestrane
