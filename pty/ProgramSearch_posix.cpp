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
        pathList = separator == std::string_view::npos ? std::string_view {} : pathList.substr(separator + 1);
        // An empty piece would mean the current directory: it is skipped, never searched.
        if (directory.empty())
            continue;
        if (auto found = candidate(std::filesystem::path(directory) / name))
            return found->string();
    }
    return std::nullopt;
}

std::optional<std::string> findProgram(std::string_view name, ProgramSearch const& search)
{
    if (name.empty())
        return std::nullopt;
    auto const path = std::filesystem::path(name);
    if (hasDirectoryPart(name))
    {
        auto const candidate = path.is_relative() && !search.baseDirectory.empty() ? search.baseDirectory / path : path;
        if (auto found = executableCandidate(search.fileSystem, candidate))
            return found->string();
        return std::nullopt;
    }
    return searchPathList(path, search.pathList, [&](std::filesystem::path const& joined) {
        return executableCandidate(search.fileSystem, joined);
    });
}

std::string resolveExecutablePath(std::string_view program,
                                  std::string_view pathList,
                                  core::platform::FileSystem const& fileSystem)
{
    if (program.empty() || hasDirectoryPart(program))
        return std::string(program);
    auto const found = searchPathList(std::filesystem::path(program), pathList, [&](std::filesystem::path const& joined) {
        return fileSystem.exists(joined) ? std::optional { joined } : std::nullopt;
    });
    return found.value_or(std::string(program));
}

} // namespace pty
