#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace kestrane
{

// A ratchet: the entries of a file of known gaps or known failures, in byte order. A finding
// that is not listed fails the build, and so does an entry that nothing matches any more.
using RatchetEntries = std::set<std::string, std::less<>>;

// One entry per line; blank lines and lines starting with '#' (after blanks) are skipped, and
// leading blanks and trailing blanks and carriage returns are not part of an entry.
[[nodiscard]] RatchetEntries readRatchet(std::string_view text);

// Notes on entries: the comment line written right above an entry.
using RatchetNotes = std::map<std::string, std::string, std::less<>>;

// The header, then each entry and a line feed, an entry with a note after a comment line
// holding it.
[[nodiscard]] std::string writeRatchet(RatchetEntries const& entries, std::string_view header, RatchetNotes const& notes = {});
// The comment line right above each entry, without its '#' and the blank after it.
[[nodiscard]] RatchetNotes readRatchetNotes(std::string_view text);

// The headers written in front of the two ratchets. `regenerateCommand` is the command line
// that rewrites the file.
[[nodiscard]] std::string knownGapsHeader(std::string_view regenerateCommand);
[[nodiscard]] std::string knownFailuresHeader(std::string_view regenerateCommand);
// The header of a failure ratchet that lists the failing scenarios of a suite.
[[nodiscard]] std::string knownFailingScenariosHeader(std::string_view suiteName, std::string_view regenerateCommand);

} // namespace kestrane
