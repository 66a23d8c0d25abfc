#pragma once

// Writes text into a grid the way a terminal's text output does: character by character with
// automatic wrapping (the continuation line carries Wrapped, a wide character that does not fit
// leaves a WrapPadding cell), a new line after each logical line, scrolling into the history at the
// bottom.

#include <vtengine/grid/Grid.h>
#include <vtengine/grid/GridText.h>

#include <unicode/utf8.h>
#include <unicode/width.h>

#include <string>
#include <string_view>

namespace vtengine::test
{

class TextWriter
{
  public:
    explicit TextWriter(Grid& grid): _grid(grid) {}

    [[nodiscard]] CellLocation cursor() const noexcept { return _cursor; }
    [[nodiscard]] bool wrapPending() const noexcept { return _wrapPending; }
    void setCursor(CellLocation cursor) noexcept
    {
        _cursor = cursor;
        _wrapPending = false;
    }

    // Writes the code points; a combining code point (width 0) joins the cell before.
    void write(std::u32string_view text)
    {
        for (auto const codepoint: text)
        {
            auto const width = unicode::codepoint_width(codepoint);
            if (width == 0)
            {
                joinPrevious(codepoint);
                continue;
            }
            if (_wrapPending || *_cursor.column + width > columns())
                wrap();
            auto& line = _grid.lineAt(_cursor.line);
            line.markChangedForWrite();
            line.setCell(_cursor.column, codepoint, static_cast<uint8_t>(width), {}, 0);
            if (width == 2)
                line.fillWideContinuation(_cursor.column + ColumnOffset(1), ColumnCount(1), {}, 0);
            _last = _cursor;
            if (*_cursor.column + width == columns())
                _wrapPending = true;
            else
                _cursor.column += ColumnOffset(width);
        }
    }

    void write(std::string_view utf8) { write(unicode::utf8_to_utf32(utf8)); }

    // Carriage return and line feed.
    void newLine()
    {
        _wrapPending = false;
        _cursor.column = ColumnOffset(0);
        lineFeed();
    }

  private:
    [[nodiscard]] int columns() const noexcept { return *_grid.pageSize().columns; }

    void lineFeed()
    {
        if (*_cursor.line + 1 < *_grid.pageSize().lines)
            ++_cursor.line;
        else
            _grid.scrollUp(LineCount(1), {});
    }

    void wrap()
    {
        // A wide character that does not fit leaves padding in the last column.
        if (!_wrapPending)
        {
            auto& line = _grid.lineAt(_cursor.line);
            line.markChangedForWrite();
            line.clearCells(_cursor.column,
                            ColumnCount(columns() - *_cursor.column),
                            { DefaultColor, DefaultColor, DefaultColor, CellFlag::WrapPadding });
        }
        _wrapPending = false;
        _cursor.column = ColumnOffset(0);
        lineFeed();
        _grid.lineAt(_cursor.line).setFlag(LineFlag::Wrapped, true);
    }

    void joinPrevious(char32_t codepoint)
    {
        auto& line = _grid.lineAt(_last.line);
        if (line.codepointCountAt(_last.column) != 0)
            line.clusterWidthAfterAppend(_last.column, codepoint, true);
    }

    Grid& _grid;
    CellLocation _cursor {};
    CellLocation _last {};
    bool _wrapPending = false;
};

} // namespace vtengine::test
