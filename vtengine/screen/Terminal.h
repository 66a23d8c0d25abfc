#pragma once

// The terminal: owns the parser, the pages, the function table, the modes, the margins and tab
// stops its pages share, the colour palettes, and the queue of replies to the child.

#include <vtengine/grid/ColorPalette.h>
#include <vtengine/grid/Primitives.h>
#include <vtengine/screen/Modes.h>
#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Settings.h>
#include <vtengine/vt/FunctionTable.h>
#include <vtengine/vt/Parser.h>
#include <vtengine/vt/SequenceBuilder.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vtengine
{

class Terminal
{
  public:
    // Hands every parser call to the screen that receives output.
    class ModeDependantSequenceHandler
    {
      public:
        explicit ModeDependantSequenceHandler(Terminal& terminal) noexcept: _terminal(&terminal) {}

        void executeControlCode(char controlCode) { _terminal->_currentScreen->executeControlCode(controlCode); }
        void processSequence(Sequence const& sequence) { _terminal->_currentScreen->processSequence(sequence); }
        void processApplicationProgramCommand(std::string_view payload)
        {
            _terminal->_currentScreen->processApplicationProgramCommand(payload);
        }
        void writeText(std::string_view text, size_t cellCount) { _terminal->_currentScreen->writeText(text, cellCount); }
        void writeText(char32_t codepoint) { _terminal->_currentScreen->writeText(codepoint); }
        void writeTextEnd() { _terminal->_currentScreen->writeTextEnd(); }
        [[nodiscard]] size_t remainingColumns() const noexcept { return _terminal->_currentScreen->remainingColumns(); }

      private:
        Terminal* _terminal;
    };

    using Builder = SequenceBuilder<ModeDependantSequenceHandler>;
    using Parser = SequenceParser<Builder>;

    // Pages of a terminal; the last one is the alternate screen.
    static constexpr size_t PageCount = 16;
    static constexpr size_t AlternatePage = PageCount - 1;

    explicit Terminal(Settings settings);
    ~Terminal();

    Terminal(Terminal const&) = delete;
    Terminal& operator=(Terminal const&) = delete;

    // {{{ settings, geometry, screens
    [[nodiscard]] Settings& settings() noexcept { return _settings; }
    [[nodiscard]] Settings const& settings() const noexcept { return _settings; }
    [[nodiscard]] Settings const& factorySettings() const noexcept { return _factorySettings; }
    [[nodiscard]] PageSize totalPageSize() const noexcept { return _totalPageSize; }
    [[nodiscard]] Screen& currentScreen() noexcept { return *_currentScreen; }
    [[nodiscard]] Screen const& currentScreen() const noexcept { return *_currentScreen; }
    [[nodiscard]] Screen& primaryScreen() noexcept { return *_pages[0]; }
    [[nodiscard]] Screen& page(size_t index) noexcept { return *_pages[index]; }
    [[nodiscard]] size_t activePage() const noexcept { return _activePage; }
    [[nodiscard]] LineCount maxHistoryLineCount() const noexcept { return _pages[0]->grid().maxHistoryLineCount(); }
    // }}}

    // {{{ bytes from the child
    // Parses the bytes into the current screen.
    void writeToScreen(std::string_view bytes);
    [[nodiscard]] Parser& parser() noexcept { return _sequenceParser; }
    // The code point REP repeats; 0 when none.
    [[nodiscard]] char32_t lastPrintedCodepoint() const noexcept { return _sequenceParser.lastPrintedCodepoint(); }
    void setVT52Mode(bool enabled);
    // Set while the input being parsed asks line feeds to return to the left margin.
    [[nodiscard]] bool implicitCarriageReturn() const noexcept { return _implicitCarriageReturn; }
    void setImplicitCarriageReturn(bool enabled) noexcept { _implicitCarriageReturn = enabled; }
    // }}}

    // {{{ replies
    // Queues a reply to the child, turning 7-bit introducers into C1 controls when 8-bit controls
    // are on above the VT100 level.
    void sendReply(std::string_view text);
    // The queued output the child has not been sent yet.
    [[nodiscard]] std::string_view pendingOutput() const noexcept { return _pendingOutput; }
    [[nodiscard]] std::string takePendingOutput() { return std::exchange(_pendingOutput, {}); }
    [[nodiscard]] bool eightBitControls() const noexcept { return _eightBitControls; }
    void setEightBitControls(bool enabled) noexcept { _eightBitControls = enabled; }
    // }}}

    // {{{ conformance level and function table
    [[nodiscard]] FunctionTable const& functionTable() const noexcept { return _functionTable; }
    [[nodiscard]] VTType terminalModel() const noexcept { return _terminalModel; }
    [[nodiscard]] VTType terminalId() const noexcept { return _terminalId; }
    void setTerminalId(VTType id) noexcept;
    // }}}

    // {{{ modes
    [[nodiscard]] Modes& modes() noexcept { return _modes; }
    [[nodiscard]] Modes const& modes() const noexcept { return _modes; }
    [[nodiscard]] bool isModeEnabled(DECMode mode) const noexcept { return _modes.enabled(mode); }
    [[nodiscard]] bool isModeEnabled(AnsiMode mode) const noexcept { return _modes.enabled(mode); }
    void setMode(DECMode mode, bool enable);
    void setAnsiMode(AnsiMode mode, bool enable);
    void freezeMode(DECMode mode, bool enable);
    void setApplicationKeypadMode(bool enable);
    [[nodiscard]] bool applicationKeypadMode() const noexcept { return _applicationKeypad; }
    // }}}

    // {{{ margins, tab stops, pages
    [[nodiscard]] Margin& mainMargin() noexcept { return _mainMargin; }
    void setTopBottomMargin(std::optional<LineOffset> top, std::optional<LineOffset> bottom);
    void setLeftRightMargin(std::optional<ColumnOffset> left, std::optional<ColumnOffset> right);
    // Explicit tab stops, ascending; empty means a stop every 8 columns.
    [[nodiscard]] std::vector<ColumnOffset>& tabs() noexcept { return _tabs; }
    [[nodiscard]] int64_t smoothScrollDelay() const noexcept { return _settings.smoothScrollDelay; }
    void setSmoothScrollDelay(int64_t milliseconds) noexcept { _settings.smoothScrollDelay = milliseconds; }
    // kind 1 keeps the cursor, 2 homes it.
    void moveToPage(int page, int kind);
    void saveActivePage() noexcept;
    Screen& restoreActivePage(Screen& caller);
    // }}}

    // {{{ resets, palette, host
    void hardReset();
    [[nodiscard]] ColorPalette& colorPalette() noexcept { return _colorPalette; }
    [[nodiscard]] ColorPalette const& defaultColorPalette() const noexcept { return _defaultColorPalette; }
    [[nodiscard]] uint8_t checksumExtension() const noexcept { return _checksumExtension; }
    void setChecksumExtension(uint8_t mask) noexcept { _checksumExtension = mask; }
    [[nodiscard]] UserPreferredSupplementalSet const& userPreferredSupplementalSet() const noexcept
    {
        return _userPreferredSupplementalSet;
    }
    void bell() noexcept { ++_bellCount; }
    [[nodiscard]] uint64_t bellCount() const noexcept { return _bellCount; }
    // Grows whenever a line carrying a shell-integration or user mark changes or moves.
    [[nodiscard]] uint64_t markChangeCount() const noexcept { return _markChangeCount; }
    void countMarkChange() noexcept { ++_markChangeCount; }
    // }}}

    // {{{ notifications from the screens
    // The whole page of the screen scrolled that many lines into its history.
    void onBufferScrolled(Screen& screen, LineCount lines);
    void followOutputIfNeeded();
    void checkHistoryLineCount();
    void discardHistoryLines(LineCount lines);
    // Runs the function with the state lock released (the smooth-scroll pause).
    void runWithOwnStateLockReleased(std::function<void()> const& function);
    // }}}

  private:
    void applyInitialModes();

    Settings _factorySettings;
    Settings _settings;
    PageSize _totalPageSize;
    std::vector<std::unique_ptr<Screen>> _pages;
    size_t _activePage = 0;
    size_t _displayedPage = 0;
    std::array<size_t, 2> _savedActivePages { 0, AlternatePage };
    Screen* _currentScreen = nullptr;
    FunctionTable _functionTable;
    VTType _terminalModel = VTType::VT525;
    VTType _terminalId = VTType::VT525;
    bool _eightBitControls = false;
    ColorPalette _defaultColorPalette;
    ColorPalette _colorPalette;
    Modes _modes;
    Margin _mainMargin;
    std::vector<ColumnOffset> _tabs;
    uint8_t _checksumExtension = 0;
    UserPreferredSupplementalSet _userPreferredSupplementalSet;
    bool _applicationKeypad = false;
    bool _implicitCarriageReturn = false;
    uint64_t _bellCount = 0;
    uint64_t _markChangeCount = 0;
    std::string _pendingOutput;
    Builder _sequenceBuilder;
    Parser _sequenceParser;
};

} // namespace vtengine
