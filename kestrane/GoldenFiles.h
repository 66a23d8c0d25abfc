#pragma once

#include <core/platform/FileSystem.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane
{

// Empty when the dump equals the golden at the path, or when blessing wrote it there; otherwise
// the path and the differing lines, or the note that there is no golden yet. A golden that
// cannot be written while blessing is added to the recording failures.
[[nodiscard]] std::string checkGolden(std::filesystem::path const& path,
                                      std::string_view dump,
                                      bool bless,
                                      std::vector<std::string>& recordingFailures);

// The file's bytes; empty when it cannot be read.
[[nodiscard]] std::string readWholeFile(std::filesystem::path const& path);

// Writes the bytes over the file, creating missing directories; the failure's text otherwise.
[[nodiscard]] core::platform::FileResult<void> writeWholeFile(std::filesystem::path const& path, std::string_view bytes);

} // namespace kestrane
