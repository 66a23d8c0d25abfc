#pragma once

#include <kestrane/DiagnosticsCollector.h>
#include <kestrane/RunConfiguration.h>
#include <kestrane/ScreenDump.h>

#include <vtengine/input/InputTypes.h>
#include <vtengine/screen/Terminal.h>

#include <pty/Pty.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane
{

// The harness's host of one Terminal over one child. It has no window, so it plays one: a
// clipboard in memory, and window requests (resize, maximize, full screen, move, iconify) that
// resize the page and record what a window would report.
class TerminalEngine final: public vtengine::Terminal::NullEvents
{
  public:
    // The Terminal takes the child's pseudo-terminal; the collector owns "vt.parser" from here on.
    TerminalEngine(std::unique_ptr<pty::Pty> pty, SessionOptions const& options);
    // The Terminal first, and with it the child; then the collector.
    ~TerminalEngine() override;

    TerminalEngine(TerminalEngine const&) = delete;
    TerminalEngine& operator=(TerminalEngine const&) = delete;

    [[nodiscard]] pty::Pty& pty() noexcept { return *_terminal->device(); }
    [[nodiscard]] vtengine::Terminal& terminal() noexcept { return *_terminal; }

    // One read-and-parse step of the Terminal, then the queued bytes for the child; false once
    // the child's output has ended.
    bool processInputOnce();
    // Bytes the harness read itself, parsed as if the Terminal had read them.
    void writeToScreen(std::string_view bytes);
    // Writes the replies and keys queued for the child.
    void afterInput();
    // A key press with its own time stamp, one millisecond after the last.
    void pressKey(vtengine::Key key, vtengine::KeyboardModifiers modifiers = {});
    // Bytes to the child as they are, after anything the Terminal has queued before them.
    void writeToPty(std::string_view bytes);
    [[nodiscard]] std::string screenDump(DumpOptions options);
    // The page's text, for messages.
    [[nodiscard]] std::string screenText();
    [[nodiscard]] std::vector<Diagnostic> diagnostics() const { return _diagnostics.diagnostics(); }

    // What the emulated window reports besides its size.
    [[nodiscard]] int32_t windowX() const noexcept { return _windowX; }
    [[nodiscard]] int32_t windowY() const noexcept { return _windowY; }
    [[nodiscard]] bool iconified() const noexcept { return _iconified; }

    // {{{ Terminal::Events
    void copyToClipboard(std::string_view text) override;
    [[nodiscard]] std::string readClipboard() override;
    void resizeWindow(uint32_t width, uint32_t height) override;
    void resizeWindow(vtengine::LineCount lines, vtengine::ColumnCount columns) override;
    void setWindowState(bool iconified) override;
    void moveWindow(int32_t x, int32_t y) override;
    void maximizeWindow(uint8_t how) override;
    void setFullScreen(uint8_t how) override;
    // }}}

  private:
    void resizePage(pty::PageSize size);
    [[nodiscard]] pty::PageSize currentPageSize();
    // Takes the state lock deferring replies, runs the function, and releases even on a throw.
    template <typename F>
    auto underStateLock(F&& function) -> decltype(function());

    std::mutex _mutex; // every write of the engine to the child
    std::optional<pty::PageSize> _savedPageSize;
    std::string _clipboard;
    DiagnosticsCollector _diagnostics;
    std::unique_ptr<vtengine::Terminal> _terminal;
    int64_t _keyClock = 0;
    int32_t _windowX = 0;
    int32_t _windowY = 0;
    bool _iconified = false;
};

// The Terminal's settings for a scenario of these options.
[[nodiscard]] vtengine::Settings engineSettings(SessionOptions const& options);

} // namespace kestrane
