// Writing cells and runs of text into a line: single cells, grapheme clusters with their extra code
// points, ASCII and UTF-8 runs, and the content-kind and image-fragment upkeep of every write.

#include <vtengine/grid/Line.h>
#include <vtengine/grid/LineStorage.h>
#include <vtengine/grid/LineText.h>

#include <unicode/grapheme_segmenter.h>
#include <unicode/scan.h>
#include <unicode/utf8.h>
#include <unicode/width.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <variant>

namespace vtengine
{

using namespace detail;

namespace
{

constexpr char32_t ReplacementCharacter = 0xFFFD;

// The OSC 66 fraction fields: n in bits 0-3, d in bits 4-7, v in bits 8-9, h in bits 10-11.
constexpr uint16_t packFraction(uint8_t n, uint8_t d, uint8_t v, uint8_t h) noexcept
{
    return static_cast<uint16_t>((n & 0xFu) | ((d & 0xFu) << 4) | ((v & 0x3u) << 8) | ((h & 0x3u) << 10));
}

} // namespace

// {{{ fragments and content kind

void Line::removeReplacedFragments(size_t from, size_t count) noexcept
{
    if (!hasImageFragments())
        return;
    auto& fragments = *_rare->fragments;
    for (size_t k = 0; k < count && !fragments.empty(); ++k)
    {
        auto const entry = fragments.find(static_cast<uint16_t>(from + k));
        if (entry != fragments.end() && (entry->second.empty() || entry->second.layer() == ImageLayer::Replace))
            fragments.erase(entry);
    }
}

void Line::dropFragmentsIn(size_t from, size_t count) noexcept
{
    if (!hasImageFragments())
        return;
    std::erase_if(*_rare->fragments, [from, count](auto const& entry) {
        return entry.first >= from && entry.first < from + count;
    });
}

void Line::markNonUniformAt(ColumnOffset column) noexcept
{
    if (contentKind() != LineContentKind::Trivial)
        return;
    auto const reference = *column == 0 ? ColumnOffset(1) : ColumnOffset(0);
    if (static_cast<size_t>(*reference) >= _cellCount)
        return;
    if (!sameAttributesAt(cellIndex(reference), cellIndex(column)) || hyperlinkAt(reference) != hyperlinkAt(column))
        setContentKind(LineContentKind::Attributed);
}

void Line::markNonUniformIfCellsDiffer(ColumnOffset column, ColumnOffset other) noexcept
{
    if (contentKind() != LineContentKind::Trivial || *other < 0 || static_cast<size_t>(*other) >= _cellCount)
        return;
    if (!sameAttributesAt(cellIndex(other), cellIndex(column)) || hyperlinkAt(other) != hyperlinkAt(column))
        setContentKind(LineContentKind::Attributed);
}

void Line::afterCellChange(ColumnOffset column) noexcept
{
    if (containsAny(cellFlagsAt(column), MulticellRowFlags) || scaleAt(column) >= 2)
        raiseContentKind(LineContentKind::Wide);
    else
        markNonUniformAt(column);
}

// }}}
// {{{ single-property writes

void Line::setAttributesAt(ColumnOffset column, GraphicsAttributes const& attributes)
{
    auto const i = cellIndex(column);
    auto const continuation = contains(attributes.flags, CellFlag::WideCharContinuation);
    auto const stored = continuation ? storedForm(attributes) : attributes;
    setContinuation(i, continuation);
    writeAttributes(i, 1, stored);
}

void Line::setHyperlinkAt(ColumnOffset column, uint16_t hyperlink)
{
    setRareAt<CellHyperlinks>(cellIndex(column), hyperlink);
}

void Line::setWidthAt(ColumnOffset column, uint8_t width)
{
    auto const i = cellIndex(column);
    auto const value = std::min<uint8_t>(width, CellWidths::WidthMask);
    if (auto* widths = rareArray<CellWidths>())
        widths[i] = static_cast<uint8_t>((widths[i] & CellWidths::ContinuationBit) | value);
    else if (value != CellWidths::Fresh)
        rareColumn<CellWidths>()[i] = value;
}

void Line::setScaleAt(ColumnOffset column, uint8_t scale)
{
    setRareAt<CellScales>(cellIndex(column), scale);
}

void Line::setFractionAt(ColumnOffset column, uint16_t fraction)
{
    setRareAt<CellFractions>(cellIndex(column), fraction);
}

void Line::setImageFragment(ColumnOffset column, ImageFragment fragment)
{
    auto& fragments = rare().fragments;
    if (!fragments)
        fragments = std::make_unique<std::unordered_map<uint16_t, ImageFragment>>();
    (*fragments)[static_cast<uint16_t>(*column)] = std::move(fragment);
    raiseContentKind(LineContentKind::Wide);
}

void Line::removeImageFragment(ColumnOffset column) noexcept
{
    if (hasImageFragments())
        _rare->fragments->erase(static_cast<uint16_t>(*column));
}

// }}}
// {{{ cells and clusters

void Line::setCell(ColumnOffset column, char32_t codepoint, uint8_t width, GraphicsAttributes const& attributes, uint16_t hyperlink)
{
    auto const i = cellIndex(column);
    if (containsAny(attributes.flags, MulticellRowFlags))
        raiseContentKind(LineContentKind::Wide);
    setCodepoint(i, codepoint);
    setWidthAt(column, width);
    setRareAt<CellScales>(i, 1);
    setRareAt<CellFractions>(i, 0);
    setAttributesAt(column, attributes);
    setHyperlinkAt(column, hyperlink);
    setCount(i, codepoint != 0 ? 1 : 0);
    removeReplacedFragments(i, 1);
    markNonUniformAt(column);
}

void Line::compactExtraCodepoints(size_t skipFrom, size_t skipTo, size_t lastCell)
{
    if (!_rare)
        return;
    auto& store = _rare->extraCodepoints;
    std::vector<char32_t> compacted;
    compacted.reserve(std::min(store.size(), MaxExtraCodepoints));
    auto const keep = [&](size_t i) {
        auto* counts = rareArray<CodepointCounts>();
        auto const count = counts ? counts[i] : uint8_t { 0 };
        if (count < 2)
            return;
        auto const index = rareAt<ExtraIndices>(ColumnOffset::cast_from(i));
        auto const extras = std::min<size_t>(count - 1u, store.size() - std::min<size_t>(index, store.size()));
        if (compacted.size() + extras > MaxExtraCodepoints)
        {
            counts[i] = 1; // cannot happen with a consistent store; never let an index wrap
            return;
        }
        setExtraIndex(i, static_cast<uint16_t>(compacted.size()));
        compacted.insert(compacted.end(), store.begin() + index, store.begin() + static_cast<ptrdiff_t>(index + extras));
    };
    for (size_t i = 0; i < _cellCount; ++i)
        if ((i < skipFrom || i >= skipTo) && i != lastCell)
            keep(i);
    if (lastCell < _cellCount)
        keep(lastCell);
    store = std::move(compacted);
}

int Line::clusterWidthAfterAppend(ColumnOffset column, char32_t codepoint, bool keepWidth)
{
    auto const i = cellIndex(column);
    auto const count = codepointCountAt(column);
    auto const oldWidth = widthAt(column);
    if (count < MaxCodepointsPerCell)
    {
        auto& store = rare().extraCodepoints;
        if (store.size() > ExtraCodepointsCompactionThreshold)
            compactExtraCodepoints(_cellCount, _cellCount, i);
        if (store.size() < MaxExtraCodepoints)
        {
            if (count == 1)
                setExtraIndex(i, static_cast<uint16_t>(store.size()));
            store.push_back(codepoint);
            setCount(i, static_cast<uint8_t>(count + 1));
            if (count != 0)
                raiseContentKind(LineContentKind::Attributed);
        }
    }
    if (keepWidth)
        return 0;

    std::array<char32_t, MaxCodepointsPerCell> cluster {};
    size_t length = 0;
    auto const newCount = codepointCountAt(column);
    if (newCount != 0)
    {
        cluster[length++] = _text.get(i);
        auto const index = extraIndexAt(column);
        auto const& store = _rare->extraCodepoints;
        for (size_t k = 1; k < newCount && index + k - 1 < store.size(); ++k)
            cluster[length++] = store[index + k - 1];
    }
    auto const width = std::max(1, unicode::grapheme_cluster_width(std::u32string_view(cluster.data(), length)));
    setWidthAt(column, static_cast<uint8_t>(width));
    return width - oldWidth;
}

void Line::dropExtraCodepoints(ColumnOffset column) noexcept
{
    auto const i = cellIndex(column);
    auto* counts = rareArray<CodepointCounts>();
    if (counts && counts[i] >= 2)
    {
        counts[i] = 1;
        if (auto* indices = rareArray<ExtraIndices>())
            indices[i] = 0;
    }
}

void Line::writeContinuationCells(size_t i, size_t count, GraphicsAttributes const& attributes, uint16_t hyperlink)
{
    if (count == 0)
        return;
    if (_text.wide())
        std::fill_n(_text.wideData() + i, count, char32_t { 0 });
    else
        std::memset(_text.narrowData() + i, 0, count);
    std::fill_n(rareColumn<CellWidths>() + i, count, static_cast<uint8_t>(CellWidths::Fresh | CellWidths::ContinuationBit));
    if (auto* scales = rareArray<CellScales>())
        std::fill_n(scales + i, count, CellScales::Fresh);
    if (auto* fractions = rareArray<CellFractions>())
        std::fill_n(fractions + i, count, CellFractions::Fresh);
    if (auto* counts = rareArray<CodepointCounts>())
        std::fill_n(counts + i, count, uint8_t { 0 });
    auto stored = attributes;
    stored.flags = without(stored.flags, CellFlag::WideCharContinuation);
    writeAttributes(i, count, stored);
    if (hyperlink != 0 || rareArray<CellHyperlinks>())
        std::fill_n(rareColumn<CellHyperlinks>() + i, count, hyperlink);
}

void Line::fillWideContinuation(ColumnOffset column, ColumnCount count, GraphicsAttributes const& attributes, uint16_t hyperlink)
{
    auto const end = std::min<int64_t>(int64_t { *column } + *count, _cellCount);
    if (end > *column)
        writeContinuationCells(static_cast<size_t>(*column), static_cast<size_t>(end - *column), attributes, hyperlink);
    raiseContentKind(LineContentKind::Wide);
}

void Line::writeCharacter(ColumnOffset column, char32_t codepoint, uint8_t width, GraphicsAttributes const& attributes, uint16_t hyperlink)
{
    if (width <= 1)
    {
        setCell(column, codepoint, width, attributes, hyperlink);
        return;
    }
    auto const i = cellIndex(column);
    auto const n = size_t { std::min<uint8_t>(width, CellWidths::WidthMask) };
    KESTRANE_DEBUG_EXPECTS(i + n <= _cellCount);
    auto const continuation = contains(attributes.flags, CellFlag::WideCharContinuation);
    auto const stored = continuation ? storedForm(attributes) : attributes;

    if (!_text.wide() && codepoint > 0xFF)
        _text.widen(_capacity, _cellCount);
    if (_text.wide())
    {
        auto* text = _text.wideData() + i;
        text[0] = codepoint;
        for (size_t k = 1; k < n; ++k)
            text[k] = 0;
    }
    else
    {
        auto* text = _text.narrowData() + i;
        text[0] = static_cast<uint8_t>(codepoint);
        for (size_t k = 1; k < n; ++k)
            text[k] = 0;
    }
    auto* widths = rareColumn<CellWidths>() + i;
    widths[0] = static_cast<uint8_t>(n | (continuation ? CellWidths::ContinuationBit : 0u));
    for (size_t k = 1; k < n; ++k)
        widths[k] = CellWidths::Fresh | CellWidths::ContinuationBit;
    if (auto* scales = rareArray<CellScales>())
        std::fill_n(scales + i, n, CellScales::Fresh);
    if (auto* fractions = rareArray<CellFractions>())
        std::fill_n(fractions + i, n, CellFractions::Fresh);
    if (auto* counts = rareArray<CodepointCounts>())
    {
        counts[i] = codepoint != 0 ? 1 : 0;
        std::fill_n(counts + i + 1, n - 1, uint8_t { 0 });
    }
    writeAttributes(i, n, stored);
    if (hyperlink != 0 || rareArray<CellHyperlinks>())
        std::fill_n(rareColumn<CellHyperlinks>() + i, n, hyperlink);
    removeReplacedFragments(i, 1);
    raiseContentKind(LineContentKind::Wide);
}

// }}}
// {{{ text runs

ColumnCount Line::writePlainRunAttributes(ColumnOffset column, size_t n, GraphicsAttributes const& attributes)
{
    auto const from = static_cast<size_t>(*column);
    if (!_attributes.active())
    {
        if (detail::sameAttributes(attributes, _fill))
            return ColumnCount::cast_from(n); // every cell keeps the fill: nothing else changes
        return writeRunAttributesAfresh(from, n, attributes);
    }
    if (!_attributes.fillByAppending(from, n, attributes)) [[unlikely]]
        return writeRunAttributesSlowly(from, n, attributes);
    markRunIfCellsDiffer(from, n);
    return ColumnCount::cast_from(n);
}

ColumnCount Line::writeAsciiRun(ColumnOffset column, std::string_view bytes, GraphicsAttributes const& attributes, uint16_t hyperlink)
{
    // A negative column passes the cell count as an unsigned number. A blank line without cells takes
    // its first text in one step. The column and the count as 32-bit numbers leave the common steps
    // enough registers without saving one.
    auto const from = size_t { static_cast<uint32_t>(*column) };
    if (from >= _cellCount) [[unlikely]]
        return writeAsciiRunIntoBlank(column, bytes, attributes, hyperlink);
    // Most text goes into a line of one-byte text without the rarer arrays and has no hyperlink: the
    // bytes and the cells' attributes, nothing else. Every call below is the last step, so that the
    // common steps keep their state in registers that need no saving.
    if (_rare || hyperlink != 0 || contains(attributes.flags, CellFlag::WideCharContinuation)) [[unlikely]]
        return writeAsciiRunInGeneral(column, bytes, attributes, hyperlink);
    if (_text.wide()) [[unlikely]]
        return writeAsciiRunIntoWideText(column, bytes, attributes);
    // The length taken anew: the blank line's step above finds it where it came.
    auto const n = lesserWithoutBranch(anewFromHere(bytes.size()), size_t { _cellCount } - from);
    auto* const to = _text.narrowData() + from;
    // The length's range is tested once, for the bytes and the attributes' indices both: a line of
    // plain text is one long run, coloured text runs of a word or a few. A run in the newest
    // rendition or one the table appends (most coloured text) then takes no branch to its return.
    bool appended;
    if (n >= 16)
    {
        copyBytes<RunLength::From16>(to, bytes.data(), n);
        // Most long runs are plain text in the fill's rendition: no call for them.
        if (!_attributes.active())
        {
            if (detail::sameAttributes(attributes, _fill))
                return ColumnCount::cast_from(n);
            return writeRunAttributesAfresh(from, n, attributes);
        }
        appended = _attributes.fillByAppending<RunLength::From16>(from, n, attributes);
    }
    else if (n >= 8)
    {
        copyBytes<RunLength::From8To16>(to, bytes.data(), n);
        if (!_attributes.active())
        {
            if (detail::sameAttributes(attributes, _fill))
                return ColumnCount::cast_from(n);
            return writeRunAttributesAfresh(from, n, attributes);
        }
        appended = _attributes.fillByAppending<RunLength::From8To16>(from, n, attributes);
    }
    else
    {
        copyBytes<RunLength::Under8>(to, bytes.data(), n);
        if (!_attributes.active())
        {
            if (detail::sameAttributes(attributes, _fill))
                return ColumnCount::cast_from(n);
            return writeRunAttributesAfresh(from, n, attributes);
        }
        appended = _attributes.fillByAppending<RunLength::Under8>(from, n, attributes);
    }
    if (!appended) [[unlikely]]
        return writeRunAttributesSlowly(from, n, attributes);
    if (contentKind() != LineContentKind::Trivial) [[likely]]
        return ColumnCount::cast_from(n);
    return markAppendedRunIfCellsDiffer(from, n);
}

ColumnCount Line::markAppendedRunIfCellsDiffer(size_t from, size_t n) noexcept
{
    markRunIfCellsDiffer(from, n);
    return ColumnCount::cast_from(n);
}

ColumnCount Line::writeAsciiRunIntoBlank(ColumnOffset column, std::string_view bytes, GraphicsAttributes const& attributes, uint16_t hyperlink)
{
    auto const from = static_cast<size_t>(static_cast<int64_t>(*column));
    auto const width = static_cast<size_t>(std::max(*_width, 0));
    if (_cellCount != 0 || from >= width)
        return ColumnCount(0);
    // A line recycled for text (its one-byte text array of its width kept, nothing else in use) gets
    // the run's bytes and blanks around them, not blanks first and the bytes over them. A line the
    // grid recycled in place and nothing touched since is known to be one.
    if (hyperlink != 0 || contains(attributes.flags | _fill.flags, CellFlag::WideCharContinuation)
        || (!isRecycledBlank() && !holdsOnlyNarrowTextArrayFor(width))) [[unlikely]]
        return writeAsciiRunAfterCells(column, bytes, attributes, hyperlink);
    KESTRANE_DEBUG_EXPECTS(holdsOnlyNarrowTextArrayFor(width));
    auto* const text = _text.narrowData();
    auto const n = std::min(width - from, bytes.size());
    // In plain text the run's column and length are random, and stores of the blanks before and
    // after it by their lengths would take tests that mispredict: lines up to 128 cells take stores
    // by their capacity (a multiple of 16) instead, one switch that a terminal's width keeps the same.
    switch (_capacity / 16)
    {
        case 1: detail::writeRunIntoBlankBlocks<1>(text, from, bytes.data(), n); break;
        case 2: detail::writeRunIntoBlankBlocks<2>(text, from, bytes.data(), n); break;
        case 3: detail::writeRunIntoBlankBlocks<3>(text, from, bytes.data(), n); break;
        case 4: detail::writeRunIntoBlankBlocks<4>(text, from, bytes.data(), n); break;
        case 5: detail::writeRunIntoBlankBlocks<5>(text, from, bytes.data(), n); break;
        case 6: detail::writeRunIntoBlankBlocks<6>(text, from, bytes.data(), n); break;
        case 7: detail::writeRunIntoBlankBlocks<7>(text, from, bytes.data(), n); break;
        case 8: detail::writeRunIntoBlankBlocks<8>(text, from, bytes.data(), n); break;
        default:
            detail::fillIndices(text, from, 0);
            copyBytes(text + from, bytes.data(), n);
            detail::fillIndices(text + from + n, width - from - n, 0);
            break;
    }
    _cellCount = static_cast<uint32_t>(width);
    setContentKind(LineContentKind::Trivial);
    clearRecycledBlank();
    if (detail::sameAttributes(attributes, _fill))
        return ColumnCount::cast_from(n);
    return writeRunAttributesAfresh(from, n, attributes);
}

ColumnCount Line::writeAsciiRunAfterCells(ColumnOffset column, std::string_view bytes, GraphicsAttributes const& attributes, uint16_t hyperlink)
{
    dropEmptyRareRecord();
    materializeCells(_width, _fill);
    return writeAsciiRun(column, bytes, attributes, hyperlink);
}

ColumnCount Line::writeRunAttributesAfresh(size_t from, size_t n, GraphicsAttributes const& attributes)
{
    // Most fills have no continuation mark to take off and most lines a spare that fits: a few
    // stores, without a frame; the rest out of line.
    if (contains(_fill.flags, CellFlag::WideCharContinuation) || !_attributes.activateSpare(_capacity, _cellCount, _fill, from, n, attributes)) [[unlikely]]
        return writeRunAttributesInNewColumn(from, n, attributes);
    // The run's attributes differ from the fill the other cells keep (an empty run leaves every
    // cell the fill).
    if (n != 0 && n < _cellCount && contentKind() == LineContentKind::Trivial)
        setContentKind(LineContentKind::Attributed);
    return ColumnCount::cast_from(n);
}

ColumnCount Line::writeRunAttributesInNewColumn(size_t from, size_t n, GraphicsAttributes const& attributes)
{
    // The fill as the cells store it, which compares with the run's attributes only now.
    _attributes.activate(_capacity, _cellCount, cellFill(), from, n, attributes);
    markRunIfCellsDiffer(from, n);
    return ColumnCount::cast_from(n);
}

ColumnCount Line::writeRunAttributesSlowly(size_t from, size_t n, GraphicsAttributes const& attributes)
{
    _attributes.fillOtherThanNewest(from, n, attributes, _cellCount);
    markRunIfCellsDiffer(from, n);
    return ColumnCount::cast_from(n);
}

ColumnCount Line::writeAsciiRunIntoWideText(ColumnOffset column, std::string_view bytes, GraphicsAttributes const& attributes)
{
    auto const from = static_cast<size_t>(*column);
    auto const n = std::min(_cellCount - from, bytes.size());
    widenBytes(_text.wideData() + from, bytes.data(), n);
    return writePlainRunAttributes(column, n, attributes);
}

ColumnCount Line::writeWordAmidAscii(ColumnOffset column,
                                     std::string_view text,
                                     MeasuredCharacters const& measured,
                                     size_t wordAt,
                                     size_t wordBytes,
                                     char32_t wordLast,
                                     uint8_t wordLastWidth,
                                     GraphicsAttributes const& attributes,
                                     uint16_t hyperlink,
                                     LineSpares* spares)
{
    // Most words are one character of one column (a letter, a dash, an arrow) on a line without the
    // rarer arrays, written without a hyperlink or a mark of the cells' rows: the ASCII around it
    // copied, its code point stored, and the attributes as an ASCII run's, in a frame of a few
    // registers. The rest out of line.
    auto const lastBytes = size_t { 2 } + (wordLast >= 0x800) + (wordLast >= 0x10000);
    if (lastBytes != wordBytes || wordLastWidth != 1 || _rare || hyperlink != 0 || containsAny(attributes.flags, MulticellRowFlags)) [[unlikely]]
        return writeWordAmidAsciiInGeneral(column, text, measured, wordAt, wordBytes, wordLast, wordLastWidth, attributes, hyperlink, spares);
    auto const from = static_cast<size_t>(*column);
    auto const after = text.size() - wordAt - wordBytes;
    auto const n = wordAt + 1 + after;
    KESTRANE_DEBUG_EXPECTS(n == measured.cells && from + n <= _cellCount);
    if (wordLast > 0xFF && !_text.wide())
        _text.widen(_capacity, _cellCount);
    if (_text.wide())
    {
        auto* const out = _text.wideData() + from;
        widenBytes(out, text.data(), wordAt);
        out[wordAt] = wordLast;
        widenBytes(out + wordAt + 1, text.data() + wordAt + wordBytes, after);
    }
    else
    {
        auto* const out = _text.narrowData() + from;
        copyBytes(out, text.data(), wordAt);
        out[wordAt] = static_cast<uint8_t>(wordLast);
        copyBytes(out + wordAt + 1, text.data() + wordAt + wordBytes, after);
    }
    return writePlainRunAttributes(column, n, attributes);
}

ColumnCount Line::writeAsciiRunInGeneral(ColumnOffset column, std::string_view bytes, GraphicsAttributes const& attributes, uint16_t hyperlink)
{
    // An empty record of the rarer arrays sends every run here: without it, this one and the ones
    // after it take the common steps.
    if (_rare && hyperlink == 0 && !contains(attributes.flags, CellFlag::WideCharContinuation) && dropEmptyRareRecord())
        return writeAsciiRun(column, bytes, attributes, 0);
    auto const from = static_cast<size_t>(*column);
    auto const n = std::min(_cellCount - from, bytes.size());
    if (_text.wide())
        widenBytes(_text.wideData() + from, bytes.data(), n);
    else
        copyBytes(_text.narrowData() + from, bytes.data(), n);
    auto const continuation = contains(attributes.flags, CellFlag::WideCharContinuation);
    if (continuation) [[unlikely]]
        markContinuations(from, n);
    auto const stored = continuation ? storedForm(attributes) : attributes;

    // A trivial line written from column 0 with its own attributes already has them in every cell.
    auto const ownAttributes = contentKind() == LineContentKind::Trivial && from == 0
                               && attributesAt(ColumnOffset(0)) == attributes && hyperlinkAt(ColumnOffset(0)) == hyperlink;
    if (!ownAttributes)
        writeAttributes(from, n, stored);
    // Most lines have none of the rarer arrays.
    if (_rare || hyperlink != 0) [[unlikely]]
    {
        if (auto* widths = rareArray<CellWidths>())
            std::fill_n(widths + from, n, uint8_t { 1 });
        if (auto* counts = rareArray<CodepointCounts>())
            std::fill_n(counts + from, n, uint8_t { 1 });
        if (!ownAttributes)
        {
            if (hyperlink != 0 || rareArray<CellHyperlinks>())
                std::fill_n(rareColumn<CellHyperlinks>() + from, n, hyperlink);
            if (auto* scales = rareArray<CellScales>())
                std::fill_n(scales + from, n, uint8_t { 1 });
            if (auto* fractions = rareArray<CellFractions>())
                std::fill_n(fractions + from, n, uint16_t { 0 });
        }
    }
    if (_rare && hasImageFragments()) [[unlikely]]
        removeReplacedFragments(from, n);
    if (contentKind() == LineContentKind::Trivial)
        markNonUniformIfCellsDiffer(column, from == 0 ? ColumnOffset::cast_from(n) : ColumnOffset(0));
    return ColumnCount::cast_from(n);
}

ColumnCount Line::writeUtf8Run(ColumnOffset column, std::string_view bytes, GraphicsAttributes const& attributes, uint16_t hyperlink)
{
    return writeUtf8RunWith<true>(column, bytes, attributes, hyperlink);
}

ColumnCount Line::writeUtf8RunStepwise(ColumnOffset column, std::string_view bytes, GraphicsAttributes const& attributes, uint16_t hyperlink)
{
    return writeUtf8RunWith<false>(column, bytes, attributes, hyperlink);
}

// With Shortcuts, runs of code points that are clusters of their own (ideographs, syllables, most
// emoji) are written without the segmenter, which is told of the last one only; the cells, the count
// and the state are those of the plain steps.
template <bool Shortcuts>
ColumnCount Line::writeUtf8RunWith(ColumnOffset column, std::string_view bytes, GraphicsAttributes const& attributes, uint16_t hyperlink)
{
    auto const entries = static_cast<int64_t>(_cellCount);
    auto position = int64_t { *column };
    auto decoder = unicode::utf8_decoder_state {};
    auto segmenter = unicode::grapheme_cluster_state {};
    auto havePrevious = false;

    // Writes one decoded code point; false when the line is full.
    auto const write = [&](char32_t codepoint) -> bool {
        auto const startsCluster = !havePrevious || unicode::grapheme_cluster_breakable(codepoint, segmenter);
        if (!havePrevious)
            unicode::grapheme_cluster_begin(codepoint, segmenter);
        havePrevious = true;
        if (startsCluster)
        {
            auto const width = std::max(1, unicode::codepoint_width(codepoint));
            // A character that does not fit whole ends the run like a full line: the count never passes
            // the line's end and no cell claims columns it does not have.
            if (position + width > entries)
                return false;
            if constexpr (Shortcuts)
                writeCharacter(ColumnOffset::cast_from(position), codepoint, static_cast<uint8_t>(width), attributes, hyperlink);
            else
            {
                setCell(ColumnOffset::cast_from(position), codepoint, static_cast<uint8_t>(width), attributes, hyperlink);
                if (width > 1)
                    fillWideContinuation(ColumnOffset::cast_from(position + 1), ColumnCount(width - 1), attributes, hyperlink);
            }
            position += width;
            return true;
        }
        if (position <= *column)
            return true; // nothing of this run to join
        auto i = position - 1;
        while (i > *column && isWideCharContinuationAt(ColumnOffset::cast_from(i)))
            --i;
        auto const at = ColumnOffset::cast_from(i);
        auto const delta = clusterWidthAfterAppend(at, codepoint, false);
        auto const newWidth = int64_t { widthAt(at) };
        if (delta > 0 && i + newWidth > entries)
            setWidthAt(at, static_cast<uint8_t>(newWidth - delta));
        else if (delta > 0)
        {
            fillWideContinuation(ColumnOffset::cast_from(i + newWidth - delta), ColumnCount(delta), attributesAt(at), hyperlinkAt(at));
            position += delta;
        }
        else if (delta < 0)
            setWidthAt(at, static_cast<uint8_t>(newWidth - delta)); // a cell never narrows when a code point joins it
        return true;
    };

    auto const* p = bytes.data();
    auto const* const end = p + bytes.size();
    while (p != end)
    {
        if constexpr (Shortcuts)
        {
            if (static_cast<uint8_t>(*p) >= 0xC2 && !decoder.in_sequence()
                && (!havePrevious || unicode::breaks_before_simple_cluster(segmenter)))
            {
                char32_t last = 0;
                auto full = false;
                while (p != end)
                {
                    char32_t codepoint = 0;
                    auto const length = unicode::decode_whole_sequence(p, end, codepoint);
                    if (length == 0)
                        break;
                    auto const& properties = unicode::codepoint_properties::get(codepoint);
                    if (!unicode::starts_simple_cluster(properties))
                        break;
                    auto const width = std::max(1, static_cast<int>(properties.char_width));
                    if (position + width > entries)
                    {
                        full = true;
                        break;
                    }
                    writeCharacter(ColumnOffset::cast_from(position), codepoint, static_cast<uint8_t>(width), attributes, hyperlink);
                    position += width;
                    last = codepoint;
                    p += length;
                }
                if (last != 0)
                {
                    unicode::grapheme_cluster_begin(last, segmenter);
                    havePrevious = true;
                }
                if (full)
                    break;
                if (last != 0)
                    continue;
            }
        }
        auto const byte = *p++;
        auto const result = unicode::decode_utf8_byte(decoder, static_cast<uint8_t>(byte));
        if (auto const* complete = std::get_if<unicode::utf8_complete>(&result))
        {
            if (!write(complete->value))
                break;
            continue;
        }
        auto const* invalid = std::get_if<unicode::utf8_invalid>(&result);
        if (!invalid)
            continue; // incomplete
        // The broken sequence becomes one U+FFFD. The decoder is not reset: the byte that broke the
        // sequence either started the next one (the decoder holds it) or comes back decoded afresh.
        if (position < entries)
        {
            setCell(ColumnOffset::cast_from(position), ReplacementCharacter, 1, attributes, hyperlink);
            ++position;
        }
        segmenter = {};
        havePrevious = false;
        if (invalid->then && !write(*invalid->then))
            break;
    }
    return ColumnCount::cast_from(position - *column);
}

// }}}
// {{{ cell references

std::string CellReference::text() const
{
    std::string text;
    vtengine::cellText(*_line, _column, text);
    return text;
}

void CellReference::reset(GraphicsAttributes const& attributes, uint16_t hyperlink)
{
    touch();
    auto const i = _line->cellIndex(_column);
    _line->setCodepoint(i, 0);
    _line->setWidthAt(_column, 1);
    _line->setScaleAt(_column, 1);
    _line->setFractionAt(_column, 0);
    _line->setCount(i, 0);
    _line->setAttributesAt(_column, attributes);
    _line->setHyperlinkAt(_column, hyperlink);
    _line->removeImageFragment(_column);
    // The content kind follows, or a line drawn as one run would show the cell in the others' rendition.
    _line->afterCellChange(_column);
}

void CellReference::reset(GraphicsAttributes const& attributes)
{
    reset(attributes, 0);
}

void CellReference::write(char32_t codepoint, uint8_t width, GraphicsAttributes const& attributes, uint16_t hyperlink)
{
    touch();
    _line->setCell(_column, codepoint, width, attributes, hyperlink);
}

void CellReference::setFlags(CellFlag flags)
{
    touch();
    auto attributes = _line->attributesAt(_column);
    attributes.flags = flags;
    _line->setAttributesAt(_column, attributes);
    _line->afterCellChange(_column);
}

void CellReference::setAttributes(GraphicsAttributes const& attributes)
{
    touch();
    _line->setAttributesAt(_column, attributes);
    _line->afterCellChange(_column);
}

void CellReference::setHyperlink(uint16_t hyperlink)
{
    touch();
    _line->setHyperlinkAt(_column, hyperlink);
    _line->afterCellChange(_column);
}

void CellReference::setWidth(uint8_t width)
{
    touch();
    _line->setWidthAt(_column, width);
}

void CellReference::setImageFragment(std::shared_ptr<RasterizedImage const> image, CellLocation offset)
{
    touch();
    _line->setImageFragment(_column, ImageFragment { std::move(image), offset });
}

void CellReference::setMulticell(uint8_t s, uint8_t n, uint8_t d, uint8_t v, uint8_t h)
{
    touch();
    _line->setScaleAt(_column, s);
    auto const fraction = packFraction(n, d, v, h);
    _line->setFractionAt(_column, fraction);
    auto const fn = fraction & 0xFu;
    auto const fd = (fraction >> 4) & 0xFu;
    if (s > 1 || (fn != 0 && fd != 0 && fn < fd) || ((fraction >> 8) & 0xFu) != 0)
        _line->raiseContentKind(LineContentKind::Wide);
    _line->afterCellChange(_column);
}

// }}}

} // namespace vtengine
