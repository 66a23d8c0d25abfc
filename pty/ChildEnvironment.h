#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pty
{

// How a platform treats environment names and its search path.
struct EnvironmentRules
{
    bool ignoreCase;    // names compare without regard to ASCII case
    char pathSeparator; // between the directories of PATH
};

inline constexpr EnvironmentRules WindowsEnvironmentRules { .ignoreCase = true, .pathSeparator = ';' };
inline constexpr EnvironmentRules PosixEnvironmentRules { .ignoreCase = false, .pathSeparator = ':' };
#if defined(_WIN32)
inline constexpr EnvironmentRules NativeEnvironmentRules = WindowsEnvironmentRules;
#else
inline constexpr EnvironmentRules NativeEnvironmentRules = PosixEnvironmentRules;
#endif

// This program's environment entries ("NAME=value"), in the order the system gives them.
std::vector<std::string> environmentSnapshot();

// The name of an entry: the text before the first '=' found from the second character on, so
// that a leading '=' belongs to the name ("=C:=C:\work" is named "=C:"); all of it when there
// is no such '='.
std::string_view variableName(std::string_view entry) noexcept;

bool variableNamesEqual(std::string_view a, std::string_view b, bool ignoreCase) noexcept;

// The child's entries: the inherited ones, less those removed or overridden, then the
// overrides in the map's order. An empty configured value removes the variable; a configured
// TERM is ignored, so that an inherited TERM passes unchanged; a configured PATH is put before
// the inherited one. A configured name that no entry can carry (empty, or with '=' after its
// first character) is ignored.
std::vector<std::string> childEnvironment(std::span<std::string_view const> inherited,
                                          std::map<std::string, std::string> const& configured,
                                          std::vector<std::string> const& removed,
                                          EnvironmentRules rules = NativeEnvironmentRules);

// The value of the first entry with that name; nothing when none matches or it has no '='.
std::optional<std::string_view> findVariable(std::span<std::string const> entries,
                                             std::string_view name,
                                             bool ignoreCase) noexcept;

#if defined(_WIN32)
// The sorted, doubly NUL-terminated UTF-16 block for CreateProcessW; nothing when an entry is
// not valid UTF-8.
std::optional<std::wstring> environmentBlock(std::vector<std::string> const& entries);
#endif

// One way of starting the child.
struct SpawnAttempt
{
    std::string commandLine;
    std::string directory; // UTF-8; empty means this program's current directory
    std::string notice;    // empty, or the fallback this attempt stands for

    bool operator==(SpawnAttempt const&) const = default;
};

// As configured; then in the current directory when a directory was given; then the login
// shell in the current directory when there is one and it is not the command line itself.
std::vector<SpawnAttempt> spawnAttempts(std::string const& commandLine,
                                        std::string const& directory,
                                        std::string const& loginShell);

} // namespace pty
