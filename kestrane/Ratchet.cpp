/*
 * Reads and writes ratchet files as text in memory; opening and saving the files is left to the
 * callers. Both readers walk the text through one line splitter, one keeping the entries and the
 * other the comment right above each entry. The writer joins header, notes and entries in a form
 * that both readers take back. The header functions supply the opening comment block, and the
 * blank line that ends each block separates it from the first entry.
 */
#include <kestrane/Ratchet.h>

#include <fmt/format.h>

#include <optional>
#include <utility>

namespace kestrane
{

namespace
{
    // Calls the function with each line trimmed of leading blanks and of trailing blanks and
    // carriage returns.
    template <typename F>
    void forEachTrimmedLine(std::string_view text, F&& function)
    {
        while (true)
        {
            // The last piece has no line feed: the search gives npos and `substr` takes the rest.
            // Text that ends in a line feed yields one more, empty line, so "a\n" calls the
            // function with "a" and then with "", and callers must accept empty lines.
            auto const end = text.find('\n');
            auto line = text.substr(0, end);
            while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
                line.remove_suffix(1);
            while (!line.empty() && line.front() == ' ')
                line.remove_prefix(1);
            function(line);
            if (end == std::string_view::npos)
                return;
            text.remove_prefix(end + 1);
        }
    }
} // namespace

RatchetEntries readRatchet(std::string_view text)
{
    auto entries = RatchetEntries {};
    forEachTrimmedLine(text, [&](std::string_view line) {
        if (!line.empty() && line.front() != '#')
            entries.emplace(line);
    });
    return entries;
}

RatchetNotes readRatchetNotes(std::string_view text)
{
    auto notes = RatchetNotes {};
    auto comment = std::optional<std::string_view> {};
    // A blank line drops the pending comment, which keeps the last header line from becoming the
    // first entry's note. Of several comment lines in a row the last one wins, and the exchange
    // uses it up: "# x", "a", "b" gives a the note "x" and b none.
    forEachTrimmedLine(text, [&](std::string_view line) {
        if (line.empty())
            comment.reset();
        else if (line.front() == '#')
            comment = line.substr(line.starts_with("# ") ? 2 : 1);
        else if (auto const note = std::exchange(comment, std::nullopt); note && !note->empty())
            notes.emplace(line, *note);
    });
    return notes;
}

std::string writeRatchet(RatchetEntries const& entries, std::string_view header, RatchetNotes const& notes)
{
    auto text = std::string(header);
    for (auto const& entry: entries)
    {
        if (auto const note = notes.find(entry); note != notes.end() && !note->second.empty())
        {
            // One line, whatever the note holds.
            text += "# ";
            // A line break kept here would put the rest of the note on a line without '#', which
            // readRatchet would take for an entry.
            for (auto const c: note->second)
                text += c == '\n' || c == '\r' ? ' ' : c;
            text += '\n';
        }
        text.append(entry).push_back('\n');
    }
    return text;
}

std::string knownGapsHeader(std::string_view regenerateCommand)
{
    // Each line starts with '#' or is blank, so readRatchet finds no entry here. That holds only
    // while the command stays on one line.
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

std::string knownFailingScenariosHeader(std::string_view suiteName, std::string_view regenerateCommand)
{
    return fmt::format("# {} scenarios Velmark does not pass yet, each under what it last failed on.\n"
                       "#\n"
                       "# A RATCHET, under the same rule as the ignored-sequence list:\n"
                       "#   * a gating scenario that fails and is NOT listed here fails the build (a regression);\n"
                       "#   * an entry here whose scenario now passes ALSO fails the build (a stale entry).\n"
                       "#\n"
                       "# Regenerate with: {}\n"
                       "\n",
                       suiteName,
                       regenerateCommand);
}

} // namespace kestrane
