// The probe on Windows: on a pseudo console, and with its standard output on a pipe.
//
// Under wine a pseudo console's child has no standard handles bound to the console (only
// CONOUT$ and CONIN$ are), so what the probe writes to its standard output goes nowhere, and
// wine sends no close event to it either: the pseudo-console tests are skipped there. The pipe
// test runs everywhere and checks the Windows report byte for byte: the command line split by
// the system, the UTF-16 conversion, the environment block and the directory.

#include <pty/ChildEnvironment.h>
#include <pty/CommandLine.h>
#include <pty/ConPty.h>
#include <pty/Process.h>

#include <core/platform/TextConversion.h>

#include <pty/tests/PtyTestSupport.h>

#include "ProbeTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <windows.h>

using namespace marwick::test;
using namespace pty;
using namespace pty::test;
using namespace std::chrono_literals;

std::string marwick::test::probeProgram()
{
    // Built beside this program.
    wchar_t path[MAX_PATH] = {};
    auto const length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return core::platform::pathToUtf8(std::filesystem::path(std::wstring(path, length)).parent_path() / L"marwick.exe");
}

namespace
{

// Wine's ntdll exports its version; Windows' does not.
bool underWine()
{
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::unique_ptr<Process> startOnPseudoConsole(ProcessLaunch const& launch)
{
    // Wide enough that no report line wraps.
    auto process = std::make_unique<Process>(
        launch, std::make_unique<ConPty>(pageSize(24, 250)), std::make_shared<NoPlacement>());
    auto const started = process->start();
    EXPECT_TRUE(started.has_value()) << started.error().message;
    return process;
}

struct PipeRun
{
    DWORD startError = 0; // 0 when the probe started
    std::string output;
    DWORD exitCode = 0;
};

// Runs the launch with its standard output on a pipe, as the process start would on a pseudo
// console (same command line and environment), and reads until the probe has ended.
PipeRun runOnPipe(ProcessLaunch const& launch)
{
    auto const invocation = ProgramInvocation { .program = launch.program, .rawArguments = {}, .arguments = launch.arguments };
    auto commandLine = core::platform::utf8ToUtf16(commandLineOf(invocation)).value();
    auto const inherited = environmentSnapshot();
    auto const inheritedViews = std::vector<std::string_view>(inherited.begin(), inherited.end());
    auto const block = environmentBlock(childEnvironment(inheritedViews, launch.environment, launch.removedVariables)).value();

    auto security = SECURITY_ATTRIBUTES { .nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE };
    auto readEnd = HANDLE {};
    auto writeEnd = HANDLE {};
    EXPECT_TRUE(::CreatePipe(&readEnd, &writeEnd, &security, 0));
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    auto startup = STARTUPINFOW { .cb = sizeof(STARTUPINFOW) };
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    auto info = PROCESS_INFORMATION {};
    auto const created = ::CreateProcessW(nullptr,
                                          commandLine.data(),
                                          nullptr,
                                          nullptr,
                                          TRUE,
                                          CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                                          const_cast<wchar_t*>(block.c_str()),
                                          launch.workingDirectory.empty() ? nullptr : launch.workingDirectory.c_str(),
                                          &startup,
                                          &info);
    auto run = PipeRun { .startError = created ? 0 : ::GetLastError() };
    ::CloseHandle(writeEnd);
    if (created)
    {
        char chunk[4096];
        auto read = DWORD { 0 };
        while (::ReadFile(readEnd, chunk, sizeof(chunk), &read, nullptr) && read > 0)
            run.output.append(chunk, read);
        ::WaitForSingleObject(info.hProcess, INFINITE);
        ::GetExitCodeProcess(info.hProcess, &run.exitCode);
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
    }
    ::CloseHandle(readEnd);
    return run;
}

} // namespace

TEST(ProbeOnPipe, ReportsArgumentsProbeVariablesAndDirectoryByteForByte)
{
    auto const directory = ScratchDirectory(L"dir with blank \u00fc");
    auto const full = fullLaunch(directory.path(), core::platform::pathToUtf8(directory.path()));
    auto const run = runOnPipe(full.launch);
    ASSERT_EQ(run.startError, 0u);
    EXPECT_EQ(core::platform::escapeBytes(run.output), core::platform::escapeBytes(full.report));
    EXPECT_EQ(run.exitCode, 0u);
}

TEST(ProbeOnPipe, WithoutArgumentsOrVariablesADirectoryOfAnyLengthIsTheWholeReport)
{
    // Longer than the probe's first buffer of 1,040 characters.
    auto nested = std::filesystem::path {};
    for (auto i = 0; i < 6; ++i)
        nested /= std::wstring(200, static_cast<wchar_t>(L'a' + i));
    auto const directory = ScratchDirectory(nested);
    auto launch = probeLaunch();
    launch.workingDirectory = directory.path();
    auto const run = runOnPipe(launch);
    if (run.startError == ERROR_PATH_NOT_FOUND || run.startError == ERROR_DIRECTORY)
        GTEST_SKIP() << "this system refuses a current directory this long (wine, and Windows without long paths)";
    ASSERT_EQ(run.startError, 0u);
    EXPECT_EQ(core::platform::escapeBytes(run.output),
              core::platform::escapeBytes(directoryLine(core::platform::pathToUtf8(directory.path())) + std::string(Script)));
}

TEST(ProbeOnPseudoConsole, ReportLinesAndMarksArrive)
{
    if (underWine())
        GTEST_SKIP() << "wine leaves a pseudo console's child without standard handles: the probe's output goes nowhere";
    auto const directory = ScratchDirectory(L"dir with blank \u00fc");
    auto const full = fullLaunch(directory.path(), core::platform::pathToUtf8(directory.path()));
    auto const process = startOnPseudoConsole(full.launch);
    auto const output = readUntil(*process, EndMarker, 30s).text;
    // The console renders the lines anew, so each report line is looked for without its line
    // end; the marks must pass it unchanged.
    auto expected = std::vector<std::string> {};
    auto const report = std::string_view(full.report).substr(0, full.report.size() - Script.size());
    for (auto begin = std::size_t { 0 }, end = report.find("\r\n"); end != std::string::npos; begin = end + 2, end = report.find("\r\n", begin))
        expected.emplace_back(report.substr(begin, end - begin));
    for (auto const* mark: { "\x1b]133;A\x1b\\", "\x1b]133;B\x1b\\", "\x1b]133;C;cmdline_url=echo%20hi\x1b\\", "\x1b]133;D;0\x1b\\" })
        expected.emplace_back(mark);
    for (auto const& text: expected)
        EXPECT_NE(output.find(text), std::string::npos) << core::platform::escapeBytes(text) << " in " << core::platform::escapeBytes(output);
}

TEST(ProbeOnPseudoConsole, ClosingTheConsoleEndsItAtOnceOrWithTheLingerFlagTwoSecondsLater)
{
    if (underWine())
        GTEST_SKIP() << "wine leaves a pseudo console's child without standard handles and sends it no close event";
    for (auto const linger: { false, true })
    {
        auto const process = startOnPseudoConsole(probeLaunch(linger ? std::vector<std::string> { "--linger-on-close" } : std::vector<std::string> {}));
        // The handler is in place before the report ends.
        ASSERT_NE(readUntil(*process, EndMarker, 30s).text.find(EndMarker), std::string::npos);
        process->close();
        if (linger)
        {
            std::this_thread::sleep_for(500ms);
            EXPECT_TRUE(process->alive()) << "ended before its two seconds";
        }
        // Ended by the close, not by its own end three or sixty seconds later with code 0.
        ASSERT_TRUE(waitForExit(*process)) << linger;
        EXPECT_NE(process->exitStatus(), Process::ExitStatus(Process::NormalExit { 0 })) << linger;
    }
}
