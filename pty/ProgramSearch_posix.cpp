/*
 * Applies the POSIX rules behind program lookup: a slash marks a directory part, a colon divides
 * the path list, and a file needs an execute bit. `searchPathList` only splits and joins; the
 * caller's test decides what counts as found, and the first hit ends the walk.
 */
#include <pty/ProgramSearch.h>

#include <core/platform/FileSystem.h>

namespace pty
{

namespace
{
    constexpr auto AnyExecuteBit =
        std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec | std::filesystem::perms::others_exec;
} // namespace

bool hasDirectoryPart(std::string_view name)
{
    return name.find('/') != std::string_view::npos;
}

std::optional<std::filesystem::path> executableCandidate(core::platform::FileSystem const& fileSystem,
                                                         std::filesystem::path candidate)
{
    if (!fileSystem.isNonDirectory(candidate))
        return std::nullopt;
    auto const permissions = fileSystem.permissions(candidate);
    // One bit of the three is enough, whoever it applies to: mode 0644 leaves nothing under the
    // mask, 0744 leaves the owner's bit.
    if (!permissions || (*permissions & AnyExecuteBit) == std::filesystem::perms::none)
        return std::nullopt;
    return candidate;
}

std::optional<std::string> searchPathList(std::filesystem::path const& name,
                                          std::string_view pathList,
                                          CandidateTest const& candidate)
{
    while (!pathList.empty())
    {
        auto const separator = pathList.find(':');
        auto const directory = pathList.substr(0, separator);
        // Cut before the empty check, so that `continue` still advances: "/bin::/usr" gives
        // "/bin", an empty piece, then "/usr".
        pathList = separator == std::string_view::npos ? std::string_view {} : pathList.substr(separator + 1);
        // An empty piece would mean the current directory: it is skipped, never searched.
        if (directory.empty())
            continue;
        if (auto found = candidate(std::filesystem::path(directory) / name))
            return found->string();
    }
    return std::nullopt;
}

namespace detail
{
    std::optional<std::filesystem::path> nativePath(std::string_view name)
    {
        return std::filesystem::path(name);
    }

    std::filesystem::path placeOf(std::filesystem::path const& name, std::filesystem::path const& baseDirectory)
    {
        // With base "/work", "bin/tool" becomes "/work/bin/tool"; an absolute name stays as it is.
        return name.is_relative() && !baseDirectory.empty() ? baseDirectory / name : name;
    }
} // namespace detail

} // namespace pty
