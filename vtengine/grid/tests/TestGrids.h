#pragma once

// Builders and readers for grid tests.

#include <vtengine/grid/Grid.h>
#include <vtengine/grid/GridInvariants.h>
#include <vtengine/grid/GridText.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vtengine::test
{

inline PageSize pageSize(int lines, int columns)
{
    return PageSize { LineCount(lines), ColumnCount(columns) };
}

inline HistoryLimits limits(int hard)
{
    return HistoryLimits { LineCount(hard), LineCount(hard) };
}

inline HistoryLimits limits(int soft, int hard)
{
    return HistoryLimits { LineCount(soft), LineCount(hard) };
}

inline HistoryLimits infiniteLimits()
{
    return HistoryLimits { Infinite {}, Infinite {} };
}

// Fails the current test with the first invariant the grid breaks.
inline void expectSound(Grid const& grid)
{
    auto const failure = checkGridInvariants(grid);
    EXPECT_FALSE(failure.has_value()) << failure.value_or("");
}

// Writes the text into the line (from column 0) and marks it changed.
inline void writeLine(Grid& grid, int line, std::string_view text, LineFlag extraFlags = LineFlag::None)
{
    auto& target = grid.lineAt(LineOffset(line));
    target.markChangedForWrite();
    target.writeTextRun(ColumnOffset(0), text, {}, 0, false);
    target.setFlags(target.flags() | extraFlags);
}

// Fills the page lines with the texts, top down.
inline void writePage(Grid& grid, std::initializer_list<std::string_view> texts)
{
    int line = 0;
    for (auto const text: texts)
        writeLine(grid, line++, text);
}

// Scrolls one page line with the text into view at the bottom, the way output does.
inline void appendLine(Grid& grid, std::string_view text)
{
    grid.scrollUp(LineCount(1), {});
    writeLine(grid, *grid.pageSize().lines - 1, text);
}

// The trimmed text of every line from `from` to the bottom page line.
inline std::vector<std::string> textsFrom(Grid const& grid, int from)
{
    std::vector<std::string> texts;
    for (auto line = from; line < *grid.pageSize().lines; ++line)
        texts.push_back(toUtf8Trimmed(grid.lineAt(LineOffset(line)), false, true));
    return texts;
}

// The trimmed text of the history and the page, oldest first.
inline std::vector<std::string> allTexts(Grid const& grid)
{
    return textsFrom(grid, *grid.addressableTop());
}

inline std::vector<std::string> pageTexts(Grid const& grid)
{
    return textsFrom(grid, 0);
}

} // namespace vtengine::test
