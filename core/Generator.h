/*
 * Lets a coroutine hand out its values one at a time to a range-based for loop. The coroutine
 * starts suspended; begin() and the iterator's ++ both go through resume(), which runs it to its
 * next co_yield or its end and rethrows what it threw. The current value lives in the promise,
 * inside the coroutine frame that the Generator owns, so iterators must not outlive the Generator.
 */
#pragma once

#include <coroutine>
#include <exception>
#include <iterator>
#include <optional>
#include <utility>

namespace core
{

// A lazy sequence produced by a coroutine that `co_yield`s values; iterated once, front to back.
// Destroying it before the end releases the coroutine and what it holds.
template <typename T>
class Generator
{
  public:
    struct promise_type
    {
        // Empty until the first co_yield and after the end; being optional, it asks no default
        // constructor of T.
        std::optional<T> current;
        std::exception_ptr exception;

        Generator get_return_object() { return Generator { Handle::from_promise(*this) }; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        // Staying suspended at the end keeps the frame alive, so done() and the stored exception
        // can still be read.
        std::suspend_always final_suspend() noexcept { return {}; }
        std::suspend_always yield_value(T value)
        {
            current = std::move(value);
            return {};
        }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { exception = std::current_exception(); }
    };

    using Handle = std::coroutine_handle<promise_type>;

    class Iterator
    {
      public:
        using value_type = T;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        explicit Iterator(Handle handle): _handle { handle } {}

        // The reference holds until the next ++, which destroys the value; at the end there is
        // none to refer to.
        T& operator*() const { return *_handle.promise().current; }
        T* operator->() const { return &*_handle.promise().current; }
        Iterator& operator++()
        {
            resume(_handle);
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t) const noexcept { return !_handle || _handle.done(); }

      private:
        Handle _handle;
    };

    explicit Generator(Handle handle): _handle { handle } {}
    // The source is left without a handle, so the frame is destroyed once.
    Generator(Generator&& other) noexcept: _handle { std::exchange(other._handle, {}) } {}
    Generator& operator=(Generator&& other) noexcept
    {
        if (this != &other)
        {
            if (_handle)
                _handle.destroy();
            _handle = std::exchange(other._handle, {});
        }
        return *this;
    }
    Generator(Generator const&) = delete;
    Generator& operator=(Generator const&) = delete;
    ~Generator()
    {
        if (_handle)
            _handle.destroy();
    }

    // Runs the coroutine to its first value; call once.
    Iterator begin()
    {
        resume(_handle);
        return Iterator { _handle };
    }
    std::default_sentinel_t end() const noexcept { return {}; }

  private:
    static void resume(Handle handle)
    {
        handle.promise().current.reset();
        handle.resume();
        // Taken out before the throw, so one exception is not reported twice.
        if (auto exception = std::exchange(handle.promise().exception, nullptr))
            std::rethrow_exception(exception);
    }

    Handle _handle;
};

} // namespace core
