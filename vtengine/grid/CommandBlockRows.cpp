/*
 * Works out which rows of a command block are its prompt and which its output, from the flags,
 * block ids and command-end columns that a CommandBlockRowSource reports per row.
 * commandBlockRegion widens a row to the block's first and last rows, finds where the output
 * starts, closes it at the command-end mark, and takes the rows above as the prompt. A block id of
 * 0 means that a row belongs to no block; searches step over such rows, while another block's id
 * ends them. Row bounds in the resulting regions are inclusive.
 */
#include <vtengine/grid/CommandBlockRows.h>

namespace vtengine
{

namespace
{

// How far down a prompt's end is looked for.
constexpr int32_t MaxPromptRows = 64;

bool has(CommandBlockRowSource const& source, LineOffset row, LineFlag flag)
{
    return contains(source.flagsAt(row), flag);
}

} // namespace

// The end is exclusive and lies one step past the last row: with rows -5 to 23, going down from 20
// ends at 24 and going up from -3 ends at -6. A start outside the rows gives an empty range, so
// loops over it do nothing.
BlockRowRange blockRowRange(CommandBlockRowSource const& source, LineOffset start, bool downward)
{
    auto const top = *source.topRow();
    auto const bottom = *source.bottomRow();
    if (*start < top || *start > bottom)
        return BlockRowRange(*start, *start, downward ? 1 : -1);
    return downward ? BlockRowRange(*start, bottom + 1, 1) : BlockRowRange(*start, top - 1, -1);
}

// Both ends are inclusive, and a from beyond to finds nothing. commandBlockRegion relies on that
// for a one-row block whose search starts on the second row.
std::optional<LineOffset> findRowWithFlags(CommandBlockRowSource const& source, LineFlag mask, LineOffset from, LineOffset to)
{
    for (auto row = from; row <= to; ++row)
        if (contains(source.flagsAt(row), mask))
            return row;
    return std::nullopt;
}

LineOffset wrappedRunEnd(CommandBlockRowSource const& source, LineOffset row, LineOffset last)
{
    // The bound is tested first so that no row after last is read. If rows 5 and 6 are wrapped and
    // 7 is not, row 4 gives 6.
    while (row < last && has(source, row + LineOffset(1), LineFlag::Wrapped))
        ++row;
    return row;
}

// The edge moves on matching rows alone, so unowned rows count when the block resumes after them
// and are left out at its end. Going down over ids 7 7 0 7 0 9 from the first row gives the
// fourth.
LineOffset blockEdgeRow(CommandBlockRowSource const& source, LineOffset row, uint32_t blockId, bool downward)
{
    auto edge = row;
    for (auto const current: blockRowRange(source, row, downward))
    {
        auto const id = source.blockIdAt(current);
        if (id == blockId)
            edge = current;
        else if (id != 0)
            break;
    }
    return edge;
}

std::optional<LineOffset> lastRowOfBlock(CommandBlockRowSource const& source, uint32_t blockId)
{
    // Without this test an id of 0 would match rows that belong to no block.
    if (blockId == 0)
        return std::nullopt;
    for (auto const row: blockRowRange(source, source.bottomRow(), false))
        if (source.blockIdAt(row) == blockId)
            return row;
    return std::nullopt;
}

std::optional<LineOffset> promptEndRow(CommandBlockRowSource const& source, LineOffset row, uint32_t blockId)
{
    // A row with neither mark does not begin or end a prompt. Past this point the answer is the
    // end row found, or the given row itself when the search fails.
    if (!containsAny(source.flagsAt(row), LineFlag::Marked | LineFlag::PromptEnd))
        return std::nullopt;
    auto visited = 0;
    for (auto const current: blockRowRange(source, row, true))
    {
        // Unowned rows use up the limit too, as the count is taken before the id is looked at.
        if (visited++ == MaxPromptRows)
            break;
        auto const id = source.blockIdAt(current);
        if (id == 0)
            continue;
        if (id != blockId)
            return row;
        auto const flags = source.flagsAt(current);
        // A prompt that wrapped ends on a continuation row: the mark is found there too.
        if (contains(flags, LineFlag::PromptEnd))
            return current;
        // The starting row may carry an output mark without ending the search, and so may a
        // wrapped row.
        if (current != row && !contains(flags, LineFlag::Wrapped) && contains(flags, LineFlag::OutputStart))
            return row;
    }
    return row;
}

std::optional<CommandBlockRegion> regionUntilCommandEnd(CommandBlockRowSource const& source,
                                                        LineOffset start,
                                                        LineOffset row,
                                                        LineOffset last)
{
    // A non-zero column means that output still occupies part of the marked row, so that row and
    // its continuations belong to the region. With start 10 and the mark on row 14, column 5 gives
    // rows 10-14 and column 0 gives rows 10-13.
    if (auto const column = *source.commandEndAt(row); column != 0)
        return CommandBlockRegion { start, wrappedRunEnd(source, row, last), 0, column, true };
    if (start == row)
        return std::nullopt;
    return CommandBlockRegion { start, row - LineOffset(1), 0, 0, false };
}

// Selector 0 asks for the prompt, 1 for the output and 2 for both. Kind 1 skips the output search,
// leaving the whole block as prompt; kind 2 lets the end mark be taken from the row after the
// block.
std::optional<CommandBlockRegion> commandBlockRegion(CommandBlockRowSource const& source, LineOffset row, int selector, int kind)
{
    if (row < source.topRow() || row > source.bottomRow())
        return std::nullopt;
    auto const blockId = source.blockIdAt(row);
    if (blockId == 0)
        return std::nullopt;
    auto const first = blockEdgeRow(source, row, blockId, false);
    auto const last = blockEdgeRow(source, row, blockId, true);
    auto const firstFlags = source.flagsAt(first);
    auto const next = last + LineOffset(1);
    auto const bottom = source.bottomRow();

    // A finished block's end mark may sit on the following row.
    auto const finishedOnNext = kind == 2 && next <= bottom && has(source, next, LineFlag::CommandEnd);
    auto const outputOnNext = finishedOnNext && has(source, next, LineFlag::OutputStart);

    std::optional<CommandBlockRegion> output;
    std::optional<LineOffset> outputRow;
    if (kind != 1)
    {
        auto const marked = contains(firstFlags, LineFlag::Marked);
        outputRow = findRowWithFlags(source, LineFlag::OutputStart, first + LineOffset(marked ? 1 : 0), last);
        // Without a prompt mark the block is treated as output from its first row on.
        if (!outputRow && !marked && !outputOnNext)
            outputRow = first;
        if (marked)
        {
            // A command started while the cursor was still on the prompt's lines (its mark on a
            // continuation row or on the line where the prompt ends, or on the prompt's first row
            // when no later row has one): the output follows those lines.
            auto const promptLast = wrappedRunEnd(source, promptEndRow(source, first, blockId).value_or(first), last);
            auto const startedOnFirst = !outputRow && !outputOnNext && contains(firstFlags, LineFlag::OutputStart);
            if (startedOnFirst || (outputRow && *outputRow <= promptLast))
                outputRow = promptLast + LineOffset(1);
        }
        // The step past the prompt can put outputRow at last + 1. Output then exists only if the
        // end mark on the next row has a non-zero column.
        if (outputRow && *outputRow <= last)
        {
            if (auto const end = findRowWithFlags(source, LineFlag::CommandEnd, *outputRow, last))
                output = regionUntilCommandEnd(source, *outputRow, *end, last);
            else if (finishedOnNext)
                output = regionUntilCommandEnd(source, *outputRow, next, bottom);
            else
                output = CommandBlockRegion { *outputRow, last, 0, 0, false };
        }
        else if (outputRow ? finishedOnNext : outputOnNext)
            output = regionUntilCommandEnd(source, next, next, bottom);
    }

    std::optional<CommandBlockRegion> prompt;
    // Output that starts on the first row leaves no room for a prompt.
    if (!(outputRow && *outputRow == first))
    {
        auto const promptColumn = contains(firstFlags, LineFlag::CommandEnd) ? *source.commandEndAt(first) : 0;
        prompt = CommandBlockRegion { first, outputRow ? *outputRow - LineOffset(1) : last, promptColumn, 0, false };
    }

    switch (selector)
    {
        case 0: return prompt;
        case 1: return output;
        case 2:
            if (prompt && output)
                return CommandBlockRegion { prompt->firstRow,
                                            output->lastRow,
                                            prompt->promptCommandEndColumn,
                                            output->closingCommandEndColumn,
                                            output->endsOnCommandEnd };
            // With one part absent the other stands for the whole; if both are, the result is
            // empty.
            return prompt ? prompt : output;
        default: return std::nullopt;
    }
}

} // namespace vtengine
