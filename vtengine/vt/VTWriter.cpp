/*
 * Serialises grid lines as terminal escape text. writeLine walks a line column by column, queues a
 * cell's boldness and colours through sgrAdd and setColor, and passes its text to write, which
 * calls sgrFlush first so that the attributes precede the text they apply to. The pending list and
 * the list sent last are shared state that carries over from line to line. A line's closing reset
 * is merely queued, so after the last line the caller needs sgrFlush to get it out.
 */
#include <vtengine/vt/VTWriter.h>

#include <unicode/utf8.h>
#include <unicode/width.h>

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <span>

namespace vtengine
{

namespace
{

// A pending list of this many parameters is sent at once; an extended colour is never split, so
// the list may reach one more before it goes.
constexpr std::size_t SgrFlushThreshold = 16;
constexpr std::size_t MaxPendingWithExtended = 17;

// The reset that ends every line.
constexpr uint32_t SgrReset = 0;
constexpr uint32_t SgrBold = 1;
constexpr uint32_t SgrNormalIntensity = 22;

constexpr std::string_view CursorForward = "\x1b[C";

// The natural width of a cell's code points, at least 1.
int graphemeWidth(std::u32string_view codepoints)
{
    // Without the floor of 1, a one-column cell whose cluster has width 0 would fail the width
    // test in writeTextSizing and go out as OSC 66.
    return std::max(unicode::grapheme_cluster_width(codepoints), 1);
}

std::string toUtf8(std::u32string_view codepoints)
{
    auto text = std::string();
    unicode::appendUtf8(std::span(codepoints.data(), codepoints.size()), std::back_inserter(text));
    return text;
}

} // namespace

VTWriter::VTWriter(std::ostream& output):
    _sink([&output](char const* data, std::size_t size) { output.write(data, static_cast<std::streamsize>(size)); })
{
}

VTWriter::VTWriter(std::vector<char>& output):
    _sink([&output](char const* data, std::size_t size) { output.insert(output.end(), data, data + size); })
{
}

void VTWriter::write(std::string_view text)
{
    sgrFlush();
    _sink(text.data(), text.size());
}

void VTWriter::write(char32_t codepoint)
{
    write(std::string_view(toUtf8(std::u32string_view(&codepoint, 1))));
}

void VTWriter::sgrAdd(uint32_t parameter)
{
    if (parameter == SgrReset)
    {
        // A reset cancels what comes before it, so unsent parameters are dropped: 1;31 followed by
        // 0 leaves just 0.
        _pending.clear();
        _pending.push_back(SgrReset);
        _pendingEndsInExtendedColor = false;
        return;
    }
    // A run of equal parameters collapses into one.
    if (!_pending.empty() && !_pendingEndsInExtendedColor && _pending.back() == parameter)
        return;
    _pending.push_back(parameter);
    _pendingEndsInExtendedColor = false;
    if (_pending.size() >= SgrFlushThreshold)
        sgrFlush();
}

void VTWriter::sgrAddExtended(std::initializer_list<uint32_t> parameters)
{
    // Flushing first keeps the joined list within 17: five parameters fit behind at most 12
    // pending ones, three behind at most 14.
    if (_pending.size() > MaxPendingWithExtended - parameters.size())
        sgrFlush();
    _pending.insert(_pending.end(), parameters);
    // After 38;5;22 the last value is a palette index, so a following 22 for normal intensity must
    // still be queued.
    _pendingEndsInExtendedColor = true;
}

void VTWriter::sgrFlush()
{
    if (_pending.empty())
        return;
    // Neighbouring cells that both queue 1;31;49 yield one sequence, because the second list
    // equals the one already in force.
    if (_pending != _lastSent)
    {
        auto text = std::string("\x1b[");
        if (_pending != std::vector<uint32_t> { SgrReset })
            fmt::format_to(std::back_inserter(text), "{}", fmt::join(_pending, ";"));
        text += 'm';
        _sink(text.data(), text.size());
    }
    // The content of a moved-from vector is unspecified, hence the explicit clear.
    _lastSent = std::move(_pending);
    _pending.clear();
    _pendingEndsInExtendedColor = false;
}

void VTWriter::setColor(Color color, uint32_t base, uint32_t brightBase, uint32_t extended, uint32_t defaultParameter)
{
    switch (color.type())
    {
        case ColorType::Default: sgrAdd(defaultParameter); break;
        case ColorType::Bright: sgrAdd(brightBase + color.index()); break;
        // The first eight indices use the short form, the rest the extended one: as a foreground,
        // index 3 gives 33 and index 200 gives 38;5;200.
        case ColorType::Indexed:
            if (color.index() < 8)
                sgrAdd(base + color.index());
            else
                sgrAddExtended({ extended, 5, color.index() });
            break;
        case ColorType::RGB: {
            auto const rgb = color.rgb();
            sgrAddExtended({ extended, 2, rgb.red, rgb.green, rgb.blue });
            break;
        }
        // Nothing is queued, so the colour already in force at the receiver stays.
        case ColorType::Undefined: break;
    }
}

void VTWriter::setForeground(Color color)
{
    setColor(color, 30, 90, 38, 39);
}

void VTWriter::setBackground(Color color)
{
    setColor(color, 40, 100, 48, 49);
}

std::optional<std::string> VTWriter::writeTextSizing(Line const& line, ColumnOffset column)
{
    auto const scale = unsigned { line.scaleAt(column) };
    auto const fraction = line.fractionAt(column);
    // The fraction packs four fields, lowest bits first: four bits each for numerator and
    // denominator, then two each for vertical and horizontal. 0x21 means n=1, d=2.
    auto const numerator = fraction & 0xFu;
    auto const denominator = fraction >> 4 & 0xFu;
    auto const vertical = fraction >> 8 & 0x3u;
    auto const horizontal = fraction >> 10 & 0x3u;
    auto const width = unsigned { line.widthAt(column) };
    auto codepoints = std::u32string();
    line.appendCodepoints(column, codepoints);
    auto const natural = static_cast<unsigned>(graphemeWidth(codepoints));

    if (scale <= 1 && fraction == 0 && width <= natural)
        return std::nullopt;

    // A scale of 0 counts as 1, which also keeps the division below from dividing by zero.
    auto const effectiveScale = std::max(scale, 1u);
    auto items = std::vector<std::string>();
    // The w item is the width before scaling. It is left out when a single code point fills its
    // natural width times the scale: a one-column letter at scale 2 and width 4 needs w=2, at
    // width 2 only s=2.
    if (!(codepoints.size() == 1 && width == natural * effectiveScale))
        items.push_back(fmt::format("w={}", width / effectiveScale));
    if (scale > 1)
        items.push_back(fmt::format("s={}", scale));
    if (numerator != 0)
        items.push_back(fmt::format("n={}", numerator));
    if (denominator != 0)
        items.push_back(fmt::format("d={}", denominator));
    if (vertical != 0)
        items.push_back(fmt::format("v={}", vertical));
    if (horizontal != 0)
        items.push_back(fmt::format("h={}", horizontal));
    return fmt::format("\x1b]66;{};{}\x07", fmt::join(items, ":"), toUtf8(codepoints));
}

void VTWriter::writeLine(Line const& line)
{
    if (line.isUniform())
    {
        auto const& fill = line.fillAttributes();
        sgrAdd(contains(fill.flags, CellFlag::Bold) ? SgrBold : SgrNormalIntensity);
        setForeground(fill.foregroundColor);
        setBackground(fill.backgroundColor);
        write(std::string(static_cast<std::size_t>(boxed::unbox(line.size())), ' '));
        sgrAdd(SgrReset);
        return;
    }

    auto skip = 0;
    auto codepoints = std::u32string();
    for (auto column = ColumnOffset(0); column < ColumnOffset(boxed::unbox(line.size())); ++column)
    {
        auto const attributes = line.attributesAt(column);
        // skip counts the columns that the text just written still covers. A two-column character
        // sets it to 2, its own column takes one off, and the continuation cell uses up the other.
        // A continuation cell reached with skip at 0 has no such text before it and is written
        // like any other cell, or the columns after it would shift left.
        if (contains(attributes.flags, CellFlag::WideCharContinuation) && skip > 0)
        {
            --skip;
            continue;
        }
        // The rows below a multi-cell block: step over them so the scaled text stays visible.
        if (contains(attributes.flags, CellFlag::MulticellContinuation))
        {
            write(CursorForward);
            skip = 0;
            continue;
        }
        // Non-bold is stated explicitly as 22, since bold from an earlier cell would otherwise
        // stay in force.
        sgrAdd(contains(attributes.flags, CellFlag::Bold) ? SgrBold : SgrNormalIntensity);
        setForeground(attributes.foregroundColor);
        setBackground(attributes.backgroundColor);
        if (line.codepointCountAt(column) == 0)
        {
            // An empty cell still needs a space, which paints its background and advances the
            // cursor.
            write(" ");
            skip = 0;
            continue;
        }
        if (auto const sized = writeTextSizing(line, column))
        {
            write(*sized);
            skip = line.widthAt(column);
        }
        else
        {
            codepoints.clear();
            line.appendCodepoints(column, codepoints);
            write(std::string_view(toUtf8(codepoints)));
            // The cell's width caps the count, so a cluster naturally wider than its cell does not
            // swallow columns beyond it.
            skip = std::min(int { line.widthAt(column) }, graphemeWidth(codepoints));
        }
        --skip;
    }
    // The reset travels with whatever is written next, for example as 0;22;39;49 before the first
    // cell of another line.
    sgrAdd(SgrReset);
}

} // namespace vtengine
