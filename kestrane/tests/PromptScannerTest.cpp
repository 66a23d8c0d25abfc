/*
 * Feeds text to a PromptScanner in pieces and checks where each needle is reported. A hit's end
 * counts from the start of the latest piece, even if the needle began in an earlier one.
 */
#include <kestrane/PromptScanner.h>

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <vector>

using namespace kestrane;

namespace kestrane
{
// GoogleTest finds this by argument-dependent lookup, so it must stand in the namespace of
// PromptHit.
void PrintTo(PromptHit const& hit, std::ostream* out)
{
    *out << "{end " << hit.end << ", needle " << hit.needle << "}";
}
} // namespace kestrane

TEST(PromptScanner, NeedleSplitOverReadsIsFoundOnceWhereItEnds)
{
    constexpr auto needles = std::array<std::string_view, 2> { "Push <RETURN>", "<RET" };
    auto scanner = PromptScanner(needles);
    EXPECT_EQ(scanner.scan("abc Push <RE"), std::vector<PromptHit> {});
    // The first read had 12 bytes. "<RET" ends at byte 13 of the stream and the longer needle at
    // 17, which gives 1 and 5 here.
    EXPECT_EQ(scanner.scan("TURN> tail"), (std::vector<PromptHit> { { 1, 1 }, { 5, 0 } }));
    // "<RET" lay in the carried tail already: not reported again.
    EXPECT_EQ(scanner.scan("x"), std::vector<PromptHit> {});
}

TEST(PromptScanner, HitsAreOrderedByEndThenNeedle)
{
    constexpr auto needles = std::array<std::string_view, 4> { "abc", "bc", "", "x" };
    auto scanner = PromptScanner(needles);
    // The empty needle, number 2, gives no hit.
    EXPECT_EQ(scanner.scan("abc-abc-x-xx"), (std::vector<PromptHit> { { 3, 0 }, { 3, 1 }, { 7, 0 }, { 7, 1 }, { 9, 3 }, { 11, 3 }, { 12, 3 } }));
}

TEST(PromptScanner, SingleByteNeedlesCarryNothing)
{
    constexpr auto needles = std::array<std::string_view, 1> { "q" };
    auto scanner = PromptScanner(needles);
    EXPECT_EQ(scanner.scan("q"), (std::vector<PromptHit> { { 1, 0 } }));
    EXPECT_EQ(scanner.scan("q"), (std::vector<PromptHit> { { 1, 0 } }));
}
