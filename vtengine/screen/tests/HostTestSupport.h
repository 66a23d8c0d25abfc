/*
 * Gives tests a Terminal whose host is a plain object they can inspect. Calls that only tell the
 * host something are turned into "kind:text" lines in one shared list, which a test reads and
 * clears with take(). Clipboard and font are kept as values instead, so what the terminal stores
 * it can also read back. Build the settings with pageSettings, pass them with a HostEvents to
 * makeHostedTerminal, and keep that HostEvents alive as long as the terminal.
 */
#pragma once

// A host for the tests of the OSC handlers: it records what the Terminal tells it, in order, and
// keeps an in-memory clipboard and font definition.

#include "ScreenTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace vtengine::test
{

class HostEvents final: public Terminal::Events
{
  public:
    // Neither recorded nor kept, so a test cannot see this call.
    void openDocument(std::string_view) override {}
    void setWindowTitle(std::string_view title) override { record("title", title); }
    void setIconName(std::string_view name) override { record("icon", name); }
    void setTabName(std::string_view name) override { record("tab", name); }
    // Goes to the field and not to the list, so take() does not show clipboard writes; look at
    // `clipboard`.
    void copyToClipboard(std::string_view text) override { clipboard = text; }
    [[nodiscard]] std::string readClipboard() override { return clipboard; }
    [[nodiscard]] FontDef getFontDef() override { return fontDef; }
    void setFontDef(FontDef const& font) override { fontDef = font; }
    void inspect() override { record("inspect", ""); }
    void setMouseCursorShape(std::string_view shape) override { record("pointer", shape); }
    void notify(std::string_view title, std::string_view body) override { record("notify", fmt::format("{}|{}", title, body)); }
    void progressChanged(ProgressState progress) override { record("progress", fmt::format("{},{}", progress.state, progress.percent)); }
    void showDesktopNotification(DesktopNotification const& notification) override { record("show", notification.title); }
    void closeDesktopNotification(std::string_view identifier) override { record("close", identifier); }
    void hierarchicalContextChanged(uint16_t contextId) override { record("context", fmt::format("{}", contextId)); }
    void commandBlockFinished(FinishedCommandBlock const& block) override
    {
        // A block without an exit code is written as -1, which keeps it apart from one that ended
        // with 0.
        record("finished", fmt::format("{} {} {}", block.id, block.command, block.exitCode.value_or(-1)));
    }
    void commandBlockChanged(CommandBlockChange const& change) override
    {
        // Changes are counted, with only the latest kept, and stay out of the list; take() does
        // not reset the count.
        ++blockChanges;
        lastBlockChange = change;
    }
    void requestCaptureBuffer(int lines, bool logical) override { record("capture", fmt::format("{} {}", lines, logical)); }
    // Returns views into the two strings below. Assigning to either string can leave a view
    // obtained earlier dangling.
    [[nodiscard]] std::pair<std::string_view, std::string_view> queryHostIdentity() override { return { machineId, hostName }; }

    // "kind:text" of every recorded call, oldest first; taking them empties the list.
    std::vector<std::string> take() { return std::exchange(calls, {}); }

    std::string clipboard;
    FontDef fontDef;
    std::string machineId;
    std::string hostName;
    int blockChanges = 0;
    CommandBlockChange lastBlockChange {};
    std::vector<std::string> calls;

  private:
    void record(std::string_view kind, std::string_view text) { calls.push_back(fmt::format("{}:{}", kind, text)); }
};

// A terminal without a child whose host is the given events object.
inline std::unique_ptr<Terminal> makeHostedTerminal(HostEvents& events, Settings settings)
{
    // Static, so it outlives the call and is shared by the terminals made here.
    static auto const environment = EmptyEnvironment {};
    settings.smoothScrollDelay = 0;
    return std::make_unique<Terminal>(events, environment, core::platform::nativeFileSystem(), nullptr, std::move(settings),
                                      TerminalClocks {});
}

inline Settings pageSettings(int lines, int columns, int history = 0)
{
    auto settings = Settings {};
    settings.pageSize = PageSize { LineCount(lines), ColumnCount(columns) };
    // The same number for both limits; the default of 0 asks for no history lines.
    settings.maxHistoryLineCount = HistoryLimits { LineCount(history), LineCount(history) };
    return settings;
}

} // namespace vtengine::test
