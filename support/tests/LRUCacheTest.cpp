/*
 * Checks a cache of fixed capacity that keeps its entries in order of use, most recent first. The
 * tests read that order by iterating, which must not change it, and so can tell lookups that count
 * as use from those that do not.
 */
#include <support/LRUCache.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<int> keysInOrder(support::LRUCache<int, std::string> const& cache)
{
    std::vector<int> keys;
    for (auto const& item: cache)
        keys.push_back(item.key);
    return keys;
}
} // namespace

TEST(LRUCache, LookupMovesToFrontAndFullCacheDropsTheLeastRecentlyUsed)
{
    auto cache = support::LRUCache<int, std::string>(3);
    cache.emplace(1, "one");
    cache.emplace(2, "two");
    cache.emplace(3, "three");
    EXPECT_EQ(keysInOrder(cache), (std::vector<int> { 3, 2, 1 }));

    // Moves 1 to the front; the second try_get finds it there already, so the order changes once.
    ASSERT_NE(cache.try_get(1), nullptr);
    EXPECT_EQ(*cache.try_get(1), "one");
    EXPECT_EQ(keysInOrder(cache), (std::vector<int> { 1, 3, 2 }));

    // find and peek leave the order alone.
    EXPECT_NE(cache.find(2), cache.end());
    EXPECT_EQ(*cache.peek(2), "two");
    EXPECT_EQ(keysInOrder(cache), (std::vector<int> { 1, 3, 2 }));

    cache.emplace(4, "four"); // 2 is the least recently used
    EXPECT_EQ(keysInOrder(cache), (std::vector<int> { 4, 1, 3 }));
    EXPECT_FALSE(cache.contains(2));
    EXPECT_EQ(cache.try_get(2), nullptr);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(*cache.try_get(4), "four");
}

TEST(LRUCache, RemoveEraseAndClear)
{
    auto cache = support::LRUCache<int, std::string>(4);
    for (int i = 0; i < 4; ++i)
        cache.emplace(i, std::to_string(i));
    // Returns the iterator after the removed entry: the order is 3, 2, 1, 0, so 1 follows 2.
    auto const next = cache.remove(cache.find(2));
    EXPECT_EQ(next->key, 1);
    EXPECT_FALSE(cache.contains(2));
    EXPECT_TRUE(cache.erase(3));
    EXPECT_FALSE(cache.erase(3));
    EXPECT_EQ(keysInOrder(cache), (std::vector<int> { 1, 0 }));
    cache.clear();
    EXPECT_TRUE(cache.empty());
    // emplace demands an absent key, so this also shows that clear forgot the keys and not just
    // the entries.
    cache.emplace(3, "again");
    EXPECT_TRUE(cache.contains(3));
}

TEST(LRUCacheDeathTest, InsertingAPresentKeyIsAPreconditionFailure)
{
    auto cache = support::LRUCache<int, std::string>(2);
    cache.emplace(1, "one");
    // The cache still has room for a second entry, so the failure comes from the repeated key.
    EXPECT_DEATH(cache.emplace(1, "again"), R"(Precondition failed\. !contains\(key\))");
}
