#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace unicode
{

// The number of leading bytes of [p, end) that are printable ASCII: 0x20-0x7E, and DEL (0x7F)
// too when DeleteCounts. Reads sixteen bytes at a time; a last piece shorter than that is read as
// the sixteen bytes that end at `end` when [begin, end) holds them (begin <= p, every byte between
// readable), so that a short run costs no loop over its bytes.
template <bool DeleteCounts>
[[gnu::always_inline]] inline std::size_t printable_ascii_run(char const* begin, char const* p, char const* end) noexcept
{
    auto const n = static_cast<std::size_t>(end - p);
    std::size_t k = 0;
#if defined(__SSE2__)
    // Bytes 0x80-0xFF are negative as signed bytes: below 0x20 takes them with the controls.
    auto const outside = [](char const* at) {
        auto const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(at));
        auto found = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
        if constexpr (!DeleteCounts)
            found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F)));
        return static_cast<unsigned>(_mm_movemask_epi8(found));
    };
    for (; n - k >= 16; k += 16)
        if (auto const mask = outside(p + k); mask != 0)
            return k + static_cast<std::size_t>(__builtin_ctz(mask));
    if (k == n)
        return n;
    if (end - begin >= 16)
    {
        // The rest is the last n - k of the sixteen bytes before end.
        auto const rest = n - k;
        auto const mask = (outside(end - 16) >> (16 - rest)) | (1u << rest);
        return k + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    for (; k < n; ++k)
    {
        auto const byte = static_cast<std::uint8_t>(p[k]);
        if (byte < 0x20 || byte > (DeleteCounts ? 0x7F : 0x7E))
            return k;
    }
    return n;
}

} // namespace unicode
