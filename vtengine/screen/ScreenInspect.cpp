// Describing the screen: the failure dump, the page as VT text and the names of the control codes.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/VTWriter.h>

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace vtengine
{

namespace
{

// The position is the code itself: entry 0 names NUL, entry 27 Escape and entry 32 the space. An
// entry put in or taken out shifts each name after it, so the order must stay as it is.
constexpr std::array<std::string_view, 33> ControlNames {
    "Null",
    "Start of Heading",
    "Start of Text",
    "End of Text",
    "End of Transmission",
    "Enquiry",
    "Acknowledge",
    "Bell, Alert",
    "Backspace",
    "Horizontal Tab",
    "Line Feed",
    "Vertical Tab",
    "Form Feed",
    "Carriage Return",
    "Shift Out",
    "Shift In",
    "Data Link Escape",
    "Device Control One",
    "Device Control Two",
    "Device Control Three",
    "Device Control Four",
    "Negative Acknowledge",
    "Synchronous Idle",
    "End of Transmission Block",
    "Cancel",
    "End of Medium",
    "Substitute",
    "Escape",
    "File Separator",
    "Group Separator",
    "Record Separator",
    "Unit Separator",
    "Space",
};

} // namespace

// Total over all byte values: 0 to 32 come from the table, 127 lies apart from it, and the rest,
// such as 65 or 200, give "?".
std::string_view controlCodeName(uint8_t code) noexcept
{
    if (code < ControlNames.size())
        return ControlNames[code];
    if (code == 127)
        return "Delete";
    return "?";
}

// Covers the page's lines from 0 to the last, not the history. The suffix is asked for each line
// after its text; an empty function is allowed and adds nothing.
std::string Screen::pageTextWithSuffixes(std::function<std::string(LineOffset)> const& suffix) const
{
    std::string text;
    std::vector<char> buffer;
    for (auto offset = LineOffset(0); offset <= lastLine(); ++offset)
    {
        // The break goes before each line but the first, so the text does not end in one.
        if (*offset != 0)
            text += "\r\n";
        // The buffer is shared by all lines to reuse its memory; without the clear each line would
        // repeat the ones before it.
        buffer.clear();
        VTWriter writer(buffer);
        writer.writeLine(_grid.lineAt(offset));
        // Has to come before the append, which takes the buffer as it stands; anything flushed
        // later would miss this line.
        writer.sgrFlush();
        text.append(buffer.begin(), buffer.end());
        if (suffix)
            text += suffix(offset);
    }
    return text;
}

void Screen::inspect(std::string_view message, std::ostream& output) const
{
    auto const separator = std::string(static_cast<size_t>(*pageSize().columns), '=') + "\n";
    if (!message.empty())
        output << separator << "\x1b[1;37;41m" << message << "\x1b[m\n" << separator;
    output << "Rendered screen at the time of failure\n";
    output << fmt::format("main page size       : {}\n", _terminal.settings().pageSize);
    // These counts come from the primary screen even when another screen is inspected; the "main
    // page lines" row below reads this screen's own grid.
    output << fmt::format("history line count   : {} (max {})\n", _terminal.primaryScreen().grid().historyLineCount(),
                          _terminal.maxHistoryLineCount());
    output << fmt::format("cursor position      : {}\n", _cursor.position);
    output << fmt::format("vertical margins     : {}..{}\n", _margin.vertical.from, _margin.vertical.to);
    output << fmt::format("horizontal margins   : {}..{}\n", _margin.horizontal.from, _margin.horizontal.to);
    output << fmt::format("main page lines: scrollback cur {} max {}, main page lines {}, used lines {}, zero index {}\n",
                          _grid.historyLineCount(), _grid.maxHistoryLineCount(), pageSize().lines, _grid.linesUsed(),
                          _grid.zeroIndex());
    output << separator;
    output << pageTextWithSuffixes([this](LineOffset offset) {
        return fmt::format("{} {:>4}: {}", ":", offset, _grid.lineAt(offset).flags());
    });
    output << "\r\n" << separator;
}

// Does not return. std::abort neither unwinds the stack nor flushes streams, so the dump is
// written and flushed first.
void Screen::failWithInspection(std::string_view message) const
{
    inspect(message, std::cerr);
    std::cerr.flush();
    std::abort();
}

} // namespace vtengine
