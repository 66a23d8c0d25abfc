#pragma once

// Helpers shared by the screen's tests, benchmarks and fuzz target: a terminal of a given size,
// the page as plain rows, cell attributes as text, and the screen's invariants.

#include <vtengine/grid/GridInvariants.h>
#include <vtengine/grid/LineText.h>
#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>

#include <core/platform/NativeFileSystem.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vtengine::test
{

// An environment without any variable.
class EmptyEnvironment final: public core::Environment
{
  public:
    [[nodiscard]] std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
};

// A cell by its page line and column.
inline CellLocation at(int line, int column)
{
    return CellLocation { LineOffset(line), ColumnOffset(column) };
}

// A terminal with no child and no host: replies stay queued.
inline std::unique_ptr<Terminal> makeTerminal(Settings settings)
{
    static auto events = Terminal::NullEvents {};
    static auto const environment = EmptyEnvironment {};
    return std::make_unique<Terminal>(events, environment, core::platform::nativeFileSystem(), nullptr, std::move(settings),
                                      TerminalClocks {});
}

inline std::unique_ptr<Terminal> makeTerminal(PageSize size, LineCount history = LineCount(0), bool reflow = true)
{
    auto settings = Settings {};
    settings.pageSize = size;
    settings.maxHistoryLineCount = HistoryLimits { history, history };
    settings.reflowOnResize = reflow;
    settings.smoothScrollDelay = 0;
    return makeTerminal(std::move(settings));
}

// A row as the text its cells show: an empty cell is a blank, the continuation cells of a wide
// character show nothing (the character itself takes their columns).
inline std::string rowText(Line const& line)
{
    std::string text;
    if (line.isUniform())
        return std::string(static_cast<size_t>(*line.size()), ' ');
    for (auto column = ColumnOffset(0); column < ColumnOffset::cast_from(line.size()); ++column)
    {
        if (line.codepointCountAt(column) == 0)
        {
            if (!contains(line.cellFlagsAt(column), CellFlag::WideCharContinuation))
                text += ' ';
            continue;
        }
        cellText(line, column, text);
    }
    return text;
}

inline std::vector<std::string> pageRows(Screen const& screen)
{
    std::vector<std::string> rows;
    for (auto line = LineOffset(0); *line < *screen.pageSize().lines; ++line)
        rows.push_back(rowText(screen.grid().lineAt(line)));
    return rows;
}

inline std::vector<std::string> historyRows(Screen const& screen)
{
    std::vector<std::string> rows;
    for (auto line = screen.grid().addressableTop(); *line < 0; ++line)
        rows.push_back(rowText(screen.grid().lineAt(line)));
    return rows;
}

inline std::string colorText(Color color)
{
    switch (color.type())
    {
        case ColorType::Default: return "default";
        case ColorType::Indexed: return fmt::format("{}", color.index());
        case ColorType::Bright: return fmt::format("bright{}", color.index());
        case ColorType::RGB: return fmt::format("#{:02X}{:02X}{:02X}", color.rgb().red, color.rgb().green, color.rgb().blue);
        case ColorType::Undefined: break;
    }
    return "undefined";
}

inline std::string cellFlagsText(CellFlag flags)
{
    std::string text;
    for (uint32_t bit = 1; bit != 0; bit <<= 1)
    {
        if (!containsAny(flags, static_cast<CellFlag>(bit)))
            continue;
        if (!text.empty())
            text += ',';
        auto const name = cellFlagName(static_cast<CellFlag>(bit));
        text += name.empty() ? fmt::format("{:#x}", bit) : std::string(name);
    }
    return text;
}

// The attributes of a cell as "fg=1 bg=default ul=... flags=Bold,Underline width=2 link=3",
// listing only what differs from a plain cell; "-" for a plain cell.
inline std::string cellAttributesText(Line const& line, ColumnOffset column)
{
    std::vector<std::string> items;
    auto const attributes = line.attributesAt(column);
    if (attributes.foregroundColor != DefaultColor)
        items.push_back("fg=" + colorText(attributes.foregroundColor));
    if (attributes.backgroundColor != DefaultColor)
        items.push_back("bg=" + colorText(attributes.backgroundColor));
    if (attributes.underlineColor != DefaultColor)
        items.push_back("ul=" + colorText(attributes.underlineColor));
    if (attributes.flags != CellFlag::None)
        items.push_back("flags=" + cellFlagsText(attributes.flags));
    if (line.widthAt(column) != 1)
        items.push_back(fmt::format("width={}", line.widthAt(column)));
    if (line.hyperlinkAt(column) != 0)
        items.push_back(fmt::format("link={}", line.hyperlinkAt(column)));
    if (items.empty())
        return "-";
    return fmt::format("{}", fmt::join(items, " "));
}

// The screen's invariants; a description of the first broken one, or nothing.
inline std::optional<std::string> screenInvariantFailure(Screen const& screen)
{
    auto const page = screen.pageSize();
    auto const cursor = screen.cursor().position;
    if (*cursor.line < 0 || cursor.line >= LineOffset::cast_from(page.lines) || *cursor.column < 0
        || cursor.column >= ColumnOffset::cast_from(page.columns))
        return fmt::format("cursor {} outside the page {}", cursor, page);
    if (&screen.currentLine() != &screen.grid().lineAt(cursor.line))
        return fmt::format("the current line is not the cursor's line {}", cursor.line);
    auto const& margin = screen.margin();
    if (*margin.vertical.from < 0 || margin.vertical.from > margin.vertical.to || *margin.vertical.to >= *page.lines
        || *margin.horizontal.from < 0 || margin.horizontal.from > margin.horizontal.to || *margin.horizontal.to >= *page.columns)
        return fmt::format("margins {}..{} x {}..{} out of order for the page {}", margin.vertical.from, margin.vertical.to,
                           margin.horizontal.from, margin.horizontal.to, page);
    // A stale flag would send line feeds and text runs past the margins and modes they must obey.
    if (screen.plainPage() != screen.computePlainPage())
        return fmt::format("the plain-page flag says {} where the margins and modes say {}", screen.plainPage(), screen.computePlainPage());
    auto const& grid = screen.grid();
    if (auto const failure = checkGridInvariants(grid))
        return failure;
    for (auto offset = grid.addressableTop(); *offset < *page.lines; ++offset)
    {
        auto const& line = grid.lineAt(offset);
        if (line.size() != page.columns)
            return fmt::format("line {} has {} columns on a page of {}", offset, line.size(), page.columns);
        if (line.cellCount() != 0 && line.cellCount() != static_cast<size_t>(*page.columns))
            return fmt::format("line {} holds {} cells for {} columns", offset, line.cellCount(), page.columns);
        for (auto column = ColumnOffset(0); column < ColumnOffset::cast_from(line.cellCount()); ++column)
        {
            auto const flags = line.cellFlagsAt(column);
            if (contains(flags, CellFlag::WideCharContinuation) && (line.codepointCountAt(column) != 0 || line.widthAt(column) != 1))
                return fmt::format("line {} column {}: a continuation cell holds text", offset, column);
            if (line.codepointCountAt(column) > MaxCodepointsPerCell)
                return fmt::format("line {} column {}: more code points than a cell holds", offset, column);
        }
    }
    return std::nullopt;
}

inline std::string inspection(Screen const& screen)
{
    std::ostringstream out;
    screen.inspect({}, out);
    return out.str();
}

} // namespace vtengine::test

namespace vtengine::test
{

// Everything a screen shows and keeps per line and cell, as text: two screens with equal texts hold
// the same cells, flags and cursor.
inline std::string screenStateText(Screen const& screen)
{
    std::string text;
    auto const& cursor = screen.cursor();
    text += fmt::format("cursor {} pending {} origin {} gl {} {} rendition {}\n", cursor.position, cursor.wrapPending,
                        cursor.originMode, cursor.charsets.gl, cursor.charsets.lockedGL,
                        sgrSequence(cursor.graphicsRendition).substr(1));
    auto const& grid = screen.grid();
    for (auto offset = grid.addressableTop(); *offset < *screen.pageSize().lines; ++offset)
    {
        auto const& line = grid.lineAt(offset);
        text += fmt::format("{:>4} [{}] |{}|", offset, line.flags(), rowText(line));
        for (auto column = ColumnOffset(0); column < ColumnOffset::cast_from(line.size()); ++column)
        {
            auto const attributes = cellAttributesText(line, column);
            if (attributes != "-" || line.codepointCountAt(column) > 1)
            {
                std::string cell;
                cellText(line, column, cell);
                text += fmt::format(" {}:{}\"{}\"", column, attributes, cell);
            }
        }
        text += '\n';
    }
    return text;
}

} // namespace vtengine::test
