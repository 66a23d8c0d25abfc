/*
 * Answers a file system interface's questions about existence, kind and permissions from a table
 * in memory, without touching the disk. A test fills the table through chained file() and
 * directory() calls, and the queries look paths up under the same key. Operations that need
 * contents or a real directory tree mostly return one fixed error, so code under test meets a
 * failure instead of real data.
 */
#pragma once

#include <core/platform/FileSystem.h>

#include <filesystem>
#include <map>
#include <string>

namespace pty::test
{

// Files and directories that exist only in a table, keyed by their path's generic text.
// Everything else does not exist; operations that write refuse.
class FakeFileSystem final: public core::platform::FileSystem
{
  public:
    using Path = std::filesystem::path;
    using Perms = std::filesystem::perms;
    template <typename T>
    using FileResult = core::platform::FileResult<T>;

    // A second call for the same path replaces its entry, even one of the other kind. Parents are
    // not added: after file("/a/b"), exists("/a") is false until directory("/a") is called. The
    // default permissions include the owner's execute bit.
    FakeFileSystem& file(Path const& path, Perms perms = Perms::owner_all)
    {
        _entries[key(path)] = Entry { .directory = false, .perms = perms };
        return *this;
    }
    FakeFileSystem& directory(Path const& path)
    {
        _entries[key(path)] = Entry { .directory = true, .perms = Perms::owner_all };
        return *this;
    }

    [[nodiscard]] bool exists(Path const& path) const override { return _entries.contains(key(path)); }
    [[nodiscard]] bool isDirectory(Path const& path) const override { return is(path, true); }
    [[nodiscard]] bool isRegularFile(Path const& path) const override { return is(path, false); }
    [[nodiscard]] bool isSymlink(Path const&) const override { return false; }
    // Same answer as isRegularFile, because the table knows only two kinds. A path that is not in
    // it is neither a directory nor a non-directory.
    [[nodiscard]] bool isNonDirectory(Path const& path) const override { return is(path, false); }
    // Nothing is resolved, so a/../b and b remain different keys.
    [[nodiscard]] Path weaklyCanonical(Path const& path) const override { return path; }
    [[nodiscard]] Path currentPath() const override { return {}; }
    // Refuses even for a file in the table, since entries hold no contents.
    [[nodiscard]] FileResult<std::string> readFile(Path const&) const override { return refuse(); }
    [[nodiscard]] FileResult<void> writeFile(Path const&, std::string_view) const override { return refuse(); }
    [[nodiscard]] FileResult<void> appendFile(Path const&, std::string_view) const override { return refuse(); }
    [[nodiscard]] FileResult<std::unique_ptr<std::istream>> openInputStream(Path const&) const override { return refuse(); }
    [[nodiscard]] FileResult<std::unique_ptr<std::ostream>> openOutputStream(Path const&, core::platform::WriteMode) const override
    {
        return refuse();
    }
    [[nodiscard]] FileResult<std::unique_ptr<std::iostream>> openStream(Path const&) const override { return refuse(); }
    [[nodiscard]] FileResult<void> createDirectory(Path const&) const override { return refuse(); }
    [[nodiscard]] FileResult<void> createDirectories(Path const&) const override { return refuse(); }
    [[nodiscard]] FileResult<bool> remove(Path const&) const override { return refuse(); }
    [[nodiscard]] FileResult<std::uint64_t> removeAll(Path const&) const override { return refuse(); }
    [[nodiscard]] FileResult<void> copy(Path const&, Path const&, core::platform::CopyMode) const override { return refuse(); }
    [[nodiscard]] FileResult<void> rename(Path const&, Path const&) const override { return refuse(); }
    [[nodiscard]] FileResult<std::vector<core::platform::DirectoryEntry>> listDirectory(Path const&) const override
    {
        return refuse();
    }
    // The co_return makes this a coroutine, which yields an empty sequence. The error code is left
    // untouched, so a walk looks empty where listDirectory reports an error.
    [[nodiscard]] core::Generator<core::platform::DirectoryEntry> walkDirectory(Path const&, std::error_code*) const override
    {
        co_return;
    }
    [[nodiscard]] FileResult<std::uint64_t> fileSize(Path const&) const override { return refuse(); }
    [[nodiscard]] FileResult<std::filesystem::file_time_type> lastWriteTime(Path const&) const override { return refuse(); }
    [[nodiscard]] FileResult<Perms> permissions(Path const& path) const override
    {
        if (auto const entry = _entries.find(key(path)); entry != _entries.end())
            return entry->second.perms;
        return refuse();
    }
    [[nodiscard]] FileResult<void> setPermissions(Path const&, Perms) const override { return refuse(); }
    [[nodiscard]] FileResult<Path> createTemporaryFile(std::string_view) const override { return refuse(); }

  private:
    struct Entry
    {
        bool directory;
        Perms perms;
    };

    // The generic form uses forward slashes, so on Windows C:\bin\x and C:/bin/x share an entry.
    // Case still counts there.
    static std::string key(Path const& path) { return path.generic_string(); }
    // Returning the bare unexpected value lets one helper serve every result type, as it converts
    // to a FileResult whatever its T.
    static std::unexpected<std::string> refuse() { return std::unexpected<std::string>("not in the fake file system"); }

    [[nodiscard]] bool is(Path const& path, bool directory) const
    {
        // Existence is tested before the kind, so a missing path gives false for either value of
        // the flag.
        auto const entry = _entries.find(key(path));
        return entry != _entries.end() && entry->second.directory == directory;
    }

    std::map<std::string, Entry> _entries;
};

} // namespace pty::test
