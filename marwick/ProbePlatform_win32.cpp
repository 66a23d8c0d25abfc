#include "Probe.h"
#include "ProbePlatform.h"

#include <climits>

#include <windows.h>

#include <shellapi.h>

namespace marwick::platform
{

namespace
{
    // Large enough for most directories in one call; a longer one takes a second call.
    constexpr DWORD DirectoryBufferSize = 1040;

    // UTF-16 to UTF-8 through the system's conversion; empty when the input is empty or does
    // not convert. The probe's own copy: it links none of the project's libraries.
    std::string utf16ToUtf8(std::wstring_view text)
    {
        if (text.empty() || text.size() > INT_MAX)
            return {};
        auto const length = static_cast<int>(text.size());
        auto const needed = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
        if (needed <= 0)
            return {};
        auto result = std::string(static_cast<std::size_t>(needed), '\0');
        auto const written = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), needed, nullptr, nullptr);
        result.resize(static_cast<std::size_t>(written > 0 ? written : 0));
        return result;
    }

    BOOL WINAPI lingerCloseHandler(DWORD event)
    {
        // FALSE lets the system's own handling go on: the process still ends, later.
        if (event == CTRL_CLOSE_EVENT)
            ::Sleep(CloseLingerSeconds * 1000);
        return FALSE;
    }
} // namespace

struct StandardOutput::Private
{
    HANDLE handle = nullptr;
};

void StandardOutput::PrivateDeleter::operator()(Private* d) const noexcept
{
    delete d;
}

StandardOutput::StandardOutput(): _d { new Private() }
{
    _d->handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
    auto mode = DWORD { 0 };
    if (::GetConsoleMode(_d->handle, &mode))
        ::SetConsoleMode(_d->handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

// The console keeps processing control sequences after the probe: nothing to put back.
StandardOutput::~StandardOutput() = default;

void StandardOutput::write(std::string_view bytes) const
{
    // Raw bytes through WriteFile: no code-page conversion on the way.
    auto written = DWORD { 0 };
    ::WriteFile(_d->handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::vector<std::string> arguments(int, char**)
{
    // The command line as the system keeps it, in UTF-16, not the C run time's narrow copy.
    auto count = 0;
    auto** const argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    auto list = std::vector<std::string> {};
    if (!argv)
        return list;
    for (auto i = 1; i < count; ++i)
        list.push_back(utf16ToUtf8(argv[i]));
    ::LocalFree(argv);
    return list;
}

std::vector<std::string> probeVariables()
{
    auto list = std::vector<std::string> {};
    auto* const block = ::GetEnvironmentStringsW();
    if (!block)
        return list;
    // Zero-terminated entries, the last one empty.
    for (auto const* entry = block; *entry; entry += std::wstring_view(entry).size() + 1)
    {
        auto const text = std::wstring_view(entry);
        if (hasProbeVariablePrefix(text))
            list.push_back(utf16ToUtf8(text));
    }
    ::FreeEnvironmentStringsW(block);
    return list;
}

std::string currentDirectory()
{
    auto buffer = std::wstring(DirectoryBufferSize, L'\0');
    auto length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    // Too small, the call reports the size it needs with the terminating zero; the directory
    // may change in between, so ask until it fits.
    while (length > buffer.size())
    {
        buffer.resize(length);
        length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    buffer.resize(length);
    return utf16ToUtf8(buffer);
}

void installLingerCloseHandler()
{
    ::SetConsoleCtrlHandler(lingerCloseHandler, TRUE);
}

void sleepSeconds(unsigned seconds)
{
    ::Sleep(seconds * 1000);
}

} // namespace marwick::platform
