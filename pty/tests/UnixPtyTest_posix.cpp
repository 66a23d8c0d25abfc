// The read, write, close and resize contract of the POSIX pseudo-terminal, driven from the
// child's side of the terminal directly (no child process).

#include <pty/UnixPty.h>

#include "PtyTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <thread>
#include <vector>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace pty;
using namespace pty::test;
using namespace std::chrono_literals;

namespace
{

using Clock = std::chrono::steady_clock;

struct ReadOutcome
{
    std::string data;
    int error = 0; // 0 when data came
};

struct StartedPty
{
    StartedPty(): pty(pageSize(24, 80))
    {
        auto const started = pty.start();
        EXPECT_TRUE(started.has_value());
        // Raw mode on the child's side: bytes pass unchanged in both directions.
        auto modes = termios {};
        ::tcgetattr(pty.childSide(), &modes);
        ::cfmakeraw(&modes);
        ::tcsetattr(pty.childSide(), TCSANOW, &modes);
    }

    ReadOutcome read(std::optional<std::chrono::milliseconds> timeout, std::size_t size = 16384)
    {
        errno = 0;
        auto const result = pty.read(*buffer, timeout, size);
        if (!result)
            return ReadOutcome { .data = {}, .error = errno };
        return ReadOutcome { .data = std::string(result->data), .error = 0 };
    }

    void childWrites(std::string_view bytes) const
    {
        ASSERT_EQ(::write(pty.childSide(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    UnixPty pty;
    support::BufferObjectPool<char> pool { 16384 };
    std::shared_ptr<support::BufferObject<char>> buffer = pool.allocateBufferObject();
};

template <typename F>
auto timed(F&& f)
{
    auto const start = Clock::now();
    auto result = f();
    return std::pair { std::move(result), Clock::now() - start };
}

} // namespace

TEST(UnixPty, ReadsIntoTheFreeRegionWithoutClaimingIt)
{
    auto t = StartedPty {};
    t.childWrites("hello world");
    // Size smaller than what is waiting: only that much comes.
    auto const first = t.read(std::nullopt, 5);
    EXPECT_EQ(first.data, "hello");
    EXPECT_EQ(t.buffer->bytesAvailable(), t.buffer->capacity()) << "the read must not move the hot end";
    // The free region is bounded too: claim all but three bytes.
    t.buffer->advanceHotEnd(t.buffer->end() - 3);
    EXPECT_EQ(t.read(std::nullopt).data, " wo");
    t.buffer->clear();
    EXPECT_EQ(t.read(std::nullopt).data, "rld");
}

TEST(UnixPty, TimeOutsPollOrWaitThenGiveEagain)
{
    auto t = StartedPty {};
    auto const [poll, pollTook] = timed([&] { return t.read(0ms); });
    EXPECT_EQ(poll.error, EAGAIN);
    EXPECT_LT(pollTook, 500ms) << "a poll must not wait";

    auto const [wait, waitTook] = timed([&] { return t.read(50ms); });
    EXPECT_EQ(wait.error, EAGAIN);
    EXPECT_GE(waitTook, 45ms);
    EXPECT_LT(waitTook, 2s);
}

TEST(UnixPty, WakeupEndsAReadWaitingWithoutLimit)
{
    auto t = StartedPty {};
    auto reader = std::async(std::launch::async, [&] { return timed([&] { return t.read(std::nullopt); }); });
    std::this_thread::sleep_for(50ms);
    t.pty.wakeupReader();
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready) << "the wake-up did not end the read";
    auto const [outcome, took] = reader.get();
    EXPECT_EQ(outcome.error, EINTR);
    EXPECT_GE(took, 40ms);
}

TEST(UnixPty, WakeupIsStickyButNeverDropsData)
{
    auto t = StartedPty {};
    t.pty.wakeupReader();
    t.pty.wakeupReader(); // several wake-ups end one wait, as one
    t.childWrites("x");
    // Data that is there wins; the wake-up stays pending.
    EXPECT_EQ(t.read(std::nullopt).data, "x");
    // A poll does not wait, so it does not take the wake-up either.
    EXPECT_EQ(t.read(0ms).error, EAGAIN);
    // The next read that has to wait returns at once.
    auto const [woken, took] = timed([&] { return t.read(std::nullopt); });
    EXPECT_EQ(woken.error, EINTR);
    EXPECT_LT(took, 1s);
    // Taken now: the following read waits its full time.
    EXPECT_EQ(t.read(30ms).error, EAGAIN);
}

// A read right after one that brought output asks again for a moment before it sleeps; that
// must not cut its time-out short, lose output that comes later, or miss a wake-up.
TEST(UnixPty, AReadAfterOutputStillWaitsItsTimeTakesLaterOutputAndEndsOnAWakeup)
{
    auto t = StartedPty {};
    t.childWrites("a");
    EXPECT_EQ(t.read(std::nullopt).data, "a");
    auto const [timedOut, took] = timed([&] { return t.read(30ms); });
    EXPECT_EQ(timedOut.error, EAGAIN);
    EXPECT_GE(took, 25ms);

    t.childWrites("b");
    EXPECT_EQ(t.read(std::nullopt).data, "b");
    auto writer = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(20ms);
        t.childWrites("c");
    });
    EXPECT_EQ(t.read(5s).data, "c");
    writer.get();

    auto waker = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(30ms);
        t.pty.wakeupReader();
    });
    auto const [woken, wokenAfter] = timed([&] { return t.read(std::nullopt); });
    EXPECT_EQ(woken.error, EINTR);
    EXPECT_GE(wokenAfter, 25ms);
    waker.get();
}

TEST(UnixPty, CloseFromAnotherThreadEndsAWaitingReadAndLaterReadsAreEpipe)
{
    auto t = StartedPty {};
    auto reader = std::async(std::launch::async, [&] { return t.read(std::nullopt); });
    std::this_thread::sleep_for(100ms);
    auto const [ignored, closeTook] = timed([&] {
        t.pty.close();
        return 0;
    });
    EXPECT_LT(closeTook, 2s);
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reader.get().error, EINTR);
    EXPECT_TRUE(t.pty.isClosed());
    EXPECT_EQ(t.read(std::nullopt).error, EPIPE);
    errno = 0;
    EXPECT_EQ(t.pty.write("late"), -1);
    EXPECT_EQ(errno, EPIPE);
    t.pty.close(); // again: nothing happens
    t.pty.waitForClosed();
}

TEST(UnixPty, CloseEndsAWriteBlockedOnAChildThatDoesNotRead)
{
    auto t = StartedPty {};
    auto const bytes = std::string(4 << 20, 'w');
    auto writer = std::async(std::launch::async, [&] {
        errno = 0;
        auto const written = t.pty.write(bytes);
        return std::pair { written, errno };
    });
    ASSERT_EQ(writer.wait_for(200ms), std::future_status::timeout) << "the write should be blocked";
    auto const [ignored, closeTook] = timed([&] {
        t.pty.close();
        return 0;
    });
    EXPECT_LT(closeTook, 2s);
    ASSERT_EQ(writer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(writer.get(), std::pair(-1, EPIPE));
}

TEST(UnixPty, AWriteWithNothingHoldingTheChildSideEndsWithEpipe)
{
    // As when the child closed its terminal but runs on: the first bytes still fit into the
    // terminal's buffer, then no room ever comes.
    auto t = StartedPty {};
    t.pty.releaseChildSide();
    auto const bytes = std::string(1 << 20, 'w');
    auto writer = std::async(std::launch::async, [&] {
        errno = 0;
        auto const written = t.pty.write(bytes);
        return std::pair { written, errno };
    });
    auto const ended = writer.wait_for(10s) == std::future_status::ready;
    if (!ended)
        t.pty.close(); // lets the writer go, so that the test can report
    EXPECT_TRUE(ended) << "the write kept retrying";
    EXPECT_EQ(writer.get(), std::pair(-1, EPIPE));
    EXPECT_FALSE(t.pty.isClosed()) << "a failed write does not close; the owner does";
}

TEST(UnixPty, WritesReachTheChildSide)
{
    auto t = StartedPty {};
    EXPECT_EQ(t.pty.write("keys\x1b[A"), 7);
    auto received = std::string(16, '\0');
    auto const n = ::read(t.pty.childSide(), received.data(), received.size());
    ASSERT_GT(n, 0);
    EXPECT_EQ(received.substr(0, static_cast<std::size_t>(n)), "keys\x1b[A");
}

TEST(UnixPty, OutputLeftBeforeTheChildSideClosedIsReadThenTheEndIsEpipe)
{
    auto t = StartedPty {};
    t.childWrites("last words");
    t.pty.releaseChildSide();
    auto const output = readToEnd(t.pty);
    EXPECT_EQ(output.text, "last words");
    EXPECT_TRUE(output.ended);
    EXPECT_EQ(t.read(0ms).error, EPIPE);
    EXPECT_FALSE(t.pty.isClosed()) << "reporting the end does not close; the reader does";
}

TEST(UnixPty, AfterTheChildEndedAnOrphanHoldingTheTerminalDoesNotKeepTheReaderWaiting)
{
    // The child's side stays open here, as when a background process of the child keeps it.
    auto t = StartedPty {};
    t.childWrites("left behind");
    t.pty.markChildEnded();
    auto const [output, took] = timed([&] { return readToEnd(t.pty); });
    EXPECT_EQ(output.text, "left behind");
    EXPECT_TRUE(output.ended);
    EXPECT_LT(took, 2s);
}

TEST(UnixPty, ResizeRecordsBeforeStartAndSetsTheTerminalSizeAfter)
{
    auto pty = UnixPty(pageSize(24, 80));
    EXPECT_TRUE(pty.isClosed());
    pty.resizeScreen(pageSize(30, 100));
    EXPECT_EQ(pty.pageSize(), pageSize(30, 100));
    ASSERT_TRUE(pty.start().has_value());
    EXPECT_FALSE(pty.isClosed());

    auto const sizeSeenByChild = [&] {
        auto size = winsize {};
        EXPECT_EQ(::ioctl(pty.childSide(), TIOCGWINSZ, &size), 0);
        return std::pair<int, int> { size.ws_row, size.ws_col };
    };
    EXPECT_EQ(sizeSeenByChild(), std::pair(30, 100));
    pty.resizeScreen(pageSize(40, 132), ImageSize { .width = 1188, .height = 720 });
    EXPECT_EQ(sizeSeenByChild(), std::pair(40, 132));
    EXPECT_EQ(pty.pageSize(), pageSize(40, 132));

    pty.close();
    pty.resizeScreen(pageSize(10, 20));
    EXPECT_EQ(pty.pageSize(), pageSize(10, 20));
}

TEST(UnixPty, SizesOutsideTheDeviceRangeAreRecordedAsTheChildSeesThem)
{
    struct Case
    {
        PageSize requested;
        PageSize recorded;
    };
    auto const cases = std::vector<Case> {
        { pageSize(70000, 70000), pageSize(65535, 65535) },
        { pageSize(-5, 10), pageSize(0, 10) },
        { pageSize(65535, 0), pageSize(65535, 0) },
    };
    for (auto const& c: cases)
    {
        auto const text = fmt::format("{}", c.requested);
        auto pty = UnixPty(c.requested);
        EXPECT_EQ(pty.pageSize(), c.recorded) << text << " before start";
        ASSERT_TRUE(pty.start().has_value());
        pty.resizeScreen(pageSize(24, 80));
        pty.resizeScreen(c.requested);
        EXPECT_EQ(pty.pageSize(), c.recorded) << text;
        auto size = winsize {};
        ASSERT_EQ(::ioctl(pty.childSide(), TIOCGWINSZ, &size), 0);
        EXPECT_EQ(pageSize(size.ws_row, size.ws_col), c.recorded) << text << " seen by the child";
    }
}

TEST(UnixPty, BeforeStartReadsAndWritesFail)
{
    auto pty = UnixPty(pageSize(24, 80));
    auto pool = support::BufferObjectPool<char>(64);
    auto const buffer = pool.allocateBufferObject();
    errno = 0;
    EXPECT_FALSE(pty.read(*buffer, 0ms, 64).has_value());
    EXPECT_EQ(errno, EPIPE);
    EXPECT_EQ(pty.write("x"), -1);
    EXPECT_EQ(pty.slave().write("x"), -1);
    pty.waitForClosed(); // returns at once: nothing is live
}

TEST(UnixPty, ConcurrentClosesFromSeveralThreadsAreSafe)
{
    auto t = StartedPty {};
    auto reader = std::async(std::launch::async, [&] { return t.read(std::nullopt); });
    auto closers = std::vector<std::thread> {};
    for (auto i = 0; i < 4; ++i)
        closers.emplace_back([&] { t.pty.close(); });
    for (auto& closer: closers)
        closer.join();
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    // EINTR when the read was already waiting, EPIPE when it came after the close.
    auto const error = reader.get().error;
    EXPECT_TRUE(error == EINTR || error == EPIPE) << error;
    EXPECT_TRUE(t.pty.isClosed());
}
