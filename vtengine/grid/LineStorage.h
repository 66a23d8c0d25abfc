#pragma once

// Helpers for the per-cell arrays of a line, shared by the line's source files.

#include <vtengine/grid/Line.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtengine::detail
{

template <typename T>
std::unique_ptr<T[]> allocateColumn(size_t capacity)
{
    return std::make_unique_for_overwrite<T[]>(std::max<size_t>(capacity, 1));
}

template <typename T>
inline void reallocateColumn(std::unique_ptr<T[]>& column, size_t capacity, size_t count)
{
    if (!column)
        return;
    auto fresh = allocateColumn<T>(capacity);
    std::copy_n(column.get(), count, fresh.get());
    column = std::move(fresh);
}

template <typename T>
inline std::unique_ptr<T[]> copyColumn(std::unique_ptr<T[]> const& column, size_t capacity, size_t count)
{
    if (!column)
        return nullptr;
    auto fresh = allocateColumn<T>(capacity);
    std::copy_n(column.get(), count, fresh.get());
    return fresh;
}

template <typename T>
inline void fillColumn(std::unique_ptr<T[]> const& column, size_t from, size_t count, T value) noexcept
{
    if (column)
        std::fill_n(column.get() + from, count, value);
}

// count bytes, with sizeof(Word) <= count <= 2 * sizeof(Word), as two overlapping words.
template <typename Word>
inline void copyHeadAndTail(uint8_t* to, char const* from, size_t count) noexcept
{
    Word head;
    Word tail;
    std::memcpy(&head, from, sizeof(Word));
    std::memcpy(&tail, from + count - sizeof(Word), sizeof(Word));
    std::memcpy(to, &head, sizeof(Word));
    std::memcpy(to + count - sizeof(Word), &tail, sizeof(Word));
}

// A run of text into a line, in the steps fillIndexPattern takes: blocks of 16 bytes from 16, two
// overlapping words of 8 or 4 below, not a call. A caller that knows the length's range (RunLength)
// has it take no test.
template <RunLength Length = RunLength::Any>
inline void copyBytes(uint8_t* to, char const* from, size_t count) noexcept
{
    if (Length == RunLength::From16 || (Length == RunLength::Any && count >= 16))
    {
        coverByBlocks(count, [&](size_t at) {
            unsigned char block[16];
            std::memcpy(block, from + at, 16);
            std::memcpy(to + at, block, 16);
        });
    }
    else if (Length == RunLength::From8To16 || (Length == RunLength::Any && count >= 8))
        copyHeadAndTail<uint64_t>(to, from, count);
    else if (count >= 4)
        copyHeadAndTail<uint32_t>(to, from, count);
    else if (count != 0)
    {
        to[0] = static_cast<uint8_t>(from[0]);
        to[count / 2] = static_cast<uint8_t>(from[count / 2]);
        to[count - 1] = static_cast<uint8_t>(from[count - 1]);
    }
}

// The value, which the compiler takes to be new from here on: a register allocator that would keep it
// in one register through a branch (and move it there and back on the other way) can give it
// another one after it.
inline size_t anewFromHere(size_t value) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
    asm("" : "+r"(value));
#endif
    return value;
}

// A run of count bytes at `from` in a one-byte text array of Blocks blocks of 16, the rest of it
// blank (0). Plain text's runs have random columns and lengths, and each test of either (a loop's end
// included) mispredicts often: here every store but the short runs' depends on the array's size
// alone. The array is zeroed whole, then runs of 16 bytes or more are stored as Blocks blocks at 0,
// 16, 32 ... of the run, each moved back to end at the run's end at the latest (the extra ones store
// the last block again); shorter runs are four overlapping groups of 4 bytes, or three single bytes.
template <size_t Blocks>
inline void writeRunIntoBlankBlocks(uint8_t* text, size_t from, char const* bytes, size_t count) noexcept
{
    KESTRANE_DEBUG_EXPECTS(from + count <= 16 * Blocks);
    auto* const to = text + from;
    [&]<size_t... K>(std::index_sequence<K...>) {
        unsigned char const zero[16] = {};
        (std::memcpy(text + 16 * K, zero, 16), ...);
        if (count >= 16) [[likely]]
        {
            auto const last = count - 16;
            auto const copyBlock = [&](size_t at) {
                unsigned char block[16];
                std::memcpy(block, bytes + at, 16);
                std::memcpy(to + at, block, 16);
            };
            (copyBlock(K == 0 ? 0 : lesserWithoutBranch(16 * K, last)), ...);
        }
        else if (count >= 4)
        {
            auto const last = count - 4;
            for (size_t k = 0; k < 4; ++k)
            {
                auto const at = k == 0 ? 0 : lesserWithoutBranch(4 * k, last);
                uint32_t word;
                std::memcpy(&word, bytes + at, 4);
                std::memcpy(to + at, &word, 4);
            }
        }
        else if (count != 0)
        {
            to[0] = static_cast<uint8_t>(bytes[0]);
            to[count / 2] = static_cast<uint8_t>(bytes[count / 2]);
            to[count - 1] = static_cast<uint8_t>(bytes[count - 1]);
        }
    }(std::make_index_sequence<Blocks> {});
}

// count bytes into four-byte code points, in the steps copyBytes takes: groups of 16 from 16, two
// overlapping groups of 8 or 4 below, the shortest one by one.
inline void widenBytes(char32_t* to, char const* from, size_t count) noexcept
{
#if defined(__SSE2__)
    auto const zero = _mm_setzero_si128();
    auto const widen16 = [&](size_t k) {
        auto const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(from + k));
        auto const low = _mm_unpacklo_epi8(bytes, zero);
        auto const high = _mm_unpackhi_epi8(bytes, zero);
        auto* const out = reinterpret_cast<__m128i*>(to + k);
        _mm_storeu_si128(out, _mm_unpacklo_epi16(low, zero));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(low, zero));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(high, zero));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(high, zero));
    };
    // Bytes k..k+7 into code points k..k+7.
    auto const widen8 = [&](size_t k) {
        auto const bytes = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(from + k)), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), _mm_unpacklo_epi16(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k + 4), _mm_unpackhi_epi16(bytes, zero));
    };
    auto const widen4 = [&](size_t k) {
        uint32_t word;
        std::memcpy(&word, from + k, 4);
        auto const bytes = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(word)), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), _mm_unpacklo_epi16(bytes, zero));
    };
    if (count >= 16)
    {
        coverByBlocks(count, widen16);
        return;
    }
    if (count >= 8)
    {
        widen8(0);
        widen8(count - 8);
        return;
    }
    if (count >= 4)
    {
        widen4(0);
        widen4(count - 4);
        return;
    }
#endif
    for (size_t k = 0; k < count; ++k)
        to[k] = static_cast<uint8_t>(from[k]);
}

// Whether any of the count code points is above U+00FF: the union of all of them, by groups of four
// (the last one overlapping), tested once (an entry above U+00FF leaves a bit above the low byte). No
// exit at the first block that shows one: where that block falls differs from line to line, and the
// exit's test mispredicts more often than the blocks after it cost. The blocks are or-ed by the vector
// unit outright: the compiler's own steps for them go entry by entry.
inline bool anyAboveLatin1(char32_t const* text, size_t count) noexcept
{
#if defined(__SSE2__)
    if (count >= 4)
    {
        auto const at = [text](size_t i) { return _mm_loadu_si128(reinterpret_cast<__m128i const*>(text + i)); };
        auto all = at(count - 4);
        size_t k = 0;
        for (; k + 16 <= count; k += 16)
            all = _mm_or_si128(all, _mm_or_si128(_mm_or_si128(at(k), at(k + 4)), _mm_or_si128(at(k + 8), at(k + 12))));
        for (; k + 4 <= count; k += 4)
            all = _mm_or_si128(all, at(k));
        auto const high = _mm_set1_epi32(~0xFF);
        return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, high), _mm_setzero_si128())) != 0xFFFF;
    }
#endif
    auto all = char32_t { 0 };
    for (size_t k = 0; k < count; ++k)
        all |= text[k];
    return all > 0xFF;
}

template <typename T>
inline void moveWithinColumn(std::unique_ptr<T[]> const& column, size_t from, size_t to, size_t count) noexcept
{
    if (column && count != 0)
        std::memmove(column.get() + to, column.get() + from, count * sizeof(T));
}

} // namespace vtengine::detail

namespace vtengine
{

// Shared by the line's source files, so defined where both see it.
template <typename Kind>
typename Kind::Type* Line::rareColumn()
{
    auto& column = rare().arrays.get<Kind>();
    if (!column)
    {
        column = detail::allocateColumn<typename Kind::Type>(_capacity);
        if constexpr (std::is_same_v<Kind, detail::CodepointCounts>)
        {
            // Without the array a cell's count is 1 when it holds a code point.
            for (size_t k = 0; k < _cellCount; ++k)
                column[k] = _text.get(k) != 0 ? 1 : 0;
        }
        else
            std::fill_n(column.get(), _cellCount, Kind::Fresh);
    }
    return column.get();
}

} // namespace vtengine
