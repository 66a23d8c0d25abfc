#include <kestrane/WorkDirectory.h>

#include <fmt/format.h>

namespace kestrane
{

std::expected<std::filesystem::path, std::string> defaultWorkDirectory()
{
    try
    {
        return std::filesystem::temp_directory_path() / "kestrane";
    }
    catch (std::filesystem::filesystem_error const& error)
    {
        // The standard library does not always say which path it tried.
        auto const named = error.path1().empty() ? std::string {} : " " + error.path1().string();
        return std::unexpected(fmt::format("The temporary directory{} cannot hold the work directory: {}. Pass --work-dir to choose one.",
                                           named, error.code().message()));
    }
}

} // namespace kestrane
