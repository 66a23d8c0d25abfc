/*
 * Checks buffers that keep their header and data in one block, and the pool that hands them out as
 * shared pointers. Dropping the last owner sends a buffer back to the pool as a spare while the
 * pool lives, and frees it once the pool is gone. Within a buffer, the hot end divides claimed
 * bytes from those that the next write may overwrite. Further tests cover the order of reuse,
 * releases from several threads and the lines sent to a reporter.
 */
#include <support/BufferObject.h>

#include <gtest/gtest.h>

#include <bit>
#include <thread>
#include <vector>

using support::BufferObjectPool;


TEST(BufferObject, OneAllocationOfAPowerOfTwoHoldsHeaderAndData)
{
    for (auto const chunk: { 0u, 1u, 1024u, 16384u, 1048576u })
    {
        auto pool = BufferObjectPool<char>(chunk);
        auto const buffer = pool.allocateBufferObject();
        // The object sits at the start of its block and the data follows the header, so the
        // distance from here to end() is the size of the whole block.
        auto const* block = reinterpret_cast<char const*>(buffer.get());
        auto const blockSize = static_cast<std::size_t>(buffer->end() - block);
        EXPECT_TRUE(std::has_single_bit(blockSize)) << chunk;
        EXPECT_GE(buffer->capacity(), chunk);
        // Half the block must be too small for header and chunk together. For a chunk of 1024, a
        // block of 2048 passes, because 1024 is less than 1024 plus the header.
        EXPECT_LT(blockSize / 2, (buffer->data() - block) + chunk) << "not the smallest power of two for " << chunk;
        EXPECT_GT(buffer->data(), block);
        EXPECT_EQ(buffer->capacity(), pool.bufferCapacity());
        EXPECT_EQ(buffer->bytesAvailable(), buffer->capacity());
    }
}

TEST(BufferObject, WritesAtTheEndAndClaimsOnlyForward)
{
    auto pool = BufferObjectPool<char>(64);
    auto const buffer = pool.allocateBufferObject();
    auto const copy = buffer->writeAtEnd("abc");
    EXPECT_EQ(copy, "abc");
    EXPECT_EQ(copy.data(), buffer->data());
    EXPECT_EQ(buffer->hotEnd(), buffer->data()) << "writing does not claim";
    // Claiming is a separate step from writing: until the hot end moves, another writeAtEnd would
    // start at the same place and overwrite "abc".
    buffer->advanceHotEnd(copy.data() + copy.size());
    EXPECT_EQ(buffer->claimed(), "abc");
    buffer->advanceHotEnd(buffer->data() + 1); // behind the hot end: no change
    EXPECT_EQ(buffer->claimed(), "abc");
    EXPECT_EQ(buffer->writeAtEnd("de").data(), buffer->data() + 3);
    EXPECT_EQ(buffer->bytesAvailable(), buffer->capacity() - 3);
    // Unlike advanceHotEnd, resetHotEnd may move backwards and so gives up bytes already claimed.
    buffer->resetHotEnd(buffer->data() + 1);
    EXPECT_EQ(buffer->claimed(), "a");
    buffer->clear();
    EXPECT_EQ(buffer->claimed(), "");
}

TEST(BufferObjectDeathTest, WritingPastTheEndIsRefused)
{
    // Even a chunk size of 0 leaves some capacity from rounding up the block, so the text is sized
    // from capacity() and is one byte too long.
    auto pool = BufferObjectPool<char>(0);
    auto const buffer = pool.allocateBufferObject();
    auto const tooMuch = std::string(buffer->capacity() + 1, 'x');
    EXPECT_DEATH(buffer->writeAtEnd(tooMuch), "Precondition failed");
}

TEST(BufferObject, ReleasedBuffersAreClearedAndHandedOutOldestFirst)
{
    auto pool = BufferObjectPool<char>(128);
    auto a = pool.allocateBufferObject();
    auto b = pool.allocateBufferObject();
    auto const* first = a.get();
    auto const* second = b.get();
    // Leaves claimed bytes behind, so that the empty claimed() further down shows that recycling
    // cleared them.
    b->advanceHotEnd(b->data() + 10);
    // b goes back before a, so oldest first must give second and then first, the reverse of the
    // order of allocation.
    b.reset();
    a.reset();
    EXPECT_EQ(pool.spareCount(), 2u);
    auto const again = pool.allocateBufferObject();
    EXPECT_EQ(again.get(), second);
    EXPECT_EQ(again->claimed(), "") << "a recycled buffer starts empty";
    // shared_from_this needs a living owner that the object knows of, so each reuse has to set up
    // that link anew.
    EXPECT_EQ(again->shared_from_this(), again) << "a recycled buffer hands out owners of itself";
    EXPECT_EQ(pool.allocateBufferObject().get(), first);
}

TEST(BufferObject, ANewestFirstPoolHandsOutTheBufferReleasedLast)
{
    auto pool = BufferObjectPool<char>(128, nullptr, support::SpareOrder::NewestFirst);
    auto a = pool.allocateBufferObject();
    auto b = pool.allocateBufferObject();
    auto c = pool.allocateBufferObject();
    auto const* first = a.get();
    auto const* second = b.get();
    auto const* third = c.get();
    a->advanceHotEnd(a->data() + 10);
    // With b still held, the spares are c and then a, so a comes out first. Once b is released as
    // well, the spares are c and b, and they come out as b, then c.
    c.reset();
    a.reset();
    EXPECT_EQ(pool.spareCount(), 2u);
    auto const again = pool.allocateBufferObject();
    EXPECT_EQ(again.get(), first);
    EXPECT_EQ(again->claimed(), "") << "a recycled buffer starts empty";
    b.reset();
    auto const next = pool.allocateBufferObject();
    auto const last = pool.allocateBufferObject();
    EXPECT_EQ(next.get(), second);
    EXPECT_EQ(last.get(), third);
    EXPECT_EQ(pool.spareCount(), 0u);
}

TEST(BufferObject, ABufferMayOutliveItsPool)
{
    // Declared outside the inner scope so that it is still an owner after the pool is destroyed.
    auto buffer = std::shared_ptr<support::BufferObject<char>> {};
    {
        auto pool = BufferObjectPool<char>(32);
        buffer = pool.allocateBufferObject();
        // Locals are destroyed in reverse order, so spare is released while the pool still exists.
        auto spare = pool.allocateBufferObject(); // goes back to the pool, then is freed with it
    }
    buffer->writeAtEnd("still usable");
    buffer.reset(); // freed now; the sanitizers report a leak or a stale access otherwise
}

TEST(BufferObject, ReleasesFromManyThreadsAreSafe)
{
    auto pool = BufferObjectPool<char>(256);
    auto workers = std::vector<std::thread> {};
    for (auto i = 0; i < 8; ++i)
        workers.emplace_back([&] {
            for (auto j = 0; j < 2000; ++j)
            {
                auto const buffer = pool.allocateBufferObject();
                buffer->writeAtEnd("x");
            }
        });
    // The workers use the pool by reference, and the counts below hold only when all buffers are
    // back, so both need the joins first.
    for (auto& worker: workers)
        worker.join();
    // Each worker holds one buffer at a time, so a pool that reuses its spares never needs more
    // than eight.
    EXPECT_GE(pool.spareCount(), 1u);
    EXPECT_LE(pool.spareCount(), 8u);
}

TEST(BufferObject, ChunkSizeDescriptions)
{
    struct Case
    {
        std::uint64_t chunk;
        char const* text;
    };
    // A unit applies only above its own size: 1024 is still given in bytes, and 1025 becomes KB.
    // Three significant digits are kept, so 1048576, which is 1024 KB, prints as 1.02e+03 KB.
    for (auto const& c: std::vector<Case> {
             { 0, "0 bytes" },
             { 1024, "1024 bytes" },
             { 1025, "1 KB" },
             { 1536, "1.5 KB" },
             { 16384, "16 KB" },
             { 1048576, "1.02e+03 KB" },
             { 1048577, "1 MB" },
             { std::uint64_t { 1 } << 30, "1.02e+03 MB" },
             { std::uint64_t { 3 } << 30, "3 GB" },
         })
        EXPECT_EQ(support::detail::describeChunkSize(c.chunk), c.text) << c.chunk;

}

TEST(BufferObject, PoolReportsItsBuffersOnlyToAListeningReporter)
{
    struct Reporter final: support::BufferObjectReporter
    {
        [[nodiscard]] bool listening() const noexcept override { return on; }
        void write(std::string_view line) override { lines.emplace_back(line); }
        bool on = true;
        std::vector<std::string> lines;
    };
    // Must outlive the pool, which holds a pointer to it and still reports while it is being
    // destroyed.
    auto reporter = Reporter {};
    {
        auto pool = BufferObjectPool<char>(1024, &reporter);
        auto const buffer = pool.allocateBufferObject();
    }
    // Stops the test on a wrong count, since the lines below index the vector.
    ASSERT_EQ(reporter.lines.size(), 4u);
    EXPECT_EQ(reporter.lines[0], "Creating BufferObject pool with chunk size 1024 bytes");
    EXPECT_TRUE(reporter.lines[1].starts_with("Creating BufferObject: 0x")) << reporter.lines[1];
    EXPECT_TRUE(reporter.lines[2].starts_with("Releasing BufferObject from pool: @0x")) << reporter.lines[2];
    EXPECT_TRUE(reporter.lines[3].starts_with("Destroying BufferObject: 0x")) << reporter.lines[3];

    reporter.on = false;
    reporter.lines.clear();
    {
        auto pool = BufferObjectPool<char>(1024, &reporter);
        auto const buffer = pool.allocateBufferObject();
    }
    EXPECT_TRUE(reporter.lines.empty());
}
