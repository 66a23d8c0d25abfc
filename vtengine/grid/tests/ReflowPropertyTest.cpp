// Reflow round trips: text written into a grid and resized through random widths and heights reads
// back as the same logical lines, with the cursor on the same character, at every step; under a
// history limit the oldest lines may go, and only they.

#include <vtengine/grid/Grid.h>

#include <vtengine/grid/tests/TestGrids.h>
#include <vtengine/grid/tests/TextWriter.h>

#include <gtest/gtest.h>

#include <random>

using namespace vtengine;
using namespace vtengine::test;

namespace
{

// The cursor's place in the text: which logical line (counted from the bottom) and how many
// characters of that logical line lie before it.
struct TextPosition
{
    int logicalLinesBelow = 0;
    int charactersBefore = 0;

    bool operator==(TextPosition const&) const = default;
};

TextPosition positionOf(Grid const& grid, CellLocation cursor)
{
    auto position = TextPosition {};
    auto const start = grid.findLogicalLineStart(cursor.line);
    for (auto line = start; line <= cursor.line; ++line)
    {
        auto const& row = grid.lineAt(line);
        auto const end = line == cursor.line ? std::min(*cursor.column, *row.size()) : *row.size();
        for (auto column = 0; column < end; ++column)
            position.charactersBefore += row.codepointCountAt(ColumnOffset(column)) != 0;
    }
    // Logical lines below the cursor's one that hold text.
    auto const bottom = LineOffset(*grid.pageSize().lines - 1);
    for (auto line = grid.findLogicalLineEnd(start, bottom) + LineOffset(1); line <= bottom; ++line)
        if (!grid.lineAt(line).isWrapped() && !toUtf8Trimmed(grid.lineAt(line)).empty())
            ++position.logicalLinesBelow;
    return position;
}

// The logical lines are the last ones of the original, the first of them possibly without its start.
bool isTailOf(std::vector<std::string> const& lines, std::vector<std::string> const& original)
{
    if (lines.empty() || lines.size() > original.size())
        return lines.empty();
    auto const skipped = original.size() - lines.size();
    auto const& first = original[skipped];
    if (!first.ends_with(lines.front()))
        return false;
    return std::equal(lines.begin() + 1, lines.end(), original.begin() + static_cast<ptrdiff_t>(skipped) + 1);
}

std::u32string randomText(std::mt19937& random, int length)
{
    std::u32string text;
    auto pick = std::uniform_int_distribution<int>(0, 99);
    for (int i = 0; i < length; ++i)
    {
        auto const roll = pick(random);
        if (roll < 8)
            text += U' ';
        else if (roll < 16)
            text += static_cast<char32_t>(0x4E00 + pick(random)); // wide
        else if (roll < 20 && !text.empty() && text.back() != U' ')
            text += static_cast<char32_t>(0x300 + pick(random) % 16); // combining, joins the character before
        else
            text += static_cast<char32_t>(U'a' + pick(random) % 26);
    }
    return text;
}

} // namespace

TEST(ReflowProperty, RandomResizesKeepLogicalLinesAndTheCursor)
{
    constexpr int Rounds = 300;
    for (int round = 0; round < Rounds; ++round)
    {
        auto random = std::mt19937(static_cast<uint32_t>(round));
        auto const width = std::uniform_int_distribution<int>(4, 30)(random);
        auto const height = std::uniform_int_distribution<int>(2, 10)(random);
        // Every other round has a history limit that the narrowest layout may exceed; the oldest
        // history then goes, and the rest must still read the same.
        auto const limited = round % 2 == 1;
        auto const limit = limited ? std::uniform_int_distribution<int>(0, 40)(random) : 1000;
        auto grid = Grid(pageSize(height, width), true, limits(limit));
        auto writer = TextWriter(grid);
        auto const logicalLineCount = std::uniform_int_distribution<int>(1, 12)(random);
        for (int i = 0; i < logicalLineCount; ++i)
        {
            if (i != 0)
                writer.newLine();
            writer.write(randomText(random, std::uniform_int_distribution<int>(0, 70)(random)));
        }
        auto const original = logicalLineTexts(grid);
        auto cursor = writer.cursor();
        auto wrapPending = writer.wrapPending();
        // A pending wrap stands after the character under the cursor.
        auto const textPosition = [&] {
            return positionOf(grid, wrapPending ? CellLocation { cursor.line, cursor.column + ColumnOffset(1) } : cursor);
        };
        auto const originalPosition = textPosition();
        // What the history could not hold was dropped before the first resize; nothing may go after.
        SCOPED_TRACE(testing::Message() << "round " << round << ", start " << width << "x" << height);

        auto const steps = std::uniform_int_distribution<int>(1, 6)(random);
        for (int step = 0; step <= steps; ++step)
        {
            auto const last = step == steps;
            auto const newWidth = last ? width : std::uniform_int_distribution<int>(2, 40)(random);
            auto const newHeight = last ? height : std::uniform_int_distribution<int>(1, 12)(random);
            auto const widthChanges = newWidth != *grid.pageSize().columns;
            cursor = grid.resize(pageSize(newHeight, newWidth), cursor, wrapPending);
            // A width change moves a pending wrap's cursor after its character; otherwise it stays pending.
            wrapPending = wrapPending && !widthChanges;
            SCOPED_TRACE(testing::Message() << "step " << step << " to " << newWidth << "x" << newHeight);
            ASSERT_EQ(checkGridInvariants(grid), std::nullopt);
            ASSERT_EQ(grid.pageSize(), pageSize(newHeight, newWidth));
            ASSERT_GE(*cursor.line, 0);
            ASSERT_LT(*cursor.line, newHeight);
            auto const lines = logicalLineTexts(grid);
            if (lines == original)
                ASSERT_EQ(textPosition(), originalPosition);
            else
            {
                ASSERT_TRUE(limited);
                ASSERT_TRUE(isTailOf(lines, original));
            }
            ASSERT_LE(grid.historyLineCount(), LineCount(limit));
            ASSERT_GE(unbox<size_t>(grid.linesUsed()), unbox<size_t>(grid.pageSize().lines));
            ASSERT_LE(unbox<size_t>(grid.linesUsed()), grid.ringSize());
            ASSERT_LE(grid.ringSize(), static_cast<size_t>(newHeight + limit));
        }
    }
}
