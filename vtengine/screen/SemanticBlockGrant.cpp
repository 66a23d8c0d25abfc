/*
 * Decides which command blocks a child may query. A grant draws fresh tokens and marks the highest
 * block id to hide; the visibility test compares ids with that mark. Both block lookups go through
 * that test and find nothing unless a grant is in force.
 */
#include <vtengine/screen/SemanticBlockGrant.h>

#include <ranges>
#include <utility>

namespace vtengine
{

SemanticBlockGrant::SemanticBlockGrant(Generator generator): _generator(std::move(generator))
{
}

void SemanticBlockGrant::grant(CommandBlockStore const& store)
{
    _tokens = _generator();
    _enabled = true;
    auto const* current = store.currentBlock();
    // A current block 7 still at its prompt puts the mark at 6 and stays visible; otherwise the
    // newest block is hidden too.
    _lastHiddenBlockId = current && current->state == CommandBlockState::Prompt ? current->id - 1 : store.newestId();
    _storeGeneration = store.resetCount();
}

bool SemanticBlockGrant::matchesTokens(SemanticBlockTokenSet const& tokens) const noexcept
{
    unsigned difference = 0;
    for (size_t i = 0; i < tokens.size(); ++i)
        difference |= static_cast<unsigned>(tokens[i] ^ _tokens[i]);
    // Revoking leaves the old tokens in place, so the enabled flag must be tested as well.
    return _enabled && difference == 0;
}

bool SemanticBlockGrant::isVisible(CommandBlockStore const& store, CommandBlock const& block) const noexcept
{
    // The mark holds for one store generation only: after a reset, every block counts as newer
    // than the grant.
    return store.resetCount() != _storeGeneration || block.id > _lastHiddenBlockId;
}

CommandBlock const* SemanticBlockGrant::latestBlock(CommandBlockStore const& store) const noexcept
{
    auto const* current = store.currentBlock();
    return _enabled && current && isVisible(store, *current) ? current : nullptr;
}

std::vector<CommandBlock const*> SemanticBlockGrant::completedBlocks(CommandBlockStore const& store, size_t n) const
{
    std::vector<CommandBlock const*> blocks;
    if (!_enabled)
        return blocks;
    for (auto const& block: store.blocks() | std::views::reverse)
    {
        if (blocks.size() >= n || !isVisible(store, block))
            break;
        if (block.state == CommandBlockState::Finished && !block.closedByPrompt)
            blocks.push_back(&block);
    }
    return blocks;
}

} // namespace vtengine
