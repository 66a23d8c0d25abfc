// The Windows child for the pseudo-console tests. It writes to the console itself (CONOUT$),
// not to its standard handles: wine binds a pseudo console's child to the console but leaves its
// standard handles empty. Commands run in order:
//
//   args          every argument after "args", one "arg: [...]" line each
//   env NAME      "env NAME: [value]", or "env NAME: unset"
//   cwd           "cwd: [directory]"
//   say TEXT      the text on a line of its own
//   flood N       N lines "line K", then "flood end"
//   read          reads one line from the console and reports "read: [line]"
//   sleep         sleeps until killed
//   exit N        exits with code N at once

#include <cstdlib>
#include <string>
#include <vector>

#include <windows.h>

#include <shellapi.h>

namespace
{

HANDLE console()
{
    static auto const handle = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, 0, nullptr);
    return handle;
}

void say(std::wstring const& line)
{
    auto const text = line + L"\r\n";
    auto written = DWORD { 0 };
    if (!::WriteConsoleW(console(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        ::ExitProcess(90);
}

std::wstring bracketed(std::wstring const& text)
{
    return L"[" + text + L"]";
}

} // namespace

int main()
{
    auto count = 0;
    auto** const argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    auto const arguments = std::vector<std::wstring>(argv + 1, argv + count);
    ::LocalFree(argv);
    for (auto i = std::size_t { 0 }; i < arguments.size(); ++i)
    {
        auto const& command = arguments[i];
        auto const next = [&]() -> std::wstring { return i + 1 < arguments.size() ? arguments[++i] : std::wstring {}; };
        if (command == L"args")
        {
            for (++i; i < arguments.size(); ++i)
                say(L"arg: " + bracketed(arguments[i]));
        }
        else if (command == L"env")
        {
            auto const name = next();
            auto value = std::wstring(32767, L'\0');
            auto const length = ::GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
            value.resize(length);
            say(L"env " + name + L": " + (length > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND ? bracketed(value) : L"unset"));
        }
        else if (command == L"cwd")
        {
            auto directory = std::wstring(32767, L'\0');
            directory.resize(::GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data()));
            say(L"cwd: " + bracketed(directory));
        }
        else if (command == L"say")
            say(next());
        else if (command == L"flood")
        {
            auto const lines = std::wcstol(next().c_str(), nullptr, 10);
            for (auto line = 1L; line <= lines; ++line)
                say(L"line " + std::to_wstring(line));
            say(L"flood end");
        }
        else if (command == L"read")
        {
            auto const input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, 0, nullptr);
            // Input typed before the console input is open may be lost (wine): the test waits.
            say(L"ready");
            auto line = std::wstring(256, L'\0');
            auto read = DWORD { 0 };
            ::ReadConsoleW(input, line.data(), static_cast<DWORD>(line.size()), &read, nullptr);
            line.resize(read);
            while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r'))
                line.pop_back();
            say(L"read: " + bracketed(line));
        }
        else if (command == L"sleep")
            ::Sleep(INFINITE);
        else if (command == L"exit")
            ::ExitProcess(static_cast<UINT>(std::wcstol(next().c_str(), nullptr, 10)));
        else
        {
            say(L"unknown command: " + command);
            return 2;
        }
    }
    return 0;
}
