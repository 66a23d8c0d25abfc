/*
 * Turns a terminal's current screen into a line-based text picture and compares two such texts
 * line by line. The Terminal overload gathers the grid, the cursor and the modes into a
 * DumpedScreen and hands it to the other overload, which appends the sections to one string in a
 * fixed order. The attributes pass fills a table of triples while it writes the rows, and the
 * legend then prints that table, so the legend has to come second. Nothing is kept between calls.
 */
#include <kestrane/ScreenDump.h>

#include <vtengine/grid/CellFlags.h>
#include <vtengine/grid/Grid.h>
#include <vtengine/grid/LineText.h>
#include <vtengine/screen/Terminal.h>

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace kestrane
{

namespace
{
    using namespace vtengine;

    // 62 letters, given out by index; the triple at index 62 and any later one show as '?'.
    constexpr std::string_view AttributeLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr size_t SectionHeaderWidth = 60;
    // A cell without a codepoint and a cell that holds a space get different marks, so the dump
    // tells never written text from a written blank.
    constexpr std::string_view EmptyCell = "\u00B7";
    constexpr std::string_view BlankCell = "\u2423";

    // The highest cell flag that has a name in the legend.
    constexpr auto LastLegendFlag = CellFlag::WrapPadding;

    struct AttributeTriple
    {
        CellFlag flags = CellFlag::None;
        Color foreground;
        Color background;

        bool operator==(AttributeTriple const&) const = default;
    };

    // Pads with dashes to 60 bytes: "---- text " has 10, so 50 dashes follow. A longer name is
    // left unpadded.
    void appendSectionHeader(std::string& out, std::string_view name)
    {
        auto header = fmt::format("---- {} ", name);
        if (header.size() < SectionHeaderWidth)
            header.append(SectionHeaderWidth - header.size(), '-');
        out.append(header).push_back('\n');
    }

    bool isDefaultCell(AttributeTriple const& triple)
    {
        return triple.flags == CellFlag::None && triple.foreground.type() == ColorType::Default
               && triple.background.type() == ColorType::Default;
    }

    // Tests one bit at a time from 1 up to the last legend flag, then adds the colors, so the
    // order of the items is fixed by the flag values. A triple whose only flag is
    // WideCharContinuation yields no items and reads "default", although isDefaultCell refuses it
    // and it therefore has a letter of its own.
    std::string attributeText(AttributeTriple const& triple)
    {
        auto items = std::vector<std::string> {};
        for (auto bit = uint32_t { 1 }; bit <= unboxFlags(LastLegendFlag); bit <<= 1)
        {
            auto const flag = static_cast<CellFlag>(bit);
            if (flag != CellFlag::WideCharContinuation && contains(triple.flags, flag))
                items.emplace_back(cellFlagName(flag));
        }
        if (triple.foreground.type() != ColorType::Default)
            items.push_back(fmt::format("fg={}", triple.foreground));
        if (triple.background.type() != ColorType::Default)
            items.push_back(fmt::format("bg={}", triple.background));
        return items.empty() ? "default" : fmt::format("{}", fmt::join(items, " "));
    }

    // The table's order, not the flag values, decides the order of the names; a flag outside the
    // table leaves no trace.
    std::string lineFlagText(LineFlag flags)
    {
        constexpr auto Shown = std::array<std::pair<LineFlag, std::string_view>, 4> { {
            { LineFlag::Wrapped, "Wrapped" },
            { LineFlag::DoubleWidth, "DoubleWidth" },
            { LineFlag::DoubleHeightTop, "DoubleHeightTop" },
            { LineFlag::DoubleHeightBottom, "DoubleHeightBottom" },
        } };
        auto text = std::string {};
        for (auto const& [flag, name]: Shown)
        {
            if (!contains(flags, flag))
                continue;
            if (!text.empty())
                text += ", ";
            text += name;
        }
        return text;
    }

    // The second half of a wide character adds nothing, so a text row can hold fewer characters
    // than the page has columns, while the attributes row keeps one per column.
    void appendCellText(std::string& out, Line const& line, ColumnOffset column, std::string& scratch)
    {
        if (contains(line.cellFlagsAt(column), CellFlag::WideCharContinuation))
            return;
        if (line.codepointCountAt(column) == 0)
        {
            out += EmptyCell;
            return;
        }
        scratch.clear();
        cellText(line, column, scratch);
        out += scratch == " " ? BlankCell : std::string_view(scratch);
    }
} // namespace

std::string dumpScreen(DumpedScreen const& screen, DumpOptions options)
{
    auto const page = screen.grid.pageSize();
    auto const lines = *page.lines;
    auto const columns = *page.columns;
    auto out = std::string {};
    // A starting capacity only, at four bytes a cell: 24x80 reserves 8704 bytes, and the string
    // grows if the dump needs more.
    out.reserve(static_cast<size_t>(lines) * static_cast<size_t>(columns) * 4 + 1024);

    out += fmt::format("@geometry {}x{}\n", lines, columns);
    out += fmt::format("@screen {}\n", screen.alternate ? "Alternate" : "Primary");
    // The position is counted from 0 and printed from 1. Visibility comes from the modes array,
    // which must be filled even when the "@modes" line is switched off.
    if (options.cursor)
        out += fmt::format("@cursor line={} column={} visible={}\n",
                           *screen.cursor.line + 1,
                           *screen.cursor.column + 1,
                           screen.modes[CursorVisibleMode] ? "yes" : "no");
    if (options.modes)
    {
        out += "@modes";
        for (auto i = size_t { 0 }; i < DumpModes.size(); ++i)
            out += fmt::format(" {}={}", DumpModes[i].mnemonic, screen.modes[i] ? "on" : "off");
        out += '\n';
    }

    appendSectionHeader(out, "text");
    auto scratch = std::string {};
    for (auto row = 0; row < lines; ++row)
    {
        auto const& line = screen.grid.lineAt(LineOffset(row));
        // Two digits are the minimum: row 9 prints "09|", row 100 prints "100|".
        out += fmt::format("{:02}|", row + 1);
        for (auto column = 0; column < columns; ++column)
            appendCellText(out, line, ColumnOffset(column), scratch);
        out += '\n';
    }

    if (options.attributes)
    {
        // Letters in the order their triples first occur, top to bottom, left to right.
        auto triples = std::vector<AttributeTriple> {};
        appendSectionHeader(out, "attributes");
        for (auto row = 0; row < lines; ++row)
        {
            auto const& line = screen.grid.lineAt(LineOffset(row));
            out += fmt::format("{:02}|", row + 1);
            for (auto column = 0; column < columns; ++column)
            {
                auto const attributes = line.attributesAt(ColumnOffset(column));
                auto const triple = AttributeTriple { attributes.flags, attributes.foregroundColor, attributes.backgroundColor };
                if (isDefaultCell(triple))
                {
                    out += '.';
                    continue;
                }
                // A triple not seen before gives an index equal to the table's size, which is the
                // very slot push_back then fills. The first one gets 'A', the next different one
                // 'B', and a repeat finds its old letter.
                auto index = static_cast<size_t>(std::ranges::find(triples, triple) - triples.begin());
                if (index == triples.size())
                    triples.push_back(triple);
                out += index < AttributeLetters.size() ? AttributeLetters[index] : '?';
            }
            out += '\n';
        }
        appendSectionHeader(out, "legend");
        out += ". = default\n";
        for (auto i = size_t { 0 }; i < triples.size(); ++i)
            out += fmt::format("{} = {}\n", i < AttributeLetters.size() ? AttributeLetters[i] : '?', attributeText(triples[i]));
    }

    if (options.lineFlags)
    {
        appendSectionHeader(out, "lineflags");
        for (auto row = 0; row < lines; ++row)
        {
            // Rows without a listed flag are left out, so the section may consist of its header
            // alone.
            auto const text = lineFlagText(screen.grid.lineAt(LineOffset(row)).flags());
            if (!text.empty())
                out += fmt::format("{:02}|{}\n", row + 1, text);
        }
    }
    return out;
}

std::string dumpScreen(vtengine::Terminal& terminal, DumpOptions options)
{
    auto const& screen = terminal.currentScreen();
    auto dumped = DumpedScreen {
        .grid = screen.grid(),
        .alternate = &screen == &terminal.page(vtengine::Terminal::AlternatePage),
        .cursor = screen.cursorPosition(),
    };
    for (auto i = size_t { 0 }; i < DumpModes.size(); ++i)
    {
        auto const& mode = DumpModes[i];
        if (!mode.dec)
            dumped.modes[i] = terminal.isModeEnabled(static_cast<vtengine::AnsiMode>(mode.number));
        else if (auto const dec = vtengine::decModeFromNumber(mode.number))
            dumped.modes[i] = terminal.isModeEnabled(*dec);
    }
    return dumpScreen(dumped, options);
}

std::string diffHunk(std::string_view expected, std::string_view actual)
{
    if (expected == actual)
        return {};
    // The pieces are views into the caller's text. A closing newline starts no further line:
    // "a\nb\n" gives two, while "a\n\nb" gives three with an empty one between.
    auto const splitLines = [](std::string_view text) {
        auto lines = std::vector<std::string_view> {};
        while (!text.empty())
        {
            auto const end = text.find('\n');
            lines.push_back(text.substr(0, end));
            text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
        }
        return lines;
    };
    auto const before = splitLines(expected);
    auto const after = splitLines(actual);
    auto out = std::string {};
    for (auto i = size_t { 0 }; i < std::max(before.size(), after.size()); ++i)
    {
        auto const left = i < before.size() ? before[i] : std::string_view {};
        auto const right = i < after.size() ? after[i] : std::string_view {};
        if (left != right)
            out += fmt::format("@@ line {}\n-{}\n+{}\n", i + 1, left, right);
    }
    return out;
}

} // namespace kestrane
