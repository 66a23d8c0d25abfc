#include <core/platform/NativeFileSystem.h>
#include <core/platform/NativeFileSystemHost.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace core::platform
{

namespace host
{
    bool isNonDirectory(fs::path const& path)
    {
        struct stat status {};
        return ::lstat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
    }

    void rename(fs::path const& source, fs::path const& destination, std::error_code& error)
    {
        // rename(2): replaces an existing destination file; a move across file systems fails (EXDEV).
        fs::rename(source, destination, error);
    }

    FileResult<fs::path> createUniqueFile(fs::path const& directory, std::string_view prefix)
    {
        // mkstemp creates the file exclusively with mode 0600, so a name planted by someone else
        // in a shared directory is never opened.
        auto name = (directory / std::string { prefix }).native() + "_XXXXXX";
        auto const descriptor = ::mkstemp(name.data());
        if (descriptor < 0)
        {
            if (errno == EEXIST)
                return std::unexpected(std::string { "Failed to create temporary file name" });
            return std::unexpected(std::string { "Failed to create temporary file" });
        }
        ::close(descriptor);
        return fs::path { name };
    }

    void copyFile(fs::path const& source, fs::path const& destination, bool overwrite, std::error_code& error)
    {
        fs::copy_file(source, destination, overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none, error);
    }

    bool isDirectoryNotEmpty(std::error_code const& error)
    {
        // POSIX allows either for rmdir of a directory with entries.
        return error == std::errc::directory_not_empty || error == std::errc::file_exists;
    }
} // namespace host

std::string canonicalPathText(fs::path const& path)
{
    if (path.empty())
        return {};
    auto error = std::error_code {};
    auto const canonical = fs::canonical(path, error);
    if (error)
        return genericPathText(path);
    return genericPathText(canonical);
}

} // namespace core::platform
