// The Terminal's pages: which page receives output (the active page), which one is shown (the
// displayed page), and the moves between them.

#include <vtengine/grid/LineText.h>
#include <vtengine/screen/Terminal.h>

#include <algorithm>

namespace vtengine
{

// Moves output between the numbered pages and the alternate one, and decides what the status line
// shows. Page moves end in switchToPage, which makes the target current and calls showPage only
// when page and cursor are coupled, so the active and displayed pages can differ. Status display
// requests pass through requestStatusDisplay, which holds them back while an override is in force,
// and applyStatusDisplay makes the change and resizes the pages if a line is gained or lost.
// moveToPage and the save and restore of the active page do nothing while the status line receives
// output.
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
    // The upper bound includes AlternatePage, unlike the clamp in moveToPage, so switchScreen and
    // restoreActivePage can reach it from here.
    auto const target = static_cast<size_t>(std::clamp(page, 0, static_cast<int>(AlternatePage)));
    if (target == _activePage)
    {
        if (kind == 2)
            _pages[target]->moveCursorTo(LineOffset(0), ColumnOffset(0));
        return;
    }
    // A copy, taken while _activePage still names the page being left; after the next line the old
    // cursor could no longer be found through it.
    auto const cursor = _pages[_activePage]->cursor();
    _activePage = target;
    // The current screen is always the active page; a status line receives output through
    // receivingScreen().
    setCurrentScreen(*_pages[target]);
    if (_modes.enabled(DECMode::PageCursorCoupling))
        showPage(target);
    auto& screen = *_pages[target];
    // Pages are resized together, so the page entered already has the current size.
    if (kind == 1 || kind == 2)
        screen.restoreCursor(cursor);
    // Homing comes after restoreCursor, which would otherwise put the old position back. With kind
    // 0 neither step runs and the page entered keeps its own cursor.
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
    // Listeners learn only of two buffers: page 0 is reported as 0, and every other page as 1.
    _events.bufferChanged(page == 0 ? 0 : 1);
}

void Terminal::saveActivePage() noexcept
{
    if (_activeStatusDisplay != ActiveStatusDisplay::Main)
        return;
    // Slot 1 belongs to the alternate page and slot 0 to all the others, so saving on one side
    // leaves what the other remembers alone.
    _savedActivePages[_activePage == AlternatePage ? 1 : 0] = _activePage;
}

Screen& Terminal::restoreActivePage(Screen& caller)
{
    // The result can be a different screen from the caller's after a switch, so further work has
    // to use the returned reference.
    if (_activeStatusDisplay != ActiveStatusDisplay::Main)
        return caller;
    auto const remembered = _savedActivePages[_activePage == AlternatePage ? 1 : 0];
    if (remembered != _activePage)
        switchToPage(static_cast<int>(remembered), 0);
    return *_pages[_activePage];
}

// {{{ status displays

void Terminal::setStatusDisplay(StatusDisplayType type)
{
    _requestedStatusDisplay = type;
    // Output must leave the status line before its type changes, or the child would go on writing
    // to a line that is no longer host-writable.
    if (type != StatusDisplayType::HostWritable && _activeStatusDisplay == ActiveStatusDisplay::StatusLine)
        exitStatusDisplay();
    switch (type)
    {
        case StatusDisplayType::HostWritable:
            // Host-writable display is only asked for here; hostWritableStatusLineEvent(1) puts it
            // into effect. Nothing is asked when it is already shown, or already waiting behind an
            // override.
            if (_host.statusDisplayType != StatusDisplayType::HostWritable
                && !(_hasSavedStatusDisplay && _savedStatusDisplayType == StatusDisplayType::HostWritable))
                _events.requestHostWritableStatusLine();
            break;
        case StatusDisplayType::None:
        case StatusDisplayType::Indicator: requestStatusDisplay(type); break;
    }
}

void Terminal::requestStatusDisplay(StatusDisplayType type)
{
    if (_statusDisplayOverrides == 0)
        applyStatusDisplay(type);
    else
    {
        _savedStatusDisplayType = type;
        _hasSavedStatusDisplay = true;
    }
}

void Terminal::applyStatusDisplay(StatusDisplayType type)
{
    if (type == _host.statusDisplayType)
        return;
    _changes.store(true, std::memory_order_relaxed);
    auto const shownBefore = _host.statusDisplayType != StatusDisplayType::None;
    // Stored before the resize because statusLineHeight() reads it. With 25 lines in total, going
    // from None to Indicator leaves the pages 24; going from Indicator to HostWritable changes no
    // size.
    _host.statusDisplayType = type;
    // The pages give the status line one of their lines, or take it back.
    if (shownBefore != (type != StatusDisplayType::None))
        resizeScreen(totalPageSize());
}

void Terminal::overrideStatusDisplay(uint8_t reasons, StatusDisplayType type)
{
    // Only the first reason saves the type. By the second, the current type is already the
    // override's, and saving it would lose the one to return to.
    if (_statusDisplayOverrides == 0)
    {
        _savedStatusDisplayType = _host.statusDisplayType;
        _hasSavedStatusDisplay = true;
    }
    _statusDisplayOverrides |= reasons;
    applyStatusDisplay(type);
}

void Terminal::withdrawStatusDisplayOverride(uint8_t reasons)
{
    // Every bit given must be set, and zero is refused separately because it would pass the mask
    // test. With reasons 1 and 2 both set, withdrawing 1 leaves the override standing; withdrawing
    // 2 then restores the saved type.
    if ((_statusDisplayOverrides & reasons) != reasons || reasons == 0)
        return;
    _statusDisplayOverrides &= static_cast<uint8_t>(~reasons);
    if (_statusDisplayOverrides == 0 && _hasSavedStatusDisplay)
    {
        applyStatusDisplay(_savedStatusDisplayType);
        _hasSavedStatusDisplay = false;
    }
}

void Terminal::exitStatusDisplay()
{
    if (_activeStatusDisplay == ActiveStatusDisplay::StatusLine && _hostWritableStatusLineChanged && _settings.statusLineAsWindowTitle)
    {
        auto text = toUtf8(_hostWritableStatusLine->grid().lineAt(LineOffset(0)));
        // For a line of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // text is erased and the title becomes empty.
        text.erase(text.find_last_not_of(" \t\r\n") + 1);
        setWindowTitle(text);
    }
    _hostWritableStatusLineChanged = false;
    setActiveStatusDisplay(ActiveStatusDisplay::Main);
}

void Terminal::hostWritableStatusLineEvent(uint8_t event)
{
    if (event == 0)
        _hostWritableStatusLineChanged = true;
    else if (event == 1)
    {
        requestStatusDisplay(StatusDisplayType::HostWritable);
        _hostWritableStatusLineChanged = false;
    }
}

// }}}

} // namespace vtengine
