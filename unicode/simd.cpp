/*
 * Turns the CPU's feature bits into a vector width, and the width into a table of kernel function
 * pointers. read_cpu_features fills a plain struct, and simd_width_from and the has_ predicates
 * judge that struct without asking the CPU again. The detected width is kept after the first use,
 * but a process-wide override, set and restored by scoped_simd_width, takes precedence whenever
 * active_simd_width is called. Builds for other targets end up with width 0 and the scalar
 * kernels.
 */
#include <unicode/simd.h>

#include <support/Precondition.h>

#include <atomic>

#if defined(__x86_64__) || defined(_M_X64)
    #define KESTRANE_UNICODE_X86 1
    #include <cpuid.h>
#endif

namespace unicode::detail
{

#if defined(KESTRANE_UNICODE_X86)
extern simd_kernels const kernels128;
extern simd_kernels const kernels256;
extern simd_kernels const kernels512;
#endif

namespace
{
    // CPUID bits the choice reads.
    constexpr std::uint32_t leaf1_edx_sse2 = 1u << 26;
    constexpr std::uint32_t leaf1_ecx_osxsave = 1u << 27;
    constexpr std::uint32_t leaf1_ecx_avx = 1u << 28;
    constexpr std::uint32_t leaf1_ecx_movbe = 1u << 22;
    constexpr std::uint32_t leaf1_ecx_popcnt = 1u << 23;
    constexpr std::uint32_t leaf7_ebx_bmi1 = 1u << 3;
    constexpr std::uint32_t leaf7_ebx_bmi2 = 1u << 8;
    constexpr std::uint32_t leaf7_ebx_avx2 = 1u << 5;
    constexpr std::uint32_t leaf7_ebx_avx512f = 1u << 16;
    constexpr std::uint32_t leaf7_ebx_avx512bw = 1u << 30;
    constexpr std::uint32_t leaf7_ecx_avx512_bitalg = 1u << 12;
    constexpr std::uint32_t leaf7_ecx_avx512_vbmi = 1u << 1;
    // XCR0: SSE and AVX state; with opmask and both halves of the ZMM registers for AVX-512.
    constexpr std::uint64_t xcr0_avx_state = 0x06;
    // 0xE6 is 0x06 plus bits 5 to 7, so a full match implies the AVX state too.
    constexpr std::uint64_t xcr0_avx512_state = 0xE6;

    // No override.
    constexpr int no_forced_width = -1;

    // One override for the whole process, not one per thread: a scope opened on one thread changes
    // the width seen by the others.
    std::atomic<int>& forced_width() noexcept
    {
        static std::atomic<int> width { no_forced_width };
        return width;
    }

    // 0x7F counts as part of the run, as it does in the vector kernels; a count of 0 gives 0.
    std::size_t scalar_printable_ascii_prefix(char const* text, std::size_t count) noexcept
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            auto const byte = static_cast<unsigned char>(text[i]);
            if (byte < 0x20 || byte > 0x7F)
                return i;
        }
        return count;
    }

    // The scalar path widens nothing in bulk: the byte-wise decoder handles every byte.
    std::size_t scalar_widen32(char const*, std::size_t, char32_t*) noexcept { return 0; }
    std::size_t scalar_widen16(char const*, std::size_t, char16_t*) noexcept { return 0; }

    constexpr simd_kernels scalar_kernels { 0, scalar_printable_ascii_prefix, scalar_widen32, scalar_widen16 };
} // namespace

cpu_features read_cpu_features() noexcept
{
    cpu_features features {};
#if defined(KESTRANE_UNICODE_X86)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // On failure the features stay all zero, which simd_width_from maps to width 0.
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0)
        return features;
    features.has_cpuid = true;
    features.max_leaf = eax;
    // "AuthenticAMD" in EBX, EDX, ECX.
    features.vendor_amd = ebx == 0x68747541u && edx == 0x69746E65u && ecx == 0x444D4163u;
    // A leaf above the reported maximum does not return meaningful bits for that leaf, so each is
    // read only when it exists. Fields left at zero read as "feature absent".
    if (features.max_leaf >= 1)
    {
        __cpuid(1, eax, ebx, ecx, edx);
        features.leaf1_eax = eax;
        features.leaf1_ecx = ecx;
        features.leaf1_edx = edx;
    }
    if (features.max_leaf >= 7)
    {
        // Leaf 7 has sub-leaves selected by ECX, hence the form that sets ECX to 0.
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        features.leaf7_ebx = ebx;
        features.leaf7_ecx = ecx;
    }
    if ((features.leaf1_ecx & leaf1_ecx_osxsave) != 0)
    {
        // XGETBV exists only when OSXSAVE is set.
        std::uint32_t low = 0, high = 0;
        __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        features.xcr0 = (static_cast<std::uint64_t>(high) << 32) | low;
    }
#endif
    return features;
}

int simd_width_from(cpu_features const& features) noexcept
{
#if defined(KESTRANE_UNICODE_X86)
    if (!features.has_cpuid || (features.leaf1_edx & leaf1_edx_sse2) == 0)
        return 0;
    // The CPU bits say only that the instructions exist; they fault unless the OS has enabled the
    // register state. An XCR0 of 0x03 gives 0x02 under the mask, not 0x06, so the width stays 128.
    bool const avx_enabled = (features.leaf1_ecx & leaf1_ecx_osxsave) != 0 && (features.leaf1_ecx & leaf1_ecx_avx) != 0
                             && (features.xcr0 & xcr0_avx_state) == xcr0_avx_state;
    if (!avx_enabled || features.max_leaf < 7 || (features.leaf7_ebx & leaf7_ebx_avx2) == 0)
        return 128;
    // One missing bit falls back to 256: an XCR0 of 0x07 leaves 0x06 under the mask, and a CPU
    // without BITALG is refused even with F and BW.
    bool const avx512 = (features.xcr0 & xcr0_avx512_state) == xcr0_avx512_state
                        && (features.leaf7_ebx & leaf7_ebx_avx512f) != 0
                        && (features.leaf7_ebx & leaf7_ebx_avx512bw) != 0
                        && (features.leaf7_ecx & leaf7_ecx_avx512_bitalg) != 0;
    return avx512 ? 512 : 256;
#else
    (void) features;
    return 0;
#endif
}

bool has_bit_instructions(cpu_features const& features) noexcept
{
    if (simd_width_from(features) < 256)
        return false;
    constexpr std::uint32_t leaf1 = leaf1_ecx_movbe | leaf1_ecx_popcnt;
    constexpr std::uint32_t leaf7 = leaf7_ebx_bmi1 | leaf7_ebx_bmi2;
    // Comparing with the whole mask demands every bit; a test for non-zero would accept just one.
    return (features.leaf1_ecx & leaf1) == leaf1 && (features.leaf7_ebx & leaf7) == leaf7;
}

bool has_fast_bit_extract(cpu_features const& features) noexcept
{
    if (!has_bit_instructions(features))
        return false;
    // The family is the base family, plus the extended family when the base is 0Fh.
    auto const base = (features.leaf1_eax >> 8) & 0x0Fu;
    // For example, leaf1_eax 0x00A20F10 has base 0x0F and extended family 0x0A, giving 0x19, which
    // passes; 0x00870F10 gives 0x17, which fails on AMD.
    auto const family = base == 0x0F ? base + ((features.leaf1_eax >> 20) & 0xFFu) : base;
    return !features.vendor_amd || family >= 0x19;
}

bool has_byte_permute(cpu_features const& features) noexcept
{
#if defined(KESTRANE_UNICODE_X86)
    return simd_width_from(features) >= 512 && has_fast_bit_extract(features)
           && (features.leaf7_ecx & leaf7_ecx_avx512_vbmi) != 0;
#else
    (void) features;
    return false;
#endif
}

int detect_simd_width() noexcept
{
    return simd_width_from(read_cpu_features());
}

int active_simd_width() noexcept
{
    // Initialised once, even when threads race to the first call, so later calls skip CPUID.
    static int const chosen = detect_simd_width();
    // Relaxed order is enough because the value stands alone and publishes no other data.
    int const forced = forced_width().load(std::memory_order_relaxed);
    return forced == no_forced_width ? chosen : forced;
}

// Saves the current override, possibly no_forced_width, so scopes must end in reverse order of
// their creation.
scoped_simd_width::scoped_simd_width(int width): _previous { forced_width().load() }
{
    KESTRANE_EXPECTS(width == 0 || width == 128 || width == 256 || width == 512);
    // Checked against the CPU rather than the active width, so an inner scope may force a wider
    // width than the outer one.
    KESTRANE_EXPECTS(width <= detect_simd_width());
    forced_width().store(width);
}

scoped_simd_width::~scoped_simd_width()
{
    forced_width().store(_previous);
}

// Does not check the CPU: the caller must pass a width the CPU supports, or the returned functions
// run instructions it lacks.
simd_kernels const& kernels_for(int width) noexcept
{
#if defined(KESTRANE_UNICODE_X86)
    switch (width)
    {
        case 512: return kernels512;
        case 256: return kernels256;
        case 128: return kernels128;
        default: break;
    }
#else
    (void) width;
#endif
    return scalar_kernels;
}

simd_kernels const& active_kernels() noexcept
{
    // The override is looked up here, so a reference kept from earlier does not follow a later
    // change of width.
    return kernels_for(active_simd_width());
}

} // namespace unicode::detail
