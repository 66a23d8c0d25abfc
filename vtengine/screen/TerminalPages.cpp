// The Terminal's pages: which page receives output (the active page), which one is shown (the
// displayed page), and the moves between them.

#include <vtengine/screen/Terminal.h>

#include <algorithm>

namespace vtengine
{

void Terminal::moveToPage(int page, int kind)
{
    if (_activeStatusDisplay != ActiveStatusDisplay::Main)
        return;
    if (_activePage != AlternatePage)
        switchToPage(std::clamp(page, 0, static_cast<int>(AlternatePage) - 1), kind);
    else if (kind == 2)
        _pages[AlternatePage]->moveCursorTo(LineOffset(0), ColumnOffset(0));
}

void Terminal::switchToPage(int page, int kind)
{
    auto const target = static_cast<size_t>(std::clamp(page, 0, static_cast<int>(AlternatePage)));
    if (target == _activePage)
    {
        if (kind == 2)
            _pages[target]->moveCursorTo(LineOffset(0), ColumnOffset(0));
        return;
    }
    auto const cursor = _pages[_activePage]->cursor();
    _activePage = target;
    // The current screen is always the active page; a status line receives output through
    // receivingScreen().
    _currentScreen = _pages[target].get();
    if (_modes.enabled(DECMode::PageCursorCoupling))
        showPage(target);
    auto& screen = *_pages[target];
    // Pages are resized together, so the page entered already has the current size.
    if (kind == 1 || kind == 2)
        screen.restoreCursor(cursor);
    if (kind == 2)
        screen.moveCursorTo(LineOffset(0), ColumnOffset(0));
}

void Terminal::switchScreen(bool alternate)
{
    switchToPage(alternate ? static_cast<int>(AlternatePage) : 0, 0);
}

void Terminal::showPage(size_t page)
{
    if (page == _displayedPage)
        return;
    _displayedPage = page;
    updateMouseWheelMode();
    updateInputModeFlags();
    _events.bufferChanged(page == 0 ? 0 : 1);
}

void Terminal::saveActivePage() noexcept
{
    if (_activeStatusDisplay != ActiveStatusDisplay::Main)
        return;
    _savedActivePages[_activePage == AlternatePage ? 1 : 0] = _activePage;
}

Screen& Terminal::restoreActivePage(Screen& caller)
{
    if (_activeStatusDisplay != ActiveStatusDisplay::Main)
        return caller;
    auto const remembered = _savedActivePages[_activePage == AlternatePage ? 1 : 0];
    if (remembered != _activePage)
        switchToPage(static_cast<int>(remembered), 0);
    return *_pages[_activePage];
}

} // namespace vtengine
