// The Terminal's whole-terminal operations: hard reset, resizing with or without a pixel size, the
// margins all pages share, and the in-band resize report.

#include <vtengine/screen/Terminal.h>

#include <algorithm>
#include <mutex>

namespace vtengine
{

namespace
{

Margin fullMargin(PageSize size) noexcept
{
    return Margin { { LineOffset(0), LineOffset(*size.lines - 1) }, { ColumnOffset(0), ColumnOffset(*size.columns - 1) } };
}

} // namespace

// {{{ hard reset

void Terminal::hardReset()
{
    if (_modes.enabled(DECMode::AllowColumns80to132) && _modes.enabled(DECMode::Columns132))
    {
        switchScreen(false);
        resizeScreenToCells(PageSize { totalPageSize().lines, ColumnCount(80) });
        _events.resizeWindow(ptyPageSize().lines, ColumnCount(80));
    }
    else
        switchScreen(false);

    _sequenceParser.setVT52Mode(false);
    // The vi modes' reason goes, and so does the keyboard lock's: the modes are cleared below
    // without their effects, so nothing else would withdraw it.
    withdrawStatusDisplayOverride(1);
    withdrawStatusDisplayOverride(2);
    if (_statusDisplayOverrides == 0)
        _hasSavedStatusDisplay = false;
    setTerminalId(_factorySettings.terminalId);
    _eightBitControls = false;
    {
        auto const lock = std::scoped_lock(_inputMutex);
        _inputGenerator.reset();
    }
    _applicationKeypad = false;
    _usePrivateColorRegisters = false;
    _notBatching.store(true, std::memory_order_relaxed);

    // Bits only: none of the modes' effects run; the modes set below run theirs.
    _modes.clear();
    applyInitialModes();

    _checksumExtension = _settings.checksumExtension;
    _userPreferredSupplementalSet = _settings.userPreferredSupplementalSet;
    _settings.marginBellVolume = _factorySettings.marginBellVolume;
    _settings.warningBellVolume = _factorySettings.warningBellVolume;
    _titleFlags = 0;

    for (auto& page: _pages)
        page->resetHard();
    _activePage = 0;
    setCurrentScreen(*_pages[0]);
    showPage(0);
    _savedAlternatePages = { 0, 0 };
    _savedActivePages = { 0, AlternatePage };
    _hostWritableStatusLine->resetHard();
    _indicatorStatusLine->resetHard();
    _tabs.clear();
    _host.macros = {};
    _pendingMacro.reset();
    if (!_macroStack.empty())
    {
        // This reset is part of a macro body: the parse ends after this byte and the rest of
        // every running macro is dropped.
        _macroAbort = true;
        _sequenceParser.setFragmentEnd(_sequenceParser.fragmentBegin());
    }
    _softFonts.clear();
    _softFontDesignations.clear();
    {
        auto const lock = std::scoped_lock(_inputMutex);
        _userDefinedKeys.clear();
        _userDefinedKeysLocked = false;
    }

    _pointerShapes = { "text" };
    _pointerShapeExplicit = false;
    _colorPalette = _defaultColorPalette;
    _events.resetWindowFrameColor();
    _progressState = {};
    _events.progressChanged(_progressState);
    _pendingClipboardWrite.clear();
    _clipboardWriting = false;
    _commandBlocks.clear();
    _semanticBlockGrant.revoke();
    _pages[0]->setCurrentCommandBlockId(0);

    _hostWritableStatusLineMargin = fullMargin(_hostWritableStatusLine->pageSize());
    setActiveStatusDisplay(ActiveStatusDisplay::Main);
    _hostWritableStatusLine->clearScreen();
    _hostWritableStatusLine->updateCursorLine();
    _mainMargin = fullMargin(pagesSize());
    requestStatusDisplay(static_cast<StatusDisplayType>(_factorySettings.statusDisplayType));
    _requestedStatusDisplay = StatusDisplayType::None;
    updateInputModeFlags();
    updateMouseWheelMode();
    // The modes' bits were cleared and the margins set without their setters.
    Screen::refreshPlainPages(*this);
}

// }}}
// {{{ resize

LineCount Terminal::statusLineHeight() const noexcept
{
    return LineCount(_host.statusDisplayType != StatusDisplayType::None ? 1 : 0);
}

PageSize Terminal::pagesSize() const noexcept
{
    auto const total = totalPageSize();
    return PageSize { total.lines - statusLineHeight(), total.columns };
}

void Terminal::resizeScreen(PageSize size, std::optional<ImageSize> pixels)
{
    lockedCall([&] {
        auto const minimumLines = 1 + *statusLineHeight();
        size.lines = LineCount(std::max(*size.lines, minimumLines));
        size.columns = ColumnCount(std::max(*size.columns, 1));

        auto const before = _currentScreen->pageSize();
        _totalPageSize = size;
        _settings.pageSize = size;
        _factorySettings.pageSize = size;
        if (pixels)
        {
            _cellPixelSize = ImageSize { pixels->width / static_cast<uint32_t>(*size.columns),
                                         pixels->height / static_cast<uint32_t>(*size.lines) };
            _windowPixelSize = *pixels;
        }
        applyPageSize();
        auto const pages = pagesSize();
        if (_pty)
        {
            auto const pagePixels = pixels ? std::optional(ImageSize { static_cast<uint32_t>(*pages.columns) * _cellPixelSize.width,
                                                                       static_cast<uint32_t>(*pages.lines) * _cellPixelSize.height })
                                           : std::nullopt;
            _pty->resizeScreen(pages, pagePixels);
        }
        if (_currentScreen->pageSize() != before)
            _events.pageSizeChanged();
        sendInBandResizeReport();
    });
}

void Terminal::resizeScreenToCells(PageSize size)
{
    // The cell keeps its size: the pixel size follows from the whole terminal's lines, as
    // resizeScreen divides it by them.
    auto const pixels = ImageSize { static_cast<uint32_t>(std::max(*size.columns, 1)) * _cellPixelSize.width,
                                    static_cast<uint32_t>(std::max(*size.lines, 1)) * _cellPixelSize.height };
    resizeScreen(size, _cellPixelSize.width != 0 && _cellPixelSize.height != 0 ? std::optional(pixels) : std::nullopt);
}

void Terminal::applyPageSize()
{
    auto const total = totalPageSize();
    auto const pages = pagesSize();
    // Every page has the current size, so that moving between pages and copying between them
    // never meets a page of another size. The margins go first: a page's resize refreshes its
    // plain-page flag from them.
    _mainMargin = fullMargin(pages);
    for (auto& page: _pages)
        page->resize(pages);
    auto const statusLineSize = PageSize { LineCount(1), total.columns };
    _hostWritableStatusLine->resize(statusLineSize);
    _indicatorStatusLine->resize(statusLineSize);
    auto const statusLineMargin = *statusLineHeight() != 0
                                      ? fullMargin(statusLineSize)
                                      : Margin { { LineOffset(0), LineOffset(-1) }, { ColumnOffset(0), ColumnOffset(*total.columns - 1) } };
    _hostWritableStatusLineMargin = statusLineMargin;
    _indicatorStatusLineMargin = statusLineMargin;
    std::erase_if(_tabs, [&](ColumnOffset column) { return *column >= *total.columns; });
}

void Terminal::sendInBandResizeReport()
{
    if (!_modes.enabled(DECMode::InBandWindowResize))
        return;
    auto const size = ptyPageSize();
    reply("\x1b[48;{};{};{};{}t",
          *size.lines,
          *size.columns,
          static_cast<uint64_t>(*size.lines) * _cellPixelSize.height,
          static_cast<uint64_t>(*size.columns) * _cellPixelSize.width);
    flushInput();
}

// }}}
// {{{ margins

void Terminal::setTopBottomMargin(std::optional<LineOffset> top, std::optional<LineOffset> bottom)
{
    auto const last = LineOffset(*ptyPageSize().lines - 1);
    auto const from = top && *top > LineOffset(0) ? *top : LineOffset(0);
    auto const to = bottom && *bottom < last ? *bottom : last;
    if (from < to)
        _mainMargin.vertical = { from, to };
    Screen::refreshPlainPages(*this);
}

void Terminal::setLeftRightMargin(std::optional<ColumnOffset> left, std::optional<ColumnOffset> right)
{
    auto const last = ColumnOffset(*ptyPageSize().columns - 1);
    auto const from = left && *left > ColumnOffset(0) ? *left : ColumnOffset(0);
    auto const to = right && *right < last ? *right : last;
    if (from < to)
        _mainMargin.horizontal = { from, to };
    Screen::refreshPlainPages(*this);
}

// }}}

} // namespace vtengine
