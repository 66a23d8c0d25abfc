/*
 * Plays the child's side of a terminal for tests. The test queues steps, and a read blocks until
 * there is a step, a close or a wakeup, then turns what it finds into bytes or into an errno with
 * an empty result. Writes collect in one string that the test inspects afterwards. One mutex
 * guards the script, the recordings and the flags; whatever can end a wait changes its state under
 * that mutex and then notifies the condition variable.
 */
#pragma once

// A pseudo-terminal double: reads hand out scripted chunks (or failures) in order, writes are
// recorded, and how much one write takes can be limited. Safe to use from several threads.

#include <pty/Pty.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace vtengine::test
{

class ScriptedPty final: public pty::Pty
{
  public:
    // A chunk of output, or a failure with this errno.
    using Step = std::variant<std::string, int>;

    explicit ScriptedPty(PageSize size = PageSize { LineCount(25), ColumnCount(80) }): _pageSize(size) {}

    // {{{ script
    void output(std::string bytes)
    {
        {
            auto const lock = std::scoped_lock(_mutex);
            _steps.emplace_back(std::move(bytes));
        }
        _changed.notify_all();
    }
    void fail(int error)
    {
        {
            auto const lock = std::scoped_lock(_mutex);
            _steps.emplace_back(error);
        }
        _changed.notify_all();
    }
    // Bytes one write takes at most; 0 makes writes report that the input is full.
    void setWriteCapacity(std::optional<size_t> capacity)
    {
        auto const lock = std::scoped_lock(_mutex);
        _writeCapacity = capacity;
    }
    void setWriteError(int error)
    {
        auto const lock = std::scoped_lock(_mutex);
        _writeError = error;
    }
    [[nodiscard]] std::string written() const
    {
        auto const lock = std::scoped_lock(_mutex);
        return _written;
    }
    // One entry per read call, including reads that time out or fail, because the size is recorded
    // before the wait.
    [[nodiscard]] std::vector<size_t> requestedSizes() const
    {
        auto const lock = std::scoped_lock(_mutex);
        return _requestedSizes;
    }
    // Stays false while a chunk is only partly read, since the rest of it remains at the front of
    // the queue.
    [[nodiscard]] bool scriptDone() const
    {
        auto const lock = std::scoped_lock(_mutex);
        return _steps.empty();
    }
    [[nodiscard]] int wakeups() const
    {
        auto const lock = std::scoped_lock(_mutex);
        return _wakeupCount;
    }
    // }}}

    pty::StartResult start() override { return pty::StartOutcome {}; }
    pty::PtySlave& slave() override { return _slave; }
    void close() override
    {
        {
            auto const lock = std::scoped_lock(_mutex);
            _closed = true;
        }
        _changed.notify_all();
    }
    void waitForClosed() override {}
    [[nodiscard]] bool isClosed() const override
    {
        auto const lock = std::scoped_lock(_mutex);
        return _closed;
    }

    // Checks in a fixed order: a close beats steps still queued, a step beats a wakeup, and a wait
    // that ends with none of these gives EAGAIN. Without a timeout the wait has no limit.
    [[nodiscard]] std::optional<ReadResult> read(support::BufferObject<char>& storage,
                                                 std::optional<std::chrono::milliseconds> timeout,
                                                 std::size_t size) override
    {
        auto lock = std::unique_lock(_mutex);
        _requestedSizes.push_back(size);
        auto const ready = [&] { return !_steps.empty() || _closed || _woken; };
        if (timeout)
            _changed.wait_for(lock, *timeout, ready);
        else
            _changed.wait(lock, ready);
        if (_closed)
            return failWith(EPIPE);
        if (_steps.empty() && !_woken)
            return failWith(EAGAIN);
        // A wakeup that arrives while steps are queued stays pending: the steps are handed out
        // first, and the first read to find the queue empty fails with EINTR. Several wakeups
        // before that read merge into one EINTR, though wakeups() counts each call.
        if (_woken && _steps.empty())
        {
            _woken = false;
            return failWith(EINTR);
        }
        auto& step = _steps.front();
        if (auto const* error = std::get_if<int>(&step))
        {
            // Copied before the pop, which destroys the step that the pointer refers to.
            auto const e = *error;
            _steps.pop_front();
            return failWith(e);
        }
        auto& bytes = std::get<std::string>(step);
        // With a chunk of 10 bytes and a size of 4, successive reads return 4, 4 and 2 bytes. A
        // full buffer gives an empty result and leaves the chunk queued.
        auto const n = std::min({ bytes.size(), size, storage.bytesAvailable() });
        std::memcpy(storage.hotEnd(), bytes.data(), n);
        bytes.erase(0, n);
        if (bytes.empty())
            _steps.pop_front();
        return ReadResult { .data = std::string_view(storage.hotEnd(), n), .extra = false };
    }

    void wakeupReader() override
    {
        {
            auto const lock = std::scoped_lock(_mutex);
            _woken = true;
            ++_wakeupCount;
        }
        _changed.notify_all();
    }

    // Takes everything at once; the write capacity and the write error apply to tryWrite only.
    int write(std::string_view bytes) override
    {
        auto const lock = std::scoped_lock(_mutex);
        _written.append(bytes);
        return static_cast<int>(bytes.size());
    }

    // The error wins over the capacity and stays until it is set back to 0. The capacity holds per
    // call, not in total: with 3, "hello" records "hel" and returns 3, and the next call may take
    // 3 more. Empty input also ends in EAGAIN.
    int tryWrite(std::string_view bytes) override
    {
        auto const lock = std::scoped_lock(_mutex);
        if (_writeError != 0)
        {
            errno = _writeError;
            return -1;
        }
        auto const n = std::min(bytes.size(), _writeCapacity.value_or(bytes.size()));
        if (n == 0)
        {
            errno = EAGAIN;
            return -1;
        }
        _written.append(bytes.substr(0, n));
        return static_cast<int>(n);
    }

    [[nodiscard]] PageSize pageSize() const noexcept override { return _pageSize; }
    void resizeScreen(PageSize cells, std::optional<ImageSize>) override { _pageSize = cells; }

  private:
    static std::optional<ReadResult> failWith(int error)
    {
        errno = error;
        return std::nullopt;
    }

    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<Step> _steps;
    std::string _written;
    std::vector<size_t> _requestedSizes;
    std::optional<size_t> _writeCapacity;
    int _writeError = 0;
    int _wakeupCount = 0;
    bool _closed = false;
    bool _woken = false;
    // Atomic because pageSize and resizeScreen do not take the mutex.
    std::atomic<PageSize> _pageSize;
    pty::PtySlaveDummy _slave;
};

} // namespace vtengine::test
