#pragma once

// Reads a pseudo-terminal on a thread of its own, ahead of the one that consumes the bytes, so
// that reading and interpreting overlap. At most a fixed number of reads wait to be taken: a
// child that writes faster than the consumer takes is held back by the pseudo-terminal itself,
// never by a growing queue. The reads go into buffers of a pool of its own, each the size of a
// read or two: the few buffers in flight come back to be read into again, so the memory the
// reader writes stays small and warm instead of walking through large fresh buffers.

#include <pty/Pty.h>

#include <support/BufferObject.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace pty
{

class ReadAhead
{
  public:
    using Buffer = support::BufferObject<char>;
    using BufferPtr = std::shared_ptr<Buffer>;

    // One read as the consumer takes it: bytes, the end of the output (no bytes, no error), or a
    // failed read with its errno. EINTR and EAGAIN come and go; after any other error, or after
    // the end, nothing follows.
    struct Read
    {
        Pty::ReadResult result; // inside `buffer`
        BufferPtr buffer;       // null unless bytes came
        int error = 0;

        [[nodiscard]] bool last() const noexcept
        {
            return error == 0 ? result.data.empty() : error != EINTR && error != EAGAIN;
        }
    };

    struct Limits
    {
        std::size_t readSize = 65536; // bytes one read hands over at most
        std::size_t inFlight = 16;    // reads that may wait to be taken
        std::size_t minimumRoom = 80; // a buffer with less room left is replaced by a fresh one
    };

    // Starts reading at once. The pseudo-terminal must outlive this object; the buffers handed
    // out may.
    ReadAhead(Pty& pty, Limits limits);
    // Stops the thread: a waiting read is woken, and nothing more is read.
    ~ReadAhead();

    ReadAhead(ReadAhead const&) = delete;
    ReadAhead& operator=(ReadAhead const&) = delete;

    // The oldest read; waits for one without limit, or up to the timeout (nothing once it
    // passed). After the last read has been taken, returns at once with nothing.
    [[nodiscard]] std::optional<Read> take(std::optional<std::chrono::milliseconds> timeout);
    // The last read has been taken: the reader thread is done.
    [[nodiscard]] bool finished() const;

  private:
    void run();
    // Waits for room; false when stopping.
    bool waitForRoom();
    // Queues the read; wakes a waiting consumer when urgent or a batch is queued. True when the
    // consumer waits and was not woken.
    bool hand(Read read, bool urgent);
    void wakeConsumer();

    Pty& _pty;
    Limits _limits;
    support::BufferObjectPool<char> _pool; // before every holder of its buffers
    BufferPtr _buffer;                      // the reader thread's

    mutable std::mutex _mutex;
    std::condition_variable _readable; // a read was handed over
    std::condition_variable _room;     // a read was taken
    std::deque<Read> _reads;
    std::size_t _dataReads = 0; // reads with bytes in _reads: only these count against inFlight
    bool _stopping = false;
    bool _readerWaiting = false;
    bool _consumerWaiting = false;
    bool _consumerStreaming = false;  // woken for batches only
    std::size_t _takenSinceWait = 0; // bytes the consumer took since it last waited
    bool _lastHanded = false;
    bool _lastTaken = false;
    std::thread _thread;
};

// The buffer to read into next: the one given while it has room for minimumRoom bytes, else a fresh
// one from the pool.
void keepRoom(ReadAhead::BufferPtr& buffer, support::BufferObjectPool<char>& pool, std::size_t minimumRoom);

} // namespace pty
