/*
 * Reads, sets and removes variables of the process environment through the wide Windows calls,
 * turning UTF-8 into UTF-16 on the way in and back on the way out. A read asks for the size first
 * and then fetches the value, and gives nothing when either step fails.
 */
#include <core/Environment.h>
#include <core/platform/TextConversion.h>

#include <windows.h>

namespace core
{

namespace
{
    std::unexpected<std::error_code> invalidArgument()
    {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }

    std::unexpected<std::error_code> lastSystemError()
    {
        // The last error belongs to the thread and later system calls may replace it, so call this
        // right after the failure.
        return std::unexpected(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    }
} // namespace

std::optional<std::string> LiveEnvironment::get(std::string_view name) const
{
    auto const wideName = platform::utf8ToUtf16(name);
    if (!wideName || wideName->empty())
        return std::nullopt;

    // Without a buffer the call returns the units needed, ending NUL included: "abc" gives 4 and
    // an empty value 1, so 0 means absent or unreadable.
    auto const size = GetEnvironmentVariableW(wideName->c_str(), nullptr, 0);
    if (size == 0)
        return std::nullopt;

    // One read into a buffer of the announced size; the last error tells an empty value from a
    // failed read.
    auto buffer = platform::Utf16String(size, L'\0');
    // A read of an empty value returns 0 too and need not touch the last error, so an old code
    // must not linger.
    SetLastError(0);
    auto const read = GetEnvironmentVariableW(wideName->c_str(), buffer.data(), size);
    if (read >= size)
        return std::nullopt; // the value grew between the two calls
    if (read == 0)
    {
        if (GetLastError() != 0)
            return std::nullopt;
        return std::string {};
    }
    return platform::utf16ToUtf8(platform::Utf16StringView { buffer.data(), read });
}

std::expected<void, std::error_code> setEnvironmentVariable(std::string_view name, std::string_view value)
{
    if (!isValidEnvironmentName(name) || value.find('\0') != std::string_view::npos)
        return invalidArgument();
    auto const wideName = platform::utf8ToUtf16(name);
    auto const wideValue = platform::utf8ToUtf16(value);
    if (!wideName || !wideValue)
        return invalidArgument();
    if (!SetEnvironmentVariableW(wideName->c_str(), wideValue->c_str()))
        return lastSystemError();
    return {};
}

std::expected<void, std::error_code> unsetEnvironmentVariable(std::string_view name)
{
    if (!isValidEnvironmentName(name))
        return invalidArgument();
    auto const wideName = platform::utf8ToUtf16(name);
    if (!wideName)
        return invalidArgument();
    // A null value deletes the variable.
    if (!SetEnvironmentVariableW(wideName->c_str(), nullptr) && GetLastError() != ERROR_ENVVAR_NOT_FOUND)
        return lastSystemError();
    return {};
}

} // namespace core
