/*
 * Builds a terminal from its settings and holds the state that its screens share. Construction
 * checks the settings first, then makes the two status lines and the sixteen pages, selects page 0
 * and applies the initial modes. Later calls change the conformance level, the settings in force
 * or the factory copy, work out sizes in pixels and cells, and pass bells and screen changes on to
 * the host.
 */
#include <vtengine/screen/Terminal.h>

#include <unicode/utf8.h>

#include <core/log/BufferObjectLog.h>
#include <core/log/Category.h>
#include <core/log/MessageBuilder.h>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <utility>

namespace vtengine
{

namespace
{

Margin fullMargin(PageSize size) noexcept
{
    return Margin { { LineOffset(0), LineOffset(*size.lines - 1) }, { ColumnOffset(0), ColumnOffset(*size.columns - 1) } };
}

// Page names "page-1" to "page-16": the screens keep views of them.
constexpr std::array<std::string_view, Terminal::PageCount> PageNames {
    "page-1", "page-2",  "page-3",  "page-4",  "page-5",  "page-6",  "page-7",  "page-8",
    "page-9", "page-10", "page-11", "page-12", "page-13", "page-14", "page-15", "page-16",
};

} // namespace

namespace
{

// "VELMARK_SYNC_PTY_OUTPUT": unset is false; a value starting with '0' is false; anything else,
// the empty value included, is true.
bool syncPtyOutputFrom(core::Environment const& environment)
{
    auto const value = environment.get("VELMARK_SYNC_PTY_OUTPUT");
    if (!value)
        return false;
    // The empty test must come first, as front() is undefined on an empty string.
    return value->empty() || value->front() != '0';
}

// Hands the record through so that the check can run inside the initializer list, before other
// members are derived from the settings; a bad record ends construction with
// std::invalid_argument.
Settings validated(Settings settings)
{
    if (auto const problem = settingsProblem(settings))
        throw std::invalid_argument(*problem);
    return settings;
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here, so the
// factory settings must stay declared ahead of whatever reads them or their copy. Buffer sizes are
// rounded up to a power of two, 5000 becoming 8192, and 30 frames per second give a period of 33
// ms.
Terminal::Terminal(Events& events,
                   core::Environment const& environment,
                   core::platform::FileSystem const& fileSystem,
                   std::unique_ptr<pty::Pty> pty,
                   Settings settings,
                   TerminalClocks clocks,
                   SemanticBlockTokenSource semanticBlockTokens):
    _events(events),
    _homeDirectory(environment.get("HOME").value_or(std::string {})),
    _fileSystem(fileSystem),
    _syncPtyOutput(syncPtyOutputFrom(environment)),
    _factorySettings(validated(std::move(settings))),
    _settings(_factorySettings),
    _totalPageSize(_settings.pageSize),
    _clocks(std::move(clocks)),
    _currentTime(_clocks.steady->now().time_since_epoch().count()),
    _startSecond(std::chrono::floor<std::chrono::seconds>(_clocks.steady->now().time_since_epoch()).count()),
    _semanticBlockTokens(std::move(semanticBlockTokens)),
    _bufferObjectPool(std::bit_ceil(_settings.ptyBufferObjectSize), core::log::bufferObjectReporter()),
    _currentBufferObject(_bufferObjectPool.allocateBufferObject()),
    _ptyReadBufferSize(static_cast<size_t>(std::bit_ceil(_settings.ptyReadBufferSize))),
    _ptyReadAhead(_settings.ptyReadAhead),
    _pty(std::move(pty)),
    _hostWritableStatusLineMargin(fullMargin(PageSize { LineCount(1), _settings.pageSize.columns })),
    _framePeriod(static_cast<int64_t>(1000.0 / _settings.refreshRate)),
    _functionTable(buildFunctionTable()),
    _defaultColorPalette(_settings.colorPalette),
    _colorPalette(_settings.colorPalette),
    _mainMargin(fullMargin(_settings.pageSize)),
    _checksumExtension(_settings.checksumExtension),
    _userPreferredSupplementalSet(_settings.userPreferredSupplementalSet),
    _commandBlocks(_settings.commandBlockCapacity, *_clocks.steady, *_clocks.wall,
                   [this](CommandBlockChange change) { _events.commandBlockChanged(change); }),
    _contexts(ContextLimits { _settings.contextLimits[0], _settings.contextLimits[1] }),
    _semanticBlockGrant(_semanticBlockTokens),
    _contextsOpenCommandBlocks(_settings.contextOpensCommandBlocks),
    _sequenceBuilder(ModeDependantSequenceHandler(*this), TerminalInstructionCounter(*this)),
    _sequenceParser(_sequenceBuilder, _settings.byteWiseParsing)
{
    // Both status lines are one line high, as wide as the page, and have neither reflow nor
    // scroll-back.
    auto const statusLineSize = PageSize { LineCount(1), _settings.pageSize.columns };
    _hostWritableStatusLine = std::make_unique<Screen>(*this, _hostWritableStatusLineMargin, statusLineSize, false,
                                                       HistoryLimits {}, "host-writable-status-line");
    _indicatorStatusLine = std::make_unique<Screen>(*this, _indicatorStatusLineMargin, statusLineSize, false,
                                                    HistoryLimits {}, "indicator-status-line");
    // The configured model is kept apart from the conformance level, which the child can change
    // later: leaving VT52 mode lowers only the level.
    _terminalModel = _settings.terminalId;
    setTerminalId(_settings.terminalId);

    // Only page 0 has scroll-back and reflow.
    _pages.reserve(PageCount);
    _pages.push_back(std::make_unique<Screen>(*this, _mainMargin, _settings.pageSize, _settings.reflowOnResize,
                                              _settings.maxHistoryLineCount, PageNames[0]));
    for (size_t i = 1; i < PageCount; ++i)
        _pages.push_back(std::make_unique<Screen>(*this, _mainMargin, _settings.pageSize, false, HistoryLimits {}, PageNames[i]));
    // Needs the pages above to exist; page 0 is the one shown first.
    setCurrentScreen(*_pages[0]);
    {
        // The block ends the lock before the initial modes are applied, so that step runs without
        // holding the input mutex.
        auto const lock = std::scoped_lock(_inputMutex);
        _inputGenerator.setMouseWheelRepeat(std::max(_settings.alternateScrollLineCount, 1u));
    }
    applyInitialModes();
}

Terminal::~Terminal() = default;

// {{{ bytes from the child

void Terminal::setVT52Mode(bool enabled)
{
    _sequenceParser.setVT52Mode(enabled);
    // Leaving VT52 mode enters VT100 level, not the configured one.
    if (!enabled)
        setTerminalId(VTType::VT100);
}

// }}}
// {{{ conformance level

void Terminal::setTerminalId(VTType id) noexcept
{
    _terminalId = id;
    // The function table must follow the level at each change, or the terminal would accept
    // controls that do not fit the level it reports.
    _functionTable.restrictToLevel(id);
}

// }}}
// {{{ host

void Terminal::bell()
{
    // Counted before the host is told, so a host that reads the count in its callback finds this
    // bell included.
    ++_bellCount;
    _events.bell();
}

// }}}
// {{{ settings and geometry

void Terminal::setFactorySettings(Settings settings)
{
    // Page size and palette of the new record are dropped in favour of the present factory ones.
    // The settings in force are not touched here.
    settings.pageSize = _factorySettings.pageSize;
    settings.colorPalette = _factorySettings.colorPalette;
    _factorySettings = std::move(settings);
}

void Terminal::setWordDelimiters(std::string_view utf8)
{
    // Changes only the copy in force; the factory settings keep their delimiters.
    _settings.wordDelimiters = unicode::utf8_to_utf32(utf8);
}

void Terminal::setExtendedWordDelimiters(std::string_view utf8)
{
    _settings.extendedWordDelimiters = unicode::utf8_to_utf32(utf8);
}

ImageSize Terminal::pixelSize() const noexcept
{
    // The window size counts only when both sides are known. Otherwise the size follows from the
    // cells: 80x25 cells of 10x20 pixels give 800x500.
    if (_windowPixelSize.width != 0 && _windowPixelSize.height != 0)
        return _windowPixelSize;
    return ImageSize { static_cast<uint32_t>(*totalPageSize().columns) * _cellPixelSize.width,
                       static_cast<uint32_t>(*totalPageSize().lines) * _cellPixelSize.height };
}

PageSize Terminal::pageSizeForWindow() const noexcept
{
    // Without a cell size there is nothing to divide by, so the present size stands.
    if (_cellPixelSize.width == 0 || _cellPixelSize.height == 0)
        return totalPageSize();
    auto const pixels = pixelSize();
    // Division drops a partial cell at the edge: 805x510 pixels with 10x20 cells give 80 columns
    // and 25 lines. With no window size known, the result is the present page size again.
    return PageSize { LineCount::cast_from(pixels.height / _cellPixelSize.height),
                      ColumnCount::cast_from(pixels.width / _cellPixelSize.width) };
}

// }}}
// {{{ notifications

void Terminal::notifyScreenChanged()
{
    // Set even while rendering is held, so that the change is not forgotten when the host is not
    // called. Relaxed order makes only the flag itself atomic; it does not publish the screen
    // contents to another thread.
    _changes.store(true, std::memory_order_relaxed);
    if (!isRenderingHeld())
        _events.screenUpdated();
}

// }}}

} // namespace vtengine
