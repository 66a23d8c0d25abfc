#include <pty/ProcessPlacement.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using pty::PipePair;

namespace
{

bool isOpen(int descriptor)
{
    return ::fcntl(descriptor, F_GETFD) != -1;
}

PipePair makePair(int32_t value, bool flag)
{
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    return PipePair(value, ends[0], ends[1], flag);
}

} // namespace

TEST(PipePair, EachDescriptorIsClosedExactlyOnce)
{
    auto pair = makePair(7, true);
    auto const first = pair.first();
    auto const second = pair.second();
    auto moved = std::move(pair);
    EXPECT_EQ(pair.first(), -1);
    EXPECT_EQ(pair.second(), -1);
    EXPECT_EQ(moved.value(), 7);
    EXPECT_TRUE(moved.flag());
    EXPECT_TRUE(isOpen(first) && isOpen(second));

    auto const reduced = moved.release();
    EXPECT_EQ(reduced.value, 7);
    EXPECT_EQ(reduced.first, first);
    EXPECT_FALSE(isOpen(second));
    EXPECT_TRUE(isOpen(first)) << "the first descriptor now belongs to the caller";
    ::close(reduced.first);
}

TEST(PipePair, NoPlacementClosesWhatItIsGiven)
{
    auto pair = makePair(1, false);
    auto const first = pair.first();
    auto const second = pair.second();
    auto placement = pty::NoPlacement(3);
    placement.place(std::move(pair));
    EXPECT_FALSE(isOpen(first));
    EXPECT_FALSE(isOpen(second));
    EXPECT_EQ(placement.result(), 3);
    EXPECT_EQ(pty::NoPlacement().result(), std::nullopt);
}
