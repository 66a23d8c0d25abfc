#pragma once

// One page of the terminal: a grid of lines with scroll-back, the text cursor with its rendition and
// character sets, a saved copy of that cursor, and the operations that the control functions apply
// to them. The parser drives a screen through the SequenceHandler interface; the Terminal owns its
// screens and holds what they share (margins, tab stops, modes, the function table).

#include <vtengine/core/TerminalContext.h>
#include <vtengine/grid/CellFlags.h>
#include <vtengine/grid/Grid.h>
#include <vtengine/grid/Line.h>
#include <vtengine/grid/Primitives.h>
#include <vtengine/screen/CommandBlockLines.h>
#include <vtengine/screen/HyperlinkStore.h>
#include <vtengine/screen/Modes.h>
#include <vtengine/screen/Reports.h>
#include <vtengine/vt/Capabilities.h>
#include <vtengine/vt/Charsets.h>
#include <vtengine/vt/CommandBlock.h>
#include <vtengine/vt/Sequence.h>
#include <vtengine/vt/SequenceHandler.h>
#include <vtengine/vt/TextLines.h>

#include <core/log/Category.h>
#include <core/platform/TextConversion.h>
#include <support/Precondition.h>
#include <unicode/grapheme_segmenter.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vtengine
{

class Terminal;
struct Settings;
struct Function;
class Sequence;
class ParserExtension;

// Which set each of G0-G3 holds and which of them GL and GR invoke.
struct CharsetState
{
    uint8_t gl = 0;       // the set used for the next printed character; a single shift changes only this
    uint8_t lockedGL = 0; // the set locked into GL
    uint8_t gr = 2;       // the set locked into GR: stored and reported, never used for mapping
    std::array<CharsetMapping const*, 4> tables { charsetMapping(CharsetId::USASCII), charsetMapping(CharsetId::USASCII),
                                                  charsetMapping(CharsetId::USASCII), charsetMapping(CharsetId::USASCII) };
    std::array<CharsetId, 4> ids { CharsetId::USASCII, CharsetId::USASCII, CharsetId::USASCII, CharsetId::USASCII };
    std::array<bool, 4> is96 {};
    std::array<bool, 4> userPreferred {};
    std::array<std::optional<uint32_t>, 4> softFont {};
    // No single shift, and GL holds US ASCII of no soft font: printable ASCII maps to itself. Kept by
    // refreshPlainGL after each change of what it reads, so that a text run reads one byte for it.
    bool plainGL = true;

    [[nodiscard]] bool computePlainGL() const noexcept { return gl == lockedGL && ids[gl] == CharsetId::USASCII && !softFont[gl]; }
    void refreshPlainGL() noexcept { plainGL = computePlainGL(); }

    bool operator==(CharsetState const&) const noexcept = default;
};

// The text cursor; DECSC and DECRC copy it whole.
struct Cursor
{
    CellLocation position {};
    bool originMode = false;
    // The last printed character reached the right edge: the next one first moves to the next line.
    bool wrapPending = false;
    GraphicsAttributes graphicsRendition {};
    CharsetState charsets {};
    uint16_t hyperlink = 0;

    bool operator==(Cursor const&) const noexcept = default;
};

// What applying one control function came to.
enum class ApplyResult : uint8_t
{
    Ok = 0,          // applied, or accepted without effect
    Invalid = 1,     // the function is known but its parameters are not acceptable
    Unsupported = 2, // the function, or the requested variant of it, is not implemented
};

// A block of cells written as one character: a wide character or a multi-cell block.
struct MultiCellOrigin
{
    LineOffset line {};
    ColumnOffset column {};
    int width = 1;
    int height = 1;

    bool operator==(MultiCellOrigin const&) const noexcept = default;
};

// The tally of countSearchMatches.
struct SearchMatchCount
{
    uint64_t total = 0;
    uint64_t current = 0; // the 1-based ordinal of the match at the given position; 0 when none
    bool limitReached = false;

    bool operator==(SearchMatchCount const&) const noexcept = default;
};

// An inclusive rectangle of page cells (0-based) as the rectangular-area functions address it.
struct Rectangle
{
    LineOffset top {};
    ColumnOffset left {};
    LineOffset bottom {};
    ColumnOffset right {};

    [[nodiscard]] bool empty() const noexcept { return bottom < top || right < left; }
    bool operator==(Rectangle const&) const noexcept = default;
};

class Screen final: public SequenceHandler, public capabilities::StaticDatabase
{
  public:
    Screen(Terminal& terminal, Margin& margin, PageSize pageSize, bool reflowOnResize, HistoryLimits historyLimit, std::string_view name);
    ~Screen() override;

    Screen(Screen const&) = delete;
    Screen& operator=(Screen const&) = delete;

    // {{{ SequenceHandler
    void executeControlCode(char controlCode) override;
    // CR then LF (carriageReturn), or LF alone, as one step.
    void executeLineEnd(bool carriageReturn);
    // writeText then executeLineEnd for each of the lines, as one step: the first, and on a plain
    // page the ones right after it, which it moves the lines to.
    void writeTextLines(TextLines& lines);
    void processSequence(Sequence const& sequence) override;
    // processSequence for a CSI function without intermediates or sub-parameters that the parser
    // told apart: SGR, the most frequent by far, to its row, and the others past the test for it.
    [[gnu::always_inline]] void processPlainSGR(Sequence const& sequence)
    {
        KESTRANE_DEBUG_EXPECTS(sequence.isCSI(0, 'm') && sequence.intermediates().empty());
        if (core::log::VtTraceSequenceLog.disabled)
            selectPlainGraphicRendition(sequence);
        else
            processGeneralSequence(sequence);
    }
    [[gnu::always_inline]] void processPlainCSI(Sequence const& sequence)
    {
        KESTRANE_DEBUG_EXPECTS(sequence.category() == FunctionCategory::CSI && sequence.intermediates().empty()
                               && !sequence.isCSI(0, 'm'));
        processGeneralSequence(sequence);
    }
    void processApplicationProgramCommand(std::string_view payload) override;
    void writeText(std::string_view text, size_t cellCount, TextFacts facts) override;
    void writeText(char32_t codepoint) override;
    // Every sequence and control code ends the text before it: most often no traced text waits, and
    // the test needs no call.
    void writeTextEnd() override
    {
        if (!_pendingTraceText.empty()) [[unlikely]]
            logPendingTraceText();
    }
    [[nodiscard]] bool holdsPendingTraceText() const noexcept { return !_pendingTraceText.empty(); }
    // }}}

    // The numeric capabilities by termcap code that depend on this screen ("co", "li", "it").
    using StaticDatabase::numericCapability;
    [[nodiscard]] int32_t numericCapability(capabilities::Code code) const override;

    // {{{ state
    [[nodiscard]] PageSize pageSize() const noexcept { return _grid.pageSize(); }
    [[nodiscard]] Grid& grid() noexcept { return _grid; }
    [[nodiscard]] Grid const& grid() const noexcept { return _grid; }
    [[nodiscard]] Cursor const& cursor() const noexcept { return _cursor; }
    [[nodiscard]] Cursor& cursor() noexcept { return _cursor; }
    [[nodiscard]] Cursor const& savedCursor() const noexcept { return _savedCursor; }
    [[nodiscard]] CellLocation cursorPosition() const noexcept { return _cursor.position; }
    [[nodiscard]] Margin const& margin() const noexcept { return _margin; }
    [[nodiscard]] Line& currentLine() noexcept { return *_currentLine; }
    [[nodiscard]] Line const& currentLine() const noexcept { return *_currentLine; }
    [[nodiscard]] Terminal& terminal() noexcept { return _terminal; }
    [[nodiscard]] std::string_view name() const noexcept { return _name; }
    [[nodiscard]] int64_t scrolledLineCount() const noexcept { return _scrolledLineCount; }
    [[nodiscard]] uint64_t commandBlockChangeCount() const noexcept { return _commandBlockChangeCount; }
    [[nodiscard]] CellLocation lastWrittenPosition() const noexcept { return _lastWrittenPosition; }
    [[nodiscard]] bool selectiveEraseActive() const noexcept { return _selectiveEraseActive; }
    [[nodiscard]] bool rectangularExtent() const noexcept { return _rectangularExtent; }
    [[nodiscard]] LineStamp const& lineStamp() const noexcept { return _lineStamp; }
    [[nodiscard]] bool unicodeModeDisabled() const noexcept;
    // The page is plain: its margins are the whole page's (it shares the terminal's margins, as every
    // page does and a status line does not), automatic wrap is set and neither smooth scrolling,
    // automatic new line nor insert mode is. A line feed and a text run then take their common steps after one test.
    // Kept by refreshPlainPage after every change of what it reads; the margins and modes are the
    // terminal's, so one change refreshes every page (refreshPlainPages).
    [[nodiscard]] bool plainPage() const noexcept { return _plainPage; }
    [[nodiscard]] bool computePlainPage() const noexcept;
    // Whether the flag reads the DEC mode's bit. A mode step that changes the margins or a page's size
    // refreshes through the margin setters and resize.
    static constexpr bool plainPageReads(DECMode mode) noexcept
    {
        return static_cast<unsigned>(mode) < 64 && ((PlainPageDecModes >> static_cast<unsigned>(mode)) & 1) != 0;
    }
    void refreshPlainPage() noexcept { _plainPage = computePlainPage(); }
    static void refreshPlainPages(Terminal& terminal) noexcept;
    // The cells the parser may hand over as one text run. With automatic wrap, any run (the writer
    // goes on over the next lines as the code-point path does), unless the cursor stands right of
    // the right margin; without it, up to and including the right margin, none while a wrap is
    // pending. Inline: the parser asks before every run.
    static constexpr size_t MaxTextRunCells = size_t { 1 } << 24;
    [[nodiscard]] size_t remainingColumns() const noexcept
    {
        // A plain page wraps at its last column, which the cursor never passes.
        if (plainPageChecked()) [[likely]]
            return MaxTextRunCells;
        if (isModeEnabled(DECMode::AutoWrap))
            return _cursor.position.column <= _margin.horizontal.to || _cursor.wrapPending ? MaxTextRunCells : 0;
        if (_cursor.wrapPending || _cursor.position.column > _margin.horizontal.to)
            return 0;
        return static_cast<size_t>(*_margin.horizontal.to - *_cursor.position.column + 1);
    }
    // }}}

    // {{{ the object: resize, reset, saved cursor, stamps, checks
    void resize(PageSize newSize);
    void resetHard();
    // What a soft reset (DECSTR) resets of the screen: the rendition, the saved cursor, the
    // hyperlink being written and selective erase.
    void softReset();
    void saveCursor();
    void restoreCursor();
    void resetSavedCursor() noexcept { _savedCursor = Cursor {}; }
    void restoreCursor(Cursor const& savedCursor);
    void updateCursorLine();
    void verifyState() const;
    void setCurrentContextId(uint16_t contextId);
    void setCurrentCommandBlockId(int32_t commandBlockId);
    void restampLogicalLine(LineStamp stamp);
    void clearCommandBlockIds();
    // The time part of the stamp (the Terminal keeps it current): stamps the cursor line with it.
    void setLineStampTime(uint32_t time);
    // }}}

    // {{{ text
    void writeTextFromExternal(std::string_view text);
    [[nodiscard]] bool continuesLastCluster(char32_t codepoint) const;
    // }}}

    // {{{ control codes, cursor motion and character sets
    void moveCursorTo(LineOffset line, ColumnOffset column);
    void moveCursorToColumn(ColumnOffset column);
    void moveCursorToLine(LineOffset line);
    void moveCursorUp(LineCount n);
    void moveCursorDown(LineCount n);
    void moveCursorForward(ColumnCount n);
    void moveCursorBackward(ColumnCount n);
    void moveCursorToNextLine(LineCount n);
    void moveCursorToPrevLine(LineCount n);
    void moveCursorToBeginOfLine();
    void backspace();
    void linefeed();
    void linefeedToColumn(ColumnOffset column);
    void index();
    void reverseIndex();
    void backIndex();
    void forwardIndex();
    void designateCharset(uint8_t gset, CharsetId id);
    bool designateCharsetFromSequence(Sequence const& sequence);
    void lockingShift(uint8_t gset);
    void singleShift(uint8_t gset);
    void lockingShiftRight(uint8_t gset);
    // }}}

    // {{{ erasing, inserting and deleting
    void clearToEndOfScreen();
    void clearToBeginOfScreen();
    void clearScreen();
    void clearScrollbackBuffer();
    void clearToEndOfLine();
    void clearToBeginOfLine();
    void clearLine();
    void selectiveEraseToEndOfScreen(CellFlag mask);
    void selectiveEraseToBeginOfScreen(CellFlag mask);
    void selectiveEraseScreen(CellFlag mask);
    void selectiveEraseToEndOfLine(CellFlag mask);
    void selectiveEraseToBeginOfLine(CellFlag mask);
    void selectiveEraseLine(LineOffset line, CellFlag mask);
    void eraseCharacters(ColumnCount n);
    void startProtectedArea();
    void endProtectedArea();
    void setCharacterProtection(bool enabled);
    void insertCharacters(ColumnCount n);
    void insertColumns(ColumnCount n);
    void insertLines(LineCount n);
    void deleteCharacters(ColumnCount n);
    void deleteColumns(ColumnCount n);
    void deleteLines(LineCount n);
    void resetLine(LineOffset line, LineFlag flags, GraphicsAttributes const& attributes);
    // Frees every cell of the wide character or multi-cell block that holds the cell.
    void eraseBlockAt(CellLocation location);
    // }}}

    // {{{ scrolling, margins and tab stops
    void scrollUp(LineCount n, GraphicsAttributes const& fill, Margin margin);
    void scrollUp(LineCount n);
    void scrollDown(LineCount n, Margin margin);
    void scrollDown(LineCount n);
    void scrollLeftColumns(ColumnCount n);
    void scrollRightColumns(ColumnCount n);
    void unscroll(LineCount n);
    void scrollUpToLine(LineOffset head);
    void setSmoothScrollSpeed(unsigned speed);
    void moveCursorToNextTab();
    void cursorForwardTab(unsigned n);
    void cursorBackwardTab(unsigned n);
    void setTabStop();
    void clearTabStopAtCursor();
    void clearAllTabStops();
    // }}}

    // {{{ graphics rendition
    void setForegroundColor(Color color) noexcept { _cursor.graphicsRendition.foregroundColor = color; }
    void setBackgroundColor(Color color) noexcept { _cursor.graphicsRendition.backgroundColor = color; }
    void setUnderlineColor(Color color) noexcept { _cursor.graphicsRendition.underlineColor = color; }
    void selectGraphicRendition(Sequence const& sequence);
    // selectGraphicRendition for a sequence without sub-parameters, which need not be asked for.
    void selectPlainGraphicRendition(Sequence const& sequence);
    void saveGraphicsRendition() noexcept { _savedGraphicsRendition = _cursor.graphicsRendition; }
    void restoreGraphicsRendition() noexcept { _cursor.graphicsRendition = _savedGraphicsRendition; }
    // }}}

    // {{{ alignment test, rectangular areas and line rendition
    void screenAlignmentPattern();
    // The rectangle of four parameters from index `first`, relative to the margins in origin mode.
    [[nodiscard]] Rectangle rectangleFrom(Sequence const& sequence, size_t first) const;
    void fillArea(unsigned character, Rectangle area);
    void eraseArea(Rectangle area);
    void selectiveEraseArea(Rectangle area, CellFlag mask);
    void copyArea(Rectangle source, unsigned sourcePage, CellLocation destination, unsigned destinationPage);
    void changeAttributesInArea(Rectangle area, Sequence const& sequence);
    void reverseAttributesInArea(Rectangle area, Sequence const& sequence);
    void setRectangularExtent(bool rectangular) noexcept { _rectangularExtent = rectangular; }
    void setLineRendition(LineFlag flags);
    // }}}

    // {{{ marks, search and cell queries
    [[nodiscard]] std::optional<LineOffset> findMarkerUpwards(LineOffset from) const;
    [[nodiscard]] std::optional<LineOffset> findMarkerDownwards(LineOffset from) const;
    void setLineFlags(LineOffset line, LineFlag flags, bool enable);
    [[nodiscard]] std::optional<CellLocation> search(std::u32string_view text, CellLocation start, bool caseSensitive) const;
    [[nodiscard]] std::optional<CellLocation> searchReverse(std::u32string_view text, CellLocation start, bool caseSensitive) const;
    [[nodiscard]] SearchMatchCount countSearchMatches(std::u32string_view text, CellLocation position, int mode, uint64_t limit) const;
    [[nodiscard]] static bool isSearchCaseSensitive(std::u32string_view text, int mode);
    [[nodiscard]] std::optional<MultiCellOrigin> multiCellOriginAt(CellLocation position) const;
    [[nodiscard]] std::string renderMainPageText() const;
    // }}}

    // {{{ dispatch and replies
    // Every sequence but the plain SGR that processSequence and processPlainSGR take themselves.
    void processGeneralSequence(Sequence const& sequence);
    [[nodiscard]] bool lastWrittenCellLeftOfCursor() const noexcept;
    void applyAndLog(Function const& function, Sequence const& sequence);
    ApplyResult apply(Function const& function, Sequence const& sequence);
    void reply(std::string_view text);
    // }}}

    // {{{ OSC colours, titles, clipboard, notifications, hyperlinks, shell integration and capture
    // OSC 4 and 5 (the code says which): set or query palette entries.
    ApplyResult setOrQueryIndexedColors(std::string_view payload, unsigned code);
    // OSC 10-14, 17 and 19: set or query the dynamic colours from the code's one on.
    ApplyResult setOrQueryDynamicColors(std::string_view payload, unsigned code);
    // OSC 104 and 105: reset palette entries to the configured ones.
    ApplyResult resetIndexedColors(std::string_view payload, unsigned code);
    // OSC 110-114, 117 and 119: reset one dynamic colour.
    void resetDynamicColor(unsigned code);
    // OSC 0, 1 and 2: the window title and icon name, hex-decoded when the title mode asks for it.
    ApplyResult setTitle(unsigned code, std::string_view payload);
    // OSC 50 and OSC 60: query or set the font definition.
    ApplyResult setOrQueryFont(std::string_view payload);
    ApplyResult setOrQueryFonts(std::string_view payload);
    // OSC 52 and OSC 5522.
    ApplyResult setOrQueryClipboard(std::string_view payload);
    ApplyResult handleClipboardExtension(std::string_view payload);
    // OSC 22: set, push, pop or query pointer shapes.
    ApplyResult setOrQueryPointerShape(std::string_view payload);
    // OSC 9 (a notification, or a progress report with 4) and OSC 777 (notify;title;body).
    ApplyResult handleNotificationOrProgress(std::string_view payload);
    ApplyResult handleNotifyCommand(std::string_view payload);
    // OSC 8: opens the link of the payload's id and URI, or closes the open one.
    ApplyResult setHyperlink(std::string_view payload);
    void openHyperlink(std::string_view idText, std::string_view uri);
    // The link of a cell, touched in the store; null for a cell without one or an evicted one.
    [[nodiscard]] std::shared_ptr<HyperlinkInfo const> hyperlinkAt(CellLocation position);
    [[nodiscard]] uint16_t hyperlinkIdAt(CellLocation position) const noexcept;
    // Sends the text of the last lines (logical lines when set) to the child in chunks.
    void captureBuffer(int lineCount, bool logicalLines);
    // OSC 66: text written as blocks of cells, scaled or of a given width.
    struct SizingAttributes
    {
        uint8_t scale = 1;
        uint8_t numerator = 0;
        uint8_t denominator = 0;
        uint8_t verticalAlignment = 0;
        uint8_t horizontalAlignment = 0;
    };
    ApplyResult setSizedText(std::string_view payload);
    // One block at the cursor, `width` cells wide and as many lines tall as the scale.
    void writeSizedBlock(std::u32string_view codepoints, int width, SizingAttributes const& sizing);
    // }}}

    // {{{ status, identification and mode reports
    void reportOperatingStatus();
    void reportCursorPosition();
    void reportExtendedCursorPosition();
    void reportMacroSpace();
    void reportMemoryChecksum(unsigned id);
    void reportColorScheme();
    void sendDeviceAttributes();
    void sendSecondaryDeviceAttributes();
    void requestAnsiMode(unsigned number);
    void requestDECMode(unsigned number);
    void reportCapabilities();
    // }}}

    // {{{ state reports
    // The setting as the parameters and final bytes that would make it; nothing when there is none.
    [[nodiscard]] std::optional<std::string> requestStatusString(RequestStatusString selector) const;
    // Receivers of the DCS strings that DECRQSS and XTGETTCAP carry.
    [[nodiscard]] std::unique_ptr<ParserExtension> hookDECRQSS(Sequence const& sequence);
    [[nodiscard]] std::unique_ptr<ParserExtension> hookXTGETTCAP(Sequence const& sequence);
    // DECAUPSS: the data string designates the user-preferred supplemental set.
    [[nodiscard]] std::unique_ptr<ParserExtension> hookDECAUPSS(Sequence const& sequence);
    void reportCursorInformation();
    void reportTabStops();
    void reportUserPreferredSupplementalSet();
    // The DECRQCRA checksum of the area with the given XTCHECKSUM extension bits.
    [[nodiscard]] uint16_t rectangleChecksum(Rectangle area, uint8_t extension) const;
    // }}}

    // {{{ window and graphics reports
    // Selector 0 the cell, 1 and 2 the text area, 3 the screen.
    void requestPixelSize(unsigned selector);
    // Selector 1 and 2 the page, 3 the page the window holds.
    void requestCharacterSize(unsigned selector);
    void reportDisplayedExtent();
    // Item 1 colour registers, 2 Sixel geometry, 3 ReGIS geometry; action 1 read, 2 reset, 3 set,
    // 4 read the maximum.
    void smGraphics(unsigned item, unsigned action, GraphicsAttributeValue const& value);
    // }}}

    // {{{ shell integration: OSC 133 marks, OSC 3008 contexts, command-block lines, SBQUERY
    // OSC 133: marks the lines and, on page 0 and the alternate screen, drives the command blocks.
    ApplyResult handleSemanticBlock(std::string_view payload);
    // OSC 3008.
    ApplyResult processHierarchicalContext(std::string_view payload);
    void applyContextToCommandBlocks(ContextChange const& change, ContextSignal const& signal);
    void markPromptStart();
    void markPromptEnd();
    void markCommandStart();
    void markCommandEnd();
    void recordRightPrompt();
    // The command the user typed after the prompt around the cursor; nothing when there is none.
    [[nodiscard]] std::optional<std::string> commandTextFromScreen() const;
    // The prompt around the cursor, looking at most 64 logical lines up.
    [[nodiscard]] std::optional<CommandBlockAtCursor> commandBlockAtCursor() const;
    // The finished commands found from the page's last line up, newest first.
    [[nodiscard]] std::vector<CommandBlockRange> lastCommandBlocks(size_t limit) const;
    // SBQUERY (CSI > Ps ; ... b).
    ApplyResult queryCommandBlocks(Sequence const& sequence);
    void replyCommandBlocks(std::span<CommandBlock const* const> blocks);
    // The lines of the prompt at the cursor that reflow must leave alone on a width change, with
    // their keys; and putting their marks back after the grid resized.
    struct PromptLineKey
    {
        int64_t line = 0;
        uint64_t epoch = 0;
        bool operator==(PromptLineKey const&) const noexcept = default;
    };
    struct UnreflowedPromptRegion
    {
        LineOffset first {};
        std::vector<std::pair<LineOffset, PromptLineKey>> lines;
    };
    [[nodiscard]] std::optional<UnreflowedPromptRegion> unreflowedPromptRegion() const;
    void relocatePromptMarks(UnreflowedPromptRegion const& region, int lineShift, ColumnCount oldColumns, ColumnCount newColumns);
    // Facts about prompt lines: a right prompt's column, and whether the prompt is an input line.
    struct PromptLine
    {
        PromptLineKey key;
        int64_t rightPromptColumn = 0;
        bool rightPrompt = false;
        bool inputLine = false;
    };
    [[nodiscard]] std::deque<PromptLine> const& promptLines() const noexcept { return _promptLines; }
    [[nodiscard]] bool redrawDisabled() const noexcept { return _redrawDisabled; }
    [[nodiscard]] bool commandOutputSeen() const noexcept { return _commandOutputSeen; }
    // }}}

    // {{{ inspection
    void inspect(std::string_view message, std::ostream& output) const;
    [[noreturn]] void failWithInspection(std::string_view message) const;
    // The page's lines as VT text, separated by "\r\n", each followed by its suffix when one is given.
    [[nodiscard]] std::string pageTextWithSuffixes(std::function<std::string(LineOffset)> const& suffix) const;
    // }}}

  private:
    // The dispatch rows, one family each; nothing when the definition is not of the family. The CSI,
    // OSC and DCS families take the definition's id, which apply computes once for all of them.
    std::optional<ApplyResult> applyControlAndEscape(Function const& function, Sequence const& sequence);
    std::optional<ApplyResult> applyCursorFunction(uint32_t id, Sequence const& sequence);
    // A function that movesCursorOnly finds: the row of its final byte.
    void applyCursorMotion(Sequence const& sequence);
    std::optional<ApplyResult> applyEditingFunction(uint32_t id, Sequence const& sequence);
    std::optional<ApplyResult> applyModeFunction(uint32_t id, Sequence const& sequence);
    std::optional<ApplyResult> applyReportFunction(uint32_t id, Sequence const& sequence);
    std::optional<ApplyResult> applyDeviceStatusReport(Sequence const& sequence);
    std::optional<ApplyResult> applyStringFunction(uint32_t id, Sequence const& sequence);
    std::optional<ApplyResult> applyWindowFunction(uint32_t id, Sequence const& sequence);
    ApplyResult applyWindowManipulation(Sequence const& sequence);
    std::optional<ApplyResult> applyDeviceFunction(uint32_t id, Sequence const& sequence);
    ApplyResult assignColor(Sequence const& sequence);
    // Logs a DCS whose data string the terminal does not understand as an unsupported sequence.
    void logUnsupportedString(Sequence const& hooked, std::string_view data) const;
    std::optional<ApplyResult> applyOscFunction(uint32_t id, Sequence const& sequence);

    // Text writing.
    // The segmenter fed with the code points of the cell's cluster; nothing for an empty cell.
    using ClusterState = std::optional<unicode::grapheme_cluster_state>;
    [[nodiscard]] ClusterState clusterStateAt(CellLocation location) const;
    // The segmenter state of the last written cluster, rebuilt from its cell when not cached.
    ClusterState& lastClusterState();
    // Whether printable ASCII starts a new cluster after the last written one (it does unless the
    // cluster ends in a prepended mark).
    [[nodiscard]] bool asciiStartsCluster();
    // The last written cluster's code point by the valid cache (0 after nothing).
    [[nodiscard]] char32_t cachedLastCodepoint() const noexcept
    {
        return _clusterStart != 0 ? _clusterStart : _clusterCache ? _clusterCache->codepoint : 0;
    }
    void cacheClusterStart(char32_t codepoint) noexcept
    {
        _clusterCacheValid = true;
        _clusterStart = codepoint;
    }
    // The last written cell is a blank one a scroll brought in: the cached state is that of no cluster.
    void cacheNoCluster() noexcept
    {
        _clusterCache.reset();
        cacheClusterStart(0);
    }
    void writeCodepoint(char32_t codepoint);
    void writeNewCell(char32_t codepoint);
    void appendToLastCluster(char32_t codepoint);
    bool writeSoftFontGlyph(char32_t codepoint);
    // Writes printable ASCII (0x20-0x7E) from the cursor in one call where the result equals the
    // byte path's; returns the bytes written (0 when the fast path does not apply).
    size_t writeAsciiFast(std::string_view text);
    // What writeCharactersFast wrote, and how many bytes from there the per-code-point steps take
    // when it wrote nothing because they must (0: only the next code point).
    struct CharactersWritten
    {
        size_t written = 0;
        size_t slowFor = 0;
    };
    // Writes the stretch of characters from the cursor that are clusters of their own (printable
    // ASCII, most letters and symbols, ideographs, syllables) in one call where the result equals the
    // byte path's: every one fits on the line and starts a new cluster; applies a pending wrap first.
    CharactersWritten writeCharactersFast(std::string_view text);
    // A run that is not printable ASCII alone: a call per line, without measuring again what the
    // parser measured, where it found the run to be simple characters (TextFacts) and the result
    // equals the byte path's; else by the general steps from where that stops.
    void writeOtherText(std::string_view text, size_t cellCount, TextFacts facts);
    // writeText's steps for printable ASCII without DEL on a page where asciiFastPathAllowed holds.
    void writePrintableAscii(std::string_view text);
    // A line of printable ASCII without DEL on a plain page with no wrap pending, after text that
    // ASCII breaks from: its part on the cursor's line, and where it goes past the last column the
    // wrap and the rest, a line at a time; writeAsciiLines for what the grid's run write would not
    // take as the byte path does.
    void writeAsciiLineOnPlainPage(std::string_view text);
    // writeText's steps for a run traced, empty or not printable ASCII alone.
    [[gnu::noinline]] void writeTextInGeneral(std::string_view text, size_t cellCount, TextFacts facts);
    // Printable ASCII without DEL where asciiFastPathAllowed holds, a line at a time: the grid's run
    // write where it gives the byte path's cells, else writeTextRun for the rest.
    [[gnu::noinline]] void writeAsciiLines(std::string_view text);
    // The last character of a run whose facts tell of a word (theirs are the word's last one): the
    // run's last byte where ASCII follows the word.
    [[nodiscard]] static char32_t lastOfRunWithWord(std::string_view text, TextFacts facts) noexcept
    {
        return size_t { facts.wordAt } + facts.wordBytes == text.size() ? facts.lastCodepoint : static_cast<uint8_t>(text.back());
    }
    [[nodiscard]] static uint8_t lastWidthOfRunWithWord(std::string_view text, TextFacts facts) noexcept
    {
        return size_t { facts.wordAt } + facts.wordBytes == text.size() ? facts.lastWidth : uint8_t { 1 };
    }
    // writeOtherText's steps for simple characters; returns the bytes written.
    size_t writeKnownCharacters(std::string_view text, size_t cellCount, TextFacts facts);
    // Its steps for a run that goes on over the next line: the part that fills the cursor's line,
    // measured here, then the wrap and the rest, a line at a time.
    [[gnu::noinline]] size_t writeKnownCharactersOverLines(std::string_view text, size_t cellCount, TextFacts facts);
    // The line's write of measured characters from the column, and the cursor past them.
    void writeMeasuredCharacters(Line& line, ColumnOffset column, std::string_view text, MeasuredCharacters const& measured);
    // writeMeasuredCharacters for text of ASCII but for the word the parser told of (facts), at wordAt.
    void writeMeasuredWordAmidAscii(Line& line, ColumnOffset column, std::string_view text, MeasuredCharacters const& measured, size_t wordAt, TextFacts facts);
    // The cursor and cluster steps of writeMeasuredCharacters, without the write.
    void stepCursorPast(ColumnOffset column, MeasuredCharacters const& measured);
    // Whether a code point that starts a simple cluster breaks from the cluster written last.
    [[nodiscard]] bool breaksFromLastCluster();
    // breaksFromLastCluster, answered inline where the cache holds ASCII or the last simple character.
    [[nodiscard]] bool breaksFromLastClusterQuickly()
    {
        if (_clusterCacheValid && _clusterStart != 0 && (_clusterStart < 0x80 || _clusterStart == _lastSimpleCodepoint)) [[likely]]
            return true;
        return breaksFromLastCluster();
    }
    [[nodiscard]] bool asciiFastPathAllowed() const noexcept;
    // Whether the cache tells at once that printable ASCII starts a new cluster: after ASCII, after
    // nothing, or after the last character of a stretch of simple characters (see _lastSimpleCodepoint).
    [[nodiscard]] bool asciiBreaksFromCachedCluster() const noexcept
    {
        if (!_clusterCacheValid)
            return false;
        if (_clusterStart != 0) [[likely]]
            return _clusterStart < 0x80 || _clusterStart == _lastSimpleCodepoint;
        return !_clusterCache || _clusterCache->codepoint < 0x80;
    }
    // asciiStartsCluster, answered inline where the cache tells it.
    [[nodiscard]] bool asciiStartsClusterQuickly() { return asciiBreaksFromCachedCluster() || asciiStartsCluster(); }
    // The cursor steps after the grid wrote the first written bytes of text at column; returns written.
    size_t finishAsciiWrite(ColumnOffset column, std::string_view text, size_t written);
    // The grid's write of the first count bytes of an ASCII run at column (it gives a blank line
    // its cells), then finishAsciiWrite; returns the bytes written.
    size_t writeAsciiRunOnLine(Line& line, ColumnOffset column, std::string_view text, size_t count);
    // Text by the general steps: stretches of characters that are clusters of their own, then code
    // point by code point.
    void writeTextRun(std::string_view text);
    // REP: the code point count times, as that many single code points would write it.
    void repeatCodepoint(char32_t codepoint, unsigned count);
    void applyPendingWrap();
    void applyPendingWrapInline();
    // applyPendingWrapInline's steps once a wrap is known to be pending with automatic wrap on.
    void wrapToNextLine();
    [[nodiscard]] ColumnOffset rightEdge() const noexcept;
    [[nodiscard]] ColumnOffset leftEdge() const noexcept;
    void logTextRun(std::string_view text, size_t cellCount) const;
    [[gnu::noinline]] void logPendingTraceText();
    // linefeed where smooth scrolling, left and right margins, automatic new line or the implicit
    // carriage return may apply.
    [[gnu::noinline]] void linefeedInGeneral();
    // linefeedToColumn's step to the next line where it does not scroll.
    [[gnu::noinline]] void moveCursorToNextLineForLinefeed();
    // executeControlCode that ends the pending text trace and logs the control code first, and
    // executeControlCode without the trace.
    [[gnu::noinline]] void executeTracedControlCode(char controlCode);
    void executeControlCodeUntraced(char controlCode);
    // Whether a control code goes to the trace: trace text is pending or sequences are logged.
    [[nodiscard]] bool tracesControlCodes() const noexcept;
    // executeLineEnd as its control codes, for a traced or not plain page.
    [[gnu::noinline]] void executeLineEndInGeneral(bool carriageReturn);
    // A line feed's pause in smooth scrolling with a delay, the state lock released meanwhile.
    [[gnu::noinline]] void waitForSmoothScroll();

    // Cursor and margins.
    // Inline: the text and line-feed steps ask for modes on every run and line.
    [[nodiscard]] bool isModeEnabled(DECMode mode) const noexcept { return _modes.enabled(mode); }
    [[nodiscard]] bool isInsideVerticalMargins() const noexcept
    {
        return _margin.vertical.from <= _cursor.position.line && _cursor.position.line <= _margin.vertical.to;
    }
    [[nodiscard]] bool isInsideHorizontalMargins() const noexcept
    {
        return _margin.horizontal.from <= _cursor.position.column && _cursor.position.column <= _margin.horizontal.to;
    }
    [[nodiscard]] bool isInsideMargins() const noexcept;
    [[nodiscard]] bool isInHorizontalScrollArea() const noexcept { return !isLeftRightMarginModeOn() || isInsideHorizontalMargins(); }
    [[nodiscard]] bool isLeftRightMarginModeOn() const noexcept { return isModeEnabled(DECMode::LeftRightMargin); }
    [[nodiscard]] LineOffset lastLine() const noexcept { return LineOffset(*pageSize().lines - 1); }
    [[nodiscard]] ColumnOffset lastColumn() const noexcept { return ColumnOffset(*pageSize().columns - 1); }
    [[nodiscard]] ColumnOffset lastCursorColumn() const noexcept;
    void keepCursorInDisplayedHalf() noexcept;
    [[nodiscard]] Margin fullPageMargin() const noexcept;
    void setCursorLine(LineOffset line);
    void stampCurrentLine();

    // Editing.
    void insertCharactersOnLine(LineOffset line, ColumnOffset column, ColumnCount n);
    void deleteCharactersOnLine(LineOffset line, ColumnOffset column, ColumnCount n);
    void eraseBlocksInRange(LineOffset line, ColumnOffset from, ColumnOffset to);
    void selectiveEraseRange(Line& line, ColumnOffset from, ColumnOffset to, CellFlag mask);
    // Blanks [from, to) with the cursor's rendition.
    void blankCells(Line& line, ColumnOffset from, ColumnOffset to);
    void removeLineRenditionAtCursor();
    void unwrapNextLine();
    void lineShiftNote(std::optional<LineShift> const& shift);
    // scrollUp for any count, margins and grid.
    [[gnu::noinline]] void scrollUpInGeneral(LineCount n, GraphicsAttributes const& fill, Margin margin);
    // The rest of a line feed at the bottom of the whole page where the grid's lines need more than
    // stores.
    [[gnu::noinline]] void scrollUpHandingOnSpares(Grid::RecyclingTurn turn, GraphicsAttributes const& fill);
    // Its steps where the spares need more than a few stores.
    [[gnu::noinline]] void scrollUpHandingOnSparesInGeneral(Grid::RecyclingTurn turn, GraphicsAttributes const& fill);
    // The screen's part of a line feed at the bottom of the page that recycled a line as the new bottom.
    void afterScrollAtBottom(Line& bottom) noexcept;
    // scrollUp(1) at the bottom of the whole page with a full history, where the grid can recycle a
    // line; false, with nothing done, otherwise.
    bool scrollUpOneRecycling(GraphicsAttributes const& fill);
    // scrollUp(1) with the cursor's rendition and the margins, for a line feed on the bottom margin
    // inside the scroll area.
    void scrollUpForLinefeed();
    // CR then LF (carriageReturn), or LF alone, on a plain page. The carriage return leaves the
    // cursor on the first column, where a line feed that returns to the margin (the implicit
    // carriage return) would put it too, so the pair needs one pending-wrap reset and one test of
    // the bottom line. Lines end with CR LF or LF alone in no order a predictor learns: the column
    // is masked, not chosen by a turn.
    // (Defined in Terminal.h, which has the terminal's implicit carriage return.)
    [[gnu::always_inline]] inline void endLineOnPlainPage(bool carriageReturn);
    // linefeedToColumn's steps, inline where a caller also needs to know whether the cursor went to
    // the next line or the page scrolled under it (the wrap before text).
    [[gnu::always_inline]] bool linefeedMovingTo(ColumnOffset column)
    {
        if (plainPageChecked()) [[likely]]
        {
            _cursor.position.column = column;
            linefeedOnPlainPage();
            return true;
        }
        auto const inScrollArea = isInHorizontalScrollArea();
        _cursor.position.column = column;
        return linefeedDown(inScrollArea);
    }
    // _plainPage, which a debug-checks build compares with a fresh computation on every use.
    [[nodiscard]] bool plainPageChecked() const noexcept
    {
        KESTRANE_DEBUG_EXPECTS(_plainPage == computePlainPage());
        return _plainPage;
    }
    // The line feed on a plain page: the bottom margin is the page's last line, and the cursor is
    // always inside the horizontal scroll area.
    [[gnu::always_inline]] void linefeedOnPlainPage()
    {
        _cursor.wrapPending = false;
        if (_cursor.position.line == _pageMargin.vertical.to)
            scrollUpOnPlainPage();
        else
            moveCursorToNextLineForLinefeed();
    }
    // scrollUpForLinefeed on a plain page, whose margins need no comparison.
    void scrollUpOnPlainPage();
    // The line feed's steps once the cursor has its column: scroll on the bottom margin (inside the
    // horizontal scroll area, where the cursor was before), or go down a line above it.
    [[gnu::always_inline]] bool linefeedDown(bool inScrollArea)
    {
        _cursor.wrapPending = false;
        if (_cursor.position.line == _margin.vertical.to)
        {
            if (!inScrollArea)
                return false;
            scrollUpForLinefeed();
            return true;
        }
        if (_cursor.position.line >= lastLine())
            return false;
        moveCursorToNextLineForLinefeed();
        return true;
    }
    void markChangeIfFlagsChanged(LineFlag before, LineFlag after);
    [[nodiscard]] LineFlag blankLineFlags() const noexcept;

    // Rendition.
    // selectGraphicRendition for the forms it does not take itself: several codes, or the general
    // walk.
    [[gnu::noinline]] void selectOtherGraphicRendition(Sequence const& sequence);
    void applyCellRendition(CellReference cell, Sequence const& sequence);
    void forEachCellInExtent(Rectangle area, std::function<void(CellReference)> const& visit);

    Terminal& _terminal;
    Modes const& _modes; // the Terminal's
    Settings const& _settings;
    Margin& _margin;
    Grid _grid;
    // fullPageMargin(), kept with the page size (set where the screen is made and resized): a line
    // feed at the bottom compares its margin with it.
    Margin _pageMargin;
    // The DEC modes of the first mode word the plain-page flag reads (automatic wrap must be set,
    // smooth scrolling reset).
    static constexpr uint64_t AutoWrapModeBit = uint64_t { 1 } << static_cast<unsigned>(DECMode::AutoWrap);
    static constexpr uint64_t PlainPageDecModes = AutoWrapModeBit | uint64_t { 1 } << static_cast<unsigned>(DECMode::SmoothScroll);
    static_assert(static_cast<unsigned>(DECMode::SmoothScroll) < 64 && static_cast<unsigned>(DECMode::AutoWrap) < 64);
    // See plainPage(). A status line never shares the terminal's margins: its page is never plain.
    bool _plainPage = false;
    bool _sharesMainMargin = false;
    Cursor _cursor {};
    Cursor _savedCursor {};
    LineStamp _lineStamp {};
    // What a line feed at the bottom stores in the recycled line: the grid's blank line flags and the
    // line stamp, made again wherever the stamp changes.
    RecycledLineHead _recycledHead {};
    uint64_t _commandBlockChangeCount = 0;
    GraphicsAttributes _savedGraphicsRendition {};
    CellLocation _lastWrittenPosition {};
    int64_t _scrolledLineCount = 0;
    Line* _currentLine = nullptr;
    std::atomic<bool> _traceCodepoints { true };
    std::string _pendingTraceText;
    std::string_view _name;
    bool _rectangularExtent = true;
    bool _selectiveEraseActive = false;
    uint32_t _enableLocalFunctions = 0;
    uint32_t _localFunctionKeyControl = 0;
    uint32_t _modifierKeyReporting = 0;
    // Shell integration.
    [[nodiscard]] PromptLineKey promptLineKey(LineOffset line) const noexcept;
    PromptLine& promptLineAt(LineOffset line);
    [[nodiscard]] PromptLine const* findPromptLine(LineOffset line) const noexcept;
    std::deque<PromptLine> _promptLines;
    bool _redrawDisabled = false;
    bool _commandOutputSeen = false;
    std::string _contextScratch;
    // The segmenter state of the cell at _lastWrittenPosition, kept between code points so that a
    // run does not rebuild it from the cell each time; dropped by every other operation.
    ClusterState _clusterCache;
    bool _clusterCacheValid = false;
    // While not 0, the cache is the state of a cluster of this one code point, built on first use.
    char32_t _clusterStart = 0;
    // The last character of the last stretch of simple characters written: one that starts a simple
    // cluster, after which ASCII always breaks. Where _clusterStart equals it, the ASCII run after a
    // word of such characters needs no look at the character's properties. Never 0; ASCII at first,
    // which the test covers anyway.
    char32_t _lastSimpleCodepoint = U' ';
};

// The flags after one SGR code (the codes 30, 31 and 32 stand for the underline styles of SGR 4:3,
// 4:4 and 4:5); other codes leave the flags unchanged.
[[nodiscard]] CellFlag applyGraphicsRendition(unsigned code, CellFlag flags) noexcept;

// The descriptive name of a C0 control code (and of space and DEL); "?" for any other byte.
[[nodiscard]] std::string_view controlCodeName(uint8_t code) noexcept;

// The printable form of bytes in log lines.
using core::platform::escapeBytes;

} // namespace vtengine
