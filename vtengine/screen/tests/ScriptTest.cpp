// Screen behaviour as text scripts: bytes in through the real parser, then the expected page rows,
// cursor, line flags, cell attributes, replies and diagnostics. Every script file under
// data/scripts holds cases separated by "=== title" lines; the format:
//
//   size 10x4                 page of 10 columns and 4 lines (the default)
//   scrollback 5              history lines of the page
//   level VT220               conformance level
//   send "\e[2;3Hab\u{301}"   bytes through the parser (\e \r \n \t \b \\ \" \xHH \u{HEX})
//   expect                    the page rows follow, each between bars
//   |ab        |
//   history                   the history rows follow, oldest first
//   cursor 2 3 [pending]      1-based line and column, and whether a wrap is pending
//   flags 2 Wrappable,Wrapped line flags of a line ("-" for none)
//   attrs 1 3-5 fg=1 flags=Bold   attributes of cells (ScreenTestSupport's cellAttributesText)
//   reply "\e[?6c"            the output queued for the child since the last reply check
//   log Unknown VT sequence: CSI 1 ; 2 ; 3 d    the "vt.parser" lines of the case, in order;
//                             a case without log lines expects none
//
// The Terminal around the page:
//
//   reflow off                the primary page does not reflow on resize
//   freeze 7 reset            a frozen mode of the settings (before the first send)
//   allow 40                  a DEC mode set before the first send (conformance programs do)
//   mode 1049 set             the value of a DEC private mode ("set" or "reset")
//   ansi 4 reset              the value of an ANSI mode
//   page 3 0                  the active and the displayed page (0 to 15)
//   resize 20x5 [200x100]     the host resizes the whole terminal (pixel size optional)
//   total 20x5                the whole terminal's size; "pages 20x4" the size of every page
//   saved 2 5                 the saved cursor's 1-based line and column
//   event resizeWindow 4x132  the host events of the case, in order (resizeWindow,
//                             pageSizeChanged, bufferChanged N, requestHostWritableStatusLine,
//                             setWindowTitle T)
//   session DECCOLM: ...      the "vt.session" lines of the case, in order
//   hoststatus 1              the host answers about its host-writable status line
//
// The screen's invariants are checked after every send.

#include "ScreenTestSupport.h"

#include <core/log/ScopedCapture.h>
#include <unicode/utf8.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace vtengine;

namespace
{

struct ScriptLine
{
    int number = 0;
    std::string text;
};

struct ScriptCase
{
    std::string file;
    std::string title;
    int line = 0;
    std::vector<ScriptLine> lines;
};

std::string trim(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    auto const last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

std::vector<ScriptCase> loadCases()
{
    std::vector<ScriptCase> cases;
    auto const directory = std::filesystem::path(KESTRANE_TEST_DATA_DIR) / "scripts";
    std::vector<std::filesystem::path> files;
    for (auto const& entry: std::filesystem::directory_iterator(directory))
        if (entry.path().extension() == ".txt")
            files.push_back(entry.path());
    std::ranges::sort(files);
    for (auto const& path: files)
    {
        auto input = std::ifstream(path);
        std::string text;
        int number = 0;
        while (std::getline(input, text))
        {
            ++number;
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            if (text.starts_with("==="))
            {
                cases.push_back(ScriptCase { path.filename().string(), trim(text.substr(3)), number, {} });
                continue;
            }
            auto const content = trim(text);
            if (content.empty() || content.front() == '#')
                continue;
            if (cases.empty() || cases.back().file != path.filename().string())
                cases.push_back(ScriptCase { path.filename().string(), "(untitled)", number, {} });
            cases.back().lines.push_back(ScriptLine { number, content });
        }
    }
    return cases;
}

// The bytes of a quoted script string.
std::string unquote(std::string_view text)
{
    auto const open = text.find('"');
    auto const close = text.rfind('"');
    if (open == std::string_view::npos || close <= open)
        throw std::runtime_error("expected a quoted string");
    auto const body = text.substr(open + 1, close - open - 1);
    std::string bytes;
    for (size_t i = 0; i < body.size(); ++i)
    {
        if (body[i] != '\\' || i + 1 == body.size())
        {
            bytes += body[i];
            continue;
        }
        switch (body[++i])
        {
            case 'e': bytes += '\x1b'; break;
            case 'r': bytes += '\r'; break;
            case 'n': bytes += '\n'; break;
            case 't': bytes += '\t'; break;
            case 'b': bytes += '\b'; break;
            case '\\': bytes += '\\'; break;
            case '"': bytes += '"'; break;
            case 'x':
                bytes += static_cast<char>(std::stoi(std::string(body.substr(i + 1, 2)), nullptr, 16));
                i += 2;
                break;
            case 'u': {
                auto const end = body.find('}', i);
                auto const codepoint = static_cast<char32_t>(std::stoul(std::string(body.substr(i + 2, end - i - 2)), nullptr, 16));
                bytes += unicode::to_utf8(codepoint);
                i = end;
                break;
            }
            default: throw std::runtime_error(fmt::format("unknown escape \\{}", body[i]));
        }
    }
    return bytes;
}

std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> result;
    std::istringstream stream { std::string(text) };
    std::string word;
    while (stream >> word)
        result.push_back(word);
    return result;
}

std::optional<VTType> levelNamed(std::string_view name)
{
    static constexpr std::pair<std::string_view, VTType> Levels[] = {
        { "VT100", VTType::VT100 }, { "VT220", VTType::VT220 }, { "VT240", VTType::VT240 }, { "VT320", VTType::VT320 },
        { "VT330", VTType::VT330 }, { "VT340", VTType::VT340 }, { "VT420", VTType::VT420 }, { "VT510", VTType::VT510 },
        { "VT520", VTType::VT520 }, { "VT525", VTType::VT525 },
    };
    for (auto const& [levelName, level]: Levels)
        if (levelName == name)
            return level;
    return std::nullopt;
}

// Expected and actual rows side by side, differing rows marked.
std::string rowsDiff(std::vector<std::string> const& expected, std::vector<std::string> const& actual)
{
    std::string text = "expected | actual\n";
    for (size_t i = 0; i < std::max(expected.size(), actual.size()); ++i)
    {
        auto const e = i < expected.size() ? expected[i] : std::string("(none)");
        auto const a = i < actual.size() ? actual[i] : std::string("(none)");
        text += fmt::format("{} |{}|  |{}|\n", e == a ? ' ' : '*', e, a);
    }
    return text;
}

void PrintTo(ScriptCase const& script, std::ostream* out)
{
    *out << script.file << ":" << script.line << " " << script.title;
}

class ScreenScript: public ::testing::TestWithParam<ScriptCase>
{
};

// Records the host events a script can expect.
class RecordingEvents final: public Terminal::NullEvents
{
  public:
    std::vector<std::string> lines;

    void resizeWindow(LineCount lines_, ColumnCount columns) override
    {
        lines.push_back(fmt::format("resizeWindow {}x{}", *lines_, *columns));
    }
    void pageSizeChanged() override { lines.emplace_back("pageSizeChanged"); }
    void bufferChanged(uint8_t type) override { lines.push_back(fmt::format("bufferChanged {}", type)); }
    void requestHostWritableStatusLine() override { lines.emplace_back("requestHostWritableStatusLine"); }
    void setWindowTitle(std::string_view title) override { lines.push_back(fmt::format("setWindowTitle {}", title)); }
};

PageSize sizeNamed(std::string_view text)
{
    auto const x = text.find('x');
    return PageSize { LineCount(std::stoi(std::string(text.substr(x + 1)))), ColumnCount(std::stoi(std::string(text.substr(0, x)))) };
}

std::string sizeText(PageSize size)
{
    return fmt::format("{}x{}", *size.columns, *size.lines);
}

TEST_P(ScreenScript, Runs)
{
    auto const& script = GetParam();
    auto size = PageSize { LineCount(4), ColumnCount(10) };
    auto scrollback = LineCount(0);
    auto level = std::optional<VTType> {};
    auto events = RecordingEvents {};
    std::unique_ptr<Terminal> terminal;
    std::vector<std::string> expectedLog;
    std::vector<std::string> expectedEvents;
    std::vector<std::string> expectedSession;
    auto reflow = true;
    std::map<DECMode, bool> frozenModes;
    std::vector<DECMode> initialModes;
    auto capture = core::log::ScopedCapture("vt.parser");
    auto sessionCapture = core::log::ScopedCapture("vt.session");

    auto const where = [&](ScriptLine const& line) { return fmt::format("{}:{}: ", script.file, line.number); };
    auto const ensureTerminal = [&] {
        if (terminal)
            return;
        auto settings = Settings {};
        settings.pageSize = size;
        settings.maxHistoryLineCount = HistoryLimits { scrollback, scrollback };
        settings.reflowOnResize = reflow;
        settings.smoothScrollDelay = 0;
        settings.frozenModes = frozenModes;
        static auto const environment = test::EmptyEnvironment {};
        terminal = std::make_unique<Terminal>(events, environment, core::platform::nativeFileSystem(), nullptr, std::move(settings),
                                              TerminalClocks {});
        if (level)
            terminal->setTerminalId(*level);
        for (auto const mode: initialModes)
            terminal->setMode(mode, true);
    };
    auto const decMode = [&](ScriptLine const& line, std::string const& number) {
        auto const mode = decModeFromNumber(static_cast<unsigned>(std::stoul(number)));
        if (!mode)
            ADD_FAILURE() << where(line) << "unknown DEC mode " << number;
        return mode.value_or(DECMode::AutoWrap);
    };
    auto const screenDump = [&] { return test::inspection(terminal->currentScreen()); };

    for (size_t index = 0; index < script.lines.size(); ++index)
    {
        auto const& line = script.lines[index];
        auto const items = words(line.text);
        auto const& keyword = items.front();
        if (keyword == "size")
        {
            auto const x = items.at(1).find('x');
            size = PageSize { LineCount(std::stoi(items.at(1).substr(x + 1))), ColumnCount(std::stoi(items.at(1).substr(0, x))) };
        }
        else if (keyword == "scrollback")
            scrollback = LineCount(std::stoi(items.at(1)));
        else if (keyword == "level")
        {
            level = levelNamed(items.at(1));
            ASSERT_TRUE(level) << where(line) << "unknown level " << items.at(1);
        }
        else if (keyword == "send")
        {
            ensureTerminal();
            terminal->writeToScreen(unquote(line.text));
            auto const failure = test::screenInvariantFailure(terminal->currentScreen());
            ASSERT_FALSE(failure) << where(line) << *failure << "\n" << screenDump();
        }
        else if (keyword == "expect" || keyword == "history")
        {
            ensureTerminal();
            std::vector<std::string> expected;
            while (index + 1 < script.lines.size() && script.lines[index + 1].text.starts_with('|'))
            {
                auto const& row = script.lines[++index].text;
                ASSERT_TRUE(row.size() >= 2 && row.back() == '|') << where(script.lines[index]) << "a row ends with a bar";
                expected.push_back(unquote("\"" + row.substr(1, row.size() - 2) + "\""));
            }
            auto const actual = keyword == "expect" ? test::pageRows(terminal->currentScreen()) : test::historyRows(terminal->currentScreen());
            EXPECT_EQ(expected, actual) << where(line) << keyword << " differs\n" << rowsDiff(expected, actual) << screenDump();
        }
        else if (keyword == "cursor")
        {
            ensureTerminal();
            auto const& cursor = terminal->currentScreen().cursor();
            auto const expected = line.text.substr(7);
            auto const actual = fmt::format("{} {}{}", *cursor.position.line + 1, *cursor.position.column + 1, cursor.wrapPending ? " pending" : "");
            EXPECT_EQ(expected, actual) << where(line) << "cursor differs\n" << screenDump();
        }
        else if (keyword == "flags")
        {
            ensureTerminal();
            auto const row = LineOffset(std::stoi(items.at(1)) - 1);
            auto const flags = terminal->currentScreen().grid().lineAt(row).flags();
            auto const actual = flags == LineFlag::None ? std::string("-") : lineFlagsText(flags);
            EXPECT_EQ(items.at(2), actual) << where(line) << "flags of line " << items.at(1) << " differ\n" << screenDump();
        }
        else if (keyword == "attrs")
        {
            ensureTerminal();
            auto const row = LineOffset(std::stoi(items.at(1)) - 1);
            auto const& range = items.at(2);
            auto const dash = range.find('-');
            auto const first = std::stoi(range.substr(0, dash));
            auto const last = dash == std::string::npos ? first : std::stoi(range.substr(dash + 1));
            auto const expected = fmt::format("{}", fmt::join(items.begin() + 3, items.end(), " "));
            auto const& gridLine = terminal->currentScreen().grid().lineAt(row);
            for (auto column = first; column <= last; ++column)
                EXPECT_EQ(expected, test::cellAttributesText(gridLine, ColumnOffset(column - 1)))
                    << where(line) << "attributes of line " << items.at(1) << " column " << column << " differ\n" << screenDump();
        }
        else if (keyword == "reply")
        {
            ensureTerminal();
            EXPECT_EQ(escapeBytes(unquote(line.text)), escapeBytes(terminal->takePendingOutput())) << where(line) << "reply differs";
        }
        else if (keyword == "log")
            expectedLog.push_back(trim(line.text.substr(3)));
        else if (keyword == "reflow")
            reflow = items.at(1) != "off";
        else if (keyword == "freeze")
            frozenModes[decMode(line, items.at(1))] = items.at(2) == "set";
        else if (keyword == "allow")
            initialModes.push_back(decMode(line, items.at(1)));
        else if (keyword == "mode" || keyword == "ansi")
        {
            ensureTerminal();
            auto const enabled = keyword == "mode" ? terminal->isModeEnabled(decMode(line, items.at(1)))
                                                   : terminal->isModeEnabled(static_cast<AnsiMode>(std::stoi(items.at(1))));
            EXPECT_EQ(items.at(2), enabled ? "set" : "reset") << where(line) << keyword << " " << items.at(1) << " differs";
        }
        else if (keyword == "page")
        {
            ensureTerminal();
            EXPECT_EQ(fmt::format("{} {}", items.at(1), items.at(2)),
                      fmt::format("{} {}", terminal->activePage(), terminal->displayedPage()))
                << where(line) << "active and displayed page differ";
        }
        else if (keyword == "resize")
        {
            ensureTerminal();
            auto const pixels = items.size() > 2 ? std::optional(sizeNamed(items[2])) : std::nullopt;
            terminal->resizeScreen(sizeNamed(items.at(1)),
                                   pixels ? std::optional(ImageSize { static_cast<uint32_t>(*pixels->columns),
                                                                      static_cast<uint32_t>(*pixels->lines) })
                                          : std::nullopt);
            auto const failure = test::screenInvariantFailure(terminal->currentScreen());
            ASSERT_FALSE(failure) << where(line) << *failure << "\n" << screenDump();
        }
        else if (keyword == "total" || keyword == "pages")
        {
            ensureTerminal();
            auto const actual = keyword == "total" ? terminal->totalPageSize() : terminal->currentScreen().pageSize();
            EXPECT_EQ(items.at(1), sizeText(actual)) << where(line) << keyword << " size differs";
        }
        else if (keyword == "saved")
        {
            ensureTerminal();
            auto const& saved = terminal->currentScreen().savedCursor().position;
            EXPECT_EQ(line.text.substr(6), fmt::format("{} {}", *saved.line + 1, *saved.column + 1)) << where(line) << "saved cursor differs";
        }
        else if (keyword == "hoststatus")
        {
            ensureTerminal();
            terminal->hostWritableStatusLineEvent(static_cast<uint8_t>(std::stoi(items.at(1))));
        }
        else if (keyword == "event")
            expectedEvents.push_back(trim(line.text.substr(5)));
        else if (keyword == "session")
            expectedSession.push_back(trim(line.text.substr(7)));
        else
            FAIL() << where(line) << "unknown directive " << keyword;
    }
    EXPECT_EQ(expectedLog, capture.lines()) << script.file << ":" << script.line << ": diagnostics differ";
    // Cases that name no host event or session line do not check them.
    if (!expectedEvents.empty())
    {
        EXPECT_EQ(expectedEvents, events.lines) << script.file << ":" << script.line << ": host events differ";
    }
    if (!expectedSession.empty())
    {
        EXPECT_EQ(expectedSession, sessionCapture.lines()) << script.file << ":" << script.line << ": session lines differ";
    }
}

std::string caseName(::testing::TestParamInfo<ScriptCase> const& info)
{
    std::string name = fmt::format("{}_{}", info.param.file.substr(0, info.param.file.find('.')), info.param.line);
    std::ranges::replace_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScreenScript, ::testing::ValuesIn(loadCases()), caseName);

} // namespace
