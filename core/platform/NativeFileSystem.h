#pragma once

#include <core/platform/FileSystem.h>

#include <functional>
#include <optional>

namespace core::platform
{

// One plain rename; failure through the error code.
using RenameFunction = std::function<void(std::filesystem::path const&, std::filesystem::path const&, std::error_code&)>;

// The host's file system through the standard library and a few platform calls.
class NativeFileSystem final: public FileSystem
{
  public:
    explicit NativeFileSystem(RenameFunction rename);

    [[nodiscard]] bool exists(std::filesystem::path const& path) const override;
    [[nodiscard]] bool isDirectory(std::filesystem::path const& path) const override;
    [[nodiscard]] bool isRegularFile(std::filesystem::path const& path) const override;
    [[nodiscard]] bool isSymlink(std::filesystem::path const& path) const override;
    [[nodiscard]] bool isNonDirectory(std::filesystem::path const& path) const override;
    [[nodiscard]] std::filesystem::path weaklyCanonical(std::filesystem::path const& path) const override;
    [[nodiscard]] std::filesystem::path currentPath() const override;

    [[nodiscard]] FileResult<std::string> readFile(std::filesystem::path const& path) const override;
    [[nodiscard]] FileResult<void> writeFile(std::filesystem::path const& path, std::string_view content) const override;
    [[nodiscard]] FileResult<void> appendFile(std::filesystem::path const& path, std::string_view content) const override;

    [[nodiscard]] FileResult<std::unique_ptr<std::istream>> openInputStream(std::filesystem::path const& path) const override;
    [[nodiscard]] FileResult<std::unique_ptr<std::ostream>> openOutputStream(std::filesystem::path const& path,
                                                                             WriteMode mode) const override;
    [[nodiscard]] FileResult<std::unique_ptr<std::iostream>> openStream(std::filesystem::path const& path) const override;

    [[nodiscard]] FileResult<void> createDirectory(std::filesystem::path const& path) const override;
    [[nodiscard]] FileResult<void> createDirectories(std::filesystem::path const& path) const override;
    [[nodiscard]] FileResult<bool> remove(std::filesystem::path const& path) const override;
    [[nodiscard]] FileResult<std::uint64_t> removeAll(std::filesystem::path const& path) const override;
    [[nodiscard]] FileResult<void> copy(std::filesystem::path const& source,
                                        std::filesystem::path const& destination,
                                        CopyMode mode) const override;
    // A plain rename; a change of letter case only falls back to a move through a free sibling
    // name, see recaseRename.
    [[nodiscard]] FileResult<void> rename(std::filesystem::path const& source,
                                          std::filesystem::path const& destination) const override;

    [[nodiscard]] FileResult<std::vector<DirectoryEntry>> listDirectory(std::filesystem::path const& path) const override;
    [[nodiscard]] Generator<DirectoryEntry> walkDirectory(std::filesystem::path const& path, std::error_code* error) const override;

    [[nodiscard]] FileResult<std::uint64_t> fileSize(std::filesystem::path const& path) const override;
    [[nodiscard]] FileResult<std::filesystem::file_time_type> lastWriteTime(std::filesystem::path const& path) const override;
    [[nodiscard]] FileResult<std::filesystem::perms> permissions(std::filesystem::path const& path) const override;
    [[nodiscard]] FileResult<void> setPermissions(std::filesystem::path const& path, std::filesystem::perms permissions) const override;

    // Created exclusively, so no other file is ever opened or truncated. A prefix that is not
    // UTF-8, or that holds a path separator, a drive colon, NUL or "..", is refused.
    [[nodiscard]] FileResult<std::filesystem::path> createTemporaryFile(std::string_view prefix) const override;

  private:
    RenameFunction _rename;
};

// The host's rename: an existing destination file is replaced.
RenameFunction nativeRename();

// The process-wide file system, made on first use.
NativeFileSystem const& nativeFileSystem();

// Result of moving a file to a name that differs only in letter case.
struct RecaseOutcome
{
    bool success = false;
    std::error_code error;                     // cleared on success
    std::optional<std::filesystem::path> leftAt; // set only when the file is stranded under the sibling name
};

// Moves source to destination in two steps through "<destination name>.recase-<n>" (n from 0 to
// 999, the first free one), rolling the first step back when the second fails.
RecaseOutcome recaseRename(std::filesystem::path const& source,
                           std::filesystem::path const& destination,
                           RenameFunction const& rename);

// True when the two paths share their parent and their last components differ only in the case
// of ASCII letters.
bool isCaseOnlyRename(std::filesystem::path const& source, std::filesystem::path const& destination);

// UTF-8 with every backslash turned into '/'.
std::string genericPathText(std::filesystem::path const& path);
// The lexically normal generic text without trailing separators (a bare root keeps its own).
std::string normalizedPathText(std::filesystem::path const& path);
// The final, link-resolved path of an existing file as generic text; the input's generic text
// when it cannot be resolved.
std::string canonicalPathText(std::filesystem::path const& path);

} // namespace core::platform
