/*
 * Checks a wrapper that gives an integer a type of its own by means of a tag. The static
 * assertions settle at compile time what must not convert or add; the tests then cover explicit
 * conversion, arithmetic, ordering, formatting and hashing at run time.
 */
#include <support/Boxed.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <unordered_set>

namespace
{
// The tags tell the types apart and are never defined, so the wrapper must work with incomplete
// tag types.
struct RowTag;
struct ColTag;
using Row = boxed::detail::boxed<int32_t, RowTag>;
using Col = boxed::detail::boxed<int32_t, ColTag>;
using Big = boxed::detail::boxed<uint64_t, struct BigTag>;

// Distinct tags are distinct types, and nothing converts implicitly.
static_assert(!std::is_convertible_v<Row, Col>);
// Stronger than the check above: even explicit construction is refused, so changing the tag takes
// boxed_cast or cast_from.
static_assert(!std::is_constructible_v<Col, Row>);
static_assert(!std::is_convertible_v<int32_t, Row>);
static_assert(!std::is_convertible_v<Row, int32_t>);
static_assert(sizeof(Row) == sizeof(int32_t));
static_assert(std::is_trivially_copyable_v<Row>);

// Turns a missing operator into false, where writing the addition directly would not compile.
template <typename A, typename B>
concept Addable = requires(A a, B b) { a + b; };
static_assert(Addable<Row, Row>);
static_assert(!Addable<Row, Col>);
static_assert(!Addable<Row, int>);
} // namespace

TEST(Boxed, ConversionsKeepTheValue)
{
    auto const row = Row(-7);
    EXPECT_EQ(*row, -7);
    EXPECT_EQ(boxed::unbox(row), -7);
    EXPECT_EQ(boxed::unbox<double>(row), -7.0);
    EXPECT_EQ(boxed::unbox<size_t>(Row(12)), size_t { 12 });
    EXPECT_EQ(boxed::boxed_cast<Col>(row), Col(-7));
    EXPECT_EQ(Col::cast_from(size_t { 80 }), Col(80));
    EXPECT_EQ(Col::cast_from(Big(5)), Col(5));
    EXPECT_EQ(boxed::boxed_cast<Big>(42), Big(42));
}

TEST(Boxed, ArithmeticAndOrder)
{
    auto a = Row(3);
    a += Row(4);
    EXPECT_EQ(a, Row(7));
    a -= Row(10);
    EXPECT_EQ(a, Row(-3));
    EXPECT_EQ(-a, Row(3));
    EXPECT_EQ(Row(2) + Row(5) - Row(1), Row(6));
    // The prefix form gives the new value, -2; the postfix form below gives the old one, also -2,
    // and leaves -3 behind.
    EXPECT_EQ(++a, Row(-2));
    EXPECT_EQ(a--, Row(-2));
    EXPECT_EQ(a, Row(-3));
    EXPECT_LT(Row(-1), Row(0));
    EXPECT_EQ(std::min(Row(4), Row(-4)), Row(-4));
    EXPECT_EQ(std::max(Row(4), Row(-4)), Row(4));
    EXPECT_EQ(Row(1) <=> Row(2), std::strong_ordering::less);
}

TEST(Boxed, FormatsTheHeldValueWithIntegerSpecifications)
{
    EXPECT_EQ(fmt::format("{}", Row(-3)), "-3");
    EXPECT_EQ(fmt::format("{:>4}|{:+}|{:*<3}", Row(7), Row(7), Row(7)), "   7|+7|7**");
}

TEST(Boxed, Hashes)
{
    // Needs hash and equality to agree: the second Row(1) must find the first, which leaves two
    // elements.
    auto const set = std::unordered_set<Row> { Row(1), Row(2), Row(1) };
    EXPECT_EQ(set.size(), 2u);
}
