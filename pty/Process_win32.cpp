#include <pty/ChildEnvironment.h>
#include <pty/CommandLine.h>
#include <pty/ConPty.h>
#include <pty/Process.h>
#include <pty/ProgramSearch.h>

#include <core/Environment.h>
#include <core/log/MessageBuilder.h>
#include <core/platform/NativeFileSystem.h>
#include <core/platform/TextConversion.h>

#include <mutex>
#include <system_error>
#include <thread>

#include <windows.h>

namespace pty
{

namespace
{
    using namespace std::chrono_literals;

    // How long the exit watcher leaves the console's last output to a reader before it closes
    // the pseudo console regardless: ample for a reader busy with one chunk, and short enough
    // that a pseudo console nobody reads does not linger.
    constexpr auto OutputDrainLimit = 5s;

    void closeHandle(HANDLE& handle) noexcept
    {
        if (handle)
            ::CloseHandle(handle);
        handle = nullptr;
    }
} // namespace

struct Process::Private
{
    std::string program;
    std::vector<std::string> arguments;
    std::filesystem::path workingDirectory;
    std::map<std::string, std::string> environment;
    std::vector<std::string> removedVariables;
    std::unique_ptr<ConPty> pty;
    std::shared_ptr<ProcessPlacement> placement;
    mutable std::mutex statusMutex;
    mutable std::optional<ExitStatus> cachedStatus;
    std::optional<std::thread> watcher;
    HANDLE exitEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    PROCESS_INFORMATION processInfo {};
    STARTUPINFOEXW startupInfo {};

    std::optional<ExitStatus> checkStatus(bool wait) const
    {
        {
            auto const lock = std::scoped_lock(statusMutex);
            if (cachedStatus)
                return cachedStatus;
        }
        if (!processInfo.hProcess)
            return std::nullopt;
        if (wait && ::WaitForSingleObject(processInfo.hProcess, INFINITE) == WAIT_FAILED)
            core::log::MessageBuilder(core::log::PtyLog)
                .append("WaitForSingleObject() failed: {}", core::platform::windowsErrorText(::GetLastError()));
        auto code = DWORD { 0 };
        if (!::GetExitCodeProcess(processInfo.hProcess, &code))
        {
            core::log::MessageBuilder(core::log::PtyLog)
                .append("GetExitCodeProcess() failed: {}", core::platform::windowsErrorText(::GetLastError()));
            return std::nullopt;
        }
        // STILL_ACTIVE is an exit code like any other once the process has ended.
        if (code == STILL_ACTIVE && ::WaitForSingleObject(processInfo.hProcess, 0) != WAIT_OBJECT_0)
            return std::nullopt;
        auto const lock = std::scoped_lock(statusMutex);
        if (!cachedStatus)
            cachedStatus = NormalExit { .exitCode = static_cast<int32_t>(code) };
        return cachedStatus;
    }

    void watch()
    {
        HANDLE const handles[2] = { processInfo.hProcess, exitEvent };
        if (::WaitForMultipleObjects(exitEvent ? 2 : 1, handles, FALSE, INFINITE) != WAIT_OBJECT_0)
            return;
        if (auto const status = checkStatus(true))
            core::log::MessageBuilder(core::log::PtyLog).append("Process terminated with exit code {}.", *status);
        else
            core::log::MessageBuilder(core::log::PtyLog).append("Process terminated without an exit status.");
        // The console's last output is still delivered: closing the console flushes it into the
        // pipe and breaks the pipe behind it; the reader drains it, then the rest is closed.
        pty->closePseudoConsoleKeepingOutput();
        pty->waitForEndOfOutput(OutputDrainLimit, exitEvent);
        pty->close();
    }

    // The pseudo-console attribute for the child's start-up information.
    HRESULT prepareStartupInfo()
    {
        startupInfo.StartupInfo.cb = sizeof(STARTUPINFOEXW);
        startupInfo.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        auto size = SIZE_T { 0 };
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        auto* list = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(::HeapAlloc(::GetProcessHeap(), 0, size));
        if (!list || !::InitializeProcThreadAttributeList(list, 1, 0, &size))
        {
            auto const error = HRESULT_FROM_WIN32(::GetLastError());
            if (list)
                ::HeapFree(::GetProcessHeap(), 0, list);
            return error;
        }
        startupInfo.lpAttributeList = list;
        if (!::UpdateProcThreadAttribute(
                list, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, pty->pseudoConsole(), sizeof(HPCON), nullptr, nullptr))
            return HRESULT_FROM_WIN32(::GetLastError());
        return S_OK;
    }
};

Process::Process(std::string program,
                 std::vector<std::string> arguments,
                 std::filesystem::path workingDirectory,
                 std::map<std::string, std::string> environment,
                 std::vector<std::string> removedVariables,
                 bool /*flag*/,
                 std::unique_ptr<NativePty> pty,
                 std::shared_ptr<ProcessPlacement> placement,
                 ProcessTiming /*timing*/):
    _d { std::make_unique<Private>() }
{
    _d->program = std::move(program);
    _d->arguments = std::move(arguments);
    _d->workingDirectory = std::move(workingDirectory);
    _d->environment = std::move(environment);
    _d->removedVariables = std::move(removedVariables);
    _d->pty = std::move(pty);
    _d->placement = std::move(placement);
}

Process::~Process()
{
    // A child that still runs would keep the watcher waiting: end it first.
    terminate();
    if (_d->exitEvent)
        ::SetEvent(_d->exitEvent);
    if (_d->watcher)
        _d->watcher->join();
    closeHandle(_d->exitEvent);
    closeHandle(_d->processInfo.hThread);
    closeHandle(_d->processInfo.hProcess);
    if (_d->startupInfo.lpAttributeList)
    {
        ::DeleteProcThreadAttributeList(_d->startupInfo.lpAttributeList);
        ::HeapFree(::GetProcessHeap(), 0, _d->startupInfo.lpAttributeList);
    }
}

Pty& Process::pseudoTerminal() const
{
    KESTRANE_EXPECTS(static_cast<ConPty const*>(_d->pty.get()));
    return *_d->pty;
}

bool Process::childCreated() const
{
    return _d->processInfo.hProcess != nullptr;
}

StartResult Process::start()
{
    auto& console = static_cast<ConPty&>(pseudoTerminal());
    KESTRANE_EXPECTS(!childCreated());
    if (auto started = console.start(); !started)
        return started;

    // Its result is not examined: a child without the attribute still starts, on no console.
    (void) _d->prepareStartupInfo();

    auto const inherited = environmentSnapshot();
    auto const inheritedViews = std::vector<std::string_view>(inherited.begin(), inherited.end());
    auto const environment = childEnvironment(inheritedViews, _d->environment, _d->removedVariables);
    auto block = environmentBlock(environment);
    if (!block)
        return std::unexpected(StartFailure { .error = StartError::ProcessCreationFailed,
                                              .message = "The environment configured for it is not UTF-8." });

    auto const path = std::string(findVariable(environment, "PATH", true).value_or(std::string_view {}));
    auto const search = ProgramSearch { .pathList = path, .baseDirectory = {}, .fileSystem = core::platform::nativeFileSystem() };
    auto invocation = invocationToRun(_d->program, _d->arguments, programsIn(search));
    if (core::platform::utf8ToUtf16(invocation.program) && !hasDirectoryPart(invocation.program))
        if (auto found = findProgram(invocation.program, search))
            invocation.program = std::move(*found);
    auto const commandLine = commandLineOf(invocation);
    auto const shells = loginShells(false);
    auto const loginShell = shells.empty() ? std::string {} : shells.front();

    auto lastError = std::string("No spawn attempt was made.");
    auto notice = std::string {};
    for (auto const& attempt: spawnAttempts(commandLine, core::platform::pathToUtf8(_d->workingDirectory), loginShell))
    {
        core::log::MessageBuilder(core::log::PtyLog).append("Creating process for command line: {}", attempt.commandLine);
        auto wideCommandLine = core::platform::utf8ToUtf16(attempt.commandLine);
        auto const wideDirectory = core::platform::utf8ToUtf16(attempt.directory);
        if (!wideCommandLine || !wideDirectory)
        {
            lastError = fmt::format("The command line or its working directory is not UTF-8: {} in \"{}\".",
                                    attempt.commandLine,
                                    attempt.directory);
            core::log::MessageBuilder(core::log::PtyLog).append("Failed to create process: {}", lastError);
            continue;
        }
        if (::CreateProcessW(nullptr,
                             wideCommandLine->data(),
                             nullptr,
                             nullptr,
                             FALSE,
                             EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                             block->data(),
                             wideDirectory->empty() ? nullptr : wideDirectory->c_str(),
                             &_d->startupInfo.StartupInfo,
                             &_d->processInfo))
        {
            notice = attempt.notice;
            break;
        }
        lastError = core::platform::windowsErrorText(::GetLastError());
        core::log::MessageBuilder(core::log::PtyLog).append("Failed to create process: {}", lastError);
    }
    if (!childCreated())
        return std::unexpected(StartFailure { .error = StartError::ProcessCreationFailed,
                                              .message = "Could not create process. " + lastError });

    try
    {
        _d->watcher.emplace([this] { _d->watch(); });
    }
    catch (...)
    {
        // No watcher would ever see it end: do not leave it running.
        ::TerminateProcess(_d->processInfo.hProcess, 1);
        throw;
    }
    return StartOutcome { .notice = std::move(notice) };
}

std::optional<Process::ExitStatus> Process::exitStatus() const
{
    return _d->checkStatus(false);
}

void Process::terminate()
{
    if (alive())
        ::TerminateProcess(_d->processInfo.hProcess, 1);
}

std::vector<std::string> Process::loginShells(bool)
{
    return { "powershell.exe" };
}

std::filesystem::path Process::userHomeDirectory()
{
    auto const profile = core::processEnvironment().get("USERPROFILE");
    if (!profile || profile->empty())
        return std::filesystem::path("/");
    auto path = core::platform::pathFromUtf8(*profile);
    return path ? std::move(*path) : std::filesystem::path("/");
}

std::string Process::userName()
{
    auto const user = core::processEnvironment().get("USERNAME");
    return user && !user->empty() ? *user : std::string("unknown");
}

std::string signalDescription(int signal)
{
    // Windows reports no deaths by signal; the text exists for completeness.
    return fmt::format("signal {}", signal);
}

} // namespace pty
