#pragma once

#include <core/Environment.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace core::testing_support
{

// A fresh directory under the temporary directory, removed with everything in it at the end.
class ScratchDirectory
{
  public:
    ScratchDirectory()
    {
        auto random = std::random_device {};
        auto const base = std::filesystem::temp_directory_path();
        do
            _path = base / ("kestrane-test-" + std::to_string(random()));
        while (!std::filesystem::create_directory(_path));
    }

    ~ScratchDirectory()
    {
        auto ignored = std::error_code {};
        // Read-only entries (from permission tests) would stop the removal on Windows.
        for (auto const& entry: std::filesystem::recursive_directory_iterator(_path, ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(_path, ignored);
    }

    ScratchDirectory(ScratchDirectory const&) = delete;
    ScratchDirectory& operator=(ScratchDirectory const&) = delete;

    [[nodiscard]] std::filesystem::path const& path() const noexcept { return _path; }
    [[nodiscard]] std::filesystem::path operator/(std::filesystem::path const& relative) const { return _path / relative; }

  private:
    std::filesystem::path _path;
};

// Points the process's temporary directory (TMPDIR; TMP and TEMP on Windows) somewhere else
// for one test and restores it at the end.
class TemporaryDirectoryOverride
{
  public:
    explicit TemporaryDirectoryOverride(std::filesystem::path const& path)
    {
        for (auto const* name: Names)
        {
            _saved.emplace_back(processEnvironment().get(name));
            (void) setEnvironmentVariable(name, path.string());
        }
    }

    ~TemporaryDirectoryOverride()
    {
        for (auto i = std::size_t { 0 }; i < std::size(Names); ++i)
            (void) (_saved[i] ? setEnvironmentVariable(Names[i], *_saved[i]) : unsetEnvironmentVariable(Names[i]));
    }

    TemporaryDirectoryOverride(TemporaryDirectoryOverride const&) = delete;
    TemporaryDirectoryOverride& operator=(TemporaryDirectoryOverride const&) = delete;

  private:
#if defined(_WIN32)
    static constexpr char const* Names[] = { "TMP", "TEMP" };
#else
    static constexpr char const* Names[] = { "TMPDIR" };
#endif
    std::vector<std::optional<std::string>> _saved;
};

} // namespace core::testing_support
