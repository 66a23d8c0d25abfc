#include <vtengine/grid/AttributeColumn.h>

#include <support/Precondition.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtengine::detail
{

namespace
{

// Each cell's index k from `from` becomes renumbered[k], where only entries up to `to` move, each to
// a lower entry. A few moved entries take a pass each over the cells, 16 at a time and in rising
// order: a cell a pass renumbers is below every entry a later pass moves, so that neither those
// passes nor the overlapping last block of its own pass change it again.
void renumberCells(uint8_t* index, size_t cells, std::array<uint8_t, AttributeColumn::MaxTableEntries> const& renumbered, size_t from, size_t to)
{
#if defined(__SSE2__)
    constexpr size_t MostPasses = 4;
    size_t passes = 0;
    for (size_t k = from; k < to; ++k)
        passes += renumbered[k] != k ? 1 : 0;
    if (cells >= 16 && passes <= MostPasses)
    {
        for (size_t k = from; k < to; ++k)
        {
            if (renumbered[k] == k)
                continue;
            auto const entry = _mm_set1_epi8(static_cast<char>(k));
            auto const replacement = _mm_set1_epi8(static_cast<char>(renumbered[k]));
            auto const replace = [&](size_t i) {
                auto* const at = reinterpret_cast<__m128i*>(index + i);
                auto const block = _mm_loadu_si128(at);
                auto const mask = _mm_cmpeq_epi8(block, entry);
                _mm_storeu_si128(at, _mm_or_si128(_mm_andnot_si128(mask, block), _mm_and_si128(mask, replacement)));
            };
            for (size_t i = 0; i + 16 < cells; i += 16)
                replace(i);
            replace(cells - 16);
        }
        return;
    }
#endif
    // Only the entries from `from` have their numbers in renumbered.
    for (size_t i = 0; i < cells; ++i)
        if (index[i] >= from)
            index[i] = renumbered[index[i]];
}

// The entry among the first count ones (distinct) with the attributes; -1 when none.
int findAmongFew(GraphicsAttributes const* entries, size_t count, GraphicsAttributes const& attributes) noexcept
{
    for (size_t k = 0; k < count; ++k)
        if (sameAttributes(entries[k], attributes))
            return static_cast<int>(k);
    return -1;
}

// Up to this many merged entries a merge compares them outright: fewer steps than their tags take.
constexpr size_t FewEntries = 8;

// A fresh table has room for the fill and three more renditions; it grows by half, at least 4.
constexpr size_t InitialTableCapacity = 4;

constexpr size_t grownCapacity(size_t capacity) noexcept
{
    return std::min(AttributeColumn::MaxTableEntries, capacity + std::max<size_t>(4, capacity / 2));
}

} // namespace

size_t AttributeColumn::blockBytes(size_t tableCapacity, size_t cellCapacity) noexcept
{
    auto const cells = std::max<size_t>(cellCapacity, 1);
    if (tableCapacity == 0)
        return sizeof(Header) + cells * sizeof(GraphicsAttributes);
    // The indices in whole blocks of 16, which zeroIndexBlocks stores.
    return sizeof(Header) + tableCapacity * sizeof(GraphicsAttributes) + tagBytes(tableCapacity) + (cells + 15) / 16 * 16;
}

AttributeColumn::Header* AttributeColumn::allocate(size_t tableCapacity, size_t cellCapacity)
{
    auto* block = static_cast<Header*>(::operator new(blockBytes(tableCapacity, cellCapacity)));
    *block = Header {};
    block->cellCapacity = static_cast<uint32_t>(cellCapacity);
    block->tableCapacity = static_cast<uint16_t>(tableCapacity);
    block->appendLimit = static_cast<uint16_t>(tableCapacity);
    block->indexOffset = static_cast<uint16_t>(sizeof(Header) + tableCapacity * sizeof(GraphicsAttributes) + tagBytes(tableCapacity));
    // Tags are read 16 at a time, those past the table's entries included.
    if (tableCapacity != 0)
        std::memset(reinterpret_cast<uint8_t*>(reinterpret_cast<GraphicsAttributes*>(block + 1) + tableCapacity), 0, tagBytes(tableCapacity));
    return block;
}

AttributeColumn::Header* AttributeColumn::rebuilt(size_t tableCapacity, size_t cellCapacity, size_t count) const
{
    auto const& h = header();
    auto* block = allocate(tableCapacity, cellCapacity);
    block->tableSize = h.tableSize;
    block->mergedSize = h.mergedSize;
    if (h.appendLimit == 0)
        block->appendLimit = 0;
    block->renumberings = h.renumberings;
    block->filter = h.filter;
    auto* entries = reinterpret_cast<GraphicsAttributes*>(block + 1);
    if (tableCapacity == 0)
    {
        KESTRANE_DEBUG_EXPECTS(whole());
        std::memcpy(entries, wholeCells(), count * sizeof(GraphicsAttributes));
        return block;
    }
    KESTRANE_DEBUG_EXPECTS(!whole() && h.tableSize <= tableCapacity);
    block->lastIndex = h.lastIndex;
    auto* tagsTo = reinterpret_cast<uint8_t*>(entries + tableCapacity);
    std::memcpy(entries, table(), h.tableSize * sizeof(GraphicsAttributes));
    std::memcpy(tagsTo, tags(), h.tableSize);
    std::memcpy(tagsTo + tagBytes(tableCapacity), indices(), count);
    return block;
}

void AttributeColumn::adopt(Header* block) noexcept
{
    release();
    _bits = reinterpret_cast<uintptr_t>(block);
    KESTRANE_DEBUG_EXPECTS((_bits & InUseBit) == 0);
    _bits |= InUseBit;
}

void AttributeColumn::activateInNewMemory(size_t capacity, size_t count, GraphicsAttributes const& attributes, size_t from, size_t run,
                                          GraphicsAttributes const& other)
{
    adopt(allocate(InitialTableCapacity, capacity));
    // A block allocated for the capacity always takes the run.
    auto const taken = activateSpare(capacity, count, attributes, from, run, other);
    KESTRANE_EXPECTS(taken);
}

void AttributeColumn::release() noexcept
{
    if (_bits == 0)
        return;
    ::operator delete(base());
    _bits = 0;
}

void AttributeColumn::activate(size_t capacity, size_t count, GraphicsAttributes const& attributes)
{
    // A spare of another capacity, or one that stored its cells whole, is not worth converting.
    if (_bits == 0 || header().cellCapacity != capacity || header().tableCapacity == 0)
        adopt(allocate(InitialTableCapacity, capacity));
    _bits |= InUseBit;
    auto& h = header();
    h.tableSize = 1;
    h.mergedSize = 1;
    h.appendLimit = h.tableCapacity;
    h.lastIndex = 0;
    table()[0] = attributes;
    auto const hash = attributesHash(attributes);
    tags()[0] = tagOfHash(hash);
    h.filter = filterBitOfHash(hash);
    fillIndices(indices(), count, 0);
}

void AttributeColumn::fillSlowly(size_t from, size_t count, GraphicsAttributes const& attributes, size_t cells)
{
    if (!whole())
    {
        auto const index = indexOf(attributes, cells);
        if (index >= 0)
        {
            fillIndices(indices() + from, count, static_cast<uint8_t>(index)); // the block may be new
            return;
        }
    }
    fillWhole(from, count, attributes);
}

RenditionRun const* AttributeColumn::fillRuns(size_t& at, std::span<RenditionRun const> runs, size_t end, size_t cells)
{
    auto const* run = runs.data();
    auto const* const last = run + runs.size();
    // The position in a register, not stored through the reference after every run.
    auto position = at;
    for (; run != last && position < end; ++run)
    {
        if (contains(run->attributes.flags, CellFlag::WideCharContinuation)) [[unlikely]]
            break;
        auto const length = std::min<size_t>(run->length, end - position);
        // The steps of writeAsciiRun run after run: a run that appends or repeats the newest entry
        // keeps the loop's state in registers, the others go out of line.
        if (!fillByAppending(position, length, run->attributes)) [[unlikely]]
            fillAfterAppending(position, length, run->attributes, cells);
        position += length;
    }
    at = position;
    return run;
}

void AttributeColumn::fillAfterAppending(size_t from, size_t count, GraphicsAttributes const& attributes, size_t cells)
{
    fillOtherThanNewest(from, count, attributes, cells);
}

int AttributeColumn::find(GraphicsAttributes const& attributes, uint64_t hash, size_t size) const noexcept
{
    if ((header().filter & filterBitOfHash(hash)) == 0)
        return -1;
    auto const* entries = table();
    auto const tag = tagOfHash(hash);
    auto const* tag16 = tags();
    for (size_t k = 0; k < size; k += 16)
    {
        auto matches = matchingTags(tag16 + k, tag);
        if (size - k < 16)
            matches &= (1u << (size - k)) - 1;
        for (; matches != 0; matches &= matches - 1)
        {
            auto const index = k + static_cast<size_t>(std::countr_zero(matches));
            if (sameAttributes(entries[index], attributes))
                return static_cast<int>(index);
        }
    }
    return -1;
}

int AttributeColumn::indexOf(GraphicsAttributes const& attributes, size_t cells)
{
    // Runs are appended without a search while the table has room: a small table that was full and
    // is still half full after merging grows, so that the line's next text (the table stays with a
    // recycled line) in as many renditions is written by appending.
    auto const capacity = size_t { header().tableCapacity };
    auto const full = header().tableSize == capacity;
    merge(cells);
    if (full && capacity < 16 && 2 * header().tableSize >= capacity)
        growTable(grownCapacity(capacity), cells);
    auto& h = header();
    auto const hash = attributesHash(attributes);
    size_t const size = h.tableSize;
    if (auto const index = find(attributes, hash, size); index >= 0)
    {
        h.lastIndex = static_cast<uint8_t>(index);
        return index;
    }
    if (size < h.tableCapacity) [[likely]]
    {
        table()[size] = attributes;
        tags()[size] = tagOfHash(hash);
        h.filter |= filterBitOfHash(hash);
        h.tableSize = static_cast<uint16_t>(size + 1);
        h.mergedSize = h.tableSize;
        h.lastIndex = static_cast<uint8_t>(size);
        return static_cast<int>(size);
    }
    return addEntry(attributes, hash, cells);
}

void AttributeColumn::mergeAppended(size_t cells)
{
    auto& h = header();
    auto* entries = table();
    auto* tag = tags();
    // Only the appended entries are renumbered.
    std::array<uint8_t, MaxTableEntries> renumbered;
    size_t kept = h.mergedSize;
    auto moved = false;
    for (size_t k = kept; k < h.tableSize; ++k)
    {
        auto const hash = attributesHash(entries[k]);
        // A few kept entries are compared outright, without the filter and the tags.
        auto index = kept <= FewEntries ? findAmongFew(entries, kept, entries[k]) : find(entries[k], hash, kept);
        if (index >= 0)
            h.appendLimit = 0;
        else
        {
            index = static_cast<int>(kept++);
            entries[index] = entries[k];
            tag[index] = tagOfHash(hash);
            h.filter |= filterBitOfHash(hash);
        }
        renumbered[k] = static_cast<uint8_t>(index);
        moved = moved || static_cast<size_t>(index) != k;
    }
    if (moved)
    {
        renumberCells(indices(), cells, renumbered, h.mergedSize, h.tableSize);
        ++h.renumberings;
    }
    if (h.lastIndex >= h.mergedSize)
        h.lastIndex = renumbered[h.lastIndex];
    h.tableSize = static_cast<uint16_t>(kept);
    h.mergedSize = h.tableSize;
}

int AttributeColumn::addEntry(GraphicsAttributes const& attributes, uint64_t hash, size_t cells)
{
    if (header().tableSize == header().tableCapacity)
    {
        auto const capacity = size_t { header().tableCapacity };
        // A large table is first cleared of renditions that were overwritten (a line rewritten in
        // place in ever new colours); it grows only when that leaves it nearly full.
        auto roomy = false;
        if (capacity >= 16 && compactTable(cells))
            roomy = capacity == MaxTableEntries || header().tableSize <= capacity * 3 / 4;
        if (!roomy && capacity < MaxTableEntries)
            growTable(grownCapacity(capacity), cells);
        if (header().tableSize == header().tableCapacity)
        {
            storeWhole(cells);
            return -1;
        }
    }
    auto& h = header();
    auto const index = h.tableSize++;
    h.mergedSize = h.tableSize;
    table()[index] = attributes;
    tags()[index] = tagOfHash(hash);
    h.filter |= filterBitOfHash(hash);
    h.lastIndex = static_cast<uint8_t>(index);
    return index;
}

void AttributeColumn::growTable(size_t tableCapacity, size_t cells)
{
    adopt(rebuilt(tableCapacity, header().cellCapacity, cells));
}

bool AttributeColumn::compactTable(size_t cells)
{
    auto& h = header();
    auto* index = indices();
    std::bitset<MaxTableEntries> used;
    for (size_t i = 0; i < cells; ++i)
        used.set(index[i]);
    if (used.count() == h.tableSize)
        return false;
    std::array<uint8_t, MaxTableEntries> renumbered {};
    auto* entries = table();
    auto* tag = tags();
    size_t kept = 0;
    h.filter = 0;
    for (size_t k = 0; k < h.tableSize; ++k)
    {
        if (!used.test(k))
            continue;
        renumbered[k] = static_cast<uint8_t>(kept);
        tag[kept] = tag[k];
        entries[kept] = entries[k];
        h.filter |= filterBitOfHash(attributesHash(entries[kept++]));
    }
    for (size_t i = 0; i < cells; ++i)
        index[i] = renumbered[index[i]];
    h.tableSize = static_cast<uint16_t>(kept);
    h.mergedSize = h.tableSize;
    h.lastIndex = 0;
    ++h.renumberings;
    return true;
}

void AttributeColumn::storeWhole(size_t cells)
{
    auto const& h = header();
    auto* block = allocate(0, h.cellCapacity);
    auto* out = reinterpret_cast<GraphicsAttributes*>(block + 1);
    auto const* entries = table();
    auto const* index = indices();
    for (size_t i = 0; i < cells; ++i)
        out[i] = entries[index[i]];
    adopt(block);
}

bool AttributeColumn::anyFlagsIn(size_t from, size_t count, CellFlag flags) const noexcept
{
    auto const& h = header();
    auto const* entries = table();
    if (h.tableCapacity == 0)
        return std::any_of(entries + from, entries + from + count, [&](auto const& cell) { return containsAny(cell.flags, flags); });
    auto inTable = false;
    for (size_t k = 0; k < h.tableSize; ++k)
        inTable = inTable || containsAny(entries[k].flags, flags);
    if (!inTable)
        return false;
    auto const* cells = indices() + from;
    return std::any_of(cells, cells + count, [&](uint8_t index) { return containsAny(entries[index].flags, flags); });
}

void AttributeColumn::fillWhole(size_t from, size_t count, GraphicsAttributes const& attributes) noexcept
{
    // 16-byte stores, not the member-wise ones std::fill_n makes of the struct.
    unsigned char bytes[16];
    std::memcpy(bytes, &attributes, 16);
    auto* out = reinterpret_cast<unsigned char*>(wholeCells() + from);
#pragma GCC unroll 4
    for (size_t i = 0; i < count; ++i)
        std::memcpy(out + i * 16, bytes, 16);
}

void AttributeColumn::copyFrom(AttributeColumn const& source, size_t sourceFrom, size_t to, size_t count, size_t cells)
{
    size_t k = 0;
    if (!source.whole())
    {
        // Each entry of the source is looked up once; a compaction renumbers the entries found so far.
        std::array<int16_t, MaxTableEntries> translated;
        auto const* sourceIndex = source.indices() + sourceFrom;
        auto const* sourceTable = source.table();
        auto renumberings = whole() ? 0 : header().renumberings;
        translated.fill(-1);
        for (; k < count && !whole(); ++k)
        {
            auto const s = sourceIndex[k];
            if (translated[s] < 0)
            {
                auto const index = indexOf(sourceTable[s], cells);
                if (index < 0)
                    break;
                if (header().renumberings != renumberings)
                {
                    renumberings = header().renumberings;
                    translated.fill(-1);
                }
                translated[s] = static_cast<int16_t>(index);
            }
            indices()[to + k] = static_cast<uint8_t>(translated[s]);
        }
    }
    for (; k < count; ++k)
        fill(to + k, 1, source.get(sourceFrom + k), cells);
}

void AttributeColumn::move(size_t from, size_t to, size_t count) noexcept
{
    if (count == 0)
        return;
    if (whole())
        std::memmove(wholeCells() + to, wholeCells() + from, count * sizeof(GraphicsAttributes));
    else
        std::memmove(indices() + to, indices() + from, count);
}

void AttributeColumn::reallocate(size_t capacity, size_t count)
{
    adopt(rebuilt(header().tableCapacity, capacity, count));
}

AttributeColumn AttributeColumn::copy(size_t capacity, size_t count) const
{
    AttributeColumn result;
    result.adopt(rebuilt(whole() ? 0 : header().tableSize, capacity, count));
    return result;
}

void AttributeColumn::trimSlowly(size_t cells)
{
    // Only a table with room to give back comes here: the others keep their appended entries
    // unmerged, their cells comparing by value.
    merge(cells);
    compactTable(cells);
    adopt(rebuilt(header().tableSize, header().cellCapacity, cells));
}

size_t AttributeColumn::storageBytes() const noexcept
{
    return _bits == 0 ? 0 : blockBytes(header().tableCapacity, header().cellCapacity);
}

std::optional<std::string> AttributeColumn::check(size_t capacity, size_t count) const
{
    auto const& h = header();
    if (h.cellCapacity != capacity)
        return fmt::format("attributes for {} cells in a line of capacity {}", h.cellCapacity, capacity);
    if (whole())
        return std::nullopt;
    if (h.tableSize == 0 || h.tableSize > h.tableCapacity || h.tableCapacity > MaxTableEntries || h.lastIndex >= h.tableSize
        || h.mergedSize > h.tableSize || (h.appendLimit != 0 && h.appendLimit != h.tableCapacity))
        return fmt::format("an attribute table of {} entries, {} merged (room for {}, last found {})", h.tableSize, h.mergedSize, h.tableCapacity, h.lastIndex);
    for (size_t k = 0; k < h.mergedSize; ++k)
        if ((h.filter & filterBitOfHash(attributesHash(table()[k]))) == 0 || tags()[k] != tagOfHash(attributesHash(table()[k])))
            return fmt::format("attribute entry {} is missing from the filter or has a stale tag", k);
    // Cells of a merged table compare by their indices: no two merged entries are alike.
    for (size_t k = 0; k < h.mergedSize; ++k)
        for (size_t j = 0; j < k; ++j)
            if (tags()[j] == tags()[k] && sameAttributes(table()[j], table()[k]))
                return fmt::format("attribute entries {} and {} are alike", j, k);
    for (size_t i = 0; i < count; ++i)
        if (indices()[i] >= h.tableSize)
            return fmt::format("cell {} names attribute entry {} of {}", i, indices()[i], h.tableSize);
    return std::nullopt;
}

} // namespace vtengine::detail
