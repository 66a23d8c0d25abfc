/*
 * Runs a child on a Windows pseudo console. `start` brings up the console, prepares the start-up
 * attributes, plans the child and tries the spawn attempts in turn until one creates a process. A
 * watcher thread then waits for the process to end, records its status, lets the remaining output
 * drain and closes the terminal. The owner and the watcher share the cached status under a mutex
 * and the process handle without one, so the destructor joins the watcher before it closes any
 * handle.
 */
#include <pty/ChildEnvironment.h>
#include <pty/ProcessStart.h>

#include <core/Environment.h>
#include <core/log/MessageBuilder.h>
#include <core/platform/TextConversion.h>

#include <mutex>
#include <system_error>
#include <thread>

#include <windows.h>

namespace pty
{

namespace
{
    // Nulls the caller's handle, so a second call does nothing. Meant for handles whose empty
    // value is null, such as those from CreateEventW and CreateProcessW.
    void closeHandle(HANDLE& handle) noexcept
    {
        if (handle)
            ::CloseHandle(handle);
        handle = nullptr;
    }
} // namespace

// `statusMutex` guards `cachedStatus` alone. `processInfo` needs no lock because `start` fills it
// before the watcher thread exists, and it is only read from then until the join.
struct Process::Private: detail::ProcessSetup
{    mutable std::mutex statusMutex;
    mutable std::optional<ExitStatus> cachedStatus;
    std::optional<std::thread> watcher;
    // Manual reset: once destruction sets it, it stays set for both waits in `watch`, the one for
    // the child and the one for the output. When creation fails it is null and the first wait
    // covers the process alone.
    HANDLE exitEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    PROCESS_INFORMATION processInfo {};
    STARTUPINFOEXW startupInfo {};

    // Answers from the cache if it can, else asks the system, blocking until the child ends when
    // `wait` is true. The mutex is released before that wait, so a caller polling `exitStatus` is
    // not held up behind the watcher.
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
        // Another thread may have stored the status since the first look; the first one stays. The
        // cast keeps the bits: 0xC0000005, an access violation, is reported as -1073741819.
        if (!cachedStatus)
            cachedStatus = NormalExit { .exitCode = static_cast<int32_t>(code) };
        return cachedStatus;
    }

    void watch()
    {
        // The process comes first because the lowest signalled index is the one returned: if the
        // child has ended and the event is set too, the exit status is still recorded.
        HANDLE const handles[2] = { processInfo.hProcess, exitEvent };
        if (::WaitForMultipleObjects(exitEvent ? 2 : 1, handles, FALSE, INFINITE) != WAIT_OBJECT_0)
            return;
        if (auto const status = checkStatus(true))
            core::log::MessageBuilder(core::log::PtyLog).append("Process terminated with exit code {}.", *status);
        else
            core::log::MessageBuilder(core::log::PtyLog).append("Process terminated without an exit status.");
        // The console's last output is still delivered: closing the console flushes it into the
        // pipe and breaks the pipe behind it; the reader drains it, then the rest is closed.
        // Output left in the pipe waits for a reader or the owner's close, whatever the limit.
        pty->closePseudoConsoleKeepingOutput();
        // The limit applies to each wait, not to the whole drain: if a wait of 5000 ms gives up
        // while output is unread, another one begins.
        while (!pty->waitForEndOfOutput(drainLimit, exitEvent) && pty->hasUnreadOutput())
            ;
        pty->close();
    }

    // The pseudo-console attribute for the child's start-up information.
    HRESULT prepareStartupInfo()
    {
        // The size of the extended structure is required here, as CreateProcessW is called with
        // EXTENDED_STARTUPINFO_PRESENT.
        startupInfo.StartupInfo.cb = sizeof(STARTUPINFOEXW);
        // The standard handles in the structure stay null; with this flag the child does not
        // receive this program's own, possibly redirected, ones.
        startupInfo.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        // The first call has no list to fill and serves only to report the size that one attribute
        // needs.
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
        // Stored before the update, so that the destructor frees the list even if the update
        // fails.
        startupInfo.lpAttributeList = list;
        if (!::UpdateProcThreadAttribute(
                list, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, pty->pseudoConsole(), sizeof(HPCON), nullptr, nullptr))
            return HRESULT_FROM_WIN32(::GetLastError());
        return S_OK;
    }
};

Process::PrivatePointer Process::makePrivate(ProcessLaunch launch,
                                             std::unique_ptr<NativePty> pty,
                                             std::shared_ptr<ProcessPlacement> placement)
{
    auto d = PrivatePointer(new Private());
    // `drainLimit` is not in the list and so gets its default.
    static_cast<detail::ProcessSetup&>(*d) = { std::move(launch), std::move(pty), std::move(placement) };
    return d;
}

void Process::PrivateDeleter::operator()(Private* d) const noexcept
{
    delete d;
}

Process::~Process()
{
    // A child that still runs would keep the watcher waiting: end it first.
    terminate();
    // The child may have ended long ago while the watcher still waits for its output to be read.
    // `terminate` does nothing in that case; the event is what that wait was given.
    if (_d->exitEvent)
        ::SetEvent(_d->exitEvent);
    // The watcher uses the event and the process handle, so they may be closed only after the
    // join.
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

// Stays true after the child has ended, because the handle is kept until destruction. A process
// therefore runs at most one child.
bool Process::childCreated() const
{
    return _d->processInfo.hProcess != nullptr;
}

// The console must be started before `prepareStartupInfo` puts it into the child's attributes. The
// first attempt that creates a process supplies the notice; when none does, the failure carries
// only the last error.
StartResult Process::start()
{
    auto& console = static_cast<ConPty&>(pseudoTerminal());
    KESTRANE_EXPECTS(!childCreated());
    if (auto started = console.start(); !started)
        return started;

    // Its result is not examined: a child without the attribute still starts, on no console.
    (void) _d->prepareStartupInfo();

    auto const plan = detail::planChild(_d->launch);
    auto block = environmentBlock(plan.environment);
    if (!block)
        return std::unexpected(StartFailure { .error = StartError::ProcessCreationFailed,
                                              .message = "The environment configured for it is not UTF-8." });
    auto const& commandLine = plan.commandLine;
    auto const shells = loginShells();
    auto const loginShell = shells.empty() ? std::string {} : shells.front();

    auto lastError = std::string("No spawn attempt was made.");
    auto notice = std::string {};
    for (auto const& attempt: spawnAttempts(commandLine, core::platform::pathToUtf8(_d->launch.workingDirectory), loginShell))
    {
        core::log::MessageBuilder(core::log::PtyLog).append("Creating process for command line: {}", attempt.commandLine);
        // Converted anew for each attempt and not const: CreateProcessW may write into the command
        // line buffer.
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
        // With no application name given, the system takes the program from the command line. An
        // empty directory becomes null, which starts the child in this program's current
        // directory.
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
        // Started only now, since the watcher reads the process handle straight away.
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

void Process::setDrainLimit(std::chrono::milliseconds limit)
{
    // The watcher reads the limit without a lock, so it must be set before that thread exists.
    KESTRANE_EXPECTS(!childCreated());
    _d->drainLimit = limit;
}

// A child ended here shows up as a `NormalExit` with code 1, the value passed to TerminateProcess.
void Process::terminate()
{
    if (alive())
        ::TerminateProcess(_d->processInfo.hProcess, 1);
}

std::vector<std::string> Process::loginShells()
{
    return { "powershell.exe" };
}

std::filesystem::path Process::userHomeDirectory()
{
    auto const profile = core::processEnvironment().get("USERPROFILE");
    if (!profile || profile->empty())
        return std::filesystem::path("/");
    // A profile path that cannot be converted falls back to "/", just like an unset or empty one.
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
