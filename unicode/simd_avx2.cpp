// The 256-bit kernels (AVX2); chosen only when the CPU and the OS support AVX2.
#include <unicode/simd.h>

#if defined(__x86_64__) || defined(_M_X64)

    #include <immintrin.h>


    // Enables AVX2 function by function. It must be defined before simd_generic.h is included,
    // since the templates there carry it.
    #define KESTRANE_SIMD_TARGET __attribute__((target("avx2")))
    #include <unicode/simd_generic.h>

namespace
{

struct vec256
{
    using reg = __m256i;
    using mask = std::uint32_t;
    static constexpr std::size_t bytes = 32;

    KESTRANE_SIMD_TARGET static reg load(char const* p) noexcept { return _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p)); }
    // Bit i stands for byte i. All 32 bits are used, so the int from movemask can be negative; the
    // cast keeps the mask unsigned.
    KESTRANE_SIMD_TARGET static mask high_bits(reg v) noexcept { return static_cast<mask>(_mm256_movemask_epi8(v)); }
    KESTRANE_SIMD_TARGET static mask less_than(reg a, reg b) noexcept
    {
        // AVX2 offers only greater-than for signed bytes, so a < b is asked as b > a.
        return static_cast<mask>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(b, a)));
    }
    KESTRANE_SIMD_TARGET static reg broadcast(char byte) noexcept { return _mm256_set1_epi8(byte); }
    KESTRANE_SIMD_TARGET static unsigned count_trailing_zeros(mask m) noexcept { return static_cast<unsigned>(__builtin_ctz(m)); }

    KESTRANE_SIMD_TARGET static void widen32(char const* p, char32_t* out) noexcept
    {
        auto* dst = reinterpret_cast<__m256i*>(out);
        for (int i = 0; i < 4; ++i)
        {
            // Loads exactly 8 bytes, so the four rounds read p[0] to p[31] and nothing past the
            // block; round 3 turns bytes 24 to 31 into out[24] to out[31].
            auto const eight = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(p + 8 * i));
            _mm256_storeu_si256(dst + i, _mm256_cvtepu8_epi32(eight));
        }
    }

    KESTRANE_SIMD_TARGET static void widen16(char const* p, char16_t* out) noexcept
    {
        auto* dst = reinterpret_cast<__m256i*>(out);
        for (int i = 0; i < 2; ++i)
        {
            // The conversion keeps byte order across both 128-bit lanes, whereas a 256-bit unpack
            // would interleave within each lane.
            auto const sixteen = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + 16 * i));
            _mm256_storeu_si256(dst + i, _mm256_cvtepu8_epi16(sixteen));
        }
    }
};

// An ordinary function whose address fits the kernel table. It carries the same target as the
// template, which lets the compiler inline the AVX2 operations into it.
KESTRANE_SIMD_TARGET std::size_t prefix256(char const* text, std::size_t count) noexcept
{
    return generic_printable_ascii_prefix<vec256>(text, count);
}
KESTRANE_SIMD_TARGET std::size_t widen32_256(char const* text, std::size_t count, char32_t* out) noexcept
{
    return generic_widen_ascii_blocks<vec256>(text, count, out);
}
KESTRANE_SIMD_TARGET std::size_t widen16_256(char const* text, std::size_t count, char16_t* out) noexcept
{
    return generic_widen_ascii_blocks<vec256>(text, count, out);
}

} // namespace

namespace unicode::detail
{
// A const object at namespace scope has internal linkage by default; this declaration makes it
// external so that kernels_for can refer to it.
extern simd_kernels const kernels256;
simd_kernels const kernels256 { 256, prefix256, widen32_256, widen16_256 };
} // namespace unicode::detail

#endif
