// The Terminal over a real child on a POSIX pseudo-terminal.

#include "TerminalTestSupport.h"

#include <pty/Process.h>
#include <pty/ProcessPlacement.h>
#include <pty/UnixPty.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace vtengine::test
{
namespace
{

struct ChildTerminal
{
    RecordingEvents events;
    MapEnvironment environment;
    pty::Process* process = nullptr;
    std::unique_ptr<Terminal> terminal;

    ChildTerminal(std::string script, Settings settings)
    {
        auto child = std::make_unique<pty::Process>(
            pty::ProcessLaunch { .program = "/bin/sh", .arguments = { "-c", std::move(script) } },
            std::make_unique<pty::UnixPty>(settings.pageSize), std::make_shared<pty::NoPlacement>());
        process = child.get();
        terminal = std::make_unique<Terminal>(events, environment, core::platform::nativeFileSystem(), std::move(child),
                                              std::move(settings), TerminalClocks {});
        auto const started = process->start();
        EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().message);
    }

    // Loops the read step until the child's output ends; false when that took too long.
    bool readToEnd(std::chrono::seconds limit = 20s)
    {
        auto const deadline = std::chrono::steady_clock::now() + limit;
        while (terminal->processInputOnce())
            if (std::chrono::steady_clock::now() > deadline)
                return false;
        return true;
    }
};

// A raw terminal passes the child's bytes through unchanged and echoes nothing.
std::string const Raw = "stty raw -echo; ";

TEST(TerminalChild, GivesTheScreenOfWriteToScreenForTheSameBytes)
{
    auto const settings = settingsOfSize(8, 30, 20);
    auto const bytes = std::string("\x1b[1;32mgreen\x1b[0m plain\r\n\xe4\xb8\xad wide\r\n\x1b[3;5Hmoved\x1b[K") + std::string(100, 'w')
                       + "\r\nlast";
    auto child = ChildTerminal { Raw + "printf '%s' '" + bytes + "'", settings };
    ASSERT_TRUE(child.readToEnd());

    auto const reference = makeTerminal(settings);
    reference->writeToScreen(bytes);
    EXPECT_EQ(screenSnapshot(child.terminal->primaryScreen()), screenSnapshot(reference->primaryScreen()));
}

// The replies reach the child in order: it reads them back and prints them in hexadecimal.
TEST(TerminalChild, RepliesReachTheChildInOrder)
{
    auto const queries = std::string("\x1b[c\x1b[6n\x1b[5n");
    auto const reference = makeTerminal(Settings {});
    reference->writeToScreen(queries);
    auto const replies = reference->takePendingOutput();
    ASSERT_FALSE(replies.empty());

    auto child = ChildTerminal { Raw + "printf '\\033[c\\033[6n\\033[5n'; dd bs=1 count=" + std::to_string(replies.size())
                                     + " 2>/dev/null | od -An -tx1 | tr -d ' \\n'; printf '\\r\\n'",
                                 settingsOfSize(5, 120) };
    ASSERT_TRUE(child.readToEnd());
    auto hex = std::string {};
    for (unsigned char const byte: replies)
        hex += fmt::format("{:02x}", byte);
    EXPECT_EQ(pageRows(child.terminal->primaryScreen())[0].substr(0, hex.size()), hex);
}

// A child that floods its output and never reads its input cannot stall the reader, however
// much input waits for it.
TEST(TerminalChild, AChildThatNeverReadsCannotStallTheReader)
{
    auto child = ChildTerminal { Raw + "i=0; while [ $i -lt 200 ]; do printf '%0200d\\r\\n' $i; i=$((i+1)); done", settingsOfSize(10, 80) };
    auto const input = std::string(1 << 20, 'k');
    child.terminal->sendRawInput(input);
    EXPECT_TRUE(child.terminal->hasInput()) << "the child's input cannot take a mebibyte";
    ASSERT_TRUE(child.readToEnd());
    EXPECT_NE(pageRows(child.terminal->primaryScreen())[8].find("199"), std::string::npos);
}

} // namespace
} // namespace vtengine::test
