#include <kestrane/WorkDirectory.h>

namespace kestrane
{

std::filesystem::path defaultWorkDirectory()
{
    return std::filesystem::temp_directory_path() / "kestrane";
}

} // namespace kestrane
