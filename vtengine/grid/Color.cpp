/*
 * Parses colours from text, writes them as text, and computes luminance, contrast and mixes. There
 * are two parsing paths: the RGBColor and RGBAColor text conversions go through
 * hexValueOfWholeText and ignore text they cannot read, while parseColor picks a grammar by prefix
 * and returns nullopt on failure. In the arithmetic, relativeLuminance reads channels through a
 * table built on first use, contrastRatio compares two luminances, and mixWithMinimumContrast uses
 * both with mix to search for a blend that keeps enough contrast.
 */
#include <vtengine/grid/Color.h>

#include <support/Hex.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vtengine
{

namespace
{

constexpr std::array<std::string_view, 8> BasicColorNames = {
    "black", "red", "green", "yellow", "blue", "magenta", "cyan", "white",
};

// Has one entry more than BrightColorNames, so to_string(Color) gives "bright-DEFAULT" for index 8
// and "?" from 9 on.
constexpr std::array<std::string_view, 9> BrightColorTexts = {
    "bright-black", "bright-red",  "bright-green", "bright-yellow",  "bright-blue",
    "bright-magenta", "bright-cyan", "bright-white", "bright-DEFAULT",
};

// The enumerator names, capitals as they are.
constexpr std::array<std::string_view, 8> BrightColorNames = {
    "bright-black", "bright-red", "bright-Green", "bright-Yellow", "bright-blue", "bright-magenta", "bright-cyan", "bright-white",
};

constexpr bool isCSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Converts text the way a 32-bit strtoul in base 16 does (leading white space, a sign, an optional
// "0x" prefix; a magnitude beyond 32 bits saturates, a minus sign negates modulo 2^32) and gives the
// value only when every character was consumed. Written out because unsigned long is 64 bits wide on
// some platforms and 32 on others.
std::optional<uint32_t> hexValueOfWholeText(std::string_view text) noexcept
{
    size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    {
        negative = text[i] == '-';
        ++i;
    }
    // The prefix is skipped only when a hex digit follows it. For a bare "0x" the loop below reads
    // the "0" and stops at the "x", so the whole-text check rejects it.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')
        && support::hexDigitValue(text[i + 2]) >= 0)
        i += 2;
    auto const firstDigit = i;
    uint64_t magnitude = 0;
    bool overflow = false;
    while (i < text.size() && support::hexDigitValue(text[i]) >= 0)
    {
        magnitude = magnitude * 16 + static_cast<uint64_t>(support::hexDigitValue(text[i]));
        // Clamping after each digit keeps the 64-bit magnitude from wrapping, however long the
        // text is.
        if (magnitude > 0xFFFFFFFFu)
        {
            overflow = true;
            magnitude = 0xFFFFFFFFu;
        }
        ++i;
    }
    if (i == firstDigit || i != text.size())
        return std::nullopt;
    if (overflow)
        return 0xFFFFFFFFu;
    auto const value = static_cast<uint32_t>(magnitude);
    return negative ? static_cast<uint32_t>(0u - value) : value;
}

std::optional<RGBColor> rgbOfText(std::string_view text) noexcept
{
    std::optional<RGBColor> result;
    if (text.size() == 7 && text[0] == '#')
        if (auto const value = hexValueOfWholeText(text.substr(1)))
            result = RGBColor::fromValue(*value);
    if (text.size() >= 3 && text.starts_with("0x"))
        if (auto const value = hexValueOfWholeText(text.substr(2)))
            result = RGBColor::fromValue(*value);
    return result;
}

// Empty text gives no pieces, but neighbouring or trailing slashes give empty ones: "ff//0" yields
// "ff", "" and "0".
std::vector<std::string_view> splitAtSlash(std::string_view text)
{
    std::vector<std::string_view> pieces;
    if (text.empty())
        return pieces;
    size_t start = 0;
    while (true)
    {
        auto const slash = text.find('/', start);
        if (slash == std::string_view::npos)
        {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
}

// Scales one to four hex digits to 16 bits, relative to the largest value of that length, and
// keeps the high byte. "8" becomes 8 * 65535 / 15 = 34952 = 0x8888 and so 0x88; "f" becomes 0xFF.
std::optional<uint8_t> scaledHexChannel(std::string_view piece) noexcept
{
    if (piece.empty() || piece.size() > 4)
        return std::nullopt;
    uint32_t value = 0;
    for (auto const c: piece)
    {
        auto const digit = support::hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    // With four digits the product peaks at 65535 * 65535 = 4294836225, which just fits in 32
    // bits; the length check above keeps it there.
    auto const maximum = (uint32_t { 1 } << (4 * piece.size())) - 1;
    return static_cast<uint8_t>((value * 65535u / maximum) >> 8);
}

// Only the first nine fraction digits are read.
constexpr size_t MaxIntensityFractionDigits = 9;

// Reads a decimal from 0 to 1 and rounds it to 0..255: ".5" gives 127.5 and so 128. Either side of
// the point may be empty but not both, and a value above 1 is rejected, not clamped.
std::optional<uint8_t> intensityChannel(std::string_view piece) noexcept
{
    auto const point = piece.find('.');
    auto const integerPart = piece.substr(0, point);
    auto fraction = point == std::string_view::npos ? std::string_view {} : piece.substr(point + 1);
    fraction = fraction.substr(0, std::min(fraction.size(), MaxIntensityFractionDigits));
    if (integerPart.empty() && fraction.empty())
        return std::nullopt;

    uint64_t integer = 0;
    for (auto const c: integerPart)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Giving up past 32 bits keeps a long digit string from wrapping round to a small number
        // that would pass the range check.
        integer = integer * 10 + static_cast<uint64_t>(c - '0');
        if (integer > 0xFFFFFFFFu)
            return std::nullopt;
    }
    uint64_t fractionValue = 0;
    double fractionScale = 1.0;
    for (auto const c: fraction)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        fractionValue = fractionValue * 10 + static_cast<uint64_t>(c - '0');
        fractionScale *= 10.0;
    }
    auto const intensity = static_cast<double>(integer) + static_cast<double>(fractionValue) / fractionScale;
    if (intensity < 0.0 || intensity > 1.0)
        return std::nullopt;
    return static_cast<uint8_t>(std::round(intensity * 255.0));
}

// Yields a colour only from exactly three components that channelOf accepts; empty pieces are left
// for channelOf to reject.
template <typename ChannelParser>
std::optional<RGBColor> parseComponentList(std::string_view list, ChannelParser channelOf)
{
    auto const pieces = splitAtSlash(list);
    if (pieces.size() != 3)
        return std::nullopt;
    auto const r = channelOf(pieces[0]);
    auto const g = channelOf(pieces[1]);
    auto const b = channelOf(pieces[2]);
    if (!r || !g || !b)
        return std::nullopt;
    return RGBColor(*r, *g, *b);
}

std::optional<RGBColor> parseHashForm(std::string_view digits) noexcept
{
    auto const length = digits.size();
    if (length != 3 && length != 6 && length != 9 && length != 12)
        return std::nullopt;
    auto const n = length / 3;
    std::array<uint8_t, 3> channels {};
    for (size_t k = 0; k < 3; ++k)
    {
        uint32_t value = 0;
        for (auto const c: digits.substr(k * n, n))
        {
            auto const digit = support::hexDigitValue(c);
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        // Aligns the digits to the top of 16 bits and keeps the high byte, so short forms are
        // padded with zeros, not scaled: "f" is 0xF << 12 = 0xF000 and gives 0xF0, where
        // scaledHexChannel gives 0xFF. Of three digits the last is dropped: 0xABC gives 0xAB.
        channels[k] = static_cast<uint8_t>((value << (16 - 4 * n)) >> 8);
    }
    return RGBColor(channels[0], channels[1], channels[2]);
}

} // namespace

RGBColor::RGBColor(std::string_view text) noexcept
{
    if (auto const parsed = rgbOfText(text))
        *this = *parsed;
}

// Unreadable text leaves the current colour unchanged, with no sign of the failure to the caller.
RGBColor& RGBColor::operator=(std::string_view text) noexcept
{
    if (auto const parsed = rgbOfText(text))
        *this = *parsed;
    return *this;
}

RGBAColor& RGBAColor::operator=(std::string_view text) noexcept
{
    if (text.size() == 9 && text[0] == '#')
        if (auto const converted = hexValueOfWholeText(text.substr(1)))
            value = *converted;
    return *this;
}

std::string to_string(Color color)
{
    switch (color.type())
    {
        case ColorType::Default: return "default";
        case ColorType::Bright:
            return color.index() < BrightColorTexts.size() ? std::string(BrightColorTexts[color.index()]) : "?";
        case ColorType::Indexed: return fmt::format("{}", color.index());
        case ColorType::RGB: return to_quoted_string(color.rgb());
        case ColorType::Undefined: break;
    }
    return "?";
}

std::string to_string(RGBColor color)
{
    return fmt::format("#{:02X}{:02X}{:02X}", color.red, color.green, color.blue);
}

std::string to_quoted_string(RGBColor color)
{
    return fmt::format("'{}'", to_string(color));
}

// Adds the quotes itself, unlike the RGBColor overload, which leaves them to to_quoted_string.
std::string to_string(RGBAColor color)
{
    return fmt::format("'#{:02X}{:02X}{:02X}{:02X}'", color.red(), color.green(), color.blue(), color.alpha());
}

std::string to_string(IndexedColor color)
{
    auto const value = static_cast<uint8_t>(color);
    if (value < BasicColorNames.size())
        return std::string(BasicColorNames[value]);
    if (color == IndexedColor::Default)
        return "DEFAULT";
    return fmt::format("IndexedColor:{}", value);
}

std::string to_string(BrightColor color)
{
    auto const value = static_cast<uint8_t>(color);
    if (value < BrightColorNames.size())
        return std::string(BrightColorNames[value]);
    return fmt::format("BrightColor:{}", value);
}

std::optional<RGBColor> parseColor(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    // The two prefixes already differ in their fourth character, so the order of these tests does
    // not matter. The "0x" form is not accepted here.
    if (text.starts_with("rgb:"))
        return parseComponentList(text.substr(4), scaledHexChannel);
    if (text.starts_with("rgbi:"))
        return parseComponentList(text.substr(5), intensityChannel);
    if (text[0] == '#')
        return parseHashForm(text.substr(1));
    return std::nullopt;
}

std::array<double, 256> const& srgbToLinearTable()
{
    // Built on the first call; initialising a local static is thread-safe, and later calls return
    // the same table.
    static auto const table = [] {
        std::array<double, 256> values {};
        for (size_t i = 0; i < values.size(); ++i)
        {
            // The sRGB curve is linear near black and a power curve above 0.04045. Channel value
            // 10 (10 / 255 = 0.0392) is the last on the linear part.
            auto const x = static_cast<double>(i) / 255.0;
            values[i] = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        }
        return values;
    }();
    return table;
}

double relativeLuminance(RGBColor color) noexcept
{
    auto const& table = srgbToLinearTable();
    return table[color.green] * 0.7152 + table[color.red] * 0.2126 + table[color.blue] * 0.0722;
}

double contrastRatio(double luminance1, double luminance2) noexcept
{
    // Putting the larger luminance on top makes the argument order irrelevant. The result runs
    // from 1 for equal luminances to 1.05 / 0.05 = 21 for white against black.
    return (std::max(luminance1, luminance2) + 0.05) / (std::min(luminance1, luminance2) + 0.05);
}

double contrastRatio(RGBColor a, RGBColor b) noexcept
{
    return contrastRatio(relativeLuminance(a), relativeLuminance(b));
}

// A weight of 0 gives a and 1 gives b; weights outside that range extrapolate, so 100 and 200 at t
// = 1.5 give 250.
uint8_t mixChannel(uint8_t a, uint8_t b, float t) noexcept
{
    auto const fa = static_cast<float>(a);
    auto const fb = static_cast<float>(b);
    float x = 0.0f;
    if (a == 0 || b == 0)
        x = (1.0f - t) * fa + t * fb;
    else if (t == 1.0f)
        x = fb;
    else
    {
        // One fused multiply-add, then never past b on the side t points to.
        auto const y = std::fmaf(t, fb - fa, fa);
        x = ((t > 1.0f) == (fb > fa)) ? std::max(y, fb) : std::min(y, fb);
    }
    // The clamp must come before the cast, because converting a float outside the range of uint8_t
    // is undefined. The cast drops the fraction: 0 and 255 at t = 0.5 give 127.5 and so 127.
    return static_cast<uint8_t>(std::clamp(x, 0.0f, 255.0f));
}

RGBColor mix(RGBColor a, RGBColor b, float t) noexcept
{
    return RGBColor(mixChannel(a.red, b.red, t), mixChannel(a.green, b.green, t), mixChannel(a.blue, b.blue, t));
}

// Bisection steps of the weight search; 12 halvings resolve the weight to 1/4096 of t.
constexpr int ContrastBisectionSteps = 12;

RGBColor mixWithMinimumContrast(RGBColor color, RGBColor base, float t, double minimumRatio) noexcept
{
    auto const baseLuminance = relativeLuminance(base);
    auto const candidate = mix(color, base, t);
    if (contrastRatio(relativeLuminance(candidate), baseLuminance) >= minimumRatio)
        return candidate;
    // When color itself misses the minimum, the search has no passing weight to start from, so the
    // plain mix is returned although it misses the minimum too.
    if (contrastRatio(relativeLuminance(color), baseLuminance) < minimumRatio)
        return candidate;
    // Throughout the search the mix at lo meets the minimum and the mix at hi does not. With t =
    // 0.8, if 0.4 passes and 0.6 fails, the bounds go from 0..0.8 to 0.4..0.8 and then 0.4..0.6.
    float lo = 0.0f;
    float hi = t;
    for (int step = 0; step < ContrastBisectionSteps; ++step)
    {
        auto const mid = (hi + lo) * 0.5f;
        if (contrastRatio(relativeLuminance(mix(color, base, mid)), baseLuminance) >= minimumRatio)
            lo = mid;
        else
            hi = mid;
    }
    // lo is the last weight found to meet the minimum, which hi is not; if no midpoint passed, it
    // is still 0 and gives color itself.
    return mix(color, base, lo);
}

} // namespace vtengine
