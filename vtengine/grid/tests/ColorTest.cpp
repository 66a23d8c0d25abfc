/*
 * Covers the colour types from text to arithmetic: parsing colour specifications, the more lenient
 * hexadecimal constructors, printing, the packed 32-bit representation, and mixing with a
 * guaranteed contrast. parseColor reports bad input as nullopt, whereas constructing or assigning
 * from text has no error result and falls back to a default or the old value. Parsing rounds
 * channels to the nearest value, but mixing truncates them.
 */
#include <vtengine/grid/Color.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace vtengine;

namespace
{
struct ParseCase
{
    std::string text;
    std::optional<RGBColor> expected;
};
} // namespace

TEST(Color, ParseColor)
{
    // The '#' form keeps the top eight bits of a channel, so aaa becomes AA. The rgb: form scales
    // by the largest value of its digit count: 8 gives 8 * 255 / 15 = 136, and 800 gives 2048 *
    // 255 / 4095 = 127.5, rounded to 128. In rgbi:, 4294967296 is 2^32, which must be rejected and
    // not wrap to 0.
    auto const cases = std::vector<ParseCase> {
        { "", std::nullopt },
        { "#", std::nullopt },
        { "#12345", std::nullopt },
        { "#abc", RGBColor(0xA0, 0xB0, 0xC0) }, // one digit is scaled by 16, not repeated
        { "#aabbcc", RGBColor(0xAA, 0xBB, 0xCC) },
        { "#aaabbbccc", RGBColor(0xAA, 0xBB, 0xCC) },
        { "#aaaabbbbcccc", RGBColor(0xAA, 0xBB, 0xCC) },
        { "#aabbcg", std::nullopt },
        { "rgb:f/0/0", RGBColor(255, 0, 0) },
        { "rgb:8/8/8", RGBColor(136, 136, 136) },
        { "rgb:80/800/8000", RGBColor(128, 128, 128) },
        { "rgb:ff/ff", std::nullopt },
        { "rgb:ff/ff/ff/", std::nullopt }, // trailing slash: a fourth, empty piece
        { "rgb:ff//ff", std::nullopt },
        { "rgb:12345/0/0", std::nullopt },
        { "rgb:", std::nullopt },
        { "RGB:f/0/0", std::nullopt }, // prefixes are case-sensitive
        { "rgbi:1/0.5/0", RGBColor(255, 128, 0) },
        { "rgbi:.5/1./0", RGBColor(128, 255, 0) },
        { "rgbi:1.5/0/0", std::nullopt },
        { "rgbi:./0/0", std::nullopt },
        { "rgbi:0x1/0/0", std::nullopt },
        { "rgbi:0.5.1/0/0", std::nullopt },
        { "rgbi:1.0000000001/0/0", RGBColor(255, 0, 0) }, // the tenth fraction digit is not read
        { "rgbi:0.000000000abc/0/0", RGBColor(0, 0, 0) },
        { "rgbi:4294967296/0/0", std::nullopt },
        { " #abc", std::nullopt },
    };
    for (auto const& c: cases)
        EXPECT_EQ(parseColor(c.text), c.expected) << c.text;
}

TEST(Color, RgbFromTextFollowsA32BitStrtoul)
{
    // Signs and white space after the prefix are accepted, and the low 24 bits become the colour:
    // -0010 is FFFFFFF0 modulo 2^32, giving FF, FF, F0. A trailing character that is no digit
    // voids the whole text, so #12345G does not yield 012345.
    auto const cases = std::vector<std::pair<std::string, RGBColor>> {
        { "#FF8000", RGBColor(255, 128, 0) },
        { "#12345G", RGBColor() },
        { "FF8000", RGBColor() }, // no '#'
        { "0xFF8000", RGBColor(255, 128, 0) },
        { "0x100000000", RGBColor(255, 255, 255) }, // beyond 32 bits saturates
        { "0x-1", RGBColor(255, 255, 255) },         // negated modulo 2^32
        { "0x 0x10", RGBColor(0, 0, 16) },           // white space, then a prefix
        { "# -0010", RGBColor(255, 255, 240) },
        { "0x", RGBColor() },
        { "0xZ", RGBColor() },
    };
    for (auto const& [text, expected]: cases)
        EXPECT_EQ(RGBColor(text), expected) << text;

    // Assignment keeps the previous value when the text does not parse, unlike construction, which
    // yields the default colour. RGBA text needs eight digits, so seven leave the value alone.
    auto kept = RGBColor(1, 2, 3);
    kept = std::string_view("#nothex");
    EXPECT_EQ(kept, RGBColor(1, 2, 3));

    auto rgba = RGBAColor { 0x11223344 };
    rgba = std::string_view("#AABBCCD");
    EXPECT_EQ(rgba.value, 0x11223344u);
    rgba = std::string_view("#AABBCCDD");
    EXPECT_EQ(rgba.value, 0xAABBCCDDu);
}

TEST(Color, TextForms)
{
    EXPECT_EQ(to_string(Color::indexed(7)), "7");
    EXPECT_EQ(to_string(Color::indexed(196)), "196");
    // A Color prints its bright name in lower case and its RGB value in quotes; the bare
    // BrightColor and RGBColor forms below do neither.
    EXPECT_EQ(to_string(Color(BrightColor::Yellow)), "bright-yellow");
    EXPECT_EQ(to_string(Color::bright(8)), "bright-DEFAULT");
    EXPECT_EQ(to_string(Color::bright(9)), "?");
    EXPECT_EQ(to_string(Color(RGBColor(255, 128, 0))), "'#FF8000'");
    EXPECT_EQ(to_string(Color(0x00123456u)), "?");
    EXPECT_EQ(to_string(Color(0x05000000u)), "?");
    EXPECT_EQ(to_string(RGBColor(10, 11, 255)), "#0A0BFF");
    EXPECT_EQ(to_string(RGBAColor { 0x0102A0FF }), "'#0102A0FF'");
    EXPECT_EQ(to_string(IndexedColor::Default), "DEFAULT");
    EXPECT_EQ(to_string(static_cast<IndexedColor>(8)), "IndexedColor:8");
    EXPECT_EQ(to_string(BrightColor::Green), "bright-Green");
    EXPECT_EQ(to_string(static_cast<BrightColor>(8)), "BrightColor:8");
    EXPECT_EQ(fmt::format("[{:>10}]", Color::indexed(5)), "[         5]");
}

TEST(Color, ConstructionPacksKindAndContent)
{
    // The top byte holds the kind (2 bright, 3 default, 4 RGB) and the lower 24 bits the content.
    // A top byte of 0 is undefined, whatever the rest holds.
    EXPECT_EQ(Color(IndexedColor::Default).content, 0x03000009u);
    EXPECT_EQ(Color(BrightColor::White).content, 0x02000007u);
    EXPECT_EQ(Color(RGBColor(1, 2, 3)).content, 0x04010203u);
    EXPECT_EQ(DefaultColor.type(), ColorType::Default);
    EXPECT_EQ(Color(0x00FFFFFFu).type(), ColorType::Undefined);
}

TEST(ColorArithmetic, LuminanceAndContrast)
{
    auto const& table = srgbToLinearTable();
    EXPECT_EQ(table[0], 0.0);
    EXPECT_DOUBLE_EQ(table[255], 1.0);
    // Small sRGB values lie on the linear part of the curve: 10 / 255 is about 0.039, below the
    // threshold near 0.04, so it is just divided by 12.92.
    EXPECT_DOUBLE_EQ(table[10], 10.0 / 255.0 / 12.92);
    EXPECT_DOUBLE_EQ(relativeLuminance(RGBColor(255, 255, 255)), 1.0);
    // The ratio is (lighter + 0.05) / (darker + 0.05), so white on black gives 1.05 / 0.05 = 21,
    // and argument order has no effect.
    EXPECT_DOUBLE_EQ(contrastRatio(RGBColor(0, 0, 0), RGBColor(255, 255, 255)), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(0.2, 0.7), contrastRatio(0.7, 0.2));
}

TEST(ColorArithmetic, MixChannel)
{
    struct Case
    {
        uint8_t a, b;
        float t;
        uint8_t expected;
    };
    // A factor outside 0 to 1 extrapolates, then clamps to the channel range: 10 to 20 at 2.0
    // gives 30, at -2.0 gives -10 and so 0.
    for (auto const c: std::vector<Case> {
             { 0, 255, 0.5f, 127 }, // truncation, not rounding
             { 10, 20, 0.0f, 10 },
             { 10, 20, 1.0f, 20 },
             { 10, 20, 2.0f, 30 },
             { 10, 20, -2.0f, 0 },
             { 200, 100, 0.5f, 150 },
             { 200, 100, 3.0f, 0 },
             { 100, 200, 0.999999f, 199 },
         })
        EXPECT_EQ(mixChannel(c.a, c.b, c.t), c.expected) << int(c.a) << " " << int(c.b) << " " << c.t;
    EXPECT_EQ(mix(RGBColor(0, 10, 200), RGBColor(255, 20, 100), 0.5f), RGBColor(127, 15, 150));
}

TEST(ColorArithmetic, MixWithMinimumContrast)
{
    auto const base = RGBColor(0x1A, 0x17, 0x16);
    // Equal colours have a contrast of 1 and no mix can raise it, so the unreachable ratio must
    // end in the input colour.
    EXPECT_EQ(mixWithMinimumContrast(base, base, 0.45f, 3.0), base);

    // The plain 45 % mix keeps enough contrast: returned as is.
    auto const white = RGBColor(255, 255, 255);
    EXPECT_EQ(mixWithMinimumContrast(white, base, 0.45f, 3.0), mix(white, base, 0.45f));

    // A weaker colour needs the bisection: lighter than the full mix, still at least the ratio.
    auto const grey = RGBColor(0x90, 0x90, 0x90);
    auto const fullMix = mix(grey, base, 0.45f);
    // Guards the premise: if the full mix already had enough contrast, the bisection would not be
    // exercised and the checks below would prove little.
    ASSERT_LT(contrastRatio(fullMix, base), 3.0);
    auto const result = mixWithMinimumContrast(grey, base, 0.45f, 3.0);
    EXPECT_GE(contrastRatio(result, base), 3.0);
    EXPECT_GT(relativeLuminance(result), relativeLuminance(fullMix));
    EXPECT_LE(relativeLuminance(result), relativeLuminance(grey));
}
