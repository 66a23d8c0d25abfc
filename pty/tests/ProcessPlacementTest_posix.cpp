/*
 * Checks who closes the two ends of a pipe. A PipePair is moved from, released or handed to a
 * NoPlacement, and the raw descriptor numbers saved beforehand are then probed to see which ends
 * are still open.
 */
#include <pty/ProcessPlacement.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using pty::PipePair;

namespace
{

bool isOpen(int descriptor)
{
    // F_GETFD fails on a closed number and changes nothing on an open one. The answer holds only
    // until the number is reused, so probe right after the close.
    return ::fcntl(descriptor, F_GETFD) != -1;
}

PipePair makePair()
{
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    return PipePair(ends[0], ends[1]);
}

} // namespace

TEST(PipePair, EachDescriptorIsClosedExactlyOnce)
{
    auto pair = makePair();
    auto const readEnd = pair.readEnd();
    auto const writeEnd = pair.writeEnd();
    auto moved = std::move(pair);
    EXPECT_EQ(pair.readEnd(), -1);
    EXPECT_EQ(pair.writeEnd(), -1);
    EXPECT_TRUE(isOpen(readEnd) && isOpen(writeEnd));

    auto const released = moved.release();
    EXPECT_EQ(released, readEnd);
    EXPECT_EQ(moved.readEnd(), -1);
    EXPECT_FALSE(isOpen(writeEnd));
    EXPECT_TRUE(isOpen(readEnd)) << "the read end now belongs to the caller";
    ::close(released);
}

TEST(PipePair, NoPlacementClosesWhatItIsGiven)
{
    auto pair = makePair();
    auto const first = pair.readEnd();
    auto const second = pair.writeEnd();
    // The 3 is only stored: place() closes the pair and leaves the result as it was.
    auto placement = pty::NoPlacement(3);
    placement.place(std::move(pair));
    EXPECT_FALSE(isOpen(first));
    EXPECT_FALSE(isOpen(second));
    EXPECT_EQ(placement.result(), 3);
    EXPECT_EQ(pty::NoPlacement().result(), std::nullopt);
}
