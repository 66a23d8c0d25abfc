/*
 * Tests the conversions between UTF-8, UTF-16, paths and error texts, and the escaping of raw
 * bytes. Malformed UTF-8 is refused with an error, while malformed UTF-16 is converted with
 * replacement characters. The tests for malformed input go through the platform functions and also
 * through the codec templates, so the two have to agree.
 */
#include <core/platform/TextConversion.h>
#include <core/platform/Utf16Codec.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

using namespace core::platform;

namespace
{

// Lets the tables spell code units as numbers, including lone surrogates that do not form valid
// text.
Utf16String units(std::initializer_list<std::uint16_t> values)
{
    auto text = Utf16String {};
    for (auto value: values)
        text.push_back(static_cast<Utf16Char>(value));
    return text;
}

TEST(TextConversion, InvalidUtf8IsIllegalByteSequence)
{
    auto const cases = std::vector<std::string> {
        "\xFF", "\x80", "\xE2\x82", "\xC0\xAF", "a\xC3", "\xC3\x41", // stray, truncated, overlong, ASCII as continuation
        "\xE0\x80\xAF",                                              // overlong three-byte form
        "\xED\xA0\x80",                                              // encoded surrogate U+D800
        "\xF4\x90\x80\x80",                                          // above U+10FFFF
        "\xF0\x8F\xBF\xBF",                                          // overlong four-byte form
        "\xF5\x80\x80\x80", "\xF8",
    };
    for (auto const& text: cases)
    {
        auto const result = utf8ToUtf16(text);
        ASSERT_FALSE(result.has_value()) << ::testing::PrintToString(text);
        EXPECT_EQ(result.error(), std::make_error_code(std::errc::illegal_byte_sequence));
        EXPECT_EQ(result.error().category(), std::generic_category());
        EXPECT_FALSE(codec::utf8ToUtf16<char16_t>(text).has_value());
    }
}

TEST(TextConversion, WellFormedUtf8RoundTrips)
{
    struct Case
    {
        std::string utf8;
        Utf16String utf16;
    };
    // Several rows sit on the edges of the encoding: U+D7FF and U+E000 around the surrogates,
    // U+FFFF as the last single unit, U+10FFFF as the last pair. For U+1F600, subtracting 0x10000
    // leaves 0xF600, whose upper ten bits give 0xD83D and lower ten 0xDE00. The explicit length 3
    // keeps the zero byte inside "a\0b".
    auto const cases = std::vector<Case> {
        { "", {} },
        { std::string("a\0b", 3), units({ 'a', 0, 'b' }) },
        { "\xC3\xA9", units({ 0xE9 }) },
        { "\xE2\x82\xAC", units({ 0x20AC }) },
        { "\xED\x9F\xBF\xEE\x80\x80", units({ 0xD7FF, 0xE000 }) },
        { "\xEF\xBF\xBF", units({ 0xFFFF }) },
        { "\xF0\x9F\x98\x80", units({ 0xD83D, 0xDE00 }) },
        { "\xF4\x8F\xBF\xBF", units({ 0xDBFF, 0xDFFF }) },
    };
    for (auto const& [utf8, utf16]: cases)
    {
        auto const wide = utf8ToUtf16(utf8);
        ASSERT_TRUE(wide.has_value()) << ::testing::PrintToString(utf8);
        EXPECT_EQ(*wide, utf16) << ::testing::PrintToString(utf8);
        EXPECT_EQ(utf16ToUtf8(*wide), utf8);
        EXPECT_EQ(utf16ToUtf8(Utf16StringView { *wide }), utf8);
    }
}

TEST(TextConversion, UnpairedSurrogatesBecomeReplacementCharacters)
{
    struct Case
    {
        Utf16String utf16;
        std::string utf8;
    };
    // Each lone surrogate becomes one U+FFFD, written EF BF BD, and the text around it is kept. A
    // pair in the wrong order counts as two. The literal before "b" is split because the hex
    // escape would otherwise take the b as another digit.
    auto const cases = std::vector<Case> {
        { units({ 0xD800 }), "\xEF\xBF\xBD" },
        { units({ 0xDC00 }), "\xEF\xBF\xBD" },
        { units({ 'a', 0xD83D, 'b' }), "a\xEF\xBF\xBD" "b" },
        { units({ 0xDE00, 0xD83D }), "\xEF\xBF\xBD\xEF\xBF\xBD" },
    };
    for (auto const& [utf16, utf8]: cases)
    {
        EXPECT_EQ(utf16ToUtf8(utf16), utf8);
        // The codec is called with char16_t, so the units are viewed as that type without
        // converting them.
        EXPECT_EQ(codec::utf16ToUtf8(std::u16string_view { reinterpret_cast<char16_t const*>(utf16.data()), utf16.size() }), utf8);
    }
}

TEST(TextConversion, ErrorText)
{
    EXPECT_EQ(windowsErrorText(0xFFFFFFFFu), "unknown error 4294967295");

    // ERROR_FILE_NOT_FOUND on Windows, ENOENT elsewhere.
    auto const text = windowsErrorText(2);
    auto lower = text;
    // std::tolower is undefined for most negative values, hence the cast to unsigned char. Lower
    // case lets one search serve the wording of different systems.
    std::ranges::transform(lower, lower.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    EXPECT_NE(lower.find("file"), std::string::npos) << text;
#if defined(_WIN32)
    // The system's text ends in ".\r\n"; trimming keeps the full stop.
    EXPECT_EQ(text.back(), '.') << text;
#endif
    EXPECT_EQ(text.find_last_not_of(" \t\r\n"), text.size() - 1) << "trailing white space in: " << text;
    EXPECT_EQ(errorMessage(std::error_code(2, std::system_category())), text);
    EXPECT_EQ(errorMessage(std::make_error_code(std::errc::file_exists)), std::generic_category().message(EEXIST));
}

TEST(TextConversion, PathsFromAndToUtf8)
{
    auto const path = pathFromUtf8("dir/\xC3\xA9t\xC3\xA9.txt");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(pathToUtf8(*path), "dir/\xC3\xA9t\xC3\xA9.txt");
    EXPECT_EQ(pathToUtf8(path->filename()), "\xC3\xA9t\xC3\xA9.txt");
    EXPECT_EQ(pathFromUtf8("\xFF").error(), std::make_error_code(std::errc::illegal_byte_sequence));
}

} // namespace

TEST(EscapeBytes, EscapesControlsQuotesAndNonAscii)
{
    using namespace std::string_view_literals;
    // The sv suffix keeps the final zero byte, which a plain C string would lose.
    EXPECT_EQ(core::platform::escapeBytes("\t\n\r\x1b[1m\"q\" \\ ~\x7f\x01\xc3\xa9\0"sv),
              R"(\t\n\r\e[1m\"q\" \\ ~\x7f\x01\xc3\xa9\x00)");
    EXPECT_EQ(core::platform::escapeBytes(""), "");

    // Octal changes the numeric escapes, 0x7f becoming \177, while \e and \t keep their short
    // names. The result is added after the "x=" already there.
    auto octal = std::string("x=");
    core::platform::appendEscapedBytes(octal, "\x7f\x01\x1b\t"sv, core::platform::ByteEscape::Octal);
    EXPECT_EQ(octal, R"(x=\177\001\e\t)");
}
