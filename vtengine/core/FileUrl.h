#pragma once

#include <core/platform/FileSystem.h>
#include <vtengine/core/ExitDetails.h>
#include <vtengine/core/TerminalContext.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Working directories as programs report them: OSC 7 file URLs and the working directory of
// OSC 3008 contexts.
namespace vtengine
{

struct ParsedFileUrl
{
    std::string text; // as received
    std::string host; // empty when the URL names none
    std::string path;

    bool operator==(ParsedFileUrl const&) const = default;
};

enum class DirectorySource : uint8_t
{
    Context = 1, // an OSC 3008 context
    Osc7 = 2,    // the last OSC 7 URL
};

struct WorkingDirectory
{
    std::string path;
    DirectorySource source = DirectorySource::Osc7;
    DirectoryLocality locality = DirectoryLocality::Unknown;

    bool operator==(WorkingDirectory const&) const = default;
};

// Which paths localPathFromFileUrl accepts; any other value refuses every path.
enum class PathStyle : uint8_t
{
    Posix = 0,   // a path that begins with a drive letter and ':' is refused
    Windows = 1, // any path
};

// Splits "file://host/path" (query and fragment dropped, the path percent-decoded) into host
// and path; any other text is a plain path. Fails only for a path that holds a NUL byte.
[[nodiscard]] std::optional<ParsedFileUrl> parseFileUrl(std::string text);

// Whether a URL host names this machine: empty, "localhost" (with any domain) or the local
// host name's first label, ASCII case ignored.
[[nodiscard]] bool isLocalUrlHost(std::string_view host, std::string_view localHostName) noexcept;

// The local path of a file URL for opening printed links; nothing for a remote host, an empty
// path or a path the style refuses.
[[nodiscard]] std::optional<std::string> localPathFromFileUrl(std::string text,
                                                              std::string_view localHostName,
                                                              PathStyle style);

// The current directory: a local context directory first, then a local OSC 7 directory; with
// acceptAnyHost the first one found whatever its host.
[[nodiscard]] std::optional<WorkingDirectory> resolveWorkingDirectory(TerminalContextTracker const& tracker,
                                                                      ParsedFileUrl const& osc7,
                                                                      LocalHostIdentity const& local,
                                                                      bool acceptAnyHost);

// "~" for the home directory itself, "~/rest" below it; any other path unchanged.
[[nodiscard]] std::string abbreviateHome(std::string_view path, std::string_view home);

// This machine's identity: the first line of "/etc/machine-id" (empty when unreadable, as on
// Windows) and the given host name.
[[nodiscard]] LocalHostIdentity readLocalHostIdentity(core::platform::FileSystem const& fileSystem,
                                                      std::string hostName);

} // namespace vtengine
