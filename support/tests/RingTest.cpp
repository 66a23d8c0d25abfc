/*
 * Checks a ring that rotates by moving its zero index over storage that stays in place. Logical
 * index i stands for storage position (zero + i) modulo the size, for negative and overlong
 * indices too, and rezero turns the storage itself so that the zero index is 0 again.
 */
#include <support/Ring.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<int> logical(support::Ring<int> const& ring)
{
    std::vector<int> values;
    // Goes through operator[] so that the zero index applies; that operator takes signed indices,
    // hence the cast.
    for (size_t i = 0; i < ring.size(); ++i)
        values.push_back(ring[static_cast<ptrdiff_t>(i)]);
    return values;
}
} // namespace

TEST(Ring, RotationMovesTheZeroIndexNotTheElements)
{
    auto ring = support::Ring<int>(std::vector<int> { 0, 1, 2, 3, 4 });
    auto const* first = &ring.storage()[0];
    ring.rotate_up(2);
    EXPECT_EQ(logical(ring), (std::vector<int> { 2, 3, 4, 0, 1 }));
    EXPECT_EQ(&ring.storage()[0], first);
    // With the zero index at 2, -1 leads to position 1, and 7 leads to 9 modulo 5, which is 4.
    EXPECT_EQ(ring[-1], 1);
    EXPECT_EQ(ring[7], 4); // one lap beyond
    ring.rotate_down(3);
    EXPECT_EQ(logical(ring), (std::vector<int> { 4, 0, 1, 2, 3 }));
    // The zero index was 4 after the step down, and 4 + 12 is 16, which is 1 modulo 5.
    ring.rotate_up(12); // more than one lap
    EXPECT_EQ(ring.zero_index(), 1u);
}

TEST(Ring, RezeroKeepsTheLogicalOrder)
{
    auto ring = support::Ring<int>(std::vector<int> { 0, 1, 2, 3, 4 });
    ring.rotate_up(3);
    ring.rezero();
    EXPECT_EQ(ring.zero_index(), 0u);
    EXPECT_EQ(ring.storage(), (std::vector<int> { 3, 4, 0, 1, 2 }));
}

TEST(Ring, ConstructsEachElementFromTheFactory)
{
    int next = 10;
    // The counter shows that the factory is called once per element, in order.
    auto ring = support::Ring<int>(3, [&] { return next++; });
    EXPECT_EQ(logical(ring), (std::vector<int> { 10, 11, 12 }));
    auto empty = support::Ring<std::string>();
    empty.rotate_up(3); // no element: no division by zero
    EXPECT_TRUE(empty.empty());
}
