#pragma once

#include <vtengine/vt/SequenceHandler.h>

#include <unicode/scan.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace vtengine
{

namespace detail
{

#if defined(__SSE2__)
// Bytes 0x20-0x7E among the 16 at `at`, one bit each.
[[gnu::always_inline]] inline uint32_t printableAsciiMask(char const* at) noexcept
{
    auto const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(at));
    // One added to every byte takes 0x20-0x7E to 0x21-0x7F and DEL to 0x80: as signed bytes,
    // one compare finds them (0x80-0xFF and DEL are negative, controls at most 0x20). The
    // compare SSE2 has, greater-than, leaves the bytes inside set.
    auto const shifted = _mm_add_epi8(bytes, _mm_set1_epi8(1));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(shifted, _mm_set1_epi8(0x20))));
}

// The same for the 32 bytes at `at`.
[[gnu::always_inline]] inline uint32_t printableAsciiMask32(char const* at) noexcept
{
    return printableAsciiMask(at) | (printableAsciiMask(at + 16) << 16);
}
#endif

struct AsciiPrefix
{
    size_t length;
    bool stopped; // a byte other than printable ASCII ends it, before the limit: text[length]
};

// Leading bytes in 0x20-0x7E (printable ASCII without DEL), at most `limit` of them, and
// whether a byte ended them. A line of text takes a few blocks of 16 bytes: they are looked at
// here, without a call, for as long as the text has whole blocks (also past the limit, which
// only cuts the answer); the tail, at the end of a fragment, goes to the scanner's count and
// is cut at DEL. The blocks are tested in groups, the first two and the next four: most runs
// between sequences end inside the first pair, nearly all lines inside the four, and a test
// per block would take its turn by the run's length, which no predictor learns. Where a block
// holds the end, the byte there is known to exist, which spares the caller the test against
// the fragment end.
[[gnu::always_inline]] inline AsciiPrefix printableAsciiPrefix(std::string_view text, size_t limit) noexcept
{
    size_t n = 0;
#if defined(__SSE2__)
    // The answer where a block's byte ends the run `length` bytes in.
    auto const endedAt = [limit](size_t length) {
        return length < limit ? AsciiPrefix { length, true } : AsciiPrefix { limit, false };
    };
    constexpr size_t block = 16;
    if (text.size() >= 2 * block)
    {
        auto const inside = printableAsciiMask32(text.data());
        if (inside != 0xFFFF'FFFFu)
            return endedAt(static_cast<size_t>(std::countr_one(inside)));
        n = 2 * block;
        // A longer run (one in six on a mixed stream; most lines of plain text): the next six
        // blocks as two masks, whose ones at the bottom are the answer whether the run ends
        // inside them or the limit comes first. A line of up to 127 columns takes no turn by
        // its length here (a quarter of the lines of 20 to 120 columns took one at 95, which no
        // predictor learns): the second mask's count adds in only where the first mask is all
        // ones, by arithmetic. Its top bit is set, so that the count needs no test for a mask
        // of ones: it cuts the run at 127 bytes, where the blocks after them go on.
        if (text.size() >= 8 * block)
        {
            constexpr size_t counted = 8 * block - 1;
            auto const middle = static_cast<uint64_t>(printableAsciiMask32(text.data() + n))
                                | (static_cast<uint64_t>(printableAsciiMask32(text.data() + n + 2 * block)) << 32);
            auto const top = printableAsciiMask32(text.data() + n + 4 * block);
            auto const inMiddle = static_cast<size_t>(std::countr_zero(~middle)); // 64 for a mask of ones
            auto const inTop = static_cast<size_t>(std::countr_zero(~top | (uint32_t { 1 } << 31)));
            auto const length = n + inMiddle + (inTop & (size_t { 0 } - (inMiddle >> 6)));
            if (length < counted || limit <= counted) [[likely]]
                return endedAt(length);
            n = counted;
        }
        else if (n >= limit)
            return { limit, false };
    }
    while (text.size() - n >= block)
    {
        auto const inside = printableAsciiMask(text.data() + n);
        if (inside != 0xFFFFu)
            return endedAt(n + static_cast<size_t>(std::countr_one(inside)));
        n += block;
        if (n >= limit)
            return { limit, false };
    }
#endif
    // Built directly: substr's bounds test would be another call GCC may move out of line.
    auto const tail = std::string_view(text.data() + n, text.size() - n);
    auto const count = unicode::detail::printable_ascii_prefix(tail, limit - n);
    auto const* const del = static_cast<char const*>(std::memchr(tail.data(), 0x7F, count));
    auto const length = n + (del == nullptr ? count : static_cast<size_t>(del - tail.data()));
    return { length, length < limit && length < text.size() };
}

} // namespace detail

// Lines of printable ASCII (without DEL), each ended by CR LF or LF alone, as they follow one
// another in a fragment of input. The parser finds the first; its receiver writes it and may move
// on to the ones right after it, so that a stretch of plain lines takes one call and each line's
// scan comes between the writes, where it overlaps them.
class TextLines
{
  public:
    // The line `length` bytes at `text` (at least one), its line end right after it; fragmentEnd
    // ends the bytes the lines after it may come from, limit bounds the length of each.
    TextLines(char const* text, size_t length, bool carriageReturn, char const* fragmentEnd, size_t limit) noexcept:
        _text { text },
        _length { length },
        _lineEnd { text + length + (carriageReturn ? 2 : 1) },
        _fragmentEnd { fragmentEnd },
        _limit { limit },
        _cells { length },
        _carriageReturn { carriageReturn }
    {
    }

    [[nodiscard]] std::string_view text() const noexcept { return { _text, _length }; }
    // Whether a CR comes before the line's LF.
    [[nodiscard]] bool carriageReturn() const noexcept { return _carriageReturn; }
    // Past the line end of the line in hand: where the bytes not taken start.
    [[nodiscard]] char const* end() const noexcept { return _lineEnd; }
    // The cells of the lines taken so far, this one included (one per byte).
    [[nodiscard]] size_t cells() const noexcept { return _cells; }
    // What the parser tells of such a line as a run of text on its own.
    [[nodiscard]] static TextFacts factsOf(std::string_view text) noexcept { return TextFacts { static_cast<uint8_t>(text.back()), 1, true }; }

    // Moves to the line right after this one's end, where it is one more such line within the
    // fragment and the limit; false, with this line kept, otherwise (an empty line, other bytes,
    // or a line end the fragment cuts). Lines end with CR LF or LF alone in no order a predictor
    // learns: the CR is a number, not a turn.
    [[gnu::always_inline]] bool next() noexcept
    {
        auto const* const p = _lineEnd;
        auto const [n, stopped] = detail::printableAsciiPrefix(std::string_view(p, static_cast<size_t>(_fragmentEnd - p)), _limit);
        if (n == 0 || !stopped)
            return false;
        // A stop is a byte of the fragment; the CR counts only where the LF after it is one too.
        auto const* const end = p + n;
        auto const carriageReturn = static_cast<size_t>(*end == '\r') & static_cast<size_t>(end + 1 < _fragmentEnd);
        if (end[carriageReturn] != '\n')
            return false;
        _text = p;
        _length = n;
        _lineEnd = end + carriageReturn + 1;
        _cells += n;
        _carriageReturn = carriageReturn != 0;
        return true;
    }

  private:
    char const* _text;
    size_t _length;
    char const* _lineEnd;
    char const* _fragmentEnd;
    size_t _limit;
    size_t _cells;
    bool _carriageReturn;
};

} // namespace vtengine
