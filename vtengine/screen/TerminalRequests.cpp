// The Terminal's side of the child's requests to the host: the soft reset, cursor style and bells,
// window requests, titles with their stack and hexadecimal modes, saved colour palettes, the
// locator, macro space, status displays and the Sixel limits.

#include <vtengine/screen/Terminal.h>

#include <support/Hex.h>

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

namespace vtengine
{

// {{{ soft reset, cursor, bells, keys

void Terminal::softReset()
{
    // Output returns to the main display first, which may also turn changed status line text into
    // the window title.
    exitStatusDisplay();
    setMode(DECMode::BatchedRendering, false);
    setMode(DECMode::TextReflow, _settings.reflowOnResize);
    _currentScreen->softReset();
    // Only one side is reset: on the alternate page its own slot and saved cursor, otherwise slot
    // 0 and the saved cursor of page 0, even if page 2 is the active one.
    auto const alternate = _activePage == AlternatePage;
    _savedActivePages[alternate ? 1 : 0] = alternate ? AlternatePage : 0;
    _pages[alternate ? AlternatePage : 0]->resetSavedCursor();

    setMode(DECMode::VisibleCursor, true);
    setMode(DECMode::Origin, false);
    setMode(DECMode::LeftRightMargin, false);
    setAnsiMode(AnsiMode::KeyboardAction, false);
    setMode(DECMode::AutoWrap, true);
    setAnsiMode(AnsiMode::Insert, false);
    setAnsiMode(AnsiMode::SendReceive, true);
    setMode(DECMode::UseApplicationCursorKeys, false);
    setMode(DECMode::ReverseWraparound, false);
    setMode(DECMode::ReverseWraparoundExtended, false);
    // No value on either side stands for the page's edge, so these two calls widen the margins to
    // the full page.
    setTopBottomMargin(std::nullopt, std::nullopt);
    setLeftRightMargin(std::nullopt, std::nullopt);

    // Only the palette in use returns to its default here; the stack of saved palettes is kept.
    _colorPalette = _defaultColorPalette;
    _host.locatorReporting = 0;
    _host.locatorInPixels = false;
    _host.locatorButtonDown = true;
    _host.locatorButtonUp = true;

    setMode(DECMode::ApplicationKeypad, false);
    setApplicationKeypadMode(false);
    setMode(DECMode::AutoRepeat, true);
    setMode(DECMode::BackarrowKey, false);
    _checksumExtension = _settings.checksumExtension;
    _userPreferredSupplementalSet = _settings.userPreferredSupplementalSet;
}

void Terminal::setCursorStyle(bool blinking, uint8_t shape)
{
    _settings.cursorDisplay = blinking ? 1 : 0;
    _settings.cursorShape = shape;
}

void Terminal::setModifyOtherKeys(int value)
{
    // The input generator is shared under _inputMutex, which hardReset also takes before touching
    // it.
    auto const lock = std::scoped_lock(_inputMutex);
    _inputGenerator.setModifyOtherKeys(value);
}

// }}}
// {{{ window

void Terminal::resizeWindowInCells(PageSize size)
{
    // Cells go out as lines, then columns, while the pixel variant below sends width before
    // height. Both only notify the event handler and leave the page size as it is.
    _events.resizeWindow(size.lines, size.columns);
}

void Terminal::resizeWindowInPixels(ImageSize size)
{
    _events.resizeWindow(size.width, size.height);
}

void Terminal::setWindowIconified(bool iconified)
{
    _host.windowIconified = iconified;
    _events.setWindowState(iconified);
}

void Terminal::moveWindow(int x, int y)
{
    _host.windowPosition = WindowPosition { x, y };
    _events.moveWindow(x, y);
}

void Terminal::maximizeWindow(uint8_t how)
{
    _events.maximizeWindow(how);
}

void Terminal::setFullscreen(uint8_t how)
{
    _events.setFullScreen(how);
}

// }}}
// {{{ colour palettes

void Terminal::pushColorPalette(unsigned slot)
{
    if (slot > HostState::MaxColorPaletteStackDepth)
        return;
    auto& stack = _host.colorPaletteStack;
    // A numbered slot is one-based. Slot 3 on an empty stack grows it to three entries and fills
    // index 2, leaving the first two default palettes. Slot 0 writes to the top entry, creating it
    // if there is none.
    auto const index = slot != 0 ? slot - 1 : (stack.empty() ? 0 : stack.size() - 1);
    if (index >= stack.size())
        stack.resize(index + 1);
    // Only numbered slots raise the high-water mark, and popping never lowers it.
    if (slot != 0)
        _host.colorPaletteStackHighWater = std::max(_host.colorPaletteStackHighWater, stack.size());
    stack[index] = _colorPalette;
}

void Terminal::popColorPalette(unsigned slot)
{
    auto& stack = _host.colorPaletteStack;
    if (stack.empty())
        return;
    // Slot 0 takes the top palette off the stack. A numbered slot only copies its palette, so it
    // can be read again, and one beyond the stack is ignored.
    if (slot == 0)
    {
        _colorPalette = stack.back();
        stack.pop_back();
    }
    else if (slot <= stack.size())
        _colorPalette = stack[slot - 1];
}

void Terminal::reportColorPaletteStack()
{
    // Current depth first, then the high-water mark: after a push to slot 3 and one pop of slot 0
    // the reply carries 2 and 3.
    reply("\x1b[{};{}#Q", _host.colorPaletteStack.size(), _host.colorPaletteStackHighWater);
}

// }}}
// {{{ locator

void Terminal::enableLocatorReporting(unsigned mode, unsigned units)
{
    // One value out of range rejects the whole request, leaving mode and units as they were. Units
    // 0 and 2 both mean not in pixels.
    if (mode > 2 || units > 2)
        return;
    _host.locatorReporting = static_cast<uint8_t>(mode);
    _host.locatorInPixels = units == 1;
}

void Terminal::selectLocatorEvents(std::span<unsigned const> events)
{
    // Events apply in order, so a later one wins: 0 then 1 leaves only button-down on, while 1
    // then 0 leaves both off. Unknown numbers are skipped.
    for (auto const event: events)
    {
        switch (event)
        {
            case 0: _host.locatorButtonDown = _host.locatorButtonUp = false; break;
            case 1: _host.locatorButtonDown = true; break;
            case 2: _host.locatorButtonDown = false; break;
            case 3: _host.locatorButtonUp = true; break;
            case 4: _host.locatorButtonUp = false; break;
            default: break;
        }
    }
}

// Nothing tells the Terminal where a pointer is, so the position is never available.
void Terminal::requestLocatorPosition()
{
    reply("\x1b[0&w");
    flushInput();
    // Mode 2 is good for one request, so reporting switches off once the reply is sent; mode 1
    // stays on.
    if (_host.locatorReporting == 2)
        _host.locatorReporting = 0;
}

// }}}
// {{{ macros

size_t Terminal::freeMacroSpace() const noexcept
{
    auto used = size_t { 0 };
    for (auto const& macro: _host.macros)
        used += macro.size();
    // Capping the used size keeps the unsigned subtraction from wrapping; macros larger than the
    // space give 0.
    return HostState::MacroSpace - std::min(used, HostState::MacroSpace);
}

uint16_t Terminal::macroChecksum() const noexcept
{
    // The negated byte sum modulo 65536. Bytes 0x41 and 0x42 give 0 - 65 - 66, which wraps to
    // 0xFF7D; without macros it is 0. The cast to unsigned char makes bytes from 0x80 up count as
    // positive.
    auto sum = uint16_t { 0 };
    for (auto const& macro: _host.macros)
        for (auto const byte: macro)
            sum = static_cast<uint16_t>(sum - static_cast<unsigned char>(byte));
    return sum;
}

// }}}
// {{{ Sixel limits

void Terminal::setSixelColorRegisters(uint32_t count) noexcept
{
    // A count above the configured maximum is lowered to it rather than refused.
    _host.sixelColorRegisters = std::min(count, _settings.maxImageColorRegisters);
}

// }}}

} // namespace vtengine
