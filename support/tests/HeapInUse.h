#pragma once

// The bytes of the process's live heap allocations, for tests that show a hostile input cannot
// make memory grow without bound: under AddressSanitizer its allocator's count, with glibc the
// allocator's own figures (blocks mapped on their own included), on Windows a walk over the C
// run time's heap.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
    #define KESTRANE_HEAP_FROM_ASAN 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer)
        #define KESTRANE_HEAP_FROM_ASAN 1
    #endif
#endif

#if defined(KESTRANE_HEAP_FROM_ASAN)
// The sanitizer runtime's own count; GCC installs no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(_WIN32)
    #include <malloc.h>
#else
    #include <malloc.h>
#endif

namespace support::testing
{

inline std::size_t heapInUse()
{
#if defined(KESTRANE_HEAP_FROM_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#elif defined(_WIN32)
    auto used = std::size_t { 0 };
    auto entry = _HEAPINFO {};
    while (::_heapwalk(&entry) == _HEAPOK)
        if (entry._useflag == _USEDENTRY)
            used += entry._size;
    return used;
#else
    auto const info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// How much more the process holds than at construction (zero when it holds less).
class HeapGrowth
{
  public:
    HeapGrowth(): _start { heapInUse() } {}
    [[nodiscard]] std::size_t bytes() const
    {
        auto const now = heapInUse();
        return now > _start ? now - _start : 0;
    }

  private:
    std::size_t _start;
};

} // namespace support::testing
