#include <vtengine/grid/CommandBlockRows.h>

#include <gtest/gtest.h>

#include <vector>

using namespace vtengine;

namespace
{

struct Row
{
    uint32_t block = 0;
    LineFlag flags = LineFlag::None;
    int commandEnd = 0;
};

// Rows 0..n-1 of a table.
class TableRows final: public CommandBlockRowSource
{
  public:
    explicit TableRows(std::vector<Row> rows): _rows(std::move(rows)) {}
    LineOffset topRow() const override { return LineOffset(0); }
    LineOffset bottomRow() const override { return LineOffset(static_cast<int32_t>(_rows.size()) - 1); }
    uint32_t blockIdAt(LineOffset row) const override { return at(row).block; }
    LineFlag flagsAt(LineOffset row) const override { return at(row).flags; }
    ColumnOffset commandEndAt(LineOffset row) const override { return ColumnOffset(at(row).commandEnd); }

  private:
    Row const& at(LineOffset row) const { return _rows.at(static_cast<size_t>(*row)); }
    std::vector<Row> _rows;
};

constexpr auto Marked = LineFlag::Marked;
constexpr auto Wrapped = LineFlag::Wrapped;
constexpr auto PromptEnd = LineFlag::PromptEnd;
constexpr auto OutputStart = LineFlag::OutputStart;
constexpr auto CommandEnd = LineFlag::CommandEnd;

CommandBlockRegion region(int first, int last, int promptColumn = 0, int closingColumn = 0, bool endsOnCommandEnd = false)
{
    return CommandBlockRegion { LineOffset(first), LineOffset(last), promptColumn, closingColumn, endsOnCommandEnd };
}

} // namespace

TEST(CommandBlockRows, BlockEdges)
{
    auto const rows = TableRows({ { 1 }, { 2 }, { 0 }, { 2 }, { 3 }, { 0 } });
    EXPECT_EQ(blockEdgeRow(rows, LineOffset(1), 2, true), LineOffset(3)); // id 0 between does not split
    EXPECT_EQ(blockEdgeRow(rows, LineOffset(3), 2, false), LineOffset(1));
    EXPECT_EQ(lastRowOfBlock(rows, 2), LineOffset(3));
    EXPECT_EQ(lastRowOfBlock(rows, 7), std::nullopt);
    EXPECT_EQ(lastRowOfBlock(rows, 0), std::nullopt);
    EXPECT_TRUE(blockRowRange(rows, LineOffset(9), true).empty());
    auto upward = std::vector<int> {};
    for (auto const row: blockRowRange(rows, LineOffset(2), false))
        upward.push_back(*row);
    EXPECT_EQ(upward, (std::vector<int> { 2, 1, 0 }));
}

TEST(CommandBlockRows, PromptEndRow)
{
    // A prompt spanning two rows, its end on the continuation row.
    auto const wrapped = TableRows({ { 5, Marked }, { 5, Wrapped | PromptEnd }, { 5, OutputStart } });
    EXPECT_EQ(promptEndRow(wrapped, LineOffset(0), 5), LineOffset(1));
    EXPECT_EQ(promptEndRow(wrapped, LineOffset(2), 5), std::nullopt); // neither Marked nor PromptEnd

    // Output starts before any prompt end: the start row.
    auto const noEnd = TableRows({ { 5, Marked }, { 5, OutputStart }, { 5, PromptEnd } });
    EXPECT_EQ(promptEndRow(noEnd, LineOffset(0), 5), LineOffset(0));

    // Another block ends the walk.
    auto const other = TableRows({ { 5, Marked }, { 0 }, { 6, PromptEnd } });
    EXPECT_EQ(promptEndRow(other, LineOffset(0), 5), LineOffset(0));

    // At most 64 rows are looked at.
    auto far = std::vector<Row>(70, Row { 5 });
    far[0].flags = Marked;
    far[63].flags = PromptEnd;
    EXPECT_EQ(promptEndRow(TableRows(far), LineOffset(0), 5), LineOffset(63));
    far[63].flags = LineFlag::None;
    far[64].flags = PromptEnd;
    EXPECT_EQ(promptEndRow(TableRows(far), LineOffset(0), 5), LineOffset(0));
}

TEST(CommandBlockRows, Regions)
{
    // Block 1: prompt rows 0-1, output rows 2-3; it finished while the cursor was on the next
    // prompt's first row (row 4, block 2), at column 7.
    auto const finished = TableRows({ { 1, Marked }, { 1, PromptEnd }, { 1, OutputStart }, { 1 }, { 2, Marked | CommandEnd, 7 }, { 2, Wrapped } });
    EXPECT_EQ(commandBlockRegion(finished, LineOffset(3), 0, 2), region(0, 1));
    EXPECT_EQ(commandBlockRegion(finished, LineOffset(3), 1, 2), region(2, 5, 0, 7, true));
    EXPECT_EQ(commandBlockRegion(finished, LineOffset(0), 2, 2), region(0, 5, 0, 7, true));
    // Still in its first state: no output part.
    EXPECT_EQ(commandBlockRegion(finished, LineOffset(3), 1, 1), std::nullopt);
    EXPECT_EQ(commandBlockRegion(finished, LineOffset(3), 0, 1), region(0, 3));

    // A command-end column of 0 on the next row: the output ends just before it.
    auto const zero = TableRows({ { 1, Marked }, { 1, OutputStart }, { 1 }, { 2, Marked | CommandEnd, 0 } });
    EXPECT_EQ(commandBlockRegion(zero, LineOffset(1), 1, 2), region(1, 2));

    // A block without OutputStart and with Marked on its first row has a prompt part only.
    auto const promptOnly = TableRows({ { 3, Marked }, { 3 }, { 4 } });
    EXPECT_EQ(commandBlockRegion(promptOnly, LineOffset(1), 0, 2), region(0, 1));
    EXPECT_EQ(commandBlockRegion(promptOnly, LineOffset(1), 1, 2), std::nullopt);
    EXPECT_EQ(commandBlockRegion(promptOnly, LineOffset(1), 2, 2), region(0, 1));
    EXPECT_EQ(commandBlockRegion(promptOnly, LineOffset(1), 7, 2), std::nullopt);

    // Without Marked the whole block is output; a CommandEnd row inside closes it.
    auto const outputOnly = TableRows({ { 3 }, { 3 }, { 3, CommandEnd, 4 }, { 3, Wrapped }, { 3 } });
    EXPECT_EQ(commandBlockRegion(outputOnly, LineOffset(0), 1, 2), region(0, 3, 0, 4, true));
    EXPECT_EQ(commandBlockRegion(outputOnly, LineOffset(0), 0, 2), std::nullopt);

    // The prompt's first row carries a command end: its column is reported.
    auto const promptColumn = TableRows({ { 8, Marked | CommandEnd, 3 }, { 8, OutputStart } });
    EXPECT_EQ(commandBlockRegion(promptColumn, LineOffset(0), 0, 2), region(0, 0, 3));

    // Rows outside or without a block.
    EXPECT_EQ(commandBlockRegion(promptOnly, LineOffset(9), 0, 2), std::nullopt);
    EXPECT_EQ(commandBlockRegion(TableRows(std::vector<Row> { Row {} }), LineOffset(0), 0, 2), std::nullopt);
}
