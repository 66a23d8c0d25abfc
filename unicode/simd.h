#pragma once

#include <cstddef>
#include <cstdint>

// The vector width the Unicode bulk operations use, chosen once per process from the CPU's
// features, and the vector kernels behind them. Width 0 is the plain scalar path, which every
// vector form matches byte for byte.
namespace unicode::detail
{

// What CPUID and XGETBV report, as far as the width choice needs it.
struct cpu_features
{
    bool has_cpuid = false;
    std::uint32_t max_leaf = 0;  // CPUID leaf 0, EAX
    bool vendor_amd = false;     // CPUID leaf 0 names AMD
    std::uint32_t leaf1_eax = 0; // CPUID leaf 1: family and model
    std::uint32_t leaf1_ecx = 0; // CPUID leaf 1
    std::uint32_t leaf1_edx = 0;
    std::uint32_t leaf7_ebx = 0; // CPUID leaf 7, sub-leaf 0
    std::uint32_t leaf7_ecx = 0;
    std::uint64_t xcr0 = 0;      // XGETBV register 0, read only when OSXSAVE is set
};

// The features of the running CPU; all zero where there is no CPUID (not x86-64).
cpu_features read_cpu_features() noexcept;

// 512 (AVX-512 F, BW and BITALG with the state enabled by the OS), 256 (AVX2 with AVX state
// enabled), 128 (SSE2) or 0 (no vector instructions known to this library).
int simd_width_from(cpu_features const& features) noexcept;

// Whether the CPU has AVX2 with its state enabled, BMI1, BMI2, MOVBE and POPCNT.
bool has_bit_instructions(cpu_features const& features) noexcept;

// has_bit_instructions, and the CPU extracts bits (PEXT) in a cycle or so: AMD's cores before
// family 19h run it in microcode, for up to hundreds.
bool has_fast_bit_extract(cpu_features const& features) noexcept;

// Whether the CPU has what has_fast_bit_extract asks, width 512 and AVX-512 VBMI: a look-up of
// every byte of a vector in a table of 128 bytes.
bool has_byte_permute(cpu_features const& features) noexcept;

// simd_width_from(read_cpu_features()); asks the CPU on every call.
int detect_simd_width() noexcept;

// The width the bulk operations use: the one-time choice, unless a test forces another.
int active_simd_width() noexcept;

// Test hook: forces the width of every bulk operation while it lives. The width must be 0 or one
// the CPU supports (checked); hooks nest.
class scoped_simd_width
{
  public:
    explicit scoped_simd_width(int width);
    ~scoped_simd_width();
    scoped_simd_width(scoped_simd_width const&) = delete;
    scoped_simd_width& operator=(scoped_simd_width const&) = delete;

  private:
    int _previous;
};

// The kernels of one width (0 = scalar). Each returns the number of input bytes it handled.
struct simd_kernels
{
    int width;
    // Leading bytes in 0x20-0x7F among the first `count`.
    std::size_t (*printable_ascii_prefix)(char const* text, std::size_t count) noexcept;
    // Widens whole blocks of pure ASCII into `out` and stops at the first block with a byte >= 0x80.
    std::size_t (*widen_ascii_blocks32)(char const* text, std::size_t count, char32_t* out) noexcept;
    std::size_t (*widen_ascii_blocks16)(char const* text, std::size_t count, char16_t* out) noexcept;
};

// The kernels of `width`; 0 and any width the build lacks give the scalar ones.
simd_kernels const& kernels_for(int width) noexcept;

// The kernels of active_simd_width().
simd_kernels const& active_kernels() noexcept;

} // namespace unicode::detail
