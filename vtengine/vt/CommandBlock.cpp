/*
 * Keeps a terminal's shell commands as a deque of blocks in ascending id order, beside a deque of
 * stamps that must match it index by index. A command passes through beginPrompt, beginCommand and
 * endCommand, which work on the newest block while it is unfinished; a prompt that arrives before
 * the command's end closes that block itself. The start time and a context still to be bound wait
 * in two pending fields until the command ends. Ready-made blocks enter through upsert, and the
 * anchor methods move blocks to another line or layout epoch. Changes that are reported are made
 * first, then stamped, then passed to the callback.
 */
#include <vtengine/vt/CommandBlock.h>
#include <vtengine/vt/ExitStatus.h>

#include <support/Precondition.h>

#include <algorithm>
#include <utility>

namespace vtengine
{

namespace
{

constexpr std::string_view Ellipsis = "\xE2\x80\xA6"; // U+2026

// Stored times stay within 2^62 - 1 nanoseconds, so that sums and differences of two of them
// never overflow a signed 64-bit count.
constexpr auto MaxStoredNanoseconds = int64_t { 4611686018427387903 };
// The largest wall-clock tick count (100 ns) whose value in nanoseconds stays within that bound.
constexpr auto MaxStoredWallTicks = int64_t { 46116860184273879 };

// Continuation bytes have the bits 10xxxxxx: 0xA6 masked with 0xC0 gives 0x80 and matches, while
// the lead byte 0xE2 gives 0xC0.
bool isUtf8Continuation(char c) noexcept
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A path too long to keep is dropped, not cut: a cut path would name another directory.
BlockDirectory cleaned(BlockDirectory directory)
{
    if (directory.path.size() > MaxCommandBlockTextBytes)
        return {};
    return directory;
}

std::string limitedCommand(std::string command)
{
    if (command.size() > MaxCommandBlockTextBytes)
        return truncateWithEllipsis(command, MaxCommandBlockTextBytes);
    return command;
}

// Copies the facts, so the result stays usable after the block is changed, trimmed or erased.
FinishedCommandBlock summaryOf(CommandBlock const& block)
{
    return { block.id, block.command, block.exitCode, block.exitDetails, block.duration, block.startDirectory };
}

std::optional<WallTime> clamped(std::optional<WallTime> time)
{
    if (!time)
        return time;
    // A negative tick count becomes 0 and one above the bound becomes the bound, while an absent
    // time stays absent.
    auto const ticks = std::clamp(time->time_since_epoch().count(), int64_t { 0 }, MaxStoredWallTicks);
    return WallTime(core::platform::WallClockDuration(ticks));
}

} // namespace

// The exit facts are tested independently, since one may be reported without the others: exit code
// 0 with details of kind Crash still gives 1.
uint8_t CommandBlock::outcome() const noexcept
{
    if (state == CommandBlockState::Running)
        return 2;
    auto const failedKind = exitDetails.kind == ExitKind::Failure || exitDetails.kind == ExitKind::Crash
                            || exitDetails.kind == ExitKind::Interrupt;
    if (exitDetails.signal != 0 || failedKind || exitSignal(exitCode, exitDetails) != 0 || (exitCode && *exitCode != 0))
        return 1;
    return 0;
}

std::optional<LineOffset> commandBlockLineOffset(Grid const& grid, CommandBlock const& block) noexcept
{
    auto const pageEnd = grid.topAbsoluteLine() + boxed::unbox<int64_t>(grid.pageSize().lines);
    if (block.anchorEpoch != grid.layoutEpoch() || block.anchorLine < grid.firstRetainedLine() || block.anchorLine >= pageEnd)
        return std::nullopt;
    return LineOffset::cast_from(block.anchorLine - grid.topAbsoluteLine());
}

std::string truncateWithEllipsis(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return std::string(text);
    // The ellipsis takes three bytes, so a smaller limit leaves room for nothing at all.
    if (limit < Ellipsis.size())
        return {};
    // Steps back until the first byte cut off is no continuation byte. With limit 10 the cut
    // starts at 7; if a two-byte character fills bytes 6 and 7, it moves to 6 and the result has 9
    // bytes. Three steps are enough for a four-byte character and bound the loss on malformed
    // text.
    auto cut = limit - Ellipsis.size();
    for (auto steps = 0; cut != 0 && steps < 3 && isUtf8Continuation(text[cut]); ++steps)
        --cut;
    auto result = std::string(text.substr(0, cut));
    result += Ellipsis;
    return result;
}

// At least one block is kept, because createBlock trims and then returns the newest one. Both
// clocks are held by reference and must outlive the store.
CommandBlockStore::CommandBlockStore(std::size_t maxBlocks,
                                     core::platform::IClock const& monotonicClock,
                                     core::platform::IWallClock const& wallClock,
                                     ChangeCallback onChange):
    _maxBlocks(std::max(maxBlocks, std::size_t { 1 })),
    _monotonicClock(monotonicClock),
    _wallClock(wallClock),
    _onChange(std::move(onChange))
{
    KESTRANE_EXPECTS(_onChange != nullptr);
}

// Binary search, which relies on the ascending ids; the index found is valid for the stamps too.
std::optional<std::size_t> CommandBlockStore::indexOf(uint32_t id) const noexcept
{
    auto const i = std::ranges::lower_bound(_blocks, id, {}, &CommandBlock::id);
    if (i == _blocks.end() || i->id != id)
        return std::nullopt;
    return static_cast<std::size_t>(i - _blocks.begin());
}

CommandBlock const* CommandBlockStore::find(uint32_t id) const noexcept
{
    if (id == 0)
        return nullptr;
    auto const index = indexOf(id);
    return index ? &_blocks[*index] : nullptr;
}

std::optional<uint64_t> CommandBlockStore::stampOf(uint32_t id) const noexcept
{
    auto const index = indexOf(id);
    return index ? std::optional(_stamps[*index]) : std::nullopt;
}

// Looks at the last block alone: an unfinished block further back, which upsert can bring in, does
// not count as current.
CommandBlock const* CommandBlockStore::currentBlock() const noexcept
{
    if (_blocks.empty() || _blocks.back().state == CommandBlockState::Finished)
        return nullptr;
    return &_blocks.back();
}

// Goes through currentBlock so that both forms share one rule; the cast only takes away the const
// that as_const added.
CommandBlock* CommandBlockStore::current() noexcept
{
    return const_cast<CommandBlock*>(std::as_const(*this).currentBlock());
}

CommandBlock* CommandBlockStore::running() noexcept
{
    auto* const block = current();
    return block && block->state == CommandBlockState::Running ? block : nullptr;
}

CommandBlock const* CommandBlockStore::latestFinishedBlock() const noexcept
{
    auto const i = std::ranges::find(_blocks.rbegin(), _blocks.rend(), CommandBlockState::Finished, &CommandBlock::state);
    return i == _blocks.rend() ? nullptr : &*i;
}

// Searches from the newest end by command time, so a block still waiting at its prompt is passed
// over.
uint32_t CommandBlockStore::latestCommandBlockId() const noexcept
{
    auto const i = std::ranges::find_if(_blocks.rbegin(), _blocks.rend(),
                                        [](CommandBlock const& block) { return block.commandTime.has_value(); });
    return i == _blocks.rend() ? 0 : i->id;
}

// Needs an id that is in the store. The callback runs inside this call, before the caller raises
// the change count, and it must not write to the store: endCommand, for one, still reads its block
// afterwards.
void CommandBlockStore::stamp(uint32_t id, bool notify)
{
    auto const index = indexOf(id);
    KESTRANE_EXPECTS(index.has_value());
    _stamps[*index] = ++_stampCounter;
    if (notify)
        _onChange(CommandBlockChange { id, latestCommandBlockId() });
}

void CommandBlockStore::clearPending() noexcept
{
    _pendingCommandStart.reset();
    _pendingContext.reset();
}

// Both deques lose the same index, or every later block would be paired with another block's
// stamp.
void CommandBlockStore::removeAt(std::size_t index)
{
    _blocks.erase(_blocks.begin() + static_cast<std::ptrdiff_t>(index));
    _stamps.erase(_stamps.begin() + static_cast<std::ptrdiff_t>(index));
}

void CommandBlockStore::trim()
{
    while (_blocks.size() > _maxBlocks)
    {
        _blocks.pop_front();
        _stamps.pop_front();
    }
}

// Adds a block in the Prompt state with a fresh stamp, but does not call the callback or raise the
// change count; that is left to the caller. The returned reference is the newest block, which trim
// cannot remove because the limit is at least one.
CommandBlock& CommandBlockStore::createBlock(int64_t anchorLine, uint64_t anchorEpoch)
{
    // The searches need ascending ids, so numbering can start again only in an empty store. The
    // reset count shows that ids are being used anew, while the stamp counter runs on so that new
    // stamps stay above old ones.
    if (_nextId == IdLimit)
    {
        _blocks.clear();
        _stamps.clear();
        clearPending();
        ++_resetCount;
        _nextId = 1;
    }
    auto block = CommandBlock {};
    block.id = _nextId++;
    block.anchorLine = anchorLine;
    block.anchorEpoch = anchorEpoch;
    _blocks.push_back(std::move(block));
    _stamps.push_back(++_stampCounter);
    trim();
    return _blocks.back();
}

// Settles the newest block before opening a new one. A running block is finished without an exit
// code or duration, a block still at its prompt is removed, and a finished one only takes the
// directory now seen as its end directory. With two prompts in a row, the second meets the first's
// block and so leaves the finished block before it alone.
uint32_t CommandBlockStore::beginPrompt(int64_t anchorLine, uint64_t anchorEpoch, BlockDirectory directory)
{
    if (auto* const block = current())
    {
        if (block->state == CommandBlockState::Running)
        {
            block->state = CommandBlockState::Finished;
            block->closedByPrompt = true;
            block->endDirectory = cleaned(std::move(directory));
            clearPending();
            stamp(block->id, true);
        }
        else // a prompt that never got a command
            removeAt(_blocks.size() - 1);
    }
    else if (!_blocks.empty())
    {
        auto& newest = _blocks.back();
        auto directoryNow = cleaned(std::move(directory));
        if (directoryNow != newest.endDirectory)
        {
            newest.endDirectory = std::move(directoryNow);
            stamp(newest.id, true);
        }
    }

    auto& block = createBlock(anchorLine, anchorEpoch);
    block.promptTime = _wallClock.now();
    ++_changeCount;
    return block.id;
}

// Starts the block at the prompt, or opens one without a prompt time if there is none. A second
// start while the command runs can only supply a text that is still lacking; it does not restart
// the clock or change the directory.
void CommandBlockStore::beginCommand(CommandStart start)
{
    auto* block = current();
    if (!block)
        block = &createBlock(start.anchorLine, start.anchorEpoch);

    auto const takeText = block->commandSource == CommandTextSource::None
                          && start.commandSource != CommandTextSource::None && start.command.has_value();
    // A block opened just above is in the Prompt state, so it is never left behind unstarted here.
    if (block->state != CommandBlockState::Prompt && !takeText)
        return;

    if (block->state == CommandBlockState::Prompt)
    {
        block->state = CommandBlockState::Running;
        block->commandTime = _wallClock.now();
        block->startDirectory = cleaned(std::move(start.directory));
        _pendingCommandStart = _monotonicClock.now();
        // A context of type Command is the command's own and is stored directly. Otherwise it is
        // kept as the expected parent: after a start in context 7, bindContext(9, 7) gives the
        // block context 9.
        if (start.contextType == ContextType::Command)
            block->contextId = start.contextId;
        else
            _pendingContext = start.contextId;
    }
    // The first text wins: a later start with text never replaces it.
    if (takeText)
    {
        block->command = limitedCommand(std::move(*start.command));
        block->commandSource = start.commandSource;
    }
    stamp(block->id, true);
    ++_changeCount;
}

// Only a running block can be ended, so an end mark at a bare prompt or a repeated one returns
// nothing and changes nothing.
std::optional<FinishedCommandBlock> CommandBlockStore::endCommand(int32_t exitCode, ExitDetails const& details)
{
    auto* const block = running();
    if (!block)
        return std::nullopt;
    block->state = CommandBlockState::Finished;
    block->closedByPrompt = false;
    block->exitCode = exitCode;
    // Absent details do not overwrite those that setExitDetails may have stored while the command
    // ran.
    if (details.present())
        block->exitDetails = details;
    // A running block taken in by upsert may have no start reading here; its duration then stays
    // as it was.
    if (_pendingCommandStart)
        block->duration = _monotonicClock.now() - *_pendingCommandStart;
    clearPending();
    stamp(block->id, true);
    ++_changeCount;
    return summaryOf(*block);
}

// Returns the running block even when nothing was bound. The pending context is used up by the
// first match, so a second child of the same parent does not replace the binding.
CommandBlock const* CommandBlockStore::bindContext(uint16_t contextId, uint16_t parentContextId)
{
    auto* const block = running();
    if (block && _pendingContext && *_pendingContext == parentContextId)
    {
        block->contextId = contextId;
        ++_changeCount;
        _pendingContext.reset();
    }
    return block;
}

void CommandBlockStore::setExitDetails(uint16_t contextId, ExitDetails const& details)
{
    if (contextId == 0 || !details.present())
        return;
    // Details may arrive after the next prompt has opened its block, so the newest block with a
    // command time is sought instead of the current one. It must carry the same context, and
    // details it already has are kept.
    auto const i = std::ranges::find_if(_blocks.rbegin(), _blocks.rend(),
                                        [](CommandBlock const& block) { return block.commandTime.has_value(); });
    if (i == _blocks.rend() || i->contextId != contextId || i->exitDetails.present())
        return;
    i->exitDetails = details;
    stamp(i->id, true);
    ++_changeCount;
}

void CommandBlockStore::markCurrentRemote()
{
    auto* const block = current();
    if (!block || block->remote)
        return;
    block->remote = true;
    stamp(block->id, true);
    ++_changeCount;
}

// Moves the block only if its anchor is of another epoch, and tells whether it did. Like the other
// anchor methods, it raises the change count without a stamp or callback.
bool CommandBlockStore::reanchor(uint32_t id, int64_t anchorLine, uint64_t anchorEpoch)
{
    auto const index = indexOf(id);
    if (!index || _blocks[*index].anchorEpoch == anchorEpoch)
        return false;
    _blocks[*index].anchorLine = anchorLine;
    _blocks[*index].anchorEpoch = anchorEpoch;
    ++_changeCount;
    return true;
}

void CommandBlockStore::reanchorAll(uint64_t anchorEpoch, int64_t anchorLine)
{
    auto moved = false;
    for (auto& block: _blocks)
    {
        if (block.anchorEpoch == anchorEpoch)
            continue;
        block.anchorLine = anchorLine;
        block.anchorEpoch = anchorEpoch;
        moved = true;
    }
    if (moved)
        ++_changeCount;
}

void CommandBlockStore::setAnchor(uint32_t id, int64_t anchorLine, uint64_t anchorEpoch)
{
    auto const index = indexOf(id);
    if (!index)
        return;
    auto& block = _blocks[*index];
    if (block.anchorLine == anchorLine && block.anchorEpoch == anchorEpoch)
        return;
    block.anchorLine = anchorLine;
    block.anchorEpoch = anchorEpoch;
    ++_changeCount;
}

void CommandBlockStore::touchBlocks(uint64_t anchorEpoch, int64_t low, int64_t high, std::span<uint32_t const> ids)
{
    auto touched = false;
    for (auto i = std::size_t { 0 }; i < _blocks.size(); ++i)
    {
        auto const& block = _blocks[i];
        auto const inRange = block.anchorEpoch == anchorEpoch && block.anchorLine >= low && block.anchorLine < high;
        if (inRange || std::ranges::binary_search(ids, block.id))
        {
            _stamps[i] = ++_stampCounter;
            touched = true;
        }
    }
    if (touched)
        ++_changeCount;
}

// Inserts or replaces a block by id. The summary is returned only if asked for and only when the
// block newly becomes finished by a command end, so sending a finished block again does not report
// it twice.
std::optional<FinishedCommandBlock> CommandBlockStore::upsert(CommandBlock block, bool reportFinish)
{
    if (block.id == 0)
        return std::nullopt;

    // The limits are applied before the comparison below, so that the same oversized block sent
    // again equals the stored one and counts as no change.
    block.command = limitedCommand(std::move(block.command));
    block.startDirectory = cleaned(std::move(block.startDirectory));
    block.endDirectory = cleaned(std::move(block.endDirectory));
    block.promptTime = clamped(block.promptTime);
    block.commandTime = clamped(block.commandTime);
    if (block.duration)
        block.duration = CommandDuration(std::clamp(block.duration->count(), int64_t { 0 }, MaxStoredNanoseconds));

    auto const place = std::ranges::lower_bound(_blocks, block.id, {}, &CommandBlock::id);
    auto const exists = place != _blocks.end() && place->id == block.id;
    if (exists && *place == block)
        return std::nullopt;
    // Older than everything a full store keeps: it would be trimmed at once.
    if (!exists && place == _blocks.begin() && _blocks.size() >= _maxBlocks)
        return std::nullopt;

    auto result = std::optional<FinishedCommandBlock>();
    if (reportFinish && block.state == CommandBlockState::Finished
        && !(exists && place->state == CommandBlockState::Finished) && !block.closedByPrompt)
        result = summaryOf(block);

    auto const id = block.id;
    if (exists)
        *place = std::move(block);
    else
    {
        // The index is taken before the insertion, which invalidates the iterator. The 0 only
        // holds the place until stamp sets the real value. Trimming cannot hit the new block, as
        // the check above has turned away one that would be first in a full store.
        auto const index = place - _blocks.begin();
        _blocks.insert(place, std::move(block));
        _stamps.insert(_stamps.begin() + index, 0);
        trim();
    }
    stamp(id, true);
    // Later blocks must get higher ids than this one. At the limit, adding 1 would wrap to 0, so
    // the value stays there and the next createBlock starts over.
    if (id >= _nextId)
        _nextId = id == IdLimit ? IdLimit : id + 1;
    ++_changeCount;
    return result;
}

void CommandBlockStore::eraseBlocks(std::span<uint32_t const> ids)
{
    auto removed = false;
    for (auto const id: ids)
    {
        auto const index = indexOf(id);
        if (!index)
            continue;
        // The pending fields belong to the newest block and must not pass to a block that becomes
        // newest by this removal.
        if (*index + 1 == _blocks.size())
            clearPending();
        removeAt(*index);
        removed = true;
    }
    if (removed)
        ++_changeCount;
}

// The next id is kept, so ids of cleared blocks are not handed out again at once.
void CommandBlockStore::clear()
{
    if (_blocks.empty())
        return;
    _blocks.clear();
    _stamps.clear();
    clearPending();
    ++_changeCount;
}

} // namespace vtengine
