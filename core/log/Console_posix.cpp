/*
 * Answers the logger's questions about local time, process id and terminals with POSIX calls.
 */
#include <core/log/Formatter.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include <unistd.h>

namespace core::log
{

std::optional<std::tm> localTime(std::int64_t unixSeconds)
{
    auto const seconds = static_cast<std::time_t>(unixSeconds);
    auto tm = std::tm {};
    // localtime_r fills the caller's `tm` instead of a shared static buffer, so threads can
    // convert times concurrently.
    if (localtime_r(&seconds, &tm) == nullptr)
        return std::nullopt;
    return tm;
}

std::string currentProcessId()
{
    return std::to_string(::getpid());
}

bool stdoutIsTerminal()
{
    return ::isatty(::fileno(stdout)) != 0;
}

bool stderrIsTerminal()
{
    return ::isatty(::fileno(stderr)) != 0;
}

} // namespace core::log
