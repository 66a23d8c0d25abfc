// A child for the pseudo-terminal tests: it reports what it was given and how it was set up,
// one "key: value" line per fact, and can write a flood, wait for a resize, or end in a chosen
// way. Commands run in order:
//
//   args               every argument after "args", one "arg: [...]" line each
//   env NAME           "env NAME: [value]", or "env NAME: unset"
//   cwd                "cwd: [directory]"
//   terminal           whether 0, 1 and 2 are terminals and /dev/tty opens, and the session
//   descriptors        the open descriptors other than 0, 1 and 2
//   signals            the blocked and the ignored signals
//   size               "size: LINES COLUMNS"
//   winch              "ready", then waits for SIGWINCH and reports the size
//   flood N            writes N bytes ('a' to 'z' over and over), then "flood end"
//   read               reads one line from standard input and reports "read: [line]"
//   sleep              sleeps until killed
//   exit N             exits with code N at once
//   raise N            raises signal N

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace
{

void say(std::string const& line)
{
    auto const text = line + "\n";
    auto rest = std::string_view(text);
    while (!rest.empty())
    {
        auto const n = ::write(STDOUT_FILENO, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::_Exit(90);
        rest.remove_prefix(static_cast<size_t>(n));
    }
}

std::string bracketed(std::string_view text)
{
    return "[" + std::string(text) + "]";
}

void reportTerminal()
{
    say("isatty: " + std::to_string(::isatty(0)) + std::to_string(::isatty(1)) + std::to_string(::isatty(2)));
    auto const tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    say(std::string("controlling terminal: ") + (tty >= 0 ? "yes" : "no"));
    if (tty >= 0)
        ::close(tty);
    say(std::string("session leader: ") + (::getsid(0) == ::getpid() ? "yes" : "no"));
    say(std::string("foreground: ") + (::tcgetpgrp(0) == ::getpgrp() ? "yes" : "no"));
}

void reportDescriptors()
{
    auto* directory = ::opendir("/proc/self/fd");
    if (!directory)
    {
        say("descriptors: unknown");
        return;
    }
    auto list = std::string {};
    while (auto* entry = ::readdir(directory))
    {
        auto const name = std::string_view(entry->d_name);
        if (name == "." || name == ".." || name == "0" || name == "1" || name == "2"
            || std::atoi(entry->d_name) == ::dirfd(directory))
            continue;
        list += " " + std::string(name);
    }
    ::closedir(directory);
    say("descriptors:" + list);
}

void reportSignals()
{
    sigset_t blocked;
    ::sigprocmask(SIG_SETMASK, nullptr, &blocked);
    auto blockedList = std::string {};
    auto ignoredList = std::string {};
    for (auto signal = 1; signal < 32; ++signal)
    {
        if (::sigismember(&blocked, signal) == 1)
            blockedList += " " + std::to_string(signal);
        struct sigaction action = {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            ignoredList += " " + std::to_string(signal);
    }
    say("blocked:" + blockedList);
    say("ignored:" + ignoredList);
}

void reportSize()
{
    auto size = winsize {};
    if (::ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0)
        say("size: unknown");
    else
        say("size: " + std::to_string(size.ws_row) + " " + std::to_string(size.ws_col));
}

volatile std::sig_atomic_t resized = 0;

void waitForResize()
{
    struct sigaction action = {};
    action.sa_handler = [](int) { resized = 1; };
    ::sigaction(SIGWINCH, &action, nullptr);
    say("ready");
    while (!resized)
        ::pause();
    reportSize();
}

void flood(long count)
{
    auto chunk = std::string(4096, ' ');
    for (auto i = std::size_t { 0 }; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>('a' + i % 26);
    // Raw output: no line feed turns into two bytes on the way.
    termios modes {};
    if (::tcgetattr(STDOUT_FILENO, &modes) == 0)
    {
        modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        ::tcsetattr(STDOUT_FILENO, TCSANOW, &modes);
    }
    while (count > 0)
    {
        auto const n = ::write(STDOUT_FILENO, chunk.data(), static_cast<size_t>(std::min<long>(count, static_cast<long>(chunk.size()))));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::_Exit(91);
        count -= n;
    }
    say("flood end");
}

void readLine()
{
    auto line = std::string {};
    char ch = 0;
    while (::read(STDIN_FILENO, &ch, 1) == 1 && ch != '\n' && ch != '\r')
        line += ch;
    say("read: " + bracketed(line));
}

} // namespace

int main(int argc, char** argv)
{
    auto const arguments = std::vector<std::string>(argv + 1, argv + argc);
    for (auto i = std::size_t { 0 }; i < arguments.size(); ++i)
    {
        auto const& command = arguments[i];
        auto const next = [&]() -> std::string { return i + 1 < arguments.size() ? arguments[++i] : std::string {}; };
        if (command == "args")
        {
            for (++i; i < arguments.size(); ++i)
                say("arg: " + bracketed(arguments[i]));
        }
        else if (command == "env")
        {
            auto const name = next();
            auto const* value = std::getenv(name.c_str());
            say("env " + name + ": " + (value ? bracketed(value) : std::string("unset")));
        }
        else if (command == "cwd")
        {
            auto buffer = std::vector<char>(4096);
            say("cwd: " + bracketed(::getcwd(buffer.data(), buffer.size()) ? buffer.data() : "?"));
        }
        else if (command == "terminal")
            reportTerminal();
        else if (command == "descriptors")
            reportDescriptors();
        else if (command == "signals")
            reportSignals();
        else if (command == "size")
            reportSize();
        else if (command == "winch")
            waitForResize();
        else if (command == "flood")
            flood(std::atol(next().c_str()));
        else if (command == "read")
            readLine();
        else if (command == "sleep")
            for (;;)
                ::pause();
        else if (command == "exit")
            std::_Exit(std::atoi(next().c_str()));
        else if (command == "raise")
            ::raise(std::atoi(next().c_str()));
        else
        {
            say("unknown command: " + command);
            return 2;
        }
    }
    return 0;
}
