#pragma once

// The grant behind the semantic-block query: setting DEC mode 2034 hands the child four fresh
// tokens; a query must present them, and sees only the command blocks that began after the grant.

#include <vtengine/vt/CommandBlock.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vtengine
{

using SemanticBlockTokenSet = std::array<uint16_t, 4>;

class SemanticBlockGrant
{
  public:
    using Generator = std::function<SemanticBlockTokenSet()>;

    explicit SemanticBlockGrant(Generator generator);

    // A new grant with new tokens; blocks that exist now stay hidden, except one still at its prompt.
    void grant(CommandBlockStore const& store);
    void revoke() noexcept { _enabled = false; }

    [[nodiscard]] bool enabled() const noexcept { return _enabled; }
    [[nodiscard]] SemanticBlockTokenSet const& tokens() const noexcept { return _tokens; }
    // Compares all four tokens whatever the first difference, so that the time taken tells nothing.
    [[nodiscard]] bool matchesTokens(SemanticBlockTokenSet const& tokens) const noexcept;

    [[nodiscard]] bool isVisible(CommandBlockStore const& store, CommandBlock const& block) const noexcept;
    // The unfinished block, when the grant may see it.
    [[nodiscard]] CommandBlock const* latestBlock(CommandBlockStore const& store) const noexcept;
    // Up to n finished blocks that the shell ended itself, newest first; the walk stops at the first
    // block the grant may not see.
    [[nodiscard]] std::vector<CommandBlock const*> completedBlocks(CommandBlockStore const& store, size_t n) const;

  private:
    Generator _generator;
    SemanticBlockTokenSet _tokens {};
    bool _enabled = false;
    uint32_t _lastHiddenBlockId = 0;
    uint64_t _storeGeneration = 0;
};

} // namespace vtengine
