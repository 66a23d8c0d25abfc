#pragma once

// Walkers over the rows of shell-integration command blocks: the rows of a block, the row at which a
// prompt ends, and the prompt, output or whole-block region around a row. They see the rows only
// through CommandBlockRowSource.

#include <vtengine/grid/CellFlags.h>
#include <vtengine/grid/Primitives.h>

#include <cstdint>
#include <iterator>
#include <optional>

namespace vtengine
{

class CommandBlockRowSource
{
  public:
    virtual ~CommandBlockRowSource() = default;
    // The first addressable row.
    [[nodiscard]] virtual LineOffset topRow() const = 0;
    // The last row.
    [[nodiscard]] virtual LineOffset bottomRow() const = 0;
    // The command-block id of the row, 0 for none.
    [[nodiscard]] virtual uint32_t blockIdAt(LineOffset row) const = 0;
    [[nodiscard]] virtual LineFlag flagsAt(LineOffset row) const = 0;
    // The row's command-end offset, 0 when none.
    [[nodiscard]] virtual ColumnOffset commandEndAt(LineOffset row) const = 0;
};

struct CommandBlockRegion
{
    LineOffset firstRow {};
    LineOffset lastRow {}; // inclusive
    // The command-end column of the region's first row when that row carries CommandEnd, else 0.
    int32_t promptCommandEndColumn = 0;
    // The column at which the command finished, when the region ends on a CommandEnd row that has one.
    int32_t closingCommandEndColumn = 0;
    bool endsOnCommandEnd = false;

    bool operator==(CommandBlockRegion const&) const noexcept = default;
};

// Rows from start towards the bottom (downward) or the top, one at a time.
class BlockRowRange
{
  public:
    class iterator
    {
      public:
        using value_type = LineOffset;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        iterator(int32_t row, int32_t step) noexcept: _row(row), _step(step) {}
        LineOffset operator*() const noexcept { return LineOffset(_row); }
        iterator& operator++() noexcept
        {
            _row += _step;
            return *this;
        }
        iterator operator++(int) noexcept
        {
            auto const old = *this;
            _row += _step;
            return old;
        }
        bool operator==(iterator const& other) const noexcept { return _row == other._row; }

      private:
        int32_t _row = 0;
        int32_t _step = 1;
    };

    BlockRowRange(int32_t first, int32_t pastLast, int32_t step) noexcept: _first(first), _pastLast(pastLast), _step(step) {}
    [[nodiscard]] iterator begin() const noexcept { return iterator(_first, _step); }
    [[nodiscard]] iterator end() const noexcept { return iterator(_pastLast, _step); }
    [[nodiscard]] bool empty() const noexcept { return _first == _pastLast; }

  private:
    int32_t _first;
    int32_t _pastLast;
    int32_t _step;
};

// Downward: start, start + 1, ... bottomRow; upward: start, start - 1, ... topRow; empty when start is outside.
[[nodiscard]] BlockRowRange blockRowRange(CommandBlockRowSource const& source, LineOffset start, bool downward);
// The first row from `from` to `to` (inclusive, ascending) whose flags hold every bit of the mask.
[[nodiscard]] std::optional<LineOffset> findRowWithFlags(CommandBlockRowSource const& source, LineFlag mask, LineOffset from, LineOffset to);
// The last row of the run that continues from row while the next row carries Wrapped, never beyond last.
[[nodiscard]] LineOffset wrappedRunEnd(CommandBlockRowSource const& source, LineOffset row, LineOffset last);
// The farthest row with the block id in the direction; rows with id 0 are passed over.
[[nodiscard]] LineOffset blockEdgeRow(CommandBlockRowSource const& source, LineOffset row, uint32_t blockId, bool downward);
// Upward from the bottom row, the first row with the block id.
[[nodiscard]] std::optional<LineOffset> lastRowOfBlock(CommandBlockRowSource const& source, uint32_t blockId);
// The row at which the prompt starting at row ends (row itself when none is found within 64 rows).
[[nodiscard]] std::optional<LineOffset> promptEndRow(CommandBlockRowSource const& source, LineOffset row, uint32_t blockId);
[[nodiscard]] std::optional<CommandBlockRegion> regionUntilCommandEnd(CommandBlockRowSource const& source,
                                                                      LineOffset start,
                                                                      LineOffset row,
                                                                      LineOffset last);
// selector 0 the prompt part, 1 the output part, 2 the whole block; kind 1 a block still in its first
// state, kind 2 a finished one.
[[nodiscard]] std::optional<CommandBlockRegion> commandBlockRegion(CommandBlockRowSource const& source,
                                                                   LineOffset row,
                                                                   int selector,
                                                                   int kind);

} // namespace vtengine
