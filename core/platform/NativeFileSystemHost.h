#pragma once

// The host-specific pieces of NativeFileSystem, one implementation per platform.

#include <core/platform/FileSystem.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace core::platform::host
{

// The path itself (links not followed) exists and is not a directory.
bool isNonDirectory(std::filesystem::path const& path);

// Renames, replacing an existing destination file.
void rename(std::filesystem::path const& source, std::filesystem::path const& destination, std::error_code& error);

// A new empty file "<prefix>_XXXXXX" in the directory, the six characters chosen so that the
// file is created exclusively. The prefix is a plain, UTF-8 file-name part.
FileResult<std::filesystem::path> createUniqueFile(std::filesystem::path const& directory, std::string_view prefix);

// Copies one regular file; with `overwrite` an existing destination is replaced, else it is a
// failure.
void copyFile(std::filesystem::path const& source, std::filesystem::path const& destination, bool overwrite, std::error_code& error);

// The failure of removing a directory that still has entries.
bool isDirectoryNotEmpty(std::error_code const& error);

} // namespace core::platform::host
