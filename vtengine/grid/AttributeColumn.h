#pragma once

// The attributes of a line's cells: a table of the distinct attributes the line holds and a one-byte
// index per cell, so that a line of a few colours pays about one byte per cell for them. A line that
// holds more distinct attributes than a byte indexes keeps the attributes of every cell instead.
//
// A run written in attributes other than those of the newest entry (most often the last run's) is
// appended to the table without a search while the table has room: the entries past the merged
// ones may repeat earlier entries. They are merged (repeats dropped, their cells renumbered) when the
// table fills, when attributes are looked up and when the line goes into the history; cells of a
// table with unmerged entries compare by their entries' values. A line whose merge found repeats (a
// few renditions in alternation) has its later runs search the table instead, so that it is not
// merged over and over. A line's first coloured run enters the table with the fill unmerged (nothing
// hashed), as appended runs do.

#include <vtengine/grid/CellFlags.h>
#include <vtengine/grid/RenditionRun.h>

#include <support/Precondition.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtengine::detail
{

// Two 8-byte comparisons rather than four of the members.
inline bool sameAttributes(GraphicsAttributes const& a, GraphicsAttributes const& b) noexcept
{
    static_assert(sizeof(GraphicsAttributes) == 16 && std::is_trivially_copyable_v<GraphicsAttributes>);
    uint64_t x[2];
    uint64_t y[2];
    std::memcpy(x, &a, 16);
    std::memcpy(y, &b, 16);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

// A hash of the attributes: its top byte is an entry's tag, six bits below it its bit in the filter.
inline uint64_t attributesHash(GraphicsAttributes const& attributes) noexcept
{
    uint64_t x[2];
    std::memcpy(x, &attributes, 16);
    return (x[0] + x[1] * 3) * 0x9E3779B97F4A7C15u;
}
inline uint8_t tagOfHash(uint64_t hash) noexcept
{
    return static_cast<uint8_t>(hash >> 56);
}
inline uint64_t filterBitOfHash(uint64_t hash) noexcept
{
    return uint64_t { 1 } << ((hash >> 50) & 63);
}

// Bit k set where the k-th of the 16 tags is the tag.
inline unsigned matchingTags(uint8_t const* tags, uint8_t tag) noexcept
{
#if defined(__SSE2__)
    auto const block = _mm_loadu_si128(reinterpret_cast<__m128i const*>(tags));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(tag)))));
#else
    unsigned matches = 0;
    for (unsigned k = 0; k < 16; ++k)
        matches |= tags[k] == tag ? 1u << k : 0u;
    return matches;
#endif
}

// The index in every byte of a word.
constexpr uint64_t indexPattern(size_t index) noexcept
{
    return uint64_t { 0x0101010101010101u } * index;
}

// What a writer knows of a run's length before its index fill: a caller that has tested the length
// for its own copy of the text passes it on, so that the fill does not test it again.
enum class RunLength
{
    Any,
    Under8,
    From8To16,
    From16,
};

// The lesser of two sizes (below 2^63) by a conditional move, where the compiler would branch on
// which is less: a comparison of random sizes mispredicts often.
inline size_t lesserWithoutBranch(size_t a, size_t b) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    asm("cmpq %1, %0\n\tcmova %1, %0" : "+r"(a) : "r"(b) : "cc");
    return a;
#else
    auto const difference = static_cast<int64_t>(a - b);
    return b + static_cast<size_t>(difference & (difference >> 63));
#endif
}

// Runs of text between changes of colour have random lengths, and each test of one (a loop's end
// included) mispredicts often. A run of 16 to 80 bytes (a line of the common width at most) is
// covered by five blocks of 16 at 0, 16, 32, 48 and 64, each moved back to end at the run's end at
// the latest (the extra ones repeat the last block), a longer one by a loop; `block` stores the 16
// bytes at an offset.
template <typename Block>
inline void coverByBlocks(size_t count, Block const& block) noexcept
{
    if (count > 80) [[unlikely]]
    {
        for (size_t k = 0; k + 16 < count; k += 16)
            block(k);
        block(count - 16);
        return;
    }
    auto const last = count - 16;
    block(0);
    block(lesserWithoutBranch(16, last));
    block(lesserWithoutBranch(32, last));
    block(lesserWithoutBranch(48, last));
    block(last);
}

// Runs from 16 bytes are blocks of 16 (coverByBlocks), shorter ones two overlapping stores of 8 or
// 4 bytes, the shortest three single bytes, not a call. The pattern is indexPattern's.
template <RunLength Length = RunLength::Any>
inline void fillIndexPattern(uint8_t* to, size_t count, uint64_t pattern) noexcept
{
    if (Length == RunLength::From16 || (Length == RunLength::Any && count >= 16))
    {
        uint64_t const pair[2] = { pattern, pattern };
        coverByBlocks(count, [&](size_t at) { std::memcpy(to + at, pair, 16); });
        return;
    }
    if (Length == RunLength::From8To16 || (Length == RunLength::Any && count >= 8))
    {
        std::memcpy(to, &pattern, 8);
        std::memcpy(to + count - 8, &pattern, 8);
    }
    else if (count >= 4)
    {
        auto const half = static_cast<uint32_t>(pattern);
        std::memcpy(to, &half, 4);
        std::memcpy(to + count - 4, &half, 4);
    }
    else if (count != 0)
    {
        auto const index = static_cast<uint8_t>(pattern);
        to[0] = index;
        to[count / 2] = index;
        to[count - 1] = index;
    }
}

inline void fillIndices(uint8_t* to, size_t count, uint8_t index) noexcept
{
    fillIndexPattern(to, count, indexPattern(index));
}

// Index 0 for the count cells and up to 15 past them, in stores of 16 bytes (written out: a loop of
// them would become a call of memset). Lines up to 128 cells take two, four or eight stores, half
// of them from the start and half ending at the last block, overlapping, without a loop.
inline void zeroIndexBlocks(uint8_t* to, size_t count) noexcept
{
#if defined(__SSE2__)
    auto const zero = _mm_setzero_si128();
    auto const store = [&](size_t at) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), zero); };
    auto const end = (count + 15) & ~size_t { 15 };
    if (end - 1 < 128) [[likely]]
    {
        store(0);
        store(end - 16);
        if (end > 32)
        {
            store(16);
            store(end - 32);
            if (end > 64)
            {
                store(32);
                store(48);
                store(end - 64);
                store(end - 48);
            }
        }
        return;
    }
    size_t k = 0;
    for (; k + 64 <= count; k += 64)
    {
        store(k);
        store(k + 16);
        store(k + 32);
        store(k + 48);
    }
    for (; k < count; k += 16)
        store(k);
#else
    std::memset(to, 0, (count + 15) / 16 * 16);
#endif
}

class AttributeColumn
{
  public:
    // The most entries a table holds: every value of a one-byte index.
    static constexpr size_t MaxTableEntries = 256;

    AttributeColumn() = default;
    AttributeColumn(AttributeColumn&& other) noexcept: _bits(std::exchange(other._bits, 0)) {}
    // Inline: a line feed moves columns between lines and the pool, mostly into empty ones.
    AttributeColumn& operator=(AttributeColumn&& other) noexcept
    {
        if (this != &other)
        {
            if (_bits != 0)
                release();
            _bits = std::exchange(other._bits, 0);
        }
        return *this;
    }
    AttributeColumn(AttributeColumn const&) = delete;
    AttributeColumn& operator=(AttributeColumn const&) = delete;
    ~AttributeColumn()
    {
        if (_bits != 0)
            release();
    }

    // Holds memory, in use or kept as a spare.
    [[nodiscard]] bool allocated() const noexcept { return _bits != 0; }
    // In use: the cells' attributes are here, not the line's fill.
    [[nodiscard]] bool active() const noexcept { return (_bits & InUseBit) != 0; }
    [[nodiscard]] bool spare() const noexcept { return _bits != 0 && (_bits & InUseBit) == 0; }
    // Every cell's attributes stored whole (the table overflowed).
    [[nodiscard]] bool whole() const noexcept { return header().tableCapacity == 0; }

    [[nodiscard]] GraphicsAttributes get(size_t i) const noexcept
    {
        auto const& h = header();
        return h.tableCapacity == 0 ? wholeCells()[i] : table()[base()[h.indexOffset + i]];
    }

    // Whether two cells have the same attributes: the merged entries of a table are distinct.
    [[nodiscard]] bool sameAt(size_t i, size_t j) const noexcept
    {
        auto const& h = header();
        if (h.tableCapacity == 0)
            return sameAttributes(wholeCells()[i], wholeCells()[j]);
        auto const a = indices()[i];
        auto const b = indices()[j];
        return a == b || (h.mergedSize != h.tableSize && sameAttributes(table()[a], table()[b]));
    }

    // In use with every one of the count cells holding the attributes; reuses a spare of the capacity.
    void activate(size_t capacity, size_t count, GraphicsAttributes const& attributes);
    // The same, then the run of cells from `from` gets the other attributes; the run may pass the
    // count cells, within the capacity. Both entries are left unmerged (they may be alike), so that
    // the first coloured run of a recycled line hashes nothing.
    void activate(size_t capacity, size_t count, GraphicsAttributes const& attributes, size_t from, size_t run, GraphicsAttributes const& other)
    {
        if (!activateSpare(capacity, count, attributes, from, run, other)) [[unlikely]]
            activateInNewMemory(capacity, count, attributes, from, run, other);
    }
    // The same in a spare that fits, in a few stores; false, with nothing changed, without one.
    bool activateSpare(size_t capacity, size_t count, GraphicsAttributes const& attributes, size_t from, size_t run, GraphicsAttributes const& other) noexcept
    {
        auto* const block = base();
        if (_bits == 0 || reinterpret_cast<Header*>(block)->cellCapacity != capacity || reinterpret_cast<Header*>(block)->tableCapacity < 2) [[unlikely]]
            return false;
        _bits |= InUseBit;
        auto& h = *reinterpret_cast<Header*>(block);
        auto* const entries = reinterpret_cast<GraphicsAttributes*>(block + sizeof(Header));
        entries[0] = attributes;
        entries[1] = other;
        h.lastIndex = 1;
        h.tableSize = 2;
        h.mergedSize = 0;
        h.appendLimit = h.tableCapacity;
        h.filter = 0;
        // Every cell to the fill in whole blocks of 16 (the index array has room for them), then the
        // run over them: fewer steps than the pieces before and after the run. The run may lie past
        // the count cells (the cells a line grows by).
        auto* const index = block + h.indexOffset;
        zeroIndexBlocks(index, count);
        fillIndices(index + from, run, 1);
        return true;
    }
    // Keeps the memory for the next activation; the contents mean nothing until then.
    void makeSpare() noexcept
    {
        _bits &= ~InUseBit;
    }
    void release() noexcept;

    // Whether one of the count cells from `from` has one of the flags: no cell does when no entry of
    // the table has them, which most tables show at a glance.
    [[nodiscard]] bool anyFlagsIn(size_t from, size_t count, CellFlag flags) const noexcept;
    // The count cells from `from` get the attributes; cells is the line's number of cells. A table
    // with appended entries takes more by appending, as text runs do.
    void fill(size_t from, size_t count, GraphicsAttributes const& attributes, size_t cells)
    {
        if (!fillQuickly(from, count, attributes) && !fillByAppending(from, count, attributes)) [[unlikely]]
            fillSlowly(from, count, attributes, cells);
    }
    // fill when the entry is the last one found, new to the table (which has room for it) or in a
    // table of at most 16 entries; false, with nothing written, for the rest.
    template <bool TryLast = true>
    bool fillQuickly(size_t from, size_t count, GraphicsAttributes const& attributes) noexcept
    {
        // The block's parts from one load of the pointer: the stores below could otherwise be taken
        // to change it.
        auto* const block = base();
        auto& h = *reinterpret_cast<Header*>(block);
        if (h.tableCapacity == 0 || h.mergedSize != h.tableSize) [[unlikely]]
            return false;
        auto const index = quickIndexIn<TryLast>(h, attributes);
        if (index < 0) [[unlikely]]
            return false;
        fillIndices(block + h.indexOffset + from, count, static_cast<uint8_t>(index));
        return true;
    }
    // fill when the attributes are those of the newest entry (most often a run in the rendition of
    // the run before it) or the table has room to append them unmerged; false, with nothing written,
    // for a full or searching table and cells stored whole, which fillOtherThanNewest takes. Few
    // enough steps to leave the caller's registers alone, and no header upkeep but the size: the
    // entry found last (which fill tries first) stays as it was. On a column in use only.
    template <RunLength Length = RunLength::Any>
    bool fillByAppending(size_t from, size_t count, GraphicsAttributes const& attributes) noexcept
    {
        return fillByAppendingTo<Length>(_bits, from, count, attributes);
    }
    // fillByAppending on a column in use or not (false, with nothing written): one load of the bits
    // serves the test and the steps. A run of a length in a known range (RunLength) has its indices
    // stored without a test of the length.
    template <RunLength Length = RunLength::Any>
    bool fillByAppendingIfActive(size_t from, size_t count, GraphicsAttributes const& attributes) noexcept
    {
        auto const bits = _bits;
        return (bits & InUseBit) != 0 && fillByAppendingTo<Length>(bits, from, count, attributes);
    }

  private:
    template <RunLength Length>
    static bool fillByAppendingTo(uintptr_t bits, size_t from, size_t count, GraphicsAttributes const& attributes) noexcept
    {
        // In use, the block is the bits less the in-use bit: the steps below fold that into their
        // offsets.
        auto* const block = reinterpret_cast<uint8_t*>(bits - InUseBit);
        auto& h = *reinterpret_cast<Header*>(block);
        size_t const size = h.tableSize;
        // Where a new entry goes, from the block; the newest entry is just before it. Cells stored
        // whole have size 0 and no room to append (appendLimit 0): the compare reads the header's
        // end, and only a match needs telling apart from them.
        auto const next = sizeof(Header) + size * sizeof(GraphicsAttributes);
        uint64_t pattern;
#if defined(__SSE2__)
        // One load of the attributes serves the compare and the store of a new entry.
        auto const wanted = _mm_loadu_si128(reinterpret_cast<__m128i const*>(&attributes));
        auto const newest = _mm_loadu_si128(reinterpret_cast<__m128i const*>(block + next - sizeof(GraphicsAttributes)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(wanted, newest)) == 0xFFFF)
#else
        if (std::memcmp(block + next - sizeof(GraphicsAttributes), &attributes, sizeof(GraphicsAttributes)) == 0)
#endif
        {
            if (h.tableCapacity == 0) [[unlikely]]
                return false;
            pattern = indexPattern(size - 1);
        }
        else
        {
            if (size >= h.appendLimit) [[unlikely]]
                return false;
#if defined(__SSE2__)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(block + next), wanted);
#else
            std::memcpy(block + next, &attributes, sizeof(GraphicsAttributes));
#endif
            ++h.tableSize;
            pattern = indexPattern(size);
        }
        fillIndexPattern<Length>(block + h.indexOffset + from, count, pattern);
        return true;
    }

  public:
    // fill for attributes other than those of the newest entry: the entry found last, a search, or
    // the slow steps.
    void fillOtherThanNewest(size_t from, size_t count, GraphicsAttributes const& attributes, size_t cells)
    {
        if (!fillQuickly(from, count, attributes)) [[unlikely]]
            fillSlowly(from, count, attributes, cells);
    }
    // The same as fillByAppending, else fillOtherThanNewest, for each run in turn from `at`, up to
    // `end` (a run that passes it is cut there), until a run marking continuation cells (whose mark
    // the line keeps elsewhere); moves `at` past the runs written and returns the first run not
    // written.
    RenditionRun const* fillRuns(size_t& at, std::span<RenditionRun const> runs, size_t end, size_t cells);
    // Cells from sourceFrom of the source (in use) into the cells from `to`.
    void copyFrom(AttributeColumn const& source, size_t sourceFrom, size_t to, size_t count, size_t cells);
    void move(size_t from, size_t to, size_t count) noexcept;
    // A new memory of the capacity holding the first count cells.
    void reallocate(size_t capacity, size_t count);
    // A copy of the first count cells in memory of the capacity, its table no larger than it needs.
    [[nodiscard]] AttributeColumn copy(size_t capacity, size_t count) const;

    // Gives back table room that a line going into the history no longer needs; most tables have
    // little to give, which this shows without a call.
    void trim(size_t cells)
    {
        if (wouldTrim()) [[unlikely]]
            trimSlowly(cells);
    }
    // Whether trim would give back room (the table holds more than twice its entries).
    [[nodiscard]] bool wouldTrim() const noexcept
    {
        auto const& h = header();
        return h.tableCapacity >= 16 && h.tableCapacity > 2 * h.tableSize;
    }

    [[nodiscard]] size_t storageBytes() const noexcept;
    [[nodiscard]] size_t tableSize() const noexcept { return header().tableSize; }
    // What the invariant checks find wrong with the first count cells of a column in use.
    [[nodiscard]] std::optional<std::string> check(size_t capacity, size_t count) const;

  private:
    static constexpr uintptr_t InUseBit = 1;

    // Before the table (or the whole attributes) in the one block of memory.
    struct Header
    {
        uint32_t cellCapacity;
        uint16_t tableSize;     // entries in use
        uint16_t tableCapacity; // 0 once every cell's attributes are stored whole
        uint8_t lastIndex;      // the entry found last, tried first (0 once cells are stored whole)
        uint8_t renumberings;   // counts compactions and merges, which renumber the entries
        uint16_t indexOffset;   // where the indices start in the block
        uint16_t mergedSize;    // entries distinct and in the tags and filter (0 for none); those past it appended
        uint16_t appendLimit;   // the table capacity, or 0 once a merge found repeats: runs then search
        uint64_t filter;        // a bit of each merged entry's hash: a clear bit rules attributes out
    };
    static_assert(sizeof(Header) == 24);

    [[nodiscard]] uint8_t* base() const noexcept { return reinterpret_cast<uint8_t*>(_bits & ~InUseBit); }
    [[nodiscard]] Header& header() const noexcept { return *reinterpret_cast<Header*>(base()); }
    [[nodiscard]] GraphicsAttributes* table() const noexcept { return reinterpret_cast<GraphicsAttributes*>(base() + sizeof(Header)); }
    // A byte of each entry's hash, searched 16 at a time before entries are compared.
    [[nodiscard]] uint8_t* tags() const noexcept { return reinterpret_cast<uint8_t*>(table() + header().tableCapacity); }
    [[nodiscard]] uint8_t* indices() const noexcept { return base() + header().indexOffset; }
    static constexpr size_t tagBytes(size_t tableCapacity) noexcept { return (tableCapacity + 15) / 16 * 16; }
    // The whole attributes of every cell.
    [[nodiscard]] GraphicsAttributes* wholeCells() const noexcept { return table(); }

    static size_t blockBytes(size_t tableCapacity, size_t cellCapacity) noexcept;
    static Header* allocate(size_t tableCapacity, size_t cellCapacity);
    // A new block of the capacities with this one's entries and first count cells.
    [[nodiscard]] Header* rebuilt(size_t tableCapacity, size_t cellCapacity, size_t count) const;
    void adopt(Header* block) noexcept;
    // The second activate in fresh memory, in place of a spare that does not fit: out of line, so
    // that the steps that reuse a spare save few registers.
    [[gnu::noinline]] void activateInNewMemory(size_t capacity, size_t count, GraphicsAttributes const& attributes, size_t from, size_t run,
                                               GraphicsAttributes const& other);

    // The entry of the attributes of a merged table when it is the last one found, new to the table
    // (added, when there is room) or in a table of at most 16 entries; -1 for the rest, which indexOf
    // finds.
    template <bool TryLast>
    static int quickIndexIn(Header& h, GraphicsAttributes const& attributes) noexcept
    {
        auto* const entries = reinterpret_cast<GraphicsAttributes*>(reinterpret_cast<uint8_t*>(&h) + sizeof(Header));
        if constexpr (TryLast)
        {
            int const last = h.lastIndex;
            if (sameAttributes(entries[last], attributes))
                return last;
        }
        // Attributes the filter has not seen are new to the table: no search. A small table is
        // searched by one compare of its tags.
        auto const hash = attributesHash(attributes);
        auto const bit = filterBitOfHash(hash);
        int const size = h.tableSize;
        auto* const tags = reinterpret_cast<uint8_t*>(entries + h.tableCapacity);
        if ((h.filter & bit) != 0)
        {
            if (size > 16)
                return -1;
            for (auto matches = matchingTags(tags, tagOfHash(hash)) & ((1u << size) - 1); matches != 0; matches &= matches - 1)
            {
                int const index = std::countr_zero(matches);
                if (sameAttributes(entries[index], attributes))
                {
                    h.lastIndex = static_cast<uint8_t>(index);
                    return index;
                }
            }
        }
        if (size >= h.tableCapacity)
            return -1;
        entries[size] = attributes;
        tags[size] = tagOfHash(hash);
        h.tableSize = static_cast<uint16_t>(size + 1);
        h.mergedSize = h.tableSize;
        h.filter |= bit;
        h.lastIndex = static_cast<uint8_t>(size);
        return size;
    }
    // fillOtherThanNewest out of line, for a loop of runs that tries fillByAppending first.
    [[gnu::noinline]] void fillAfterAppending(size_t from, size_t count, GraphicsAttributes const& attributes, size_t cells);
    // fill for attributes quickIndexOf does not place, and for cells stored whole.
    [[gnu::noinline]] void fillSlowly(size_t from, size_t count, GraphicsAttributes const& attributes, size_t cells);
    // The entry of the attributes, added when missing; -1 when the table is full even after dropping
    // the entries no cell uses, and the cells are now stored whole.
    int indexOf(GraphicsAttributes const& attributes, size_t cells);
    // The merged entry among the first size ones with the attributes (of the hash); -1 when none.
    [[nodiscard]] int find(GraphicsAttributes const& attributes, uint64_t hash, size_t size) const noexcept;
    // The cells stored whole get the attributes.
    void fillWhole(size_t from, size_t count, GraphicsAttributes const& attributes) noexcept;
    int addEntry(GraphicsAttributes const& attributes, uint64_t hash, size_t cells);
    void growTable(size_t tableCapacity, size_t cells);
    // Drops the entries no cell uses; false when none was dropped.
    bool compactTable(size_t cells);
    // Merges the entries appended since the last merge into the distinct ones.
    void merge(size_t cells)
    {
        if (header().mergedSize != header().tableSize)
            mergeAppended(cells);
    }
    [[gnu::noinline]] void mergeAppended(size_t cells);
    [[gnu::noinline]] void trimSlowly(size_t cells);
    void storeWhole(size_t cells);

    friend class AttributeColumnPool;

    uintptr_t _bits = 0; // the block, with bit 0 set while it is in use
};

// Spare attribute columns a page's lines pass round as they scroll: a run of lines written in one
// rendition leaves the columns it was recycled with here, and the next run of coloured lines takes
// them back instead of allocating. At most Depth are kept; the rest are freed.
class AttributeColumnPool
{
  public:
    static constexpr size_t Depth = 32;

    [[nodiscard]] bool empty() const noexcept { return _count == 0; }
    // Keeps the spare column; false, with the column left as it was, when the pool is full.
    bool put(AttributeColumn& column) noexcept
    {
        if (_count == Depth)
            return false;
        _columns[_count++] = std::move(column);
        return true;
    }
    // The column kept last; call only when not empty.
    [[nodiscard]] AttributeColumn take() noexcept { return std::move(_columns[--_count]); }
    [[nodiscard]] bool full() const noexcept { return _count == Depth; }
    // What a line leaving the page does with its column as the next line is recycled onto the page:
    // a spare goes to next where next has none and into the pool otherwise, and a next without one
    // then takes the pool's newest. The pool has room where leaving holds a spare. Moves chosen by
    // masks, not branches: whether a line had colours follows the text, in no order a predictor
    // learns. The spare goes in before next takes one: next then takes it straight back.
    void handOn(AttributeColumn& leaving, AttributeColumn& next) noexcept
    {
        auto const bits = leaving._bits;
        auto const spare = static_cast<size_t>((bits != 0) & ((bits & AttributeColumn::InUseBit) == 0));
        KESTRANE_DEBUG_EXPECTS(spare == 0 || _count < Depth);
        // The entry at the count is empty (the guard, for a full pool); it takes the spare or stays so.
        auto const pushed = bits & (uintptr_t { 0 } - spare);
        _columns[_count]._bits = pushed;
        leaving._bits = bits - pushed;
        auto count = _count + spare;
        count -= static_cast<size_t>((next._bits == 0) & (count != 0));
        // The entry at the count: the one next takes, or an empty one that changes nothing.
        next._bits |= std::exchange(_columns[count]._bits, 0);
        _count = count;
    }
    [[nodiscard]] size_t storageBytes() const noexcept
    {
        size_t bytes = 0;
        for (size_t k = 0; k < _count; ++k)
            bytes += _columns[k].storageBytes();
        return bytes;
    }

  private:
    // One entry more than it keeps, always empty: handOn stores into the entry at the count.
    std::array<AttributeColumn, Depth + 1> _columns;
    size_t _count = 0;
};

} // namespace vtengine::detail
