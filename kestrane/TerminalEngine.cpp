/*
 * Runs one Terminal with no real window: it feeds it the child's output or bytes the harness hands
 * over, and sends the child what the Terminal queues in return. The input paths and key presses
 * end in afterInput, which flushes that queue under _mutex, the lock writeToPty also takes. Screen
 * dumps hold the Terminal's state lock instead while they read. Maximizing and full screen share
 * one saved page size, so leaving either restores the size from before the first change.
 */
#include <kestrane/TerminalEngine.h>

#include <core/Environment.h>
#include <core/platform/NativeFileSystem.h>

namespace kestrane
{

vtengine::Settings engineSettings(SessionOptions const& options)
{
    auto settings = vtengine::Settings {};
    settings.terminalId = options.terminalType;
    settings.pageSize = options.pageSize;
    settings.checksumExtension = options.terminalFlags;
    // OSC 10 and OSC 11 report black on white.
    settings.colorPalette.defaultForeground = vtengine::RGBColor(0x00, 0x00, 0x00);
    settings.colorPalette.defaultBackground = vtengine::RGBColor(0xFF, 0xFF, 0xFF);
    // The clipboard OSC 52 sets and queries is this engine's own text, never the host's.
    settings.allowClipboardRead = true;
    settings.allowClipboardWrite = true;
    // Nobody watches a headless screen scroll: a line feed never waits.
    settings.smoothScrollDelay = 0;
    return settings;
}

TerminalEngine::TerminalEngine(std::unique_ptr<pty::Pty> pty, SessionOptions const& options)
{
    // In the constructor's body the other members already have their initial values, so an event
    // that reaches *this from here on finds them ready.
    _terminal = std::make_unique<vtengine::Terminal>(*this,
                                                     core::processEnvironment(),
                                                     core::platform::nativeFileSystem(),
                                                     std::move(pty),
                                                     engineSettings(options),
                                                     vtengine::TerminalClocks {},
                                                     vtengine::randomSemanticBlockTokens);
    _terminal->setCellPixelSize(options.cellSize);
    _terminal->setWindowPixelSize(options.windowSize);
}

TerminalEngine::~TerminalEngine()
{
    // Anything the Terminal still reports while it shuts down lands on members that are alive.
    _terminal.reset();
}

template <typename F>
auto TerminalEngine::underStateLock(F&& function) -> decltype(function())
{
    _terminal->acquireOwnState(true);
    struct Release
    {
        vtengine::Terminal& terminal;
        ~Release() { terminal.unlock(); }
    } const release { *_terminal };
    // The result is built before the guard unlocks, so the function should return a value of its
    // own, not a view into the screen.
    return function();
}

bool TerminalEngine::processInputOnce()
{
    // At the end of the child's output nothing more is flushed.
    if (!_terminal->processInputOnce())
        return false;
    afterInput();
    return true;
}

void TerminalEngine::writeToScreen(std::string_view bytes)
{
    _terminal->writeToScreen(bytes);
    afterInput();
}

void TerminalEngine::afterInput()
{
    // Skips the lock when nothing is queued.
    if (!_terminal->hasInput())
        return;
    // The mutex is not recursive, so a caller must not hold it; writeToPty therefore flushes by
    // itself instead of calling this.
    auto const lock = std::scoped_lock(_mutex);
    _terminal->flushInput();
}

void TerminalEngine::pressKey(vtengine::Key key, vtengine::KeyboardModifiers modifiers)
{
    // The time is counted, not read from a clock, so the same presses get the same stamps in each
    // run: 1,000,000 for the first, 2,000,000 for the second.
    _keyClock += 1'000'000;
    _terminal->sendKeyEvent(key, modifiers, vtengine::KeyboardEventType::Press, static_cast<uint64_t>(_keyClock));
    afterInput();
}

void TerminalEngine::writeToPty(std::string_view bytes)
{
    auto const lock = std::scoped_lock(_mutex);
    // Replies the child has not taken yet were raised before these bytes: they go first, however
    // long the child takes to read them.
    _terminal->flushInput();
    if (_terminal->hasInput())
        (void) pty().write(_terminal->takePendingOutput());
    (void) pty().write(bytes);
}

std::string TerminalEngine::screenDump(DumpOptions options)
{
    return underStateLock([&] { return dumpScreen(*_terminal, options); });
}

std::string TerminalEngine::screenText()
{
    return underStateLock([&] { return _terminal->currentScreen().renderMainPageText(); });
}

void TerminalEngine::copyToClipboard(std::string_view text)
{
    _clipboard = text;
}

std::string TerminalEngine::readClipboard()
{
    return _clipboard;
}

void TerminalEngine::resizeWindow(uint32_t width, uint32_t height)
{
    auto const cell = _terminal->cellPixelSize();
    // A cell without a size would mean dividing by zero, so the request is dropped.
    if (cell.width == 0 || cell.height == 0)
        return;
    // Partial cells are cut off: with cells 10 wide and 20 high, 805 by 490 pixels become 80
    // columns and 24 lines.
    resizeWindow(vtengine::LineCount::cast_from(height / cell.height), vtengine::ColumnCount::cast_from(width / cell.width));
}

void TerminalEngine::resizeWindow(vtengine::LineCount lines, vtengine::ColumnCount columns)
{
    resizePage(pty::PageSize { lines, columns });
}

void TerminalEngine::setWindowState(bool iconified)
{
    _iconified = iconified;
}

void TerminalEngine::moveWindow(int32_t x, int32_t y)
{
    _windowX = x;
    _windowY = y;
}

void TerminalEngine::maximizeWindow(uint8_t how)
{
    if (how == 0)
    {
        // The exchange empties the saved size, so restoring a second time does nothing.
        if (auto const saved = std::exchange(_savedPageSize, std::nullopt))
            resizePage(*saved);
        return;
    }
    auto const current = currentPageSize();
    // Keeps the first size, so maximizing twice still restores the original one.
    if (!_savedPageSize)
        _savedPageSize = current;
    auto const window = _terminal->pageSizeForWindow();
    // With a page of 24 lines by 80 columns and a window that fits 50 by 200, 2 gives 50 by 80 and
    // 3 gives 24 by 200.
    switch (how)
    {
        case 1: resizePage(window); break;
        case 2: resizePage(pty::PageSize { window.lines, current.columns }); break;
        case 3: resizePage(pty::PageSize { current.lines, window.columns }); break;
        default: break; // the size stays saved
    }
}

void TerminalEngine::setFullScreen(uint8_t how)
{
    // The value 2 toggles, with a saved size standing for "already enlarged"; after maximizeWindow
    // has saved one, 2 therefore restores. Values other than 1 and 2 leave full screen.
    auto const enter = how == 1 || (how == 2 && !_savedPageSize);
    if (enter)
    {
        if (!_savedPageSize)
            _savedPageSize = currentPageSize();
        resizePage(_terminal->pageSizeForWindow());
        return;
    }
    if (auto const saved = std::exchange(_savedPageSize, std::nullopt))
        resizePage(*saved);
}

void TerminalEngine::resizePage(pty::PageSize size)
{
    _terminal->resizeScreen(size);
}

pty::PageSize TerminalEngine::currentPageSize()
{
    return pty().pageSize();
}

} // namespace kestrane
