/*
 * Checks Base64 decoding, the size estimate made before decoding, and encoding against fixed
 * examples, then joins encode and decodeToString in a round trip over random bytes. The decode
 * table settles where input ends: at the first character outside the standard alphabet, with
 * whatever whole bytes the characters before it give.
 */
#include <support/Base64.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{

struct DecodeCase
{
    std::string_view text;
    std::string_view bytes;
};

TEST(Base64, DecodesTheAlphabetPrefixOnly)
{
    auto const cases = std::initializer_list<DecodeCase> {
        { "aGk=", "hi" },
        { "aGk=garbage", "hi" },   // '=' ends the input
        { "aGk", "hi" },           // a final group of three characters gives two bytes
        { "aA", "h" },             // of two characters one byte
        { "a", "" },               // of one character nothing
        { "", "" },
        { "QUJD", "ABC" },
        { "QUJDRA", "ABCD" },
        { "QU JD", "A" },          // a blank ends the input too
        { "+/+/", "\xfb\xff\xbf" },
        { "-_", "" },              // the URL-safe alphabet is not accepted
    };
    for (auto const& c: cases)
        EXPECT_EQ(support::base64::decodeToString(c.text), c.bytes) << c.text;
}

TEST(Base64, DecodedSizeIsAnUpperBoundFromTheValidPrefix)
{
    // The estimate counts a begun group of two or more characters as three bytes: "aGk" gives 3
    // although decoding yields 2, and the six valid characters of "QUJDRA" give 6 although
    // decoding yields 4.
    EXPECT_EQ(support::base64::decodedSize("aGk="), 3u);
    EXPECT_EQ(support::base64::decodedSize("a"), 0u);
    EXPECT_EQ(support::base64::decodedSize("aA"), 3u);
    EXPECT_EQ(support::base64::decodedSize("QUJDRA==xyz"), 6u);
}

TEST(Base64, EncodesWithPadding)
{
    EXPECT_EQ(support::base64::encode(""), "");
    EXPECT_EQ(support::base64::encode("h"), "aA==");
    EXPECT_EQ(support::base64::encode("hi"), "aGk=");
    EXPECT_EQ(support::base64::encode("text/plain"), "dGV4dC9wbGFpbg==");
    // 4096 bytes make 1366 groups of three, the last one padded, and 1366 * 4 is 5464.
    EXPECT_EQ(support::base64::encode(std::string(4096, 'x')).size(), 5464u);
    EXPECT_EQ(support::base64::encode(std::string(904, 'x')).size(), 1208u);
}

TEST(Base64, RandomBytesRoundTrip)
{
    // The fixed seed gives the same byte strings on each run, so a failure can be repeated.
    auto random = std::mt19937(7);
    for (auto round = 0; round < 500; ++round)
    {
        auto bytes = std::string(random() % 70, '\0');
        for (auto& b: bytes)
            b = static_cast<char>(random());
        auto const encoded = support::base64::encode(bytes);
        ASSERT_EQ(encoded.size(), (bytes.size() + 2) / 3 * 4);
        ASSERT_EQ(support::base64::decodeToString(encoded), bytes);
    }
}

} // namespace
