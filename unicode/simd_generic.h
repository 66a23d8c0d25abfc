#pragma once

// The vector kernels, written once over a small set of width-generic operations. Included only by
// simd_sse2.cpp, simd_avx2.cpp and simd_avx512.cpp, each after selecting its instruction set, with
// KESTRANE_SIMD_TARGET naming the target attribute of its functions and a vector type V that
// provides:
//   reg, bytes, mask                  register type, bytes per register, one mask bit per byte
//   load(p)                           unaligned load
//   high_bits(v)                      the mask of bytes with the high bit set (all ASCII when 0)
//   less_than(a, b)                   signed byte compare a < b as a mask
//   broadcast(byte)                   one byte in every lane
//   count_trailing_zeros(mask)        of a non-zero mask
//   widen32(p, out), widen16(p, out)  zero-extend one register of bytes into code points / units
// Everything here lives in an anonymous namespace: each including file gets its own copy, compiled
// for its own instruction set, so no copy can leak into code that runs on a CPU without it.

#include <cstddef>
#include <cstdint>

namespace
{

constexpr bool is_printable_ascii(char c) noexcept
{
    auto const byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte <= 0x7F;
}

template <typename V>
KESTRANE_SIMD_TARGET std::size_t generic_printable_ascii_prefix(char const* text, std::size_t count) noexcept
{
    // Bytes 0x80-0xFF are negative as signed bytes, so one compare with 0x20 finds every byte
    // outside 0x20-0x7F.
    auto const space = V::broadcast(0x20);
    std::size_t i = 0;
    for (; i + V::bytes <= count; i += V::bytes)
    {
        auto const outside = V::less_than(V::load(text + i), space);
        if (outside != 0)
            return i + V::count_trailing_zeros(outside);
    }
    if (i == count)
        return count;
    if (count >= V::bytes)
    {
        // The tail as one block that ends at the end, overlapping bytes already known printable.
        std::size_t const last = count - V::bytes;
        auto const outside = V::less_than(V::load(text + last), space);
        return outside != 0 ? last + V::count_trailing_zeros(outside) : count;
    }
    for (; i < count; ++i)
        if (!is_printable_ascii(text[i]))
            return i;
    return count;
}

template <typename V, typename Out>
KESTRANE_SIMD_TARGET std::size_t generic_widen_ascii_blocks(char const* text, std::size_t count, Out* out) noexcept
{
    std::size_t i = 0;
    for (; i + V::bytes <= count; i += V::bytes)
    {
        auto const block = V::load(text + i);
        if (V::high_bits(block) != 0)
            break;
        if constexpr (sizeof(Out) == 4)
            V::widen32(text + i, out + i);
        else
            V::widen16(text + i, out + i);
    }
    return i;
}

} // namespace
