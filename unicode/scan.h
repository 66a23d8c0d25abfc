#pragma once

#include <unicode/grapheme_segmenter.h>
#include <unicode/utf8.h>
#include <unicode/width.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

// The text scanner: measures printable UTF-8 text against the columns left on a line. Runs of
// printable ASCII are counted with vector instructions, one column per byte; other text is decoded,
// segmented into grapheme clusters and measured. The state carries a cluster (and a UTF-8 sequence
// whose bytes lie directly before the next text) from one call to the next.
namespace unicode
{

struct scan_state
{
    utf8_decoder_state utf8 {};              // the sequence in progress
    char32_t last_codepoint_hint = 0;        // the last code point accepted; 0 after a reset
    grapheme_cluster_state grapheme_cluster; // the segmenter state of the cluster in progress
    cluster_width_accumulator cluster_width_state {};
    std::size_t cluster_width = 0;           // the width of the cluster in progress
    // Where reading stopped; must be null or the start of the text when a call begins.
    char const* next = nullptr;
};

struct scan_result
{
    std::size_t columns = 0; // columns occupied by the accepted text
    char const* start = nullptr; // the text start, or the first byte of a pending sequence before it
    char const* end = nullptr;   // just after the last accepted code point
    // Every cluster accepted is one code point that starts a simple cluster (starts_simple_cluster)
    // or is printable ASCII (DEL included), breaks from the one before it and is at least one column
    // wide. False also where the scanner did not find out.
    bool single_codepoint_clusters = true;
    // The last code point accepted and its table width (1 for ASCII), where the scan found them
    // out on its way; 0 where it did not.
    char32_t last_codepoint = 0;
    std::uint8_t last_width = 0;
};

// Receives what the scanner accepted: every accepted byte exactly once and in order (the bytes
// from `start` to `end` of each call). Bytes given back (a broken sequence, a cluster that does
// not fit, a sequence still incomplete at the end of a call) are not handed over until accepted.
class grapheme_cluster_receiver
{
  public:
    virtual ~grapheme_cluster_receiver() = default;
    // A run of bytes 0x20-0x7F, before it is counted.
    virtual void receive_ascii_run(std::string_view bytes) = 0;
    // Non-ASCII bytes up to a cluster start, a stop or the end of a call, with the width of the
    // cluster the piece ends in as known at that moment.
    virtual void receive_cluster_bytes(std::string_view bytes, std::size_t columns) = 0;
    // Part of the interface for receivers that want invalid input; the scanner never calls it.
    virtual void receive_invalid_bytes(std::string_view bytes) = 0;
};

class null_receiver final: public grapheme_cluster_receiver
{
  public:
    void receive_ascii_run(std::string_view) override {}
    void receive_cluster_bytes(std::string_view, std::size_t) override {}
    void receive_invalid_bytes(std::string_view) override {}

    static null_receiver& get();
};

// Accepts whole grapheme clusters of printable text, as many as fit in max_columns, and stops at a
// C0 control, a byte 0x80-0x9F, ill-formed UTF-8, or before a cluster that does not fit. Never
// throws, allocates nothing.
scan_result scan_text(scan_state& state, std::string_view text, std::size_t max_columns) noexcept;
scan_result scan_text(scan_state& state,
                      std::string_view text,
                      std::size_t max_columns,
                      grapheme_cluster_receiver& receiver) noexcept;

// A cluster boundary lies before a code point of these classes unless the code point before it is
// one of the classes breaks_before_simple_cluster rules out: Other (ideographs, kana, most emoji,
// most letters of the scripts without combining marks) and precomposed Hangul syllables, and no
// part in an Indic conjunct. Such a code point is a cluster of its own unless something joins it,
// and alone it is as wide as its table width. The scanner and the grid take runs of them without
// the segmenter.
[[nodiscard]] inline bool starts_simple_cluster(codepoint_properties const& properties) noexcept
{
    auto const gcb = properties.grapheme_cluster_break;
    return (gcb == grapheme_cluster_break::Other || gcb == grapheme_cluster_break::LV || gcb == grapheme_cluster_break::LVT)
           && properties.indic_conjunct_break == indic_conjunct_break::None;
}

// Whether a code point that starts a simple cluster breaks from the cluster in progress: not after
// Prepend (GB9b), ZWJ (GB11) or a leading Hangul jamo (GB6). The segmenter, told of the break, is
// then in the state grapheme_cluster_begin gives it for that code point.
[[nodiscard]] inline bool breaks_before_simple_cluster(grapheme_cluster_state const& cluster) noexcept
{
    auto const gcb = cluster.properties.grapheme_cluster_break;
    return gcb != grapheme_cluster_break::Prepend && gcb != grapheme_cluster_break::ZWJ && gcb != grapheme_cluster_break::L;
}

// Decodes one whole, well-formed code point of two to four bytes at p; 0 when the bytes there are
// not one (a lead byte that is not, a broken or overlong sequence, a surrogate, a value above
// U+10FFFF, a sequence cut off by the end), which the decoder then takes byte by byte.
[[nodiscard]] inline std::size_t decode_whole_sequence(char const* p, char const* end, char32_t& codepoint) noexcept
{
    auto const available = static_cast<std::size_t>(end - p);
    if constexpr (std::endian::native == std::endian::little)
    {
        if (available >= 4)
        {
            // Four bytes at once: the lead and continuation bits of each length in one mask test.
            std::uint32_t x = 0;
            std::memcpy(&x, p, 4);
            if ((x & 0x00C0C0F0u) == 0x008080E0u)
            {
                auto const c = ((x & 0x0Fu) << 12) | ((x & 0x3F00u) >> 2) | ((x >> 16) & 0x3Fu);
                if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
                    return 0;
                codepoint = c;
                return 3;
            }
            if ((x & 0xC0C0C0F8u) == 0x808080F0u)
            {
                auto const c = ((x & 0x07u) << 18) | ((x & 0x3F00u) << 4) | ((x >> 10) & 0xFC0u) | ((x >> 24) & 0x3Fu);
                if (c < 0x10000 || c > 0x10FFFF)
                    return 0;
                codepoint = c;
                return 4;
            }
            if ((x & 0xC0E0u) == 0x80C0u && (x & 0xFFu) >= 0xC2)
            {
                codepoint = ((x & 0x1Fu) << 6) | ((x >> 8) & 0x3Fu);
                return 2;
            }
            return 0;
        }
    }
    auto const byte = [p](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[i])); };
    auto const continues = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
    auto const lead = byte(0);
    if (lead < 0xC2)
        return 0;
    if (lead < 0xE0)
    {
        if (available < 2 || !continues(1))
            return 0;
        codepoint = ((lead & 0x1F) << 6) | (byte(1) & 0x3F);
        return 2;
    }
    if (lead < 0xF0)
    {
        if (available < 3 || !continues(1) || !continues(2))
            return 0;
        auto const c = ((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
            return 0;
        codepoint = c;
        return 3;
    }
    if (lead > 0xF4 || available < 4 || !continues(1) || !continues(2) || !continues(3))
        return 0;
    auto const c = ((lead & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    if (c < 0x10000 || c > 0x10FFFF)
        return 0;
    codepoint = c;
    return 4;
}

// Whether printable ASCII at the start of the next text may join the cluster in progress: only
// after a Prepend character. Otherwise the scanner breaks before it and takes it one cell a byte.
[[nodiscard]] inline bool ascii_may_join(scan_state const& state) noexcept
{
    return state.last_codepoint_hint != 0
           && state.grapheme_cluster.properties.grapheme_cluster_break == grapheme_cluster_break::Prepend;
}

// A word of a few code points amid ASCII text: each starts a simple cluster and is one or two
// columns wide, so each breaks from the one before it and nothing before the word joins it unless
// the cluster in progress holds it back (the caller's to tell); the byte right after it is ASCII,
// which joins none of them.
struct isolated_word
{
    // Sixteen bytes, returned in two registers.
    std::uint32_t bytes = 0; // 0: not such a word
    std::uint32_t columns = 0;
    char32_t last = 0;
    std::uint8_t last_width = 0;
};

// The length of the bytes 0x80-0xFF at p when there are two to twelve of them and at least four
// bytes of ASCII (controls included) follow them before end; else 0. A longer stretch of other text, or one with a short ASCII word after it, is the
// scanner's: one call of it costs less than many words, and text that is mostly not ASCII must
// not pay for the look here.
[[nodiscard]] inline std::size_t word_before_ascii(char const* p, char const* end) noexcept
{
    constexpr std::size_t block = 16;
    constexpr std::size_t longest = 12;
    auto const available = static_cast<std::size_t>(end - p);
    unsigned high = 0;
#if defined(__SSE2__)
    if (available >= block)
        high = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(p))));
    else
#endif
    {
        // Near the end the bytes past it count as other text: the ASCII must be there.
        auto const count = available < block ? available : block;
        high = ~0u << count;
        for (std::size_t i = 0; i < count; ++i)
            high |= (static_cast<unsigned>(static_cast<std::uint8_t>(p[i])) >> 7) << i;
    }
    auto const length = static_cast<std::size_t>(std::countr_one(high));
    return length >= 2 && length <= longest && ((high >> length) & 0xFu) == 0 ? length : 0;
}

// The word of `length` bytes at p (see word_before_ascii) when it is one, at most max_columns wide.
// Each code point is read by its bytes in place from the scanner's table of widths by bytes, with
// no turn by its length (words of two-byte and of three-byte characters come in any order), and
// only the last one is decoded. Out of line: the text step that asks for it stays small.
[[nodiscard]] isolated_word isolated_word_at(char const* p, std::size_t length, std::size_t max_columns) noexcept;

// Sets the state as the scanner leaves it after accepting a run of printable ASCII (0x20-0x7F)
// whose last byte is `last`: that byte is the cluster in progress, one column wide.
void take_ascii_run(scan_state& state, std::uint8_t last) noexcept;

namespace detail
{
    // printable_ascii_prefix without its inline first step.
    std::size_t printable_ascii_prefix_blocks(std::string_view text, std::size_t max_count) noexcept;

    // Leading bytes in 0x20-0x7F, looking at no more than max_count bytes. A short run, a word
    // between two sequences, is answered inline from one block of 16 bytes wherever the text has
    // them (the count only cuts the answer).
    [[nodiscard]] inline std::size_t printable_ascii_prefix(std::string_view text, std::size_t max_count) noexcept
    {
#if defined(__SSE2__)
        constexpr std::size_t block = 16;
        if (text.size() >= block)
        {
            auto const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text.data()));
            // Bytes 0x80-0xFF are negative as signed bytes: one compare finds every byte outside
            // 0x20-0x7F.
            auto const outside = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20))));
            auto const n = static_cast<std::size_t>(__builtin_ctz(outside | 0x10000u));
            if (n < block || max_count <= block)
                return n < max_count ? n : max_count;
            return block + printable_ascii_prefix_blocks(text.substr(block), max_count - block);
        }
#endif
        return printable_ascii_prefix_blocks(text, max_count);
    }

    // scan_text by the plain steps alone, without the shortcut for runs of one-code-point
    // clusters: the reference the shortcut is tested against.
    scan_result scan_text_stepwise(scan_state& state,
                                   std::string_view text,
                                   std::size_t max_columns,
                                   grapheme_cluster_receiver& receiver) noexcept;

    // One run of non-ASCII text.
    scan_result measure_complex_run(scan_state& state,
                                    std::string_view text,
                                    std::size_t max_columns,
                                    grapheme_cluster_receiver& receiver) noexcept;
} // namespace detail

} // namespace unicode
