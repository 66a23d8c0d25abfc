/*
 * Answers the logger's questions about local time, process id and terminals with the Windows C run
 * time.
 */
#include <core/log/Formatter.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include <io.h>
#include <process.h>

namespace core::log
{

std::optional<std::tm> localTime(std::int64_t unixSeconds)
{
    auto const seconds = static_cast<__time64_t>(unixSeconds);
    auto tm = std::tm {};
    // The result comes first here, the reverse of localtime_r, and zero means success.
    if (_localtime64_s(&tm, &seconds) != 0)
        return std::nullopt;
    return tm;
}

std::string currentProcessId()
{
    return std::to_string(_getpid());
}

bool stdoutIsTerminal()
{
    return _isatty(_fileno(stdout)) != 0;
}

bool stderrIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

} // namespace core::log
