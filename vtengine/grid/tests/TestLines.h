#pragma once

// Small builders for line and grid tests.

#include <vtengine/grid/Line.h>
#include <vtengine/grid/LineText.h>

#include <string>
#include <string_view>

namespace vtengine::test
{

inline constexpr GraphicsAttributes Bold = { DefaultColor, DefaultColor, DefaultColor, CellFlag::Bold };
inline constexpr GraphicsAttributes RedBackground = { DefaultColor, Color::indexed(1), DefaultColor, CellFlag::None };

// A per-cell line of the width holding the UTF-8 text from column 0.
inline Line lineOf(std::string_view text, int width, LineFlag flags = LineFlag::Wrappable, GraphicsAttributes attributes = {})
{
    auto line = Line(flags, ColumnCount(width));
    line.markChangedForWrite();
    line.writeTextRun(ColumnOffset(0), text, attributes, 0, false);
    return line;
}

// The code points of a cell as UTF-32.
inline std::u32string cellCodepoints(Line const& line, int column)
{
    std::u32string codepoints;
    line.appendCodepoints(ColumnOffset(column), codepoints);
    return codepoints;
}

} // namespace vtengine::test
