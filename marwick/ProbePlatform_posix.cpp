#include "Probe.h"
#include "ProbePlatform.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <optional>

#include <termios.h>
#include <unistd.h>

namespace marwick::platform
{

namespace
{
    // Large enough for most directories in one call; a longer one takes a larger buffer.
    constexpr std::size_t DirectoryBufferSize = 1040;

    void lingerCloseHandler(int signal)
    {
        // The handler was reset to the default on entry; the signal raised again stays blocked
        // until this returns and then ends the process as the hang-up would have.
        ::sleep(CloseLingerSeconds);
        ::raise(signal);
    }
} // namespace

struct StandardOutput::Private
{
    std::optional<termios> savedModes; // the modes found, when they had to change
};

void StandardOutput::PrivateDeleter::operator()(Private* d) const noexcept
{
    delete d;
}

StandardOutput::StandardOutput(): _d { new Private() }
{
    // A terminal turns each line feed into CR LF on output; the probe's lines end in CR LF
    // already, and every byte must arrive as written.
    auto modes = termios {};
    if (::tcgetattr(STDOUT_FILENO, &modes) != 0 || !(modes.c_oflag & OPOST))
        return;
    auto raw = modes;
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (::tcsetattr(STDOUT_FILENO, TCSANOW, &raw) == 0)
        _d->savedModes = modes;
}

StandardOutput::~StandardOutput()
{
    // The terminal processed every byte before write returned: this changes nothing sent.
    if (_d->savedModes)
        ::tcsetattr(STDOUT_FILENO, TCSANOW, &*_d->savedModes);
}

void StandardOutput::write(std::string_view bytes) const
{
    while (!bytes.empty())
    {
        auto const written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::vector<std::string> arguments(int argc, char** argv)
{
    // The bytes as given: whatever their encoding, their hexadecimal form is what arrived.
    auto list = std::vector<std::string> {};
    for (auto i = 1; i < argc; ++i)
        list.emplace_back(argv[i]);
    return list;
}

std::vector<std::string> probeVariables()
{
    auto list = std::vector<std::string> {};
    for (auto** entry = environ; entry && *entry; ++entry)
        if (hasProbeVariablePrefix(std::string_view(*entry)))
            list.emplace_back(*entry);
    return list;
}

std::string currentDirectory()
{
    auto buffer = std::string(DirectoryBufferSize, '\0');
    while (!::getcwd(buffer.data(), buffer.size()))
    {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    return buffer;
}

void installLingerCloseHandler()
{
    struct sigaction action = {};
    action.sa_handler = lingerCloseHandler;
    action.sa_flags = SA_RESETHAND;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGHUP, &action, nullptr);
}

void sleepSeconds(unsigned seconds)
{
    auto left = timespec { .tv_sec = static_cast<time_t>(seconds), .tv_nsec = 0 };
    while (::nanosleep(&left, &left) != 0 && errno == EINTR)
        ;
}

} // namespace marwick::platform
