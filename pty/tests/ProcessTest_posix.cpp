// Real children on a POSIX pseudo-terminal: /bin/sh and the test child built beside this test.

#include <pty/Process.h>
#include <pty/UnixPty.h>

#include <core/log/ScopedCapture.h>

#include "PtyTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pty;
using namespace pty::test;
using namespace std::chrono_literals;

namespace
{

std::string const TestChild = KESTRANE_PTY_TEST_CHILD;

std::size_t entriesIn(char const* directory)
{
    auto count = std::size_t { 0 };
    for ([[maybe_unused]] auto const& entry: std::filesystem::directory_iterator(directory))
        ++count;
    return count;
}

std::size_t openDescriptors()
{
    // The iterator has a descriptor of its own open while it counts, which is listed too. It adds
    // the same one to a count before and a count after, so compare counts with each other and
    // don't read one as an exact number.
    return entriesIn("/proc/self/fd");
}

std::size_t threads()
{
    return entriesIn("/proc/self/task");
}

// The threads once they settle at the count expected, or after 5 s: a thread that has been joined
// can still be listed for a moment while the kernel finishes its exit.
std::size_t threadsSettledAt(std::size_t expected)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto count = threads();
    while (count != expected && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = threads();
    }
    // After the time-out this is the last count seen, so a caller that compares it with the
    // expected one fails and shows the real number.
    return count;
}

// True when this process has no child at all, running or waiting to be reaped.
bool noChildren()
{
    auto info = siginfo_t {};
    // waitid fails with ECHILD only when there is no child to wait for; with a child still
    // running, WNOHANG makes it return 0. WNOWAIT leaves a child that has exited in place, so the
    // check itself reaps nothing and can't hide a leak.
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

std::unique_ptr<Process> makeProcess(ProcessLaunch const& launch, PageSize size = pageSize(24, 80))
{
    return std::make_unique<Process>(launch, std::make_unique<UnixPty>(size), std::make_shared<NoPlacement>());
}

ProcessLaunch child(std::vector<std::string> arguments)
{
    return ProcessLaunch { .program = TestChild, .arguments = std::move(arguments) };
}

ProcessLaunch shell(std::string script)
{
    // The script travels as one argument after -c, so it needs no quoting beyond what the shell
    // itself reads.
    return ProcessLaunch { .program = "/bin/sh", .arguments = { "-c", std::move(script) } };
}

// Starts the process, reads all it writes and waits for its status.
struct Run
{
    std::string output;
    // Stays empty when the start failed, so a comparison with an expected status fails as well.
    std::optional<Process::ExitStatus> status;
};

Run runToEnd(ProcessLaunch const& launch, PageSize size = pageSize(24, 80))
{
    auto process = makeProcess(launch, size);
    auto const started = process->start();
    EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().message);
    if (!started)
        return {};
    // Reading has to come before waitForClosed(): unread output keeps the terminal from closing,
    // so with the two swapped the wait could go on with nobody left to read.
    auto output = readToEnd(*process);
    EXPECT_TRUE(output.ended) << "the output did not end; read so far: " << output.text;
    process->waitForClosed();
    return Run { .output = withoutCarriageReturns(std::move(output.text)), .status = process->exitStatus() };
}

// Sets a variable of this process for one test.
class ScopedVariable
{
  public:
    // A null value removes the variable for the length of the test. The environment belongs to the
    // whole process, so set this up before other threads that may read it are running.
    ScopedVariable(char const* name, char const* value): _name { name }
    {
        // The old value is copied at once, because the pointer from getenv may no longer be valid
        // after the setenv or unsetenv below.
        if (auto const* old = std::getenv(name))
            _old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        // An empty _old means the variable did not exist, which is not the same as an empty value:
        // the first is unset again, the second is set back to "".
        if (_old)
            ::setenv(_name.c_str(), _old->c_str(), 1);
        else
            ::unsetenv(_name.c_str());
    }

  private:
    std::string _name;
    std::optional<std::string> _old;
};

class ScratchDirectory
{
  public:
    ScratchDirectory()
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable string of our own
        // and not a temporary path's text.
        auto pattern = (std::filesystem::temp_directory_path() / "kestrane-pty-XXXXXX").string();
        _path = ::mkdtemp(pattern.data());
    }
    // Removes the files that a test made inside as well, so an object of this class has to outlive
    // the children that use the directory.
    ~ScratchDirectory() { std::filesystem::remove_all(_path); }
    [[nodiscard]] std::filesystem::path const& path() const noexcept { return _path; }

  private:
    std::filesystem::path _path;
};

} // namespace

TEST(Process, ArgumentsEnvironmentAndWorkingDirectoryArrive)
{
    auto const directory = ScratchDirectory {};
    // Three variables start out the same and are then treated in three ways: one is listed for
    // removal, one is configured with an empty value and one is left alone.
    auto const removed = ScopedVariable("KESTRANE_PTY_REMOVED", "inherited");
    auto const emptied = ScopedVariable("KESTRANE_PTY_EMPTIED", "inherited");
    auto const kept = ScopedVariable("KESTRANE_PTY_KEPT", "inherited");
    // The child works through its words in order, and "args" comes last because all words after it
    // are printed as arguments. These hold what careless quoting would damage: a blank, an empty
    // word, a quote, a final backslash, bytes outside ASCII and single quotes.
    auto launch = child({ "env", "KESTRANE_PTY_SET", "env", "KESTRANE_PTY_REMOVED", "env", "KESTRANE_PTY_EMPTIED",
                          "env", "KESTRANE_PTY_KEPT", "cwd", "args", "two words", "", "quote\"d", "back\\slash\\",
                          "\xc3\xa9t\xc3\xa9", "'single'" });
    launch.workingDirectory = directory.path();
    launch.environment = { { "KESTRANE_PTY_SET", "a=b c" }, { "KESTRANE_PTY_EMPTIED", "" } };
    launch.removedVariables = { "KESTRANE_PTY_REMOVED" };

    auto const run = runToEnd(launch);
    // The temporary directory may be reached through a symbolic link, while the child is expected
    // to print the resolved path.
    auto const canonical = std::filesystem::canonical(directory.path()).string();
    // The variable configured as "" is expected to be unset in the child, not present and empty;
    // "a=b c" shows that a '=' inside a value is kept.
    EXPECT_EQ(run.output,
              "env KESTRANE_PTY_SET: [a=b c]\n"
              "env KESTRANE_PTY_REMOVED: unset\n"
              "env KESTRANE_PTY_EMPTIED: unset\n"
              "env KESTRANE_PTY_KEPT: [inherited]\n"
              "cwd: ["
                  + canonical
                  + "]\n"
                    "arg: [two words]\n"
                    "arg: []\n"
                    "arg: [quote\"d]\n"
                    "arg: [back\\slash\\]\n"
                    "arg: [\xc3\xa9t\xc3\xa9]\n"
                    "arg: ['single']\n");
    EXPECT_EQ(run.status, Process::ExitStatus(Process::NormalExit { 0 }));
}

TEST(Process, ConfiguredTermIsIgnoredAndConfiguredPathGoesFirst)
{
    auto const term = ScopedVariable("TERM", "inherited-term");
    // Taken before the start, since the child's PATH is expected to be the configured directory, a
    // ':' and then this text.
    auto const inheritedPath = std::string(std::getenv("PATH") ? std::getenv("PATH") : "");
    auto launch = child({ "env", "TERM", "env", "PATH" });
    launch.environment = { { "TERM", "xterm-256color" }, { "PATH", "/opt/kestrane-pty-test" } };
    auto const run = runToEnd(launch);
    EXPECT_EQ(run.output,
              "env TERM: [inherited-term]\n"
              "env PATH: [/opt/kestrane-pty-test:"
                  + inheritedPath + "]\n");
}

TEST(Process, ChildHasTheTerminalAsControllingTerminalAndSeesThePageSize)
{
    // stty prints lines before columns, so a page of 33 lines and 101 columns gives "33 101".
    EXPECT_EQ(runToEnd(shell("stty size"), pageSize(33, 101)).output, "33 101\n");
    EXPECT_EQ(runToEnd(child({ "terminal" })).output,
              "isatty: 111\n"
              "controlling terminal: yes\n"
              "session leader: yes\n"
              "foreground: yes\n");
}

TEST(Process, ResizeReachesTheChildAsSigwinch)
{
    // The shell runs a trap only between commands, so the loop sleeps for 0.05 s at a time to
    // answer a resize soon. The trap's own exit ends the loop, and with it the output.
    auto process = makeProcess(shell("trap 'stty size; exit 0' WINCH; echo ready; while :; do sleep 0.05; done"));
    ASSERT_TRUE(process->start().has_value());
    // The trap is set before "ready" is printed, so the resize must wait for that text. A SIGWINCH
    // that came earlier would be ignored by default, and the loop would then run on with nothing
    // to end it.
    ASSERT_NE(readUntil(*process, "ready\r\n").text.find("ready"), std::string::npos);
    process->resizeScreen(pageSize(40, 132));
    EXPECT_EQ(process->pageSize(), pageSize(40, 132));
    auto const rest = readToEnd(*process);
    EXPECT_TRUE(rest.ended);
    // The text up to "ready" was taken by the read above, so only what the trap printed is left
    // here.
    EXPECT_EQ(withoutCarriageReturns(rest.text), "40 132\n");
}

TEST(Process, ChildGetsOnlyTheTerminalDescriptorsAndDefaultSignals)
{
    // A descriptor opened without close-on-exec, an ignored signal and a blocked one in this
    // process: none of them may reach the child.
    auto const stray = ::open("/dev/null", O_RDONLY);
    // Stops before any signal setting is changed, so leaving early has nothing to restore.
    ASSERT_GE(stray, 0);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    // An ignored signal and a blocked one both survive exec, while a handler does not. These two
    // are therefore the settings that a launch has to undo itself.
    struct sigaction previousAction = {};
    ::sigaction(SIGUSR2, &ignore, &previousAction);
    sigset_t usr1;
    sigset_t previousMask;
    ::sigemptyset(&usr1);
    ::sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &previousMask);

    // Has to run while the stray descriptor, the ignored signal and the blocked one are all still
    // in force; they are put back only after the child has ended.
    auto const run = runToEnd(child({ "descriptors", "signals" }));
    // The child reset its dispositions while it ran on this process's memory: this process's own
    // stay as they were.
    struct sigaction afterStart = {};
    ::sigaction(SIGUSR2, nullptr, &afterStart);

    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGUSR2, &previousAction, nullptr);
    ::close(stray);
    EXPECT_EQ(run.output,
              "descriptors:\n"
              "blocked:\n"
              "ignored:\n");
    // This disposition was read after the run and before the old action was restored; read any
    // later, it would show the restored one.
    EXPECT_EQ(afterStart.sa_handler, SIG_IGN);
}

TEST(Process, EverythingWrittenRightBeforeExitIsRead)
{
    // The child writes and exits at once; its exit must not cut off what it wrote.
    for (auto const bytes: { 1, 4095, 100000, 1000000 })
    {
        // "flood N" is expected to give N patterned bytes and then the 10 bytes of "flood end\n",
        // so 4095 gives 4105 in all.
        auto const run = runToEnd(child({ "flood", std::to_string(bytes) }));
        // An ASSERT, because the index used below is only valid when the length is right.
        ASSERT_EQ(run.output.size(), static_cast<std::size_t>(bytes) + std::string_view("flood end\n").size()) << bytes;
        EXPECT_TRUE(run.output.ends_with("flood end\n"));
        // The letters run through the alphabet and start again at 'a' every 4096 bytes. For 100000
        // the last index is 99999: 99999 % 4096 = 1695 and 1695 % 26 = 5, so the byte is 'f'. A
        // lost or repeated piece would most likely shift this letter.
        EXPECT_EQ(run.output[static_cast<std::size_t>(bytes) - 1], static_cast<char>('a' + (bytes - 1) % 4096 % 26));
    }
    EXPECT_EQ(runToEnd(shell("printf 'no line feed'")).output, "no line feed");
}

TEST(Process, OutputWaitsForAReaderThatComesAfterTheExit)
{
    // The reader comes long after the drain limit: what the child wrote is still all there.
    auto process = makeProcess(child({ "flood", "5000" }));
    // Set before the start, so that the limit is already in force when the child exits.
    process->setDrainLimit(20ms);
    ASSERT_TRUE(process->start().has_value());
    // Polls for the exit without reading anything, for at most 10 s; reading here would take away
    // the unread output that the test is about.
    for (auto const deadline = std::chrono::steady_clock::now() + 10s;
         process->alive() && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(process->alive());
    std::this_thread::sleep_for(300ms); // the exit watcher has passed its limit many times by now
    // The child is gone and the limit of 20 ms has long passed, but unread output still holds the
    // terminal open.
    EXPECT_FALSE(process->isClosed());
    auto const output = readToEnd(*process);
    EXPECT_EQ(output.text.size(), 5000 + std::string_view("flood end\n").size());
    EXPECT_TRUE(output.ended);
}

TEST(Process, WithNothingLeftUnreadTheDrainLimitClosesTheTerminal)
{
    // Nobody reads, and an orphan holds the terminal open: the watcher stops waiting for it.
    auto process = makeProcess(shell("sleep 5 & exit 0"));
    process->setDrainLimit(20ms);
    ASSERT_TRUE(process->start().has_value());
    // The wait runs on a thread of its own so that the test can give up on it after 10 s.
    auto closed = std::async(std::launch::async, [&] { process->waitForClosed(); });
    auto const ended = closed.wait_for(10s) == std::future_status::ready;
    // The destructor of a future from std::async waits for its task. Without this close a failed
    // test would hang there and not report.
    if (!ended)
        process->close();
    EXPECT_TRUE(ended) << "the terminal stayed open";
    EXPECT_EQ(process->exitStatus(), Process::ExitStatus(Process::NormalExit { 0 }));
}

TEST(Process, ExitCodesAndDeathBySignalAreReported)
{
    struct Case
    {
        ProcessLaunch launch;
        Process::ExitStatus status;
        // What the fmt formatter has to print for the status, such as "Killed (signal number 9)".
        std::string text;
    };
    auto const cases = std::vector<Case> {
        { shell("exit 3"), Process::NormalExit { 3 }, "3 (normal exit)" },
        { shell("exit 0"), Process::NormalExit { 0 }, "0 (normal exit)" },
        { child({ "exit", "259" }), Process::NormalExit { 3 }, "3 (normal exit)" }, // 259 & 0xFF
        { child({ "raise", "15" }), Process::SignalExit { SIGTERM }, "Terminated (signal number 15)" },
        { shell("kill -KILL $$"), Process::SignalExit { SIGKILL }, "Killed (signal number 9)" },
    };
    for (auto const& c: cases)
    {
        auto process = makeProcess(c.launch);
        ASSERT_TRUE(process->start().has_value());
        // The output is drained first, so that the wait on the next line isn't held up by
        // something unread.
        EXPECT_TRUE(readToEnd(*process).ended);
        process->waitForClosed();
        EXPECT_FALSE(process->alive());
        EXPECT_TRUE(process->isClosed());
        // Stops the test when there is no status, since the next line dereferences the optional.
        ASSERT_EQ(process->exitStatus(), c.status) << c.text;
        EXPECT_EQ(fmt::format("{}", *process->exitStatus()), c.text);
    }
}

TEST(Process, TerminateKillsALiveChildOnceAndDoesNotWait)
{
    auto process = makeProcess(child({ "sleep" }));
    EXPECT_FALSE(process->alive()) << "no child before start";
    ASSERT_TRUE(process->start().has_value());
    EXPECT_TRUE(process->alive());
    // The kill may come before the child has got as far as its sleep; the status below is SIGKILL
    // in either case.
    process->terminate();
    EXPECT_TRUE(readToEnd(*process).ended);
    process->waitForClosed();
    EXPECT_FALSE(process->alive());
    EXPECT_EQ(process->exitStatus(), Process::ExitStatus(Process::SignalExit { SIGKILL }));
    process->terminate(); // after the end: nothing
    EXPECT_EQ(process->exitStatus(), Process::ExitStatus(Process::SignalExit { SIGKILL }));
}

TEST(Process, ProgramsThatCannotStartFailWithoutLeavingAnythingBehind)
{
    auto const directory = ScratchDirectory {};
    auto const notExecutable = directory.path() / "not-executable";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // permissions change and before descriptors are counted.
    std::ofstream(notExecutable) << "#!/bin/sh\necho never\n";
    // With no execute bit set for anyone, exec is refused even for root, so the case doesn't
    // depend on who runs the test.
    std::filesystem::permissions(notExecutable, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    struct Case
    {
        std::string program;
        std::string message;
    };
    auto const cases = std::vector<Case> {
        { "/nonexistent/kestrane-program", "Could not create process. No such file or directory" },
        { "kestrane-no-such-program", "Could not create process. No such file or directory" },
        { directory.path().string(), "Could not create process. Permission denied" },
        { notExecutable.string(), "Could not create process. Permission denied" },
    };
    // Both baselines are taken after the files are made and before the first start, so that a
    // difference at the end can only come from the attempts.
    auto const descriptorsBefore = openDescriptors();
    auto const threadsBefore = threads();
    for (auto const& c: cases)
    {
        auto launch = ProcessLaunch { .program = c.program };
        // The login shell is the program itself, so no fallback to a shell is tried.
        launch.environment = { { "SHELL", c.program } };
        auto process = makeProcess(launch);
        auto const started = process->start();
        ASSERT_FALSE(started.has_value()) << c.program;
        EXPECT_EQ(started.error().error, StartError::ProcessCreationFailed);
        EXPECT_EQ(started.error().message, c.message);
        EXPECT_FALSE(process->alive());
        // Asked while the Process object still exists: a failed start has to reap its child itself
        // and not leave that to the destructor.
        EXPECT_TRUE(noChildren()) << "a child that failed to start was left unreaped";
    }
    // Each Process was destroyed at the end of its round, so descriptors counted here on top of
    // the baseline were left behind by a failed start.
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
    EXPECT_EQ(threadsSettledAt(threadsBefore), threadsBefore);
}

TEST(Process, FallbacksStartInTheCurrentDirectoryThenTheLoginShell)
{
    auto launch = child({ "cwd" });
    // The program is fine and only the directory is missing, so the second attempt runs the same
    // program where this test runs and tells so in the notice.
    launch.workingDirectory = "/nonexistent/kestrane-dir";
    auto process = makeProcess(launch);
    auto const started = process->start();
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(started->notice, "Failed to start in \"/nonexistent/kestrane-dir\". Using the current directory instead.");
    EXPECT_EQ(withoutCarriageReturns(readToEnd(*process).text),
              "cwd: [" + std::filesystem::current_path().string() + "]\n");

    auto missing = ProcessLaunch { .program = "/nonexistent/kestrane-program" };
    // SHELL is taken from the launch's own environment, which makes the fallback /bin/sh whatever
    // shell the user has.
    missing.environment = { { "SHELL", "/bin/sh" } };
    auto fallback = makeProcess(missing);
    auto const shellStarted = fallback->start();
    ASSERT_TRUE(shellStarted.has_value());
    EXPECT_EQ(shellStarted->notice, "Failed to spawn /nonexistent/kestrane-program. Using login shell /bin/sh instead.");
    // The first 7 is the length of "exit 7\n" in bytes, the second the exit code. That code coming
    // back below proves that a working shell was started.
    EXPECT_EQ(fallback->write("exit 7\n"), 7);
    EXPECT_TRUE(readToEnd(*fallback).ended);
    fallback->waitForClosed();
    EXPECT_EQ(fallback->exitStatus(), Process::ExitStatus(Process::NormalExit { 7 }));
}

TEST(Process, AProgramTextWithBlanksIsReadAsACommandLine)
{
    auto const log = core::log::ScopedCapture("pty");
    // The text splits into sh, -c, the quoted script and zero, and the configured argument "one"
    // is added at the end. sh takes the first word after the script as $0 and the next as $1,
    // hence "zero:one".
    EXPECT_EQ(runToEnd(ProcessLaunch { .program = "sh -c 'echo \"$0:$1\"' zero", .arguments = { "one" } }).output,
              "zero:one\n");
    EXPECT_TRUE(log.contains("\"sh -c 'echo \"$0:$1\"' zero\" names no program to run: read as a command line, "
                             "whose program is sh."))
        << log.text();
}

TEST(Process, AttemptsAndTheEndAreLogged)
{
    // The capture has to exist before the run, as it is asked afterwards for lines logged during
    // it.
    auto const log = core::log::ScopedCapture("pty");
    auto launch = child({ "exit", "3" });
    launch.workingDirectory = "/nonexistent/kestrane-dir";
    EXPECT_EQ(runToEnd(launch).status, Process::ExitStatus(Process::NormalExit { 3 }));
    // Two lines, because there are two attempts: one in the missing directory, which fails, and
    // one in the current directory.
    EXPECT_EQ(log.countLinesContaining("Creating process for command line: " + TestChild + " exit 3"), 2u) << log.text();
    EXPECT_TRUE(log.contains("Failed to create process: No such file or directory")) << log.text();
    EXPECT_TRUE(log.contains("Process terminated with exit code 3 (normal exit).")) << log.text();
}

TEST(Process, InputReachesTheChild)
{
    auto process = makeProcess(child({ "read" }));
    ASSERT_TRUE(process->start().has_value());
    // Ten characters and the carriage return that Enter sends make 11 bytes; the return is what
    // completes the line for the child.
    EXPECT_EQ(process->write("typed text\r"), 11);
    // A search and not a comparison, since the terminal may also echo the typed text into the
    // output.
    EXPECT_NE(withoutCarriageReturns(readToEnd(*process).text).find("read: [typed text]\n"), std::string::npos);
}

TEST(Process, AWriteToAChildThatClosedItsTerminalEndsWithEpipe)
{
    // The child runs on with nothing holding its side of the terminal open: no room ever comes,
    // and the write must neither retry at once for ever nor wait for the child to end.
    auto process = makeProcess(shell("exec 0<&- 1>&- 2>&-; exec sleep 30"));
    ASSERT_TRUE(process->start().has_value());
    // One mebibyte is far more than a terminal queues as input, so the write can't finish without
    // a reader on the child's side.
    auto const bytes = std::string(1 << 20, 'w');
    auto writer = std::async(std::launch::async, [&] {
        // errno belongs to the thread, so it is cleared and picked up inside the writer and handed
        // back with the result.
        errno = 0;
        auto const written = process->write(bytes);
        return std::pair { written, errno };
    });
    auto const ended = writer.wait_for(10s) == std::future_status::ready;
    if (!ended)
        process->close(); // lets the writer go, so that the test can report
    EXPECT_TRUE(ended) << "the write kept retrying";
    // The result is -1 and not a partial count, even if the terminal took some of the bytes before
    // it was full.
    EXPECT_EQ(writer.get(), std::pair(-1, EPIPE));
    // The child sleeps for 30 s, so the error came from its closed terminal and not from its end.
    EXPECT_TRUE(process->alive());
}

TEST(Process, ABlockedReadIsEndedByTheWakeupAndTheReaderCanCarryOn)
{
    auto process = makeProcess(child({ "read" }));
    ASSERT_TRUE(process->start().has_value());
    auto reader = std::async(std::launch::async, [&] {
        auto pool = support::BufferObjectPool<char>(1024);
        auto const buffer = pool.allocateBufferObject();
        errno = 0;
        // No time-out is given, so only output, the end or a wake-up can end this read.
        auto const result = process->read(*buffer, std::nullopt, 1024);
        return std::pair { result.has_value(), errno };
    });
    // Gives the reader time to be inside its read, so that the wake-up meets one that is really
    // waiting.
    std::this_thread::sleep_for(100ms);
    process->wakeupReader();
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    // EINTR sets a wake-up apart from the end of the output, and a reader that sees it may read
    // again, as the lines below do.
    EXPECT_EQ(reader.get(), std::pair(false, EINTR));
    EXPECT_EQ(process->write("x\r"), 2);
    EXPECT_NE(readToEnd(*process).text.find("read: [x]"), std::string::npos);
}

TEST(Process, DestroyingARunningProcessEndsAndReapsTheChild)
{
    auto const started = std::chrono::steady_clock::now();
    {
        auto process = makeProcess(child({ "sleep" }));
        ASSERT_TRUE(process->start().has_value());
    }
    // Leaving the block ran the destructor, which has to end the child and not sit out its sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    // No wait comes before this check: the child must already be reaped when the destructor
    // returns.
    EXPECT_TRUE(noChildren());
}

TEST(Process, TwoHundredChildrenLeakNoDescriptorThreadOrZombie)
{
    auto const descriptorsBefore = openDescriptors();
    auto const threadsBefore = threads();
    for (auto i = 0; i < 200; ++i)
    {
        // Even rounds end by themselves and odd ones are killed, so 100 children take each way
        // out.
        auto process = makeProcess(i % 2 == 0 ? shell("echo $$") : child({ "sleep" }));
        ASSERT_TRUE(process->start().has_value()) << i;
        if (i % 2 == 1)
            process->terminate();
        // There is no waitForClosed() here, so whatever is still running after the output ends is
        // left to the destructor at the end of the round.
        ASSERT_TRUE(readToEnd(*process).ended) << i;
    }
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
    EXPECT_EQ(threadsSettledAt(threadsBefore), threadsBefore);
    EXPECT_TRUE(noChildren());
}
