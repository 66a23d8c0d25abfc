#include <core/Environment.h>

namespace core
{

std::optional<std::string> CachingEnvironment::get(std::string_view name) const
{
    // The wrapped read runs under the lock, so a name is read from the platform at most once.
    auto const lock = std::scoped_lock { _mutex };
    if (auto const entry = _cache.find(name); entry != _cache.end())
        return entry->second;
    return _cache.emplace(std::string { name }, _environment.get(name)).first->second;
}

Environment const& processEnvironment()
{
    static LiveEnvironment const live;
    static CachingEnvironment const cached { live };
    return cached;
}

bool isValidEnvironmentName(std::string_view name) noexcept
{
    return !name.empty() && name.find('=') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

} // namespace core
