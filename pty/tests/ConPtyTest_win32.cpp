// The Windows pseudo console and its processes. These run under wine in CI, whose pseudo
// console differs from Windows' in ways the tests allow for:
// - a child's standard handles are not bound to the pseudo console (only CONOUT$ and CONIN$
//   are), so the test child writes to the console itself, and the test of a program that writes
//   to its standard output (cmd's echo) is skipped under wine;
// - ResizePseudoConsole is not implemented, so under wine the resize test checks the failure
//   path instead;
// - the console renders what the child wrote as screen updates with VT sequences (on Windows
//   too), so output is checked by the texts it must contain, not byte for byte.

#include <pty/ConPty.h>
#include <pty/Process.h>

#include <core/log/ScopedCapture.h>
#include <core/platform/TextConversion.h>

#include "PtyTestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace pty;
using namespace pty::test;
using namespace std::chrono_literals;

namespace
{

using Clock = std::chrono::steady_clock;

// The test child is built beside this program.
std::string testChild()
{
    wchar_t path[MAX_PATH] = {};
    auto const length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    auto directory = std::filesystem::path(std::wstring(path, length)).parent_path();
    return core::platform::pathToUtf8(directory / L"pty_test_child.exe");
}

std::unique_ptr<Process> makeProcess(ProcessLaunch const& launch, PageSize size = pageSize(24, 80))
{
    return std::make_unique<Process>(launch, std::make_unique<ConPty>(size), std::make_shared<NoPlacement>());
}

ProcessLaunch child(std::vector<std::string> arguments)
{
    return ProcessLaunch { .program = testChild(), .arguments = std::move(arguments) };
}

struct ReadOutcome
{
    std::string data;
    int error = 0;
};

ReadOutcome readOnce(Pty& pty, std::optional<std::chrono::milliseconds> timeout)
{
    auto pool = support::BufferObjectPool<char>(4096);
    auto const buffer = pool.allocateBufferObject();
    errno = 0;
    auto const result = pty.read(*buffer, timeout, 4096);
    return result ? ReadOutcome { .data = std::string(result->data), .error = 0 } : ReadOutcome { .data = {}, .error = errno };
}

// Wine's ntdll exports its version; Windows' does not.
bool underWine()
{
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Reads what the console has to say right after its start, so that later reads see only what
// a test provokes.
void settle(Pty& pty)
{
    while (readOnce(pty, 300ms).error == 0)
        ;
}

} // namespace

TEST(ConPty, BeforeStartNothingIsLive)
{
    auto pty = ConPty(pageSize(24, 80));
    EXPECT_TRUE(pty.isClosed());
    EXPECT_EQ(readOnce(pty, 0ms).error, EPIPE);
    errno = 0;
    EXPECT_EQ(pty.write("x"), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_EQ(pty.slave().write("x"), -1);
    pty.resizeScreen(pageSize(30, 100));
    EXPECT_EQ(pty.pageSize(), pageSize(30, 100));
    pty.waitForClosed(); // nothing live: returns at once
}

TEST(ConPty, SizesOutsideTheConsoleRangeAreClamped)
{
    // Console coordinates are 16-bit signed: 70000 must not wrap to 4464.
    auto pty = ConPty(pageSize(-5, 10));
    EXPECT_EQ(pty.pageSize(), pageSize(0, 10));
    pty.resizeScreen(pageSize(70000, 70000));
    EXPECT_EQ(pty.pageSize(), pageSize(32767, 32767));
}

TEST(ConPty, ReadTimeOutsAndTheStickyWakeup)
{
    auto pty = ConPty(pageSize(24, 80));
    ASSERT_TRUE(pty.start().has_value());
    EXPECT_FALSE(pty.isClosed());
    settle(pty);

    auto const pollStart = Clock::now();
    EXPECT_EQ(readOnce(pty, 0ms).error, EAGAIN);
    EXPECT_LT(Clock::now() - pollStart, 1s) << "a poll must not wait";
    // A short time-out runs on its own timer; a later, longer wait still waits its whole limit.
    EXPECT_EQ(readOnce(pty, 1ms).error, EAGAIN);
    auto const waitStart = Clock::now();
    EXPECT_EQ(readOnce(pty, 50ms).error, EAGAIN);
    EXPECT_GE(Clock::now() - waitStart, 40ms);

    pty.wakeupReader();
    EXPECT_EQ(readOnce(pty, 0ms).error, EAGAIN) << "a poll does not take the wake-up";
    auto const wokenStart = Clock::now();
    EXPECT_EQ(readOnce(pty, std::nullopt).error, EINTR);
    EXPECT_LT(Clock::now() - wokenStart, 1s);
    EXPECT_EQ(readOnce(pty, 30ms).error, EAGAIN) << "the wake-up was taken";
}

TEST(ConPty, WakeupAndCloseEndAReadWaitingWithoutLimit)
{
    auto pty = ConPty(pageSize(24, 80));
    ASSERT_TRUE(pty.start().has_value());
    settle(pty);

    auto woken = std::async(std::launch::async, [&] { return readOnce(pty, std::nullopt); });
    std::this_thread::sleep_for(100ms);
    pty.wakeupReader();
    ASSERT_EQ(woken.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(woken.get().error, EINTR);

    auto closed = std::async(std::launch::async, [&] { return readOnce(pty, std::nullopt); });
    std::this_thread::sleep_for(100ms);
    auto const closeStart = Clock::now();
    pty.close();
    EXPECT_LT(Clock::now() - closeStart, 3s);
    ASSERT_EQ(closed.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(closed.get().error, EINTR);
    EXPECT_TRUE(pty.isClosed());
    EXPECT_EQ(readOnce(pty, std::nullopt).error, EPIPE);
    EXPECT_EQ(pty.write("late"), -1);
    pty.close(); // again: nothing happens
}

TEST(ConPty, AWriteAfterTheConsoleClosedEndsWithEpipe)
{
    // Nothing reads the input pipe once the console is gone: the write fails at once instead of
    // waiting for room.
    auto pty = ConPty(pageSize(24, 80));
    ASSERT_TRUE(pty.start().has_value());
    settle(pty);
    pty.closePseudoConsoleKeepingOutput();
    auto const bytes = std::string(1 << 20, 'w');
    auto writer = std::async(std::launch::async, [&] {
        errno = 0;
        auto const written = pty.write(bytes);
        return std::pair { written, errno };
    });
    auto const ended = writer.wait_for(10s) == std::future_status::ready;
    if (!ended)
        pty.close(); // lets the writer go, so that the test can report
    EXPECT_TRUE(ended) << "the write kept waiting";
    EXPECT_EQ(writer.get(), std::pair(-1, EPIPE));
}

TEST(ConPty, ResizeOfALiveConsoleIsRecordedOrFailsWithItsHresult)
{
    auto pty = ConPty(pageSize(24, 80));
    ASSERT_TRUE(pty.start().has_value());
    if (!underWine())
    {
        pty.resizeScreen(pageSize(40, 132));
        EXPECT_EQ(pty.pageSize(), pageSize(40, 132));
        return;
    }
    // Wine's ResizePseudoConsole answers E_NOTIMPL: the failure path, which keeps the old size.
    try
    {
        pty.resizeScreen(pageSize(40, 132));
        ADD_FAILURE() << "wine's ResizePseudoConsole succeeded";
    }
    catch (std::runtime_error const& error)
    {
        EXPECT_TRUE(std::string_view(error.what()).ends_with(" (HRESULT 0x80004001)")) << error.what();
    }
    EXPECT_EQ(pty.pageSize(), pageSize(24, 80));
}

TEST(ConPtyProcess, ArgumentsEnvironmentAndWorkingDirectoryArrive)
{
    auto const directory = std::filesystem::temp_directory_path();
    auto launch = child({ "env", "KESTRANE_PTY_SET", "env", "KESTRANE_PTY_GONE", "cwd", "args", "two words", "",
                          "quote\"d", R"(back\slash\)" });
    launch.workingDirectory = directory;
    launch.environment = { { "KESTRANE_PTY_SET", "a=b c" }, { "KESTRANE_PTY_GONE", "" } };
    auto process = makeProcess(launch);
    auto const started = process->start();
    ASSERT_TRUE(started.has_value()) << started.error().message;
    EXPECT_EQ(started->notice, "");
    auto const output = readToEnd(*process);
    EXPECT_TRUE(output.ended);
    for (auto const* expected: { "env KESTRANE_PTY_SET: [a=b c]", "env KESTRANE_PTY_GONE: unset", "arg: [two words]",
                                 "arg: []", "arg: [quote\"d]", R"(arg: [back\slash\])" })
        EXPECT_NE(output.text.find(expected), std::string::npos) << expected << " in " << core::platform::escapeBytes(output.text);
    auto const cwd = "cwd: [" + core::platform::pathToUtf8(directory);
    EXPECT_NE(output.text.find(cwd.substr(0, cwd.find_last_not_of('\\') + 1)), std::string::npos) << core::platform::escapeBytes(output.text);
}

TEST(ConPtyProcess, StandardOutputOfAConsoleProgramArrives)
{
    if (underWine())
        GTEST_SKIP() << "wine binds a pseudo console's child to the console but not its standard handles, "
                        "so what cmd echoes goes nowhere";
    auto process = makeProcess(ProcessLaunch { .program = "cmd.exe", .arguments = { "/c", "echo from cmd" } });
    ASSERT_TRUE(process->start().has_value());
    auto const output = readToEnd(*process);
    EXPECT_NE(output.text.find("from cmd"), std::string::npos) << core::platform::escapeBytes(output.text);
}

TEST(ConPtyProcess, TheLastOutputBeforeExitIsDelivered)
{
    for (auto const lines: { "0", "50" })
    {
        auto process = makeProcess(child({ "flood", lines }));
        ASSERT_TRUE(process->start().has_value());
        auto const output = readToEnd(*process);
        EXPECT_TRUE(output.ended);
        EXPECT_NE(output.text.find("flood end"), std::string::npos) << lines << ": " << core::platform::escapeBytes(output.text);
        process->waitForClosed();
        EXPECT_TRUE(process->isClosed());
    }
}

TEST(ConPtyProcess, OutputWaitsForAReaderThatComesAfterTheExit)
{
    // The reader comes long after the drain limit: what the child wrote is still there.
    auto process = makeProcess(child({ "say", "last words" }));
    process->setDrainLimit(20ms);
    ASSERT_TRUE(process->start().has_value());
    for (auto const deadline = Clock::now() + 10s; process->alive() && Clock::now() < deadline;)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(process->alive());
    std::this_thread::sleep_for(300ms); // the exit watcher has passed its limit many times by now
    auto const output = readToEnd(*process);
    EXPECT_NE(output.text.find("last words"), std::string::npos) << core::platform::escapeBytes(output.text);
    EXPECT_TRUE(output.ended);
}

TEST(ConPtyProcess, ExitCodesIncludingStillActiveAreReported)
{
    for (auto const code: { 3, 0, 259 })
    {
        auto process = makeProcess(child({ "exit", std::to_string(code) }));
        ASSERT_TRUE(process->start().has_value());
        EXPECT_TRUE(readToEnd(*process).ended);
        process->waitForClosed();
        EXPECT_FALSE(process->alive()) << code;
        ASSERT_EQ(process->exitStatus(), Process::ExitStatus(Process::NormalExit { code }));
        EXPECT_EQ(fmt::format("{}", *process->exitStatus()), fmt::format("{} (normal exit)", code));
    }
}

TEST(ConPtyProcess, TerminateEndsTheChildWithExitCodeOne)
{
    auto process = makeProcess(child({ "sleep" }));
    EXPECT_FALSE(process->alive());
    ASSERT_TRUE(process->start().has_value());
    EXPECT_TRUE(process->alive());
    process->terminate();
    EXPECT_TRUE(readToEnd(*process).ended);
    EXPECT_EQ(process->exitStatus(), Process::ExitStatus(Process::NormalExit { 1 }));
    process->terminate(); // after the end: nothing
}

TEST(ConPtyProcess, InputReachesTheChild)
{
    auto process = makeProcess(child({ "read" }));
    ASSERT_TRUE(process->start().has_value());
    auto const ready = readUntil(*process, "ready", 30s);
    ASSERT_NE(ready.text.find("ready"), std::string::npos) << core::platform::escapeBytes(ready.text);
    EXPECT_EQ(process->write("typed\r"), 6);
    auto const output = readToEnd(*process, 30s);
    EXPECT_NE(output.text.find("read: [typed]"), std::string::npos) << core::platform::escapeBytes(output.text);
}

TEST(ConPtyProcess, StartFallbacksAndFailures)
{
    // A missing working directory: the second attempt runs in the current directory.
    auto launch = child({ "say", "started" });
    launch.workingDirectory = R"(C:\kestrane-no-such-directory)";
    auto process = makeProcess(launch);
    auto const started = process->start();
    ASSERT_TRUE(started.has_value()) << started.error().message;
    EXPECT_EQ(started->notice, R"(Failed to start in "C:\kestrane-no-such-directory". Using the current directory instead.)");
    EXPECT_NE(readToEnd(*process).text.find("started"), std::string::npos);

    // A program that does not exist: the login shell is tried last. Whether it exists depends
    // on the system (wine has none), so either outcome is checked for its texts.
    auto missing = makeProcess(ProcessLaunch { .program = R"(C:\kestrane-no-such-program.exe)" });
    if (auto const shell = missing->start())
    {
        EXPECT_EQ(shell->notice,
                  R"(Failed to spawn C:\kestrane-no-such-program.exe. Using login shell powershell.exe instead.)");
        missing->terminate();
    }
    else
    {
        EXPECT_EQ(shell.error().error, StartError::ProcessCreationFailed);
        EXPECT_TRUE(shell.error().message.starts_with("Could not create process. ")) << shell.error().message;
        EXPECT_GT(shell.error().message.size(), std::string_view("Could not create process. ").size());
        EXPECT_FALSE(missing->alive());
    }

    // Configured text that is not UTF-8 fails before any process is made.
    auto invalid = child({ "say", "never" });
    invalid.environment = { { "KESTRANE_PTY_BAD", "\xff" } };
    auto refused = makeProcess(invalid);
    auto const failed = refused->start();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().error, StartError::ProcessCreationFailed);
    EXPECT_EQ(failed.error().message, "The environment configured for it is not UTF-8.");
    EXPECT_FALSE(refused->alive());
    EXPECT_FALSE(refused->isClosed()) << "the pseudo console started before the environment was built";
}

TEST(ConPtyProcess, DestroyingARunningProcessReturnsPromptly)
{
    auto const start = Clock::now();
    {
        auto process = makeProcess(child({ "sleep" }));
        ASSERT_TRUE(process->start().has_value());
    }
    EXPECT_LT(Clock::now() - start, 10s);
}

TEST(ConPtyProcess, BindingStartAndEndAreLogged)
{
    auto const log = core::log::ScopedCapture("pty");
    {
        auto process = makeProcess(child({ "exit", "3" }));
        ASSERT_TRUE(process->start().has_value());
        EXPECT_TRUE(readToEnd(*process).ended);
        process->waitForClosed();
    }
    // No conpty.dll lies beside this test program: the system's functions are bound.
    EXPECT_EQ(log.lines().front(), "Using Windows system API for pseudoconsole") << log.text();
    EXPECT_TRUE(log.contains("Starting ConPTY"));
    EXPECT_TRUE(log.contains("Creating process for command line: " + testChild() + " exit 3")) << log.text();
    EXPECT_TRUE(log.contains("Process terminated with exit code 3 (normal exit).")) << log.text();
    EXPECT_TRUE(log.contains("ConPty.close()"));
    EXPECT_EQ(log.lines().back(), "ConPty.close()") << "destruction logs, then closes" << log.text();
    EXPECT_TRUE(log.contains("~ConPty()"));
}
