// The probe on a POSIX pseudo-terminal. It clears the terminal's output processing for its
// report, so every byte arrives as written and the report is compared whole.

#include <pty/Process.h>
#include <pty/UnixPty.h>

#include <core/platform/TextConversion.h>

#include <pty/tests/PtyTestSupport.h>

#include "ProbeTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace marwick::test;
using namespace pty;
using namespace pty::test;
using namespace std::chrono_literals;

std::string marwick::test::probeProgram()
{
    return KESTRANE_MARWICK;
}

namespace
{

std::unique_ptr<Process> start(ProcessLaunch const& launch)
{
    auto process = std::make_unique<Process>(
        launch, std::make_unique<UnixPty>(pageSize(24, 80)), std::make_shared<NoPlacement>());
    auto const started = process->start();
    EXPECT_TRUE(started.has_value()) << started.error().message;
    return process;
}

} // namespace

TEST(Probe, ReportsArgumentsProbeVariablesAndDirectoryByteForByte)
{
    auto const directory = ScratchDirectory("dir with blank ü");
    auto const full = fullLaunch(directory.path(), directory.path().native());
    auto const process = start(full.launch);
    auto const output = readToEnd(*process, 20s);
    EXPECT_EQ(core::platform::escapeBytes(output.text), core::platform::escapeBytes(full.report));
    // The upper-case flag did not make it linger for a minute.
    EXPECT_TRUE(output.ended);
    process->waitForClosed();
    EXPECT_EQ(process->exitStatus(), Process::ExitStatus(Process::NormalExit { 0 }));
}

TEST(Probe, WithoutArgumentsOrVariablesADirectoryOfAnyLengthIsTheWholeReport)
{
    // Longer than the probe's first buffer of 1,040 bytes.
    auto nested = std::filesystem::path {};
    for (auto i = 0; i < 6; ++i)
        nested /= std::string(200, static_cast<char>('a' + i));
    auto const directory = ScratchDirectory(nested);
    ASSERT_GT(directory.path().native().size(), 1040u);
    auto launch = probeLaunch();
    launch.workingDirectory = directory.path();

    auto const process = start(launch);
    auto const output = readUntil(*process, EndMarker);
    EXPECT_EQ(core::platform::escapeBytes(output.text),
              core::platform::escapeBytes(directoryLine(directory.path().native()) + std::string(Script)));
}

TEST(Probe, AHangUpEndsItAtOnceOrWithTheLingerFlagTwoSecondsLater)
{
    for (auto const linger: { false, true })
    {
        auto const process = start(probeLaunch(linger ? std::vector<std::string> { "--linger-on-close" } : std::vector<std::string> {}));
        // The handler is in place before the report ends.
        ASSERT_NE(readUntil(*process, EndMarker).text.find(EndMarker), std::string::npos);
        process->close();
        if (linger)
        {
            std::this_thread::sleep_for(500ms);
            EXPECT_TRUE(process->alive()) << "ended before its two seconds";
        }
        // Ended by the hang-up, not by its own end three or sixty seconds later.
        ASSERT_TRUE(waitForExit(*process)) << linger;
        EXPECT_EQ(process->exitStatus(), Process::ExitStatus(Process::SignalExit { SIGHUP })) << linger;
    }
}
