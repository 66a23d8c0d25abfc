/*
 * Checks that a coroutine generator runs its body only as values are pulled, reaches an end, and
 * hands an exception thrown in the body to whoever advances the iterator.
 */
#include <core/Generator.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace
{

core::Generator<int> countTo(int last, int* finished)
{
    for (auto i = 1; i <= last; ++i)
        co_yield i;
    ++*finished;
}

core::Generator<int> failAfterOne()
{
    co_yield 1;
    throw std::runtime_error("broken");
}

TEST(Generator, YieldsLazilyInOrder)
{
    auto finished = 0;
    auto values = std::vector<int> {};
    auto generator = countTo(3, &finished);
    EXPECT_EQ(finished, 0);
    for (auto value: generator)
        values.push_back(value);
    EXPECT_EQ(values, (std::vector { 1, 2, 3 }));
    EXPECT_EQ(finished, 1);

    // The body ends before its first co_yield, so begin() already equals end().
    auto empty = countTo(0, &finished);
    EXPECT_EQ(empty.begin(), empty.end());
}

TEST(Generator, ExceptionReachesTheConsumer)
{
    auto generator = failAfterOne();
    auto it = generator.begin();
    EXPECT_EQ(*it, 1);
    EXPECT_THROW(++it, std::runtime_error);
}

} // namespace
