/*
 * Checks that pairs of hex digits decode to bytes, and that an odd length, a foreign character or
 * a blank gives no value.
 */
#include <support/Hex.h>

#include <gtest/gtest.h>

namespace
{

TEST(Hex, PairsDecodeInEitherCaseAndRefuseAnythingElse)
{
    EXPECT_EQ(support::decodeHexPairs(""), std::string());
    EXPECT_EQ(support::decodeHexPairs("414a6B"), std::string("AJk"));
    // The length is given because the string would otherwise end at its leading zero byte.
    EXPECT_EQ(support::decodeHexPairs("00ff"), std::string("\0\xff", 2));
    EXPECT_EQ(support::decodeHexPairs("414"), std::nullopt);
    EXPECT_EQ(support::decodeHexPairs("4g"), std::nullopt);
    EXPECT_EQ(support::decodeHexPairs(" 41"), std::nullopt);
}

} // namespace
