// The Terminal's side of the modes: recording a DEC or ANSI mode's value and carrying out what the
// change means for the pages, the input generator, logging and rendering.

#include <vtengine/screen/Terminal.h>

#include <core/log/Category.h>
#include <core/log/MessageBuilder.h>
#include <core/log/Sink.h>
#include <support/Precondition.h>

#include <mutex>

namespace vtengine
{

namespace
{

// What the three alternate-screen modes do on entry and on leaving.
struct AlternateScreenBehaviour
{
    // Saves the cursor of the page being left and records that page in _savedActivePages.
    bool saveCursorOnEntry;
    // On leaving, the cursor of the alternate page is applied to the page returned to.
    bool carryCursorBack;
    bool clearOnEntry;
    bool clearOnLeaving;
};

AlternateScreenBehaviour alternateScreenBehaviour(DECMode mode)
{
    switch (mode)
    {
        case DECMode::ExtendedAltScreen: return { true, false, true, false };
        case DECMode::UseAlternateScreen: return { false, true, false, false };
        case DECMode::OptionalAltScreen: return { false, true, false, true };
        default: break;
    }
    // A negated string literal is false, so any mode other than the three above fails the
    // precondition here.
    KESTRANE_EXPECTS(!"behavior.has_value()");
    return {};
}

// Empty for modes that are no mouse transport; setMouseTransportMode treats that as a broken
// precondition.
std::optional<MouseTransport> transportOf(DECMode mode) noexcept
{
    switch (mode)
    {
        case DECMode::MouseExtended: return MouseTransport::Extended;
        case DECMode::MouseSGR: return MouseTransport::SGR;
        case DECMode::MouseURXVT: return MouseTransport::URXVT;
        case DECMode::MouseSGRPixels: return MouseTransport::SGRPixels;
        default: return std::nullopt;
    }
}

// Categories the child may not switch with mode 46: "error" always; the raw input and output of
// the pseudo-terminal, which carry what the user types (passwords included); and every category
// whose messages a collector or capture holds (its sink is not one of the console sinks), since
// silencing those would lose diagnostics.
bool debugLoggingMaySwitch(core::log::Category const& category)
{
    if (category.name == "error" || category.name == core::log::PtyInputLog.name || category.name == core::log::PtyOutputLog.name)
        return false;
    // A category without a sink of its own may be switched, like one that writes to the console
    // sinks.
    return category.sink == nullptr || category.sink == &core::log::consoleSink() || category.sink == &core::log::errorSink();
}

} // namespace

void Terminal::applyInitialModes()
{
    setAnsiMode(AnsiMode::SendReceive, true);
    setMode(DECMode::AutoWrap, true);
    setMode(DECMode::AutoRepeat, true);
    setMode(DECMode::SixelCursorNextToGraphic, true);
    setMode(DECMode::NoSixelScrolling, _factorySettings.sixelScrollingMode == 1);
    setMode(DECMode::TextReflow, _settings.reflowOnResize);
    setMode(DECMode::Unicode, _settings.unicodeMode);
    setMode(DECMode::VisibleCursor, true);
    setMode(DECMode::PageCursorCoupling, true);
    setMode(DECMode::LeftRightMargin, false);
    setMode(DECMode::MouseAlternateScroll, true);
    // Frozen modes come last, since setMode refuses to change a mode once it is frozen and the
    // defaults above would no longer take effect on it.
    for (auto const& [mode, enable]: _settings.frozenModes)
        freezeMode(mode, enable);
}

// Each case carries out the mode's effect, and the value is recorded after the switch. Cases whose
// follow-up work reads the recorded value, or that need no page refresh, record it themselves and
// return.
void Terminal::setMode(DECMode mode, bool enable)
{
    KESTRANE_EXPECTS(static_cast<size_t>(mode) < DECModeCount);
    // A frozen mode keeps its value and has no effect carried out. A message is logged only if the
    // request differs from that value.
    if (_modes.frozen(mode))
    {
        if (_modes.enabled(mode) != enable && !core::log::VtSessionLog.disabled)
            core::log::MessageBuilder(core::log::VtSessionLog)
                .append("Attempt to change permanently-{} mode {}.", _modes.enabled(mode) ? "set" : "reset", mode);
        return;
    }
    switch (mode)
    {
        case DECMode::UseApplicationCursorKeys:
        {
            // The braces end the lock before the two update methods, which take _inputMutex
            // themselves. Both depend on the cursor key mode set here: one for its flag, the other
            // for the keys the wheel sends.
            auto const lock = std::scoped_lock(_inputMutex);
            _inputGenerator.setCursorKeysMode(enable ? KeyMode::Application : KeyMode::Normal);
        }
            _modes.set(mode, enable);
            updateInputModeFlags();
            updateMouseWheelMode();
            return;
        case DECMode::DesignateCharsetUSASCII:
            // Resetting this mode is how the child enters VT52 mode; setting it does nothing to
            // the parser.
            if (!enable)
                _sequenceParser.setVT52Mode(true);
            break;
        case DECMode::Columns132: setColumns132(enable); break;
        case DECMode::MouseProtocolX10:
        case DECMode::MouseProtocolNormalTracking:
        case DECMode::MouseProtocolHighlightTracking:
        case DECMode::MouseProtocolButtonTracking:
        case DECMode::MouseProtocolAnyEventTracking:
        {
            auto const lock = std::scoped_lock(_inputMutex);
            // The cast relies on the MouseProtocol enumerators having the same values as the DEC
            // mode numbers.
            _inputGenerator.setMouseProtocol(static_cast<MouseProtocol>(decModeNumber(mode)), enable);
        }
            _modes.set(mode, enable);
            // Mouse reporting takes precedence over wheel-to-cursor-key translation, so the wheel
            // mode is worked out again whenever a protocol changes.
            updateMouseWheelMode();
            return;
        case DECMode::SaveCursor:
            if (enable)
                _currentScreen->saveCursor();
            else
                _currentScreen->restoreCursor();
            break;
        case DECMode::UseAlternateScreen:
        case DECMode::OptionalAltScreen:
        case DECMode::ExtendedAltScreen: switchAlternateScreen(mode, enable); break;
        case DECMode::Origin: _currentScreen->cursor().originMode = enable; break;
        case DECMode::LeftRightMargin:
            if (!enable)
            {
                // Without the mode the margins span the full width: on 80 columns they run from 0
                // to 79. Old margins would otherwise go on confining the output.
                _mainMargin.horizontal.from = ColumnOffset(0);
                _mainMargin.horizontal.to = ColumnOffset(*_currentScreen->pageSize().columns - 1);
                Screen::refreshPlainPages(*this);
            }
            _functionTable.setLeftRightMarginMode(enable);
            break;
        case DECMode::DebugLogging: setDebugLogging(enable); break;
        case DECMode::SemanticBlockProtocol: semanticBlockProtocolChanged(enable); break;
        case DECMode::BracketedPaste:
        {
            auto const lock = std::scoped_lock(_inputMutex);
            _inputGenerator.setBracketedPaste(enable);
            break;
        }
        case DECMode::FocusTracking:
        {
            auto const lock = std::scoped_lock(_inputMutex);
            _inputGenerator.setGenerateFocusEvents(enable);
            break;
        }
        case DECMode::Win32InputMode:
        {
            auto const lock = std::scoped_lock(_inputMutex);
            _inputGenerator.setWin32InputMode(enable);
            break;
        }
        case DECMode::UsePrivateColorRegisters: _usePrivateColorRegisters = enable; break;
        case DECMode::ApplicationKeypad: setApplicationKeypadMode(enable); break;
        case DECMode::BackarrowKey:
        {
            auto const lock = std::scoped_lock(_inputMutex);
            _inputGenerator.setBackarrowKeyMode(enable);
            break;
        }
        case DECMode::PageCursorCoupling:
            // While uncoupled, the displayed page may differ from the one being written to;
            // coupling them again brings the active page into view at once.
            if (enable && _displayedPage != _activePage)
                showPage(_activePage);
            break;
        case DECMode::MouseExtended:
        case DECMode::MouseSGR:
        case DECMode::MouseURXVT:
        case DECMode::MouseSGRPixels: setMouseTransportMode(mode, enable); break;
        case DECMode::MouseAlternateScroll:
            // Recorded first, because updateMouseWheelMode reads this very mode.
            _modes.set(mode, enable);
            updateMouseWheelMode();
            return;
        case DECMode::BatchedRendering:
            // Repeating the current value is ignored. Otherwise each repeated set would restart
            // the batch's clock and hold rendering back longer.
            if (enable != _modes.enabled(mode))
                setBatchedRendering(enable);
            break;
        case DECMode::TextReflow: setTextReflow(enable); break;
        case DECMode::MousePassiveTracking:
        {
            {
                // This lock must end before the nested setMode calls, which lead to code that
                // locks _inputMutex again.
                auto const lock = std::scoped_lock(_inputMutex);
                _inputGenerator.setPassiveMouseTracking(enable);
            }
            // Passive tracking brings SGR transport and button tracking with it, and turning it
            // off resets both, even if the child had set them separately.
            setMode(DECMode::MouseSGR, enable);
            setMode(DECMode::MouseProtocolButtonTracking, enable);
            break;
        }
        case DECMode::InBandWindowResize:
            // The size is reported once, on the change from off to on. The mode is already
            // recorded as set when the report goes out.
            if (enable && !_modes.enabled(mode))
            {
                _modes.set(mode, enable);
                sendInBandResizeReport();
                return;
            }
            break;
        default: break;
    }
    _modes.set(mode, enable);
    // The cursor's visibility, mouse, paste and key modes, among the most frequent, skip the refresh
    // of the sixteen pages, which costs more than the rest of the change.
    if (Screen::plainPageReads(mode))
        Screen::refreshPlainPages(*this);
}

void Terminal::setAnsiMode(AnsiMode mode, bool enable)
{
    switch (mode)
    {
        case AnsiMode::KeyboardAction:
            // The indicator line shows while the keyboard is locked.
            if (enable)
                overrideStatusDisplay(2, StatusDisplayType::Indicator);
            else
                withdrawStatusDisplayOverride(2);
            _modes.set(mode, enable);
            break;
        case AnsiMode::Insert:
        case AnsiMode::SendReceive: _modes.set(mode, enable); break;
        case AnsiMode::AutomaticNewLine:
        {
            {
                // The generator needs this mode too, as it decides what the Return key sends.
                auto const lock = std::scoped_lock(_inputMutex);
                _inputGenerator.setAutomaticNewLineMode(enable);
            }
            _modes.set(mode, enable);
            break;
        }
    }
    // Runs after every ANSI mode change, unlike in setMode, where it depends on the mode.
    Screen::refreshPlainPages(*this);
}

void Terminal::freezeMode(DECMode mode, bool enable)
{
    // The value must be set before the freeze, since setMode ignores a frozen mode.
    setMode(mode, enable);
    _modes.freeze(mode);
}

void Terminal::setApplicationKeypadMode(bool enable)
{
    _applicationKeypad = enable;
    {
        // Released before updateInputModeFlags, which locks the same mutex to read the keypad mode
        // back from the generator.
        auto const lock = std::scoped_lock(_inputMutex);
        _inputGenerator.setApplicationKeypadMode(enable);
    }
    updateInputModeFlags();
}

// {{{ effects

void Terminal::switchAlternateScreen(DECMode mode, bool enable)
{
    auto const behaviour = alternateScreenBehaviour(mode);
    // Entering while already on the alternate page, or leaving while not on it, changes no page;
    // the mode values are still brought into line at the end.
    if (enable && _activePage != AlternatePage)
    {
        auto& left = *_pages[_activePage];
        if (behaviour.saveCursorOnEntry)
        {
            left.saveCursor();
            _savedActivePages[0] = _activePage;
        }
        auto const cursor = left.cursor();
        // Both pages are remembered before the switch overwrites them, since without page coupling
        // the displayed page may not be the active one.
        _savedAlternatePages = { _activePage, _displayedPage };
        switchToPage(static_cast<int>(AlternatePage), 0);
        // The alternate page is shown even if page coupling is off and the switch alone did not
        // display it.
        if (_displayedPage != _activePage)
            showPage(_activePage);
        auto& alternate = *_pages[AlternatePage];
        // The alternate page takes over the cursor of the page just left, before any clearing.
        alternate.restoreCursor(cursor);
        if (behaviour.clearOnEntry)
            alternate.clearScreen();
    }
    else if (!enable && _activePage == AlternatePage)
    {
        auto& alternate = *_pages[AlternatePage];
        if (behaviour.clearOnLeaving)
            alternate.clearScreen();
        auto const cursor = alternate.cursor();
        switchToPage(static_cast<int>(_savedAlternatePages[0]), 0);
        // Without coupling, the page that was on view before entry is put back on display
        // separately.
        if (!_modes.enabled(DECMode::PageCursorCoupling))
            showPage(_savedAlternatePages[1]);
        if (behaviour.carryCursorBack)
            _pages[_activePage]->restoreCursor(cursor);
    }
    // All three modes follow the page really in use, so any of them can end what another began.
    // The behaviour is that of the mode in each call: entering by ExtendedAltScreen and leaving by
    // OptionalAltScreen clears the page both times.
    auto const onAlternate = _activePage == AlternatePage;
    _modes.set(DECMode::UseAlternateScreen, onAlternate);
    _modes.set(DECMode::OptionalAltScreen, onAlternate);
    _modes.set(DECMode::ExtendedAltScreen, onAlternate);
}

void Terminal::setColumns132(bool enable)
{
    if (!_modes.enabled(DECMode::AllowColumns80to132))
    {
        if (!core::log::VtSessionLog.disabled)
            core::log::MessageBuilder(core::log::VtSessionLog).append("Ignoring DECCOLM because DECCOLM is not allowed by mode setting.");
        return;
    }
    auto const columns = ColumnCount(enable ? 132 : 80);
    if (!core::log::VtSessionLog.disabled)
        core::log::MessageBuilder(core::log::VtSessionLog).append("DECCOLM: Setting columns to {}", *columns);
    // The margins go before the resize, as they were set for the old width.
    setTopBottomMargin(std::nullopt, std::nullopt);
    setLeftRightMargin(std::nullopt, std::nullopt);
    setMode(DECMode::LeftRightMargin, false);
    if (_activeStatusDisplay == ActiveStatusDisplay::StatusLine)
        _hostWritableStatusLine->clearScreen();
    if (!_modes.enabled(DECMode::NoClearScreenOnColumnChange))
        _pages[_activePage]->clearScreen();
    _currentScreen->moveCursorTo(LineOffset(0), ColumnOffset(0));
    resizeScreenToCells(PageSize { totalPageSize().lines, columns });
    // The host is asked for a window that matches the new columns, with the line count taken after
    // the resize.
    _events.resizeWindow(ptyPageSize().lines, columns);
}

void Terminal::setDebugLogging(bool enable)
{
    // The registry holds flags for disabled, hence the negation. Categories that may not be
    // switched keep their state.
    for (auto* category: core::log::categoryRegistry())
        if (debugLoggingMaySwitch(*category))
            category->disabled.store(!enable);
}

void Terminal::setTextReflow(bool enable)
{
    if (!_settings.reflowOnResize || _activePage != 0)
        return;
    auto& primary = *_pages[0];
    auto const last = LineOffset(*primary.pageSize().lines - 1);
    auto const first = enable ? LineOffset(0) : primary.cursor().position.line;
    for (auto line = first; line <= last; ++line)
    {
        auto& gridLine = primary.grid().lineAt(line);
        gridLine.markChanged();
        gridLine.setFlags(enable ? gridLine.flags() | LineFlag::Wrappable : gridLine.flags() & ~LineFlag::Wrappable);
    }
}

void Terminal::setMouseTransportMode(DECMode mode, bool enable)
{
    auto const transport = transportOf(mode);
    KESTRANE_EXPECTS(transport.has_value());
    auto const lock = std::scoped_lock(_inputMutex);
    if (enable)
        _inputGenerator.setMouseTransport(*transport);
    else if (_inputGenerator.mouseTransport() == *transport)
        _inputGenerator.setMouseTransport(MouseTransport::Default);
}

void Terminal::updateMouseWheelMode()
{
    auto const lock = std::scoped_lock(_inputMutex);
    auto mode = MouseWheelMode::Default;
    // The wheel stands for cursor keys only while no mouse protocol is on, a page other than the
    // first is displayed and alternate scroll is set. One lock covers both the reading and the
    // setting, so the generator cannot change in between.
    if (!_inputGenerator.mouseReporting() && _displayedPage != 0 && _modes.enabled(DECMode::MouseAlternateScroll))
        mode = _inputGenerator.cursorKeysMode() == KeyMode::Application ? MouseWheelMode::ApplicationCursorKeys
                                                                         : MouseWheelMode::NormalCursorKeys;
    _inputGenerator.setMouseWheelMode(mode);
}

void Terminal::updateInputModeFlags()
{
    // Bit 1 means a page other than the first is displayed, 2 application cursor keys, 4
    // application keypad; all three together give 7. The sum is kept in an atomic so that
    // inputModeFlags can read it without _inputMutex.
    uint8_t flags = _displayedPage != 0 ? 1 : 0;
    {
        auto const lock = std::scoped_lock(_inputMutex);
        if (_inputGenerator.cursorKeysMode() == KeyMode::Application)
            flags |= 2;
        if (_inputGenerator.numpadKeysMode() == KeyMode::Application)
            flags |= 4;
    }
    _inputModeFlags.store(flags, std::memory_order_relaxed);
}

uint8_t Terminal::inputModeFlags() const noexcept
{
    auto flags = _inputModeFlags.load(std::memory_order_relaxed);
    // Added on reading rather than stored, so a change of execution mode needs no call to
    // updateInputModeFlags. Stored flags of 3 become 0x43 then.
    if (_executionMode.load(std::memory_order_relaxed) != ExecutionMode::Normal)
        flags |= 0x40;
    return flags;
}

// }}}
// {{{ batched rendering

bool Terminal::isRenderingHeld() const noexcept
{
    if (_notBatching.load(std::memory_order_relaxed))
        return false;
    auto const elapsed = _clocks.steady->now().time_since_epoch().count() - _batchStart.load(std::memory_order_relaxed);
    // A batch holds rendering for at most one refresh interval: at an interval of 16 that is
    // 16,000,000 clock ticks. A child that never ends its batch therefore cannot freeze the
    // display.
    return elapsed < _settings.refreshInterval * 1'000'000;
}

void Terminal::setBatchedRendering(bool enable)
{
    _notBatching.store(!enable, std::memory_order_relaxed);
    auto const now = _clocks.steady->now().time_since_epoch().count();
    if (enable)
    {
        _batchStart.store(now, std::memory_order_relaxed);
        return;
    }
    // The time is brought up to date before the update is announced, so that the frame drawn for
    // it does not work with a time from before the batch.
    _currentTime.store(now, std::memory_order_relaxed);
    // What changed during the batch is shown now.
    if (_changes.load(std::memory_order_relaxed))
        _events.screenUpdated();
}

// }}}

PageSize Terminal::ptyPageSize() const noexcept
{
    // Without a pseudo-terminal the current screen's size stands in, so callers get a usable size
    // either way.
    if (_pty)
        return _pty->pageSize();
    return _currentScreen->pageSize();
}

} // namespace vtengine
