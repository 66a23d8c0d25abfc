#include <unicode/scan.h>
#include <unicode/simd.h>

#if defined(__x86_64__) || defined(_M_X64)
    #include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>


namespace unicode
{

namespace
{
    constexpr bool is_printable_ascii(std::uint8_t byte) noexcept
    {
        return byte >= 0x20 && byte <= 0x7F;
    }

    constexpr bool is_continuation(std::uint8_t byte) noexcept
    {
        return (byte & 0xC0) == 0x80;
    }

    // After a Prepend character the next code point joins its cluster (GB9b), printable ASCII
    // included, so the ASCII path must not take it.
    bool after_prepend(scan_state const& state) noexcept
    {
        return ascii_may_join(state);
    }

    bool breaks_before_simple(scan_state const& state) noexcept
    {
        return state.last_codepoint_hint == 0 || breaks_before_simple_cluster(state.grapheme_cluster);
    }

    // The width state of a cluster that begins with the code point, as a fresh accumulator fed it;
    // with Shortcuts, printable ASCII without the table look-up.
    template <bool Shortcuts>
    cluster_width_accumulator accumulator_of(char32_t codepoint) noexcept
    {
        cluster_width_accumulator accumulator {};
        if (Shortcuts && codepoint >= 0x20 && codepoint < 0x7F)
        {
            accumulator.base = codepoint;
            accumulator.base_width = 1;
            accumulator.base_modifiable = true;
            accumulator.current_width = 1;
        }
        else
            accumulator.add(codepoint);
        return accumulator;
    }

    // The width state of a cluster made of one code point that starts a simple cluster (see
    // starts_simple_cluster) of table width w: what add() makes of it, without the table look-up
    // when w is not 0.
    cluster_width_accumulator simple_accumulator(char32_t codepoint, std::size_t w) noexcept
    {
        cluster_width_accumulator accumulator {};
        if (w == 0)
        {
            accumulator.add(codepoint);
            return accumulator;
        }
        accumulator.base = codepoint;
        accumulator.base_width = static_cast<std::uint32_t>(w);
        accumulator.base_modifiable = true;
        accumulator.current_width = static_cast<std::int32_t>(w);
        return accumulator;
    }

    // What the scanner knew of the cluster in progress before a code point: the segmenter, the
    // hint and the width accumulator, restored together when that code point is given back. The
    // next call then sees it exactly once (a regional indicator or a Hangul jamo fed twice would
    // pair up with itself) and measures it against the part of its cluster already counted.
    struct cluster_snapshot
    {
        grapheme_cluster_state grapheme_cluster;
        char32_t last_codepoint_hint;
        cluster_width_accumulator cluster_width_state;
        std::size_t cluster_width;

        static cluster_snapshot of(scan_state const& state) noexcept
        {
            return { state.grapheme_cluster, state.last_codepoint_hint, state.cluster_width_state, state.cluster_width };
        }
        void restore(scan_state& state) const noexcept
        {
            state.grapheme_cluster = grapheme_cluster;
            state.last_codepoint_hint = last_codepoint_hint;
            state.cluster_width_state = cluster_width_state;
            state.cluster_width = cluster_width;
        }
    };
} // namespace

null_receiver& null_receiver::get()
{
    static null_receiver instance;
    return instance;
}

std::size_t detail::printable_ascii_prefix_blocks(std::string_view text, std::size_t max_count) noexcept
{
    auto const count = std::min(max_count, text.size());
#if defined(__SSE2__)
    // Most runs between two sequences are a few words: up to four blocks of 16 bytes, looked at
    // here wherever the text has them (also past the count, which only cuts the answer), answer
    // them without the call through the kernel table.
    constexpr std::size_t block = 16;
    constexpr std::size_t inlineBytes = 4 * block;
    std::size_t done = 0;
    while (done < count && text.size() - done >= block)
    {
        auto const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(text.data() + done));
        // Bytes 0x80-0xFF are negative as signed bytes: one compare finds every byte outside 0x20-0x7F.
        auto const outside = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20))));
        if (outside != 0)
            return std::min(done + static_cast<std::size_t>(__builtin_ctz(outside)), count);
        done += block;
        if (done == inlineBytes && done < count)
            return done + active_kernels().printable_ascii_prefix(text.data() + done, count - done);
    }
    for (; done < count; ++done)
        if (!is_printable_ascii(static_cast<std::uint8_t>(text[done])))
            return done;
    return count;
#else
    constexpr std::size_t head = 16;
    auto const first = std::min(count, head);
    for (std::size_t i = 0; i < first; ++i)
        if (!is_printable_ascii(static_cast<std::uint8_t>(text[i])))
            return i;
    if (count == first)
        return count;
    return first + active_kernels().printable_ascii_prefix(text.data() + first, count - first);
#endif
}

namespace
{

// The cluster in progress after a cluster of one code point: a printable ASCII byte, as the ASCII
// path leaves it, or a code point that starts a simple cluster, of table width w.
void take_single_cluster(scan_state& state, char32_t codepoint, std::size_t w) noexcept
{
    if (codepoint < 0x80)
    {
        take_ascii_run(state, static_cast<std::uint8_t>(codepoint));
        return;
    }
    state.last_codepoint_hint = codepoint;
    grapheme_cluster_begin(codepoint, state.grapheme_cluster);
    state.cluster_width_state = simple_accumulator(codepoint, w);
    state.cluster_width = w;
}

// The code point of a cluster a simple run took at p (which decodes whole).
char32_t single_codepoint_at(char const* p, char const* end) noexcept
{
    char32_t codepoint = static_cast<std::uint8_t>(*p);
    if (codepoint >= 0x80)
        static_cast<void>(decode_whole_sequence(p, end, codepoint));
    return codepoint;
}

// For each property record: the width of a code point of that record when it starts a simple
// cluster (see starts_simple_cluster), else NotSimple. Built once from the constant records, so
// the shortcut asks one table instead of three fields.
constexpr std::uint8_t NotSimple = 0xFF;
using simple_width_table = std::array<std::uint8_t, std::tuple_size_v<decltype(codepoint_properties::properties)>>;

simple_width_table const& simple_widths() noexcept
{
    static simple_width_table const table = [] {
        simple_width_table widths {};
        for (std::size_t i = 0; i < widths.size(); ++i)
        {
            auto const& properties = codepoint_properties::properties[i];
            widths[i] = starts_simple_cluster(properties) ? properties.char_width : NotSimple;
        }
        return widths;
    }();
    return table;
}

// The widths of simple_widths by code point: per block of 256 code points the offset of its
// entries, and per entry the width of its record. One dependent load fewer than through the
// records, which the shortcut's loop pays for every code point.
struct simple_width_by_codepoint
{
    static constexpr std::size_t block_count = std::tuple_size_v<decltype(codepoint_properties::stage1)>;
    static constexpr std::size_t entry_count = std::tuple_size_v<decltype(codepoint_properties::stage2)>;
    // The code points of three bytes by their bytes in place, x the sequence read as a
    // little-endian number: the lead byte's bits and the second byte's (x & 0x3F0F) choose a row of
    // 64 widths, the third byte's bits the width in it. Identical rows are stored once; the
    // overlong forms and the surrogates have a row of NotSimple.
    static constexpr std::uint32_t group_key_mask = 0x3F0F;
    static constexpr std::size_t group_size = 64;
    std::array<std::uint32_t, block_count> block_offset {};
    std::array<std::uint8_t, entry_count> widths {};
    // The offset of each row in three_byte_rows; 1,024 rows at most, so that it fits.
    std::array<std::uint16_t, group_key_mask + 1> three_byte_row {};
    std::vector<std::uint8_t> three_byte_rows;

    [[nodiscard]] std::size_t of_three_bytes(std::uint32_t x) const noexcept
    {
        return three_byte_rows[three_byte_row[x & group_key_mask] + ((x >> 16) & 0x3F)];
    }

    [[nodiscard]] std::size_t of(char32_t codepoint) const noexcept
    {
        return widths[block_offset[codepoint >> 8] + (codepoint & 0xFF)];
    }
};

simple_width_by_codepoint const& simple_widths_by_codepoint() noexcept
{
    static simple_width_by_codepoint const table = [] {
        simple_width_by_codepoint built {};
        for (std::size_t block = 0; block < built.block_offset.size(); ++block)
            built.block_offset[block] = static_cast<std::uint32_t>(codepoint_properties::stage1[block]) << 8;
        auto const& widths = simple_widths();
        for (std::size_t entry = 0; entry < simple_width_by_codepoint::entry_count; ++entry)
            built.widths[entry] = widths[codepoint_properties::stage2[entry]];
        std::map<std::array<std::uint8_t, simple_width_by_codepoint::group_size>, std::uint16_t> rows;
        for (std::uint32_t lead = 0; lead < 16; ++lead)
            for (std::uint32_t second = 0; second < 64; ++second)
            {
                std::array<std::uint8_t, simple_width_by_codepoint::group_size> row {};
                char32_t const first = (lead << 12) | (second << 6);
                // E0 80-9F (overlong) and ED A0-BF (surrogates) are no code points.
                bool const none = (lead == 0 && second < 0x20) || (lead == 0xD && second >= 0x20);
                for (std::size_t i = 0; i < row.size(); ++i)
                    row[i] = none ? NotSimple : static_cast<std::uint8_t>(built.of(first + static_cast<char32_t>(i)));
                auto const [at, added] = rows.try_emplace(row, static_cast<std::uint16_t>(built.three_byte_rows.size()));
                if (added)
                    built.three_byte_rows.insert(built.three_byte_rows.end(), row.begin(), row.end());
                built.three_byte_row[lead | (second << 8)] = at->second;
            }
        return built;
    }();
    return table;
}

// How the loop that takes sequences of any length without branching on it reads one, by its
// length: which bits of the third and fourth bytes index its row of widths, and what the bytes
// after the first must look like: with x the sequence read as a little-endian number, the code
// point may be taken when ((x & check_mask) ^ check_bits) <= check_most. For two to four bytes
// that is "the continuation bytes are ones"; for ASCII "one of the next three bytes is not ASCII",
// so that a longer run of ASCII is left to the path that counts it by blocks.
struct sequence_form
{
    std::uint32_t later_mask;
    std::uint32_t check_mask;
    std::uint32_t check_bits;
    std::uint32_t check_most;
};

// The widths of simple_widths_by_codepoint by the bytes of a sequence in place. The first byte
// and the low six bits of the second choose an entry: the length of the sequence the first byte
// starts and a row of widths; the low six bits of the third byte, and for four bytes those of the
// fourth eight bits above them, the width in the row. Rows are stored once each; rows of four
// bytes use every fourth block of 64 of their span, so that four of them share one span.
// Printable ASCII (0x20-0x7F) is one column. Controls, bytes no sequence starts with, overlong
// forms, surrogates, values above U+10FFFF and code points of no width (rare, and the one case
// where a code point after a line filled by ASCII would be taken) have rows of NotSimple. Whether
// the continuation bytes are ones the table does not tell.
struct simple_width_by_bytes
{
    static constexpr std::uint32_t key_mask = 0x3FFF;
    static constexpr std::size_t span = 0x4000; // of a row of four bytes, indexed up to 0x3F3F
    std::array<sequence_form, 5> forms {
        sequence_form { 0, 0, 1, 0 }, // no entry has length 0
        sequence_form { 0, 0x80808000, 0x80808000, 0x80807FFF },
        sequence_form { 0, 0xC000, 0x8000, 0 },
        sequence_form { 0x3F, 0xC0C000, 0x808000, 0 },
        sequence_form { 0x3F3F, 0xC0C0C000, 0x80808000, 0 },
    };
    // Per entry: the length of the sequence (1 for ASCII and for the bytes that start none).
    std::array<std::uint8_t, key_mask + 1> length {};
    // Per entry: the offset of its row in `widths`.
    std::array<std::uint32_t, key_mask + 1> row {};
    std::vector<std::uint8_t> widths;
};

std::atomic<simple_width_by_bytes const*> built_widths_by_bytes { nullptr };

simple_width_by_bytes const& simple_widths_by_bytes() noexcept
{
    static simple_width_by_bytes const table = [] {
        simple_width_by_bytes built {};
        auto const& known = simple_widths_by_codepoint();
        // A span of NotSimple first: the row of every sequence that is none, whatever its length.
        built.widths.assign(simple_width_by_bytes::span, NotSimple);
        std::map<std::string, std::uint32_t> rows;
        auto const rowOf = [&](std::string row) {
            auto const [at, added] = rows.try_emplace(row, static_cast<std::uint32_t>(built.widths.size()));
            if (added)
                built.widths.insert(built.widths.end(), row.begin(), row.end());
            return at->second;
        };
        auto const width = [&](char32_t codepoint) {
            auto const w = known.of(codepoint);
            return static_cast<char>(w == 0 ? NotSimple : w);
        };
        std::map<std::string, std::uint32_t> longRows; // rows of four bytes, by their slot
        std::vector<std::pair<std::uint32_t, std::uint32_t>> longEntries; // key, slot
        // A row of four bytes is sixteen blocks of 256 code points: rows of the same blocks (most of
        // the planes above the first four) have the same widths and slot, found without their 4,096
        // entries. The table is built once, but on the first wide text of a process.
        static constexpr std::size_t RowBlocks = 64 * 64 / 256;
        std::map<std::array<std::uint32_t, RowBlocks>, std::uint32_t> slotsByBlocks;
        // The rows of ASCII, which 8,192 keys share.
        auto const controlRow = rowOf(std::string(1, static_cast<char>(NotSimple)));
        auto const printableRow = rowOf(std::string(1, char { 1 }));
        for (std::uint32_t key = 0; key <= simple_width_by_bytes::key_mask; ++key)
        {
            auto const lead = key & 0xFF;
            auto const second = key >> 8; // the low six bits of the second byte
            std::uint8_t length = 1;
            std::uint32_t row = 0;
            if (lead < 0x80)
                row = lead >= 0x20 ? printableRow : controlRow;
            else if (lead >= 0xC2 && lead < 0xE0)
            {
                length = 2;
                row = rowOf(std::string(1, width(((lead & 0x1F) << 6) | second)));
            }
            else if (lead >= 0xE0 && lead < 0xF0)
            {
                length = 3;
                // E0 80-9F are overlong, ED A0-BF surrogates.
                if (!(lead == 0xE0 && second < 0x20) && !(lead == 0xED && second >= 0x20))
                {
                    std::string widths(64, '\0');
                    for (std::uint32_t third = 0; third < 64; ++third)
                        widths[third] = width(((lead & 0x0F) << 12) | (second << 6) | third);
                    row = rowOf(std::move(widths));
                }
            }
            else if (lead >= 0xF0 && lead < 0xF5)
            {
                length = 4;
                // F0 80-8F are overlong, F4 90-BF above U+10FFFF.
                if (!(lead == 0xF0 && second < 0x10) && !(lead == 0xF4 && second >= 0x10))
                {
                    char32_t const first = ((lead & 0x07) << 18) | (second << 12);
                    std::array<std::uint32_t, RowBlocks> blocks {};
                    for (std::size_t block = 0; block < RowBlocks; ++block)
                        blocks[block] = known.block_offset[(first >> 8) + block];
                    auto const [found, fresh] = slotsByBlocks.try_emplace(blocks, 0);
                    if (fresh)
                    {
                        std::string widths(64 * 64, '\0');
                        for (std::uint32_t later = 0; later < widths.size(); ++later)
                            widths[later] = width(first | later);
                        auto const [at, added] = longRows.try_emplace(std::move(widths), static_cast<std::uint32_t>(longRows.size()));
                        found->second = at->second;
                    }
                    longEntries.emplace_back(key, found->second);
                }
            }
            built.length[key] = length;
            built.row[key] = row;
        }
        // Four rows of four bytes to a span: row k of a span in its blocks k, k + 4, k + 8, ...,
        // indexed by the third byte's bits and the fourth's eight bits above them.
        auto const longBase = built.widths.size();
        built.widths.resize(longBase + (longRows.size() + 3) / 4 * simple_width_by_bytes::span, NotSimple);
        std::vector<std::uint32_t> slotOffset(longRows.size());
        for (auto const& [widths, slot]: longRows)
        {
            auto const offset = longBase + slot / 4 * simple_width_by_bytes::span + slot % 4 * 64;
            slotOffset[slot] = static_cast<std::uint32_t>(offset);
            for (std::uint32_t later = 0; later < widths.size(); ++later)
                built.widths[offset + (later >> 6) + ((later & 0x3F) << 8)] = static_cast<std::uint8_t>(widths[later]);
        }
        for (auto const& [key, slot]: longEntries)
            built.row[key] = slotOffset[slot];
        return built;
    }();
    built_widths_by_bytes.store(&table, std::memory_order_release);
    return table;
}

// The table where it is built already, else null: a load and a test. isolated_word_at runs on
// every short word of other text, and the guard of the table's first use, inlined there, had it save
// six registers on every call.
[[gnu::always_inline]] inline simple_width_by_bytes const* simple_widths_by_bytes_if_built() noexcept
{
    return built_widths_by_bytes.load(std::memory_order_acquire);
}

// The widths of simple_widths_by_codepoint for the block loop, by a key three bytes of a
// sequence give in one bit extraction: their low six bits, the first byte's highest. A sequence of
// three bytes has the key 0x20000 + its code point; one of four bytes that starts F0 9F
// (U+1F000-U+1FFFF: the emoji), read from its second byte, its code point. The width is
// NoWidthKey for a code point that does not start a simple cluster or has no width, and for the
// overlong forms and the surrogates: a sum of the widths of up to 64 code points is at least
// NoWidthKey exactly when one of them is.
constexpr std::uint8_t NoWidthKey = 0x80;

struct simple_width_by_key
{
    static constexpr std::size_t first_key = 0x1F000;
    static constexpr std::size_t three_byte_key = 0x20000;
    std::vector<std::uint8_t> widths;
    // Per low half of a three-byte sequence's first byte: the second bytes, as signed bytes, from
    // wide_second_first to wide_second_last, whose 64 code points all start a simple cluster two
    // columns wide (the longest such stretch of the ideographs and Hangul syllables); none where
    // first is above last. The block loop counts these without the table.
    std::array<std::int8_t, 16> wide_second_first {};
    std::array<std::int8_t, 16> wide_second_last {};
    // The same in finer steps, for the byte permute: a stretch of 32 code points is named by the
    // low six bits of the byte before it and bit 5 of its own byte, seven bits (for three bytes the
    // second and third byte, for U+1F000-U+1FFFF the third and fourth). Bit c of wide_rows[i]: every
    // code point of stretch i of class c but perhaps the first starts a simple cluster two columns
    // wide; of whole_rows[i]: the first too (the first is often the one exception: U+3040 before
    // the hiragana, U+FF00 before the fullwidth forms). A class is a low
    // half of a three-byte sequence's first byte (wide_class, 0 for none that has such stretches)
    // or the four-byte sequences F0 9F (emoji_class). Leads of the same stretches share a class;
    // past eight classes a lead has none and its code points are looked up one by one.
    std::array<std::uint8_t, 128> wide_rows {};
    std::array<std::uint8_t, 128> whole_rows {};
    std::array<std::uint8_t, 16> wide_class {};
    std::uint8_t emoji_class = 0;
    // The same stretches for the AVX2 loop, which has no byte permute over 128 entries: bit s >> 4
    // of byte s & 15 for stretch s, one set of 16 bytes for U+1F000-U+1FFFF and one shared by the
    // three-byte leads of lead_members (0xFF per low half of a member), a stretch marked when it
    // is marked for each of them: the leads chosen so that they find the most stretches the
    // stretch of second bytes misses (kana, Hangul after Yi). The `wide` sets mark stretches wide
    // but perhaps at their first code point, the `whole` sets those wide at their first too.
    std::array<std::uint8_t, 16> lead_members {};
    std::array<std::uint8_t, 16> lead_wide {};
    std::array<std::uint8_t, 16> lead_whole {};
    std::array<std::uint8_t, 16> emoji_wide {};
    std::array<std::uint8_t, 16> emoji_whole {};

    [[nodiscard]] std::uint8_t const* of_key() const noexcept { return widths.data(); }
};

simple_width_by_key const& simple_widths_by_key() noexcept
{
    static simple_width_by_key const table = [] {
        simple_width_by_key built;
        auto const& known = simple_widths_by_codepoint();
        auto const width = [&](char32_t codepoint) {
            auto const w = known.of(codepoint);
            return static_cast<std::uint8_t>(w == NotSimple || w == 0 ? NoWidthKey : w);
        };
        built.widths.assign(0x30000 - simple_width_by_key::first_key, NoWidthKey);
        for (char32_t c = 0x1F000; c < 0x20000; ++c)
            built.widths[c - simple_width_by_key::first_key] = width(c);
        for (char32_t c = 0x800; c < 0x10000; ++c)
            if (c < 0xD800 || c > 0xDFFF)
                built.widths[simple_width_by_key::three_byte_key + c - simple_width_by_key::first_key] = width(c);
        for (std::uint32_t lead = 0; lead < 16; ++lead)
        {
            // The overlong forms (E0 80-9F) and the surrogates (ED A0-BF) have no width in the table.
            auto const wideRow = [&](std::uint32_t second) {
                for (std::uint32_t third = 0; third < 64; ++third)
                    if (built.widths[simple_width_by_key::three_byte_key + ((lead << 12) | (second << 6) | third) - simple_width_by_key::first_key] != 2)
                        return false;
                return true;
            };
            std::uint32_t bestFirst = 1;
            std::uint32_t bestLength = 0;
            for (std::uint32_t second = 0; second < 64;)
            {
                if (!wideRow(second))
                {
                    ++second;
                    continue;
                }
                auto last = second;
                while (last + 1 < 64 && wideRow(last + 1))
                    ++last;
                if (last - second + 1 > bestLength)
                {
                    bestFirst = second;
                    bestLength = last - second + 1;
                }
                second = last + 1;
            }
            // An empty stretch: no continuation byte is at least 0x7F as a signed byte.
            built.wide_second_first[lead] = bestLength == 0 ? std::int8_t { 0x7F } : static_cast<std::int8_t>(0x80 | bestFirst);
            built.wide_second_last[lead] = bestLength == 0 ? std::int8_t { -128 } : static_cast<std::int8_t>(0x80 | (bestFirst + bestLength - 1));
        }
        // The stretches of each class: a code point is keyed by its offset from first_key. Per
        // stretch: 0 when it has narrow code points after its first, else Rest when its first is
        // narrow, else Whole.
        constexpr std::uint8_t Rest = 1;
        constexpr std::uint8_t Whole = 2;
        auto const stretchesFrom = [&](std::size_t base) {
            std::array<std::uint8_t, 128> wide {};
            for (std::size_t stretch = 0; stretch < wide.size(); ++stretch)
            {
                auto const first = built.widths.begin() + static_cast<std::ptrdiff_t>(base + ((stretch & 0x3F) << 6) + ((stretch >> 6) << 5));
                if (std::all_of(first + 1, first + 32, [](std::uint8_t w) { return w == 2; }))
                    wide[stretch] = *first == 2 ? Whole : Rest;
            }
            return wide;
        };
        std::vector<std::array<std::uint8_t, 128>> classes;
        auto const classOf = [&](std::array<std::uint8_t, 128> const& wide) -> std::uint8_t {
            if (std::all_of(wide.begin(), wide.end(), [](std::uint8_t w) { return w == 0; }))
                return 0;
            auto const known = std::find(classes.begin(), classes.end(), wide);
            if (known != classes.end())
                return static_cast<std::uint8_t>(1u << (known - classes.begin()));
            if (classes.size() == 8)
                return 0;
            auto const bit = static_cast<std::uint8_t>(1u << classes.size());
            for (std::size_t stretch = 0; stretch < wide.size(); ++stretch)
            {
                if (wide[stretch] != 0)
                    built.wide_rows[stretch] = static_cast<std::uint8_t>(built.wide_rows[stretch] | bit);
                if (wide[stretch] == Whole)
                    built.whole_rows[stretch] = static_cast<std::uint8_t>(built.whole_rows[stretch] | bit);
            }
            classes.push_back(wide);
            return bit;
        };
        auto const setsOf = [](std::array<std::uint8_t, 128> const& wide, std::array<std::uint8_t, 16>& anyFirst, std::array<std::uint8_t, 16>& whole) {
            for (std::size_t stretch = 0; stretch < wide.size(); ++stretch)
            {
                auto const bit = static_cast<std::uint8_t>(1u << (stretch >> 4));
                if (wide[stretch] != 0)
                    anyFirst[stretch & 15] = static_cast<std::uint8_t>(anyFirst[stretch & 15] | bit);
                if (wide[stretch] == Whole)
                    whole[stretch & 15] = static_cast<std::uint8_t>(whole[stretch & 15] | bit);
            }
        };
        auto const emoji = stretchesFrom(0);
        built.emoji_class = classOf(emoji);
        setsOf(emoji, built.emoji_wide, built.emoji_whole);
        // Per lead its stretches, those the stretch of second bytes misses kept apart.
        std::array<std::array<std::uint8_t, 128>, 16> leadWide {};
        std::array<std::array<std::uint8_t, 128>, 16> leadMissed {};
        std::vector<std::uint32_t> missing; // leads with stretches missed
        for (std::uint32_t lead = 0; lead < 16; ++lead)
        {
            leadWide[lead] = stretchesFrom(simple_width_by_key::three_byte_key - simple_width_by_key::first_key + (lead << 12));
            built.wide_class[lead] = classOf(leadWide[lead]);
            for (std::size_t stretch = 0; stretch < 128; ++stretch)
            {
                auto const second = static_cast<std::int8_t>(0x80 | (stretch & 0x3F));
                if (second < built.wide_second_first[lead] || second > built.wide_second_last[lead])
                    leadMissed[lead][stretch] = leadWide[lead][stretch];
            }
            if (std::any_of(leadMissed[lead].begin(), leadMissed[lead].end(), [](std::uint8_t w) { return w != 0; }))
                missing.push_back(lead);
        }
        // Every group of those leads, by the missed stretches it finds: a few leads, a few groups
        // (of the eight that miss the most, should there be more).
        auto const missedBy = [&](std::uint32_t lead) {
            return std::count_if(leadMissed[lead].begin(), leadMissed[lead].end(), [](std::uint8_t w) { return w != 0; });
        };
        // Ties keep the lead order; a plain sort with the lead as the tie-break gives the same
        // order as a stable one without the temporary buffer.
        std::sort(missing.begin(), missing.end(), [&](std::uint32_t a, std::uint32_t b) {
            auto const missedByA = missedBy(a);
            auto const missedByB = missedBy(b);
            return missedByA != missedByB ? missedByA > missedByB : a < b;
        });
        if (missing.size() > 8)
            missing.resize(8);
        std::size_t mostFound = 0;
        std::uint32_t bestGroup = 0;
        std::array<std::uint8_t, 128> bestShared {};
        for (std::uint32_t group = 1; group < (1u << missing.size()); ++group)
        {
            std::array<std::uint8_t, 128> shared;
            shared.fill(Whole);
            for (std::size_t i = 0; i < missing.size(); ++i)
                if ((group >> i) & 1)
                    for (std::size_t stretch = 0; stretch < 128; ++stretch)
                        shared[stretch] = std::min(shared[stretch], leadWide[missing[i]][stretch]);
            std::size_t found = 0;
            for (std::size_t i = 0; i < missing.size(); ++i)
                if ((group >> i) & 1)
                    for (std::size_t stretch = 0; stretch < 128; ++stretch)
                        found += leadMissed[missing[i]][stretch] != 0 && shared[stretch] != 0;
            if (found > mostFound)
            {
                mostFound = found;
                bestGroup = group;
                bestShared = shared;
            }
        }
        for (std::size_t i = 0; i < missing.size(); ++i)
            if ((bestGroup >> i) & 1)
                built.lead_members[missing[i]] = 0xFF;
        setsOf(bestShared, built.lead_wide, built.lead_whole);
        return built;
    }();
    return table;
}

#if defined(__x86_64__) || defined(_M_X64)
    #define KESTRANE_SCAN_BLOCKS 1

// Which block loop may run: one needs AVX2 and BMI2, the other a fast bit extraction and the byte
// permute too (see simple_blocks_avx512), both asked of the CPU once; either follows the vector
// width the tests force.
enum class block_loop : std::uint8_t
{
    none,
    avx2,
    avx512,
};

[[gnu::always_inline]] inline block_loop simple_blocks_enabled() noexcept
{
    static auto const features = detail::read_cpu_features();
    static block_loop const best = detail::has_byte_permute(features) ? block_loop::avx512
                                   : detail::has_bit_instructions(features) ? block_loop::avx2
                                                                            : block_loop::none;
    if (best == block_loop::none)
        return best;
    auto const width = detail::active_simd_width();
    return width >= 512 ? best : width >= 256 ? block_loop::avx2 : block_loop::none;
}

[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t mask64(__m256i low, __m256i high) noexcept
{
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(low)))
           | (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32);
}

// Per byte: whether the byte after it lies outside the stretch of second bytes the byte's low half
// selects in first and last (see simple_width_by_key).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i outside_wide_stretch(__m256i bytes, __m256i next, __m256i first, __m256i last) noexcept
{
    auto const lowHalf = _mm256_and_si256(bytes, _mm256_set1_epi8(0x0F));
    return _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_shuffle_epi8(first, lowHalf), next),
                           _mm256_cmpgt_epi8(next, _mm256_shuffle_epi8(last, lowHalf)));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i load32(char const* p) noexcept
{
    return _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p));
}

template <typename Byte>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i in_both_lanes(std::array<Byte, 16> const& bytes) noexcept
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<__m128i const*>(bytes.data())));
}

// The sets of stretches of simple_width_by_key for the AVX2 loop, in both lanes.
struct wide_stretch_sets
{
    __m256i bits;       // byte 8 + i: bit i
    __m256i lead_members;
    __m256i lead_wide;
    __m256i lead_whole;
    __m256i emoji_wide;
    __m256i emoji_whole;
};

// Per byte: all ones unless the code point whose bytes after the first follow it lies in a stretch
// of 32 found two columns wide (see lead_wide): a code point of three bytes that the byte starts,
// when it has the low half of a lead of lead_members, or one of four that starts F0 before it,
// when it is 9F (the caller's to tell which; emoji marks the 9F bytes). next1 and next2 are the
// bytes one and two after each: the stretch is the low six bits of the first, bit 5 of the second,
// in both cases.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i outside_wide_stretch_sets(__m256i bytes, __m256i emoji, __m256i next1, __m256i next2, wide_stretch_sets const& sets) noexcept
{
    auto const ofSets = _mm256_or_si256(emoji, _mm256_shuffle_epi8(sets.lead_members, _mm256_and_si256(bytes, _mm256_set1_epi8(0x0F))));
    auto const at = _mm256_and_si256(next1, _mm256_set1_epi8(0x0F));
    // The bit's index plus 8 (bit 7 of the continuation byte next1; bit 6 the doubled bit 5 of
    // next2, whose bit 7 overflows), shifted from bits 4-7 to 0-3: a shift of pairs of bytes brings
    // in none of the next. Where next1 or next2 is no continuation byte the answer is of no use,
    // and the sequence is never taken. Masks of constants the loop has anyway: more would not fit
    // in the registers.
    auto const twice = _mm256_andnot_si256(_mm256_set1_epi8(0x1F), next2);
    auto const bitBits = _mm256_or_si256(_mm256_andnot_si256(_mm256_set1_epi8(0x0F), next1), _mm256_add_epi8(twice, twice));
    auto const bit = _mm256_and_si256(_mm256_shuffle_epi8(sets.bits, _mm256_srli_epi16(bitBits, 4)), ofSets);
    auto const wide = _mm256_blendv_epi8(_mm256_shuffle_epi8(sets.lead_wide, at), _mm256_shuffle_epi8(sets.emoji_wide, at), emoji);
    auto const whole = _mm256_blendv_epi8(_mm256_shuffle_epi8(sets.lead_whole, at), _mm256_shuffle_epi8(sets.emoji_whole, at), emoji);
    // Past the stretch's first code point its `wide` bit decides, at the first its `whole` bit.
    auto const later = _mm256_and_si256(next2, _mm256_set1_epi8(0x1F));
    auto const zero = _mm256_setzero_si256();
    return _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_and_si256(wide, bit), zero),
                           _mm256_cmpeq_epi8(_mm256_or_si256(later, _mm256_and_si256(whole, bit)), zero));
}

// Per byte of the 32 at `at`: all ones unless the byte starts a code point of three bytes found two
// columns wide by its second byte (ideographs, Hangul syllables; see outside_wide_stretch) or by
// its stretch of 32 (kana), or it is the 9F of F0 9F and the code point of four bytes found two
// columns wide by its stretch (emoji). The bytes after each are read in place, not shifted across
// the lanes, which is slow on some cores.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i outside_wide(__m256i bytes, char const* at, __m256i first, __m256i last, wide_stretch_sets const& sets) noexcept
{
    auto const next1 = load32(at + 1);
    auto const next2 = load32(at + 2);
    auto const emoji = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(0x9F)));
    // The stretches of second bytes know no 9F.
    auto const byRows = _mm256_or_si256(outside_wide_stretch(bytes, next1, first, last), emoji);
    return _mm256_and_si256(byRows, outside_wide_stretch_sets(bytes, emoji, next1, next2, sets));
}

// Where the first run of four ASCII bytes begins in the 32 bytes at p; 32 when none does. Wide
// text that is a short phrase before ASCII words, as a mixed stream has it, costs the block loop
// more than the plain steps (unless wide text goes on after the words: see
// mostly_multibyte_in_second_block).
inline unsigned ascii_run_in_first_block(char const* p) noexcept
{
    auto const low = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
    auto const high = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + 16));
    auto const ascii = ~(static_cast<std::uint32_t>(_mm_movemask_epi8(low)) | (static_cast<std::uint32_t>(_mm_movemask_epi8(high)) << 16));
    auto const run = ascii & (ascii >> 1) & (ascii >> 2) & (ascii >> 3) & 0x1FFFFFFFu;
    return run == 0 ? 32 : static_cast<unsigned>(std::countr_zero(run));
}

// Whether at least three quarters of the 32 bytes at p + 32 are no ASCII: a line of wide text with
// an ASCII word early in it, whose plain steps would cost more than the blocks and the ASCII run
// between them.
inline bool mostly_multibyte_in_second_block(char const* p) noexcept
{
    auto const low = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + 32));
    auto const high = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + 48));
    auto const multibyte = static_cast<std::uint32_t>(_mm_movemask_epi8(low)) | (static_cast<std::uint32_t>(_mm_movemask_epi8(high)) << 16);
    return std::popcount(multibyte) >= 24;
}

struct simple_blocks
{
    char const* position;    // after the last cluster taken
    std::size_t columns;     // the columns counted, those before included
    char const* last;        // the start of the last cluster taken; null when none was
    // Set when the blocks ended at a code point they could measure, a simple one of three bytes or
    // of U+1F000-U+1FFFF, that does not fit.
    bool full = false;
};

// A block of 64 bytes by the classes of its bytes (bit i for byte i): printable ASCII,
// continuation bytes, the first bytes of three-byte sequences and of four-byte ones that start
// F0 9F.
struct block_bytes
{
    std::uint64_t printable;
    std::uint64_t continuation;
    std::uint64_t lead3;
    std::uint64_t lead4;
};

// What the block loop takes of a block: the starts of its code points, and where it ends.
struct block_layout
{
    std::uint64_t taken; // the starts of the code points taken
    unsigned cut;        // the first byte the block cannot take, or blockEnd
    unsigned end;        // after the last code point taken
};

constexpr std::ptrdiff_t simple_block = 64;
constexpr unsigned simple_block_end = 61;
// The bytes a block loop reads from a block's start: it looks three bytes past the block.
constexpr std::ptrdiff_t simple_block_reach = simple_block + 3;

[[gnu::always_inline]] inline block_layout lay_out_block(block_bytes const& bytes) noexcept
{
    auto const [printable, continuation, lead3, lead4] = bytes;
    auto const run = printable & (printable >> 1) & (printable >> 2) & (printable >> 3);
    // Bit i: byte i belongs to a sequence begun before it.
    auto const inside = ((lead3 | lead4) << 1) | ((lead3 | lead4) << 2) | (lead4 << 3);
    auto const starts = ~continuation;
    auto const problem = (continuation ^ inside) | (starts & ~(printable | lead3 | lead4)) | run;
    auto const cut = static_cast<unsigned>(std::countr_zero(problem | (std::uint64_t { 1 } << simple_block_end)));
    // The last code point boundary up to the cut: before a sequence broken there, or the cut.
    auto const end = static_cast<unsigned>(63 - std::countl_zero(~inside & ((std::uint64_t { 2 } << cut) - 1)));
    return { starts & ((std::uint64_t { 1 } << end) - 1), cut, end };
}

// How a block loop reads a key: with PEXT where it takes a cycle, with shifts where it may be
// microcode (AMD before family 19h), the same key either way.
enum class key_read : std::uint8_t
{
    shifts,
    extract,
};

// The width of the code point that starts at `at` in a block, which is no ASCII, by its key: the
// low six bits of its first three bytes.
template <key_read Read>
[[gnu::target("bmi,bmi2,movbe"), gnu::always_inline]] inline std::size_t key_width(char const* at, std::uint8_t const* widths) noexcept
{
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, at, 4);
    std::size_t key = 0;
    if constexpr (Read == key_read::extract)
        key = _pext_u32(__builtin_bswap32(bytes), 0x3F3F3F00u);
    else
        key = ((bytes & 0x3Fu) << 12) | ((bytes >> 2) & 0xFC0u) | ((bytes >> 16) & 0x3Fu);
    return widths[key - simple_width_by_key::first_key];
}

// The block's code points before the first that does not fit or has no width, one by one: the
// block where the line ends, or one with a code point that may join.
template <key_read Read>
[[gnu::target("bmi,bmi2,movbe,popcnt")]] void take_block_one_by_one(char const* p,
                                                                     block_bytes const& bytes,
                                                                     block_layout const& layout,
                                                                     std::size_t columns,
                                                                     std::size_t max_columns,
                                                                     std::uint8_t const* widths,
                                                                     simple_blocks& result) noexcept
{
    result.position = p + layout.end;
    for (auto rest = layout.taken; rest != 0; rest &= rest - 1)
    {
        auto const at = static_cast<unsigned>(std::countr_zero(rest));
        bool const ascii = ((bytes.printable >> at) & 1) != 0;
        auto const w = ascii ? std::size_t { 1 } : key_width<Read>(p + at + ((bytes.lead4 >> at) & 1), widths);
        if (w >= NoWidthKey || columns + w > max_columns)
        {
            result.position = p + at;
            result.full = w < NoWidthKey && !ascii;
            return;
        }
        columns += w;
        result.last = p + at;
        result.columns = columns;
    }
}

// Takes a laid-out block whose code points marked in `wide` are known to be two columns wide:
// the widths summed without a branch on any one of them, the others looked up by their keys.
// Returns false where the loop stops.
template <key_read Read>
[[gnu::target("bmi,bmi2,movbe,popcnt"), gnu::always_inline]] inline bool take_block(char const*& p,
                                                                                   block_bytes const& bytes,
                                                                                   block_layout const& layout,
                                                                                   std::uint64_t wide,
                                                                                   std::size_t& columns,
                                                                                   std::size_t max_columns,
                                                                                   std::uint8_t const* widths,
                                                                                   simple_blocks& result) noexcept
{
    auto const taken = layout.taken;
    std::size_t sum = static_cast<std::size_t>(std::popcount(taken & bytes.printable)) + 2 * static_cast<std::size_t>(std::popcount(wide));
    // Where to read each key: at a three-byte sequence's start, at a four-byte one's second byte.
    auto const looked = taken & ~bytes.printable & ~wide;
    for (auto at = (looked & ~bytes.lead4) | ((looked & bytes.lead4) << 1); at != 0; at &= at - 1)
        sum += key_width<Read>(p + std::countr_zero(at), widths);
    if (sum >= NoWidthKey || columns + sum > max_columns) [[unlikely]]
    {
        take_block_one_by_one<Read>(p, bytes, layout, columns, max_columns, widths, result);
        return false;
    }
    columns += sum;
    result.last = p + (63 - std::countl_zero(taken));
    p += layout.end;
    result.position = p;
    result.columns = columns;
    return layout.cut >= simple_block_end;
}

// Takes blocks of up to 61 bytes of one-code-point clusters: printable ASCII, and code points of
// three bytes and of U+1F000-U+1FFFF of a nonzero width that start a simple cluster, as long as
// the blocks fit in the line. Per block of 64 bytes, compares find where code points start and
// check that the continuation bytes are where the lead bytes say; the block is taken up to the
// first byte that is none of these or ill-formed, or a run of four ASCII bytes, or offset 61
// (every code point that starts before it ends inside the block), when all of its code points
// have a width and they fit. The widths are summed without a branch on any one of them; only in
// a block where the line ends or a code point has no width are they taken one by one, up to that
// one. Stops there, after a block cut short by what it cannot take, or 67 bytes before the end of
// the text: it reads three bytes past a block.
[[gnu::target("avx2,bmi,bmi2,movbe,popcnt")]] simple_blocks simple_blocks_avx2(char const* const from,
                                                                   char const* const textEnd,
                                                                   std::size_t columns,
                                                                   std::size_t const max_columns,
                                                                   simple_width_by_key const& table) noexcept
{
    simple_blocks result { from, columns, nullptr, false };
    auto const wideFirst = in_both_lanes(table.wide_second_first);
    auto const wideLast = in_both_lanes(table.wide_second_last);
    wide_stretch_sets const sets {
        _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128),
        in_both_lanes(table.lead_members),
        in_both_lanes(table.lead_wide),
        in_both_lanes(table.lead_whole),
        in_both_lanes(table.emoji_wide),
        in_both_lanes(table.emoji_whole),
    };
    char const* p = from;
    while (textEnd - p >= simple_block_reach)
    {
        auto const low = load32(p);
        auto const high = load32(p + 32);
        // Continuation bytes, 0x80-0xBF, are the bytes below -64 as signed bytes.
        auto const below = _mm256_set1_epi8(-64);
        auto const highNibble = _mm256_set1_epi8(static_cast<char>(0xF0));
        auto const e0 = _mm256_set1_epi8(static_cast<char>(0xE0));
        auto const emoji = _mm256_set1_epi8(static_cast<char>(0x9F));
        block_bytes const bytes {
            mask64(_mm256_cmpgt_epi8(low, _mm256_set1_epi8(0x1F)), _mm256_cmpgt_epi8(high, _mm256_set1_epi8(0x1F))),
            mask64(_mm256_cmpgt_epi8(below, low), _mm256_cmpgt_epi8(below, high)),
            mask64(_mm256_cmpeq_epi8(_mm256_and_si256(low, highNibble), e0), _mm256_cmpeq_epi8(_mm256_and_si256(high, highNibble), e0)),
            mask64(_mm256_cmpeq_epi8(low, highNibble), _mm256_cmpeq_epi8(high, highNibble))
                & (mask64(_mm256_cmpeq_epi8(low, emoji), _mm256_cmpeq_epi8(high, emoji)) >> 1),
        };
        auto const layout = lay_out_block(bytes);
        if (layout.taken == 0)
            break;
        // Code points two columns wide without the table: see outside_wide.
        auto const outsideBits = mask64(outside_wide(low, p, wideFirst, wideLast, sets), outside_wide(high, p + 32, wideFirst, wideLast, sets));
        // A four-byte code point at offset 63 (never taken) counts as not found.
        auto const wide = layout.taken & ((bytes.lead3 & ~outsideBits) | (bytes.lead4 & ~((outsideBits >> 1) | (std::uint64_t { 1 } << 63))));
        if (!take_block<key_read::shifts>(p, bytes, layout, wide, columns, max_columns, table.of_key(), result))
            break;
    }
    return result;
}

// simple_blocks_avx2 with the byte permute: every code point of three bytes or of U+1F000-U+1FFFF
// is found two columns wide or not by its stretch of 32 (see wide_rows), so that only the
// narrow ones, the rare ones and those of leads without a class are looked up one by one.
[[gnu::target("avx512f,avx512bw,avx512vbmi,avx2,bmi,bmi2,movbe,popcnt")]] simple_blocks simple_blocks_avx512(char const* const from,
                                                                                                         char const* const textEnd,
                                                                                                         std::size_t columns,
                                                                                                         std::size_t const max_columns,
                                                                                                         simple_width_by_key const& table) noexcept
{
    simple_blocks result { from, columns, nullptr, false };
    auto const rowsLow = _mm512_loadu_si512(table.wide_rows.data());
    auto const rowsHigh = _mm512_loadu_si512(table.wide_rows.data() + 64);
    auto const wholeLow = _mm512_loadu_si512(table.whole_rows.data());
    auto const wholeHigh = _mm512_loadu_si512(table.whole_rows.data() + 64);
    auto const classes = _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<__m128i const*>(table.wide_class.data())));
    auto const emojiClass = _mm512_set1_epi8(static_cast<char>(table.emoji_class));
    char const* p = from;
    while (textEnd - p >= simple_block_reach)
    {
        auto const text = _mm512_loadu_si512(p);
        block_bytes const bytes {
            _mm512_cmpgt_epi8_mask(text, _mm512_set1_epi8(static_cast<char>(0x1F))),
            _mm512_cmplt_epi8_mask(text, _mm512_set1_epi8(static_cast<char>(-64))),
            _mm512_cmpeq_epi8_mask(_mm512_and_si512(text, _mm512_set1_epi8(static_cast<char>(0xF0))), _mm512_set1_epi8(static_cast<char>(0xE0))),
            _mm512_cmpeq_epi8_mask(text, _mm512_set1_epi8(static_cast<char>(0xF0))) & (_mm512_cmpeq_epi8_mask(text, _mm512_set1_epi8(static_cast<char>(0x9F))) >> 1),
        };
        auto const layout = lay_out_block(bytes);
        if (layout.taken == 0)
            break;
        // The stretch of each code point: from the second and third byte of three, the third and
        // fourth of four.
        auto const next1 = _mm512_loadu_si512(p + 1);
        auto const next2 = _mm512_loadu_si512(p + 2);
        auto const next3 = _mm512_loadu_si512(p + 3);
        auto const before = _mm512_mask_blend_epi8(bytes.lead4, next1, next2);
        auto const own = _mm512_mask_blend_epi8(bytes.lead4, next2, next3);
        auto const stretch = _mm512_or_si512(_mm512_and_si512(before, _mm512_set1_epi8(static_cast<char>(0x3F))), _mm512_add_epi8(_mm512_and_si512(own, _mm512_set1_epi8(static_cast<char>(0x20))), _mm512_and_si512(own, _mm512_set1_epi8(static_cast<char>(0x20)))));
        auto const rows = _mm512_permutex2var_epi8(rowsLow, stretch, rowsHigh);
        auto const classOf = _mm512_mask_blend_epi8(bytes.lead4, _mm512_shuffle_epi8(classes, _mm512_and_si512(text, _mm512_set1_epi8(static_cast<char>(0x0F)))), emojiClass);
        auto const whole = _mm512_permutex2var_epi8(wholeLow, stretch, wholeHigh);
        auto const wide = layout.taken & (bytes.lead3 | bytes.lead4) & _mm512_test_epi8_mask(rows, classOf)
                          & (_mm512_test_epi8_mask(own, _mm512_set1_epi8(0x1F)) | _mm512_test_epi8_mask(whole, classOf));
        if (!take_block<key_read::extract>(p, bytes, layout, wide, columns, max_columns, table.of_key(), result))
            break;
    }
    return result;
}

// The block loop of the kind simple_blocks_enabled chose.
[[gnu::always_inline]] inline simple_blocks take_simple_blocks(block_loop loop, char const* from, char const* textEnd, std::size_t columns, std::size_t max_columns) noexcept
{
    auto const& table = simple_widths_by_key();
    if (loop == block_loop::avx512)
        return simple_blocks_avx512(from, textEnd, columns, max_columns, table);
    return simple_blocks_avx2(from, textEnd, columns, max_columns, table);
}
#endif

struct unbranched_run
{
    char const* position;     // after the last cluster taken
    std::size_t columns;      // the columns counted, those before included
    char const* last;         // the start of the last cluster taken; null when none was
    char const* before_last;  // the start of the one before it, which may be one taken before
    char const* plain_until;  // before this the loop is not tried again
    bool ascii;               // the last cluster taken is printable ASCII
    bool stop;                // the scan ends
};

// Takes clusters of one code point each, as simple_run does, while at least four bytes remain,
// without a branch on the length of each, and tells where it stopped and whether the scan ends:
// when the last one is printable ASCII that fills the line, as for simple_run's runs of ASCII.
// Stops (taking nothing) before anything simple_run must look at itself: ill-formed input, a
// code point that is not simple or has no width, one that does not fit, and the start of four
// ASCII bytes (a run simple_run counts by blocks). Takes nothing either when the first block
// holds such a run: for a short phrase of wide text amid ASCII its set-up costs more than the
// plain steps, so it tells where the ASCII begins and leaves the phrase to them. Out of line, so
// that the steps of simple_run keep their values in registers.
[[gnu::noinline]] unbranched_run simple_run_unbranched(char const* const from,
                                                       char const* textEnd,
                                                       std::size_t const counted,
                                                       std::size_t max_columns,
                                                       char const* const lastTaken) noexcept
{
    unbranched_run result { from, counted, nullptr, lastTaken, nullptr, false, false };
    if constexpr (std::endian::native != std::endian::little)
        return result;
    auto const& table = simple_widths_by_bytes();
    auto const* const widths = table.widths.data();
    char const* pos = from;
    char const* last = nullptr;
    std::size_t columns = counted;
    // Every piece has a column limit no run of its code points can reach (each is at most two
    // columns wide): a NotSimple width (255) then fails the same test as a code point that does
    // not fit.
    constexpr std::ptrdiff_t piece = 32;
#if defined(KESTRANE_SCAN_BLOCKS)
    if (textEnd - from >= 64)
    {
        if (auto const run = ascii_run_in_first_block(from); run < 32)
        {
            result.plain_until = from + run;
            return result;
        }
    }
    if (auto const loop = textEnd - from >= 64 ? simple_blocks_enabled() : block_loop::none; loop != block_loop::none)
    {
        auto const blocks = take_simple_blocks(loop, from, textEnd, counted, max_columns);
        pos = blocks.position;
        columns = blocks.columns;
        last = blocks.last;
        // The steps below take on only where the blocks left off for lack of room, or before a
        // code point of two bytes or of four outside U+1F000-U+1FFFF; everything else they too
        // stop at.
        auto const next = static_cast<std::uint8_t>(*pos);
        if (last != nullptr && textEnd - pos >= 64 && (next < 0xC2 || (next >= 0xE0 && next < 0xF0)))
            goto done;
    }
#endif
    for (;;)
    {
#if defined(__SSE2__)
        // Blocks of 32 bytes, up to a run of four ASCII bytes: the code points start where the
        // bytes are no continuation bytes, which two compares find, so that finding the next start
        // does not wait for the length of the one before. The length of each must lead to the next
        // start: then its later bytes are continuation bytes. Starts up to offset 28 are taken, so
        // that every code point ends inside the block; a start above is where the next block
        // begins, after the last code point; bit 32 stands for the start after the block.
        if (textEnd - pos >= piece + 3)
        {
            auto const low = _mm_loadu_si128(reinterpret_cast<__m128i const*>(pos));
            auto const high = _mm_loadu_si128(reinterpret_cast<__m128i const*>(pos + 16));
            // Continuation bytes, 0x80-0xBF, are the bytes up to -65 as signed bytes.
            auto const continuation = _mm_set1_epi8(-65);
            auto const mask = [](__m128i bits) { return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(bits))); };
            auto rest = mask(_mm_cmpgt_epi8(low, continuation)) | (mask(_mm_cmpgt_epi8(high, continuation)) << 16) | (std::uint64_t { 1 } << 32);
            auto const ascii = ~(mask(low) | (mask(high) << 16)) & 0xFFFFFFFFu;
            // Where a run of four ASCII bytes begins, if one does: the steps of simple_run count
            // it by blocks.
            auto const run = ascii & (ascii >> 1) & (ascii >> 2) & (ascii >> 3);
            auto const end = run == 0 ? 29u : static_cast<unsigned>(std::countr_zero(run));
            if (run != 0 && pos == from)
            {
                result.plain_until = pos + end;
                return result;
            }
            auto const limit = std::min(max_columns, columns + 2 * piece + 8);
            char const* const base = pos;
            unsigned start = 0;
            while (start < end)
            {
                rest &= rest - 1;
                auto const next = static_cast<unsigned>(std::countr_zero(rest));
                char const* const p = base + start;
                std::uint32_t x = 0;
                std::memcpy(&x, p, 4);
                auto const key = x & simple_width_by_bytes::key_mask;
                auto const n = table.length[key];
                std::size_t const w = widths[table.row[key] + ((x >> 16) & table.forms[n].later_mask)];
                if ((start + n != next) | (columns + w > limit))
                    goto done;
                columns += w;
                last = p;
                start = next;
                pos = base + next;
            }
            if (run != 0)
                goto done;
            continue;
        }
#endif
        // One piece code point by code point near the end of the text.
        if (textEnd - pos < 4)
            break;
        auto const length = std::min(piece, textEnd - pos - 3);
        char const* const pieceEnd = pos + length;
        auto const limit = std::min(max_columns, columns + 2 * static_cast<std::size_t>(length) + 8);
        while (pos < pieceEnd)
        {
            std::uint32_t x = 0;
            std::memcpy(&x, pos, 4);
            auto const key = x & simple_width_by_bytes::key_mask;
            auto const n = table.length[key];
            auto const& form = table.forms[n];
            std::size_t const w = widths[table.row[key] + ((x >> 16) & form.later_mask)];
            if ((((x & form.check_mask) ^ form.check_bits) > form.check_most) | (columns + w > limit))
                goto done;
            columns += w;
            last = pos;
            pos += n;
        }
    }
done:
    if (last == nullptr)
        return result;
    result.position = pos;
    result.columns = columns;
    result.ascii = static_cast<std::uint8_t>(*last) < 0x80;
    if (last != from)
    {
        // The start of the code point before the last: every byte taken is part of a whole one.
        char const* before = last - 1;
        while ((static_cast<std::uint8_t>(*before) & 0xC0) == 0x80)
            --before;
        result.before_last = before;
    }
    result.last = last;
    result.stop = result.ascii && columns >= max_columns;
    return result;
}

struct simple_run_result
{
    char const* last = nullptr;        // the start of the last cluster taken; null when none was
    char const* before_last = nullptr; // the start of the one before it; null when the run took one
    bool ascii = false;                // the last cluster is a printable ASCII byte
    bool stop = false;                 // the scan ends: the line is full or the next one does not fit
};

// Clusters of one code point each, printable ASCII and code points that start a simple cluster,
// as long as they come: each breaks from the one before it, so none needs the segmenter, and
// each is as wide as its table width. Stops before anything else, leaving it to the plain steps,
// and changes nothing in the state: finish_simple_run does, once. What the receiver sees is what
// the plain steps and the ASCII path hand it.
template <bool Listening>
simple_run_result simple_run(char const*& position,
                             char const* textEnd,
                             char const*& emitted,
                             std::size_t& counted,
                             std::size_t max_columns,
                             scan_state const& state,
                             grapheme_cluster_receiver& receiver) noexcept
{
    // Kept in registers while the loop runs.
    char const* pos = position;
    std::size_t columns = counted;
    char const* last = nullptr;
    char const* beforeLast = nullptr;
    bool lastAscii = false;
    bool stop = false;
    [[maybe_unused]] char const* piece = emitted;
    [[maybe_unused]] std::size_t lastWidth = state.cluster_width;
    // Before this the loop without branches is not tried: the wide text there is short.
    [[maybe_unused]] char const* plainUntil = nullptr;
    auto const& widths = simple_widths_by_codepoint();
    while (pos != textEnd)
    {
        auto const byte = static_cast<std::uint8_t>(*pos);
        if (byte < 0x80)
        {
            // A full line ends the plain steps at printable ASCII too: they leave it to the
            // ASCII path.
            if (byte < 0x20 || columns >= max_columns)
                break;
            auto const n = detail::printable_ascii_prefix({ pos, static_cast<std::size_t>(textEnd - pos) },
                                                          max_columns - columns);
            if constexpr (Listening)
            {
                if (pos > piece)
                    receiver.receive_cluster_bytes({ piece, static_cast<std::size_t>(pos - piece) }, lastWidth);
                receiver.receive_ascii_run({ pos, n });
                lastWidth = 1;
                piece = pos + n;
            }
            beforeLast = n > 1 ? pos + n - 2 : last;
            last = pos + n - 1;
            lastAscii = true;
            pos += n;
            columns += n;
            if (columns >= max_columns)
            {
                stop = true;
                break;
            }
            continue;
        }
        // Wide text (kana, ideographs, Hangul, emoji: code points from U+3000, of three and four
        // bytes) goes by the loop without a branch on their length from where two of them come in
        // a row and no ASCII word follows within a block. For a lone one or a short phrase amid
        // ASCII words, one before a joiner (U+200D and the other punctuation below U+3000), or
        // text of one- and two-byte code points (Latin, Cyrillic, ...), its set-up costs more than
        // the steps below.
        if (!Listening && byte >= 0xE3 && textEnd - pos > 4 && pos >= plainUntil
            && static_cast<std::uint8_t>(pos[byte < 0xF0 ? 3 : 4]) >= 0xE3)
        {
            auto const run = simple_run_unbranched(pos, textEnd, columns, max_columns, last);
            plainUntil = run.plain_until;
            if (run.last != nullptr)
            {
                pos = run.position;
                columns = run.columns;
                beforeLast = run.before_last;
                last = run.last;
                lastAscii = run.ascii;
                if (run.stop)
                {
                    stop = true;
                    break;
                }
                continue;
            }
        }
        std::size_t length = 0;
        std::size_t w = NotSimple;
        std::uint32_t x = 0;
        if (std::endian::native == std::endian::little && textEnd - pos >= 4)
            std::memcpy(&x, pos, 4);
        if (std::endian::native == std::endian::little && textEnd - pos >= 4 && (x & 0x00C0C0F0u) == 0x008080E0u)
        {
            // Three bytes, the most common length of wide text: the width from the bytes in
            // place, without decoding.
            length = 3;
            w = widths.of_three_bytes(x);
        }
        else
        {
            char32_t c = 0;
            length = decode_whole_sequence(pos, textEnd, c);
            if (length == 0)
                break;
            // A whole sequence is never above U+10FFFF: the index without the clamp.
            w = widths.of(c);
        }
        // A code point of no width is left to the plain steps too: they tell it apart from the
        // characters a writer may take as cells of their own.
        if (w == NotSimple || w == 0)
            break;
        if (columns + w > max_columns)
        {
            stop = true;
            break;
        }
        if constexpr (Listening)
        {
            if (pos > piece)
                receiver.receive_cluster_bytes({ piece, static_cast<std::size_t>(pos - piece) }, lastWidth);
            lastWidth = w;
            piece = pos;
        }
        columns += w;
        beforeLast = last;
        last = pos;
        lastAscii = false;
        pos += length;
    }
    position = pos;
    counted = columns;
    // The bytes of a last cluster that is no ASCII go to the receiver when it is complete.
    if (last != nullptr)
        emitted = lastAscii ? pos : last;
    return { last, beforeLast, lastAscii, stop };
}

// One run of non-ASCII text (steps N1-N10). With Shortcuts, runs of code points that each make a
// cluster of their own are measured in a tight loop that updates the state once at its end; the
// result, the state and what the receiver sees are those of the plain steps.
template <bool Shortcuts>
scan_result measure(scan_state& state, std::string_view text, std::size_t max_columns, grapheme_cluster_receiver& receiver) noexcept
{
    char const* const textEnd = text.data() + text.size();
    // A pending sequence's bytes lie directly before the text.
    char const* const start = text.data() - (state.utf8.in_sequence() ? state.utf8.length : 0);
    std::size_t columns = 0;
    char const* pos = text.data();
    char const* emitted = start;  // bytes before this were handed to the receiver
    char const* end = start;
    char const* sequenceStart = start; // first byte of the code point being decoded
    std::size_t here = 0;              // columns this call counted for the cluster in progress
    auto atEmitted = cluster_snapshot::of(state);
    // When set, atEmitted is the state after the one-code-point cluster that starts here, worked
    // out only if it is needed.
    char const* atEmittedFrom = nullptr;

    auto const flush = [&](char const* upTo) {
        if (upTo > emitted)
        {
            receiver.receive_cluster_bytes({ emitted, static_cast<std::size_t>(upTo - emitted) }, state.cluster_width);
            emitted = upTo;
        }
    };
    // Cleared once a code point goes through the plain steps, which take every cluster.
    bool simple = !state.utf8.in_sequence();
    auto const finish = [&]() {
        // A sequence still incomplete is handed over once it completes (in a later call).
        flush(state.utf8.in_sequence() ? sequenceStart : pos);
        state.next = pos;
        return scan_result { columns, start, end, simple };
    };
    auto const stopAt = [&](char const* at) {
        flush(at);
        state.utf8 = {};
        state.last_codepoint_hint = 0;
        state.grapheme_cluster = {};
        state.cluster_width_state = {};
        state.cluster_width = 0;
        end = at;
        pos = at;
        return finish();
    };

    [[maybe_unused]] bool const listening = &receiver != &null_receiver::get();
    while (pos != textEnd)
    {
        if (columns > max_columns) // N1; equal is allowed: a zero-width code point may still join
            break;
        auto const byte = static_cast<std::uint8_t>(*pos);
        if constexpr (Shortcuts)
        {
            if (!state.utf8.in_sequence()
                && (byte >= 0xC2 ? breaks_before_simple(state) : is_printable_ascii(byte) && !after_prepend(state)))
            {
                auto const run = listening ? simple_run<true>(pos, textEnd, emitted, columns, max_columns, state, receiver)
                                           : simple_run<false>(pos, textEnd, emitted, columns, max_columns, state, receiver);
                if (run.last != nullptr || run.stop)
                    state.utf8 = {}; // as the decoder leaves it after a whole sequence
                // A control ends the run and forgets the cluster in progress: without a receiver
                // to tell its width, the last cluster need not be worked out.
                if (!listening && run.last != nullptr && !run.stop && pos != textEnd && static_cast<std::uint8_t>(*pos) < 0x20)
                    return stopAt(pos);
                if (run.last != nullptr)
                {
                    // What the scanner knew before the last cluster, for N9 to go back to: the
                    // state on entry, or the cluster before the last.
                    if (run.ascii)
                        atEmittedFrom = run.last;
                    else if (run.before_last != nullptr)
                        atEmittedFrom = run.before_last;
                    else
                    {
                        atEmitted = cluster_snapshot::of(state);
                        atEmittedFrom = nullptr;
                    }
                    auto const last = single_codepoint_at(run.last, textEnd);
                    take_single_cluster(state, last, last < 0x80 ? 1 : codepoint_properties::get(last).char_width);
                    end = pos;
                    // The ASCII path counted a last ASCII cluster: nothing of it is given back.
                    here = run.ascii ? 0 : state.cluster_width;
                }
                if (run.stop)
                    return finish();
                if (run.last != nullptr)
                    continue;
            }
        }
        if (state.utf8.in_sequence())
        {
            if (!is_continuation(byte)) // N2: the broken sequence is given back from its first byte
                return stopAt(sequenceStart);
        }
        else
        {
            // N3: controls, 0x80-0x9F and printable ASCII end the run (ASCII has its own path),
            // except ASCII that joins a Prepend character.
            if (byte < 0xA0 && !(is_printable_ascii(byte) && after_prepend(state)))
                return stopAt(pos);
            sequenceStart = pos;
        }

        ++pos; // N4
        simple = false;
        auto const decoded = decode_utf8_byte(state.utf8, byte);
        if (std::holds_alternative<utf8_incomplete>(decoded)) // N10
            continue;
        if (std::holds_alternative<utf8_invalid>(decoded)) // N5
            return stopAt(sequenceStart);

        // N6
        char32_t const c = std::get<utf8_complete>(decoded).value;
        char const* const codepointStart = sequenceStart;
        auto const beforeC = cluster_snapshot::of(state);
        char32_t const previous = state.last_codepoint_hint;
        state.last_codepoint_hint = c;
        bool newCluster = true;
        if (previous == 0)
            grapheme_cluster_begin(c, state.grapheme_cluster);
        else
            newCluster = grapheme_cluster_breakable(c, state.grapheme_cluster);

        if (newCluster) // N7
        {
            auto const fresh = accumulator_of<Shortcuts>(c);
            auto const w = static_cast<std::size_t>(fresh.width());
            if (columns + w > max_columns)
            {
                beforeC.restore(state);
                pos = codepointStart;
                return finish();
            }
            flush(codepointStart);
            atEmitted = beforeC;
            atEmittedFrom = nullptr;
            columns += w;
            state.cluster_width_state = fresh;
            state.cluster_width = w;
            here = w;
            end = pos;
            continue;
        }

        // N8: the same cluster.
        state.cluster_width_state.add(c);
        auto const grown = static_cast<std::size_t>(state.cluster_width_state.width());
        auto const old = state.cluster_width;
        if (grown >= old)
        {
            auto const gain = grown - old;
            if (gain != 0 && columns + gain > max_columns)
            {
                // N9: the cluster grew past the limit; its bytes read in this call are given back.
                columns -= here;
                pos = emitted;
                end = emitted;
                if (atEmittedFrom != nullptr)
                {
                    scan_state before {};
                    auto const c = single_codepoint_at(atEmittedFrom, textEnd);
                    take_single_cluster(before, c, c < 0x80 ? 1 : codepoint_properties::get(c).char_width);
                    atEmitted = cluster_snapshot::of(before);
                }
                atEmitted.restore(state);
                return finish();
            }
            columns += gain;
            here += gain;
        }
        else
        {
            // Columns counted by an earlier call are never taken back.
            auto const shrink = std::min(old - grown, here);
            columns -= shrink;
            here -= shrink;
        }
        state.cluster_width = grown;
        end = pos;
    }
    return finish();
}

#if defined(KESTRANE_SCAN_BLOCKS)
// The code point of a cluster the block loop took at p: printable ASCII or a whole sequence of
// three or four bytes, so decoded without checks.
[[gnu::always_inline]] inline char32_t taken_codepoint_at(char const* p) noexcept
{
    auto const byte = [p](int i) { return static_cast<char32_t>(static_cast<std::uint8_t>(p[i])); };
    if (byte(0) < 0x80)
        return byte(0);
    auto const tail = ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    if (byte(0) < 0xF0)
        return ((byte(0) & 0x0F) << 12) | tail;
    return ((byte(0) & 0x07) << 18) | (tail << 6) | (byte(3) & 0x3F);
}

enum class blocks_scan
{
    none,  // nothing taken: the plain steps take the text
    part,  // the text up to the result's end taken, ending in an ASCII cluster: the steps go on
    whole, // the scan is done
};

// A scan without a receiver of text of at least 64 bytes that begins with wide text, or a word of
// up to three ASCII letters before it, which breaks from the cluster in progress, by the block loop
// and the runs of ASCII between. The scan is done when it ends where the plain steps would end it
// too: at a control, which forgets the cluster in progress, or before a wide code point that does
// not fit after a wide one, which is then the cluster in progress. Otherwise (the line filled by
// ASCII, a joiner, a code point of two bytes, the end of the text) the text is taken up to the
// last ASCII cluster, as the ASCII path leaves it (where the plain steps then go on, nothing
// before it changes: it breaks from what follows or joins it without a column given back), and
// else not at all.
[[gnu::noinline]] blocks_scan scan_simple_blocks(scan_state& state, std::string_view text, std::size_t max_columns, scan_result& result) noexcept
{
    auto const byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    if (!(byte(0) >= 0xE3 || (is_printable_ascii(byte(0)) && (byte(1) >= 0xE3 || (is_printable_ascii(byte(1)) && (byte(2) >= 0xE3 || (is_printable_ascii(byte(2)) && byte(3) >= 0xE3))))))
        || state.utf8.in_sequence() || !breaks_before_simple(state))
        return blocks_scan::none;
    auto const loop = simple_blocks_enabled();
    if (loop == block_loop::none)
        return blocks_scan::none;
    char const* const textEnd = text.data() + text.size();
    char const* p = text.data();
    char const* last = nullptr;
    std::size_t columns = 0;
    char const* mark = nullptr; // after the last ASCII cluster taken
    std::size_t markColumns = 0;
    for (;;)
    {
        if (last == nullptr && ascii_run_in_first_block(p) < 32 && !mostly_multibyte_in_second_block(p))
            return blocks_scan::none;
        auto const blocks = take_simple_blocks(loop, p, textEnd, columns, max_columns);
        if (blocks.last != nullptr)
        {
            p = blocks.position;
            columns = blocks.columns;
            last = blocks.last;
            if (static_cast<std::uint8_t>(*last) < 0x80)
            {
                mark = p;
                markColumns = columns;
            }
        }
        if (last == nullptr)
            return blocks_scan::none;
        auto const next = static_cast<std::uint8_t>(*p);
        bool const lastAscii = static_cast<std::uint8_t>(*last) < 0x80;
        if (is_printable_ascii(next) && columns < max_columns)
        {
            // A run of ASCII the blocks stopped at.
            auto const n = detail::printable_ascii_prefix({ p, static_cast<std::size_t>(textEnd - p) }, max_columns - columns);
            columns += n;
            last = p + n - 1;
            p += n;
            mark = p;
            markColumns = columns;
            // Blocks again where wide text follows: a word between wide characters costs the
            // plain steps more than a block (text that is mostly ASCII seldom gets here).
            if (columns < max_columns && textEnd - p >= 64 && static_cast<std::uint8_t>(*p) >= 0xE3)
                continue;
            break;
        }
        bool const control = next < 0x20 && !(lastAscii && columns >= max_columns);
        if (!control && !(blocks.full && !lastAscii))
            break;
        auto const codepoint = taken_codepoint_at(last);
        auto const width = lastAscii ? std::uint8_t { 1 } : codepoint_properties::get(codepoint).char_width;
        if (control)
        {
            state.last_codepoint_hint = 0;
            state.grapheme_cluster = {};
            state.cluster_width_state = {};
            state.cluster_width = 0;
        }
        else
            take_single_cluster(state, codepoint, width);
        state.next = p;
        result = { columns, text.data(), p, true, codepoint, width };
        return blocks_scan::whole;
    }
    if (mark == nullptr)
        return blocks_scan::none;
    take_ascii_run(state, static_cast<std::uint8_t>(mark[-1]));
    state.next = mark;
    result = { markColumns, text.data(), mark };
    return blocks_scan::part;
}
#endif

template <bool Shortcuts>
[[gnu::always_inline]] inline scan_result scan(scan_state& state, std::string_view text, std::size_t max_columns, grapheme_cluster_receiver& receiver) noexcept
{
    char const* const textEnd = text.data() + text.size();
    scan_result result { 0, text.data(), text.data() };
    if (state.next == nullptr)
        state.next = text.data();

    if (state.utf8.in_sequence())
    {
        result = measure<Shortcuts>(state, text, max_columns, receiver);
        // This may begin before the text, at a pending sequence given back.
        text = std::string_view(result.end, static_cast<std::size_t>(textEnd - result.end));
    }
    if (text.empty() || result.columns >= max_columns)
        return result;

    auto const first = static_cast<std::uint8_t>(text.front());
    bool ascii = first < 0x80 && !after_prepend(state);
    while (true)
    {
        if (state.next == textEnd)
            return result;
        if (ascii)
        {
            auto const n = detail::printable_ascii_prefix(text, max_columns - result.columns);
            if (n == 0)
                return result;
            receiver.receive_ascii_run(text.substr(0, n));
            auto const last = static_cast<std::uint8_t>(text[n - 1]);
            if constexpr (Shortcuts)
                take_ascii_run(state, last);
            else
            {
                state.last_codepoint_hint = last;
                grapheme_cluster_begin(last, state.grapheme_cluster);
                state.cluster_width_state = accumulator_of<false>(last);
                state.cluster_width = 1;
            }
            result.columns += n;
            result.end = text.data() + n;
            state.next = result.end;
            text.remove_prefix(n);
        }
        else
        {
            auto const run = measure<Shortcuts>(state, text, max_columns - result.columns, receiver);
            result.columns += run.columns;
            result.end = run.end;
            result.single_codepoint_clusters = result.single_codepoint_clusters && run.single_codepoint_clusters;
            if (run.end == run.start)
                return result;
            text.remove_prefix(static_cast<std::size_t>(run.end - run.start));
        }
        ascii = !ascii;
        if (result.columns >= max_columns)
            return result;
    }
}

} // namespace

void take_ascii_run(scan_state& state, std::uint8_t last) noexcept
{
    state.last_codepoint_hint = last;
    if (last >= 0x20 && last < 0x7F)
    {
        // What grapheme_cluster_begin makes of a printable ASCII character, which is no regional
        // indicator, pictograph or Indic consonant, without the call.
        auto& cluster = state.grapheme_cluster;
        cluster.codepoint = last;
        cluster.properties = codepoint_properties::get(last);
        cluster.regional_indicator_odd = false;
        cluster.indic_conjunct_state = 0;
        cluster.emoji_zwj_state = 0;
    }
    else
        grapheme_cluster_begin(last, state.grapheme_cluster);
    state.cluster_width_state = accumulator_of<true>(last);
    state.cluster_width = 1;
}

namespace
{
    // isolated_word_at on the first word of a process: the table is built, then the steps run.
    // Out of line and called last, so that isolated_word_at saves no register for it.
    [[gnu::noinline, gnu::cold]] isolated_word isolated_word_at_first(char const* p, std::size_t length, std::size_t max_columns) noexcept
    {
        (void) simple_widths_by_bytes();
        return isolated_word_at(p, length, max_columns);
    }
} // namespace

isolated_word isolated_word_at(char const* p, std::size_t length, std::size_t max_columns) noexcept
{
    char const* q = p;
    char const* const end = p + length;
    isolated_word word;
    if constexpr (std::endian::native != std::endian::little)
    {
        while (q != end)
        {
            char32_t c = 0;
            // The ASCII after the word ends a sequence cut short: it never takes those bytes.
            auto const n = decode_whole_sequence(q, end + 4, c);
            if (n == 0)
                return {};
            auto const& properties = codepoint_properties::get(c);
            auto const w = properties.char_width;
            if (w == 0 || word.columns + w > max_columns || !starts_simple_cluster(properties))
                return {};
            q += n;
            word.columns += w;
            word.last = c;
            word.last_width = w;
        }
        word.bytes = static_cast<std::uint32_t>(length);
        return word;
    }
    // Every code point by its bytes in place, the bytes after it read too: at least four bytes of
    // ASCII follow the word, and they break a sequence cut short. A byte that starts no sequence,
    // a broken or overlong one and a code point that is no simple cluster or has no width have a
    // width above two; the tests of all code points are joined, and tested once at the end.
    auto const* const built = simple_widths_by_bytes_if_built();
    if (built == nullptr) [[unlikely]]
        return isolated_word_at_first(p, length, max_columns);
    auto const& table = *built;
    auto const* const widths = table.widths.data();
    std::uint32_t lastBytes = 0;
    std::size_t n = 0;
    std::size_t w = 0;
    // One sum for the widths and the faults: a broken sequence adds 256 and a code point of no simple
    // width 255 (NotSimple), while the columns of a word are at most its bytes (no code point of two
    // or more bytes is wider than two columns); a longer word is left to the scanner. A register less
    // in the loop, which keeps the function from saving one.
    constexpr std::size_t widest = 24;
    static_assert(NotSimple > widest);
    std::size_t columns = 0;
    do
    {
        std::uint32_t x = 0;
        std::memcpy(&x, q, 4);
        auto const key = x & simple_width_by_bytes::key_mask;
        n = table.length[key];
        auto const& form = table.forms[n];
        w = widths[table.row[key] + ((x >> 16) & form.later_mask)];
        columns += w + (std::size_t { ((x & form.check_mask) ^ form.check_bits) > form.check_most } << 8);
        lastBytes = x;
        q += n;
    } while (q < end);
    // One test: each of its parts holds for nearly every word.
    if ((q != end) | (columns > std::min({ max_columns, length, widest })))
        return {};
    // The last code point from its n bytes: the lead's bits below its length marks, six of each
    // later byte, the bits of the bytes past it shifted out.
    auto const x = lastBytes;
    auto const bits = ((x & (0x7Fu >> n)) << 18) | ((x & 0x3F00u) << 4) | ((x >> 10) & 0xFC0u) | ((x >> 24) & 0x3Fu);
    word.bytes = static_cast<std::uint32_t>(length);
    word.columns = static_cast<std::uint32_t>(columns);
    word.last = bits >> (6 * (4 - n));
    word.last_width = static_cast<std::uint8_t>(w);
    return word;
}

scan_result detail::measure_complex_run(scan_state& state,
                                        std::string_view text,
                                        std::size_t max_columns,
                                        grapheme_cluster_receiver& receiver) noexcept
{
    return measure<true>(state, text, max_columns, receiver);
}

scan_result scan_text(scan_state& state, std::string_view text, std::size_t max_columns) noexcept
{
#if defined(KESTRANE_SCAN_BLOCKS)
    // Wide text, or a word of up to three ASCII letters before it, by blocks; text that begins
    // with four ASCII bytes is let through at one test.
    if (text.size() >= 64)
    {
        std::uint32_t head = 0;
        std::memcpy(&head, text.data(), 4);
        if ((head & 0x80808080u) != 0)
        {
            scan_result result { 0, text.data(), text.data() };
            auto const taken = scan_simple_blocks(state, text, max_columns, result);
            if (taken == blocks_scan::whole || (taken == blocks_scan::part && result.columns >= max_columns))
                return result;
            if (taken == blocks_scan::part)
            {
                // The plain steps go on after the ASCII cluster taken last.
                auto const rest = scan_text(state, text.substr(static_cast<std::size_t>(result.end - text.data())),
                                            max_columns - result.columns, null_receiver::get());
                return { result.columns + rest.columns, text.data(), rest.end, rest.single_codepoint_clusters };
            }
        }
    }
#endif
    return scan<true>(state, text, max_columns, null_receiver::get());
}

scan_result scan_text(scan_state& state,
                      std::string_view text,
                      std::size_t max_columns,
                      grapheme_cluster_receiver& receiver) noexcept
{
    return scan<true>(state, text, max_columns, receiver);
}

scan_result detail::scan_text_stepwise(scan_state& state,
                                       std::string_view text,
                                       std::size_t max_columns,
                                       grapheme_cluster_receiver& receiver) noexcept
{
    return scan<false>(state, text, max_columns, receiver);
}

} // namespace unicode
