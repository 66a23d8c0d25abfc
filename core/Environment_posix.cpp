/*
 * Reads, sets and removes variables of the process environment through the C library. Names, and
 * values when setting, are checked before any library call; a read answers a bad name as absent,
 * while a write reports it as an error.
 */
#include <core/Environment.h>
#include <core/platform/TextConversion.h>

#include <cerrno>
#include <cstdlib>

namespace core
{

namespace
{
    bool isValidUtf8(std::string_view text)
    {
        // The conversion runs for its verdict alone and the UTF-16 text is dropped.
        return platform::utf8ToUtf16(text).has_value();
    }

    std::unexpected<std::error_code> invalidArgument()
    {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }

    std::unexpected<std::error_code> lastSystemError()
    {
        // Call this right after the failed call, since later library calls may overwrite errno.
        return std::unexpected(std::error_code(errno, std::system_category()));
    }
} // namespace

std::optional<std::string> LiveEnvironment::get(std::string_view name) const
{
    // getenv takes a C string, so a name holding "=" or NUL would name another variable.
    if (!isValidEnvironmentName(name) || !isValidUtf8(name))
        return std::nullopt;
    auto const* value = std::getenv(std::string { name }.c_str());
    if (!value)
        return std::nullopt;
    // Copied because a later setenv or unsetenv may invalidate the pointer from getenv.
    return std::string { value };
}

std::expected<void, std::error_code> setEnvironmentVariable(std::string_view name, std::string_view value)
{
    if (!isValidEnvironmentName(name) || value.find('\0') != std::string_view::npos)
        return invalidArgument();
    if (!isValidUtf8(name) || !isValidUtf8(value))
        return invalidArgument();
    // The 1 replaces an existing value.
    if (::setenv(std::string { name }.c_str(), std::string { value }.c_str(), 1) != 0)
        return lastSystemError();
    return {};
}

std::expected<void, std::error_code> unsetEnvironmentVariable(std::string_view name)
{
    if (!isValidEnvironmentName(name) || !isValidUtf8(name))
        return invalidArgument();
    if (::unsetenv(std::string { name }.c_str()) != 0)
        return lastSystemError();
    return {};
}

} // namespace core
