/*
 * Finds prompts and finished commands by walking logical lines upwards from a start line. The
 * walker holds a single position: has() moves it and the readers look at it, so a caller asks
 * has(i) before reading index i and takes the indexes in rising order. The prompt scan stops at
 * the first line that settles the answer, while the fold scan is a state machine that meets each
 * command backwards, from its end through its output to its prompt.
 */
#include <vtengine/screen/CommandBlockLines.h>

#include <support/Precondition.h>

#include <optional>

namespace vtengine
{

namespace
{

constexpr LineFlag ShellMarks = LineFlag::Marked | LineFlag::OutputStart | LineFlag::CommandEnd | LineFlag::PromptEnd;

} // namespace

// Setting the previous line to one past the start makes index 0 end at the start line itself, even
// if its logical line goes on below. With start 5 in a logical line that begins at 3, the walker
// reports 3 to 5.
GridCommandBlockLines::GridCommandBlockLines(Grid const& grid, LineOffset start):
    _grid(grid),
    _start(start),
    _oldestLine(grid.addressableTop()),
    _currentLine(grid.findLogicalLineStart(start)),
    _previousLine(start + LineOffset(1))
{
}

bool GridCommandBlockLines::has(size_t index)
{
    KESTRANE_EXPECTS(index >= _index);
    while (_index < index)
    {
        // Nothing addressable lies above the oldest line. The position stays on the last line
        // reached, so asking again also gives false.
        if (_currentLine <= _oldestLine)
            return false;
        _previousLine = _currentLine;
        _currentLine = _grid.findLogicalLineStart(_currentLine - LineOffset(1));
        ++_index;
    }
    return true;
}

LineOffset GridCommandBlockLines::currentLastLine() const noexcept
{
    return _previousLine - LineOffset(1);
}

LineMarks GridCommandBlockLines::marks(size_t index)
{
    KESTRANE_EXPECTS(index == _index);
    auto const& line = _grid.lineAt(_currentLine);
    return LineMarks { line.flags(), *line.promptEndOffset(), *line.commandEndOffset() };
}

LineFlag GridCommandBlockLines::flags(size_t index)
{
    KESTRANE_EXPECTS(index == _index);
    return _grid.lineAt(_currentLine).flags();
}

int64_t GridCommandBlockLines::firstLine(size_t index)
{
    KESTRANE_EXPECTS(index == _index);
    return _grid.absoluteLineOf(_currentLine);
}

int64_t GridCommandBlockLines::lastLine(size_t index)
{
    KESTRANE_EXPECTS(index == _index);
    return _grid.absoluteLineOf(currentLastLine());
}

PromptRegionScan scanPromptRegion(PromptRegionLineSource& lines, size_t limit)
{
    auto region = PromptRegion {};
    auto sawMarks = false;
    for (size_t i = 0; i < limit && lines.has(i); ++i)
    {
        auto const marks = lines.marks(i);
        // A line with all three marks is let through: a command ended there and the next prompt
        // began on it, so the Marked test below returns it.
        if (contains(marks.flags, LineFlag::OutputStart) && !contains(marks.flags, LineFlag::CommandEnd | LineFlag::Marked))
            return PromptRegionStatus::InsideOutput;
        // The walk goes upwards, so the first prompt end met is the one nearest the start, and
        // later ones must not replace it. This comes before the Marked test so that a prompt on a
        // single line still records its end.
        if (contains(marks.flags, LineFlag::PromptEnd) && !region.promptEndPresent)
        {
            region.promptEndPresent = true;
            region.promptEndOffset = marks.promptEndOffset;
            region.promptEndIndex = i;
        }
        if (contains(marks.flags, LineFlag::Marked))
        {
            region.startIndex = i;
            return region;
        }
        sawMarks = sawMarks || containsAny(marks.flags, ShellMarks);
    }
    return sawMarks ? PromptRegionStatus::NoPromptStart : PromptRegionStatus::NoMarks;
}

std::vector<CommandBlockRange> foldableRanges(FoldLineSource& lines, size_t limit)
{
    enum class State : uint8_t
    {
        Seek,
        Output,
        Prompt,
    };
    struct Pending
    {
        int64_t firstOutput = 0;
        int64_t lastOutput = 0;
        bool extended = false;
    };

    std::vector<CommandBlockRange> ranges;
    auto state = State::Seek;
    auto pending = std::optional<Pending> {};

    // A command end opens a range whose output lies above it; output that starts on the end line
    // itself leaves the range empty.
    auto const open = [&](size_t i, LineFlag flags) {
        auto const endLine = lines.firstLine(i);
        pending = Pending { endLine, endLine - 1, false };
        state = contains(flags, LineFlag::OutputStart) ? State::Prompt : State::Output;
    };

    for (size_t i = 0; i < limit && lines.has(i); ++i)
    {
        auto const flags = lines.flags(i);
        auto emit = false;
        switch (state)
        {
            case State::Seek:
                if (contains(flags, LineFlag::CommandEnd))
                    open(i, flags);
                break;
            case State::Output:
                if (contains(flags, LineFlag::Marked))
                {
                    emit = true;
                    break;
                }
                if (!pending->extended)
                {
                    pending->lastOutput = lines.lastLine(i);
                    pending->extended = true;
                }
                pending->firstOutput = lines.firstLine(i);
                if (contains(flags, LineFlag::OutputStart))
                    state = State::Prompt;
                break;
            case State::Prompt: emit = contains(flags, LineFlag::Marked); break;
        }
        if (!emit)
            continue;
        ranges.push_back(CommandBlockRange { lines.firstLine(i), pending->firstOutput, pending->lastOutput });
        pending.reset();
        // The prompt line may also hold the end of the command before it. The walk never returns
        // to a line, so that range must be opened now or it would be lost.
        if (contains(flags, LineFlag::CommandEnd))
            open(i, flags);
        else
            state = State::Seek;
    }
    // A range still pending here is dropped, because its prompt line was not reached.
    return ranges;
}

} // namespace vtengine
