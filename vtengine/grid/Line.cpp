#include <vtengine/grid/Line.h>
#include <vtengine/grid/LineStorage.h>

#include <unicode/simd.h>

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    #include <immintrin.h>
    #define KESTRANE_WIDEN_BY_AVX2 1
#endif

namespace vtengine
{

using namespace detail;

namespace
{

constexpr GraphicsAttributes WrapPaddingAttributes = { DefaultColor, DefaultColor, DefaultColor, CellFlag::WrapPadding };

#if defined(KESTRANE_WIDEN_BY_AVX2)
// widenBytes for count >= 8 by the eight-byte-to-eight-code-point conversion of AVX2, two per block
// of 16 (the last block overlapping), a third of the steps of the unpacking of SSE2. Most lines of
// four-byte text widen all their cells at their first character above U+00FF.
[[gnu::target("avx2"), gnu::always_inline]] inline void widenEightByAvx2(char32_t* to, char const* from) noexcept
{
    auto const bytes = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(from));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_cvtepu8_epi32(bytes));
}

[[gnu::target("avx2")]] void widenBytesByAvx2(char32_t* to, char const* from, size_t count) noexcept
{
    if (count >= 16)
    {
        for (size_t k = 0; k + 16 < count; k += 16)
        {
            widenEightByAvx2(to + k, from + k);
            widenEightByAvx2(to + k + 8, from + k + 8);
        }
        widenEightByAvx2(to + count - 16, from + count - 16);
    }
    else
        widenEightByAvx2(to, from);
    widenEightByAvx2(to + count - 8, from + count - 8);
}

// anyAboveLatin1 for count >= 8 by groups of eight code points, the last one overlapping: half the
// loads of SSE2. Most lines of four-byte text that leave the page are looked through so.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i eightCodepoints(char32_t const* at) noexcept
{
    return _mm256_loadu_si256(reinterpret_cast<__m256i const*>(at));
}

[[gnu::target("avx2")]] bool anyAboveLatin1ByAvx2(char32_t const* text, size_t count) noexcept
{
    auto all = eightCodepoints(text + count - 8);
    size_t k = 0;
    for (; k + 32 <= count; k += 32)
        all = _mm256_or_si256(all,
                              _mm256_or_si256(_mm256_or_si256(eightCodepoints(text + k), eightCodepoints(text + k + 8)),
                                              _mm256_or_si256(eightCodepoints(text + k + 16), eightCodepoints(text + k + 24))));
    for (; k + 8 <= count; k += 8)
        all = _mm256_or_si256(all, eightCodepoints(text + k));
    return _mm256_testz_si256(all, _mm256_set1_epi32(~0xFF)) == 0;
}
#endif

#if defined(KESTRANE_WIDEN_BY_AVX2)
// Set before main: the conversions below test it without the guard of a first use, whose setup would
// have their callers save registers for it.
bool const widenByAvx2 = unicode::detail::active_simd_width() >= 256;
#endif

// The cells' bytes into four-byte code points, by the widest conversion the processor has.
void widenCells(char32_t* to, uint8_t const* from, size_t count) noexcept
{
#if defined(KESTRANE_WIDEN_BY_AVX2)
    if (widenByAvx2 && count >= 8) [[likely]]
    {
        widenBytesByAvx2(to, reinterpret_cast<char const*>(from), count);
        return;
    }
#endif
    widenBytes(to, reinterpret_cast<char const*>(from), count);
}

// anyAboveLatin1 by the widest loads the processor has.
bool cellsAboveLatin1(char32_t const* text, size_t count) noexcept
{
#if defined(KESTRANE_WIDEN_BY_AVX2)
    if (widenByAvx2 && count >= 8) [[likely]]
        return anyAboveLatin1ByAvx2(text, count);
#endif
    return anyAboveLatin1(text, count);
}

} // namespace

namespace detail
{

TextColumn& TextColumn::operator=(TextColumn&& other) noexcept
{
    if (this != &other)
    {
        release();
        _bits = std::exchange(other._bits, 0);
        _spare = std::exchange(other._spare, 0);
    }
    return *this;
}

void TextColumn::allocateNarrow(size_t capacity, size_t count)
{
    release();
    auto* data = new uint8_t[std::max<size_t>(capacity, 1)];
    std::memset(data, 0, count);
    _bits = reinterpret_cast<uintptr_t>(data);
    KESTRANE_DEBUG_EXPECTS((_bits & 1u) == 0);
}

void TextColumn::reallocate(size_t capacity, size_t count)
{
    if (!allocated())
        return;
    releaseSpare();
    if (wide())
    {
        auto* data = new char32_t[std::max<size_t>(capacity, 1)];
        std::copy_n(wideData(), count, data);
        release();
        _bits = reinterpret_cast<uintptr_t>(data) | 1u;
    }
    else
    {
        auto* data = new uint8_t[std::max<size_t>(capacity, 1)];
        std::copy_n(narrowData(), count, data);
        release();
        _bits = reinterpret_cast<uintptr_t>(data);
    }
}

// Out of line: the steps that take a spare make no call but their last.
[[gnu::noinline]] void* TextColumn::spareOrNewArray(bool wide, size_t capacity)
{
    if (auto* spare = takeSpareOfWidth(wide))
        return spare;
    auto const entries = std::max<size_t>(capacity, 1);
    return wide ? static_cast<void*>(new char32_t[entries]) : static_cast<void*>(new uint8_t[entries]);
}

void TextColumn::widen(size_t capacity, size_t count)
{
    if (wide())
        return;
    // Most often the four-byte spare is there: then the conversion is the last step, a jump, and
    // this one saves no register for a call after it. (An allocation may still come first.)
    auto* data = static_cast<char32_t*>(takeSpareOfWidth(true));
    if (data == nullptr) [[unlikely]]
        data = static_cast<char32_t*>(spareOrNewArray(true, capacity));
    // The one-byte array stays as the spare (the spare was the four-byte one, or none).
    auto const* const narrow = narrowData();
    _spare = _bits;
    _bits = reinterpret_cast<uintptr_t>(data) | 1u;
    // By blocks of 16 bytes, with fewer steps than the element-wise copy: a narrow line takes this
    // at its first character above U+00FF, which in mixed text is most lines.
    if (narrow != nullptr)
        widenCells(data, narrow, count);
}

void TextColumn::narrowIfPossible(size_t capacity, size_t count)
{
    // Most four-byte text that leaves the page holds a code point above U+00FF: the test alone, with
    // no frame for the conversion.
    if (wide() && !cellsAboveLatin1(wideData(), count)) [[unlikely]]
        narrow(capacity, count);
}

void TextColumn::narrow(size_t capacity, size_t count)
{
    auto const* wideText = wideData();
    auto* data = static_cast<uint8_t*>(spareOrNewArray(false, capacity));
    std::transform(wideText, wideText + count, data, [](char32_t codepoint) { return static_cast<uint8_t>(codepoint); });
    _spare = _bits;
    _bits = reinterpret_cast<uintptr_t>(data);
}

void TextColumn::narrowDiscardingText(size_t capacity)
{
    if (!wide())
        return;
    auto* data = static_cast<uint8_t*>(spareOrNewArray(false, capacity));
    _spare = _bits;
    _bits = reinterpret_cast<uintptr_t>(data);
}

TextArrayPool::TextArrayPool(TextArrayPool&& other) noexcept
{
    *this = std::move(other);
}

TextArrayPool& TextArrayPool::operator=(TextArrayPool&& other) noexcept
{
    if (this != &other)
    {
        release();
        for (size_t k = 0; k < 2; ++k)
        {
            std::copy_n(other._slots[k], Depth, _slots[k]);
            _counts[k] = std::exchange(other._counts[k], 0);
            _capacities[k] = other._capacities[k];
        }
    }
    return *this;
}

void TextArrayPool::release() noexcept
{
    for (size_t k = 0; k < 2; ++k)
        while (_counts[k] != 0)
            TextColumn::freeArray(_slots[k][--_counts[k]]);
}

void TextColumn::freeArray(uintptr_t array) noexcept
{
    if ((array & 1u) != 0)
        delete[] reinterpret_cast<char32_t*>(array & ~uintptr_t { 1 });
    else
        delete[] reinterpret_cast<uint8_t*>(array);
}

void TextColumn::giveSpareElsewhere(TextArrayPool& pool, size_t capacity, TextColumn& other, bool sameCapacity) noexcept
{
    auto const slot = _spare & 1u;
    // Pool arrays of another capacity (the page's width changed) give way.
    if (pool._capacities[slot] != capacity)
    {
        while (pool._counts[slot] != 0)
            freeArray(pool._slots[slot][--pool._counts[slot]]);
        pool._capacities[slot] = capacity;
    }
    if (pool._counts[slot] < TextArrayPool::Depth)
        pool._slots[slot][pool._counts[slot]++] = std::exchange(_spare, 0);
    else if (&other != this && sameCapacity && canGiveSpareTo(other))
        giveSpareTo(other);
    else
        releaseSpare();
}

void TextColumn::releaseSpare() noexcept
{
    freeArray(std::exchange(_spare, 0));
}

void TextColumn::release() noexcept
{
    releaseSpare();
    freeArray(std::exchange(_bits, 0));
}

RareCellsPool& RareCellsPool::operator=(RareCellsPool&& other) noexcept
{
    if (this != &other)
    {
        std::move(other._records, other._records + Depth, _records);
        _count = std::exchange(other._count, 0);
        _capacity = other._capacity;
    }
    return *this;
}

bool RareCellsPool::put(std::unique_ptr<RareCells>& record, size_t capacity) noexcept
{
    // Records of another capacity (the page's width changed) give way.
    if (_capacity != capacity)
    {
        while (_count != 0)
            _records[--_count].reset();
        _capacity = capacity;
    }
    if (_count == Depth)
        return false;
    record->arrays.forEach([]<typename Kind>(Kind, auto& array) {
        if constexpr (!std::is_same_v<Kind, CellWidths>)
            array.reset();
    });
    // A few clusters' room stays; a large store goes, so that the pool stays small.
    if (record->extraCodepoints.capacity() > 4 * MaxCodepointsPerCell)
        std::vector<char32_t>().swap(record->extraCodepoints);
    else
        record->extraCodepoints.clear();
    record->fragments.reset();
    _records[_count++] = std::move(record);
    return true;
}

size_t RareCellsPool::storageBytes() const noexcept
{
    size_t bytes = 0;
    for (size_t k = 0; k < _count; ++k)
    {
        bytes += sizeof(RareCells) + _records[k]->extraCodepoints.capacity() * sizeof(char32_t);
        if (_records[k]->arrays.get<CellWidths>())
            bytes += _capacity * sizeof(CellWidths::Type);
    }
    return bytes;
}

} // namespace detail

Line::Line(LineFlag flags, ColumnCount width, GraphicsAttributes fill): _fill(fill), _width(width), _flags(flags)
{
}

Line::Line(Line const& other):
    _fill(other._fill),
    _generation(other._generation),
    _width(other._width),
    _cellCount(other._cellCount),
    _capacity(static_cast<uint32_t>(roundUpCapacity(other._cellCount))),
    _flags(other._flags),
    _contextId(other._contextId),
    _commandEndOffset(other._commandEndOffset),
    _promptEndOffset(other._promptEndOffset),
    _commandBlockId(other._commandBlockId),
    _packed(other._packed & ~RecycledBlankBit) // a copy holds no text array without cells
{
    if (_cellCount == 0)
    {
        _capacity = 0;
        return;
    }
    if (other._text.wide())
    {
        _text.widen(_capacity, 0);
        std::copy_n(other._text.wideData(), _cellCount, _text.wideData());
    }
    else
    {
        _text.allocateNarrow(_capacity, 0);
        std::copy_n(other._text.narrowData(), _cellCount, _text.narrowData());
    }
    if (other._attributes.active())
        _attributes = other._attributes.copy(_capacity, _cellCount);
    if (other._rare)
    {
        auto const& from = *other._rare;
        _rare = std::make_unique<detail::RareCells>();
        _rare->arrays.forEach([&]<typename Kind>(Kind, auto& array) {
            array = copyColumn(from.arrays.get<Kind>(), _capacity, _cellCount);
        });
        _rare->extraCodepoints = from.extraCodepoints;
        if (from.fragments)
            _rare->fragments = std::make_unique<std::unordered_map<uint16_t, ImageFragment>>(*from.fragments);
    }
}

Line& Line::operator=(Line const& other)
{
    if (this != &other)
    {
        Line copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Line::Line(Line&& other) noexcept:
    _text(std::move(other._text)),
    _attributes(std::move(other._attributes)),
    _rare(std::move(other._rare)),
    _fill(other._fill),
    _generation(other._generation),
    _width(other._width),
    _cellCount(std::exchange(other._cellCount, 0)),
    _capacity(std::exchange(other._capacity, 0)),
    _flags(other._flags),
    _contextId(other._contextId),
    _commandEndOffset(other._commandEndOffset),
    _promptEndOffset(other._promptEndOffset),
    _commandBlockId(other._commandBlockId),
    _packed(std::exchange(other._packed, other._packed & ~RecycledBlankBit)) // the arrays went
{
}

Line& Line::operator=(Line&& other) noexcept
{
    if (this != &other)
    {
        _text = std::move(other._text);
        _attributes = std::move(other._attributes);
        _rare = std::move(other._rare);
        _fill = other._fill;
        _generation = other._generation;
        _width = other._width;
        _cellCount = std::exchange(other._cellCount, 0);
        _capacity = std::exchange(other._capacity, 0);
        _flags = other._flags;
        _contextId = other._contextId;
        _commandEndOffset = other._commandEndOffset;
        _promptEndOffset = other._promptEndOffset;
        _commandBlockId = other._commandBlockId;
        _packed = std::exchange(other._packed, other._packed & ~RecycledBlankBit); // the arrays went
    }
    return *this;
}

// {{{ storage helpers

detail::RareCells& Line::rare()
{
    if (!_rare)
    {
        _rare = std::make_unique<detail::RareCells>();
        clearRecycledBlank();
    }
    return *_rare;
}

void Line::ensureCapacity(size_t count)
{
    if (count <= _capacity)
        return;
    reallocateCells(roundUpCapacity(std::max<size_t>(count, _capacity + _capacity / 2)));
}

void Line::releaseSurplusCapacity()
{
    auto const needed = roundUpCapacity(_cellCount);
    if (_capacity <= needed)
        return;
    if (needed == 0)
        releaseCells(0);
    else
        reallocateCells(needed);
}

void Line::reallocateCells(size_t capacity)
{
    _text.reallocate(capacity, _cellCount);
    if (_attributes.active())
        _attributes.reallocate(capacity, _cellCount);
    else
        _attributes.release();
    if (_rare)
        _rare->arrays.forEach([&](auto, auto& array) { reallocateColumn(array, capacity, _cellCount); });
    _capacity = static_cast<uint32_t>(capacity);
}

void Line::ensureAttributes()
{
    if (!_attributes.active())
        _attributes.activate(_capacity, _cellCount, cellFill());
}

void Line::writeAttributesAfresh(size_t from, size_t count, GraphicsAttributes const& stored)
{
    _attributes.activate(_capacity, _cellCount, cellFill(), from, count, stored);
}

void Line::setContinuation(size_t i, bool continuation)
{
    if (continuation)
    {
        rareColumn<CellWidths>()[i] |= CellWidths::ContinuationBit;
        raiseContentKind(LineContentKind::Wide);
    }
    else if (auto* widths = rareArray<CellWidths>())
        widths[i] &= CellWidths::WidthMask;
}

void Line::markContinuations(size_t from, size_t count)
{
    auto* widths = rareColumn<CellWidths>() + from;
    for (size_t k = 0; k < count; ++k)
        widths[k] |= CellWidths::ContinuationBit;
    raiseContentKind(LineContentKind::Wide);
}

void Line::setCodepoint(size_t i, char32_t codepoint)
{
    if (_text.wide())
        _text.wideData()[i] = codepoint;
    else if (codepoint <= 0xFF)
        _text.narrowData()[i] = static_cast<uint8_t>(codepoint);
    else
    {
        _text.widen(_capacity, _cellCount);
        _text.wideData()[i] = codepoint;
    }
}

void Line::setCount(size_t i, uint8_t count)
{
    if (!rareArray<CodepointCounts>() && count == (_text.get(i) != 0 ? 1 : 0))
        return;
    rareColumn<CodepointCounts>()[i] = count;
}

void Line::setExtraIndex(size_t i, uint16_t index)
{
    setRareAt<ExtraIndices>(i, index);
}

void Line::setCellCount(size_t count, GraphicsAttributes const& attributes)
{
    auto const old = static_cast<size_t>(_cellCount);
    if (count > old)
    {
        ensureCapacity(count);
        if (!_text.allocated())
            _text.allocateNarrow(_capacity, 0);
        writeFreshCells(old, count - old, attributes);
    }
    else if (count < old && hasImageFragments())
    {
        std::erase_if(*_rare->fragments, [count](auto const& entry) { return entry.first >= count; });
    }
    _cellCount = static_cast<uint32_t>(count);
    clearRecycledBlank();
}

void Line::writeFreshCells(size_t from, size_t count, GraphicsAttributes const& attributes)
{
    if (_text.wide())
        std::fill_n(_text.wideData() + from, count, char32_t { 0 });
    else
        std::memset(_text.narrowData() + from, 0, count);
    auto const continuation = contains(attributes.flags, CellFlag::WideCharContinuation);
    writeAttributes(from, count, continuation ? storedForm(attributes) : attributes);
    // The widths array the continuation mark needs is made before the fill: made later, it would be
    // filled only up to the old cell count, and these cells are past it.
    if (continuation) [[unlikely]]
        rareColumn<CellWidths>();
    if (_rare)
        _rare->arrays.forEach([&]<typename Kind>(Kind, auto const& array) { fillColumn(array, from, count, Kind::Fresh); });
    if (continuation) [[unlikely]]
        markContinuations(from, count);
}

void Line::releaseCells(size_t keepFor) noexcept
{
    clearRecycledBlank();
    if (isRecyclableFor(keepFor)) [[likely]]
    {
        // The common case of the steps below: the text array is kept, the attributes become a spare.
        _attributes.makeSpare();
        _cellCount = 0;
        return;
    }
    // The text array, the attributes and the record of the rarer arrays (not the arrays: few lines need
    // them) are kept as spares for the line's next text, at the size its new cells need only, so that
    // a line once wider (or a reflow's scratch line) gives the rest back; a spare the next text does
    // not use is freed when the line goes into the history.
    if (keepFor == 0 || _capacity != roundUpCapacity(keepFor))
    {
        _text.release();
        _capacity = 0;
    }
    if (_text.allocated())
        _attributes.makeSpare();
    else
        _attributes.release();
    if (_rare && _text.allocated())
    {
        _rare->arrays.forEach([](auto, auto& array) { array.reset(); });
        std::vector<char32_t>().swap(_rare->extraCodepoints);
        _rare->fragments.reset();
    }
    else
        _rare.reset();
    if (!_text.allocated())
        _capacity = 0;
    _cellCount = 0;
}

void Line::releaseSpareCells()
{
    if (_rare)
    {
        auto holdsArrays = false;
        _rare->arrays.forEach([&](auto, auto const& array) { holdsArrays = holdsArrays || array != nullptr; });
        if (!holdsArrays && _rare->extraCodepoints.capacity() == 0 && !_rare->fragments)
            _rare.reset();
    }
    // A line of wide content most often holds a wide character, and those are all above U+00FF: it
    // keeps four bytes per cell without a look at its text. (The kind is conservative: such a line
    // whose text would narrow keeps four bytes per cell until it is recycled.)
    if (isFreeOfWideContent())
        _text.narrowIfPossible(_capacity, _cellCount);
}

void Line::takeRareCellsFrom(RareCellsPool& pool) noexcept
{
    auto record = pool.take(_capacity);
    if (!record)
        return;
    // The entries are another line's: fresh, as a new array's are.
    if (auto const& widths = record->arrays.get<CellWidths>())
        std::fill_n(widths.get(), _cellCount, CellWidths::Fresh);
    _rare = std::move(record);
    clearRecycledBlank();
}

void Line::raiseContentKind(LineContentKind kind) noexcept
{
    if (static_cast<uint8_t>(kind) > static_cast<uint8_t>(contentKind()))
        setContentKind(kind);
}

// }}}
// {{{ queries

char32_t Line::codepointAt(ColumnOffset column) const noexcept
{
    if (_cellCount == 0)
        return 0;
    return _text.get(cellIndex(column));
}

uint8_t Line::widthAt(ColumnOffset column) const noexcept
{
    return rareAt<CellWidths>(column) & CellWidths::WidthMask;
}

uint8_t Line::scaleAt(ColumnOffset column) const noexcept
{
    return rareAt<CellScales>(column);
}

uint8_t Line::codepointCountAt(ColumnOffset column) const noexcept
{
    if (_cellCount == 0)
        return 0;
    auto const i = cellIndex(column);
    if (auto const* counts = rareArray<CodepointCounts>())
        return counts[i];
    return _text.get(i) != 0 ? 1 : 0;
}

uint16_t Line::extraIndexAt(ColumnOffset column) const noexcept
{
    return rareAt<ExtraIndices>(column);
}

GraphicsAttributes Line::attributesAt(ColumnOffset column) const noexcept
{
    if (_cellCount == 0)
        return _fill;
    auto const i = cellIndex(column);
    auto result = _attributes.active() ? _attributes.get(i) : cellFill();
    // Only a line of wide content holds continuation cells (setting the mark raises the kind).
    if (contentKind() == LineContentKind::Wide)
    {
        if (auto const* widths = rareArray<CellWidths>(); widths && (widths[i] & CellWidths::ContinuationBit) != 0)
            result.flags |= CellFlag::WideCharContinuation;
    }
    return result;
}

uint16_t Line::hyperlinkAt(ColumnOffset column) const noexcept
{
    return rareAt<CellHyperlinks>(column);
}

uint16_t Line::fractionAt(ColumnOffset column) const noexcept
{
    return rareAt<CellFractions>(column);
}

ImageFragment const* Line::imageFragmentAt(ColumnOffset column) const noexcept
{
    if (!hasImageFragments())
        return nullptr;
    auto const entry = _rare->fragments->find(static_cast<uint16_t>(*column));
    return entry == _rare->fragments->end() ? nullptr : &entry->second;
}

bool Line::isBlankAt(ColumnOffset column) const
{
    KESTRANE_EXPECTS(ColumnOffset(0) <= column);
    KESTRANE_EXPECTS(column < ColumnOffset::cast_from(size()));
    if (isUniform())
        return true;
    auto const codepoint = codepointAt(column);
    return codepoint == 0 || codepoint == 0x20;
}

bool Line::isWideCharContinuationAt(ColumnOffset column) const noexcept
{
    if (_cellCount == 0)
        return contains(_fill.flags, CellFlag::WideCharContinuation);
    if (contentKind() != LineContentKind::Wide)
        return false;
    auto const* widths = rareArray<CellWidths>();
    return widths && (widths[cellIndex(column)] & CellWidths::ContinuationBit) != 0;
}

namespace
{

// Whether one of the n bytes is above 1: a bit other than bit 0 set in any of them, eight at a time.
bool anyByteAboveOne(uint8_t const* p, size_t n) noexcept
{
    constexpr auto HighBits = uint64_t { 0xFEFEFEFEFEFEFEFEu };
    if (n < 8)
    {
        auto all = uint8_t { 0 };
        for (size_t i = 0; i < n; ++i)
            all |= p[i];
        return (all & 0xFE) != 0;
    }
    // Whole words, then the last eight bytes (which may overlap the last word).
    uint64_t all = 0;
    uint64_t word = 0;
    for (size_t i = 0; i + 8 < n; i += 8)
    {
        std::memcpy(&word, p + i, 8);
        all |= word;
    }
    std::memcpy(&word, p + n - 8, 8);
    return ((all | word) & HighBits) != 0;
}

} // namespace

bool Line::holdsBlockCellIn(ColumnOffset from, ColumnOffset to) const noexcept
{
    auto const begin = static_cast<size_t>(std::max(*from, 0));
    auto const end = std::min(static_cast<size_t>(std::max(*to, 0)), size_t { _cellCount });
    if (begin >= end)
        return false;
    auto const n = end - begin;
    // A width byte above 1 is a width of 2 or more or the continuation bit.
    if (auto const* widths = rareArray<CellWidths>(); widths && anyByteAboveOne(widths + begin, n))
        return true;
    if (auto const* scales = rareArray<CellScales>(); scales && anyByteAboveOne(scales + begin, n))
        return true;
    return _attributes.active() && _attributes.anyFlagsIn(begin, n, CellFlag::MulticellContinuation);
}

bool Line::isEmptyRange(ColumnOffset column, ColumnCount count) const noexcept
{
    if (_cellCount == 0)
        return true;
    auto const end = std::min<int64_t>(int64_t { *column } + *count, _cellCount);
    for (auto i = int64_t { *column }; i < end; ++i)
    {
        auto const at = ColumnOffset::cast_from(i);
        if (codepointAt(at) != 0 || isWideCharContinuationAt(at))
            return false;
    }
    return true;
}

bool Line::isPristine() const noexcept
{
    return isUniform() && _fill.isDefault() && !containsAny(_flags, MarkFlags) && _contextId == 0 && _commandBlockId == 0
           && stampTime() == 0;
}

ColumnCount Line::trimmedLength(ColumnCount limit) const noexcept
{
    if (_cellCount == 0 || *limit <= 0)
        return ColumnCount(0);
    auto n = std::min<size_t>(static_cast<size_t>(*limit), _cellCount);
    if (_text.wide())
    {
        auto const* text = _text.wideData();
        while (n > 0 && text[n - 1] == 0)
            --n;
    }
    else
    {
        auto const* text = _text.narrowData();
        while (n > 0 && text[n - 1] == 0)
            --n;
    }
    return ColumnCount::cast_from(n);
}

ColumnCount Line::trimmedLengthWithContinuations(ColumnCount limit) const noexcept
{
    auto n = trimmedLength(limit);
    while (n < limit && static_cast<size_t>(*n) < _cellCount && isWideCharContinuationAt(ColumnOffset::cast_from(n)))
        ++n;
    return n;
}

ColumnCount Line::lengthWithoutWrapPadding(ColumnCount limit) const noexcept
{
    if (_cellCount < static_cast<size_t>(std::max(*limit, 0)))
        return limit;
    auto n = limit;
    while (*n > 0 && isWrapPaddingAt(ColumnOffset(*n - 1)))
        --n;
    return n;
}

bool Line::isWrapPaddingAt(ColumnOffset column) const noexcept
{
    return codepointAt(column) == 0 && contains(cellFlagsAt(column), CellFlag::WrapPadding);
}

ColumnCount Line::reflowLength(bool wrapPaddingOnly) const noexcept
{
    return wrapPaddingOnly ? lengthWithoutWrapPadding(size()) : trimmedLengthWithContinuations(size());
}

ColumnOffset Line::alignToCharacterStart(ColumnOffset lower, ColumnOffset column) const noexcept
{
    auto position = column;
    while (position > lower && *position >= 0 && static_cast<size_t>(*position) < _cellCount
           && isWideCharContinuationAt(position))
        --position;
    return position > lower ? position : column;
}

ColumnCount Line::contentLength() const noexcept
{
    if (isUniform())
        return _fill.isDefault() ? ColumnCount(0) : _width;
    for (auto i = static_cast<int64_t>(_cellCount) - 1; i >= 0; --i)
    {
        auto const at = ColumnOffset::cast_from(i);
        auto const count = codepointCountAt(at);
        auto const blank = (count == 0 || (count == 1 && codepointAt(at) == 0x20)) && attributesAt(at).isDefault()
                           && hyperlinkAt(at) == 0 && imageFragmentAt(at) == nullptr;
        if (!blank)
            return ColumnCount::cast_from(i + 1);
    }
    return ColumnCount(0);
}

void Line::appendCodepoints(ColumnOffset column, std::u32string& codepoints) const
{
    auto const count = codepointCountAt(column);
    if (count == 0)
        return;
    codepoints.push_back(codepointAt(column));
    if (count < 2)
        return;
    auto const index = extraIndexAt(column);
    auto const& store = _rare->extraCodepoints;
    for (size_t k = 0; k + 1 < count && index + k < store.size(); ++k)
        codepoints.push_back(store[index + k]);
}

std::span<uint8_t const> Line::singleByteCells() const noexcept
{
    if (_cellCount == 0 || _text.wide() || rareArray<CodepointCounts>() || rareArray<CellWidths>())
        return {};
    return { _text.narrowData(), _cellCount };
}

size_t Line::storageBytes() const noexcept
{
    size_t bytes = 0;
    if (_text.allocated())
        bytes += _capacity * (_text.wide() ? sizeof(char32_t) : sizeof(uint8_t)) + _text.spareBytes(_capacity);
    bytes += _attributes.storageBytes(); // a spare one included: the line holds it
    if (_rare)
    {
        bytes += sizeof(RareCells);
        _rare->arrays.forEach([&](auto, auto const& array) {
            if (array)
                bytes += _capacity * sizeof(array[0]);
        });
        bytes += _rare->extraCodepoints.capacity() * sizeof(char32_t);
        if (_rare->fragments)
            bytes += sizeof(*_rare->fragments) + _rare->fragments->size() * (sizeof(ImageFragment) + 2 * sizeof(void*));
    }
    return bytes;
}

TrivialLineBuffer Line::trivialBuffer(std::u32string& text) const
{
    auto buffer = TrivialLineBuffer {};
    buffer.displayWidth = _width;
    if (isUniform())
    {
        buffer.textAttributes = buffer.fillAttributes = _fill;
        return buffer;
    }
    buffer.textAttributes = buffer.fillAttributes = _cellCount != 0 ? attributesAt(ColumnOffset(0)) : GraphicsAttributes {};
    buffer.hyperlink = _cellCount != 0 ? hyperlinkAt(ColumnOffset(0)) : uint16_t { 0 };
    buffer.usedColumns = trimmedLength(_width);
    for (auto i = 0; i < *buffer.usedColumns; ++i)
    {
        auto const codepoint = _text.get(static_cast<size_t>(i));
        text.push_back(codepoint != 0 ? codepoint : U' ');
    }
    return buffer;
}

// }}}
// {{{ whole-line writers

void Line::setCommandEndOffset(ColumnOffset offset) noexcept
{
    _commandEndOffset = offset;
    markChanged();
}

void Line::setPromptEndOffset(ColumnOffset offset) noexcept
{
    _promptEndOffset = offset;
    markChanged();
}

void Line::reinitialize(LineFlag flags, GraphicsAttributes fill, ColumnCount width, bool keepCapacity)
{
    if (!(contains(_flags, LineFlag::CommandEnd) && contains(flags, LineFlag::CommandEnd)))
        _commandEndOffset = ColumnOffset(0);
    if (!(contains(_flags, LineFlag::PromptEnd) && contains(flags, LineFlag::PromptEnd)))
        _promptEndOffset = ColumnOffset(0);
    _contextId = 0;
    _commandBlockId = 0;
    _packed &= ~(MaxLineStampTime | RecycledBlankBit);
    markChanged();
    _flags = flags;
    _width = width;
    if (_cellCount == 0 && *width != 0 && detail::sameAttributes(_fill, fill))
        return;
    // A line recycled for text of its own width keeps its text array, and its attributes as a spare.
    if (keepCapacity && *width > 0 && isRecyclableFor(static_cast<size_t>(*width))) [[likely]]
    {
        // Its next text most likely needs one byte per cell, which writes take the short way; the
        // four-byte array stays as the spare.
        _text.narrowDiscardingText(_capacity);
        setContentKind(LineContentKind::Trivial);
        blankKeepingTextArray(fill);
        return;
    }
    reinitializeCells(fill, width, keepCapacity);
}

void Line::reinitializeCells(GraphicsAttributes const& fill, ColumnCount width, bool keepCapacity)
{
    // Blank again, as a line recycled for text is: no record of the rarer arrays (wide text allocates
    // one again), which goes first with its arrays so that the release keeps the text array the short
    // way, and one byte per cell for the next text (the four-byte array the spare).
    _rare.reset();
    releaseCells(keepCapacity ? static_cast<size_t>(std::max(*width, 0)) : 0);
    _text.narrowDiscardingText(_capacity);
    setContentKind(LineContentKind::Trivial);
    _fill = fill;
}

void Line::reset(GraphicsAttributes fill)
{
    releaseCells(0);
    setContentKind(LineContentKind::Trivial);
    _fill = fill;
}

void Line::materializeCells(ColumnCount count, GraphicsAttributes fill)
{
    auto const n = static_cast<size_t>(std::max(*count, 0));
    // A line recycled for the next text (a blank line holding the one-byte text array of the size it
    // needs and nothing else in use) only has its text cleared: the fill is every cell's rendition.
    if (_cellCount == 0 && holdsTextArrayFor(n) && !_text.wide()
        && !_attributes.active() && !contains(fill.flags, CellFlag::WideCharContinuation) && holdsNoRareCells()) [[likely]]
    {
        // A line is short: a few stores in place, not a call.
        detail::fillIndices(_text.narrowData(), n, 0);
        _cellCount = static_cast<uint32_t>(n);
        _fill = fill;
        setContentKind(LineContentKind::Trivial);
        clearRecycledBlank();
        return;
    }
    materializeCellsInGeneral(n, fill);
}

void Line::materializeCellsInGeneral(size_t n, GraphicsAttributes const& fill)
{
    releaseCells(n);
    // Every cell is written afresh: a kept four-byte array can give way to one byte per cell.
    _text.narrowDiscardingText(_capacity);
    _fill = fill;
    // Before the cells: a fill that marks continuation cells raises the kind to wide content.
    setContentKind(LineContentKind::Trivial);
    setCellCount(n, fill);
}

CellReference Line::writableCellAt(ColumnOffset column)
{
    KESTRANE_EXPECTS(ColumnOffset(0) <= column);
    KESTRANE_EXPECTS(column <= ColumnOffset::cast_from(size()));
    if (isUniform())
        materializeCells(_width, _fill);
    return CellReference(*this, column);
}

Line Line::resize(ColumnCount width)
{
    if (isUniform())
    {
        _width = width;
        clearRecycledBlank();
        return Line();
    }
    if (width == _width)
        return Line();
    if (width < _width && isWrappable())
    {
        auto const cut = alignToCharacterStart(ColumnOffset(0), ColumnOffset::cast_from(width));
        auto const used = trimmedLengthWithContinuations(_width);
        if (*used > *cut)
        {
            auto const cutCount = ColumnCount(*used - *cut);
            auto overflow = Line(LineFlag::None, cutCount);
            overflow.materializeCells(cutCount, GraphicsAttributes {});
            copyCells(cut, overflow, ColumnOffset(0), cutCount);
            resizeWithoutReflow(width);
            if (*cut < *width)
                clearCells(cut, ColumnCount(*width - *cut), WrapPaddingAttributes);
            return overflow;
        }
    }
    resizeWithoutReflow(width);
    return Line();
}

void Line::resizeWithoutReflow(ColumnCount width)
{
    // A switch of the page width resizes every line of the history, most of them uniform: their
    // steps are two stores, which the frame of the cells' steps would more than double.
    auto const resizeGivenCells = [](Line& line, ColumnCount newWidth) __attribute__((noinline)) {
        auto const shrinks = static_cast<size_t>(std::max(*newWidth, 0)) < line._cellCount;
        line.resizeCells(newWidth, GraphicsAttributes {});
        if (shrinks)
            line.releaseSurplusCapacity();
        line._width = newWidth;
        line.clearRecycledBlank();
    };
    if (!isUniform()) [[unlikely]]
        return resizeGivenCells(*this, width);
    _width = width;
    clearRecycledBlank();
}

void Line::resizeCells(ColumnCount count, GraphicsAttributes const& attributes)
{
    auto const old = _cellCount;
    auto const n = static_cast<size_t>(std::max(*count, 0));
    setCellCount(n, attributes);
    if (n > old && old != 0 && contentKind() == LineContentKind::Trivial)
    {
        if (attributesAt(ColumnOffset(0)) != attributes || hyperlinkAt(ColumnOffset(0)) != 0)
            setContentKind(LineContentKind::Attributed);
    }
}

void Line::clearCells(ColumnOffset column, ColumnCount count, GraphicsAttributes const& attributes)
{
    if (*count <= 0)
        return;
    auto const from = static_cast<size_t>(*column);
    auto const n = static_cast<size_t>(*count);
    KESTRANE_DEBUG_EXPECTS(*column >= 0 && from + n <= _cellCount);
    writeFreshCells(from, n, attributes);
    dropFragmentsIn(from, n);
    if (!(from == 0 && n == _cellCount))
        raiseContentKind(LineContentKind::Attributed);
}

void Line::copyCells(ColumnOffset column, Line& destination, ColumnOffset destinationColumn, ColumnCount count) const
{
    KESTRANE_DEBUG_EXPECTS(&destination != this);
    if (*count <= 0)
        return;
    if (isUniform())
    {
        destination.clearCells(destinationColumn, count, _fill);
        return;
    }
    auto const from = static_cast<size_t>(*column);
    auto const to = static_cast<size_t>(*destinationColumn);
    auto const n = static_cast<size_t>(*count);
    KESTRANE_DEBUG_EXPECTS(*column >= 0 && from + n <= _cellCount);
    KESTRANE_DEBUG_EXPECTS(*destinationColumn >= 0 && to + n <= destination._cellCount);

    // Room for the clusters in the destination's extra store: compact it first (the cells being
    // replaced drop out), and drop the extra code points of cells that still do not fit.
    auto const* sourceCounts = rareArray<CodepointCounts>();
    size_t extraNeeded = 0;
    if (sourceCounts)
        for (size_t i = from; i < from + n; ++i)
            if (sourceCounts[i] >= 2)
                extraNeeded += sourceCounts[i] - 1u;
    if (extraNeeded != 0 && destination.extraCodepointStoreSize() + extraNeeded > MaxExtraCodepoints)
        destination.compactExtraCodepoints(to, to + n, static_cast<size_t>(-1));

    // Code points.
    if (_text.wide())
    {
        if (!destination._text.wide())
            destination._text.widen(destination._capacity, destination._cellCount);
        std::copy_n(_text.wideData() + from, n, destination._text.wideData() + to);
    }
    else if (destination._text.wide())
        std::copy_n(_text.narrowData() + from, n, destination._text.wideData() + to);
    else
        std::memcpy(destination._text.narrowData() + to, _text.narrowData() + from, n);

    // Attributes.
    if (_attributes.active())
    {
        destination.ensureAttributes();
        destination._attributes.copyFrom(_attributes, from, to, n, destination._cellCount);
    }
    else
        destination.writeAttributes(to, n, cellFill());

    // The optional arrays other than the clusters': copied where this line has them, reset to the
    // fresh value where only the destination has them.
    CellArrays::forEachKind([&]<typename Kind>(Kind) {
        if constexpr (!Kind::ClusterPart)
        {
            if (auto const* source = rareArray<Kind>())
                std::copy_n(source + from, n, destination.rareColumn<Kind>() + to);
            else if (auto* target = destination.rareArray<Kind>())
                std::fill_n(target + to, n, Kind::Fresh);
        }
    });

    // Counts and clusters.
    if (sourceCounts)
    {
        auto* counts = destination.rareColumn<CodepointCounts>();
        std::copy_n(sourceCounts + from, n, counts + to);
        for (size_t k = 0; k < n; ++k)
        {
            auto const count = counts[to + k];
            if (count < 2)
            {
                destination.setExtraIndex(to + k, 0);
                continue;
            }
            auto& store = destination.rare().extraCodepoints;
            auto const extras = static_cast<size_t>(count - 1);
            auto const* sourceIndices = rareArray<ExtraIndices>();
            auto const sourceIndex = sourceIndices ? sourceIndices[from + k] : uint16_t { 0 };
            if (store.size() + extras > MaxExtraCodepoints || sourceIndex + extras > _rare->extraCodepoints.size())
            {
                counts[to + k] = 1; // keep the base code point only
                destination.setExtraIndex(to + k, 0);
                continue;
            }
            destination.setExtraIndex(to + k, static_cast<uint16_t>(store.size()));
            store.insert(store.end(),
                         _rare->extraCodepoints.begin() + sourceIndex,
                         _rare->extraCodepoints.begin() + static_cast<ptrdiff_t>(sourceIndex + extras));
        }
    }
    else
    {
        if (auto* counts = destination.rareArray<CodepointCounts>())
            for (size_t k = 0; k < n; ++k)
                counts[to + k] = destination._text.get(to + k) != 0 ? 1 : 0;
        if (auto* indices = destination.rareArray<ExtraIndices>())
            std::fill_n(indices + to, n, uint16_t { 0 });
    }

    // Image fragments move along with their cells.
    if (hasImageFragments())
    {
        for (auto const& [key, fragment]: *_rare->fragments)
        {
            if (key < from || key >= from + n)
                continue;
            auto& fragments = destination.rare().fragments;
            if (!fragments)
                fragments = std::make_unique<std::unordered_map<uint16_t, ImageFragment>>();
            (*fragments)[static_cast<uint16_t>(to + key - from)] = fragment;
        }
    }

    destination.raiseContentKind(
        static_cast<LineContentKind>(std::max<uint8_t>(1, static_cast<uint8_t>(contentKind()))));
}

void Line::copyCellsTo(Line& destination, ColumnOffset destinationColumn, ColumnCount limit) const
{
    if (isUniform())
        return;
    auto const count = std::min<int64_t>(_cellCount, *limit);
    copyCells(ColumnOffset(0), destination, destinationColumn, ColumnCount::cast_from(count));
}

void Line::moveCells(ColumnOffset from, ColumnOffset to, ColumnCount count)
{
    if (*count <= 0 || from == to)
        return;
    auto const source = static_cast<size_t>(*from);
    auto const target = static_cast<size_t>(*to);
    auto const n = static_cast<size_t>(*count);
    KESTRANE_DEBUG_EXPECTS(*from >= 0 && *to >= 0 && source + n <= _cellCount && target + n <= _cellCount);
    if (_text.wide())
        std::memmove(_text.wideData() + target, _text.wideData() + source, n * sizeof(char32_t));
    else
        std::memmove(_text.narrowData() + target, _text.narrowData() + source, n);
    if (_attributes.active())
        _attributes.move(source, target, n);
    if (_rare)
        _rare->arrays.forEach([&](auto, auto const& array) { moveWithinColumn(array, source, target, n); });
}

// The marks whose offsets move with the text, in the order they are visited.
#define KESTRANE_FOR_EACH_MARK_OFFSET(apply)                                   \
    do                                                                          \
    {                                                                           \
        if (contains(_flags, LineFlag::PromptEnd))                              \
            setPromptEndOffset(apply(_promptEndOffset));                        \
        if (contains(_flags, LineFlag::CommandEnd))                             \
            setCommandEndOffset(apply(_commandEndOffset));                      \
    } while (false)

void Line::rescaleOffsets(ColumnCount oldWidth, ColumnCount newWidth) noexcept
{
    if (*oldWidth <= 0 || *newWidth <= 0)
        return;
    auto const rescale = [&](ColumnOffset offset) {
        auto const row = *offset / *oldWidth;
        auto const column = *offset % *oldWidth;
        return ColumnOffset(row * *newWidth + std::min(column, *newWidth - 1));
    };
    KESTRANE_FOR_EACH_MARK_OFFSET(rescale);
}

void Line::shiftOffsets(uint64_t threshold, int64_t delta) noexcept
{
    auto const shift = [&](ColumnOffset offset) {
        auto const value = static_cast<uint64_t>(static_cast<int64_t>(*offset));
        return value >= threshold ? ColumnOffset::cast_from(static_cast<int64_t>(value) + delta) : offset;
    };
    KESTRANE_FOR_EACH_MARK_OFFSET(shift);
}

void Line::adjustOffsetsForDeletion(int64_t windowStart, int64_t windowLength, int64_t cutStart, int64_t cutLength) noexcept
{
    auto const adjust = [&](ColumnOffset offset) {
        auto const value = static_cast<uint64_t>(static_cast<int64_t>(*offset));
        auto const start = static_cast<uint64_t>(windowStart);
        if (value < start || value >= start + static_cast<uint64_t>(windowLength))
            return offset;
        auto d = static_cast<int64_t>(value - start);
        if (d < cutStart)
            return offset;
        d = d < cutStart + cutLength ? cutStart : d - cutLength;
        return ColumnOffset::cast_from(windowStart + d);
    };
    KESTRANE_FOR_EACH_MARK_OFFSET(adjust);
}

#undef KESTRANE_FOR_EACH_MARK_OFFSET

// }}}

} // namespace vtengine
