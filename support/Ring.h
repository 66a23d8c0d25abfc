#pragma once

// A ring over a random-access storage: logical element i is storage[(zero index + i) mod size], so
// rotating the whole ring is a change of one index and never moves an element.

#include <support/Precondition.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace support
{

template <typename T, typename Storage>
class BasicRing
{
  public:
    using value_type = T;
    using storage_type = Storage;

    BasicRing() = default;
    explicit BasicRing(Storage storage): _storage(std::move(storage)) {}
    BasicRing(BasicRing const&) = default;
    BasicRing(BasicRing&&) noexcept = default;
    BasicRing& operator=(BasicRing const&) = default;
    BasicRing& operator=(BasicRing&&) noexcept = default;
    virtual ~BasicRing() = default;

    [[nodiscard]] size_t size() const noexcept { return _storage.size(); }
    [[nodiscard]] bool empty() const noexcept { return _storage.empty(); }
    [[nodiscard]] uint64_t zero_index() const noexcept { return _zeroIndex; }

    // Logical element i, for -size() <= i < 2 * size() (negative values count back from the zero index).
    [[nodiscard]] T& operator[](ptrdiff_t i) noexcept { return _storage[physicalIndex(i)]; }
    [[nodiscard]] T const& operator[](ptrdiff_t i) const noexcept { return _storage[physicalIndex(i)]; }

    [[nodiscard]] size_t physicalIndex(ptrdiff_t i) const noexcept
    {
        auto const n = static_cast<ptrdiff_t>(_storage.size());
        KESTRANE_DEBUG_EXPECTS(-n <= i && i < 2 * n);
        auto index = static_cast<ptrdiff_t>(_zeroIndex) + i;
        if (index < 0)
            index += n;
        else if (index >= 2 * n)
            index -= 2 * n;
        else if (index >= n)
            index -= n;
        return static_cast<size_t>(index);
    }

    // Logical element n becomes element 0.
    void rotate_up(size_t n) noexcept
    {
        auto const size = _storage.size();
        if (size == 0)
            return;
        // A rotation by less than the size (a scroll) needs no division.
        if (n >= size)
            n %= size;
        _zeroIndex += n;
        if (_zeroIndex >= size)
            _zeroIndex -= size;
    }

    // rotate_up(1) for a ring of the given size (not 0), which the caller has at hand; returns the new
    // zero index.
    size_t rotate_up_one(size_t size) noexcept
    {
        KESTRANE_DEBUG_EXPECTS(size == _storage.size() && size != 0);
        auto const zero = _zeroIndex + 1 == size ? 0 : _zeroIndex + 1;
        _zeroIndex = zero;
        return static_cast<size_t>(zero);
    }

    // Logical element size() - n becomes element 0.
    void rotate_down(size_t n) noexcept
    {
        auto const size = _storage.size();
        if (size == 0)
            return;
        if (n >= size)
            n %= size;
        _zeroIndex += size - n;
        if (_zeroIndex >= size)
            _zeroIndex -= size;
    }

    // Reorders the storage so that logical element 0 is at physical index 0.
    void rezero()
    {
        std::rotate(_storage.begin(), _storage.begin() + static_cast<ptrdiff_t>(_zeroIndex), _storage.end());
        _zeroIndex = 0;
    }

    // Physical access, for inserting or removing elements after a rezero.
    [[nodiscard]] Storage& storage() noexcept { return _storage; }
    [[nodiscard]] Storage const& storage() const noexcept { return _storage; }

    // Replaces the storage; logical element 0 is at the given physical index.
    void assign(Storage storage, uint64_t zeroIndex = 0)
    {
        _storage = std::move(storage);
        _zeroIndex = _storage.empty() ? 0 : zeroIndex % _storage.size();
    }

    void set_zero_index(uint64_t zeroIndex) noexcept { _zeroIndex = _storage.empty() ? 0 : zeroIndex % _storage.size(); }

  protected:
    Storage _storage {};
    uint64_t _zeroIndex = 0;
};

// A ring that owns a growable array.
template <typename T>
class Ring: public BasicRing<T, std::vector<T>>
{
  public:
    Ring() = default;
    explicit Ring(std::vector<T> storage): BasicRing<T, std::vector<T>>(std::move(storage)) {}

    // count elements, each made by makeElement().
    template <typename Factory>
    Ring(size_t count, Factory&& makeElement)
    {
        this->_storage.reserve(count);
        for (size_t i = 0; i < count; ++i)
            this->_storage.push_back(makeElement());
    }
};

} // namespace support
