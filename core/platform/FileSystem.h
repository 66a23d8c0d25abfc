#pragma once

#include <core/Generator.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace core::platform
{

// A failure as a ready-to-print text naming the paths involved.
template <typename T>
using FileResult = std::expected<T, std::string>;

struct DirectoryEntry
{
    std::filesystem::path path; // the listed directory joined with the entry's name
    bool isDirectory = false;   // links followed
    bool isRegularFile = false; // links followed
    bool isSymlink = false;     // the entry itself
    std::int32_t depth = 0;     // 0 from listDirectory; 1 for the root's children in walkDirectory
};

enum class WriteMode : std::uint8_t
{
    Truncate = 0,
    Append = 1, // the only value that appends
};

enum class CopyMode : std::uint8_t
{
    FailIfExists = 0,
    Overwrite = 1, // the only value that replaces an existing destination
};

// The one seam through which the system touches files and directories. Failures are values;
// only currentPath throws.
class FileSystem
{
  public:
    virtual ~FileSystem() = default;

    // Predicates swallow every error: a failed query reads as false.
    [[nodiscard]] virtual bool exists(std::filesystem::path const& path) const = 0;
    [[nodiscard]] virtual bool isDirectory(std::filesystem::path const& path) const = 0;
    [[nodiscard]] virtual bool isRegularFile(std::filesystem::path const& path) const = 0;
    [[nodiscard]] virtual bool isSymlink(std::filesystem::path const& path) const = 0;
    // The path itself (links not followed) exists and is not a directory.
    [[nodiscard]] virtual bool isNonDirectory(std::filesystem::path const& path) const = 0;
    [[nodiscard]] virtual std::filesystem::path weaklyCanonical(std::filesystem::path const& path) const = 0;
    [[nodiscard]] virtual std::filesystem::path currentPath() const = 0;

    [[nodiscard]] virtual FileResult<std::string> readFile(std::filesystem::path const& path) const = 0;
    [[nodiscard]] virtual FileResult<void> writeFile(std::filesystem::path const& path, std::string_view content) const = 0;
    [[nodiscard]] virtual FileResult<void> appendFile(std::filesystem::path const& path, std::string_view content) const = 0;

    [[nodiscard]] virtual FileResult<std::unique_ptr<std::istream>> openInputStream(std::filesystem::path const& path) const = 0;
    [[nodiscard]] virtual FileResult<std::unique_ptr<std::ostream>> openOutputStream(std::filesystem::path const& path,
                                                                                     WriteMode mode) const = 0;
    [[nodiscard]] virtual FileResult<std::unique_ptr<std::iostream>> openStream(std::filesystem::path const& path) const = 0;

    // An existing directory is a failure here.
    [[nodiscard]] virtual FileResult<void> createDirectory(std::filesystem::path const& path) const = 0;
    [[nodiscard]] virtual FileResult<void> createDirectories(std::filesystem::path const& path) const = 0;
    // False when nothing was there.
    [[nodiscard]] virtual FileResult<bool> remove(std::filesystem::path const& path) const = 0;
    [[nodiscard]] virtual FileResult<std::uint64_t> removeAll(std::filesystem::path const& path) const = 0;
    [[nodiscard]] virtual FileResult<void> copy(std::filesystem::path const& source,
                                                std::filesystem::path const& destination,
                                                CopyMode mode) const = 0;
    [[nodiscard]] virtual FileResult<void> rename(std::filesystem::path const& source,
                                                  std::filesystem::path const& destination) const = 0;

    [[nodiscard]] virtual FileResult<std::vector<DirectoryEntry>> listDirectory(std::filesystem::path const& path) const = 0;
    // Pre-order, without descending into directory links; stops early on an error, which it
    // stores through `error` when given.
    [[nodiscard]] virtual Generator<DirectoryEntry> walkDirectory(std::filesystem::path const& path,
                                                                  std::error_code* error) const = 0;

    [[nodiscard]] virtual FileResult<std::uint64_t> fileSize(std::filesystem::path const& path) const = 0;
    [[nodiscard]] virtual FileResult<std::filesystem::file_time_type> lastWriteTime(std::filesystem::path const& path) const = 0;
    [[nodiscard]] virtual FileResult<std::filesystem::perms> permissions(std::filesystem::path const& path) const = 0;
    [[nodiscard]] virtual FileResult<void> setPermissions(std::filesystem::path const& path, std::filesystem::perms permissions) const = 0;

    // An empty new file in the temporary directory named from the prefix, "_" and six characters.
    [[nodiscard]] virtual FileResult<std::filesystem::path> createTemporaryFile(std::string_view prefix) const = 0;
};

} // namespace core::platform
