#pragma once

// One row of a grid. Cells are stored column-wise, one array per cell property, and each array exists
// only once some cell differs from the property's default: a line of plain ASCII text with default
// attributes holds one byte per cell. Until its first per-cell write a line keeps only a fill (its
// uniform state) and allocates nothing per cell.

#include <vtengine/grid/AttributeColumn.h>
#include <vtengine/grid/CellFlags.h>
#include <vtengine/grid/ImageFragment.h>
#include <vtengine/grid/Primitives.h>

#include <support/Precondition.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vtengine
{

class CellReference;
struct RenditionRun;

// A conservative summary of what a line holds; writes only raise it.
enum class LineContentKind : uint8_t
{
    Trivial = 0,    // same attributes and hyperlink in every cell, no cluster of several code points
    Attributed = 1, // cells differ in attributes or hyperlink, or a cell holds a cluster
    Wide = 2,       // a wide character, a multi-cell block or an image fragment
};

// A line drawn in one piece: see Line::trivialBuffer.
struct TrivialLineBuffer
{
    ColumnCount displayWidth {};
    GraphicsAttributes textAttributes {};
    GraphicsAttributes fillAttributes {};
    uint16_t hyperlink = 0;
    ColumnCount usedColumns {};
};

// Printable text measured for Line::writeCharacters: whole characters from the start of the bytes,
// each printable ASCII or a code point that starts a simple cluster (unicode/scan.h), at least one
// column wide; nothing in it joins the character before it. largest and wide may tell less than the
// text holds (knownCharacters): the write finds the rest as it goes.
struct MeasuredCharacters
{
    size_t bytes = 0;        // the length of the text they take
    uint32_t cells = 0;      // the columns they cover
    char32_t largest = 0;    // the largest code point, a bound above it below 0x80 or 0x100 as it is, or a lower bound
    char32_t last = 0;       // the last code point (0 when there is none)
    uint8_t lastWidth = 0;   // the last character's width
    bool wide = false;       // a character of two or more columns (or, where false, perhaps one not told of)
};

// The longest prefix of the text that writeCharacters takes and that fits in the columns: it ends
// before a byte of another kind (a control, DEL, a broken or incomplete sequence), a code point that
// is not a simple cluster of its own or has no width, or a character that does not fit.
[[nodiscard]] MeasuredCharacters measureCharacters(std::string_view text, size_t columns) noexcept;

// Text that a scanner measured already, for writeCharacters: characters it takes, all of the text,
// covering `cells` columns, the last one `last` of width lastWidth. Nothing is read: of the others
// the write finds those above U+00FF and the wide ones as it decodes them.
[[nodiscard]] constexpr MeasuredCharacters knownCharacters(std::string_view text, size_t cells, char32_t last, uint8_t lastWidth) noexcept
{
    return { text.size(), static_cast<uint32_t>(cells), last, last, lastWidth, lastWidth > 1 };
}

// What measureCharacters finds in text whose characters a scanner found simple (each a cluster of its
// own, one or two columns wide, no DEL): the prefix that fits in the columns, found without testing
// the characters' kinds.
[[nodiscard]] MeasuredCharacters measureKnownCharactersIn(std::string_view text, size_t columns) noexcept;

// Whether the first count bytes of the text (at least count long) are all below 0x80: in text of
// simple characters, printable ASCII.
[[nodiscard]] bool isAsciiUpTo(std::string_view text, size_t count) noexcept;

// The longest word of other text amid ASCII that Line::writeWordAmidAscii takes: the parser tells
// of words up to twelve bytes (unicode::word_before_ascii).
inline constexpr size_t MaxWordBytes = 12;

// The cells of a cell are at most this many code points: the first one and 15 in the extra store.
inline constexpr unsigned MaxCodepointsPerCell = 16;
// The extra code point store is indexed by 16 bits.
inline constexpr size_t MaxExtraCodepoints = 65535;
// The store is compacted when it holds more than this, leaving room for one full cluster.
inline constexpr size_t ExtraCodepointsCompactionThreshold = MaxExtraCodepoints - MaxCodepointsPerCell;
// A stamped time is seconds plus one, in 24 bits.
inline constexpr uint32_t MaxLineStampTime = 0xFFFFFF;

// What the screen gives every line the cursor reaches; each part is stored on a line only while the
// line's own part is still zero.
struct LineStamp
{
    uint16_t contextId = 0;
    int32_t commandBlockId = 0;
    uint32_t time = 0;
};

// What Line::recycleInPlace stores in a line besides its fill and the mark offsets (0): the blank
// line's flags and stamp, in the order the line keeps them (its members from _flags on), so that a
// turn moves them in two block stores. Made once for the flags and stamp (Line::recycledHead), not
// at every line feed.
struct RecycledLineHead
{
    LineFlag flags = LineFlag::None;
    uint16_t contextId = 0;
    uint32_t commandBlockId = 0;
    // The line's stamp time and state bits, as stored.
    uint32_t packed = 0;

    bool operator==(RecycledLineHead const&) const noexcept = default;
};

namespace detail
{

// Column arrays grow in steps of this many cells, so that a line of a common width (a multiple of 16)
// is allocated exactly.
inline constexpr size_t CapacityGranule = 16;

constexpr size_t roundUpCapacity(size_t count) noexcept
{
    return (count + CapacityGranule - 1) / CapacityGranule * CapacityGranule;
}

// Text arrays that the lines of a page pass round as they scroll through it: a few of each width, of
// one capacity per width. The lines that hold four-byte text come and go in runs, so one array of
// each width would be freed at one line feed and allocated again a few lines later.
class TextArrayPool
{
  public:
    // Arrays kept per width: a few kilobytes at most for common widths.
    static constexpr size_t Depth = 32;

    TextArrayPool() = default;
    // A copy of a grid starts with none.
    TextArrayPool(TextArrayPool const&) noexcept {}
    TextArrayPool& operator=(TextArrayPool const&) noexcept { return *this; }
    TextArrayPool(TextArrayPool&& other) noexcept;
    TextArrayPool& operator=(TextArrayPool&& other) noexcept;
    ~TextArrayPool() { release(); }

    void release() noexcept;
    // Both counts in one load.
    [[nodiscard]] bool empty() const noexcept { return std::bit_cast<uint16_t>(_counts) == 0; }
    [[nodiscard]] size_t storageBytes() const noexcept
    {
        return _counts[0] * _capacities[0] + _counts[1] * _capacities[1] * sizeof(char32_t);
    }

  private:
    friend class TextColumn;

    // Takes an array of the width (0 one-byte, 1 four-byte) and capacity; 0 where there is none.
    [[nodiscard]] uintptr_t take(size_t slot, size_t capacity) noexcept
    {
        if (_counts[slot] == 0 || _capacities[slot] != capacity)
            return 0;
        return _slots[slot][--_counts[slot]];
    }

    uint8_t _counts[2] = { 0, 0 };
    size_t _capacities[2] = { 0, 0 };
    uintptr_t _slots[2][Depth] = {}; // one-byte, four-byte (tagged as TextColumn tags them)
};

// The code points of a line's cells: one byte per cell while every code point is below U+0100,
// four bytes per cell once one is not. A page line keeps the array of the other width it last gave
// up, of the same capacity, as a spare: text that changes width on a recycled line then needs no
// allocation.
class TextColumn
{
  public:
    TextColumn() = default;
    TextColumn(TextColumn&& other) noexcept: _bits(std::exchange(other._bits, 0)), _spare(std::exchange(other._spare, 0)) {}
    TextColumn& operator=(TextColumn&& other) noexcept;
    TextColumn(TextColumn const&) = delete;
    TextColumn& operator=(TextColumn const&) = delete;
    ~TextColumn() { release(); }

    [[nodiscard]] bool allocated() const noexcept { return _bits != 0; }
    [[nodiscard]] bool wide() const noexcept { return (_bits & 1u) != 0; }
    [[nodiscard]] uint8_t* narrowData() const noexcept { return reinterpret_cast<uint8_t*>(_bits); }
    [[nodiscard]] char32_t* wideData() const noexcept { return reinterpret_cast<char32_t*>(_bits & ~uintptr_t { 1 }); }

    [[nodiscard]] char32_t get(size_t i) const noexcept { return wide() ? wideData()[i] : narrowData()[i]; }

    // A narrow column of the capacity, its first count entries 0.
    void allocateNarrow(size_t capacity, size_t count);
    // Copies the first count entries into a new allocation of the capacity, keeping the width (the
    // spare goes).
    void reallocate(size_t capacity, size_t count);
    // Converts to four bytes per cell; the one-byte array becomes the spare.
    void widen(size_t capacity, size_t count);
    // Converts back to one byte per cell when the first count code points are all below U+0100; the
    // four-byte array becomes the spare.
    void narrowIfPossible(size_t capacity, size_t count);
    // One byte per cell, the entries meaning nothing (a line recycled blank): the spare when it is
    // the one-byte array, otherwise a new one; the four-byte array becomes the spare.
    void narrowDiscardingText(size_t capacity);
    // Releases both arrays.
    void release() noexcept;

    [[nodiscard]] bool holdsSpare() const noexcept { return _spare != 0; }
    // Nonzero where the column holds four-byte text or a spare, and where it holds four-byte text:
    // words that a test of several lines at once ors together instead of a branch for each.
    [[nodiscard]] uintptr_t wideOrSpareBits() const noexcept { return (_bits & 1u) | _spare; }
    [[nodiscard]] uintptr_t wideBit() const noexcept { return _bits & 1u; }
    // The spare's bytes for the capacity.
    [[nodiscard]] size_t spareBytes(size_t capacity) const noexcept
    {
        return _spare == 0 ? 0 : capacity * ((_spare & 1u) != 0 ? sizeof(char32_t) : sizeof(uint8_t));
    }
    // Puts the spare into the pool where it has room for one of its width and capacity; otherwise
    // gives it to a column of the same capacity that holds an array and no spare, where the spare is
    // of the other width than that array; frees it where neither takes it.
    void giveSpare(TextArrayPool& pool, size_t capacity, TextColumn& other, bool sameCapacity) noexcept
    {
        // Most often the pool has room: the lines recycled before took its arrays.
        if (auto const slot = _spare & 1u; pool._counts[slot] < TextArrayPool::Depth && pool._capacities[slot] == capacity) [[likely]]
        {
            pool._slots[slot][pool._counts[slot]++] = std::exchange(_spare, 0);
            return;
        }
        giveSpareElsewhere(pool, capacity, other, sameCapacity);
    }
    // Without a spare, takes a pool array of the other width than this one's, of the capacity.
    void takeSpare(TextArrayPool& pool, size_t capacity) noexcept
    {
        if (_spare != 0 || _bits == 0)
            return;
        _spare = pool.take((_bits & 1u) ^ 1u, capacity);
    }
    // Whether giveSpareTo may give the spare to other: it holds an array of the other width and no spare.
    [[nodiscard]] bool canGiveSpareTo(TextColumn const& other) const noexcept
    {
        return other._bits != 0 && other._spare == 0 && ((_spare ^ other._bits) & 1u) != 0;
    }
    void giveSpareTo(TextColumn& other) noexcept { other._spare = std::exchange(_spare, 0); }
    void releaseSpare() noexcept;
    // Frees an array tagged as _bits tags it; nothing for 0.
    static void freeArray(uintptr_t array) noexcept;

  private:
    void giveSpareElsewhere(TextArrayPool& pool, size_t capacity, TextColumn& other, bool sameCapacity) noexcept;
    // Converts the first count code points, all below U+0100, to one byte per cell.
    [[gnu::noinline]] void narrow(size_t capacity, size_t count);
    // The spare when it has the width, otherwise a new array of the capacity.
    [[nodiscard]] void* spareOrNewArray(bool wide, size_t capacity);
    // Takes the spare when it has the width (bit 0 set for four bytes); null otherwise.
    [[nodiscard]] void* takeSpareOfWidth(bool wide) noexcept
    {
        if (_spare == 0 || ((_spare & 1u) != 0) != wide)
            return nullptr;
        return reinterpret_cast<void*>(std::exchange(_spare, 0) & ~uintptr_t { 1 });
    }

    uintptr_t _bits = 0;  // the array, with bit 0 set for four-byte entries
    uintptr_t _spare = 0; // none, or an array of the other width than _bits's, tagged the same way
};

// The kinds of the optional per-cell arrays: each names its entry type and the value of a fresh cell.
// A line allocates a kind's array only once some cell differs from that value. The code point count,
// while its array is absent, reads 1 for a cell with a code point; it and the extra index describe the
// clusters in the extra code point store and are copied with it (ClusterPart).
// Bits 0-6 the width; bit 7 marks a wide character's continuation cell, so that a line with wide
// characters needs no attribute array for that flag (the attribute array never holds it).
struct CellWidths
{
    using Type = uint8_t;
    static constexpr Type Fresh = 1;
    static constexpr bool ClusterPart = false;
    static constexpr Type WidthMask = 0x7F;
    static constexpr Type ContinuationBit = 0x80;
};
struct CellScales
{
    using Type = uint8_t;
    static constexpr Type Fresh = 1;
    static constexpr bool ClusterPart = false;
};
struct CodepointCounts
{
    using Type = uint8_t;
    static constexpr Type Fresh = 0;
    static constexpr bool ClusterPart = true;
};
struct CellHyperlinks
{
    using Type = uint16_t;
    static constexpr Type Fresh = 0;
    static constexpr bool ClusterPart = false;
};
struct CellFractions
{
    using Type = uint16_t;
    static constexpr Type Fresh = 0;
    static constexpr bool ClusterPart = false;
};
struct ExtraIndices
{
    using Type = uint16_t;
    static constexpr Type Fresh = 0;
    static constexpr bool ClusterPart = true;
};

// One optional array per kind; the bulk operations of a line (copy, move, growth, fresh cells, storage
// size, ...) walk them all.
template <typename... Kinds>
class OptionalArrays
{
  public:
    template <typename Kind>
    [[nodiscard]] std::unique_ptr<typename Kind::Type[]>& get() noexcept
    {
        return std::get<indexOf<Kind>()>(_arrays);
    }
    template <typename Kind>
    [[nodiscard]] std::unique_ptr<typename Kind::Type[]> const& get() const noexcept
    {
        return std::get<indexOf<Kind>()>(_arrays);
    }

    // f(kind) for every kind, in the order of the list.
    template <typename F>
    static void forEachKind(F&& f)
    {
        (f(Kinds {}), ...);
    }
    // f(kind, array) for every kind, in the order of the list.
    template <typename F>
    void forEach(F&& f)
    {
        (f(Kinds {}, get<Kinds>()), ...);
    }
    template <typename F>
    void forEach(F&& f) const
    {
        (f(Kinds {}, get<Kinds>()), ...);
    }

  private:
    template <typename Kind>
    static constexpr size_t indexOf() noexcept
    {
        size_t index = 0;
        (void) ((std::is_same_v<Kind, Kinds> || (++index, false)) || ...);
        return index;
    }

    std::tuple<std::unique_ptr<typename Kinds::Type[]>...> _arrays;
};

// Every optional per-cell array of a line: a new one is a kind above and an entry here.
using CellArrays = OptionalArrays<CellWidths, CellScales, CodepointCounts, CellHyperlinks, CellFractions, ExtraIndices>;

// The per-cell arrays that most lines never need, and the line's extra code points and image fragments.
struct RareCells
{
    CellArrays arrays;
    std::vector<char32_t> extraCodepoints;
    std::unique_ptr<std::unordered_map<uint16_t, ImageFragment>> fragments;
};

// Records of the rarer arrays that lines recycled at the bottom of the page gave up, for the next
// lines whose text needs one: a line with wide characters comes round every few line feeds, and
// would otherwise free its record and width array for the next such line to allocate both again.
// A record keeps only its width array (of the pool's capacity), whose entries mean nothing until a
// line takes it.
class RareCellsPool
{
  public:
    // Records kept: a few kilobytes at most for common widths.
    static constexpr size_t Depth = 16;

    RareCellsPool() = default;
    RareCellsPool(RareCellsPool&& other) noexcept { *this = std::move(other); }
    RareCellsPool& operator=(RareCellsPool&& other) noexcept;
    ~RareCellsPool() = default;

    [[nodiscard]] bool empty() const noexcept { return _count == 0; }
    // Keeps the record of a line of the capacity, emptied but for its width array, where there is
    // room (records of another capacity give way); false, with the record as it was, otherwise.
    bool put(std::unique_ptr<RareCells>& record, size_t capacity) noexcept;
    // The record kept last, for a line of the capacity; null where there is none of it.
    [[nodiscard]] std::unique_ptr<RareCells> take(size_t capacity) noexcept
    {
        if (_count == 0 || _capacity != capacity)
            return nullptr;
        return std::move(_records[--_count]);
    }
    [[nodiscard]] size_t storageBytes() const noexcept;

  private:
    std::unique_ptr<RareCells> _records[Depth];
    size_t _count = 0;
    size_t _capacity = 0;
};

} // namespace detail

// Storage a page's lines pass round as they scroll through it: what a line leaving the page no longer
// needs, for a line recycled at the bottom.
struct LineSpares
{
    detail::TextArrayPool text;
    detail::AttributeColumnPool attributes;
    // Taken by the lines whose text needs it, not by the recycled line (see empty()).
    detail::RareCellsPool rare;

    LineSpares() = default;
    // A copy of a grid starts with none.
    LineSpares(LineSpares const&) noexcept {}
    LineSpares& operator=(LineSpares const&) noexcept { return *this; }
    LineSpares(LineSpares&&) noexcept = default;
    LineSpares& operator=(LineSpares&&) noexcept = default;
    ~LineSpares() = default;

    [[nodiscard]] size_t storageBytes() const noexcept { return text.storageBytes() + attributes.storageBytes() + rare.storageBytes(); }
    // Nothing for a recycled line to take: the records of the rarer arrays are not counted, so that a
    // page that once showed wide text still blanks its recycled lines in a few stores.
    [[nodiscard]] bool empty() const noexcept { return text.empty() && attributes.empty(); }
};

class Line
{
  public:
    // A line of width 0 with per-cell storage and no cells.
    Line() = default;
    // A uniform blank line.
    Line(LineFlag flags, ColumnCount width, GraphicsAttributes fill = {});

    Line(Line const& other);
    Line& operator=(Line const& other);
    Line(Line&& other) noexcept;
    Line& operator=(Line&& other) noexcept;
    ~Line() = default;

    // Queries.

    [[nodiscard]] ColumnCount size() const noexcept { return _width; }
    // No per-cell storage: every cell reads as an empty cell with the fill attributes.
    [[nodiscard]] bool isUniform() const noexcept { return _cellCount == 0 && *_width != 0; }
    // The number of per-cell entries (0 for a uniform line).
    [[nodiscard]] size_t cellCount() const noexcept { return _cellCount; }
    // The cells from column 0 that writeAsciiRun writes whole: the entries, or the width of a line
    // without them.
    [[nodiscard]] size_t asciiRunCapacity() const noexcept { return _cellCount != 0 ? _cellCount : static_cast<size_t>(std::max(*_width, 0)); }
    [[nodiscard]] bool isBlankAt(ColumnOffset column) const;
    [[nodiscard]] bool isWideCharContinuationAt(ColumnOffset column) const noexcept;
    [[nodiscard]] bool isEmptyRange(ColumnOffset column, ColumnCount count) const noexcept;
    // Whether a cell in [from, to) is part of a wide character or a multi-cell block (a width above 1,
    // a continuation cell, a scale above 1 or the multi-cell continuation flag): what a write over
    // the range must first free. One pass over each array the line holds; false for a uniform line.
    [[nodiscard]] bool holdsBlockCellIn(ColumnOffset from, ColumnOffset to) const noexcept;
    [[nodiscard]] bool isPristine() const noexcept;
    [[nodiscard]] ColumnCount trimmedLength(ColumnCount limit) const noexcept;
    [[nodiscard]] ColumnCount trimmedLengthWithContinuations(ColumnCount limit) const noexcept;
    [[nodiscard]] ColumnCount lengthWithoutWrapPadding(ColumnCount limit) const noexcept;
    // Whether the cell is wrap padding: no text, only the room a wide character that went on to the
    // next line left.
    [[nodiscard]] bool isWrapPaddingAt(ColumnOffset column) const noexcept;
    [[nodiscard]] ColumnCount reflowLength(bool wrapPaddingOnly) const noexcept;
    [[nodiscard]] ColumnOffset alignToCharacterStart(ColumnOffset lower, ColumnOffset column) const noexcept;
    // Columns up to and including the last cell that is not blank (a coloured blank counts).
    [[nodiscard]] ColumnCount contentLength() const noexcept;
    [[nodiscard]] TrivialLineBuffer trivialBuffer(std::u32string& text) const;

    [[nodiscard]] LineContentKind contentKind() const noexcept { return static_cast<LineContentKind>((_packed >> KindShift) & 3u); }
    // Drawable as one run with one set of attributes.
    [[nodiscard]] bool isTrivial() const noexcept { return isUniform() || contentKind() == LineContentKind::Trivial; }
    [[nodiscard]] bool isFreeOfWideContent() const noexcept { return isUniform() || contentKind() != LineContentKind::Wide; }
    [[nodiscard]] GraphicsAttributes const& fillAttributes() const noexcept { return _fill; }

    [[nodiscard]] LineFlag flags() const noexcept { return _flags; }
    [[nodiscard]] bool has(LineFlag flag) const noexcept { return contains(_flags, flag); }
    [[nodiscard]] bool isWrappable() const noexcept { return has(LineFlag::Wrappable); }
    [[nodiscard]] bool isWrapped() const noexcept { return has(LineFlag::Wrapped); }
    void setFlags(LineFlag flags) noexcept { _flags = flags; }
    void setFlag(LineFlag flag, bool enable) noexcept { _flags = enable ? (_flags | flag) : without(_flags, flag); }

    [[nodiscard]] ColumnOffset commandEndOffset() const noexcept { return _commandEndOffset; }
    [[nodiscard]] ColumnOffset promptEndOffset() const noexcept { return _promptEndOffset; }
    void setCommandEndOffset(ColumnOffset offset) noexcept;
    void setPromptEndOffset(ColumnOffset offset) noexcept;

    [[nodiscard]] uint16_t contextId() const noexcept { return _contextId; }
    [[nodiscard]] uint32_t commandBlockId() const noexcept { return _commandBlockId; }
    [[nodiscard]] uint32_t stampTime() const noexcept { return _packed & MaxLineStampTime; }
    // Each part is stored once, while it is 0; a time of 0 changes nothing.
    void stamp(uint16_t contextId, uint32_t commandBlockId, uint32_t time) noexcept
    {
        if (_contextId == 0)
            _contextId = contextId;
        if (_commandBlockId == 0)
            _commandBlockId = commandBlockId;
        if (time != 0 && stampTime() == 0)
        {
            _packed = (_packed & ~MaxLineStampTime) | std::min(time, MaxLineStampTime);
            markChanged();
        }
    }
    void stamp(LineStamp const& lineStamp) noexcept
    {
        stamp(lineStamp.contextId, static_cast<uint32_t>(lineStamp.commandBlockId), lineStamp.time);
    }
    // The stamp a head stores, for the steps that stamp a blanked line part by part.
    void stamp(RecycledLineHead const& head) noexcept { stamp(head.contextId, head.commandBlockId, head.packed & MaxLineStampTime); }
    void clearCommandBlockId() noexcept { _commandBlockId = 0; }
    // Overwrite a part of the stamp (the screen restamps a logical line when the ids change).
    void setContextId(uint16_t contextId) noexcept { _contextId = contextId; }
    void setCommandBlockId(uint32_t commandBlockId) noexcept { _commandBlockId = commandBlockId; }

    [[nodiscard]] bool changed() const noexcept { return (_packed & ChangedBit) != 0; }
    void markChanged() noexcept { _packed |= ChangedBit; }
    [[nodiscard]] uint64_t generation() const noexcept { return _generation; }
    // Gives a changed line the generation number and clears its changed flag.
    void setGeneration(uint64_t generation) noexcept
    {
        _generation = generation;
        _packed &= ~ChangedBit;
    }
    [[nodiscard]] bool isUnchangedSince(uint64_t generation) const noexcept { return !changed() && _generation == generation; }

    // Cell reads; a uniform line reads as empty cells with the fill.
    [[nodiscard]] char32_t codepointAt(ColumnOffset column) const noexcept;
    [[nodiscard]] uint8_t widthAt(ColumnOffset column) const noexcept;
    [[nodiscard]] uint8_t scaleAt(ColumnOffset column) const noexcept;
    [[nodiscard]] uint8_t codepointCountAt(ColumnOffset column) const noexcept;
    [[nodiscard]] uint16_t extraIndexAt(ColumnOffset column) const noexcept;
    [[nodiscard]] GraphicsAttributes attributesAt(ColumnOffset column) const noexcept;
    [[nodiscard]] CellFlag cellFlagsAt(ColumnOffset column) const noexcept { return attributesAt(column).flags; }
    [[nodiscard]] uint16_t hyperlinkAt(ColumnOffset column) const noexcept;
    [[nodiscard]] uint16_t fractionAt(ColumnOffset column) const noexcept;
    [[nodiscard]] ImageFragment const* imageFragmentAt(ColumnOffset column) const noexcept;
    [[nodiscard]] bool hasImageFragments() const noexcept { return _rare && _rare->fragments && !_rare->fragments->empty(); }
    [[nodiscard]] size_t imageFragmentCount() const noexcept { return hasImageFragments() ? _rare->fragments->size() : 0; }
    [[nodiscard]] size_t extraCodepointStoreSize() const noexcept { return _rare ? _rare->extraCodepoints.size() : 0; }
    // The heap bytes the line's cell storage holds (the line record itself not counted).
    [[nodiscard]] size_t storageBytes() const noexcept;

    // Whole-line writers. None of them marks the line changed unless said so.

    // Clears the stamp, marks the line changed and makes it a blank line of the flags, fill and width;
    // keeps the mark offsets whose flag stays set.
    void reinitialize(LineFlag flags, GraphicsAttributes fill, ColumnCount width, bool keepCapacity);
    // The head recycleInPlace stores for a blank line of the flags (no mark offset) with the stamp.
    [[nodiscard]] static RecycledLineHead recycledHead(LineFlag flags, LineStamp const& lineStamp) noexcept
    {
        // The stamp's time, trivial content, changed, blank as recycled.
        return RecycledLineHead { .flags = flags,
                                  .contextId = lineStamp.contextId,
                                  .commandBlockId = static_cast<uint32_t>(lineStamp.commandBlockId),
                                  .packed = ChangedBit | RecycledBlankBit | std::min(lineStamp.time, MaxLineStampTime) };
    }
    // reinitialize(head.flags, fill, size(), true), then stamp(head), for a line the grid recycles at
    // the bottom of the page: a line of its width's text array and no record of the rarer arrays (the
    // common case) is blanked and stamped here, in a few stores and, for four-byte text, a swap of its
    // arrays.
    void recycle(RecycledLineHead const& head, GraphicsAttributes const& fill)
    {
        if (containsAny(head.flags, LineFlag::CommandEnd | LineFlag::PromptEnd) || !isRecyclableFor(unbox<size_t>(_width))) [[unlikely]]
        {
            reinitialize(head.flags, fill, _width, true);
            stamp(head);
            return;
        }
        // Four-byte text goes back to one byte per cell here, as reinitialize would take it back
        // (the four-byte array the spare): a line of such text comes round in every few line feeds.
        if (_text.wide())
            _text.narrowDiscardingText(_capacity);
        recycleInPlace(head, fill);
    }
    // Whether recycleInPlace may take the line as it is, for the width: the line is that wide, holds
    // the one-byte text array of that width and no record of the rarer arrays. (recycle itself also
    // takes four-byte text, which it narrows first.)
    [[nodiscard]] bool recyclesInPlace(ColumnCount width) const noexcept
    {
        return _width == width && isRecyclableFor(unbox<size_t>(width)) && !_text.wide();
    }
    // The stores of recycle, where recyclesInPlace(size()) holds and the head's flags hold no mark
    // offset. The head's parts in its order: the compiler merges the moves of neighbouring members.
    void recycleInPlace(RecycledLineHead const& head, GraphicsAttributes const& fill) noexcept
    {
        KESTRANE_DEBUG_EXPECTS(recyclesInPlace(_width) && !containsAny(head.flags, LineFlag::CommandEnd | LineFlag::PromptEnd));
        _flags = head.flags;
        _contextId = head.contextId;
        _commandEndOffset = ColumnOffset(0);
        _promptEndOffset = ColumnOffset(0);
        _commandBlockId = head.commandBlockId;
        _packed = head.packed;
        blankKeepingTextArray(fill);
    }
    // Back to the uniform state with the fill, releasing every per-cell array.
    void reset(GraphicsAttributes fill);
    void materializeCells(ColumnCount count, GraphicsAttributes fill);
    // Marks the line changed and gives it per-cell storage; the screen calls it before it writes text.
    Line& markChangedForWrite()
    {
        markChanged();
        if (isUniform())
            materializeCells(_width, _fill);
        return *this;
    }
    // Frees the storage a recycled line keeps for its next text and has not used again (attributes,
    // the record of the rarer arrays, four-byte code points), and table room its attributes do not
    // need; the grid calls it when the line goes into the history, so that only page lines hold a
    // spare.
    void releaseSpareStorage()
    {
        if (_attributes.spare())
            _attributes.release();
        else
            trimAttributesInUse();
        if (_rare || _text.wide() || _text.holdsSpare()) [[unlikely]]
        {
            releaseSpareCells();
            _text.releaseSpare();
        }
    }
    // The same for a line that leaves the page as the next line is recycled onto it: the spares this
    // line frees go to the pool or to that line where it lacks them (a spare attribute array where it
    // has none, a text array of the other width where its capacity is the same), so that a scroll
    // turns the same few arrays round the page instead of freeing and allocating them.
    void releaseSpareStorageTo(Line& next, LineSpares& spares)
    {
        if (_attributes.spare())
        {
            if (!spares.attributes.put(_attributes))
            {
                if (!next._attributes.allocated() && &next != this)
                    next._attributes = std::move(_attributes);
                else
                    _attributes.release();
            }
        }
        else
            trimAttributesInUse();
        if (_rare || _text.wide()) [[unlikely]]
        {
            // Text that may go back to one byte per cell (see releaseSpareCells) takes a spare from
            // the pool for it.
            if (isFreeOfWideContent())
                _text.takeSpare(spares.text, _capacity);
            releaseSpareCells();
        }
        if (_text.holdsSpare())
            _text.giveSpare(spares.text, _capacity, next._text, _capacity == next._capacity);
    }
    // Whether releaseSpareStorageTo would release nothing but spares: no record of the rarer arrays,
    // one-byte text, and attributes in use (if any) without room to give back.
    [[nodiscard]] bool releasesOnlySpares() const noexcept
    {
        return !_rare && !_text.wide() && !(_attributes.active() && _attributes.wouldTrim());
    }
    // Whether releaseSpareStorageTo would change nothing: that, and no spare attributes or text array.
    [[nodiscard]] bool holdsNothingToRelease() const noexcept
    {
        return !_attributes.spare() && !_text.holdsSpare() && releasesOnlySpares();
    }
    // holdsNothingToRelease() for this line, which leaves the page, and next.recyclesInPlace(width)
    // for the line recycled onto the bottom: what most lines hold none of (a text spare, four-byte
    // text, a record of the rarer arrays) is tested on both lines as one word, so that a line feed
    // takes two branches here where the tests one by one take a dozen.
    [[nodiscard]] bool turnsInPlaceWith(Line const& next, ColumnCount width) const noexcept
    {
        return turnsInPlaceWith(next, width, textCapacityFor(width));
    }
    // The same with textCapacityFor(width), which a grid works out once for its page's width.
    [[nodiscard]] bool turnsInPlaceWith(Line const& next, ColumnCount width, uint32_t capacity) const noexcept
    {
        auto const held = _text.wideOrSpareBits() | next._text.wideBit() | reinterpret_cast<uintptr_t>(_rare.get())
                          | reinterpret_cast<uintptr_t>(next._rare.get());
        if (held != 0 || _attributes.spare() || (_attributes.active() && _attributes.wouldTrim()))
            return false;
        return next._width == width && next._capacity == capacity && next._text.allocated();
    }
    // The capacity of the text array a line of the width holds (holdsTextArrayFor): none for no cells.
    [[nodiscard]] static uint32_t textCapacityFor(ColumnCount width) noexcept
    {
        return *width > 0 ? static_cast<uint32_t>(detail::roundUpCapacity(unbox<size_t>(width))) : std::numeric_limits<uint32_t>::max();
    }
    // Whether handSparesStraightTo can finish a turn that recycles next at the width: this line has
    // one-byte text and no record of the rarer arrays, its text spare (if any) fits next, and next is
    // recycled in place. Its attributes, whatever their state, are handSparesStraightTo's to settle.
    [[nodiscard]] bool handsSparesStraightTo(Line const& next, ColumnCount width) const noexcept
    {
        return &next != this && !_rare && !_text.wide() && next.recyclesInPlace(width)
               && (!_text.holdsSpare() || (_capacity == next._capacity && _text.canGiveSpareTo(next._text)));
    }
    // releaseSpareStorageTo then next.takeSpares, where handsSparesStraightTo holds: the spares next
    // lacks go to it straight instead of through the pool (which would hand the same arrays back),
    // so that most turns touch the pool not at all.
    void handSparesStraightTo(Line& next, LineSpares& spares)
    {
        if (_attributes.spare())
        {
            if (!next._attributes.allocated())
                next._attributes = std::move(_attributes);
            else if (!spares.attributes.put(_attributes))
                _attributes.release();
        }
        else
        {
            // Attributes in use stay with the line in the history, without the room it no longer needs.
            trimAttributesInUse();
            if (!next._attributes.allocated() && !spares.attributes.empty())
                next._attributes = spares.attributes.take();
        }
        if (_text.holdsSpare())
            _text.giveSpareTo(next._text);
        else
            next._text.takeSpare(spares.text, next._capacity);
    }
    // Whether handSparesQuicklyTo can finish a turn that recycles next at the width (of the text
    // capacity, textCapacityFor(width)): handsSparesStraightTo, where the spares need no call and no
    // turn that data decide. This line holds no table room to give back, no text array of its width
    // for next to take from the pool (its own spare fits next, or the pool has none), and the
    // attribute pool has room for a spare attribute array; next holds no text spare. What most lines
    // hold none of is tested as one word, as turnsInPlaceWith does.
    [[nodiscard]] bool handsSparesQuicklyTo(Line const& next, ColumnCount width, uint32_t capacity, LineSpares const& spares) const noexcept
    {
        auto const held = _text.wideBit() | next._text.wideOrSpareBits() | reinterpret_cast<uintptr_t>(_rare.get())
                          | reinterpret_cast<uintptr_t>(next._rare.get());
        if (held != 0 || &next == this || (_attributes.active() && _attributes.wouldTrim()) || (_attributes.spare() && spares.attributes.full()))
            return false;
        if (_text.holdsSpare() ? _capacity != capacity : !spares.text.empty())
            return false;
        return next._width == width && next._capacity == capacity && next._text.allocated();
    }
    // handSparesStraightTo where handsSparesQuicklyTo holds: the text spare (if any) goes across, and
    // the attribute arrays are handed on by masks (AttributeColumnPool::handOn).
    void handSparesQuicklyTo(Line& next, LineSpares& spares) noexcept
    {
        KESTRANE_DEBUG_EXPECTS(!next._text.holdsSpare());
        // Without a spare here, next is given none, as it had.
        _text.giveSpareTo(next._text);
        spares.attributes.handOn(_attributes, next._attributes);
    }
    // For a line about to be recycled at the bottom of the page: an attribute array where it has none,
    // and a text array of the other width as its spare, from the pool.
    void takeSpares(LineSpares& spares) noexcept
    {
        if (spares.empty())
            return;
        if (!_attributes.allocated() && !spares.attributes.empty())
            _attributes = spares.attributes.take();
        if (!_text.holdsSpare() && _text.allocated())
            _text.takeSpare(spares.text, _capacity);
    }
    // For a line recycled at the bottom of the page, just before it is blanked: its record of the
    // rarer arrays goes to the pool (where there is room) instead of being freed.
    void giveRareCells(LineSpares& spares) noexcept
    {
        if (_rare) [[unlikely]]
            (void) spares.rare.put(_rare, _capacity);
    }
    // For a line about to take text with a wide character (its cells given): without a record of the
    // rarer arrays, it takes one from the pool, its width array made fresh for the cells, instead of
    // allocating them.
    void takeRareCells(LineSpares& spares) noexcept
    {
        if (!_rare && !spares.rare.empty())
            takeRareCellsFrom(spares.rare);
    }
    // The width array, made where the line has none; a record of the rarer arrays that a recycled
    // line left in the spares (where given) serves first.
    uint8_t* widthColumnTaking(LineSpares* spares) noexcept
    {
        if (spares)
            takeRareCells(*spares);
        return rareColumn<detail::CellWidths>();
    }
    // A reference to the cell; the column may equal size(), and such a reference must not be used.
    [[nodiscard]] CellReference writableCellAt(ColumnOffset column);
    // Changes the width; a Wrappable line that gets narrower returns the cells cut off for reflow
    // (as a line of that many cells), otherwise an empty line.
    Line resize(ColumnCount width);
    // Changes the width without cutting anything off for reflow: cells past the new width go, new
    // cells are blank with default attributes, and storage the narrower line no longer needs is freed.
    void resizeWithoutReflow(ColumnCount width);
    void resizeCells(ColumnCount count, GraphicsAttributes const& attributes);
    void clearCells(ColumnOffset column, ColumnCount count, GraphicsAttributes const& attributes);
    void copyCells(ColumnOffset column, Line& destination, ColumnOffset destinationColumn, ColumnCount count) const;
    void copyCellsTo(Line& destination, ColumnOffset destinationColumn, ColumnCount limit) const;
    void moveCells(ColumnOffset from, ColumnOffset to, ColumnCount count);
    void rescaleOffsets(ColumnCount oldWidth, ColumnCount newWidth) noexcept;
    void shiftOffsets(uint64_t threshold, int64_t delta) noexcept;
    void adjustOffsetsForDeletion(int64_t windowStart, int64_t windowLength, int64_t cutStart, int64_t cutLength) noexcept;

    // The cell's code points (first, then extra) appended; nothing for an empty cell. The text forms
    // of a line are free functions (LineText.h).
    void appendCodepoints(ColumnOffset column, std::u32string& codepoints) const;
    // The code points as one byte per cell, when every cell holds at most one code point below U+0100
    // and is one column wide; empty otherwise (and for a uniform line).
    [[nodiscard]] std::span<uint8_t const> singleByteCells() const noexcept;

    // Cell writes. The caller has given the line per-cell storage and marked it changed.

    void setCell(ColumnOffset column, char32_t codepoint, uint8_t width, GraphicsAttributes const& attributes, uint16_t hyperlink);
    // Adds a code point to the cell's cluster; returns the change of the cell's width.
    int clusterWidthAfterAppend(ColumnOffset column, char32_t codepoint, bool keepWidth);
    void dropExtraCodepoints(ColumnOffset column) noexcept;
    // Writes printable text from the column; returns the number of columns advanced.
    ColumnCount writeTextRun(ColumnOffset column,
                             std::string_view text,
                             GraphicsAttributes const& attributes,
                             uint16_t hyperlink,
                             bool asciiOnly)
    {
        if (text.empty())
            return ColumnCount(0);
        return asciiOnly ? writeAsciiRun(column, text, attributes, hyperlink) : writeUtf8Run(column, text, attributes, hyperlink);
    }
    // Printable ASCII from the column, at most up to the end of the line; a line without cells gets
    // them first (materializeCells with its fill). Returns the columns written.
    ColumnCount writeAsciiRun(ColumnOffset column, std::string_view bytes, GraphicsAttributes const& attributes, uint16_t hyperlink);
    ColumnCount writeUtf8Run(ColumnOffset column, std::string_view bytes, GraphicsAttributes const& attributes, uint16_t hyperlink);
    // Printable ASCII from the column in several renditions, one run after the other (text past the
    // last run is not written): the cells and the count of writeAsciiRun for each run in turn, in
    // one call (LineRuns.cpp).
    ColumnCount writeAsciiRuns(ColumnOffset column, std::string_view text, std::span<RenditionRun const> runs, uint16_t hyperlink);
    // writeUtf8Run by the plain steps alone (every code point through the segmenter, every character
    // through setCell): the reference its shortcut for one-code-point clusters is tested against.
    ColumnCount writeUtf8RunStepwise(ColumnOffset column, std::string_view bytes, GraphicsAttributes const& attributes, uint16_t hyperlink);
    void fillWideContinuation(ColumnOffset column, ColumnCount count, GraphicsAttributes const& attributes, uint16_t hyperlink);
    // One character from the column: its first cell and the width - 1 continuation cells after it,
    // as setCell and fillWideContinuation leave them, each array written once. The cells must exist.
    void writeCharacter(ColumnOffset column, char32_t codepoint, uint8_t width, GraphicsAttributes const& attributes, uint16_t hyperlink);
    // The measured characters at the start of the text from the column, as writeCharacter leaves each
    // of them in turn, every array written once for the whole stretch (LineCharacters.cpp). The cells
    // must exist; returns the columns covered. A wide character takes its width array from the
    // spares where they hold one (takeRareCells).
    ColumnCount writeCharacters(ColumnOffset column,
                                std::string_view text,
                                MeasuredCharacters const& measured,
                                GraphicsAttributes const& attributes,
                                uint16_t hyperlink,
                                LineSpares* spares = nullptr);
    // writeCharacters for text of printable ASCII but for one word of simple characters, wordBytes
    // (at most MaxWordBytes) from wordAt, whose last character is wordLast of width wordLastWidth:
    // the ASCII is copied as it is, and only a word of more than one character is decoded.
    ColumnCount writeWordAmidAscii(ColumnOffset column,
                                   std::string_view text,
                                   MeasuredCharacters const& measured,
                                   size_t wordAt,
                                   size_t wordBytes,
                                   char32_t wordLast,
                                   uint8_t wordLastWidth,
                                   GraphicsAttributes const& attributes,
                                   uint16_t hyperlink,
                                   LineSpares* spares = nullptr);
    // Simple characters (as a scanner finds them) from the start of text that covers more than the
    // columns, written from the column as writeCharacters writes them, up to the columns or before a
    // wide character that does not fit in the last one; the cells must exist. Returns what a measuring
    // of the prefix written finds (its bytes, cells, last character and whether one is wide).
    MeasuredCharacters writeCharactersFilling(ColumnOffset column,
                                              std::string_view text,
                                              size_t columns,
                                              GraphicsAttributes const& attributes,
                                              uint16_t hyperlink,
                                              LineSpares* spares = nullptr);
    void markNonUniformAt(ColumnOffset column) noexcept;
    void markNonUniformIfCellsDiffer(ColumnOffset column, ColumnOffset other) noexcept;

    // Single-property writes used by cell references.
    void setAttributesAt(ColumnOffset column, GraphicsAttributes const& attributes);
    void setHyperlinkAt(ColumnOffset column, uint16_t hyperlink);
    void setWidthAt(ColumnOffset column, uint8_t width);
    void setScaleAt(ColumnOffset column, uint8_t scale);
    void setFractionAt(ColumnOffset column, uint16_t fraction);
    void setImageFragment(ColumnOffset column, ImageFragment fragment);
    void removeImageFragment(ColumnOffset column) noexcept;
    void raiseContentKind(LineContentKind kind) noexcept;

  private:
    static constexpr unsigned KindShift = 24;
    static constexpr uint32_t KindMask = 3u << KindShift;
    static constexpr uint32_t ChangedBit = 1u << 26;
    // Set by recycleInPlace, cleared by every step that gives the line cells or changes its width or
    // arrays: the line is still as recycled (no cells, its one-byte text array of its width's size,
    // no record of the rarer arrays, no attributes in use), so its first text needs no look at them.
    static constexpr uint32_t RecycledBlankBit = 1u << 27;

    [[nodiscard]] bool isRecycledBlank() const noexcept { return (_packed & RecycledBlankBit) != 0; }
    void clearRecycledBlank() noexcept { _packed &= ~RecycledBlankBit; }

    [[nodiscard]] size_t cellIndex(ColumnOffset column) const noexcept
    {
        KESTRANE_DEBUG_EXPECTS(0 <= *column && static_cast<size_t>(*column) < _cellCount);
        return static_cast<size_t>(*column);
    }
    [[nodiscard]] detail::RareCells& rare();
    void ensureCapacity(size_t count);
    void reallocateCells(size_t capacity);
    void releaseSurplusCapacity();
    void setCellCount(size_t count, GraphicsAttributes const& attributes);
    // Drops every per-cell array; the one-byte text array stays when it has the size keepFor cells need.
    void releaseCells(size_t keepFor) noexcept;
    // Holds a text array of the size the cells (at least one) need.
    [[nodiscard]] bool holdsTextArrayFor(size_t cells) const noexcept
    {
        return cells != 0 && _capacity == detail::roundUpCapacity(cells) && _text.allocated();
    }
    // Holds the one-byte text array of the size the cells need and nothing else: no attributes in
    // use and no record of the rarer arrays, as a line recycled for text does.
    [[nodiscard]] bool holdsOnlyNarrowTextArrayFor(size_t cells) const noexcept
    {
        return holdsTextArrayFor(cells) && !_text.wide() && !_attributes.active() && !_rare;
    }
    // A line recycled for text of its own width: the text array of that size and no record of the
    // rarer arrays, so that only the text array and the attributes (as a spare) need keeping.
    [[nodiscard]] bool isRecyclableFor(size_t cells) const noexcept { return !_rare && holdsTextArrayFor(cells); }
    void releaseSpareCells();
    [[gnu::noinline]] void takeRareCellsFrom(detail::RareCellsPool& pool) noexcept;
    // The attribute table of a line going into the history gives back the room it does not need.
    void trimAttributesInUse()
    {
        if (_attributes.active())
            _attributes.trim(_cellCount);
    }
    // The last step of a recycle that keeps the text array of the line's width (one byte per cell):
    // no cells, the attributes kept as a spare.
    void blankKeepingTextArray(GraphicsAttributes const& fill) noexcept
    {
        _attributes.makeSpare();
        _cellCount = 0;
        _fill = fill;
    }
    // The steps of reinitialize and materializeCells for any line.
    [[gnu::noinline]] void reinitializeCells(GraphicsAttributes const& fill, ColumnCount width, bool keepCapacity);
    [[gnu::noinline]] void materializeCellsInGeneral(size_t n, GraphicsAttributes const& fill);
    // No per-cell array of the rarer kinds, extra code point or image fragment (the record of them may
    // be kept as a spare).
    [[nodiscard]] bool holdsNoRareCells() const noexcept
    {
        if (!_rare)
            return true;
        auto none = _rare->extraCodepoints.empty() && !_rare->fragments;
        _rare->arrays.forEach([&](auto, auto const& array) { none = none && array == nullptr; });
        return none;
    }
    // A record of the rarer arrays that holds none (kept for the line's next wide text) would send
    // every ASCII run written on the line to the general steps: it goes. Whether there is none now.
    [[gnu::always_inline]] bool dropEmptyRareRecord() noexcept
    {
        if (_rare && holdsNoRareCells())
            _rare.reset();
        return !_rare;
    }
    // Empty cells with the attributes: code point 0, width 1, scale 1, no hyperlink, no cluster.
    void writeFreshCells(size_t from, size_t count, GraphicsAttributes const& attributes);
    void setContentKind(LineContentKind kind) noexcept { _packed = (_packed & ~KindMask) | (static_cast<uint32_t>(kind) << KindShift); }
    // The fill as the attribute array stores it: without the continuation flag, which lives in the widths.
    [[nodiscard]] GraphicsAttributes cellFill() const noexcept
    {
        auto fill = _fill;
        fill.flags = without(fill.flags, CellFlag::WideCharContinuation);
        return fill;
    }
    // Whether attributes as stored (without the continuation flag) need an array next to the fill.
    [[nodiscard]] bool differsFromFill(GraphicsAttributes const& stored) const noexcept
    {
        return stored != _fill && (!contains(_fill.flags, CellFlag::WideCharContinuation) || stored != cellFill());
    }
    // The attributes as the array stores them.
    [[nodiscard]] static GraphicsAttributes storedForm(GraphicsAttributes attributes) noexcept
    {
        attributes.flags = without(attributes.flags, CellFlag::WideCharContinuation);
        return attributes;
    }
    void setContinuation(size_t i, bool continuation);
    // attributesAt(i) == attributesAt(j), without building either.
    [[nodiscard]] bool sameAttributesAt(size_t i, size_t j) const noexcept
    {
        if (contentKind() == LineContentKind::Wide)
        {
            if (auto const* widths = rareArray<detail::CellWidths>(); widths && ((widths[i] ^ widths[j]) & detail::CellWidths::ContinuationBit) != 0)
                return false;
        }
        return !_attributes.active() || _attributes.sameAt(i, j);
    }
    // Empty continuation cells from i: code point 0, width 1, scale 1, fraction 0, the attributes and
    // hyperlink; a run of stores per array.
    void writeContinuationCells(size_t i, size_t count, GraphicsAttributes const& attributes, uint16_t hyperlink);
    void markContinuations(size_t from, size_t count);
    void setCodepoint(size_t i, char32_t codepoint);
    void setCount(size_t i, uint8_t count);
    void setExtraIndex(size_t i, uint16_t index);
    // Gives the cells attributes of their own, each the fill (stored form), unless they have them.
    void ensureAttributes();
    // The count cells from the column get the attributes (stored form); the cells get attributes of
    // their own only when these differ from the fill.
    void writeAttributes(size_t from, size_t count, GraphicsAttributes const& stored)
    {
        if (_attributes.active())
            _attributes.fill(from, count, stored, _cellCount);
        else if (differsFromFill(stored))
            writeAttributesAfresh(from, count, stored);
    }
    void writeAttributesAfresh(size_t from, size_t count, GraphicsAttributes const& stored);
    // The kind's array, or null while the line has none.
    template <typename Kind>
    [[nodiscard]] typename Kind::Type* rareArray() const noexcept
    {
        return _rare ? _rare->arrays.get<Kind>().get() : nullptr;
    }
    // The kind's value of the cell; the fresh value without an array.
    template <typename Kind>
    [[nodiscard]] typename Kind::Type rareAt(ColumnOffset column) const noexcept
    {
        auto const* array = rareArray<Kind>();
        return _cellCount == 0 || !array ? Kind::Fresh : array[cellIndex(column)];
    }
    // The kind's array, allocated (its cells fresh) when the line has none.
    template <typename Kind>
    typename Kind::Type* rareColumn();
    // Stores the cell's value; a fresh value allocates nothing.
    template <typename Kind>
    void setRareAt(size_t i, typename Kind::Type value)
    {
        if (value != Kind::Fresh || rareArray<Kind>())
            rareColumn<Kind>()[i] = value;
    }
    // writeWordAmidAscii for any word on any line: words of more than one character or of a wide one,
    // lines with the rarer arrays, hyperlinks, marks of the cells' rows.
    [[gnu::noinline]] ColumnCount writeWordAmidAsciiInGeneral(ColumnOffset column,
                                                              std::string_view text,
                                                              MeasuredCharacters const& measured,
                                                              size_t wordAt,
                                                              size_t wordBytes,
                                                              char32_t wordLast,
                                                              uint8_t wordLastWidth,
                                                              GraphicsAttributes const& attributes,
                                                              uint16_t hyperlink,
                                                              LineSpares* spares);
    // writeAsciiRun for a line of four-byte text (wide text elsewhere in it) without the rarer arrays,
    // for a run without a hyperlink or continuation mark.
    [[gnu::noinline]] ColumnCount writeAsciiRunIntoWideText(ColumnOffset column, std::string_view bytes, GraphicsAttributes const& attributes);
    // writeAsciiRun for a line without per-cell storage: the cells of its width, as materializeCells
    // with the fill and the run over them leave them; 0 for a line with cells (the column is past them).
    [[gnu::noinline]] ColumnCount writeAsciiRunIntoBlank(ColumnOffset column, std::string_view bytes, GraphicsAttributes const& attributes, uint16_t hyperlink);
    // The same for any other line without cells: materializeCells with the fill, then the run. Out of
    // line, so that the step above makes no call that needs a frame.
    [[gnu::noinline]] ColumnCount writeAsciiRunAfterCells(ColumnOffset column, std::string_view bytes, GraphicsAttributes const& attributes, uint16_t hyperlink);
    // writeAsciiRun for any line: the rarer arrays, hyperlinks, continuation marks.
    [[gnu::noinline]] ColumnCount writeAsciiRunInGeneral(ColumnOffset column, std::string_view bytes, GraphicsAttributes const& attributes, uint16_t hyperlink);
    // The attribute steps of writeAsciiRun on a line without the rarer arrays (of one-byte or of
    // four-byte text), for a run without a hyperlink or continuation mark; returns the count n.
    [[gnu::always_inline]] inline ColumnCount writePlainRunAttributes(ColumnOffset column, size_t n, GraphicsAttributes const& attributes);
    // The attribute steps of writeAsciiRun on a line of plain text whose cells have the fill until
    // now, and for attributes the table does not place by appending; both return the count n.
    [[gnu::noinline]] ColumnCount writeRunAttributesAfresh(size_t from, size_t n, GraphicsAttributes const& attributes);
    // markRunIfCellsDiffer for a run the attribute table took by appending, out of line: returns n.
    [[gnu::noinline]] ColumnCount markAppendedRunIfCellsDiffer(size_t from, size_t n) noexcept;
    [[gnu::noinline]] ColumnCount writeRunAttributesSlowly(size_t from, size_t n, GraphicsAttributes const& attributes);
    // writeRunAttributesAfresh for a fill with a continuation mark or a line without a spare that fits.
    [[gnu::noinline]] ColumnCount writeRunAttributesInNewColumn(size_t from, size_t n, GraphicsAttributes const& attributes);
    // The content kind after a run of n cells from the column on a line of plain text with attributes
    // of its own: cells compare by their entries, and no cell has a hyperlink.
    void markRunIfCellsDiffer(size_t from, size_t n) noexcept
    {
        if (contentKind() != LineContentKind::Trivial)
            return;
        auto const other = from == 0 ? n : 0;
        if (other < _cellCount && !_attributes.sameAt(from, other))
            setContentKind(LineContentKind::Attributed);
    }
    template <bool Shortcuts>
    ColumnCount writeUtf8RunWith(ColumnOffset column, std::string_view bytes, GraphicsAttributes const& attributes, uint16_t hyperlink);
    void compactExtraCodepoints(size_t skipFrom, size_t skipTo, size_t lastCell);
    void removeReplacedFragments(size_t from, size_t count) noexcept;
    void dropFragmentsIn(size_t from, size_t count) noexcept;
    void finishCharacterWrite(ColumnOffset column, size_t from, size_t n, bool wide, GraphicsAttributes const& attributes, uint16_t hyperlink);
    void afterCellChange(ColumnOffset column) noexcept;

    friend class CellReference;
    // Reads the arrays directly, to stay cheap enough for every step of a test (GridInvariants.h).
    friend std::optional<std::string> checkLineInvariants(Line const& line);

    detail::TextColumn _text;
    // Not in use: every cell has the fill. A recycled line keeps it as a spare, for the colours of its
    // next text.
    detail::AttributeColumn _attributes;
    std::unique_ptr<detail::RareCells> _rare;
    GraphicsAttributes _fill {};
    uint64_t _generation = 0;
    ColumnCount _width {};
    uint32_t _cellCount = 0;
    uint32_t _capacity = 0;
    // From here to _packed in RecycledLineHead's order (the mark offsets between).
    LineFlag _flags = LineFlag::None;
    uint16_t _contextId = 0;
    ColumnOffset _commandEndOffset {};
    ColumnOffset _promptEndOffset {};
    uint32_t _commandBlockId = 0;
    // Bits 0-23 the stamp's time, bits 24-25 the content kind, bit 26 the changed flag, bit 27 the
    // recycled-blank mark.
    uint32_t _packed = ChangedBit;
};

// Names one cell of a line; every write through it first marks the line changed (unless the reference
// was made without change tracking).
class CellReference
{
  public:
    CellReference(Line& line, ColumnOffset column, bool trackChanges = true) noexcept:
        _line(&line), _column(column), _trackChanges(trackChanges)
    {
    }

    [[nodiscard]] Line& line() const noexcept { return *_line; }
    [[nodiscard]] ColumnOffset column() const noexcept { return _column; }

    [[nodiscard]] char32_t codepoint() const noexcept { return _line->codepointAt(_column); }
    [[nodiscard]] uint8_t codepointCount() const noexcept { return _line->codepointCountAt(_column); }
    [[nodiscard]] uint8_t width() const noexcept { return _line->widthAt(_column); }
    [[nodiscard]] GraphicsAttributes attributes() const noexcept { return _line->attributesAt(_column); }
    [[nodiscard]] CellFlag flags() const noexcept { return attributes().flags; }
    [[nodiscard]] uint16_t hyperlink() const noexcept { return _line->hyperlinkAt(_column); }
    [[nodiscard]] uint8_t scale() const noexcept { return _line->scaleAt(_column); }
    [[nodiscard]] uint16_t fraction() const noexcept { return _line->fractionAt(_column); }
    [[nodiscard]] ImageFragment const* imageFragment() const noexcept { return _line->imageFragmentAt(_column); }
    [[nodiscard]] bool empty() const noexcept { return codepointCount() == 0; }
    [[nodiscard]] std::string text() const;

    // The cell becomes empty with the attributes and hyperlink; its image fragment goes, whatever its
    // layer; then the content-kind upkeep of a changed cell.
    void reset(GraphicsAttributes const& attributes, uint16_t hyperlink);
    // The same with hyperlink 0.
    void reset(GraphicsAttributes const& attributes);
    // Stores one character (Line::setCell).
    void write(char32_t codepoint, uint8_t width, GraphicsAttributes const& attributes, uint16_t hyperlink);
    // Replaces the cell's flags (the screen applies its graphics-rendition table and hands the result).
    void setFlags(CellFlag flags);
    void setAttributes(GraphicsAttributes const& attributes);
    void setHyperlink(uint16_t hyperlink);
    void setWidth(uint8_t width);
    void setImageFragment(std::shared_ptr<RasterizedImage const> image, CellLocation offset);
    // A multi-cell block's scale s and its fraction n/d with vertical and horizontal alignment v and h.
    void setMulticell(uint8_t s, uint8_t n, uint8_t d, uint8_t v, uint8_t h);

  private:
    void touch() const noexcept
    {
        if (_trackChanges)
            _line->markChanged();
    }

    Line* _line;
    ColumnOffset _column;
    bool _trackChanges;
};

} // namespace vtengine
