#include <pty/ReadAhead.h>

#include <core/log/BufferObjectLog.h>
#include <core/log/Category.h>
#include <core/log/MessageBuilder.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace pty
{

namespace
{
    // How long the reader waits for more output before it wakes a sleeping consumer for reads
    // it handed over without waking it.
    constexpr auto WakeConsumerAfter = std::chrono::milliseconds(1);

    using Clock = std::chrono::steady_clock;

    // What is left until then, in whole milliseconds, rounded up: never a wait of nothing, which
    // would not wait at all.
    std::chrono::milliseconds untilThen(Clock::time_point then)
    {
        return std::max(std::chrono::milliseconds(1), std::chrono::ceil<std::chrono::milliseconds>(then - Clock::now()));
    }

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

ReadAhead::ReadAhead(Pty& pty, Limits limits):
    _pty { pty },
    _limits { limits },
    _pool { _limits.readSize, core::log::bufferObjectReporter(), support::SpareOrder::NewestFirst }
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
    if (!ready())
    {
        // A consumer that took a good amount since it last slept is behind a stream of output:
        // it is woken for batches. One that took a little (a prompt, a reply) is woken at once.
        _consumerStreaming = _takenSinceWait >= std::max<std::size_t>(1, _limits.readSize / 4);
        _takenSinceWait = 0;
        _consumerWaiting = true;
        auto const came = timeout ? _readable.wait_for(lock, *timeout, ready) : (_readable.wait(lock, ready), true);
        _consumerWaiting = false;
        if (!came)
            return std::nullopt;
    }
    if (_reads.empty())
        return std::nullopt;
    auto read = std::move(_reads.front());
    _reads.pop_front();
    if (read.last())
        _lastTaken = true;
    if (read.buffer != nullptr)
        --_dataReads;
    _takenSinceWait += read.result.data.size();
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
        // Never wait for a consumer that sleeps: it would wait for this reader in turn.
        if (_consumerWaiting)
            _readable.notify_one();
        _readerWaiting = true;
        _room.wait(lock, [this] { return _stopping || _dataReads <= _limits.inFlight / 2; });
        _readerWaiting = false;
    }
    return !_stopping;
}

bool ReadAhead::hand(Read read, bool urgent)
{
    auto wake = false;
    auto leftAsleep = false;
    {
        auto const lock = std::scoped_lock(_mutex);
        // A wake-up or time-out next to another one of the same kind tells nothing new.
        if (read.buffer == nullptr && comesAndGoes(read.error) && !_reads.empty() && _reads.back().buffer == nullptr
            && _reads.back().error == read.error)
            return false;
        if (read.buffer != nullptr)
            ++_dataReads;
        if (read.last())
            _lastHanded = true;
        urgent = urgent || read.buffer == nullptr;
        _reads.push_back(std::move(read));
        // A consumer asleep behind a stream is woken for a batch, not for every read: each
        // wake-up costs it the caches it had warm. Counting reads rather than bytes, the batch
        // is always complete before the reader runs out of room.
        wake = _consumerWaiting
               && (urgent || !_consumerStreaming || _dataReads >= std::max<std::size_t>(1, _limits.inFlight / 2));
        leftAsleep = _consumerWaiting && !wake;
    }
    if (wake)
        _readable.notify_one();
    return leftAsleep;
}

void ReadAhead::wakeConsumer()
{
    {
        auto const lock = std::scoped_lock(_mutex);
        if (!_consumerWaiting)
            return;
    }
    _readable.notify_one();
}

void ReadAhead::run()
{
    using namespace std::chrono_literals;
    // Reads handed over to a consumer that still sleeps are announced at the latest by then: the
    // reader waits for more output no longer than that before it wakes the consumer.
    auto announceBy = std::optional<Clock::time_point> {};
    auto const handed = [&](bool leftAsleep) {
        if (!leftAsleep)
            announceBy.reset();
        else if (!announceBy)
            announceBy = Clock::now() + WakeConsumerAfter;
        else if (Clock::now() >= *announceBy)
        {
            announceBy.reset();
            wakeConsumer();
        }
    };
    try
    {
        while (waitForRoom())
        {
            keepRoom(_buffer, _pool, _limits.minimumRoom);
            errno = 0;
            auto const first = _pty.read(*_buffer, announceBy ? std::optional { untilThen(*announceBy) } : std::nullopt,
                                         _limits.readSize);
            if (!first)
            {
                auto const error = errno;
                if (error == EAGAIN && announceBy)
                {
                    announceBy.reset();
                    wakeConsumer();
                    continue;
                }
                {
                    auto const lock = std::scoped_lock(_mutex);
                    if (_stopping && comesAndGoes(error))
                        return;
                }
                auto failure = Read { .result = {}, .buffer = nullptr, .error = error };
                auto const last = failure.last();
                handed(hand(std::move(failure), true));
                if (last)
                    return;
                continue;
            }
            if (first->data.empty())
            {
                hand(Read {}, true);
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
                    hand(std::exchange(read, Read {}), false);
                    handed(hand(std::move(next), true));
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
                handed(hand(std::exchange(read, Read { .result = *more, .buffer = _buffer, .error = 0 }), false));
                break;
            }
            if (read.buffer)
                handed(hand(std::move(read), false));
        }
    }
    catch (std::exception const& e)
    {
        // Out of memory for a buffer: the consumer learns that reading stopped.
        if (core::log::PtyLog.listening())
            core::log::MessageBuilder(core::log::PtyLog).append("Reading ahead stopped: {}", e.what());
        hand(Read { .result = {}, .buffer = nullptr, .error = EIO }, true);
    }
}

} // namespace pty
