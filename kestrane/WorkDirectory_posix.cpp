/*
 * Creates the work directory with mode 0700 or, when the path already exists, accepts it only as a
 * real directory owned by the effective user. The result is an empty success or a message naming
 * the path.
 */
#include <kestrane/WorkDirectory.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane
{

std::expected<void, std::string> claimWorkDirectory(std::filesystem::path const& path)
{
    auto const text = path.string();
    auto const refuse = [&](std::string_view why) {
        return std::unexpected(fmt::format("The work directory {} {}; refusing to use it. Pass --work-dir to choose one.", text, why));
    };
    if (::mkdir(path.c_str(), 0700) == 0)
        return {};
    if (errno != EEXIST)
        return std::unexpected(fmt::format("Cannot create the work directory {}: {}", text, std::strerror(errno)));
    struct stat status {};
    // lstat examines the entry itself; stat would follow a link and describe its target, so the
    // link test below could never match.
    if (::lstat(path.c_str(), &status) != 0)
        return std::unexpected(fmt::format("Cannot examine the work directory {}: {}", text, std::strerror(errno)));
    if (S_ISLNK(status.st_mode))
        return refuse("is a symbolic link");
    if (!S_ISDIR(status.st_mode))
        return refuse("is not a directory");
    if (status.st_uid != ::geteuid())
        return refuse("belongs to another user");
    return {};
}

} // namespace kestrane
