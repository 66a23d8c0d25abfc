// Reading ahead on a thread over the POSIX pseudo-terminal, written from the child's side
// directly (no child process).

#include <pty/ReadAhead.h>
#include <pty/UnixPty.h>

#include "PtyTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <variant>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace pty;
using namespace pty::test;
using namespace std::chrono_literals;

namespace
{

struct RawPty
{
    RawPty(): pty(pageSize(24, 80))
    {
        EXPECT_TRUE(pty.start().has_value());
        auto modes = termios {};
        ::tcgetattr(pty.childSide(), &modes);
        ::cfmakeraw(&modes);
        ::tcsetattr(pty.childSide(), TCSANOW, &modes);
    }

    UnixPty pty;
};

// Bytes no two reads could be swapped or dropped in without the text changing.
std::string pattern(size_t size)
{
    auto text = std::string {};
    for (size_t i = 0; text.size() < size; ++i)
        text += fmt::format("{:07}\n", i);
    text.resize(size);
    return text;
}

// Writes all of the text from the child's side, at most `chunk` bytes per write.
void writeAll(int childSide, std::string_view text, size_t chunk = SIZE_MAX)
{
    for (size_t at = 0; at < text.size();)
    {
        auto const n = ::write(childSide, text.data() + at, std::min(text.size() - at, chunk));
        if (n > 0)
            at += static_cast<size_t>(n);
        else if (errno != EINTR)
            break;
    }
}

// Takes every read until the last one; the bytes, and the error that ended them.
std::pair<std::string, int> takeAll(ReadAhead& reader)
{
    auto text = std::string {};
    while (auto const read = reader.take(10s))
    {
        text += read->result.data;
        if (read->last())
            return { text, read->error };
    }
    return { text, -1 };
}

// Hands out scripted reads: a chunk of bytes, or a failure with its errno. A read with nothing
// scripted waits for a step, a wake-up or its time-out.
class ScriptedReads final: public Pty
{
  public:
    using Step = std::variant<std::string, int>;

    void script(std::initializer_list<Step> steps)
    {
        {
            auto const lock = std::scoped_lock(_mutex);
            _steps.insert(_steps.end(), steps);
        }
        _changed.notify_all();
    }

    StartResult start() override { return StartOutcome {}; }
    PtySlave& slave() override { return _slave; }
    void close() override {}
    void waitForClosed() override {}
    [[nodiscard]] bool isClosed() const override { return false; }
    [[nodiscard]] std::optional<ReadResult> read(support::BufferObject<char>& storage,
                                                 std::optional<std::chrono::milliseconds> timeout,
                                                 std::size_t size) override
    {
        auto lock = std::unique_lock(_mutex);
        auto const ready = [&] { return !_steps.empty() || _woken; };
        if (timeout)
            _changed.wait_for(lock, *timeout, ready);
        else
            _changed.wait(lock, ready);
        if (_steps.empty())
        {
            errno = std::exchange(_woken, false) ? EINTR : EAGAIN;
            return std::nullopt;
        }
        auto step = std::move(_steps.front());
        _steps.pop_front();
        if (auto const* error = std::get_if<int>(&step))
        {
            errno = *error;
            return std::nullopt;
        }
        auto const& bytes = std::get<std::string>(step);
        EXPECT_LE(bytes.size(), std::min(size, storage.bytesAvailable()));
        std::memcpy(storage.hotEnd(), bytes.data(), bytes.size());
        return ReadResult { .data = std::string_view(storage.hotEnd(), bytes.size()), .extra = false };
    }
    void wakeupReader() override
    {
        {
            auto const lock = std::scoped_lock(_mutex);
            _woken = true;
        }
        _changed.notify_all();
    }
    int write(std::string_view bytes) override { return static_cast<int>(bytes.size()); }
    [[nodiscard]] PageSize pageSize() const noexcept override { return test::pageSize(24, 80); }
    void resizeScreen(PageSize, std::optional<ImageSize>) override {}

  private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<Step> _steps;
    bool _woken = false;
    PtySlaveDummy _slave;
};

} // namespace

// A consumer that took a stream's worth sleeps until a batch is queued. Small reads that come
// back to back fill the reads in flight long before their bytes make a batch: the consumer must
// be woken before the reader waits for room, or each waits for the other for ever.
TEST(ReadAhead, SmallReadsWakeASleepingConsumerBeforeTheReaderRunsOutOfRoom)
{
    auto device = ScriptedReads {};
    auto reader = ReadAhead(device, ReadAhead::Limits { .readSize = 4096, .inFlight = 4, .minimumRoom = 80 });
    device.script({ std::string(4096, 'x') });
    auto const full = reader.take(10s);
    ASSERT_TRUE(full.has_value());
    ASSERT_EQ(full->result.data.size(), 4096u);

    auto taking = std::async(std::launch::async, [&] {
        auto received = std::string {};
        while (received.size() < 80)
        {
            auto const read = reader.take(10s);
            if (!read || read->error != 0)
                break;
            received += read->result.data;
        }
        return received;
    });
    std::this_thread::sleep_for(100ms); // the consumer is asleep by now
    // Each read ends at a would-block read: eight small hand-overs, twice the reads in flight.
    for (auto i = 0; i < 8; ++i)
        device.script({ fmt::format("{:09}\n", i), EAGAIN });
    auto expected = std::string {};
    for (auto i = 0; i < 8; ++i)
        expected += fmt::format("{:09}\n", i);
    // A consumer left asleep gets the reads only when its own time-out ends its wait.
    EXPECT_EQ(taking.wait_for(5s), std::future_status::ready) << "the consumer and the reader waited for each other";
    EXPECT_EQ(taking.get(), expected);
}

// Small reads, so that the bytes cross many reads and buffer objects; the end of the output comes
// after all of them.
TEST(ReadAhead, HandsOverEveryByteInOrderThenTheEnd)
{
    auto t = RawPty {};
    auto const text = pattern(1 << 20);
    auto reader = ReadAhead(t.pty, ReadAhead::Limits { .readSize = 1000, .inFlight = 3, .minimumRoom = 80 });
    auto writer = std::thread([&] {
        writeAll(t.pty.childSide(), text, 7777);
        t.pty.releaseChildSide();
    });
    auto const [received, error] = takeAll(reader);
    writer.join();
    EXPECT_EQ(received.size(), text.size());
    EXPECT_TRUE(received == text) << "the bytes changed on the way";
    EXPECT_EQ(error, EPIPE);
    EXPECT_TRUE(reader.finished());
    EXPECT_EQ(reader.take(std::nullopt), std::nullopt) << "nothing after the last read, and no wait";
}

// While nobody takes, the reader stops after its reads in flight: the writer is held back by the
// pseudo-terminal. What was held back still arrives, in order.
TEST(ReadAhead, ReadsNoFurtherAheadThanItsLimit)
{
    auto t = RawPty {};
    auto reader = ReadAhead(t.pty, ReadAhead::Limits { .readSize = 4096, .inFlight = 2, .minimumRoom = 80 });
    ASSERT_EQ(::fcntl(t.pty.childSide(), F_SETFL, ::fcntl(t.pty.childSide(), F_GETFL) | O_NONBLOCK), 0);
    auto const text = pattern(4 << 20);
    size_t written = 0;
    auto const deadline = std::chrono::steady_clock::now() + 10s;
    for (auto idleSince = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() < deadline;)
    {
        auto const n = ::write(t.pty.childSide(), text.data() + written, std::min<size_t>(text.size() - written, 4096));
        if (n > 0)
        {
            written += static_cast<size_t>(n);
            idleSince = std::chrono::steady_clock::now();
        }
        else if (std::chrono::steady_clock::now() - idleSince > 300ms)
            break; // full for a while: the reader has stopped
        else
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_LT(written, size_t { 1 } << 20) << "the reader went on reading without anyone taking";
    EXPECT_GT(written, 2u * 4096u);

    t.pty.releaseChildSide();
    auto const [received, error] = takeAll(reader);
    EXPECT_TRUE(received == text.substr(0, written));
    EXPECT_EQ(error, EPIPE);
}

// A wake-up given to the pseudo-terminal reaches the consumer as a woken read; destroying the
// reader ends a read that waits for output that never comes.
TEST(ReadAhead, PassesWakeupsOnAndStopsAWaitingRead)
{
    auto t = RawPty {};
    {
        auto reader = ReadAhead(t.pty, ReadAhead::Limits {});
        EXPECT_EQ(reader.take(50ms), std::nullopt) << "no output: the time-out passes";
        t.pty.wakeupReader();
        auto const woken = reader.take(10s);
        ASSERT_TRUE(woken.has_value());
        EXPECT_EQ(woken->error, EINTR);
        EXPECT_FALSE(woken->last());
    }
    // The reader is gone and took nothing more: bytes written now wait for the next reader.
    ASSERT_EQ(::write(t.pty.childSide(), "late", 4), 4);
    auto reader = ReadAhead(t.pty, ReadAhead::Limits {});
    auto const late = reader.take(10s);
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(late->result.data, "late");
}

// A consumer asleep behind a stream is woken for batches of reads, not for each one; the last
// reads of a burst still reach it while the child stays silent with the pseudo-terminal open.
TEST(ReadAhead, TheTailOfABurstReachesASleepingConsumer)
{
    auto t = RawPty {};
    auto reader = ReadAhead(t.pty, ReadAhead::Limits { .readSize = 4096, .inFlight = 16, .minimumRoom = 80 });
    for (auto const size: { size_t { 256 } << 10, size_t { 5 } })
    {
        auto const text = pattern(size);
        auto writer = std::thread([&] { writeAll(t.pty.childSide(), text); });
        auto received = std::string {};
        auto taking = std::async(std::launch::async, [&] {
            while (received.size() < text.size())
            {
                auto const read = reader.take(std::nullopt);
                if (!read || read->error != 0 || read->last())
                    return;
                received += read->result.data;
            }
        });
        auto const arrived = taking.wait_for(10s) == std::future_status::ready;
        if (!arrived)
            t.pty.wakeupReader(); // ends the wait: a woken read is handed over at once
        taking.wait();
        writer.join();
        EXPECT_TRUE(arrived) << "reads of " << size << " bytes were held back";
        EXPECT_TRUE(received == text);
    }
}

// A long stream goes through a few buffers over and over, whatever its length: the pages the
// reader writes stay few, even while the consumer holds on to its last reads. Every byte still
// arrives unchanged, so no buffer is read into while a read in it is held.
TEST(ReadAhead, AStreamIsReadIntoTheSameFewBuffersAgainAndAgain)
{
    auto t = RawPty {};
    auto const limits = ReadAhead::Limits { .readSize = 4096, .inFlight = 4, .minimumRoom = 80 };
    auto reader = ReadAhead(t.pty, limits);
    auto const text = pattern(4 << 20);
    auto writer = std::thread([&] {
        writeAll(t.pty.childSide(), text);
        t.pty.releaseChildSide();
    });
    constexpr size_t held = 3;
    auto holding = std::deque<ReadAhead::Read> {};
    auto received = std::string {};
    auto pages = std::set<uintptr_t> {};
    while (auto read = reader.take(10s))
    {
        if (read->last())
            break;
        if (read->result.data.empty())
            continue; // an interrupted read: no bytes, no buffer
        auto const first = reinterpret_cast<uintptr_t>(read->result.data.data());
        for (auto page = first / 4096; page <= (first + read->result.data.size() - 1) / 4096; ++page)
            pages.insert(page);
        holding.push_back(std::move(*read));
        if (holding.size() > held)
        {
            received += holding.front().result.data;
            holding.pop_front();
        }
    }
    for (auto const& read: holding)
        received += read.result.data;
    writer.join();
    EXPECT_TRUE(received == text) << "the bytes changed on the way";
    // Each buffer holds two reads; the ones alive at once are the reads in flight, the held
    // ones, the one just taken and the reader's own.
    auto const buffers = limits.inFlight + held + 2;
    EXPECT_LE(pages.size(), buffers * (2 * limits.readSize / 4096 + 1)) << "the reader walked through fresh memory";
}
