#pragma once

// Reading shell-integration marks back from a grid: a walker that steps through logical lines
// upwards from a start line, the scan for the prompt around a line, and the list of foldable output
// ranges. The marks themselves (line flags and column offsets) are set by the screen's OSC 133
// handling.

#include <vtengine/grid/CellFlags.h>
#include <vtengine/grid/Grid.h>
#include <vtengine/grid/Primitives.h>

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace vtengine
{

// The shell-integration facts of one logical line, read from its first line.
struct LineMarks
{
    LineFlag flags = LineFlag::None;
    int32_t promptEndOffset = 0;
    int32_t commandEndOffset = 0;
};

// Logical lines counted upwards: index 0 is the one that holds the start line.
class PromptRegionLineSource
{
  public:
    virtual ~PromptRegionLineSource() = default;
    [[nodiscard]] virtual bool has(size_t index) = 0;
    [[nodiscard]] virtual LineMarks marks(size_t index) = 0;
};

class FoldLineSource
{
  public:
    virtual ~FoldLineSource() = default;
    [[nodiscard]] virtual bool has(size_t index) = 0;
    [[nodiscard]] virtual LineFlag flags(size_t index) = 0;
    // Absolute line numbers of the first and the last line of that logical line.
    [[nodiscard]] virtual int64_t firstLine(size_t index) = 0;
    [[nodiscard]] virtual int64_t lastLine(size_t index) = 0;
};

// Both sources over a grid. The walk goes forward only: has() takes an index at or beyond the
// current one, the readers exactly the current one.
class GridCommandBlockLines final: public PromptRegionLineSource, public FoldLineSource
{
  public:
    GridCommandBlockLines(Grid const& grid, LineOffset start);

    [[nodiscard]] bool has(size_t index) override;
    [[nodiscard]] LineMarks marks(size_t index) override;
    [[nodiscard]] LineFlag flags(size_t index) override;
    [[nodiscard]] int64_t firstLine(size_t index) override;
    [[nodiscard]] int64_t lastLine(size_t index) override;

    // The current logical line as line offsets.
    [[nodiscard]] LineOffset currentFirstLine() const noexcept { return _currentLine; }
    [[nodiscard]] LineOffset currentLastLine() const noexcept;

  private:
    Grid const& _grid;
    LineOffset _start;
    LineOffset _oldestLine;
    size_t _index = 0;
    LineOffset _currentLine;
    LineOffset _previousLine;
};

// The prompt found around a line.
struct PromptRegion
{
    size_t startIndex = 0; // the logical line carrying Marked
    int32_t promptEndOffset = 0;
    bool promptEndPresent = false;
    size_t promptEndIndex = 0;

    bool operator==(PromptRegion const&) const noexcept = default;
};

// Why no prompt was found.
enum class PromptRegionStatus : uint8_t
{
    NoMarks = 0,        // no shell-integration mark within the limit
    InsideOutput = 1,   // the start lies in command output
    NoPromptStart = 2,  // marks were seen but no prompt start within the limit
};

using PromptRegionScan = std::variant<PromptRegion, PromptRegionStatus>;

// Scans at most `limit` logical lines upwards for the prompt that holds the start.
[[nodiscard]] PromptRegionScan scanPromptRegion(PromptRegionLineSource& lines, size_t limit);

// The prompt around the cursor as page lines: its first line, the last line of the logical line
// where it ends (the cursor's when it has no end), and the column where the typed text begins.
struct CommandBlockAtCursor
{
    LineOffset firstLine {};
    LineOffset lastLine {};
    int32_t promptEndOffset = 0;
    bool promptEndPresent = false;

    bool operator==(CommandBlockAtCursor const&) const noexcept = default;
};

// One finished command's lines, absolute: the prompt line, then the output lines that folding may
// hide. A command without output has an empty output range (last is firstHidden - 1).
struct CommandBlockRange
{
    int64_t first = 0;
    int64_t firstHidden = 0;
    int64_t last = 0;

    bool operator==(CommandBlockRange const&) const noexcept = default;
};

// The ranges of the finished commands within `limit` logical lines upwards, newest first.
[[nodiscard]] std::vector<CommandBlockRange> foldableRanges(FoldLineSource& lines, size_t limit);

} // namespace vtengine
