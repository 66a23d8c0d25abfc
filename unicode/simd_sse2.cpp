// The 128-bit kernels: SSE2 only, which every x86-64 CPU has (the width choice still checks it).
#include <unicode/simd.h>

#if defined(__x86_64__) || defined(_M_X64)

    #include <emmintrin.h>

    #define KESTRANE_SIMD_TARGET
    #include <unicode/simd_generic.h>

namespace
{

struct vec128
{
    using reg = __m128i;
    using mask = std::uint32_t;
    static constexpr std::size_t bytes = 16;

    KESTRANE_SIMD_TARGET static reg load(char const* p) noexcept { return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p)); }
    // Only the low 16 bits can be set, one per byte, so a non-zero mask has 0 to 15 trailing
    // zeros.
    KESTRANE_SIMD_TARGET static mask high_bits(reg v) noexcept { return static_cast<mask>(_mm_movemask_epi8(v)); }
    KESTRANE_SIMD_TARGET static mask less_than(reg a, reg b) noexcept { return static_cast<mask>(_mm_movemask_epi8(_mm_cmplt_epi8(a, b))); }
    KESTRANE_SIMD_TARGET static reg broadcast(char byte) noexcept { return _mm_set1_epi8(byte); }
    KESTRANE_SIMD_TARGET static unsigned count_trailing_zeros(mask m) noexcept { return static_cast<unsigned>(__builtin_ctz(m)); }

    KESTRANE_SIMD_TARGET static void widen32(char const* p, char32_t* out) noexcept
    {
        // SSE2 widening: interleave with zero bytes twice (the baseline has no pmovzx).
        auto const zero = _mm_setzero_si128();
        auto const v = load(p);
        // The zero operand comes second so that it supplies the high byte of each little-endian
        // unit: 0x41 becomes 0x0041, while swapped operands would give 0x4100.
        auto const low16 = _mm_unpacklo_epi8(v, zero);
        auto const high16 = _mm_unpackhi_epi8(v, zero);
        auto* dst = reinterpret_cast<__m128i*>(out);
        // Low halves come before high halves, so the four stores hold code points 0-3, 4-7, 8-11
        // and 12-15 in input order.
        _mm_storeu_si128(dst + 0, _mm_unpacklo_epi16(low16, zero));
        _mm_storeu_si128(dst + 1, _mm_unpackhi_epi16(low16, zero));
        _mm_storeu_si128(dst + 2, _mm_unpacklo_epi16(high16, zero));
        _mm_storeu_si128(dst + 3, _mm_unpackhi_epi16(high16, zero));
    }

    KESTRANE_SIMD_TARGET static void widen16(char const* p, char16_t* out) noexcept
    {
        auto const zero = _mm_setzero_si128();
        auto const v = load(p);
        auto* dst = reinterpret_cast<__m128i*>(out);
        // One interleave is enough for 16-bit units: bytes 0-7 go to the first store, 8-15 to the
        // second.
        _mm_storeu_si128(dst + 0, _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(dst + 1, _mm_unpackhi_epi8(v, zero));
    }
};

// With a count of 40, blocks at 0 and 16 are checked, then a last block from 24 that rereads bytes
// 24 to 31; a count of 10 is checked byte by byte.
KESTRANE_SIMD_TARGET std::size_t prefix128(char const* text, std::size_t count) noexcept
{
    return generic_printable_ascii_prefix<vec128>(text, count);
}
// Returns a multiple of 16, leaving the rest to the caller: a count of 40 gives 32 for pure ASCII,
// but 16 if byte 20 is 0x80 or above.
KESTRANE_SIMD_TARGET std::size_t widen32_128(char const* text, std::size_t count, char32_t* out) noexcept
{
    return generic_widen_ascii_blocks<vec128>(text, count, out);
}
// The char16_t output makes the template choose widen16 by element size; out needs room for every
// whole block in count.
KESTRANE_SIMD_TARGET std::size_t widen16_128(char const* text, std::size_t count, char16_t* out) noexcept
{
    return generic_widen_ascii_blocks<vec128>(text, count, out);
}

} // namespace

namespace unicode::detail
{
// External linkage has to be declared, as a namespace-scope const is otherwise private to its
// source file.
extern simd_kernels const kernels128;
simd_kernels const kernels128 { 128, prefix128, widen32_128, widen16_128 };
} // namespace unicode::detail

#endif
