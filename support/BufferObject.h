#pragma once

#include <support/Precondition.h>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

namespace support
{

template <typename T>
class BufferObjectPool;

// One allocation that holds this header and, right behind it, the data area. Readers write
// into the free region [hotEnd, end) and claim bytes by advancing hotEnd past them.
template <typename T>
class BufferObject: public std::enable_shared_from_this<BufferObject<T>>
{
  public:
    BufferObject(BufferObject const&) = delete;
    BufferObject& operator=(BufferObject const&) = delete;

    [[nodiscard]] T* data() noexcept { return dataStart(); }
    [[nodiscard]] T const* data() const noexcept { return dataStart(); }
    [[nodiscard]] T* hotEnd() noexcept { return _hotEnd; }
    [[nodiscard]] T const* hotEnd() const noexcept { return _hotEnd; }
    [[nodiscard]] T* end() noexcept { return _end; }
    [[nodiscard]] T const* end() const noexcept { return _end; }

    [[nodiscard]] std::size_t capacity() const noexcept { return static_cast<std::size_t>(_end - dataStart()); }
    [[nodiscard]] std::size_t bytesAvailable() const noexcept { return static_cast<std::size_t>(_end - _hotEnd); }

    // Everything claimed so far, from the data start to hotEnd.
    [[nodiscard]] std::basic_string_view<T> claimed() const noexcept
    {
        return { dataStart(), static_cast<std::size_t>(_hotEnd - dataStart()) };
    }

    void clear() noexcept { _hotEnd = dataStart(); }

    // Copies the bytes to hotEnd without claiming them.
    std::basic_string_view<T> writeAtEnd(std::basic_string_view<T> bytes) noexcept
    {
        KESTRANE_EXPECTS(bytes.size() <= bytesAvailable());
        std::copy(bytes.begin(), bytes.end(), _hotEnd);
        return { _hotEnd, bytes.size() };
    }

    // Claims up to the given position; a position at or before hotEnd changes nothing.
    void advanceHotEnd(T const* position) noexcept
    {
        KESTRANE_EXPECTS(dataStart() <= position && position <= _end);
        auto const lock = std::scoped_lock(_mutex);
        if (position > _hotEnd)
            _hotEnd = const_cast<T*>(position);
    }

    // Sets hotEnd back, for a reader that gave bytes back (a batching read parsing them again).
    void resetHotEnd(T const* position) noexcept
    {
        KESTRANE_EXPECTS(dataStart() <= position && position <= _end);
        auto const lock = std::scoped_lock(_mutex);
        _hotEnd = const_cast<T*>(position);
    }

  private:
    friend class BufferObjectPool<T>;

    // The data area starts at the first suitably aligned address after the header.
    static constexpr std::size_t headerSize()
    {
        constexpr auto alignment = std::max(alignof(std::max_align_t), alignof(T));
        return (sizeof(BufferObject) + alignment - 1) / alignment * alignment;
    }

    explicit BufferObject(std::size_t allocationSize) noexcept:
        _hotEnd { dataStart() },
        _end { dataStart() + (allocationSize - headerSize()) / sizeof(T) }
    {
    }

    [[nodiscard]] T* dataStart() const noexcept
    {
        return reinterpret_cast<T*>(reinterpret_cast<std::byte*>(const_cast<BufferObject*>(this)) + headerSize());
    }

    T* _hotEnd;
    T* _end;
    std::mutex _mutex;
};

// Where a pool tells of its buffers coming and going. This library has no log of its own: the
// user hands in the log's reporter (core::log::bufferObjectReporter), which must outlive the pool
// and its buffers. The pool builds a line only while `listening` answers true.
class BufferObjectReporter
{
  public:
    virtual ~BufferObjectReporter() = default;
    [[nodiscard]] virtual bool listening() const noexcept = 0;
    virtual void write(std::string_view line) = 0;
};

namespace detail
{
    // "{} bytes" up to 1024, else the smallest of KB, MB and GB in which the number is at most 1024.
    inline std::string describeChunkSize(std::uint64_t bytes)
    {
        if (bytes <= 1024)
            return fmt::format("{} bytes", bytes);
        auto value = static_cast<double>(bytes) / 1024.0;
        for (auto const* unit: { "KB", "MB" })
        {
            if (value <= 1024.0)
                return fmt::format("{:.03} {}", value, unit);
            value /= 1024.0;
        }
        return fmt::format("{:.03} GB", value);
    }

    // Buffer objects come and go with every read: the line is built only when someone listens.
    template <typename... Args>
    void report(BufferObjectReporter* reporter, fmt::format_string<Args...> format, Args&&... args)
    {
        if (reporter != nullptr && reporter->listening())
            reporter->write(fmt::format(format, std::forward<Args>(args)...));
    }
} // namespace detail

// Which spare buffer a pool hands out first.
enum class SpareOrder : std::uint8_t
{
    OldestFirst, // every spare takes its turn
    NewestFirst, // the one released last, whose memory is likely still in the caches
};

// Hands out buffer objects of one size and takes them back when their last owner lets go.
// Buffers may be released on any thread and may outlive the pool; they are freed then.
template <typename T>
class BufferObjectPool
{
  public:
    using Buffer = BufferObject<T>;
    using BufferPtr = std::shared_ptr<Buffer>;

    // A pool larger than this could not describe its allocation in 32 bits.
    static constexpr std::uint64_t MaxChunkSize = (std::uint64_t { 1 } << 31) - Buffer::headerSize();

    // Without a reporter the pool's activity goes nowhere.
    explicit BufferObjectPool(std::uint64_t chunkSize, BufferObjectReporter* reporter = nullptr,
                              SpareOrder order = SpareOrder::OldestFirst):
        _state { std::make_shared<State>() }
    {
        KESTRANE_EXPECTS(chunkSize <= MaxChunkSize);
        _state->allocationSize = std::bit_ceil(static_cast<std::uint32_t>(Buffer::headerSize() + chunkSize));
        _state->reporter = reporter;
        _state->order = order;
        detail::report(reporter, "Creating BufferObject pool with chunk size {}", detail::describeChunkSize(chunkSize));
    }

    BufferObjectPool(BufferObjectPool const&) = delete;
    BufferObjectPool& operator=(BufferObjectPool const&) = delete;

    ~BufferObjectPool()
    {
        auto spare = std::deque<Buffer*> {};
        {
            auto const lock = std::scoped_lock(_state->mutex);
            _state->reuse = false;
            spare.swap(_state->spare);
        }
        for (auto* buffer: spare)
            destroy(_state->reporter, buffer);
    }

    [[nodiscard]] BufferPtr allocateBufferObject()
    {
        {
            auto const lock = std::scoped_lock(_state->mutex);
            if (!_state->spare.empty())
            {
                auto& spare = _state->spare;
                auto const newest = _state->order == SpareOrder::NewestFirst;
                auto* buffer = newest ? spare.back() : spare.front();
                if (newest)
                    spare.pop_back();
                else
                    spare.pop_front();
                detail::report(_state->reporter, "Recycling BufferObject from pool: @{}.", static_cast<void const*>(buffer));
                return wrap(buffer);
            }
        }
        auto* memory = ::operator new(_state->allocationSize);
        auto* buffer = new (memory) Buffer(_state->allocationSize);
        detail::report(_state->reporter, "Creating BufferObject: {}..{}.", static_cast<void const*>(buffer->data()),
                       static_cast<void const*>(buffer->end()));
        return wrap(buffer);
    }

    [[nodiscard]] std::size_t spareCount() const
    {
        auto const lock = std::scoped_lock(_state->mutex);
        return _state->spare.size();
    }

    [[nodiscard]] std::size_t bufferCapacity() const noexcept
    {
        return (_state->allocationSize - Buffer::headerSize()) / sizeof(T);
    }

  private:
    struct State
    {
        mutable std::mutex mutex;
        bool reuse = true;
        std::size_t allocationSize = 0;
        BufferObjectReporter* reporter = nullptr;
        SpareOrder order = SpareOrder::OldestFirst;
        std::deque<Buffer*> spare; // oldest first; raw, so that no spare buffer keeps the state alive
    };

    // The deleter shares the pool's state, not the pool, so a buffer may outlive its pool.
    struct Release
    {
        std::shared_ptr<State> state;

        void operator()(Buffer* buffer) const noexcept
        {
            {
                auto const lock = std::scoped_lock(state->mutex);
                if (state->reuse)
                {
                    detail::report(state->reporter, "Releasing BufferObject from pool: @{}", static_cast<void const*>(buffer));
                    buffer->clear();
                    state->spare.push_back(buffer);
                    return;
                }
            }
            destroy(state->reporter, buffer);
        }
    };

    BufferPtr wrap(Buffer* buffer) const { return BufferPtr(buffer, Release { _state }); }

    static void destroy(BufferObjectReporter* reporter, Buffer* buffer) noexcept
    {
        detail::report(reporter, "Destroying BufferObject: {}..{}.", static_cast<void const*>(buffer->data()), static_cast<void const*>(buffer->end()));
        buffer->~Buffer();
        ::operator delete(static_cast<void*>(buffer));
    }

    std::shared_ptr<State> _state;
};

} // namespace support
