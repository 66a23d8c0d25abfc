// Reading the shell-integration marks back: the prompt around the cursor, the finished commands
// for folding, the semantic-block query (SBQUERY) and keeping prompt marks through a resize.

#include <vtengine/grid/GridText.h>
#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/Sequence.h>
#include <vtengine/vt/TextSanitizer.h>

#include <fmt/format.h>

#include <algorithm>
#include <ranges>
#include <variant>

namespace vtengine
{

namespace
{

// How many logical lines up the prompt around the cursor is looked for.
constexpr size_t PromptScanLimit = 64;

// Each fixed reply is a device control string whose digit after '>' gives the outcome: 0 for no
// blocks, 2 for too few parameters, 3 for a refusal. Digit 1 opens the reply with data, which
// replyCommandBlocks builds.
constexpr std::string_view NoBlocksReply = "\x1bP>0b\x1b\\";
constexpr std::string_view TooFewParametersReply = "\x1bP>2b\x1b\\";
constexpr std::string_view RefusedReply = "\x1bP>3b\x1b\\";

// Joins the lines with a newline between them and none after the last. Absent lines and an empty
// list both give an empty JSON string, so the two look the same in the reply.
std::string jsonText(std::optional<std::vector<std::string>> const& lines, TextSanitizeMode mode)
{
    std::string text;
    if (lines)
        for (size_t i = 0; i < lines->size(); ++i)
        {
            if (i != 0)
                text += '\n';
            text += (*lines)[i];
        }
    return toJsonString(isSanitized(text, mode) ? text : sanitizeText(text, mode));
}

} // namespace

std::optional<CommandBlockAtCursor> Screen::commandBlockAtCursor() const
{
    auto scan = GridCommandBlockLines(_grid, _cursor.position.line);
    auto const found = scanPromptRegion(scan, PromptScanLimit);
    auto const* region = std::get_if<PromptRegion>(&found);
    if (!region)
        return std::nullopt;
    // A fresh walker, since the scan has used the first one. The has() calls below serve to place
    // it on a logical line, so their results are dropped. Each position must be read before the
    // next call moves the walker on.
    auto walker = GridCommandBlockLines(_grid, _cursor.position.line);
    // Without a prompt end mark the region ends at index 0, the cursor's own logical line.
    auto const promptEndIndex = region->promptEndPresent ? region->promptEndIndex : 0;
    (void) walker.has(promptEndIndex);
    auto const promptEndLast = std::max(walker.currentLastLine(), walker.currentFirstLine());
    (void) walker.has(region->startIndex);
    return CommandBlockAtCursor { walker.currentFirstLine(), promptEndLast, region->promptEndOffset, region->promptEndPresent };
}

std::vector<CommandBlockRange> Screen::lastCommandBlocks(size_t limit) const
{
    // The walk starts at the page's last line, not at the cursor as in commandBlockAtCursor.
    auto lines = GridCommandBlockLines(_grid, lastLine());
    return foldableRanges(lines, limit);
}

ApplyResult Screen::queryCommandBlocks(Sequence const& sequence)
{
    // A disabled protocol answers exactly as if there were no blocks.
    if (!isModeEnabled(DECMode::SemanticBlockProtocol))
    {
        reply(NoBlocksReply);
        return ApplyResult::Ok;
    }
    if (sequence.parameterCount() < 6)
    {
        reply(TooFewParametersReply);
        return ApplyResult::Ok;
    }
    auto tokens = SemanticBlockTokenSet {};
    // More than six values: a sub-parameter somewhere, or parameters the query does not have.
    auto valid = sequence.parameterCount() == 6;
    // Token 0 is parameter 2, after the kind of request and the block count. An absent value is
    // stored as 0, but that cannot let the query through: valid is already false by then.
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        auto const index = i + 2;
        auto const value = sequence.paramOpt<uint16_t>(index);
        // A parameter with sub-parameters: the value after it joins it.
        valid = valid && value && *value != SequenceParameters::MaxValue && !sequence.parameters().isSubParameter(index)
                && !sequence.parameters().isSubParameter(index + 1);
        tokens[i] = value.value_or(0);
    }
    auto& grant = _terminal.semanticBlockGrant();
    // Standing first, matchesTokens runs for a malformed query too; with the operands swapped it
    // would be skipped. Wrong tokens and malformed parameters get the same reply.
    if (!grant.matchesTokens(tokens) || !valid)
    {
        reply(RefusedReply);
        return ApplyResult::Ok;
    }
    auto const& store = _terminal.commandBlocks();
    // An omitted kind counts as 0 and is answered like 1, with at most one completed block. Kind 2
    // takes its limit from parameter 1, where omitted or zero means 1. Kind 3 asks for the latest
    // block, and a null result becomes an empty list.
    switch (sequence.paramOr<unsigned>(0, 0))
    {
        case 0:
        case 1: replyCommandBlocks(grant.completedBlocks(store, 1)); break;
        case 2: replyCommandBlocks(grant.completedBlocks(store, sequence.nonZeroParamOr<size_t>(1, 1))); break;
        case 3: {
            auto const* latest = grant.latestBlock(store);
            replyCommandBlocks(latest ? std::vector<CommandBlock const*> { latest } : std::vector<CommandBlock const*> {});
            break;
        }
        default: reply(NoBlocksReply); break;
    }
    return ApplyResult::Ok;
}

void Screen::replyCommandBlocks(std::span<CommandBlock const* const> blocks)
{
    if (blocks.empty())
    {
        reply(NoBlocksReply);
        return;
    }
    std::string objects;
    // The objects are written in the reverse of the order in which the blocks are passed.
    for (auto const* block: blocks | std::views::reverse)
    {
        if (!objects.empty())
            objects += ',';
        auto const command = block->command.empty() ? std::string("null")
                                                    : toJsonString(sanitizeText(block->command, TextSanitizeMode::MultiLine));
        // Kept in a variable because both the text and the line count come from it. Absent output
        // counts as 0 lines, and an absent exit code is sent as -1.
        auto const output = _terminal.commandBlockLines(*block, 1);
        objects += fmt::format("{{\"command\":{},\"prompt\":{},\"output\":{},\"exitCode\":{},\"finished\":{},\"outputLineCount\":{}}}",
                               command, jsonText(_terminal.commandBlockLines(*block, 0), TextSanitizeMode::MultiLine),
                               jsonText(output, TextSanitizeMode::MultiLine), block->exitCode.value_or(-1),
                               block->state == CommandBlockState::Finished, output ? output->size() : 0);
    }
    reply(fmt::format("{}{{\"version\":1,\"blocks\":[{}]}}{}", "\x1bP>1b", objects, "\x1b\\"));
}

// {{{ resize

std::optional<Screen::UnreflowedPromptRegion> Screen::unreflowedPromptRegion() const
{
    if (!_grid.reflowOnResize() || _redrawDisabled || !_commandOutputSeen)
        return std::nullopt;
    auto const region = commandBlockAtCursor();
    // A negative line lies in the history, so such a prompt does not start on the page.
    if (!region || *region->firstLine < 0)
        return std::nullopt;
    auto const& first = _grid.lineAt(region->firstLine);
    // A command end past offset 0 means that the prompt shares its first line with the end of the
    // previous command's output.
    if (first.has(LineFlag::CommandEnd) && *first.commandEndOffset() != 0)
        return std::nullopt;
    auto result = UnreflowedPromptRegion { region->firstLine, {} };
    // Only the first row of each logical line is recorded, down to the end of the page. With rows
    // 5, 6 and 7, where 6 continues 5, the entries are 5 and 7.
    for (auto line = region->firstLine; line <= lastLine(); ++line)
        if (!_grid.lineAt(line).isWrapped())
            result.lines.emplace_back(line, PromptLineKey { _grid.absoluteLineOf(line), _grid.layoutEpoch() });
    return result;
}

void Screen::relocatePromptMarks(UnreflowedPromptRegion const& region, int lineShift, ColumnCount oldColumns, ColumnCount newColumns)
{
    auto const oldWidth = int64_t { *oldColumns };
    auto const newWidth = int64_t { *newColumns };
    for (auto const& [offset, oldKey]: region.lines)
    {
        auto const line = offset + LineOffset(lineShift);
        // A line shifted off the page is skipped, and its marks keep their old key.
        if (*line < 0 || line > lastLine())
            continue;
        auto const newKey = PromptLineKey { _grid.absoluteLineOf(line), _grid.layoutEpoch() };
        for (auto& entry: _promptLines)
        {
            if (entry.key != oldKey)
                continue;
            entry.key = newKey;
            if (entry.rightPrompt && oldWidth > 0)
            {
                auto const column = entry.rightPromptColumn;
                // The column counts on through wrapped rows, so row and column within the row are
                // converted apart. From width 80 to 100, column 90 is row 1, column 10, and
                // becomes 110. From 80 to 60, column 75 is cut to 59, the last column of row 0.
                entry.rightPromptColumn = std::min(newWidth - 1, column % oldWidth) + newWidth * (column / oldWidth);
            }
        }
    }
}

// }}}

} // namespace vtengine
