/*
 * Checks how environment variables are read, changed and cached. Tests that set variables change
 * the real process environment and read it back through LiveEnvironment. They first list the names
 * they use in a ScopedVariables object, so a failed assertion that leaves the test early still
 * removes them. The cache is tested over the live environment and over a fake that counts its
 * reads.
 */
#include <core/Environment.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace core;

namespace
{

// Counts reads, to show the cache asks once per name.
class CountingEnvironment final: public Environment
{
  public:
    std::optional<std::string> get(std::string_view name) const override
    {
        // The counter is mutable because get() is const in the interface.
        ++reads;
        return name == "SET" ? std::optional<std::string> { "value" } : std::nullopt;
    }
    mutable int reads = 0;
};

// Removes the test's variables whatever the test did.
struct ScopedVariables
{
    std::vector<std::string> names;
    ~ScopedVariables()
    {
        for (auto const& name: names)
            (void) unsetEnvironmentVariable(name);
    }
};

TEST(Environment, EmptyIsNotUnset)
{
    ScopedVariables const cleanup { { "KESTRANE_TEST_EMPTY", "KESTRANE_TEST_UNSET" } };
    ASSERT_TRUE(setEnvironmentVariable("KESTRANE_TEST_EMPTY", ""));
    ASSERT_TRUE(unsetEnvironmentVariable("KESTRANE_TEST_UNSET"));
    auto const live = LiveEnvironment {};
    EXPECT_EQ(live.get("KESTRANE_TEST_EMPTY"), std::optional<std::string> { "" });
    EXPECT_EQ(live.get("KESTRANE_TEST_UNSET"), std::nullopt);
}

TEST(Environment, ValuesKeepTheirBytes)
{
    ScopedVariables const cleanup { { "KESTRANE_TEST_TEXT" } };
    // Holds an '=', a two-byte and a four-byte UTF-8 character; the last needs two units in
    // UTF-16, so a conversion that handles single units only would damage it.
    auto const value = std::string { "a=b \xC3\xA9 \xF0\x9F\x98\x80 end" };
    ASSERT_TRUE(setEnvironmentVariable("KESTRANE_TEST_TEXT", value));
    EXPECT_EQ(LiveEnvironment {}.get("KESTRANE_TEST_TEXT"), value);
}

TEST(Environment, BadNamesAreAnsweredWithNothing)
{
    auto const live = LiveEnvironment {};
    EXPECT_EQ(live.get(""), std::nullopt);
    // The byte 0xFF never occurs in UTF-8, and C0 AF below is an overlong form that UTF-8 forbids.
    // Both give the same answer as an unset name, not an error.
    EXPECT_EQ(live.get("PATH\xFF"), std::nullopt);
    EXPECT_EQ(live.get("\xC0\xAF"), std::nullopt);
}

TEST(Environment, CacheKeepsTheFirstAnswer)
{
    ScopedVariables const cleanup { { "KESTRANE_TEST_LATE" } };
    ASSERT_TRUE(unsetEnvironmentVariable("KESTRANE_TEST_LATE"));
    auto const live = LiveEnvironment {};
    auto const cache = CachingEnvironment { live };
    EXPECT_EQ(cache.get("KESTRANE_TEST_LATE"), std::nullopt);
    ASSERT_TRUE(setEnvironmentVariable("KESTRANE_TEST_LATE", "now"));
    // The miss was cached too, so the value set in between stays hidden from this cache, while a
    // fresh live read sees it.
    EXPECT_EQ(cache.get("KESTRANE_TEST_LATE"), std::nullopt);
    EXPECT_EQ(LiveEnvironment {}.get("KESTRANE_TEST_LATE"), "now");

    auto const counting = CountingEnvironment {};
    auto const counted = CachingEnvironment { counting };
    EXPECT_EQ(counted.get("SET"), "value");
    EXPECT_EQ(counted.get("SET"), "value");
    EXPECT_EQ(counted.get("ABSENT"), std::nullopt);
    // This view is "ABSENT" without a terminator after it. It must find the entry made by the call
    // above, so the cache has to compare by length; the count stays at one read for each of the
    // two names.
    EXPECT_EQ(counted.get(std::string_view { "ABSENT!" }.substr(0, 6)), std::nullopt);
    EXPECT_EQ(counting.reads, 2);
}

TEST(Environment, ProcessEnvironmentIsOneInstance)
{
    EXPECT_EQ(&processEnvironment(), &processEnvironment());
    EXPECT_TRUE(processEnvironment().get("PATH").has_value());
}

TEST(Environment, InvalidArgumentsLeaveTheEnvironmentAlone)
{
    ScopedVariables const cleanup { { "KESTRANE_TEST_A", "KESTRANE_TEST_NUL" } };
    auto const invalid = std::make_error_code(std::errc::invalid_argument);
    struct Case
    {
        std::string name;
        std::string value;
    };
    // The explicit lengths 17 and 3 keep the embedded NUL and what follows it, which a plain
    // literal would lose.
    for (auto const& [name, value]: std::vector<Case> {
             { "KESTRANE_TEST_A=B", "x" },
             { "", "x" },
             { std::string("KESTRANE_TEST_A\0B", 17), "x" },
             { "KESTRANE_TEST_NUL", std::string("a\0b", 3) },
             { "KESTRANE_TEST_\xFF", "x" },
             { "KESTRANE_TEST_A", "\xFF" },
         })
    {
        auto const result = setEnvironmentVariable(name, value);
        ASSERT_FALSE(result.has_value()) << ::testing::PrintToString(name);
        EXPECT_EQ(result.error(), invalid);
    }
    // Passing "KESTRANE_TEST_A\0B" on as a C string would have set the shorter name to "x", and
    // "a\0b" would have been stored as "a".
    EXPECT_EQ(LiveEnvironment {}.get("KESTRANE_TEST_A"), std::nullopt);
    EXPECT_EQ(LiveEnvironment {}.get("KESTRANE_TEST_NUL"), std::nullopt);

    EXPECT_EQ(unsetEnvironmentVariable("A=B").error(), invalid);
    EXPECT_EQ(unsetEnvironmentVariable("").error(), invalid);
    EXPECT_EQ(unsetEnvironmentVariable("\xFF").error(), invalid);
    // Removing a variable that does not exist counts as success.
    EXPECT_TRUE(unsetEnvironmentVariable("KESTRANE_TEST_NEVER_SET"));
}

} // namespace
