/*
 * Runs PtySession against real /bin/sh children on a pseudo-terminal. A session started with true
 * is driven: the test calls readStep, feeds the bytes to the engine itself and sees the prompt
 * hits. A session started with false reads and parses on its own thread, and the test only sends
 * bytes, waits and looks at the screen. Tests that leave a child sleeping or a shell open call
 * stop before the final wait.
 */
#include <kestrane/PtySession.h>

#include <pty/Process.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>

using namespace kestrane;
using namespace std::chrono_literals;

namespace
{
pty::ProcessLaunch shell(std::string script)
{
    return pty::ProcessLaunch { .program = "/bin/sh", .arguments = { "-c", std::move(script) } };
}

// The long default keeps a slow machine from turning a pause of the child into a timed-out read; a
// test about silence passes a short one.
SessionOptions options(std::chrono::milliseconds silence = 5000ms)
{
    auto result = SessionOptions {};
    result.silenceLimit = silence;
    return result;
}

// Everything a driven session reads until the child's output ends, each chunk fed to the engine.
struct DrivenRead
{
    std::string bytes;
    std::vector<size_t> hitOffsets; // where each hit ends, counted from the start of all bytes
};

// Hits are relative to their chunk, so the size of the bytes gathered before it is added first and
// the chunk is appended afterwards. Reversing the two would shift each offset by the chunk's
// length.
DrivenRead readToEnd(PtySession& session)
{
    auto read = DrivenRead {};
    // The bound keeps a child that never ends its output from holding the test forever.
    for (auto step = 0; step < 1000; ++step)
    {
        auto const result = session.readStep();
        for (auto const& hit: result.hits)
            read.hitOffsets.push_back(read.bytes.size() + hit.end);
        read.bytes += result.bytes;
        session.writeToScreen(result.bytes);
        if (result.ended)
            break;
    }
    return read;
}
} // namespace

TEST(PtySession, DrivenReadsFindAPromptSplitAcrossReadsOnceAndTheAnswerReachesTheChild)
{
    // The pause between the two printf calls lets "Push <RET" arrive in one read and "URN>" in a
    // later one.
    auto session = PtySession(shell("printf 'one Push <RET'; sleep 0.3; printf 'URN> two\\n'; read answer; printf 'got:%s.' \"$answer\""), options());
    // The session takes a span, which owns nothing, and is declared before this array; static
    // storage keeps the needles alive for longer than the session.
    static constexpr auto needles = std::array<std::string_view, 2> { "Push <RETURN>", "two" };
    session.setPromptNeedles(needles);
    EXPECT_EQ(session.start(true), "");

    auto bytes = std::string {};
    auto hits = std::vector<std::pair<size_t, size_t>> {};
    while (hits.size() < 2)
    {
        auto const result = session.readStep();
        ASSERT_FALSE(result.ended) << bytes;
        for (auto const& hit: result.hits)
            hits.emplace_back(bytes.size() + hit.end, hit.needle);
        bytes += result.bytes;
        session.writeToScreen(result.bytes);
    }
    // "one " has 4 bytes and the first needle 13, so it ends at 17; a space and "two" bring the
    // second end to 21.
    EXPECT_EQ(bytes.substr(0, 21), "one Push <RETURN> two");
    EXPECT_EQ(hits, (std::vector<std::pair<size_t, size_t>> { { 17, 0 }, { 21, 1 } }));

    // The line feed completes the line that the child's read command waits for.
    session.sendRaw("yes\n");
    auto const rest = readToEnd(session);
    EXPECT_NE(rest.bytes.find("got:yes."), std::string::npos) << rest.bytes;
    EXPECT_TRUE(rest.hitOffsets.empty());
    EXPECT_EQ(session.waitUntilDone(5s, std::nullopt), WaitOutcome::Done);
    EXPECT_NE(session.screenText().find("got:yes."), std::string::npos);
}

TEST(PtySession, ADrivenReadThatTimesOutHasNotEnded)
{
    auto session = PtySession(shell("sleep 30"), options(50ms));
    session.setPromptNeedles({});
    session.start(true);
    // The child sleeps for 30 seconds and the silence limit is 50 ms, so the read returns empty.
    // The ended flag stays false, which is how a caller tells a silent child from a finished one.
    auto const result = session.readStep();
    EXPECT_EQ(result.bytes, "");
    EXPECT_FALSE(result.ended);
    EXPECT_TRUE(session.stillRunning());
    session.stop();
    EXPECT_EQ(session.waitUntilDone(5s, std::nullopt), WaitOutcome::Done);
}

TEST(PtySession, TheReaderThreadParsesWhileRawBytesReachTheChildAndTheLastOutputBeforeTheEndIsShown)
{
    // The child prints what it was sent, then many lines, and exits at once: its last line is on
    // the screen when the wait ends.
    auto session = PtySession(shell("stty -echo; printf 'ready\\n'; read answer; "
                                    "i=0; while [ $i -lt 300 ]; do echo line$i; i=$((i+1)); done; printf 'got:%s.' \"$answer\""),
                              options());
    session.start(false);
    // Sent without waiting for "ready": the terminal holds the input until the child reads it.
    session.sendRaw("hello\n");
    EXPECT_EQ(session.waitUntilDone(10s, std::nullopt), WaitOutcome::Done);
    session.stop();
    auto const text = session.screenText();
    // The loop counts from 0, so line299 is the last of the 300 lines.
    EXPECT_NE(text.find("line299"), std::string::npos) << text;
    EXPECT_NE(text.find("got:hello."), std::string::npos) << text;
}

TEST(PtySession, AThreadedWaitEndsOnSilenceOrTheLimitAndStopEndsTheChild)
{
    auto session = PtySession(shell("printf ready; sleep 30"), options());
    session.start(false);
    // No silence limit is given, so only the time limit can end this wait. The next one allows 10
    // seconds but ends after 200 ms without output.
    EXPECT_EQ(session.waitUntilDone(100ms, std::nullopt), WaitOutcome::TimeLimit);
    EXPECT_EQ(session.waitUntilDone(10s, 200ms), WaitOutcome::Silent);
    EXPECT_TRUE(session.stillRunning());
    session.stop(); // the child ends, though stop does not wait for it
    EXPECT_EQ(session.waitUntilDone(5s, std::nullopt), WaitOutcome::Done);
    EXPECT_NE(session.screenText().find("ready"), std::string::npos);
    session.stop(); // again: nothing left to end
}

TEST(PtySession, AStartThatFellBackSaysSo)
{
    // The program does not exist, so the child is the shell named by SHELL in the launch
    // environment, and start reports the change in its result instead of failing.
    auto launch = pty::ProcessLaunch { .program = "/nonexistent/kestrane-test-program", .environment = { { "SHELL", "/bin/sh" } } };
    auto session = PtySession(launch, options());
    EXPECT_EQ(session.start(true), "Failed to spawn /nonexistent/kestrane-test-program. Using login shell /bin/sh instead.");
    // The shell that took the program's place would wait for input, so it has to be stopped before
    // the wait.
    session.stop();
    EXPECT_EQ(session.waitUntilDone(5s, std::nullopt), WaitOutcome::Done);
}

TEST(PtySession, StartFailuresFormatAsErrorAndMessage)
{
    struct Case
    {
        pty::StartFailure failure;
        std::string_view expected;
    };
    // An empty message drops the colon as well, and a value without an enumerator reads as
    // "unknown error".
    auto const cases = std::array {
        Case { { pty::StartError::PtyAllocationFailed, "no more ptys" }, "PTY allocation failed: no more ptys" },
        Case { { pty::StartError::PtyAllocationFailed, "" }, "PTY allocation failed" },
        Case { { pty::StartError::ProcessCreationFailed, "x" }, "process creation failed: x" },
        Case { { pty::StartError::ConnectionFailed, "" }, "connection failed" },
        Case { { static_cast<pty::StartError>(9), "y" }, "unknown error: y" },
    };
    for (auto const& testCase: cases)
        EXPECT_EQ(fmt::format("{}", testCase.failure), testCase.expected);
}
