#include <support/tests/HeapInUse.h>

#include <gtest/gtest.h>

#include <memory>

using support::testing::HeapGrowth;

// The memory tests elsewhere pass vacuously if this figure does not follow the heap.
TEST(HeapInUse, FollowsALargeAllocationAndItsRelease)
{
    constexpr auto Size = std::size_t { 64 } << 20;
    auto const growth = HeapGrowth {};
    auto block = std::make_unique<char[]>(Size);
    block[Size - 1] = 1;
    EXPECT_GE(growth.bytes(), Size);
    EXPECT_LT(growth.bytes(), Size + (std::size_t { 4 } << 20));
    block.reset();
    EXPECT_LT(growth.bytes(), std::size_t { 4 } << 20);
}
