// Command-block tracking: the entry points the screens call for the shell's marks, the records of
// the store kept tied to the lines of page 0 where the blocks begin (re-anchored lazily when the
// grid renumbered or rewrote its lines), the cache of finished blocks' line ranges, the lookups,
// and the semantic-block grant of DEC mode 2034.

#include <vtengine/grid/GridText.h>
#include <vtengine/screen/Terminal.h>

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

namespace vtengine
{

namespace
{

// The finished blocks the range cache lists at most.
constexpr size_t RangeCacheLimit = 4096;

// Rows of page 0 whose block is the store's record for the row (a row without a stamp inside a
// block's range belongs to that block).
class AttributedBlockRows final: public CommandBlockRowSource
{
  public:
    AttributedBlockRows(Terminal& terminal, Grid const& grid) noexcept: _terminal(terminal), _grid(grid) {}
    [[nodiscard]] LineOffset topRow() const override { return _grid.addressableTop(); }
    [[nodiscard]] LineOffset bottomRow() const override { return LineOffset(*_grid.pageSize().lines - 1); }
    [[nodiscard]] uint32_t blockIdAt(LineOffset row) const override
    {
        // The lookup can re-anchor the store and refresh the range cache, which is why this const
        // method holds a non-const Terminal. A row without a record reports 0, the id that stands
        // for no block.
        auto const* block = _terminal.commandBlockAt(row);
        return block ? block->id : 0;
    }
    [[nodiscard]] LineFlag flagsAt(LineOffset row) const override { return _grid.lineAt(row).flags(); }
    [[nodiscard]] ColumnOffset commandEndAt(LineOffset row) const override { return _grid.lineAt(row).commandEndOffset(); }

  private:
    Terminal& _terminal;
    Grid const& _grid;
};

// Rows of a grid whose block is the one stamped on the row.
class StampedBlockRows final: public CommandBlockRowSource
{
  public:
    explicit StampedBlockRows(Grid const& grid) noexcept: _grid(grid) {}
    [[nodiscard]] LineOffset topRow() const override { return _grid.addressableTop(); }
    [[nodiscard]] LineOffset bottomRow() const override { return LineOffset(*_grid.pageSize().lines - 1); }
    [[nodiscard]] uint32_t blockIdAt(LineOffset row) const override { return _grid.lineAt(row).commandBlockId(); }
    [[nodiscard]] LineFlag flagsAt(LineOffset row) const override { return _grid.lineAt(row).flags(); }
    [[nodiscard]] ColumnOffset commandEndAt(LineOffset row) const override { return _grid.lineAt(row).commandEndOffset(); }

  private:
    Grid const& _grid;
};

// Walks the lines of the grid from the bottom up to the oldest and places the records whose ids
// the filter admits: at their prompt line when one is left, else at their output-start line, else
// at the top of their run of stamped lines. Stops once n prompts were placed. A run that reaches
// the oldest line may continue in lines already dropped: unless keepTopRun, its block is not
// placed by the run.
template <typename Admit, typename Place>
void walkBlockAnchors(Grid const& grid, size_t n, bool keepTopRun, Admit admit, Place place)
{
    struct Entry
    {
        uint32_t id;
        int64_t line;
    };
    // Output starts and runs are collected during the walk and placed only after it, so that a
    // prompt line found further up still gets the first claim on its block.
    std::vector<Entry> outputStarts;
    std::vector<Entry> runs;
    auto const top = grid.addressableTop();
    // n counts accepted prompts only. Once it reaches 0 the older lines are not read, which keeps
    // the walk short when the wanted blocks lie near the bottom.
    for (auto offset = LineOffset(*grid.pageSize().lines - 1); offset >= top && n > 0; --offset)
    {
        auto const& line = grid.lineAt(offset);
        auto const id = line.commandBlockId();
        if (id == 0 || !admit(id))
            continue;
        auto const absolute = grid.absoluteLineOf(offset);
        if (line.has(LineFlag::Marked))
        {
            // The callback answers whether it took the line. A refused one, such as a second
            // prompt row of a block already placed, must not use up the count.
            if (place(id, absolute))
                --n;
        }
        else if (line.has(LineFlag::OutputStart))
            outputStarts.push_back(Entry { id, absolute });
        // Going upwards, a run's line keeps moving to its topmost row: rows 9, 8 and 7 stamped
        // with one id leave a single entry at 7. Rows skipped above, unstamped or not admitted, do
        // not split a run.
        if (!runs.empty() && runs.back().id == id)
            runs.back().line = absolute;
        else
            runs.push_back(Entry { id, absolute });
    }
    for (auto const& entry: outputStarts)
        place(entry.id, entry.line);
    auto const oldest = grid.absoluteLineOf(top);
    // The last run collected is the topmost one. If it touches the oldest line, its real beginning
    // may be gone, so its id is skipped below, in lower runs too.
    auto const skipped = !keepTopRun && !runs.empty() && runs.back().line == oldest ? std::optional(runs.back().id) : std::nullopt;
    // Reversed, so the runs are offered from the top down and the highest run of an id comes
    // first.
    for (auto entry = runs.rbegin(); entry != runs.rend(); ++entry)
        if (entry->id != skipped)
            place(entry->id, entry->line);
}

} // namespace

bool Terminal::isMainScreen(Screen const& screen) const noexcept
{
    return &screen == _pages[0].get() || &screen == _pages[AlternatePage].get();
}

// {{{ entry points

std::pair<int64_t, uint64_t> Terminal::cursorBlockAnchor() const
{
    // Page 0 is used whichever page is displayed. The anchor is the start of the cursor's logical
    // line, so a prompt on a wrapped line is anchored at its head. The line number is only
    // meaningful together with the layout epoch returned beside it.
    auto const& screen = *_pages[0];
    auto const& grid = screen.grid();
    return { grid.absoluteLineOf(grid.findLogicalLineStart(screen.cursor().position.line)), grid.layoutEpoch() };
}

namespace
{

// Carries the store's newest id over to the screen after a block began. The caller passes the
// reset count it read before calling the store; a different count now means the store was reset in
// between, and the ids stamped on rows from before are cleared.
void propagateCommandBlockId(Screen& primary, CommandBlockStore const& store, uint64_t resetCount)
{
    if (store.resetCount() != resetCount)
        primary.clearCommandBlockIds();
    primary.setCurrentCommandBlockId(static_cast<int32_t>(store.newestId()));
}

} // namespace

void Terminal::beginPrompt()
{
    // Read before the store is called, since the comparison in propagateCommandBlockId would
    // otherwise never see a reset made by that call.
    auto const resetCount = _commandBlocks.resetCount();
    auto const [line, epoch] = cursorBlockAnchor();
    auto directory = workingDirectorySnapshot();
    // Taken now because the directory is moved into the store below.
    auto const remote = directory.locality == DirectoryLocality::Remote;
    _commandBlocks.beginPrompt(line, epoch, std::move(directory));
    // A block that begins on another host is a remote one from the start.
    if (remote)
        _commandBlocks.markCurrentRemote();
    propagateCommandBlockId(*_pages[0], _commandBlocks, resetCount);
}

void Terminal::beginCommandBlock(std::optional<std::string> command, CommandTextSource source)
{
    auto const resetCount = _commandBlocks.resetCount();
    auto const [line, epoch] = cursorBlockAnchor();
    auto start = CommandStart {};
    start.command = std::move(command);
    start.commandSource = source;
    start.directory = workingDirectorySnapshot();
    // Read before start is moved into the store.
    auto const remote = start.directory.locality == DirectoryLocality::Remote;
    // The last entry of the active context stack is the one recorded. With an empty stack both
    // context fields keep their defaults.
    if (!_contexts.activeStack().empty())
    {
        start.contextId = _contexts.activeStack().back()->id;
        start.contextType = _contexts.activeStack().back()->type;
    }
    start.anchorLine = line;
    start.anchorEpoch = epoch;
    _commandBlocks.beginCommand(std::move(start));
    if (remote)
        _commandBlocks.markCurrentRemote();
    propagateCommandBlockId(*_pages[0], _commandBlocks, resetCount);
}

void Terminal::endCommandBlock(int32_t exitCode, ExitDetails const& details)
{
    // The event is raised only when the store hands back a finished block, so an end mark that
    // closes nothing stays silent.
    if (auto const finished = _commandBlocks.endCommand(exitCode, details))
        _events.commandBlockFinished(*finished);
}

CommandBlock const* Terminal::contextCommandBlock(uint16_t contextId)
{
    auto const* record = _contexts.find(contextId);
    // A context without a record is passed on with parent 0.
    return _commandBlocks.bindContext(contextId, record ? record->parentId : 0);
}

void Terminal::endCommandBlockById(uint16_t contextId, ExitDetails const& details)
{
    // Only hands exit details to the store under the context id; unlike endCommandBlock it raises
    // no finished event.
    _commandBlocks.setExitDetails(contextId, details);
}

// Notes changed absolute lines for the next re-anchoring. Separate ranges are merged into one that
// covers both: 10 to 12 and then 20 to 21 gives 10 to 21, so anchors in between are looked up
// again as well.
void Terminal::commandBlockTouched(int64_t first, int64_t last)
{
    if (_touchedRange)
        _touchedRange = std::pair { std::min(_touchedRange->first, first), std::max(_touchedRange->second, last) };
    else
        _touchedRange = std::pair { first, last };
}

// }}}
// {{{ anchoring

namespace
{

// References to the Terminal's own bookkeeping, so that a re-anchoring pass updates it in place.
struct AnchorState
{
    uint64_t& seenEpoch;
    uint64_t& seenStampOverwrites;
    std::optional<std::pair<int64_t, int64_t>>& touchedRange;
};

// Re-anchors the records after the grid renumbered or rewrote lines; returns the ids of the
// records that could not be placed again (epoch unchanged only).
std::vector<uint32_t> reanchorCommandBlocks(CommandBlockStore& store, Screen const& primary, AnchorState state)
{
    auto const& grid = primary.grid();
    auto const epoch = grid.layoutEpoch();
    auto const overwrites = primary.commandBlockChangeCount();
    // Takes the range and clears it in one step, so each touched range is handled by one pass
    // only.
    auto const touched = std::exchange(state.touchedRange, std::nullopt);
    if (epoch == state.seenEpoch && overwrites == state.seenStampOverwrites && !touched)
        return {};
    auto const epochChanged = epoch != state.seenEpoch;
    // Stored before the check for an empty store, so that changes made while no record existed do
    // not trigger a pass later.
    state.seenEpoch = epoch;
    state.seenStampOverwrites = overwrites;
    if (store.blocks().empty())
        return {};

    auto const oldest = grid.absoluteLineOf(grid.addressableTop());
    auto const pageEnd = grid.topAbsoluteLine() + *grid.pageSize().lines;
    // With the epoch unchanged, absolute line numbers still mean the same lines, and only the
    // anchors that fail the checks below are looked up again.
    if (!epochChanged)
    {
        std::vector<uint32_t> ids;
        for (auto const& block: store.blocks())
        {
            // A record from another epoch has a line number that cannot be compared with this
            // grid; placeCommandBlocks or retireCommandBlocks deals with it.
            if (block.anchorEpoch != epoch)
                continue;
            auto const inTouched = touched && touched->first <= block.anchorLine && block.anchorLine <= touched->second;
            auto stale = false;
            // An anchor above the oldest line has no row left to inspect, so it does not count as
            // stale; only the touched range can select it.
            if (oldest <= block.anchorLine && block.anchorLine < pageEnd)
            {
                auto const& line = grid.lineAt(*grid.offsetOfAbsoluteLine(block.anchorLine));
                // An anchor holds only while its line carries the block's own id and a prompt or
                // output-start flag. A record placed by its run alone has neither flag and is
                // therefore looked up again on the next pass.
                stale = line.commandBlockId() != block.id || !containsAny(line.flags(), LineFlag::Marked | LineFlag::OutputStart);
            }
            if (inTouched || stale)
                ids.push_back(block.id);
        }
        if (ids.empty())
            return {};
        // The filter passed to the walk uses a binary search over these ids.
        std::ranges::sort(ids);
        std::unordered_set<uint32_t> placed;
        walkBlockAnchors(
            grid, ids.size(), true, [&](uint32_t id) { return std::ranges::binary_search(ids, id); },
            [&](uint32_t id, int64_t line) {
                // The first line offered for an id wins. Returning false for later ones also keeps
                // them from counting as placed prompts.
                if (!placed.insert(id).second)
                    return false;
                store.setAnchor(id, line, epoch);
                return true;
            });
        std::vector<uint32_t> unplaced;
        for (auto const id: ids)
            if (!placed.contains(id))
            {
                // One line above the oldest, where no row exists, marks the block as having no
                // line in the grid. The id is returned so that commandBlocks can report the record
                // as changed.
                store.setAnchor(id, oldest - 1, epoch);
                unplaced.push_back(id);
            }
        return unplaced;
    }

    // After a renumbering the old line numbers are useless, so the records are found again by the
    // ids stamped on the rows. n is the number of records still tied to another epoch, which
    // bounds the walk.
    auto const n = static_cast<size_t>(std::ranges::count_if(store.blocks(), [&](auto const& block) { return block.anchorEpoch != epoch; }));
    walkBlockAnchors(grid, n, false, [](uint32_t) { return true; }, [&](uint32_t id, int64_t line) { return store.reanchor(id, line, epoch); });
    store.reanchorAll(epoch, oldest - 1);
    return {};
}

} // namespace

// Gateway to the store for code that needs current anchors: it first catches up with whatever
// happened to the grid since the last call. With nothing changed this costs a few comparisons.
CommandBlockStore const& Terminal::commandBlocks()
{
    auto const& grid = _pages[0]->grid();
    // Both old values must be saved here, since the lines below overwrite the members.
    auto const epochBefore = _seenEpoch;
    auto const oldestBefore = _seenOldestLine;
    auto const oldestNow = grid.absoluteLineOf(grid.addressableTop());
    _seenOldestLine = oldestNow;
    auto unplaced = reanchorCommandBlocks(_commandBlocks, *_pages[0], AnchorState { _seenEpoch, _seenStampOverwrites, _touchedRange });
    if (grid.layoutEpoch() == epochBefore && (oldestBefore < oldestNow || !unplaced.empty()))
    {
        std::ranges::sort(unplaced);
        _commandBlocks.touchBlocks(grid.layoutEpoch(), oldestBefore, oldestNow, unplaced);
    }
    return _commandBlocks;
}

// Gives the named records a line in the current grid where their stamps are still found. Those not
// found keep their old epoch, which retireCommandBlocks can then settle.
void Terminal::placeCommandBlocks(std::span<uint32_t const> ids)
{
    if (ids.empty())
        return;
    (void) commandBlocks();
    auto const& grid = _pages[0]->grid();
    auto const epoch = grid.layoutEpoch();
    std::vector<uint32_t> wanted(ids.begin(), ids.end());
    std::ranges::sort(wanted);
    // Duplicates would inflate the count that ends the walk early: 7, 3, 7 becomes 3, 7, and the
    // walk may stop after two prompts.
    wanted.erase(std::ranges::unique(wanted).begin(), wanted.end());
    // Unknown ids and records already tied to this epoch need no search.
    std::erase_if(wanted, [&](uint32_t id) {
        auto const* block = _commandBlocks.find(id);
        return !block || block->anchorEpoch == epoch;
    });
    if (wanted.empty())
        return;
    walkBlockAnchors(
        grid, wanted.size(), false, [&](uint32_t id) { return std::ranges::binary_search(wanted, id); },
        [&](uint32_t id, int64_t line) { return _commandBlocks.reanchor(id, line, epoch); });
}

// Counterpart of placeCommandBlocks: a named record still tied to another epoch is put just above
// the oldest line under the current epoch. Records already placed are left alone, so placing has
// to come first.
void Terminal::retireCommandBlocks(std::span<uint32_t const> ids)
{
    if (ids.empty())
        return;
    (void) commandBlocks();
    auto const& grid = _pages[0]->grid();
    auto const epoch = grid.layoutEpoch();
    auto const above = grid.absoluteLineOf(grid.addressableTop()) - 1;
    for (auto const id: ids)
        if (auto const* block = _commandBlocks.find(id); block && block->anchorEpoch != epoch)
            _commandBlocks.setAnchor(id, above, epoch);
}

// }}}
// {{{ ranges and lookups

std::span<CommandBlockRange const> Terminal::lastCommandBlocks()
{
    auto const& grid = _pages[0]->grid();
    // The cached list holds as long as the grid's generation, its top and oldest lines and the
    // mark count all stay equal. The returned span points into the cache and must not be kept
    // across a later call that may refill it.
    auto const key = RangeCacheKey { grid.generationCounter(), grid.topAbsoluteLine(), grid.absoluteLineOf(grid.addressableTop()),
                                     _markChangeCount };
    if (_rangeCacheKey != key)
    {
        _rangeCacheKey = key;
        // Without a single mark change there is nothing to find, so the scan is spared.
        _rangeCache = _markChangeCount == 0 ? std::vector<CommandBlockRange> {} : _pages[0]->lastCommandBlocks(RangeCacheLimit);
    }
    return _rangeCache;
}

std::optional<CommandBlockRange> Terminal::findBlockRange(std::span<CommandBlockRange const> ranges, int64_t line) noexcept
{
    // `first` decreases along the list: the first range whose first lies at or above the line.
    auto const range = std::ranges::partition_point(ranges, [&](CommandBlockRange const& r) { return r.first > line; });
    if (range == ranges.end() || line > range->last)
        return std::nullopt;
    return *range;
}

std::optional<CommandBlockRange> Terminal::commandBlockRangeAt(LineOffset line)
{
    // The row is one of the displayed page, while the ranges describe page 0.
    if (_displayedPage != 0)
        return std::nullopt;
    auto const absolute = _pages[0]->grid().absoluteLineOf(line);
    return findBlockRange(lastCommandBlocks(), absolute);
}

// Finds the record for a row in three steps: by the row's own stamp, by the finished range that
// contains it, and last by the block still open at the cursor. Rows outside the grid give null
// before any line is read.
CommandBlock const* Terminal::commandBlockAt(LineOffset line)
{
    auto const& grid = _pages[0]->grid();
    if (line < grid.addressableTop() || *line >= *grid.pageSize().lines)
        return nullptr;
    auto id = grid.lineAt(line).commandBlockId();
    if (id == 0)
    {
        auto const range = findBlockRange(lastCommandBlocks(), grid.absoluteLineOf(line));
        if (!range)
            return unfinishedCommandBlockAt(line);
        // The range stores absolute lines, so its first line is turned back into a row and checked
        // against the grid before its stamp is read in place of the missing one.
        auto const first = grid.offsetOfAbsoluteLine(range->first);
        if (!first || *first < grid.addressableTop() || *first >= LineOffset::cast_from(grid.pageSize().lines))
            return nullptr;
        id = grid.lineAt(*first).commandBlockId();
        if (id == 0)
            return nullptr;
    }
    return commandBlocks().find(id);
}

CommandBlock const* Terminal::unfinishedCommandBlockAt(LineOffset line)
{
    auto const& store = commandBlocks();
    auto const* block = store.currentBlock();
    auto const& grid = _pages[0]->grid();
    // The open block reaches down to the cursor's row at most. Its anchor can be compared only
    // when it belongs to the current layout.
    if (!block || block->anchorEpoch != grid.layoutEpoch() || line > _pages[0]->cursor().position.line)
        return nullptr;
    // When the anchor has no row to compare with, rows above the cursor are accepted without an
    // upper limit.
    if (auto const anchor = commandBlockLineOffset(grid, *block); anchor && line < *anchor)
        return nullptr;
    return block;
}

CommandBlock const* Terminal::targetCommandBlock(uint8_t kind, uint32_t blockId)
{
    // The blocks under the mouse pointer and at the vi cursor (kinds 0 and 1) are found by the
    // input side, which knows those positions.
    auto const& store = commandBlocks();
    // An explicit id takes precedence over the kind, and an unknown one is not replaced by the
    // latest finished block.
    if (blockId != 0)
        return store.find(blockId);
    if (kind == 2)
        return store.latestFinishedBlock();
    return nullptr;
}

bool Terminal::shellIsAtPrompt()
{
    // Reads the store directly: only the block's state matters here, so no re-anchoring is needed.
    auto const* block = _commandBlocks.currentBlock();
    return _displayedPage == 0 && block && block->state == CommandBlockState::Prompt;
}

std::optional<CommandBlockAtCursor> Terminal::commandBlockAtCursor()
{
    if (_displayedPage == AlternatePage)
        return std::nullopt;
    return _pages[0]->commandBlockAtCursor();
}

std::optional<LineOffset> Terminal::commandBlockRowsAt(CommandBlock const& block)
{
    // The result is a single row, the block's last one. Rows are matched through commandBlockAt,
    // so unstamped rows within the block count too.
    return lastRowOfBlock(AttributedBlockRows(*this, _pages[0]->grid()), block.id);
}

std::optional<CommandBlockRegion> Terminal::commandBlockRowsBetween(LineOffset line, uint8_t part)
{
    auto const rows = AttributedBlockRows(*this, _pages[0]->grid());
    auto const* block = commandBlockAt(line);
    // 1 stands for a block still at its prompt and 2 for one finished by its own end mark. A
    // running block, one closed by the next prompt and a row without a block all give 0.
    auto const completeness = !block                                                        ? 0
                              : block->state == CommandBlockState::Prompt                    ? 1
                              : block->state == CommandBlockState::Finished && !block->closedByPrompt ? 2
                                                                                            : 0;
    return commandBlockRegion(rows, line, part, completeness);
}

// Goes from the block to its last row, from there to the region of the wanted part, and then to
// one string per logical line. Nothing is returned when the block has no row or the region does
// not exist.
std::optional<std::vector<std::string>> Terminal::commandBlockLines(CommandBlock const& block, uint8_t part)
{
    auto const line = commandBlockRowsAt(block);
    if (!line)
        return std::nullopt;
    auto const region = commandBlockRowsBetween(*line, part);
    if (!region)
        return std::nullopt;
    auto const& grid = _pages[0]->grid();
    auto range = LogicalRange { region->firstRow, region->lastRow, region->promptCommandEndColumn, std::nullopt };
    if (region->endsOnCommandEnd)
    {
        // The closing column counts within the logical line that carries the end mark.
        auto const endLine = grid.findLogicalLineStart(region->lastRow);
        // The end offset is counted in cells from the region's first row. With 80 columns, a first
        // row of -2, an end line starting at row 1 and closing column 5, it is 3 * 80 + 5 = 245.
        range.toOffset = static_cast<int32_t>(int64_t { *endLine - *region->firstRow } * *grid.pageSize().columns
                                              + region->closingCommandEndColumn);
    }
    auto logicalLines = splitIntoLogicalLines(grid, range);
    // Trailing blank logical lines are not part of the text; the first one stays.
    while (logicalLines.size() > 1 && isBlankRange(grid, logicalLines.back()))
        logicalLines.pop_back();
    std::vector<std::string> texts;
    for (auto const& logicalLine: logicalLines)
        texts.push_back(extractText(grid, logicalLine, 0, std::numeric_limits<size_t>::max()));
    return texts;
}

// }}}
// {{{ the semantic-block grant

void Terminal::semanticBlockProtocolChanged(bool enabled)
{
    if (!enabled)
    {
        // Switching off withdraws the grant and sends no reply.
        _semanticBlockGrant.revoke();
        return;
    }
    // The grant receives the store with its anchors brought up to date. It must precede the
    // reading of the tokens, which are the ones sent to the application.
    _semanticBlockGrant.grant(commandBlocks());
    auto const& tokens = _semanticBlockGrant.tokens();
    // A DCS string closed by ST. Tokens 1, 2, 3 and 4 would give the body >2034;1b1;2;3;4, where
    // the b directly precedes the first token.
    sendReply(fmt::format("\x1bP>2034;1b{};{};{};{}\x1b\\", tokens[0], tokens[1], tokens[2], tokens[3]));
}

// }}}

} // namespace vtengine
