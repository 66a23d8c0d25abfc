#pragma once

// The terminal: owns the pseudo-terminal it reads, the parser, the sixteen pages and the two
// status-line screens, the function table, the modes, the margins and tab stops its pages share,
// the colour palettes and the input generator whose pending output is the queue of replies and
// input for the child. Everything that changes its state runs under its state lock.

#include <vtengine/grid/ColorPalette.h>
#include <vtengine/grid/Primitives.h>
#include <vtengine/input/InputGenerator.h>
#include <vtengine/screen/HostState.h>
#include <vtengine/core/FileUrl.h>
#include <vtengine/core/TerminalContext.h>
#include <vtengine/grid/CommandBlockRows.h>
#include <vtengine/screen/CommandBlockLines.h>
#include <vtengine/screen/Modes.h>
#include <vtengine/screen/SemanticBlockGrant.h>
#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Settings.h>
#include <vtengine/screen/TerminalClocks.h>
#include <vtengine/screen/TerminalEvents.h>
#include <vtengine/screen/TraceHandler.h>
#include <vtengine/vt/DesktopNotification.h>
#include <vtengine/vt/FunctionTable.h>
#include <vtengine/vt/OscPayloads.h>
#include <vtengine/vt/Parser.h>
#include <vtengine/vt/SequenceBuilder.h>

#include <core/Environment.h>
#include <core/platform/FileSystem.h>
#include <pty/Pty.h>
#include <pty/ReadAhead.h>
#include <support/BufferObject.h>
#include <support/Precondition.h>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vtengine
{

// Which screen receives the parser's output: the current page, or one of the status lines.
enum class ActiveStatusDisplay : uint8_t
{
    Main = 0,
    StatusLine = 1,
    IndicatorStatusLine = 2,
};

class Terminal
{
  public:
    using Events = TerminalEvents;
    using NullEvents = NullTerminalEvents;

    // Hands every parser call to the screen that receives output, or to the trace handler while
    // the Terminal does not execute normally. The receiving screen is the one the Terminal keeps
    // up to date whenever the current page or the active status display changes; the execution
    // mode, which another thread may change at any time, is read on every call.
    class ModeDependantSequenceHandler
    {
      public:
        explicit ModeDependantSequenceHandler(Terminal& terminal) noexcept: _terminal(&terminal) {}

        void executeControlCode(char controlCode)
        {
            if (tracing()) [[unlikely]]
                _terminal->_traceHandler.executeControlCode(controlCode);
            else
                _terminal->receivingScreen().executeControlCode(controlCode);
        }
        // CR LF (carriageReturn) or LF alone as one action: neither control ends a parse pass, so
        // none can end it between them.
        void executeLineEnd(bool carriageReturn)
        {
            if (tracing()) [[unlikely]]
            {
                if (carriageReturn)
                    _terminal->_traceHandler.executeControlCode('\r');
                _terminal->_traceHandler.executeControlCode('\n');
            }
            else
                _terminal->receivingScreen().executeLineEnd(carriageReturn);
        }
        // Inlined at each of the parser's dispatch sites: a call of its own would cost more than it.
        [[gnu::always_inline]] void processSequence(Sequence const& sequence)
        {
            if (tracing()) [[unlikely]]
                _terminal->_traceHandler.processSequence(sequence);
            else
                _terminal->receivingScreen().processSequence(sequence);
        }
        // A CSI function without intermediates or sub-parameters, as the parser's common road
        // hands it over, SGR apart: the screen need not ask for either.
        [[gnu::always_inline]] void processPlainCSI(Sequence const& sequence)
        {
            if (tracing()) [[unlikely]]
                _terminal->_traceHandler.processSequence(sequence);
            else
                _terminal->receivingScreen().processPlainCSI(sequence);
        }
        [[gnu::always_inline]] void processPlainSGR(Sequence const& sequence)
        {
            if (tracing()) [[unlikely]]
                _terminal->_traceHandler.processSequence(sequence);
            else
                _terminal->receivingScreen().processPlainSGR(sequence);
        }
        void processApplicationProgramCommand(std::string_view payload)
        {
            if (tracing()) [[unlikely]]
                _terminal->_traceHandler.processApplicationProgramCommand(payload);
            else
                _terminal->receivingScreen().processApplicationProgramCommand(payload);
        }
        void writeText(std::string_view text, size_t cellCount, TextFacts facts)
        {
            if (tracing()) [[unlikely]]
                _terminal->_traceHandler.writeText(text, cellCount, facts);
            else
                _terminal->receivingScreen().writeText(text, cellCount, facts);
        }
        // Lines of text and their line ends as one action: the trace handler takes the first alone,
        // a run and a control at a time, and leaves the rest to the parser.
        void writeTextLines(TextLines& lines)
        {
            if (tracing()) [[unlikely]]
            {
                auto const text = lines.text();
                _terminal->_traceHandler.writeText(text, text.size(), TextLines::factsOf(text));
                if (lines.carriageReturn())
                    _terminal->_traceHandler.executeControlCode('\r');
                _terminal->_traceHandler.executeControlCode('\n');
            }
            else
                _terminal->receivingScreen().writeTextLines(lines);
        }
        void writeText(char32_t codepoint)
        {
            if (tracing()) [[unlikely]]
                _terminal->_traceHandler.writeText(codepoint);
            else
                _terminal->receivingScreen().writeText(codepoint);
        }
        // Only a screen that holds traced text has anything to do at a text end, and only while it is
        // not tracing (the trace handler's text end does nothing): the execution mode is read only
        // then, out of line, not once per text run.
        void writeTextEnd()
        {
            if (_terminal->receivingScreen().holdsPendingTraceText()) [[unlikely]]
                logHeldTraceText();
        }
        [[nodiscard]] size_t remainingColumns() const noexcept { return _terminal->receivingScreen().remainingColumns(); }

      private:
        [[gnu::noinline]] void logHeldTraceText()
        {
            if (!tracing())
                _terminal->receivingScreen().writeTextEnd();
        }
        [[nodiscard]] bool tracing() const noexcept
        {
            return _terminal->_executionMode.load(std::memory_order_relaxed) != ExecutionMode::Normal;
        }

        Terminal* _terminal;
    };

    // Adds to the Terminal's instruction counter.
    class TerminalInstructionCounter
    {
      public:
        explicit TerminalInstructionCounter(Terminal& terminal) noexcept: _terminal(&terminal) {}
        void add(uint64_t n) noexcept { _terminal->_instructionCounter += n; }

      private:
        Terminal* _terminal;
    };

    using Builder = SequenceBuilder<ModeDependantSequenceHandler, TerminalInstructionCounter>;
    using Parser = SequenceParser<Builder>;
    using BufferObject = support::BufferObject<char>;
    using BufferObjectPtr = std::shared_ptr<BufferObject>;

    // One read: the bytes (inside the buffer object) and the buffer object that holds them.
    struct PtyReadResult
    {
        pty::Pty::ReadResult result;
        BufferObjectPtr buffer;
    };

    // Locking takes the state lock without deferral; unlocking releases it and sends the
    // replies raised meanwhile. For std::unique_lock and friends.
    class StateLockable
    {
      public:
        explicit StateLockable(Terminal& terminal) noexcept: _terminal(&terminal) {}
        void lock() { _terminal->acquireOwnState(false); }
        bool try_lock() { return _terminal->tryAcquireOwnState(false); }
        void unlock() { _terminal->releaseOwnState(); }

      private:
        Terminal* _terminal;
    };

    // Pages of a terminal; the last one is the alternate screen.
    static constexpr size_t PageCount = 16;
    static constexpr size_t AlternatePage = PageCount - 1;

    // Bytes a write to the child is handed at most at once.
    static constexpr size_t MaxWriteChunk = 65536;

    // The environment is read only here; the events object, the file system and the clocks must
    // outlive the Terminal. A Terminal without a pseudo-terminal keeps its output queued (an
    // in-memory terminal fed through writeToScreen). Settings a Terminal cannot run with (see
    // settingsProblem) throw std::invalid_argument.
    Terminal(Events& events,
             core::Environment const& environment,
             core::platform::FileSystem const& fileSystem,
             std::unique_ptr<pty::Pty> pty,
             Settings settings,
             TerminalClocks clocks,
             SemanticBlockTokenSource semanticBlockTokens = randomSemanticBlockTokens);
    // Stops the thread that reads ahead, then destroys the pseudo-terminal without closing it
    // first. The owner must have stopped every thread that calls the read step.
    ~Terminal();

    Terminal(Terminal const&) = delete;
    Terminal& operator=(Terminal const&) = delete;

    // {{{ settings, geometry, screens
    [[nodiscard]] Settings& settings() noexcept { return _settings; }
    [[nodiscard]] Settings const& settings() const noexcept { return _settings; }
    [[nodiscard]] Settings const& factorySettings() const noexcept { return _factorySettings; }
    // Replaces the factory settings, keeping their page size and palette.
    void setFactorySettings(Settings settings);
    void setWordDelimiters(std::string_view utf8);
    void setExtendedWordDelimiters(std::string_view utf8);
    void setLastMarkOffset(int32_t offset) noexcept { _settings.lastMarkOffset = offset; }
    [[nodiscard]] PageSize totalPageSize() const noexcept { return _totalPageSize.load(std::memory_order_relaxed); }
    [[nodiscard]] Screen& currentScreen() noexcept { return *_currentScreen; }
    [[nodiscard]] Screen const& currentScreen() const noexcept { return *_currentScreen; }
    [[nodiscard]] Screen& primaryScreen() noexcept { return *_pages[0]; }
    [[nodiscard]] Screen& page(size_t index) noexcept { return *_pages[index]; }
    [[nodiscard]] size_t activePage() const noexcept { return _activePage; }
    [[nodiscard]] size_t displayedPage() const noexcept { return _displayedPage; }
    [[nodiscard]] Screen& hostWritableStatusLine() noexcept { return *_hostWritableStatusLine; }
    [[nodiscard]] Screen& indicatorStatusLine() noexcept { return *_indicatorStatusLine; }
    [[nodiscard]] ActiveStatusDisplay activeStatusDisplay() const noexcept { return _activeStatusDisplay; }
    void setActiveStatusDisplay(ActiveStatusDisplay display) noexcept
    {
        _activeStatusDisplay = display;
        updateReceivingScreen();
    }
    // The screen the parser's output goes to while executing normally.
    [[nodiscard]] Screen& receivingScreen() noexcept
    {
        // Test builds check that no change of the current screen or status display missed the update.
        KESTRANE_DEBUG_EXPECTS(_receivingScreen == chooseReceivingScreen());
        return *_receivingScreen;
    }
    [[nodiscard]] LineCount maxHistoryLineCount() const noexcept { return _pages[0]->grid().maxHistoryLineCount(); }
    // Resizes every screen and the pseudo-terminal to the whole terminal's size (status line
    // included; raised to the least size that holds a page); the pixel size, when given, is the
    // whole terminal's. Takes the state lock unless the caller holds it.
    void resizeScreen(PageSize size, std::optional<ImageSize> pixels = std::nullopt);
    // A resize that keeps the cell's pixel size.
    void resizeScreenToCells(PageSize size);
    // 1 while a status line is shown, else 0.
    [[nodiscard]] LineCount statusLineHeight() const noexcept;
    // The size of every page: the whole terminal less the status line.
    [[nodiscard]] PageSize pagesSize() const noexcept;
    // The in-band resize report (mode 2048), when the mode is set.
    void sendInBandResizeReport();
    [[nodiscard]] ImageSize cellPixelSize() const noexcept { return _cellPixelSize; }
    void setCellPixelSize(ImageSize size) noexcept { _cellPixelSize = size; }
    [[nodiscard]] ImageSize windowPixelSize() const noexcept { return _windowPixelSize; }
    void setWindowPixelSize(ImageSize size) noexcept { _windowPixelSize = size; }
    // The window's pixel size: as recorded, else cells times the cell size.
    [[nodiscard]] ImageSize pixelSize() const noexcept;
    // The page the window's pixel size holds; the total page size while no cell size is known.
    [[nodiscard]] PageSize pageSizeForWindow() const noexcept;
    [[nodiscard]] std::string const& homeDirectory() const noexcept { return _homeDirectory; }
    [[nodiscard]] core::platform::FileSystem const& fileSystem() const noexcept { return _fileSystem; }
    [[nodiscard]] Events& events() noexcept { return _events; }
    [[nodiscard]] pty::Pty* device() noexcept { return _pty.get(); }
    [[nodiscard]] std::chrono::milliseconds framePeriod() const noexcept { return _framePeriod; }
    [[nodiscard]] TerminalClocks const& clocks() const noexcept { return _clocks; }
    [[nodiscard]] std::array<uint16_t, 4> semanticBlockTokens() const { return _semanticBlockTokens(); }
    // }}}

    // {{{ the read loop
    // One reading step: takes one read of the child's output and parses what came. False when
    // the pseudo-terminal is closed (it then is closed here too) and the loop should end. Unless
    // the settings' ptyReadAhead is 0, the first step starts a thread that reads ahead while the
    // steps parse; the Terminal stops it when it is destroyed. Called by a thread that holds the
    // state lock while another thread's step is under way, it returns true at once.
    bool processInputOnce();
    // Reads into the current pooled buffer object; nothing when the read failed (errno says why).
    [[nodiscard]] std::optional<PtyReadResult> readFromPty();
    // Parses bytes the host already has, as if read from the pseudo-terminal.
    void writeToScreen(std::string_view bytes);
    // The buffer object the text being parsed was read into; null outside a parse of a read, and
    // for bytes the host gave (writeToScreen, queued bytes) and a macro body.
    [[nodiscard]] BufferObject* currentPtyBuffer() const noexcept { return _textBufferObject.get(); }
    [[nodiscard]] Parser& parser() noexcept { return _sequenceParser; }
    // The code point REP repeats; 0 when none.
    [[nodiscard]] char32_t lastPrintedCodepoint() const noexcept { return _sequenceParser.lastPrintedCodepoint(); }
    void setVT52Mode(bool enabled);
    // Set while the input being parsed asks line feeds to return to the left margin.
    [[nodiscard]] bool implicitCarriageReturn() const noexcept { return _implicitCarriageReturn; }
    void setImplicitCarriageReturn(bool enabled) noexcept { _implicitCarriageReturn = enabled; }
    // Receives the data string of the DCS being hooked; destroys the previous one unfinalized.
    void installParserExtension(std::unique_ptr<ParserExtension> extension) noexcept
    {
        _sequenceBuilder.installExtension(std::move(extension));
    }
    // Executed instructions: one per DCS hook and printed code point, the cells of each text run.
    [[nodiscard]] uint64_t instructionCounter() const noexcept { return _instructionCounter; }
    void resetInstructionCounter() noexcept { _instructionCounter = 0; }
    // Writes VT text into one status-line screen: only what fits on its single line.
    static void writeStatusLineText(Screen& screen, std::string_view text);
    // }}}

    // {{{ the state lock
    // Takes the state lock and records the calling thread as its owner. With defer, replies and
    // input raised meanwhile are sent, and deferred actions run, by unlock. The calling thread
    // must not hold the lock already.
    void acquireOwnState(bool defer);
    [[nodiscard]] bool tryAcquireOwnState(bool defer);
    // Releases without sending anything.
    void releaseStateMutex();
    [[nodiscard]] bool holdsStateLock() const noexcept
    {
        return _stateOwner.load(std::memory_order_acquire) == std::this_thread::get_id();
    }
    // Releases; sends the replies raised under it when a flush was asked for meanwhile.
    void releaseOwnState();
    // Releases, sends the queued input and runs the deferred actions.
    void unlock();
    // Runs the function with the lock released; returns holding it without deferral.
    void runWithOwnStateLockReleased(std::function<void()> const& function);
    // Runs the function when the lock is released (the caller holds it with deferral) or now.
    void runOrDefer(std::function<void()> function);
    [[nodiscard]] StateLockable& stateLockable() noexcept { return _stateLockable; }

    // Runs the function under the state lock: directly when the calling thread holds it.
    template <typename F>
    decltype(auto) lockedCall(F&& function)
    {
        if (holdsStateLock())
            return function();
        acquireOwnState(true);
        struct Release
        {
            Terminal* terminal;
            ~Release() { terminal->unlock(); }
        } const release { this };
        return function();
    }
    // }}}

    // {{{ replies and input for the child
    // Queues a reply to the child, turning 7-bit introducers into C1 controls when 8-bit
    // controls are on above the VT100 level.
    void sendReply(std::string_view text);
    template <typename... Args>
    void reply(fmt::format_string<Args...> format, Args&&... args)
    {
        sendReply(fmt::format(format, std::forward<Args>(args)...));
    }
    // Queues bytes from the host for the child and flushes.
    void sendRawInput(std::string_view bytes);
    // {{{ input entry points (TerminalInput.cpp): any thread; each takes the locks it needs.
    // Encodes a key into the queued input and flushes. True when handled: sent, or dropped because
    // the keyboard is locked (KAM), input is suspended or a repeat comes while auto-repeat is off.
    bool sendKeyEvent(Key key, KeyboardModifiers modifiers, KeyboardEventType type, uint64_t timestampNanoseconds);
    bool sendCharEvent(char32_t ch, KeyIdentity identity, KeyboardModifiers modifiers, KeyboardEventType type,
                       uint64_t timestampNanoseconds);
    // True when a report went to the child (and passive tracking is off).
    bool sendMousePressEvent(Modifiers modifiers, MouseButton button, CellLocation cell, PixelCoordinate pixels, bool uiHandled);
    void sendMouseMoveEvent(Modifiers modifiers, CellLocation cell, PixelCoordinate pixels, bool uiHandled);
    bool sendMouseReleaseEvent(Modifiers modifiers, MouseButton button, PixelCoordinate pixels, bool uiHandled);
    bool sendFocusInEvent();
    bool sendFocusOutEvent();
    [[nodiscard]] bool focused() const noexcept { return _focused.load(std::memory_order_relaxed); }
    // Bracketed when mode 2004 is set; nothing while the keyboard is locked or input suspended.
    void sendPaste(std::string_view text);
    // Pastes the text unless a shell would read part of it as keys.
    void typeHint(std::string_view text);
    // Whether mouse events go to the child: a protocol is on and the keyboard is not locked.
    [[nodiscard]] bool applicationReceivesMouse(Modifiers modifiers) const;
    // The pointer's cell while it is over the terminal.
    [[nodiscard]] std::optional<CellLocation> pointerCell() const noexcept { return _pointerCell; }
    // DECUDK: definitions "key/hex;key/hex"; only F6 to F20 can be defined, within
    // UserDefinedKeySpace bytes in all.
    void programUserDefinedKeys(bool clear, bool lock, std::string_view data);
    [[nodiscard]] std::optional<std::string> userDefinedKey(int32_t number) const;
    static constexpr size_t UserDefinedKeySpace = 4096;
    // }}}
    // Writes what the child takes of the queue without waiting; the rest stays queued for the
    // next flush. A holder of the state lock only marks the flush for its release.
    void flushInput();
    [[nodiscard]] bool hasInput() const;
    // The queued output the child has not been sent yet.
    [[nodiscard]] std::string pendingOutput() const;
    [[nodiscard]] std::string takePendingOutput();
    [[nodiscard]] bool eightBitControls() const noexcept { return _eightBitControls; }
    void setEightBitControls(bool enabled) noexcept { _eightBitControls = enabled; }
    [[nodiscard]] bool syncPtyOutput() const noexcept { return _syncPtyOutput; }
    // Input is suspended (dropped) while set.
    void setInputSuspended(bool suspended) noexcept { _inputSuspended = suspended; }
    // The input generator; the caller holds the input lock.
    [[nodiscard]] InputGenerator& inputGenerator() noexcept { return _inputGenerator; }
    [[nodiscard]] std::mutex& inputMutex() noexcept { return _inputMutex; }
    // }}}

    // {{{ trace mode
    [[nodiscard]] ExecutionMode executionMode() const noexcept { return _executionMode.load(); }
    // Wakes a read step that waits in Paused mode or in a read, so that it sees the new mode.
    void setExecutionMode(ExecutionMode mode);
    [[nodiscard]] TraceHandler& traceHandler() noexcept { return _traceHandler; }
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
    // Bit 0 the alternate screen is displayed, 1 cursor keys and 2 the keypad in application mode,
    // 6 the execution mode is not Normal.
    [[nodiscard]] uint8_t inputModeFlags() const noexcept;
    // Each Sixel image gets a palette of its own (mode 1070).
    [[nodiscard]] bool usePrivateColorRegisters() const noexcept { return _usePrivateColorRegisters; }
    // Mode 2026: output changes are held back from the host while a batch runs, for at most
    // the settings' refresh interval.
    [[nodiscard]] bool isRenderingHeld() const noexcept;
    // }}}

    // {{{ margins, tab stops, pages
    [[nodiscard]] Margin& mainMargin() noexcept { return _mainMargin; }
    void setTopBottomMargin(std::optional<LineOffset> top, std::optional<LineOffset> bottom);
    void setLeftRightMargin(std::optional<ColumnOffset> left, std::optional<ColumnOffset> right);
    // Explicit tab stops, ascending; empty means a stop every 8 columns.
    [[nodiscard]] std::vector<ColumnOffset>& tabs() noexcept { return _tabs; }
    [[nodiscard]] int64_t smoothScrollDelay() const noexcept { return _settings.smoothScrollDelay; }
    // The host's delay per smooth-scrolled line; 0 turns smooth scrolling off for good.
    void setSmoothScrollDelay(int64_t milliseconds) noexcept
    {
        _settings.smoothScrollDelay = milliseconds;
        _factorySettings.smoothScrollDelay = milliseconds;
    }
    // The child's scroll speed (DECSSCLS): ignored while the host has smooth scrolling off, so
    // that no line feed sleeps.
    void setSmoothScrollSpeedDelay(int64_t milliseconds) noexcept
    {
        if (_factorySettings.smoothScrollDelay != 0)
            _settings.smoothScrollDelay = milliseconds;
    }
    // The page-movement sequences: kind 0 just switches, 1 carries the cursor over, 2 carries it
    // and homes it. Page 15 (the alternate screen) is never entered or left this way.
    void moveToPage(int page, int kind);
    void switchToPage(int page, int kind);
    // Page 15 when alternate, else page 0.
    void switchScreen(bool alternate);
    void showPage(size_t page);
    void saveActivePage() noexcept;
    Screen& restoreActivePage(Screen& caller);
    [[nodiscard]] bool isPrimaryScreen() const noexcept { return _activePage == 0; }
    [[nodiscard]] bool isAlternateScreen() const noexcept { return _activePage != 0; }
    [[nodiscard]] bool isDisplayedPrimary() const noexcept { return _displayedPage == 0; }
    // The active and the displayed page when the alternate screen was entered.
    [[nodiscard]] std::array<size_t, 2> savedAlternatePages() const noexcept { return _savedAlternatePages; }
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
    void setUserPreferredSupplementalSet(UserPreferredSupplementalSet const& set) noexcept
    {
        _userPreferredSupplementalSet = set;
    }
    void bell();
    [[nodiscard]] uint64_t bellCount() const noexcept { return _bellCount; }
    // Grows whenever a line carrying a shell-integration or user mark changes or moves.
    [[nodiscard]] uint64_t markChangeCount() const noexcept { return _markChangeCount; }
    void countMarkChange() noexcept { ++_markChangeCount; }
    [[nodiscard]] HyperlinkStore& hyperlinks() noexcept { return _hyperlinks; }
    // }}}

    // {{{ host requests: titles, fonts, clipboard, pointer shapes, notifications, progress
    // Each stores what the Terminal keeps and tells the host.
    void setWindowTitle(std::string_view title);
    void setWindowIconName(std::string_view name);
    void setTabName(std::string_view name);
    [[nodiscard]] std::string const& windowTitle() const noexcept { return _windowTitle; }
    [[nodiscard]] std::string const& iconTitle() const noexcept { return _iconTitle; }
    [[nodiscard]] std::optional<std::string> tabName() const;
    // Bit 0: titles arrive hex-encoded; bit 1: titles are reported hex-encoded.
    [[nodiscard]] uint32_t titleFlags() const noexcept { return _titleFlags; }
    void setTitleFlags(uint32_t flags) noexcept { _titleFlags = flags; }
    [[nodiscard]] std::string decodeTitleText(std::string_view text) const;
    [[nodiscard]] std::string encodeTitleText(std::string_view text) const;
    // Bit 0 the icon title, bit 1 the window title; at most 10 entries, the oldest dropped.
    void pushWindowTitles(unsigned which);
    void popWindowTitles(unsigned which);
    [[nodiscard]] size_t titleStackSize() const noexcept { return _titleStack.size(); }

    [[nodiscard]] FontDef getFontDef();
    void queryFontDefinition(FontDef const& fontDef);
    // OSC 888.
    void inspect();

    // False, and nothing copied, unless the settings let the child write the clipboard.
    bool copyToClipboard(std::string_view text);
    // The host's clipboard text when the settings let the child read it.
    [[nodiscard]] std::optional<std::string> readClipboard();
    // OSC 52 query: replies with the clipboard in base64, or sends nothing without permission.
    void answerClipboardQuery(std::string_view selection);
    // The OSC 5522 write being collected.
    [[nodiscard]] std::string& pendingClipboardWrite() noexcept { return _pendingClipboardWrite; }
    [[nodiscard]] bool clipboardWriting() const noexcept { return _clipboardWriting; }
    void setClipboardWriting(bool writing) noexcept { _clipboardWriting = writing; }

    // The stack of pointer shapes (OSC 22): never empty, at most 16 entries.
    void setPointerShape(std::string_view name);
    void pushPointerShape(std::string_view name);
    void popPointerShape();
    void resetPointerShapes();
    [[nodiscard]] std::vector<std::string> const& pointerShapes() const noexcept { return _pointerShapes; }
    [[nodiscard]] std::string const& currentPointerShape() const noexcept { return _pointerShapes.back(); }

    void notify(std::string_view title, std::string_view body);
    void setProgressState(ProgressState state);
    [[nodiscard]] ProgressState progressState() const noexcept { return _progressState; }
    void showDesktopNotification(DesktopNotification const& notification);
    void desktopNotification(std::string_view identifier);
    // OSC 99.
    void handleDesktopNotification(std::string_view payload);
    [[nodiscard]] DesktopNotificationManager const& desktopNotifications() const noexcept { return _desktopNotifications; }
    // }}}

    // {{{ host requests and the state their reports read (TerminalRequests.cpp)
    void softReset();
    // Blinking and the shape: 0 block, 1 the configured shape only, 2 underscore, 3 bar.
    void setCursorStyle(bool blinking, uint8_t shape);
    // 0 off, 1 low, 2 high.
    void setWarningBellVolume(uint8_t volume) noexcept { _settings.warningBellVolume = volume; }
    void setMarginBellVolume(uint8_t volume) noexcept { _settings.marginBellVolume = volume; }
    void setModifyOtherKeys(int value);
    [[nodiscard]] StatusDisplayType statusDisplayType() const noexcept { return _host.statusDisplayType; }
    // DECSSDT. Type 2 only asks the host, which answers through hostWritableStatusLineEvent.
    void setStatusDisplay(StatusDisplayType type);
    // DECSASD 0: output back to the page; the host-writable line becomes the window title when
    // the host marked it changed and the settings ask for it.
    void exitStatusDisplay();
    // The host-writable status line is requested (DECSSDT 2) or shown: DECSASD 1 may select it.
    [[nodiscard]] bool hostWritableStatusLineRequestedOrShown() const noexcept
    {
        return _requestedStatusDisplay == StatusDisplayType::HostWritable
               || _host.statusDisplayType == StatusDisplayType::HostWritable;
    }
    // The host: 0 marks the host-writable line changed, 1 shows it.
    void hostWritableStatusLineEvent(uint8_t event);
    // A status display shown for a while for a reason (bit 0 vi modes, 1 the keyboard lock, 3
    // suspended input); the type in force before comes back when the last reason is withdrawn.
    void overrideStatusDisplay(uint8_t reasons, StatusDisplayType type);
    void withdrawStatusDisplayOverride(uint8_t reasons);
    void resizeWindowInCells(PageSize size);
    void resizeWindowInPixels(ImageSize size);
    void setWindowIconified(bool iconified);
    [[nodiscard]] bool windowIconified() const noexcept { return _host.windowIconified; }
    void moveWindow(int x, int y);
    [[nodiscard]] WindowPosition windowPosition() const noexcept { return _host.windowPosition; }
    // 0 restore, 1 maximize, 2 vertically, 3 horizontally.
    void maximizeWindow(uint8_t how);
    // 0 leave, 1 enter, 2 toggle.
    void setFullscreen(uint8_t how);
    // The screen's size in pixels as the host gave it; 0 while unknown.
    [[nodiscard]] ImageSize screenPixelSize() const noexcept { return _host.screenPixelSize; }
    void setScreenPixelSize(ImageSize size) noexcept { _host.screenPixelSize = size; }
    // Slot 0 the top, 1 to 10 numbered entries.
    void pushColorPalette(unsigned slot);
    void popColorPalette(unsigned slot);
    void reportColorPaletteStack();
    void enableLocatorReporting(unsigned mode, unsigned units);
    void selectLocatorEvents(std::span<unsigned const> events);
    void requestLocatorPosition();
    // {{{ macros and soft fonts (TerminalMacros.cpp)
    // DECDMAC: a number of 64 or more stores nothing; a text past the free space is refused.
    void defineMacro(unsigned number, bool deleteAll, std::string text);
    // DECINVM: runs the macro after the byte being parsed (or at once outside a parse); never
    // recursively, at most MaxMacroNesting deep and MaxMacroOutput bytes per outermost call.
    void invokeMacro(unsigned number);
    [[nodiscard]] std::string const& macro(unsigned number) const noexcept { return _host.macros.at(number); }
    static constexpr size_t MaxMacroNesting = 16;
    static constexpr uint64_t MaxMacroOutput = 0x40000;
    // DECDLD: glyphs of at most MaxSoftCharacterWidth x MaxSoftCharacterHeight pixels, 96 per
    // download, fonts 0 to MaxSoftFonts - 1; a download past these bounds is refused whole with a
    // diagnostic.
    struct SoftCharacter
    {
        uint32_t width = 0;
        uint32_t height = 0;
        std::vector<uint8_t> pixels; // row by row, 1 ink
    };
    static constexpr uint32_t MaxSoftCharacterWidth = 16;
    static constexpr uint32_t MaxSoftCharacterHeight = 32;
    static constexpr unsigned MaxSoftFonts = 4;
    void defineDownloadableCharacterSet(std::array<unsigned, 8> const& parameters, std::string_view designation, std::string_view data);
    [[nodiscard]] SoftCharacter const* softCharacter(unsigned font, unsigned code) const;
    [[nodiscard]] std::optional<unsigned> softFontDesignated(std::string_view designation) const;
    // }}}
    [[nodiscard]] size_t freeMacroSpace() const noexcept;
    [[nodiscard]] uint16_t macroChecksum() const noexcept;
    [[nodiscard]] uint32_t sixelColorRegisters() const noexcept
    {
        return _host.sixelColorRegisters.value_or(_settings.maxImageColorRegisters);
    }
    [[nodiscard]] uint32_t maxSixelColorRegisters() const noexcept { return _settings.maxImageColorRegisters; }
    // At most the maximum.
    void setSixelColorRegisters(uint32_t count) noexcept;
    [[nodiscard]] std::optional<ImageSize> customSixelGeometry() const noexcept { return _host.customSixelGeometry; }
    void setCustomSixelGeometry(std::optional<ImageSize> size) noexcept { _host.customSixelGeometry = size; }
    // {{{ shell integration: command blocks (page 0 only), contexts and the working directory
    // Which protocol drives the command blocks.
    enum class BlockSource : uint8_t
    {
        None = 0,     // neither seen yet
        Marks = 1,    // OSC 133
        Contexts = 2, // OSC 3008 command contexts
    };
    [[nodiscard]] BlockSource blockSource() const noexcept { return _blockSource; }
    void setBlockSource(BlockSource source) noexcept { _blockSource = source; }
    // Set while the source is undecided and a command context has started.
    [[nodiscard]] bool contextCommandSeen() const noexcept { return _contextCommandSeen; }
    void setContextCommandSeen(bool seen) noexcept { _contextCommandSeen = seen; }
    // Whether OSC 3008 command contexts may open command blocks (a copy of the setting).
    [[nodiscard]] bool contextsOpenCommandBlocks() const noexcept { return _contextsOpenCommandBlocks; }
    // Page 0 and the alternate screen: the screens whose marks drive the command blocks.
    [[nodiscard]] bool isMainScreen(Screen const& screen) const noexcept;

    // The entry points of the marks: OSC 133 A, C and D, and the command contexts of OSC 3008.
    void beginPrompt();
    void beginCommandBlock(std::optional<std::string> command, CommandTextSource source);
    void endCommandBlock(int32_t exitCode, ExitDetails const& details);
    CommandBlock const* contextCommandBlock(uint16_t contextId);
    void endCommandBlockById(uint16_t contextId, ExitDetails const& details);
    // Lines in [first, last] (absolute) that carried block stamps were erased or rewritten.
    void commandBlockTouched(int64_t first, int64_t last);

    // The store, its records anchored to the current lines of page 0.
    [[nodiscard]] CommandBlockStore const& commandBlocks();
    // The ranges of the finished blocks on page 0, newest first; rebuilt when the marks changed.
    [[nodiscard]] std::span<CommandBlockRange const> lastCommandBlocks();
    [[nodiscard]] static std::optional<CommandBlockRange> findBlockRange(std::span<CommandBlockRange const> ranges, int64_t line) noexcept;
    [[nodiscard]] std::optional<CommandBlockRange> commandBlockRangeAt(LineOffset line);
    // The block a line of page 0 belongs to.
    [[nodiscard]] CommandBlock const* commandBlockAt(LineOffset line);
    [[nodiscard]] CommandBlock const* unfinishedCommandBlockAt(LineOffset line);
    // The record with the id, or with kind 2 the newest finished one.
    [[nodiscard]] CommandBlock const* targetCommandBlock(uint8_t kind, uint32_t blockId);
    [[nodiscard]] bool shellIsAtPrompt();
    [[nodiscard]] std::optional<CommandBlockAtCursor> commandBlockAtCursor();
    // The lowest line of page 0 that belongs to the block.
    [[nodiscard]] std::optional<LineOffset> commandBlockRowsAt(CommandBlock const& block);
    // Part 0 the prompt, 1 the output, 2 the whole block at the line.
    [[nodiscard]] std::optional<CommandBlockRegion> commandBlockRowsBetween(LineOffset line, uint8_t part);
    // The block's part as text, one logical line of page 0 per line; nothing when its rows are gone.
    [[nodiscard]] std::optional<std::vector<std::string>> commandBlockLines(CommandBlock const& block, uint8_t part);
    // The first line of the cursor's logical line on page 0, absolute, with the grid's epoch.
    [[nodiscard]] std::pair<int64_t, uint64_t> cursorBlockAnchor() const;
    // Host-facing: anchor records of another epoch by the stamps on the lines, or retire them.
    void placeCommandBlocks(std::span<uint32_t const> ids);
    void retireCommandBlocks(std::span<uint32_t const> ids);
    [[nodiscard]] SemanticBlockGrant& semanticBlockGrant() noexcept { return _semanticBlockGrant; }
    // DEC mode 2034 set or reset: a new grant with its tokens sent to the child, or none.
    void semanticBlockProtocolChanged(bool enabled);

    // OSC 7: the last reported working directory.
    void setCurrentWorkingDirectory(std::string_view url);
    [[nodiscard]] ParsedFileUrl const& reportedDirectory() const noexcept { return _reportedDirectory; }
    // OSC 3008.
    ContextChange applyContextSignal(ContextSignal const& signal);
    [[nodiscard]] TerminalContextTracker const& contexts() const noexcept { return _contexts; }
    void importContextRecord(TerminalContext record);
    uint16_t restoreActiveContexts(std::span<uint16_t const> ids);
    void importCommandBlock(CommandBlock block, bool reportFinished);
    [[nodiscard]] std::optional<WorkingDirectory> resolveWorkingDirectory(bool acceptRemote);
    [[nodiscard]] BlockDirectory workingDirectorySnapshot();
    // Flags the current block as remote when the working directory lies on another host.
    void refreshRemoteHostFlag();
    // }}}

    // {{{ notifications from the screens
    // The whole page of the screen scrolled that many lines into its history.
    // The viewport, the selection and hint mode follow the page once they exist; nothing does yet.
    // Inline and empty, so that a scroll pays no call for them.
    void onBufferScrolled(Screen&, LineCount) {}
    void followOutputIfNeeded() {}
    void checkHistoryLineCount() {}
    void discardHistoryLines(LineCount) {}
    // Something the child's output changed is visible: tells the host.
    void notifyScreenChanged();
    [[nodiscard]] bool changed() const noexcept { return _changes.load(std::memory_order_relaxed); }
    void clearChanged() noexcept { _changes.store(false, std::memory_order_relaxed); }
    // }}}

  private:
    struct WritePass;

    void applyInitialModes();
    // Makes the page the current screen (and so, with no status line active, the receiving one).
    void setCurrentScreen(Screen& page) noexcept
    {
        _currentScreen = &page;
        updateReceivingScreen();
    }
    // The screen the current page and the active status display make the receiving one.
    [[nodiscard]] Screen* chooseReceivingScreen() const noexcept
    {
        switch (_activeStatusDisplay)
        {
            case ActiveStatusDisplay::Main: return _currentScreen;
            case ActiveStatusDisplay::StatusLine: return _hostWritableStatusLine.get();
            case ActiveStatusDisplay::IndicatorStatusLine: return _indicatorStatusLine.get();
        }
        return _currentScreen;
    }
    // Follows a change of the current screen or the active status display.
    void updateReceivingScreen() noexcept { _receivingScreen = chooseReceivingScreen(); }
    // TerminalModes.cpp
    void switchAlternateScreen(DECMode mode, bool enable);
    void setColumns132(bool enable);
    void setDebugLogging(bool enable);
    void setTextReflow(bool enable);
    void setMouseTransportMode(DECMode mode, bool enable);
    void updateMouseWheelMode();
    void updateInputModeFlags();
    void setBatchedRendering(bool enable);
    // The page size the pseudo-terminal has, or the pages' when there is none.
    [[nodiscard]] PageSize ptyPageSize() const noexcept;
    // TerminalMacros.cpp: runs a macro's text as if the child had sent it.
    void runMacro(unsigned number, std::string text);
    // TerminalIO.cpp: the calling thread is inside a parse pass.
    [[nodiscard]] static bool insideParsePass() noexcept;
    // TerminalPages.cpp
    void requestStatusDisplay(StatusDisplayType type);
    void applyStatusDisplay(StatusDisplayType type);
    // TerminalReset.cpp: every page and both status lines to the current size.
    void applyPageSize();
    [[nodiscard]] uint32_t currentWriteTime() const noexcept;
    // Parses under the state lock the calling thread holds; queues the bytes instead while a pass
    // (of this or another thread that released the lock mid-pass) is in progress.
    void writeToScreenOwned(std::string_view bytes, bool ownsLock);
    void processFragment(std::string_view bytes);
    void drainQueuedBytes();
    void queueBytes(std::string_view bytes);
    bool runTraceStep();
    void flushAfterRead();
    // Reads in the step itself; with the state lock busy, goes on reading into the same buffer.
    bool readAndApply(std::unique_lock<std::mutex>& readLock);
    // How long a read may wait: without limit unless bytes for the child wait.
    [[nodiscard]] std::optional<std::chrono::milliseconds> readTimeout() const;
    // Takes the reader thread's oldest read.
    bool takeAndApply(std::unique_lock<std::mutex>& readLock);
    // The step's ends: a read that failed with this errno, and the end of the output.
    bool readFailed(int error, std::unique_lock<std::mutex>& readLock);
    bool outputEnded();
    struct Fragment
    {
        std::string_view bytes;
        bool implicitCarriageReturn = false;
    };
    // Parses the fragments (bytes of the buffer object) under the state lock; the step's end.
    bool applyRead(BufferObjectPtr buffer, std::span<Fragment const> fragments, bool ownsLock,
                   std::unique_lock<std::mutex>& readLock);

    // Members in the order they are built; destruction runs the other way.
    Events& _events;
    std::string _homeDirectory;
    core::platform::FileSystem const& _fileSystem;
    bool _syncPtyOutput = false;
    Settings _factorySettings;
    Settings _settings;
    // Read without the state lock by the read step.
    std::atomic<PageSize> _totalPageSize;

    // The state lock: the owner is recorded, so that any thread can tell whether it holds it.
    std::mutex _stateMutex;
    std::atomic<std::thread::id> _stateOwner {};
    bool _deferOutput = false;
    bool _repliesPending = false;
    StateLockable _stateLockable { *this };
    std::vector<std::function<void()>> _deferredActions;
    // Guards the input generator (the queue of bytes for the child) and the queued bytes to parse.
    mutable std::mutex _inputMutex;
    // Serialises writes to the pseudo-terminal; never taken under the state lock.
    std::mutex _outputMutex;
    // Serialises read steps, and guards the reader's buffer object.
    std::mutex _readMutex;

    TerminalClocks _clocks;
    std::atomic<int64_t> _currentTime;
    int64_t _startSecond = 0;
    SemanticBlockTokenSource _semanticBlockTokens;

    support::BufferObjectPool<char> _bufferObjectPool;
    BufferObjectPtr _currentBufferObject; // the reader's, under _readMutex
    BufferObjectPtr _textBufferObject;    // the read being parsed, under the state lock
    size_t _ptyReadBufferSize = 0;
    uint32_t _ptyReadAhead = 0;
    std::atomic<std::thread::id> _readerThread {};
    std::unique_ptr<pty::Pty> _pty;
    // Reads ahead of the read step; started by the first step, under _readMutex. Stopped before
    // the pseudo-terminal and the pool go.
    std::unique_ptr<pty::ReadAhead> _readAhead;

    std::vector<std::unique_ptr<Screen>> _pages;
    size_t _activePage = 0;
    size_t _displayedPage = 0;
    std::array<size_t, 2> _savedActivePages { 0, AlternatePage };
    std::array<size_t, 2> _savedAlternatePages { 0, 0 };
    std::atomic<uint8_t> _inputModeFlags = 0;
    StatusDisplayType _requestedStatusDisplay = StatusDisplayType::None;
    uint8_t _statusDisplayOverrides = 0;
    StatusDisplayType _savedStatusDisplayType = StatusDisplayType::None;
    bool _hasSavedStatusDisplay = false;
    bool _hostWritableStatusLineChanged = false;
    // Macros being run, innermost last; bytes run since the stack was last empty; the macro to
    // run when the parse pass ends; set by a hard reset inside a macro to drop the rest.
    std::vector<unsigned> _macroStack;
    uint64_t _macroBytesInvoked = 0;
    std::optional<std::pair<unsigned, std::string>> _pendingMacro;
    bool _macroAbort = false;
    std::map<unsigned, std::map<unsigned, SoftCharacter>> _softFonts;
    std::map<std::string, unsigned, std::less<>> _softFontDesignations;
    bool _usePrivateColorRegisters = false;
    // Set while no batch (mode 2026) runs; the time the running one started.
    std::atomic<bool> _notBatching = true;
    std::atomic<int64_t> _batchStart = 0;
    Margin _hostWritableStatusLineMargin;
    Margin _indicatorStatusLineMargin;
    std::unique_ptr<Screen> _hostWritableStatusLine;
    std::unique_ptr<Screen> _indicatorStatusLine;
    Screen* _currentScreen = nullptr;
    ActiveStatusDisplay _activeStatusDisplay = ActiveStatusDisplay::Main;
    // The current screen or the active status line, as updateReceivingScreen chose it last: the
    // parser's calls reach it without a choice each.
    Screen* _receivingScreen = nullptr;
    std::atomic<bool> _changes = false;
    std::chrono::milliseconds _framePeriod;

    FunctionTable _functionTable;
    std::atomic<ExecutionMode> _executionMode = ExecutionMode::Normal;
    std::mutex _pauseMutex;
    std::condition_variable _pauseCondition;
    TraceHandler _traceHandler { *this };
    ImageSize _cellPixelSize {};
    ImageSize _windowPixelSize {};

    ColorPalette _defaultColorPalette;
    ColorPalette _colorPalette;
    VTType _terminalModel = VTType::VT525;
    VTType _terminalId = VTType::VT525;
    bool _eightBitControls = false;
    // Bytes to parse at the end of the pass in progress (local echo, bytes of other threads).
    std::string _queuedBytes;
    bool _passInProgress = false;
    std::atomic<bool> _inputSuspended = false;
    std::atomic<bool> _focused = false;
    std::optional<CellLocation> _pointerCell;
    PixelCoordinate _pointerPixels {};
    Modifiers _heldModifiers {};
    // Under the input lock.
    std::unordered_map<int32_t, std::string> _userDefinedKeys;
    bool _userDefinedKeysLocked = false;
    Modes _modes;
    Margin _mainMargin;
    std::vector<ColumnOffset> _tabs;
    uint8_t _checksumExtension = 0;
    UserPreferredSupplementalSet _userPreferredSupplementalSet;
    HostState _host;
    bool _applicationKeypad = false;
    bool _implicitCarriageReturn = false;
    uint64_t _bellCount = 0;
    uint64_t _markChangeCount = 0;
    uint64_t _instructionCounter = 0;
    HyperlinkStore _hyperlinks;

    // Host requests.
    std::string _windowTitle;
    std::string _iconTitle;
    std::optional<std::string> _tabName;
    struct TitleStackEntry
    {
        std::optional<std::string> iconTitle;
        std::optional<std::string> windowTitle;
    };
    std::vector<TitleStackEntry> _titleStack;
    uint32_t _titleFlags = 0;
    std::vector<std::string> _pointerShapes { "text" };
    bool _pointerShapeExplicit = false;
    ProgressState _progressState {};
    DesktopNotificationManager _desktopNotifications;
    std::string _pendingClipboardWrite;
    bool _clipboardWriting = false;

    // Shell integration.
    CommandBlockStore _commandBlocks;
    TerminalContextTracker _contexts;
    ParsedFileUrl _reportedDirectory;
    SemanticBlockGrant _semanticBlockGrant;
    BlockSource _blockSource = BlockSource::None;
    bool _contextCommandSeen = false;
    bool _contextsOpenCommandBlocks = true;
    uint64_t _seenEpoch = 0;
    uint64_t _seenStampOverwrites = 0;
    int64_t _seenOldestLine = 0;
    std::optional<std::pair<int64_t, int64_t>> _touchedRange;
    struct RangeCacheKey
    {
        uint64_t generation = 0;
        int64_t topLine = 0;
        int64_t oldestLine = 0;
        uint64_t markGeneration = 0;
        bool operator==(RangeCacheKey const&) const = default;
    };
    std::optional<RangeCacheKey> _rangeCacheKey;
    std::vector<CommandBlockRange> _rangeCache;

    Builder _sequenceBuilder;
    Parser _sequenceParser;
    InputGenerator _inputGenerator;
};

inline void Screen::endLineOnPlainPage(bool carriageReturn)
{
    auto const toFirstColumn = carriageReturn | _terminal.implicitCarriageReturn();
    _cursor.position.column = ColumnOffset(*_cursor.position.column & (static_cast<int>(toFirstColumn) - 1));
    linefeedOnPlainPage();
}

} // namespace vtengine
