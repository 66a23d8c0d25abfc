// The 512-bit kernels (AVX-512 F and BW); chosen only when the CPU also has BITALG and the OS
// enables the ZMM and mask state.
#include <unicode/simd.h>

#if defined(__x86_64__) || defined(_M_X64)

    #include <immintrin.h>


    // BITALG is not enabled here because these kernels do not use it, although simd_width_from
    // requires it for 512.
    #define KESTRANE_SIMD_TARGET __attribute__((target("avx512f,avx512bw")))
    #include <unicode/simd_generic.h>

namespace
{

// Blocks are 64 bytes, so for shorter input the prefix kernel goes byte by byte and the widening
// kernels return 0; a count of 130 widens at most 128.
struct vec512
{
    using reg = __m512i;
    using mask = std::uint64_t;
    static constexpr std::size_t bytes = 64;

    KESTRANE_SIMD_TARGET static reg load(char const* p) noexcept { return _mm512_loadu_si512(p); }
    // Yields the 64-bit mask directly, with bit i for byte i; this byte form needs BW.
    KESTRANE_SIMD_TARGET static mask high_bits(reg v) noexcept { return _mm512_movepi8_mask(v); }
    KESTRANE_SIMD_TARGET static mask less_than(reg a, reg b) noexcept { return _mm512_cmplt_epi8_mask(a, b); }
    KESTRANE_SIMD_TARGET static reg broadcast(char byte) noexcept { return _mm512_set1_epi8(byte); }
    // The 64-bit count is required: a first hit at byte 40 lies outside the low 32 bits that
    // __builtin_ctz would see.
    KESTRANE_SIMD_TARGET static unsigned count_trailing_zeros(mask m) noexcept { return static_cast<unsigned>(__builtin_ctzll(m)); }

    KESTRANE_SIMD_TARGET static void widen32(char const* p, char32_t* out) noexcept
    {
        for (int i = 0; i < 4; ++i)
        {
            // 16 bytes become 16 code points, one full register. The offset on out counts code
            // points, so round 3 writes out[48] to out[63].
            auto const sixteen = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + 16 * i));
            // The zero-masked forms: the plain ones start from an undefined register GCC warns about.
            _mm512_storeu_si512(out + 16 * i, _mm512_maskz_cvtepu8_epi32(static_cast<__mmask16>(-1), sixteen));
        }
    }

    KESTRANE_SIMD_TARGET static void widen16(char const* p, char16_t* out) noexcept
    {
        for (int i = 0; i < 2; ++i)
        {
            // 32 bytes fill one register of 16-bit units. The all-ones mask below zeroes no lane,
            // so every unit is kept.
            auto const half = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p + 32 * i));
            _mm512_storeu_si512(out + 32 * i, _mm512_maskz_cvtepu8_epi16(static_cast<__mmask32>(-1), half));
        }
    }
};

KESTRANE_SIMD_TARGET std::size_t prefix512(char const* text, std::size_t count) noexcept
{
    return generic_printable_ascii_prefix<vec512>(text, count);
}
KESTRANE_SIMD_TARGET std::size_t widen32_512(char const* text, std::size_t count, char32_t* out) noexcept
{
    return generic_widen_ascii_blocks<vec512>(text, count, out);
}
KESTRANE_SIMD_TARGET std::size_t widen16_512(char const* text, std::size_t count, char16_t* out) noexcept
{
    return generic_widen_ascii_blocks<vec512>(text, count, out);
}

} // namespace

namespace unicode::detail
{
// Gives the const table external linkage, without which kernels_for could not link to it.
extern simd_kernels const kernels512;
// Filled by position: the width must match the kernels, since kernels_for picks the table by name
// and does not compare this field.
simd_kernels const kernels512 { 512, prefix512, widen32_512, widen16_512 };
} // namespace unicode::detail

#endif
