#pragma once

// What every operation on a line or a grid must leave true, as checks that tests and fuzz targets run
// after each step (the grid's own tests, its fuzz target and the screen's tests do). Each returns the
// first broken rule, described, or nothing when all hold. They cost time linear in the cells checked
// and are compiled in every build.
//
// A line: its per-cell arrays hold no entries (uniform) or exactly size() entries; its extra code
// point store holds at most MaxExtraCodepoints entries and every cluster lies inside it; a cell has a
// code point exactly when its count is not 0, and at most MaxCodepointsPerCell; its image fragments
// key existing cells; its content kind is sound: a line of kind Trivial has the attributes and
// hyperlink of its first cell in every cell and no cluster, and only a line of kind Wide holds
// continuation cells, scaled cells or image fragments.
//
// A grid: a page of at least one line and one column; page lines <= lines in use <= ring size, and
// under a finite hard limit ring size <= page lines + the limit; the recycling ring size it keeps is the
// one its lines, ring and limits give; the first retained line is the top
// line less the history; every retained line has the page width and is a sound line.

#include <vtengine/grid/Grid.h>
#include <vtengine/grid/Line.h>

#include <optional>
#include <string>

namespace vtengine
{

[[nodiscard]] std::optional<std::string> checkLineInvariants(Line const& line);
[[nodiscard]] std::optional<std::string> checkGridInvariants(Grid const& grid);
// The first way two lines read differently (size, content kind, or a cell's code points, width,
// attributes, hyperlink, scale or fraction), described; nothing when they read the same. Tests and
// fuzz targets hold a fast write path to the plain one with it.
[[nodiscard]] std::optional<std::string> compareLineCells(Line const& a, Line const& b);

} // namespace vtengine
