// The semantic-block grant: its tokens and which blocks it lets a query see.

#include <vtengine/screen/SemanticBlockGrant.h>

#include <gtest/gtest.h>

using namespace vtengine;

namespace
{

struct Fixture
{
    core::platform::SteadyClock clock;
    core::platform::SystemWallClock wallClock;
    CommandBlockStore store { 1000, clock, wallClock, [](CommandBlockChange) {} };
    uint16_t counter = 0;
    SemanticBlockGrant grant { [this] {
        ++counter;
        return SemanticBlockTokenSet { counter, 2, 3, 4 };
    } };

    // A block that runs a command and ends with the code.
    void finishedCommand(int32_t code)
    {
        store.beginPrompt(0, 0, {});
        store.beginCommand(CommandStart {});
        store.endCommand(code, {});
    }
};

std::vector<uint32_t> ids(std::vector<CommandBlock const*> const& blocks)
{
    std::vector<uint32_t> result;
    for (auto const* block: blocks)
        result.push_back(block->id);
    return result;
}

TEST(SemanticBlockGrant, TokensMatchOnlyWhileGrantedAndOnlyTheLatestOnes)
{
    Fixture f;
    EXPECT_FALSE(f.grant.matchesTokens({ 0, 0, 0, 0 }));
    f.grant.grant(f.store);
    EXPECT_TRUE(f.grant.matchesTokens({ 1, 2, 3, 4 }));
    EXPECT_FALSE(f.grant.matchesTokens({ 1, 2, 3, 5 }));
    f.grant.grant(f.store);
    EXPECT_FALSE(f.grant.matchesTokens({ 1, 2, 3, 4 }));
    EXPECT_TRUE(f.grant.matchesTokens({ 2, 2, 3, 4 }));
    f.grant.revoke();
    EXPECT_FALSE(f.grant.matchesTokens({ 2, 2, 3, 4 }));
}

TEST(SemanticBlockGrant, SeesOnlyBlocksBegunAfterTheGrantAndStopsAtTheFirstOlderOne)
{
    Fixture f;
    f.finishedCommand(1); // 1: before the grant
    f.store.beginPrompt(0, 0, {});
    f.grant.grant(f.store); // block 2 is still at its prompt: visible
    ASSERT_NE(nullptr, f.grant.latestBlock(f.store));
    EXPECT_EQ(2u, f.grant.latestBlock(f.store)->id);
    f.store.beginCommand(CommandStart {});
    f.store.endCommand(2, {});
    f.finishedCommand(3);                  // 3
    f.store.beginPrompt(0, 0, {});         // 4: closed by the next prompt after starting
    f.store.beginCommand(CommandStart {});
    f.finishedCommand(5);                  // 4 closed by prompt, 5 finished
    EXPECT_EQ((std::vector<uint32_t> { 5, 3, 2 }), ids(f.grant.completedBlocks(f.store, 10)));
    EXPECT_EQ((std::vector<uint32_t> { 5, 3 }), ids(f.grant.completedBlocks(f.store, 2)));
    EXPECT_EQ(nullptr, f.grant.latestBlock(f.store));

    // A running block at grant time stays hidden.
    f.store.beginPrompt(0, 0, {});
    f.store.beginCommand(CommandStart {});
    f.grant.grant(f.store);
    EXPECT_EQ(nullptr, f.grant.latestBlock(f.store));
    f.store.endCommand(0, {});
    EXPECT_TRUE(f.grant.completedBlocks(f.store, 10).empty());

    f.grant.revoke();
    EXPECT_TRUE(f.grant.completedBlocks(f.store, 10).empty());
}

TEST(SemanticBlockGrant, BlocksAfterTheIdsRestartedAreVisible)
{
    Fixture f;
    auto last = CommandBlock {};
    last.id = CommandBlockStore::IdLimit - 1;
    last.state = CommandBlockState::Finished;
    f.store.upsert(last, false);
    f.grant.grant(f.store);
    EXPECT_TRUE(f.grant.completedBlocks(f.store, 10).empty());
    // The next block restarts the ids at 1, below the grant's boundary.
    f.finishedCommand(7);
    ASSERT_EQ(1u, f.store.blocks().back().id);
    EXPECT_EQ((std::vector<uint32_t> { 1 }), ids(f.grant.completedBlocks(f.store, 10)));
}

} // namespace
