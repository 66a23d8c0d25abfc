#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace kestrane
{

// The work directory used when none is given: "kestrane" in the temporary directory. The message
// says why there is none when the temporary directory is missing or not a directory.
[[nodiscard]] std::expected<std::filesystem::path, std::string> defaultWorkDirectory();

// Makes the shared default work directory safe to write transcripts into: creates it private to
// this user, and refuses one that already exists as a link (or another non-directory) or belongs
// to another user. The message says why it cannot be used.
[[nodiscard]] std::expected<void, std::string> claimWorkDirectory(std::filesystem::path const& path);

} // namespace kestrane
