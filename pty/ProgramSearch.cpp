/*
 * Decides which file a program name stands for, in two ways: `findProgram` accepts only what
 * `executableCandidate` passes, while `resolveExecutablePath` asks for mere existence and falls
 * back to the name it was given. Both convert the name first and share `searchPathList`, which
 * tries joined paths until one passes. The runnable tests wrap `findProgram` and drop the path.
 */
#include <pty/ProgramSearch.h>

#include <core/platform/FileSystem.h>
#include <core/platform/TextConversion.h>

namespace pty
{

std::optional<std::string> findProgram(std::string_view name, ProgramSearch const& search)
{
    auto const path = detail::nativePath(name);
    if (name.empty() || !path)
        return std::nullopt;
    if (hasDirectoryPart(name))
    {
        if (auto found = executableCandidate(search.fileSystem, detail::placeOf(*path, search.baseDirectory)))
            return core::platform::pathToUtf8(*found);
        return std::nullopt;
    }
    return searchPathList(*path, search.pathList, [&](std::filesystem::path const& joined) {
        return executableCandidate(search.fileSystem, joined);
    });
}

std::string resolveExecutablePath(std::string_view program,
                                  std::string_view pathList,
                                  core::platform::FileSystem const& fileSystem)
{
    auto const path = detail::nativePath(program);
    if (program.empty() || !path || hasDirectoryPart(program))
        return std::string(program);
    auto const found = searchPathList(*path, pathList, [&](std::filesystem::path const& joined) {
        return fileSystem.exists(joined) ? std::optional { joined } : std::nullopt;
    });
    return found.value_or(std::string(program));
}

RunnableTest programsIn(ProgramSearch search)
{
    // The closure owns its copy of the search, but the path list's text and the file system are
    // still borrowed and must outlive it.
    return [search = std::move(search)](std::string_view name) {
        return findProgram(name, search).has_value();
    };
}

RunnableTest programsFor(ProgramHost host, ProgramSearch search)
{
    if (host == ProgramHost::Remote)
        return [](std::string_view) { return false; };
    return programsIn(std::move(search));
}

} // namespace pty
