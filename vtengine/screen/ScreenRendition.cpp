// Graphics rendition: the SGR flag table, the parameter walk with extended colours in their colon
// and semicolon forms, and the cell form of the walk that DECCARA applies.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/Sequence.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>

namespace vtengine
{

namespace
{

constexpr CellFlag AllUnderlines = CellFlag::Underline | CellFlag::DoublyUnderlined | CellFlag::CurlyUnderlined
                                   | CellFlag::DottedUnderline | CellFlag::DashedUnderline;
constexpr Color UndefinedColor = Color(0u);

// The number of sub-parameters right after parameter i, within [.., end).
size_t subParametersAfter(SequenceParameters const& parameters, size_t i, size_t end) noexcept
{
    size_t k = 0;
    while (i + 1 + k < end && parameters.isSubParameter(i + 1 + k))
        ++k;
    return k;
}

struct ExtendedColor
{
    Color color;
    size_t consumed; // parameters after the introducer
};

// The colour of an extended colour introducer (38, 48 or 58) at index i.
ExtendedColor extendedColor(SequenceParameters const& parameters, size_t i, size_t end) noexcept
{
    auto const value = [&](size_t k) { return unsigned { parameters.values[k] }; };
    if (!parameters.isSubParameter(i) && i + 1 < end && parameters.isSubParameter(i + 1))
    {
        auto const k = subParametersAfter(parameters, i, end);
        auto const kind = value(i + 1);
        if (kind == 2 && (k == 4 || k == 5))
        {
            auto const r = value(i + k - 2), g = value(i + k - 1), b = value(i + k);
            if (r <= 255 && g <= 255 && b <= 255)
                return { Color(RGBColor(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b))), k };
        }
        else if (kind == 5 && k >= 2 && value(i + 2) <= 255)
            return { Color::indexed(static_cast<uint8_t>(value(i + 2))), k };
        else if (kind == 3 || kind == 4)
            return { UndefinedColor, k };
    }
    // A malformed colour resumes the walk at the second parameter after the last one examined.
    if (i + 1 >= end)
        return { UndefinedColor, 1 };
    auto const kind = value(i + 1);
    if (kind == 5 && i + 2 < end)
        return { Color::indexed(static_cast<uint8_t>(value(i + 2) & 0xFF)), 2 };
    if (kind == 2 && i + 4 < end)
    {
        auto const r = value(i + 2), g = value(i + 3), b = value(i + 4);
        if (r <= 255 && g <= 255 && b <= 255)
            return { Color(RGBColor(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b))), 4 };
        return { UndefinedColor, 5 };
    }
    return { UndefinedColor, 2 };
}

// What SGR 4 with one sub-parameter stands for.
unsigned underlineStyleCode(unsigned style) noexcept
{
    switch (style)
    {
        case 0: return 24;
        case 2: return 21;
        case 3: return 30;
        case 4: return 31;
        case 5: return 32;
        default: return 4;
    }
}

// Applies the walk to one target: the cursor's rendition, or a cell's attributes (DECCARA).
template <typename SetFlags, typename SetColor>
void walkRendition(SequenceParameters const& parameters, size_t first, size_t end, SetFlags setFlags, SetColor setColor)
{
    for (auto i = first; i < end; ++i)
    {
        auto const v = unsigned { parameters.values[i] };
        switch (v)
        {
            case 0:
            case 1:
            case 2:
            case 3:
            case 5:
            case 6:
            case 7:
            case 8:
            case 9:
            case 21:
            case 22:
            case 23:
            case 24:
            case 25:
            case 27:
            case 28:
            case 29:
            case 51:
            case 53:
            case 54:
            case 55: setFlags(v); break;
            case 4:
                if (!parameters.isSubParameter(i) && subParametersAfter(parameters, i, end) == 1)
                {
                    setFlags(underlineStyleCode(parameters.values[i + 1]));
                    ++i;
                }
                else
                    setFlags(4);
                break;
            case 30: case 31: case 32: case 33: case 34: case 35: case 36: case 37:
                setColor(SgrColorTarget::Foreground, Color::indexed(static_cast<uint8_t>(v - 30)));
                break;
            case 39: setColor(SgrColorTarget::Foreground, DefaultColor); break;
            case 90: case 91: case 92: case 93: case 94: case 95: case 96: case 97:
                setColor(SgrColorTarget::Foreground, Color::bright(static_cast<uint8_t>(v - 90)));
                break;
            case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 47:
                setColor(SgrColorTarget::Background, Color::indexed(static_cast<uint8_t>(v - 40)));
                break;
            case 49: setColor(SgrColorTarget::Background, DefaultColor); break;
            case 100: case 101: case 102: case 103: case 104: case 105: case 106: case 107:
                setColor(SgrColorTarget::Background, Color::bright(static_cast<uint8_t>(v - 100)));
                break;
            case 38:
            case 48:
            case 58: {
                auto const [color, consumed] = extendedColor(parameters, i, end);
                auto const target = v == 38 ? SgrColorTarget::Foreground : v == 48 ? SgrColorTarget::Background : SgrColorTarget::Underline;
                setColor(target, color);
                i += consumed;
                break;
            }
            default: break;
        }
    }
}

void setColorOf(GraphicsAttributes& attributes, SgrColorTarget target, Color color) noexcept
{
    switch (target)
    {
        case SgrColorTarget::Foreground: attributes.foregroundColor = color; break;
        case SgrColorTarget::Background: attributes.backgroundColor = color; break;
        case SgrColorTarget::Underline: attributes.underlineColor = color; break;
    }
}

constexpr CellFlag renditionFlags(unsigned code, CellFlag flags) noexcept
{
    using enum CellFlag;
    switch (code)
    {
        case 0: return None;
        case 1: return flags | Bold;
        case 2: return flags | Faint;
        case 3: return flags | Italic;
        case 4: return without(flags, DoublyUnderlined | CurlyUnderlined | DottedUnderline | DashedUnderline) | Underline;
        case 5: return without(flags, RapidBlinking) | Blinking;
        case 6: return without(flags, Blinking) | RapidBlinking;
        case 7: return flags | Inverse;
        case 8: return flags | Hidden;
        case 9: return flags | CrossedOut;
        case 21: return without(flags, CurlyUnderlined | DottedUnderline | DashedUnderline) | DoublyUnderlined;
        case 22: return without(flags, Bold | Faint);
        case 23: return without(flags, Italic);
        case 24: return without(flags, AllUnderlines);
        case 25: return without(flags, Blinking | RapidBlinking);
        case 27: return without(flags, Inverse);
        case 28: return without(flags, Hidden);
        case 29: return without(flags, CrossedOut);
        case 30: return without(flags, DoublyUnderlined | DottedUnderline | DashedUnderline) | CurlyUnderlined;
        case 31: return without(flags, DoublyUnderlined | CurlyUnderlined | DashedUnderline) | DottedUnderline;
        case 32: return without(flags, DoublyUnderlined | CurlyUnderlined | DottedUnderline) | DashedUnderline;
        case 51: return flags | Framed;
        case 53: return flags | Overline;
        case 54: return without(flags, Framed);
        case 55: return without(flags, Overline);
        default: return flags;
    }
}

// One SGR code without sub-parameters as a step on the rendition's four words (the three colours,
// then the flags): the words are masked with keep, then set's bits are added. Every code below
// StepCount has one (an extended colour introducer's is what it does alone: it sets an undefined
// colour); the others keep everything.
struct RenditionStep
{
    std::array<uint32_t, 4> keep { ~0u, ~0u, ~0u, ~0u };
    std::array<uint32_t, 4> set {};
};

constexpr size_t StepCount = 108;
constexpr size_t FlagsWord = 3;

// One entry more than the codes: the step of every code past them, which keeps everything.
constexpr std::array<RenditionStep, StepCount + 1> makeRenditionSteps() noexcept
{
    std::array<RenditionStep, StepCount + 1> steps {};
    auto const color = [&](unsigned code, size_t word, Color value) {
        steps[code].keep[word] = 0;
        steps[code].set[word] = value.content;
    };
    // The flag codes of the walk: renditionFlags(code, x) is (x & keep) | set for every x.
    for (unsigned const code: { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 21, 22, 23, 24, 25, 27, 28, 29, 51, 53, 54, 55 })
    {
        steps[code].set[FlagsWord] = static_cast<uint32_t>(renditionFlags(code, CellFlag::None));
        steps[code].keep[FlagsWord] = static_cast<uint32_t>(renditionFlags(code, static_cast<CellFlag>(~0u)));
    }
    for (size_t word = 0; word < FlagsWord; ++word)
        color(0, word, DefaultColor);
    for (unsigned k = 0; k < 8; ++k)
    {
        color(30 + k, 0, Color::indexed(static_cast<uint8_t>(k)));
        color(40 + k, 1, Color::indexed(static_cast<uint8_t>(k)));
        color(90 + k, 0, Color::bright(static_cast<uint8_t>(k)));
        color(100 + k, 1, Color::bright(static_cast<uint8_t>(k)));
    }
    color(39, 0, DefaultColor);
    color(49, 1, DefaultColor);
    color(38, 0, UndefinedColor);
    color(48, 1, UndefinedColor);
    color(58, 2, UndefinedColor);
    return steps;
}

constexpr auto RenditionSteps = makeRenditionSteps();

static_assert(sizeof(GraphicsAttributes) == 4 * sizeof(uint32_t) && offsetof(GraphicsAttributes, flags) == FlagsWord * sizeof(uint32_t));

void applyStep(GraphicsAttributes& attributes, RenditionStep const& step) noexcept
{
    auto words = std::bit_cast<std::array<uint32_t, 4>>(attributes);
    for (size_t k = 0; k < words.size(); ++k)
        words[k] = (words[k] & step.keep[k]) | step.set[k];
    attributes = std::bit_cast<GraphicsAttributes>(words);
}

// 38, 48 or 58, without a branch: which code comes next is as random as the stream. They are bits
// 0, 10 and 20 above 38.
constexpr bool isExtendedColorIntroducer(unsigned code) noexcept
{
    auto const above = code - 38u;
    return (above <= 20u) & (((0x100401u >> (above & 31u)) & 1u) != 0);
}

// The colour of an extended colour in its semicolon form as the whole of n values: 38;5;n, 48;5;n,
// 38;2;r;g;b or 48;2;r;g;b with components up to 255. UndefinedColor, which none of them gives, for
// any other form.
[[gnu::always_inline]] inline Color semicolonColor(uint16_t const* values, size_t n) noexcept
{
    if (n == 3 && values[1] == 5)
        return Color::indexed(static_cast<uint8_t>(values[2] & 0xFF));
    if (n == 5 && values[1] == 2 && values[2] <= 255 && values[3] <= 255 && values[4] <= 255)
        return Color(RGBColor(static_cast<uint8_t>(values[2]), static_cast<uint8_t>(values[3]), static_cast<uint8_t>(values[4])));
    return UndefinedColor;
}

// The colour of 38 (foreground) or 48 (background). After one code (1;38;5;n) this branch measured
// cheaper than the branch-free pick below, in instructions and in mispredicts, so both stay.
[[gnu::always_inline]] inline void setIntroducedColor(GraphicsAttributes& attributes, unsigned introducer, Color color) noexcept
{
    if (introducer == 38)
        attributes.foregroundColor = color;
    else
        attributes.backgroundColor = color;
}

// The colour word of 38 (foreground) or 48 (background), picked without a branch: which of them
// comes next is as random as the stream.
[[gnu::always_inline]] inline Color* introducedColor(GraphicsAttributes& attributes, unsigned introducer) noexcept
{
    return introducer == 48 ? &attributes.backgroundColor : &attributes.foregroundColor;
}

// A code of the step table that is no extended colour introducer.
constexpr bool isStepCode(unsigned code) noexcept
{
    return code < StepCount && !isExtendedColorIntroducer(code);
}

// Several codes, among them extended colours in the forms applyCommonRendition takes
// (1;38;2;r;g;b): each as the walk takes it. A form of an extended colour that the walk sets to an
// undefined colour, or SGR 58, leaves the whole sequence to the walk (false, nothing changed).
bool applySeveralCodes(SequenceParameters const& parameters, GraphicsAttributes& attributes) noexcept
{
    auto const count = size_t { parameters.count };
    auto const& values = parameters.values;
    auto result = attributes;
    for (size_t i = 0; i < count; ++i)
    {
        auto const code = unsigned { values[i] };
        if (!isExtendedColorIntroducer(code))
        {
            if (code < StepCount)
                applyStep(result, RenditionSteps[code]);
            continue;
        }
        if (code == 58 || i + 2 >= count)
            return false;
        auto& target = code == 38 ? result.foregroundColor : result.backgroundColor;
        if (values[i + 1] == 5)
        {
            target = Color::indexed(static_cast<uint8_t>(values[i + 2] & 0xFF));
            i += 2;
            continue;
        }
        if (values[i + 1] != 2 || i + 4 >= count || values[i + 2] > 255 || values[i + 3] > 255 || values[i + 4] > 255)
            return false;
        target = Color(RGBColor(static_cast<uint8_t>(values[i + 2]), static_cast<uint8_t>(values[i + 3]), static_cast<uint8_t>(values[i + 4])));
        i += 4;
    }
    attributes = result;
    return true;
}

// The common forms, for parameters without sub-parameters, applied without the general walk: one
// code or none, two codes of the step table, and an extended colour in its semicolon form (38;5;n,
// 48;5;n, 38;2;r;g;b or 48;2;r;g;b with components up to 255) alone or after one such code. False
// (and nothing changed) for any other form, which selectOtherGraphicRendition takes.
[[gnu::always_inline]] inline bool applyCommonRendition(SequenceParameters const& parameters, GraphicsAttributes& attributes) noexcept
{
    KESTRANE_DEBUG_EXPECTS(parameters.subParameterMask == 0);
    auto const count = size_t { parameters.count };
    auto const& values = parameters.values;
    // One code or none (SGR 0), the most frequent forms: one step, without a branch on which of them
    // it is (none, a flag, a colour, an extended colour introducer alone or a code past the table).
    if (count <= 1)
    {
        auto const code = unsigned { values[0] } & (0u - unsigned { count != 0 });
        applyStep(attributes, RenditionSteps[std::min(size_t { code }, StepCount)]);
        return true;
    }
    // Each other common form has a count of its own: one jump to its steps, instead of a test of
    // every form before it.
    auto const first = unsigned { values[0] };
    switch (count)
    {
        case 2:
            // Two codes (31;42, 0;1).
            if (isStepCode(first) && isStepCode(values[1]))
            {
                auto result = attributes;
                applyStep(result, RenditionSteps[first]);
                applyStep(result, RenditionSteps[values[1]]);
                attributes = result;
                return true;
            }
            break;
        case 3:
            // 38;5;n and 48;5;n. The count's jump told the form from 38;2;r;g;b: no test here
            // follows which of them the stream sends.
            if (((first == 38) | (first == 48)) & (values[1] == 5))
            {
                *introducedColor(attributes, first) = Color::indexed(static_cast<uint8_t>(values[2] & 0xFF));
                return true;
            }
            break;
        case 5:
            // 38;2;r;g;b and 48;2;r;g;b with components up to 255.
            if (((first == 38) | (first == 48)) & (values[1] == 2))
            {
                // The components one load each: the parser has just stored them one by one, and a
                // wider load over several of those stores waits for them to reach the cache. A
                // component past 255 has a bit above the low byte in the three together.
                auto const red = unsigned { values[2] };
                auto const green = unsigned { values[3] };
                auto const blue = unsigned { values[4] };
                if ((red | green | blue) > 0xFF) [[unlikely]]
                    return false;
                auto const rgb = RGBColor(static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue));
                *introducedColor(attributes, first) = Color(rgb);
                return true;
            }
            break;
        case 4:
        case 6:
            // One code before an extended colour (1;38;2;r;g;b, 1;38;5;n).
            if (isStepCode(first) && (values[1] == 38 || values[1] == 48))
            {
                auto const color = semicolonColor(values.data() + 1, count - 1);
                if (color == UndefinedColor)
                    return false;
                applyStep(attributes, RenditionSteps[first]);
                setIntroducedColor(attributes, values[1], color);
                return true;
            }
            break;
        default: break;
    }
    return false;
}

} // namespace

CellFlag applyGraphicsRendition(unsigned code, CellFlag flags) noexcept
{
    return renditionFlags(code, flags);
}

void Screen::selectGraphicRendition(Sequence const& sequence)
{
    auto const& parameters = sequence.parameters();
    if (parameters.subParameterMask == 0 && applyCommonRendition(parameters, _cursor.graphicsRendition))
        return;
    selectOtherGraphicRendition(sequence);
}

void Screen::selectPlainGraphicRendition(Sequence const& sequence)
{
    if (applyCommonRendition(sequence.parameters(), _cursor.graphicsRendition))
        return;
    selectOtherGraphicRendition(sequence);
}

// Out of line, so that the common forms before it need no stack frame.
void Screen::selectOtherGraphicRendition(Sequence const& sequence)
{
    auto const& parameters = sequence.parameters();
    auto& rendition = _cursor.graphicsRendition;
    if (parameters.subParameterMask == 0 && applySeveralCodes(parameters, rendition))
        return;
    walkRendition(
        parameters, 0, parameters.count,
        [&rendition](unsigned code) {
            if (code == 0)
                rendition = GraphicsAttributes {};
            else
                rendition.flags = renditionFlags(code, rendition.flags);
        },
        [&rendition](SgrColorTarget target, Color color) { setColorOf(rendition, target, color); });
}

void Screen::applyCellRendition(CellReference cell, Sequence const& sequence)
{
    auto attributes = cell.attributes();
    auto const end = sequence.parameterCount();
    // Code 0 clears the cell's rendition flags; the layout flags stay, so that a wide character
    // keeps its continuation cells.
    auto const setFlags = [&](unsigned code) {
        auto const layout = attributes.flags & LayoutFlags;
        attributes.flags = code == 0 ? layout : (applyGraphicsRendition(code, attributes.flags) | layout);
    };
    if (end <= 4)
        setFlags(0);
    else
        walkRendition(sequence.parameters(), 4, end, setFlags,
                      [&](SgrColorTarget target, Color color) { setColorOf(attributes, target, color); });
    cell.setAttributes(attributes);
}

} // namespace vtengine
