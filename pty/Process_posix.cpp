#include <pty/ChildEnvironment.h>
#include <pty/PosixSupport.h>
#include <pty/ProcessStart.h>

#include <core/Environment.h>
#include <core/log/MessageBuilder.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <expected>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pty
{

namespace
{
    // The exit code of a child whose set-up failed before exec; its error number reaches the
    // parent through the error pipe, so the code itself is never reported.
    constexpr int ChildSetupFailed = 127;

    // Where close_range is missing, descriptors are marked close-on-exec one by one up to the
    // open-file limit, but never beyond this many: the scan runs in the child before exec.
    constexpr int DescriptorScanLimit = 65536;

    // A null-terminated vector of C strings over texts that outlive it.
    class CStringVector
    {
      public:
        explicit CStringVector(std::span<std::string const> texts)
        {
            _pointers.reserve(texts.size() + 1);
            for (auto const& text: texts)
                _pointers.push_back(const_cast<char*>(text.c_str()));
            _pointers.push_back(nullptr);
        }
        [[nodiscard]] char* const* data() const noexcept { return _pointers.data(); }

      private:
        std::vector<char*> _pointers;
    };

    // Everything the child needs, made before the child starts: in it only async-signal-safe
    // calls run, on the parent's memory, where they write nothing but errno.
    struct ChildSetup
    {
        char const* path;
        char* const* argv;
        char* const* envp;
        char const* directory; // null: stay in the current directory
        int terminal;          // becomes the controlling terminal and descriptors 0, 1 and 2
        int errorPipe;         // receives the error number when set-up or exec fails
        int highestDescriptor; // bound for marking descriptors close-on-exec without close_range
    };

    [[noreturn]] void failChild(int errorPipe, int error) noexcept
    {
        while (::write(errorPipe, &error, sizeof(error)) < 0 && errno == EINTR)
            ;
        ::_exit(ChildSetupFailed);
    }

    [[noreturn]] void runChild(ChildSetup const& setup) noexcept
    {
        // The parent blocked every signal around the start: reset the dispositions first, so that
        // no handler of the parent runs here, on the parent's memory, once the mask is cleared.
        for (auto signal = 1; signal < NSIG; ++signal)
        {
            struct sigaction action = {};
            action.sa_handler = SIG_DFL;
            ::sigaction(signal, &action, nullptr); // fails harmlessly for SIGKILL, SIGSTOP and reserved ones
        }
        if (::setsid() < 0 || ::ioctl(setup.terminal, TIOCSCTTY, 0) < 0)
            failChild(setup.errorPipe, errno);
        for (auto const descriptor: { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
            if (::dup2(setup.terminal, descriptor) < 0)
                failChild(setup.errorPipe, errno);
        if (setup.terminal > STDERR_FILENO)
            ::close(setup.terminal);
        // Nothing but 0, 1 and 2 survives exec, whoever opened it and however.
        if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
            for (auto descriptor = 3; descriptor <= setup.highestDescriptor; ++descriptor)
                ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        if (setup.directory && ::chdir(setup.directory) != 0)
            failChild(setup.errorPipe, errno);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(setup.path, setup.argv, setup.envp);
        failChild(setup.errorPipe, errno);
    }

    // vfork, not fork: the child borrows the parent's memory until exec instead of a copy of its
    // page tables, which for a large parent cost milliseconds and left every page it then wrote
    // to fault once. The parent is held meanwhile, as it waits for exec anyway. Alone in a
    // function of its own, so that the child's calls only push frames below this one.
    [[gnu::noinline]] pid_t startChild(ChildSetup const& setup) noexcept
    {
        auto const pid = ::vfork();
        if (pid == 0)
            runChild(setup);
        return pid;
    }

    // Starts the child and returns its id once exec has succeeded, or the error number of the
    // step that failed (a child that failed is reaped here).
    std::expected<pid_t, int> spawnChild(ChildSetup setup)
    {
        int errorPipe[2];
        if (::pipe2(errorPipe, O_CLOEXEC) != 0)
            return std::unexpected(errno);
        setup.errorPipe = errorPipe[1];
        auto limit = rlimit {};
        setup.highestDescriptor = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < DescriptorScanLimit
                                      ? static_cast<int>(limit.rlim_cur) - 1
                                      : DescriptorScanLimit - 1;

        sigset_t all;
        sigset_t previous;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        auto const pid = startChild(setup);
        auto const forkError = errno;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        ::close(errorPipe[1]);
        if (pid < 0)
        {
            ::close(errorPipe[0]);
            return std::unexpected(forkError);
        }

        auto childError = 0;
        auto n = ssize_t { 0 };
        while ((n = ::read(errorPipe[0], &childError, sizeof(childError))) < 0 && errno == EINTR)
            ;
        ::close(errorPipe[0]);
        if (n == 0)
            return pid; // exec closed the pipe
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
            ;
        return std::unexpected(n == sizeof(childError) ? childError : EIO);
    }

    Process::ExitStatus statusOf(int waitStatus) noexcept
    {
        if (WIFSIGNALED(waitStatus))
            return Process::SignalExit { .signal = WTERMSIG(waitStatus) };
        return Process::NormalExit { .exitCode = WEXITSTATUS(waitStatus) };
    }

    std::optional<Process::ExitStatus> statusOf(siginfo_t const& info) noexcept
    {
        switch (info.si_code)
        {
            case CLD_EXITED: return Process::NormalExit { .exitCode = info.si_status };
            case CLD_KILLED:
            case CLD_DUMPED: return Process::SignalExit { .signal = info.si_status };
            default: return std::nullopt;
        }
    }

    std::string shellOfUser()
    {
        auto entry = passwd {};
        auto* result = static_cast<passwd*>(nullptr);
        auto buffer = std::vector<char>(16384);
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_shell)
            return result->pw_shell;
        return {};
    }
} // namespace

struct Process::Private: detail::ProcessSetup
{
    // The exit status once known, and whether the child has been reaped. The watcher is the
    // only reaper and reaps under this mutex, so while it is held a known child id cannot be
    // reused by another process.
    mutable std::mutex statusMutex;
    mutable std::optional<ExitStatus> cachedStatus;
    bool reaped = false;
    pid_t pid = 0; // 0: no child was created

    std::optional<std::thread> watcher;
    int exitEvent = posix::makeEvent(); // set by destruction: stop waiting for the output to drain

    // The status without waiting and without reaping.
    std::optional<ExitStatus> checkStatus() const
    {
        auto const lock = std::scoped_lock(statusMutex);
        if (cachedStatus || pid == 0 || reaped)
            return cachedStatus;
        auto info = siginfo_t {};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            cachedStatus = statusOf(info);
        return cachedStatus;
    }

    std::optional<ExitStatus> reap()
    {
        auto const lock = std::scoped_lock(statusMutex);
        auto waitStatus = 0;
        auto result = pid_t { 0 };
        while ((result = ::waitpid(pid, &waitStatus, 0)) < 0 && errno == EINTR)
            ;
        reaped = true;
        if (result == pid && !cachedStatus)
            cachedStatus = statusOf(waitStatus);
        return cachedStatus;
    }

    void killChild() const noexcept
    {
        auto const lock = std::scoped_lock(statusMutex);
        if (pid > 0 && !reaped && !cachedStatus)
            ::kill(pid, SIGKILL);
    }

    void watch()
    {
        // Wait without reaping, so that `alive` can still look at the child meanwhile.
        auto info = siginfo_t {};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR)
            ;
        if (auto const status = reap())
            core::log::MessageBuilder(core::log::PtyLog).append("Process terminated with exit code {}.", *status);
        else
            core::log::MessageBuilder(core::log::PtyLog).append("Process terminated without an exit status.");
        // Whatever the child wrote before it ended is still delivered: the reader drains it, and
        // the pseudo-terminal closes once it has. The limit only gives up on orphans that hold
        // the terminal; output already there waits for a reader or the owner's close.
        pty->markChildEnded();
        while (!pty->waitForEndOfOutput(drainLimit, exitEvent) && pty->hasUnreadOutput())
            ;
        pty->close();
    }
};

Process::PrivatePointer Process::makePrivate(ProcessLaunch launch,
                                             std::unique_ptr<NativePty> pty,
                                             std::shared_ptr<ProcessPlacement> placement)
{
    auto d = PrivatePointer(new Private());
    static_cast<detail::ProcessSetup&>(*d) = { std::move(launch), std::move(pty), std::move(placement) };
    return d;
}

void Process::PrivateDeleter::operator()(Private* d) const noexcept
{
    delete d;
}

Process::~Process()
{
    _d->killChild();
    if (_d->exitEvent >= 0)
        posix::setEvent(_d->exitEvent);
    if (_d->watcher)
        _d->watcher->join();
    posix::closeDescriptor(_d->exitEvent);
}

Pty& Process::pseudoTerminal() const
{
    KESTRANE_EXPECTS(_d->pty);
    return *_d->pty;
}

bool Process::childCreated() const
{
    return _d->pid > 0;
}

StartResult Process::start()
{
    auto& terminal = static_cast<UnixPty&>(pseudoTerminal());
    KESTRANE_EXPECTS(!childCreated());
    if (auto started = terminal.start(); !started)
        return started;

    auto const plan = detail::planChild(_d->launch);
    auto const& environment = plan.environment;
    if (std::ranges::any_of(environment, [](auto const& entry) { return entry.find('\0') != std::string::npos; }))
        return std::unexpected(StartFailure { .error = StartError::ProcessCreationFailed,
                                              .message = "The environment configured for it holds a NUL byte." });
    auto const search = plan.search();
    auto const& invocation = plan.invocation;
    auto const& commandLine = plan.commandLine;

    // The invocation as arguments: no shell reads the raw text, so it is split here.
    auto programArguments = std::vector<std::string> { invocation.program };
    std::ranges::move(splitArguments(invocation.rawArguments), std::back_inserter(programArguments));
    std::ranges::copy(invocation.arguments, std::back_inserter(programArguments));

    // The login shell is the child's own SHELL when it has one, else the user's.
    auto loginShell = std::string(findVariable(environment, "SHELL", false).value_or(std::string_view {}));
    if (loginShell.empty())
        if (auto const shells = loginShells(); !shells.empty())
            loginShell = shells.front();
    auto const shellArguments = std::vector<std::string> { loginShell };

    auto const environmentPointers = CStringVector(environment);
    auto lastError = std::string("No spawn attempt was made.");
    auto notice = std::string {};
    for (auto const& attempt: spawnAttempts(commandLine, _d->launch.workingDirectory.string(), loginShell))
    {
        core::log::MessageBuilder(core::log::PtyLog).append("Creating process for command line: {}", attempt.commandLine);
        // The first attempts run the invocation; the last one, when it differs, the shell alone.
        auto const& argv = attempt.commandLine == commandLine ? programArguments : shellArguments;
        // A bare name that the search did not find is not looked for in the current directory.
        auto const executable = hasDirectoryPart(argv.front()) ? std::optional { argv.front() } : findProgram(argv.front(), search);
        auto const argumentPointers = CStringVector(argv);
        auto const spawned = executable ? spawnChild(ChildSetup {
                                              .path = executable->c_str(),
                                              .argv = argumentPointers.data(),
                                              .envp = environmentPointers.data(),
                                              .directory = attempt.directory.empty() ? nullptr : attempt.directory.c_str(),
                                              .terminal = terminal.childSide(),
                                              .errorPipe = -1,
                                              .highestDescriptor = 0,
                                          })
                                        : std::unexpected(ENOENT);
        if (spawned)
        {
            _d->pid = *spawned;
            notice = attempt.notice;
            break;
        }
        lastError = posix::errorText(spawned.error());
        core::log::MessageBuilder(core::log::PtyLog).append("Failed to create process: {}", lastError);
    }
    // The child holds its side now; without this copy gone its end would never reach the reader.
    terminal.releaseChildSide();
    if (!childCreated())
        return std::unexpected(StartFailure { .error = StartError::ProcessCreationFailed,
                                              .message = "Could not create process. " + lastError });

    try
    {
        _d->watcher.emplace([this] { _d->watch(); });
    }
    catch (...)
    {
        // No watcher would ever reap it: end the child here rather than leave it running.
        _d->killChild();
        while (::waitpid(_d->pid, nullptr, 0) < 0 && errno == EINTR)
            ;
        _d->reaped = true;
        throw;
    }
    return StartOutcome { .notice = std::move(notice) };
}

std::optional<Process::ExitStatus> Process::exitStatus() const
{
    return _d->checkStatus();
}

void Process::setDrainLimit(std::chrono::milliseconds limit)
{
    KESTRANE_EXPECTS(!childCreated());
    _d->drainLimit = limit;
}

void Process::terminate()
{
    if (alive())
        _d->killChild();
}

std::vector<std::string> Process::loginShells()
{
    if (auto const shell = core::processEnvironment().get("SHELL"); shell && !shell->empty())
        return { *shell };
    if (auto shell = shellOfUser(); !shell.empty())
        return { std::move(shell) };
    return {};
}

std::filesystem::path Process::userHomeDirectory()
{
    auto const home = core::processEnvironment().get("HOME");
    return home && !home->empty() ? std::filesystem::path(*home) : std::filesystem::path("/");
}

std::string Process::userName()
{
    auto const user = core::processEnvironment().get("USER");
    return user && !user->empty() ? *user : std::string("unknown");
}

std::string signalDescription(int signal)
{
    if (auto const* description = ::sigdescr_np(signal))
        return description;
    return fmt::format("Unknown signal {}", signal);
}

} // namespace pty
