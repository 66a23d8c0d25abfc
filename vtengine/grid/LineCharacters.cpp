// Stretches of characters that are clusters of their own (printable ASCII, accented letters,
// ideographs, ...) written into a line in one call: the text column is widened at most once, and the
// attributes, hyperlinks and the rarer arrays are written once for the whole stretch instead of once
// per character.

#include <vtengine/grid/Line.h>
#include <vtengine/grid/LineStorage.h>

#include <unicode/ascii_run.h>
#include <unicode/codepoint_properties.h>
#include <unicode/scan.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace vtengine
{

using namespace detail;

namespace
{

constexpr bool isPrintableAscii(uint8_t byte) noexcept
{
    return byte >= 0x20 && byte < 0x7F;
}

// The bytes below 0x80 at the start of the sixteen from p, up to end: in measured text they are
// printable ASCII. One read of sixteen bytes and no test of how many are left (an exit that would
// mispredict as often as stretches end near the end of the text): with fewer than sixteen left, the
// sixteen that end at end are read, so [end - 16, end) must be readable.
inline size_t asciiStretchAhead(char const* p, char const* end) noexcept
{
    auto const limit = lesserWithoutBranch(static_cast<size_t>(end - p), 16);
#if defined(__SSE2__)
    auto const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + limit - 16));
    auto const high = static_cast<unsigned>(_mm_movemask_epi8(bytes)) >> (16 - limit);
    return static_cast<size_t>(std::countr_zero(high | (1u << limit)));
#else
    size_t k = 0;
    while (k < limit && static_cast<uint8_t>(p[k]) < 0x80)
        ++k;
    return k;
#endif
}

// The bytes below 0x80 from p, at most limit (<= end - p): in measured text they are printable
// ASCII. [end - 16, end) must be readable.
inline size_t asciiAhead(char const* p, char const* end, size_t limit) noexcept
{
    for (size_t k = 0; k < limit; k += 16)
        if (auto const stretch = asciiStretchAhead(p + k, end); stretch < 16)
            return std::min(k + stretch, limit);
    return limit;
}

// The code point of the well-formed sequence of one to four bytes at p, before end, where
// [end - 4, end) is readable: its length from the lead byte, then the bits of four bytes with those
// past the sequence shifted out. No test of the length (measured text mixes two- and three-byte
// characters) nor of the bytes left: near the end, the four bytes that end there, shifted down.
inline size_t decodeMeasuredSequence(char const* p, char const* end, char32_t& codepoint) noexcept
{
    auto const readable = lesserWithoutBranch(static_cast<size_t>(end - p), 4);
    uint32_t x = 0;
    std::memcpy(&x, p + readable - 4, 4);
    x >>= 8 * (4 - readable);
    // By the lead byte's high half: the sequence's length, the mask of the lead's bits and the shift
    // that drops the bits past the sequence. (Lengths by comparisons become branches.)
    static constexpr std::array<uint8_t, 16> Lengths { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 4 };
    static constexpr std::array<uint8_t, 16> LeadMasks { 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x1F, 0x1F, 0x0F, 0x07 };
    static constexpr std::array<uint8_t, 16> Shifts { 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 12, 12, 6, 0 };
    auto const kind = (x >> 4) & 0xFu;
    auto const length = size_t { Lengths[kind] };
    auto const bits = ((x & LeadMasks[kind]) << 18) | ((x & 0x3F00u) << 4) | ((x >> 10) & 0xFC0u) | ((x >> 24) & 0x3Fu);
    codepoint = bits >> Shifts[kind];
    return length;
}

// Writes the characters' code points (and, with Widths, their widths and continuation marks) from
// cell i up to cell last; returns the cell after the last one written. Stops at a character that the
// line cannot take as it is (a code point above U+00FF for one-byte text, a wide character without
// Widths), with p past it, stopped set to it and its cell returned. wide is set when a wide character
// is written. [end - 16, end) must be readable (asciiStretchAhead). With Limited, the text covers more
// than the cells up to last, and the stores stop there too: at last, or before a wide character that
// does not fit (p before it, nothing stopped); the cell before last may then hold what a store of
// the cells after the last character left there.
template <typename Char, bool Widths, bool Limited = false>
size_t storeCharacters(Char* out, uint8_t* widths, size_t i, size_t last, char const*& p, char const* end, bool& wide, char32_t& stopped) noexcept
{
    // An ASCII stretch (perhaps none) and the character after it by turns; a stretch of sixteen
    // bytes is followed by the next stretch instead (a decoding of an ASCII byte costs more than
    // the test).
    auto const storeAscii = [&](size_t count) {
        if constexpr (sizeof(Char) == 1)
            copyBytes(out + i, p, count);
        else
            widenBytes(out + i, p, count);
        if constexpr (Widths)
            fillIndices(widths + i, count, 1);
    };
    bool wideWritten = false;
    for (;;)
    {
        auto ascii = asciiStretchAhead(p, end);
        if constexpr (Limited)
            ascii = lesserWithoutBranch(ascii, last - i);
        // The cells a stretch covers are at most its bytes: sixteen cells from i that stay inside
        // the characters' cells have sixteen readable bytes at p, and the cells past the stretch
        // are written after it. Stores of a fixed length there, not one of the stretch's length.
        if (i + 16 <= last)
            storeAscii(16);
        else
            storeAscii(ascii);
        i += ascii;
        p += ascii;
        if constexpr (Limited)
        {
            if (i == last)
                break;
        }
        if (p == end)
            break;
        // A stretch of sixteen may go on.
        if (ascii == 16)
            continue;
        char32_t codepoint = 0;
        auto const length = decodeMeasuredSequence(p, end, codepoint);
        p += length;
        // Up to U+00FF every character is one column wide.
        size_t width = 1;
        if constexpr (sizeof(Char) == 1)
        {
            if (codepoint > 0xFF) [[unlikely]]
            {
                stopped = codepoint;
                break;
            }
        }
        else
            width = std::max<size_t>(1, unicode::codepoint_properties::get(codepoint).char_width);
        if constexpr (Widths && Limited)
        {
            if (i + width > last)
            {
                p -= length;
                break;
            }
        }
        if constexpr (Widths)
        {
            // Widths are 1 or 2. The second cell is written as a continuation outright where a cell
            // of the characters follows: a character of one column is written over it next.
            out[i] = static_cast<Char>(codepoint);
            widths[i] = static_cast<uint8_t>(width);
            if (i + 1 < last)
            {
                out[i + 1] = 0;
                widths[i + 1] = CellWidths::Fresh | CellWidths::ContinuationBit;
            }
            wideWritten = wideWritten || width > 1;
            i += width;
        }
        else
        {
            if (width > 1) [[unlikely]]
            {
                stopped = codepoint;
                break;
            }
            out[i] = static_cast<Char>(codepoint);
            ++i;
        }
        if constexpr (Limited)
        {
            if (i == last)
                break;
        }
        if (p == end)
            break;
    }
    wide = wide || wideWritten;
    return i;
}

// storeCharacters into the text in its present form, with or without a width array.
template <bool Limited>
[[gnu::always_inline]] inline size_t storeCharactersInto(TextColumn const& text, uint8_t* widths, size_t i, size_t last, char const*& p, char const* end, bool& wide, char32_t& stopped) noexcept
{
    if (widths)
        return text.wide() ? storeCharacters<char32_t, true, Limited>(text.wideData(), widths, i, last, p, end, wide, stopped)
                           : storeCharacters<uint8_t, true, Limited>(text.narrowData(), widths, i, last, p, end, wide, stopped);
    return text.wide() ? storeCharacters<char32_t, false, Limited>(text.wideData(), widths, i, last, p, end, wide, stopped)
                       : storeCharacters<uint8_t, false, Limited>(text.narrowData(), widths, i, last, p, end, wide, stopped);
}

// storeCharacters for one character of known width (a width array is there when it is wide).
template <typename Char>
void storeCharacter(Char* out, uint8_t* widths, size_t i, char32_t codepoint, uint8_t width) noexcept
{
    out[i] = static_cast<Char>(codepoint);
    if (widths)
        widths[i] = width;
    for (size_t k = 1; k < width; ++k)
    {
        out[i + k] = 0;
        widths[i + k] = CellWidths::Fresh | CellWidths::ContinuationBit;
    }
}

// The ASCII before the word, the word's characters and the ASCII after it from cell `from`: the
// ASCII copied (or widened) as it is, the word's characters stored one by one with their widths.
template <typename Char>
[[gnu::always_inline]] inline void storeWordAmidAscii(Char* out, uint8_t* widths, size_t from, std::string_view text, size_t wordAt, size_t wordBytes,
                                                      char32_t const* codepoints, uint8_t const* codepointWidths, size_t count, size_t wordCells) noexcept
{
    auto const after = text.size() - wordAt - wordBytes;
    auto const afterCell = from + wordAt + wordCells;
    if constexpr (sizeof(Char) == 1)
    {
        copyBytes(out + from, text.data(), wordAt);
        copyBytes(out + afterCell, text.data() + wordAt + wordBytes, after);
    }
    else
    {
        widenBytes(out + from, text.data(), wordAt);
        widenBytes(out + afterCell, text.data() + wordAt + wordBytes, after);
    }
    if (widths)
    {
        fillIndices(widths + from, wordAt, 1);
        fillIndices(widths + afterCell, after, 1);
    }
    auto i = from + wordAt;
    for (size_t k = 0; k < count; ++k)
    {
        storeCharacter(out, widths, i, codepoints[k], codepointWidths[k]);
        i += codepointWidths[k];
    }
}

} // namespace

MeasuredCharacters measureCharacters(std::string_view text, size_t columns) noexcept
{
    auto measured = MeasuredCharacters {};
    auto const* const begin = text.data();
    auto const* p = begin;
    auto const* const end = p + text.size();
    while (p != end && measured.cells < columns)
    {
        auto const byte = static_cast<uint8_t>(*p);
        if (byte < 0x80)
        {
            if (!isPrintableAscii(byte))
                break;
            // The ASCII stretch whole, up to the columns left.
            auto const n = unicode::printable_ascii_run<false>(begin, p, p + std::min(static_cast<size_t>(end - p), columns - measured.cells));
            p += n;
            measured.cells += static_cast<uint32_t>(n);
            measured.largest = std::max<char32_t>(measured.largest, 0x7E); // a bound is enough
            measured.last = static_cast<uint8_t>(p[-1]);
            measured.lastWidth = 1;
            continue;
        }
        char32_t codepoint = 0;
        auto const length = unicode::decode_whole_sequence(p, end, codepoint);
        if (length == 0)
            break;
        auto const& properties = unicode::codepoint_properties::get(codepoint);
        auto const width = static_cast<uint32_t>(properties.char_width);
        if (!unicode::starts_simple_cluster(properties) || width < 1 || measured.cells + width > columns)
            break;
        p += length;
        measured.cells += width;
        measured.largest = std::max(measured.largest, codepoint);
        measured.last = codepoint;
        measured.lastWidth = static_cast<uint8_t>(width);
        measured.wide = measured.wide || width > 1;
    }
    measured.bytes = static_cast<size_t>(p - begin);
    return measured;
}

bool isAsciiUpTo(std::string_view text, size_t count) noexcept
{
    KESTRANE_DEBUG_EXPECTS(count <= text.size());
    // Reads of sixteen bytes that end at the text's end would start before short text.
    if (text.size() < 16)
        return std::all_of(text.begin(), text.begin() + static_cast<ptrdiff_t>(count), [](char byte) { return static_cast<uint8_t>(byte) < 0x80; });
    return asciiAhead(text.data(), text.data() + text.size(), count) == count;
}

MeasuredCharacters measureKnownCharactersIn(std::string_view text, size_t columns) noexcept
{
    // Reads of sixteen bytes that end at the text's end would start before short text.
    if (text.size() < 16)
        return measureCharacters(text, columns);
    // The characters are known to be simple: ASCII stretches are counted sixteen bytes at a time,
    // and only the others are decoded, for their widths.
    auto const* const begin = text.data();
    auto const* const end = begin + text.size();
    auto const* p = begin;
    size_t cells = 0;
    auto measured = MeasuredCharacters {};
    measured.largest = 0x7E; // a bound is enough for ASCII
    for (;;)
    {
        auto const limit = std::min(columns - cells, static_cast<size_t>(end - p));
        auto const ascii = asciiAhead(p, end, limit);
        p += ascii;
        cells += ascii;
        // The columns are full or the text is at its end.
        if (ascii == limit)
            break;
        char32_t codepoint = 0;
        auto const length = decodeMeasuredSequence(p, end, codepoint);
        auto const width = std::max<size_t>(1, unicode::codepoint_properties::get(codepoint).char_width);
        if (cells + width > columns)
            break;
        p += length;
        cells += width;
        measured.largest = std::max(measured.largest, codepoint);
        measured.last = codepoint;
        measured.lastWidth = static_cast<uint8_t>(width);
        measured.wide = measured.wide || width > 1;
    }
    if (p == begin)
        return {};
    measured.bytes = static_cast<size_t>(p - begin);
    measured.cells = static_cast<uint32_t>(cells);
    if (static_cast<uint8_t>(p[-1]) < 0x80)
    {
        measured.last = static_cast<uint8_t>(p[-1]);
        measured.lastWidth = 1;
    }
    return measured;
}

// The arrays other than the text and the widths for the n cells from the characters' write, and the
// line's content kind.
[[gnu::always_inline]] inline void Line::finishCharacterWrite(ColumnOffset column, size_t from, size_t n, bool wide, GraphicsAttributes const& attributes, uint16_t hyperlink)
{
    auto const continuation = contains(attributes.flags, CellFlag::WideCharContinuation);
    // One test of the rarer arrays for all of them: a line holds them or not (its wide characters
    // have given it a width array), and each test of its own would mispredict as often.
    if (_rare) [[unlikely]]
    {
        if (auto* scales = rareArray<CellScales>())
            std::fill_n(scales + from, n, CellScales::Fresh);
        if (auto* fractions = rareArray<CellFractions>())
            std::fill_n(fractions + from, n, CellFractions::Fresh);
        // A character's first cell holds one code point, a continuation cell none.
        if (auto* counts = rareArray<CodepointCounts>())
            for (size_t k = from; k < from + n; ++k)
                counts[k] = _text.get(k) != 0 ? 1 : 0;
        if (hasImageFragments())
            for (size_t k = from; k < from + n; ++k)
                if (_text.get(k) != 0)
                    removeReplacedFragments(k, 1);
        if (hyperlink != 0 || rareArray<CellHyperlinks>())
            std::fill_n(rareColumn<CellHyperlinks>() + from, n, hyperlink);
    }
    else if (hyperlink != 0) [[unlikely]]
        std::fill_n(rareColumn<CellHyperlinks>() + from, n, hyperlink);
    if (continuation) [[unlikely]]
        markContinuations(from, n);
    writeAttributes(from, n, continuation ? storedForm(attributes) : attributes);

    if (wide || containsAny(attributes.flags, MulticellRowFlags))
        raiseContentKind(LineContentKind::Wide);
    // A trivial line whose cells kept the fill (no attributes of their own) and hold no hyperlink
    // stays trivial: only the others compare the written cells with one beside them.
    else if (contentKind() == LineContentKind::Trivial && (_attributes.active() || hyperlink != 0 || rareArray<CellHyperlinks>()))
        markNonUniformIfCellsDiffer(column, from == 0 ? ColumnOffset::cast_from(n) : ColumnOffset(0));
}

ColumnCount Line::writeCharacters(ColumnOffset column,
                                  std::string_view text,
                                  MeasuredCharacters const& measured,
                                  GraphicsAttributes const& attributes,
                                  uint16_t hyperlink,
                                  LineSpares* spares)
{
    auto const from = cellIndex(column);
    auto const n = size_t { measured.cells };
    KESTRANE_DEBUG_EXPECTS(measured.bytes <= text.size() && from + n <= _cellCount);
    if (n == 0)
        return ColumnCount(0);

    if (measured.largest > 0xFF && !_text.wide())
        _text.widen(_capacity, _cellCount);
    // A width array is written where the line has one or a character needs one; a record of the
    // rarer arrays that a recycled line left serves where there is one.
    auto* widths = measured.wide ? widthColumnTaking(spares) : rareArray<CellWidths>();
    auto wide = measured.wide;
    if (n == measured.lastWidth)
    {
        // One character (each is at least one column wide), mostly a word amid ASCII text: its code
        // point and width are known, so nothing is decoded.
        if (_text.wide())
            storeCharacter(_text.wideData(), widths, from, measured.last, measured.lastWidth);
        else
            storeCharacter(_text.narrowData(), widths, from, measured.last, measured.lastWidth);
    }
    else
    {
        auto const* p = text.data();
        // Text shorter than sixteen bytes is read from a copy with room before it, so that every read
        // of sixteen bytes that ends at its end stays inside.
        char copy[32];
        if (measured.bytes < 16)
        {
            std::memset(copy, 0, sizeof(copy));
            copyBytes(reinterpret_cast<uint8_t*>(copy + 16), p, measured.bytes);
            p = copy + 16;
        }
        auto const* const end = p + measured.bytes;
        auto const to = from + n;
        auto i = from;
        // A character the line cannot take as it is (one the measuring did not tell of) stops the
        // stores: it is written here, into text widened to four bytes and with a width array where
        // it needs them, and the stores go on after it.
        for (;;)
        {
            char32_t stopped = 0;
            i = storeCharactersInto<false>(_text, widths, i, to, p, end, wide, stopped);
            if (stopped == 0) [[likely]]
                break;
            if (!_text.wide())
                _text.widen(_capacity, _cellCount);
            auto const width = std::max<size_t>(1, unicode::codepoint_properties::get(stopped).char_width);
            if (width > 1 && !widths)
                widths = widthColumnTaking(spares);
            storeCharacter(_text.wideData(), widths, i, stopped, static_cast<uint8_t>(width));
            wide = wide || width > 1;
            i += width;
            if (p == end)
                break;
        }
        KESTRANE_DEBUG_EXPECTS(i == to);
    }

    finishCharacterWrite(column, from, n, wide, attributes, hyperlink);
    return ColumnCount::cast_from(n);
}


ColumnCount Line::writeWordAmidAsciiInGeneral(ColumnOffset column,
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
    auto const from = cellIndex(column);
    auto const n = size_t { measured.cells };
    KESTRANE_DEBUG_EXPECTS(measured.bytes == text.size() && from + n <= _cellCount && wordBytes >= 2 && wordBytes <= MaxWordBytes
                           && wordAt + wordBytes <= text.size());
    // The decoding below reads four bytes that end inside the text at the latest.
    if (text.size() < 4) [[unlikely]]
        return writeCharacters(column, text, measured, attributes, hyperlink, spares);

    // The word's characters (at least two bytes each): the last one alone where its bytes are all
    // of the word's, else each one decoded.
    std::array<char32_t, MaxWordBytes / 2> codepoints;
    std::array<uint8_t, MaxWordBytes / 2> widthsOf;
    codepoints[0] = wordLast;
    widthsOf[0] = wordLastWidth;
    size_t count = 1;
    size_t wordCells = wordLastWidth;
    char32_t largest = wordLast;
    auto const lastBytes = size_t { 2 } + (wordLast >= 0x800) + (wordLast >= 0x10000);
    if (lastBytes != wordBytes) [[unlikely]]
    {
        auto const* p = text.data() + wordAt;
        auto const* const wordEnd = p + wordBytes;
        auto const* const end = text.data() + text.size();
        count = 0;
        wordCells = 0;
        largest = 0;
        do
        {
            char32_t codepoint = 0;
            p += decodeMeasuredSequence(p, end, codepoint);
            auto const width = static_cast<uint8_t>(std::max<int>(1, unicode::codepoint_properties::get(codepoint).char_width));
            codepoints[count] = codepoint;
            widthsOf[count] = width;
            ++count;
            wordCells += width;
            largest = std::max(largest, codepoint);
        } while (p < wordEnd);
        KESTRANE_DEBUG_EXPECTS(p == wordEnd);
    }
    KESTRANE_DEBUG_EXPECTS(codepoints[count - 1] == wordLast && widthsOf[count - 1] == wordLastWidth && wordCells + text.size() - wordBytes == n);
    auto const wide = wordCells != count;

    if (largest > 0xFF && !_text.wide())
        _text.widen(_capacity, _cellCount);
    auto* widths = wide ? widthColumnTaking(spares) : rareArray<CellWidths>();
    if (_text.wide())
        storeWordAmidAscii(_text.wideData(), widths, from, text, wordAt, wordBytes, codepoints.data(), widthsOf.data(), count, wordCells);
    else
        storeWordAmidAscii(_text.narrowData(), widths, from, text, wordAt, wordBytes, codepoints.data(), widthsOf.data(), count, wordCells);

    finishCharacterWrite(column, from, n, wide, attributes, hyperlink);
    return ColumnCount::cast_from(n);
}


MeasuredCharacters Line::writeCharactersFilling(ColumnOffset column, std::string_view text, size_t columns, GraphicsAttributes const& attributes, uint16_t hyperlink, LineSpares* spares)
{
    auto const from = cellIndex(column);
    auto const to = from + columns;
    KESTRANE_DEBUG_EXPECTS(columns != 0 && to <= _cellCount && text.size() >= columns);
    auto* widths = rareArray<CellWidths>();
    // The last cell as it is: where a wide character does not fit in it, it gets it back from the
    // stores of the cells before it.
    auto const keptText = _text.get(to - 1);
    auto const keptWidth = widths ? widths[to - 1] : uint8_t { CellWidths::Fresh };

    auto const* p = text.data();
    // Text shorter than sixteen bytes is read from a copy with room before it, as writeCharacters
    // reads it.
    char copy[32];
    if (text.size() < 16)
    {
        std::memset(copy, 0, sizeof(copy));
        copyBytes(reinterpret_cast<uint8_t*>(copy + 16), p, text.size());
        p = copy + 16;
    }
    auto const* const begin = p;
    auto const* const end = p + text.size();
    auto i = from;
    auto wide = false;
    // A character the line cannot take as it is stops the stores, as in writeCharacters; one that
    // does not fit ends the write before it.
    for (;;)
    {
        char32_t stopped = 0;
        i = storeCharactersInto<true>(_text, widths, i, to, p, end, wide, stopped);
        if (stopped == 0)
            break;
        auto const width = std::max<size_t>(1, unicode::codepoint_properties::get(stopped).char_width);
        if (i + width > to)
        {
            p -= stopped < 0x800 ? 2 : stopped < 0x10000 ? 3 : 4;
            break;
        }
        if (!_text.wide())
            _text.widen(_capacity, _cellCount);
        if (width > 1 && !widths)
            widths = widthColumnTaking(spares);
        storeCharacter(_text.wideData(), widths, i, stopped, static_cast<uint8_t>(width));
        wide = wide || width > 1;
        i += width;
        if (i == to)
            break;
    }
    if (i != to)
    {
        if (_text.wide())
            _text.wideData()[to - 1] = keptText;
        else
            _text.narrowData()[to - 1] = static_cast<uint8_t>(keptText);
        if (widths)
            widths[to - 1] = keptWidth;
    }

    auto measured = MeasuredCharacters {};
    auto const n = i - from;
    measured.bytes = static_cast<size_t>(p - begin);
    measured.cells = static_cast<uint32_t>(n);
    measured.wide = wide;
    if (n == 0)
        return measured;
    // The last character, decoded again from its lead byte.
    if (static_cast<uint8_t>(p[-1]) < 0x80)
    {
        measured.last = static_cast<uint8_t>(p[-1]);
        measured.lastWidth = 1;
    }
    else
    {
        auto const* lead = p - 1;
        while ((static_cast<uint8_t>(*lead) & 0xC0) == 0x80)
            --lead;
        char32_t codepoint = 0;
        (void) unicode::decode_whole_sequence(lead, p, codepoint);
        measured.last = codepoint;
        measured.lastWidth = static_cast<uint8_t>(std::max<int>(1, unicode::codepoint_properties::get(codepoint).char_width));
    }
    measured.largest = _text.wide() ? std::max<char32_t>(measured.last, 0x100) : std::max<char32_t>(measured.last, 0x7E);
    finishCharacterWrite(column, from, n, wide, attributes, hyperlink);
    return measured;
}

} // namespace vtengine
