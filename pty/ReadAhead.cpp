#include <pty/ReadAhead.h>

#include <core/log/Category.h>
#include <core/log/MessageBuilder.h>

#include <cerrno>
#include <utility>

namespace pty
{

namespace
{
    bool comesAndGoes(int error) noexcept
    {
        return error == EINTR || error == EAGAIN;
    }
} // namespace

void keepRoom(ReadAhead::BufferPtr& buffer, support::BufferObjectPool<char>& pool, std::size_t minimumRoom)
{
    if (buffer && buffer->bytesAvailable() >= minimumRoom)
        return;
    if (buffer && core::log::PtyInputLog.listening())
        core::log::MessageBuilder(core::log::PtyInputLog)
            .append("Only {} bytes left in TBO. Allocating new buffer from pool.", buffer->bytesAvailable());
    buffer = pool.allocateBufferObject();
}

ReadAhead::ReadAhead(Pty& pty, support::BufferObjectPool<char>& pool, Limits limits):
    _pty { pty }, _pool { pool }, _limits { limits }
{
    KESTRANE_EXPECTS(_limits.readSize > 0 && _limits.inFlight > 0);
    _thread = std::thread([this] { run(); });
}

ReadAhead::~ReadAhead()
{
    bool wake = false;
    {
        auto const lock = std::scoped_lock(_mutex);
        _stopping = true;
        wake = !_lastHanded;
    }
    _room.notify_all();
    // A wake-up given to a thread that no longer reads would end some later reader's wait.
    if (wake)
        _pty.wakeupReader();
    _thread.join();
}

std::optional<ReadAhead::Read> ReadAhead::take(std::optional<std::chrono::milliseconds> timeout)
{
    auto lock = std::unique_lock(_mutex);
    auto const ready = [this] { return !_reads.empty() || _lastTaken; };
    if (timeout)
    {
        if (!_readable.wait_for(lock, *timeout, ready))
            return std::nullopt;
    }
    else
        _readable.wait(lock, ready);
    if (_reads.empty())
        return std::nullopt;
    auto read = std::move(_reads.front());
    _reads.pop_front();
    if (read.last())
        _lastTaken = true;
    if (read.buffer != nullptr)
        --_dataReads;
    // The reader waits for half the reads to be taken: one wake-up per burst, not per read.
    auto const wakeReader = _readerWaiting && _dataReads <= _limits.inFlight / 2;
    lock.unlock();
    if (wakeReader)
        _room.notify_one();
    return read;
}

bool ReadAhead::finished() const
{
    auto const lock = std::scoped_lock(_mutex);
    return _lastTaken;
}

bool ReadAhead::waitForRoom()
{
    auto lock = std::unique_lock(_mutex);
    if (_dataReads >= _limits.inFlight)
    {
        _readerWaiting = true;
        _room.wait(lock, [this] { return _stopping || _dataReads <= _limits.inFlight / 2; });
        _readerWaiting = false;
    }
    return !_stopping;
}

void ReadAhead::hand(Read read)
{
    {
        auto const lock = std::scoped_lock(_mutex);
        // A wake-up or time-out next to another one of the same kind tells nothing new.
        if (read.buffer == nullptr && comesAndGoes(read.error) && !_reads.empty() && _reads.back().buffer == nullptr
            && _reads.back().error == read.error)
            return;
        if (read.buffer != nullptr)
            ++_dataReads;
        if (read.last())
            _lastHanded = true;
        _reads.push_back(std::move(read));
    }
    _readable.notify_one();
}

void ReadAhead::run()
{
    using namespace std::chrono_literals;
    try
    {
        while (waitForRoom())
        {
            keepRoom(_buffer, _pool, _limits.minimumRoom);
            errno = 0;
            auto const first = _pty.read(*_buffer, std::nullopt, _limits.readSize);
            if (!first)
            {
                auto const error = errno;
                {
                    auto const lock = std::scoped_lock(_mutex);
                    if (_stopping && comesAndGoes(error))
                        return;
                }
                auto failure = Read { .result = {}, .buffer = nullptr, .error = error };
                auto const last = failure.last();
                hand(std::move(failure));
                if (last)
                    return;
                continue;
            }
            if (first->data.empty())
            {
                hand(Read {});
                return;
            }

            // Take what else is there now, without waiting, into the same read: one hand-over
            // per burst instead of one per chunk the device gives out.
            auto read = Read { .result = *first, .buffer = _buffer, .error = 0 };
            _buffer->advanceHotEnd(first->data.data() + first->data.size());
            while (read.result.data.size() < _limits.readSize && _buffer->bytesAvailable() > 0)
            {
                errno = 0;
                auto const more = _pty.read(*_buffer, 0ms, _limits.readSize - read.result.data.size());
                if (!more && errno == EAGAIN)
                    break;
                if (!more || more->data.empty())
                {
                    // The read after these bytes failed or found the end: it follows them.
                    auto next = Read { .result = {}, .buffer = nullptr, .error = more ? 0 : errno };
                    auto const last = next.last();
                    hand(std::exchange(read, Read {}));
                    hand(std::move(next));
                    if (last)
                        return;
                    break;
                }
                _buffer->advanceHotEnd(more->data.data() + more->data.size());
                auto& data = read.result.data;
                if (more->data.data() == data.data() + data.size() && more->extra == read.result.extra)
                {
                    data = std::string_view(data.data(), data.size() + more->data.size());
                    continue;
                }
                hand(std::exchange(read, Read { .result = *more, .buffer = _buffer, .error = 0 }));
                break;
            }
            if (read.buffer)
                hand(std::move(read));
        }
    }
    catch (std::exception const& e)
    {
        // Out of memory for a buffer: the consumer learns that reading stopped.
        if (core::log::PtyLog.listening())
            core::log::MessageBuilder(core::log::PtyLog).append("Reading ahead stopped: {}", e.what());
        hand(Read { .result = {}, .buffer = nullptr, .error = EIO });
    }
}

} // namespace pty
