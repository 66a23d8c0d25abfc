#include <kestrane/WorkDirectory.h>

#include <core/platform/TextConversion.h>

#include <fmt/format.h>

#include <system_error>
#include <windows.h>

namespace kestrane
{

// The temporary directory is the user's own on Windows; what is left to refuse is a link
// (symbolic link or junction) planted in its place.
std::expected<void, std::string> claimWorkDirectory(std::filesystem::path const& path)
{
    auto const text = core::platform::pathToUtf8(path);
    auto const refuse = [&](std::string_view why) {
        return std::unexpected(fmt::format("The work directory {} {}; refusing to use it. Pass --work-dir to choose one.", text, why));
    };
    auto error = std::error_code {};
    if (std::filesystem::create_directory(path, error))
        return {};
    if (error)
        return std::unexpected(fmt::format("Cannot create the work directory {}: {}", text, error.message()));
    auto const attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return std::unexpected(fmt::format("Cannot examine the work directory {}", text));
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return refuse("is a link");
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return refuse("is not a directory");
    return {};
}

} // namespace kestrane
