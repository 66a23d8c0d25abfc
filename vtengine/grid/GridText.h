#pragma once

// The text of a grid's lines and logical lines (a line and the continuation lines below it), word
// boundaries and matching across wrapped lines: free functions over a constant grid. Line offsets are
// valid from Grid::addressableTop() to the bottom page line.

#include <vtengine/grid/Grid.h>
#include <vtengine/grid/LineText.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vtengine
{

// A run of lines with a range of logical offsets: offsets count from the first line, each line
// covering page-width offsets; toOffset (exclusive) bounds the range when present.
struct LogicalRange
{
    LineOffset firstLine {};
    LineOffset lastLine {};
    int32_t fromOffset = 0;
    std::optional<int32_t> toOffset {};

    bool operator==(LogicalRange const&) const noexcept = default;
};

struct TextMatch
{
    CellLocation last {};
    bool matched = false;
};

[[nodiscard]] std::string lineText(Grid const& grid, LineOffset line);
// The line's text without trailing ASCII white space.
[[nodiscard]] std::string lineTextTrimmed(Grid const& grid, LineOffset line);
// Every page line's text, each followed by a line feed.
[[nodiscard]] std::string pageText(Grid const& grid);
// One text per line from first to last (cut to the retained lines and the page): the full page width
// or up to the line's content length, plain or with SGR sequences.
[[nodiscard]] std::vector<std::string> linesText(Grid const& grid, LineOffset first, LineOffset last, bool decorated, bool fullWidth);
// The text of every logical line from the oldest retained line to the bottom, each without trailing
// spaces; trailing empty logical lines are left out. Reflow keeps it (but for what a history limit
// drops from the top).
[[nodiscard]] std::vector<std::string> logicalLineTexts(Grid const& grid);

// Every cell of the range holds no code point or a space; lines without cells count as blank.
[[nodiscard]] bool isBlankRange(Grid const& grid, LogicalRange const& range);
// mode 1: with SGR sequences; any other mode: plain text. Stops once the text is longer than the
// maximum length; trailing spaces, tabs and line ends are removed.
[[nodiscard]] std::string extractText(Grid const& grid, LogicalRange const& range, int mode, size_t maximumLength);
[[nodiscard]] std::vector<LogicalRange> splitIntoLogicalLines(Grid const& grid, LogicalRange const& range);
// The code points from one location to the other (both included), a line feed between lines that are
// not joined by a wrap.
[[nodiscard]] std::u32string extractCodepoints(Grid const& grid, CellLocation from, CellLocation to);

[[nodiscard]] bool isDelimiterAt(Grid const& grid, CellLocation location, std::span<char32_t const> delimiters) noexcept;
// The word around the location, across wrapped lines; delimiters are never included.
[[nodiscard]] std::pair<CellLocation, CellLocation> wordRangeAt(Grid const& grid, CellLocation location, std::span<char32_t const> delimiters) noexcept;
// Matches the pattern cell by cell from start, across wrapped lines; without case sensitivity the
// cells' code points are lowered (the pattern is expected in lower case).
[[nodiscard]] TextMatch matchTextAt(Grid const& grid, std::u32string_view pattern, CellLocation start, bool caseSensitive);
[[nodiscard]] inline bool matchesAt(Grid const& grid, std::u32string_view pattern, CellLocation start, bool caseSensitive)
{
    return matchTextAt(grid, pattern, start, caseSensitive).matched;
}

} // namespace vtengine
