/*
 * Compares screen dumps with recorded golden files, or records them when blessing, using
 * whole-file reads and writes on the native file system.
 */
#include <kestrane/GoldenFiles.h>
#include <kestrane/ScreenDump.h>

#include <core/platform/NativeFileSystem.h>
#include <core/platform/TextConversion.h>

#include <fmt/format.h>

#include <system_error>

namespace kestrane
{

std::string checkGolden(std::filesystem::path const& path,
                        std::string_view dump,
                        bool bless,
                        std::vector<std::string>& recordingFailures)
{
    if (bless)
    {
        if (auto const written = writeWholeFile(path, dump); !written)
            recordingFailures.push_back(written.error());
        // Blessing reports no mismatch even if the write failed; the failure is found only in
        // recordingFailures.
        return {};
    }
    if (!std::filesystem::exists(path))
        return fmt::format("no golden yet at {} \u2014 run with --bless to record one", core::platform::pathToUtf8(path));
    auto const diff = diffHunk(readWholeFile(path), dump);
    if (diff.empty())
        return {};
    return fmt::format("{}\n{}", core::platform::pathToUtf8(path), diff);
}

std::string readWholeFile(std::filesystem::path const& path)
{
    // The error is dropped, so a golden that exists but cannot be read is compared as if it were
    // empty.
    return core::platform::nativeFileSystem().readFile(path).value_or(std::string {});
}

core::platform::FileResult<void> writeWholeFile(std::filesystem::path const& path, std::string_view bytes)
{
    auto const& fileSystem = core::platform::nativeFileSystem();
    auto directoryFailure = core::platform::FileResult<void> {};
    // A bare file name has an empty parent path and needs no directory. A failure here does not
    // stop the write below, whose outcome decides the result.
    if (auto const parent = path.parent_path(); !parent.empty())
        directoryFailure = fileSystem.createDirectories(parent);
    auto const written = fileSystem.writeFile(path, bytes);
    // When the file could not be written, the directory that could not be made says why.
    if (!written && !directoryFailure)
        return directoryFailure;
    return written;
}

} // namespace kestrane
