#pragma once

#include <pty/CommandLine.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace core::platform
{
class FileSystem;
}

namespace pty
{

// Where programs are looked up.
struct ProgramSearch
{
    std::string_view pathList;            // the child's PATH; must outlive the search
    std::filesystem::path baseDirectory;  // for relative names with a directory part; empty: the current one
    core::platform::FileSystem const& fileSystem;
};

enum class ProgramHost : uint8_t
{
    Local = 0,  // programs are tested against a search
    Remote = 1, // no program counts as runnable
};

// Maps a joined path to the program found there, if any.
using CandidateTest = std::function<std::optional<std::filesystem::path>(std::filesystem::path const&)>;

// The full path of the program, or nothing. A name with a directory part is tried in that one
// place; a bare name is searched in the directories of the path list, never in the current
// directory unless it is listed.
std::optional<std::string> findProgram(std::string_view name, ProgramSearch const& search);

// A runnable test answering whether `findProgram` finds a name in that search.
RunnableTest programsIn(ProgramSearch search);
RunnableTest programsFor(ProgramHost host, ProgramSearch search);

// The first directory of the path list holding the name as it stands; the program unchanged
// when it is empty, has a directory part, or is found nowhere.
std::string resolveExecutablePath(std::string_view program,
                                  std::string_view pathList,
                                  core::platform::FileSystem const& fileSystem);

// The program at that path if it can be run by the platform's rules.
std::optional<std::filesystem::path> executableCandidate(core::platform::FileSystem const& fileSystem,
                                                         std::filesystem::path candidate);

// The first directory of the list for which the candidate test yields a path, as UTF-8.
std::optional<std::string> searchPathList(std::filesystem::path const& name,
                                          std::string_view pathList,
                                          CandidateTest const& candidate);

// Whether a name holds a directory part by the platform's path rules.
bool hasDirectoryPart(std::string_view name);

namespace detail
{
    // The platform's path for a UTF-8 name; nothing when the platform cannot name it.
    std::optional<std::filesystem::path> nativePath(std::string_view name);
    // Where a name with a directory part is looked for: a relative one below the base directory.
    std::filesystem::path placeOf(std::filesystem::path const& name, std::filesystem::path const& baseDirectory);
} // namespace detail

} // namespace pty
