/*
 * Builds a Terminal over a ScriptedPty, with a map for the environment variables and counters for
 * the host notifications. A test makes its Settings, for instance with settingsOfSize, constructs
 * a ScriptedTerminal, works on it through pty and terminal, then checks the counters or compares a
 * Screen as text through screenSnapshot. Both settingsOfSize and ScriptedTerminal set the smooth
 * scroll delay to 0.
 */
#pragma once

#include "../ScreenTestSupport.h"
#include "ScriptedPty.h"

#include <core/platform/NativeFileSystem.h>

#include <map>
#include <memory>
#include <string>

namespace vtengine::test
{

class MapEnvironment final: public core::Environment
{
  public:
    explicit MapEnvironment(std::map<std::string, std::string, std::less<>> variables = {}): _variables(std::move(variables)) {}
    [[nodiscard]] std::optional<std::string> get(std::string_view name) const override
    {
        // std::less<> lets find compare the string_view directly, without a temporary std::string.
        // A variable set to "" still comes back as a value, distinct from a missing one.
        auto const found = _variables.find(name);
        if (found == _variables.end())
            return std::nullopt;
        return found->second;
    }

  private:
    std::map<std::string, std::string, std::less<>> _variables;
};

// Records the host notifications a test looks at.
class RecordingEvents final: public Terminal::Events
{
  public:
    void openDocument(std::string_view) override {}
    void bell() override { ++bells; }
    void screenUpdated() override { ++screenUpdates; }
    void pageSizeChanged() override { ++pageSizeChanges; }

    // Atomic, so a test can read a count while another thread raises it. This also makes
    // ScriptedTerminal neither copyable nor movable, so events keeps its address.
    std::atomic<int> bells = 0;
    std::atomic<int> screenUpdates = 0;
    std::atomic<int> pageSizeChanges = 0;
};

struct ScriptedTerminal
{
    // Declared before terminal and so destroyed after it: a notification during teardown still
    // finds a live object.
    RecordingEvents events;
    ScriptedPty* pty = nullptr;
    std::unique_ptr<Terminal> terminal;

    explicit ScriptedTerminal(Settings settings = {}, MapEnvironment const& environment = MapEnvironment {})
    {
        settings.smoothScrollDelay = 0;
        // The page size and the raw pointer are taken before settings and device are moved away.
        auto device = std::make_unique<ScriptedPty>(settings.pageSize);
        pty = device.get();
        terminal = std::make_unique<Terminal>(events, environment, core::platform::nativeFileSystem(), std::move(device),
                                              std::move(settings), TerminalClocks {});
    }
};

inline Settings settingsOfSize(int lines, int columns, int history = 0)
{
    auto settings = Settings {};
    settings.pageSize = PageSize { LineCount(lines), ColumnCount(columns) };
    settings.maxHistoryLineCount = HistoryLimits { LineCount(history), LineCount(history) };
    settings.smoothScrollDelay = 0;
    return settings;
}

// Everything a page shows: history and page rows, every cell that is not plain, the cursor.
inline std::string screenSnapshot(Screen const& screen)
{
    std::string text = fmt::format("cursor {} wrap {}\n", screen.cursor().position, screen.cursor().wrapPending);
    auto const& grid = screen.grid();
    // Page rows count from 0, so a 24-line page ends at row 23.
    for (auto offset = grid.addressableTop(); *offset < *screen.pageSize().lines; ++offset)
    {
        auto const& line = grid.lineAt(offset);
        text += fmt::format("{:>4} |{}|", offset, rowText(line));
        if (!line.isUniform())
            for (auto column = ColumnOffset(0); column < ColumnOffset::cast_from(line.size()); ++column)
                if (auto const attributes = cellAttributesText(line, column); attributes != "-")
                    text += fmt::format(" {}:{}", column, attributes);
        text += '\n';
    }
    return text;
}

} // namespace vtengine::test
