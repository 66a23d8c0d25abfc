#pragma once

// The record that configures a Terminal. The host fills one and hands it over by value; the
// Terminal keeps the factory copy and the copy in force, which resets and a few controls change.

#include <vtengine/grid/ColorPalette.h>
#include <vtengine/grid/Grid.h>
#include <vtengine/grid/Primitives.h>
#include <vtengine/input/InputTypes.h>
#include <vtengine/screen/Modes.h>
#include <vtengine/vt/Charsets.h>
#include <vtengine/vt/Function.h>

#include <core/Flags.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vtengine
{

// The user-preferred supplemental set (DECAUPSS): its designator, its size and the set it maps to.
struct UserPreferredSupplementalSet
{
    char intermediate = '%'; // 0 when the designator has none
    char finalByte = '5';
    bool is96 = false;
    std::optional<CharsetId> charset {}; // none: printed as US-ASCII

    constexpr bool operator==(UserPreferredSupplementalSet const&) const noexcept = default;
};

// Per-line gutter text.
struct GutterSettings
{
    bool enabled = false;
    bool showOutcome = false;
    uint8_t reserved = 0;
    uint32_t markWidth = 1;
    uint8_t lineNumberMode = 0;
    uint32_t width = 6;
    bool showTimestamp = false;
    std::string timestampFormat = "%H:%M:%S";
};

// Bounds of the buffer sizes below: a buffer must hold at least a line of text, and its
// allocation (header included) must stay below 2 GiB.
inline constexpr uint64_t MinPtyBufferSize = 4096;
inline constexpr uint64_t MaxPtyBufferSize = uint64_t { 1 } << 30;
// Reads that may wait ahead of the read step. A read through a pseudo-terminal brings about
// 4 KiB, so the default holds a few milliseconds of a flood: a read step kept off its processor
// that long on a busy machine does not stop the child. 4 MiB of 64 KiB reads at most.
inline constexpr uint32_t DefaultPtyReadAhead = 64;
inline constexpr uint32_t MaxPtyReadAhead = 64;

struct Settings
{
    // Terminal model and initial conformance level.
    VTType terminalId = VTType::VT525;
    ColorPalette colorPalette {};
    // Set to the given value and frozen at construction and after a hard reset.
    std::map<DECMode, bool> frozenModes {};
    // Total size of the terminal, a status line included.
    PageSize pageSize { LineCount(25), ColumnCount(80) };
    // Scroll-back of page 0 only; the default is none.
    HistoryLimits maxHistoryLineCount {};
    ImageSize maxImageSize { 800, 600 };
    uint32_t maxImageColorRegisters = 256;
    // Image bytes one screen may hold.
    uint64_t maxImageDataSize = 0x8000000;
    // 1 sets NoSixelScrolling at construction and after a hard reset.
    uint8_t sixelScrollingMode = 0;
    // Whether the child may read the clipboard (OSC 52 queries, OSC 5522 reads).
    bool allowClipboardRead = false;
    // Whether the child may write the clipboard (OSC 52, OSC 5522 writes).
    bool allowClipboardWrite = false;
    // DEC mode Unicode at construction and after a hard reset.
    bool unicodeMode = true;
    // 0 none, 1 indicator, 2 host-writable: what a hard reset shows.
    uint8_t statusDisplayType = 0;
    // 1 puts the status line above the page.
    uint8_t statusLinePosition = 0;
    std::string statusLineLeft =
        "{VTType} │ {InputMode:Bold,Color=#C0C030}{TraceMode:Bold,Color=#FFFF00,Left= │ }{ProtectedMode:Bold,Left= │ }{Context:Left= │ }";
    std::string statusLineMiddle = "{Title:Left= « ,Right= » ,Color=#20c0c0}";
    std::string statusLineRight = "{HistoryLineCount:Faint,Color=#c0c0c0} │ {Clock:Bold} ";
    bool statusLineAsWindowTitle = true;
    // Cursor display (1: blinking) and shape, as DECSCUSR changes them.
    uint8_t cursorDisplay = 0;
    uint8_t cursorShape = 0;
    // 0 off, 1 low, 2 high.
    uint8_t marginBellVolume = 2;
    uint8_t warningBellVolume = 0;
    bool textBlinkAnimated = true;
    uint8_t pageTransitionAnimation = 1;
    int64_t pageTransitionDuration = 250;
    int64_t cursorMotionAnimationDuration = 80;
    // Whether images may come through the Image Message Protocol (DCS ! g); DA1 lists it then.
    bool imageMessageProtocol = true;
    // DECRQCRA checksum flags in force after construction and resets.
    uint8_t checksumExtension = 0;
    // The default designates "%5", the DEC Supplemental Graphic set, which maps as US-ASCII here.
    UserPreferredSupplementalSet userPreferredSupplementalSet {};
    int64_t cursorBlinkInterval = 500;
    // Longest time a rendering batch (DEC mode 2026) holds rendering back, in milliseconds.
    int64_t refreshInterval = 150;
    // Frames per second; the frame period is 1000 divided by it, truncated.
    double refreshRate = 30.0;
    // Milliseconds each line feed waits while DEC mode SmoothScroll is set; 0 switches the wait off.
    int64_t smoothScrollDelay = 100;
    bool smoothScrolling = true;
    bool kineticScrolling = true;
    // Cursor-key sequences one wheel step sends on the alternate screen; 0 counts as 1.
    uint32_t alternateScrollLineCount = 1;
    bool autoScrollOnUpdate = false;
    GutterSettings gutter {};
    // Sticky block header: never (0), while scrolled (1), always (2); then "also at the top".
    std::array<uint8_t, 2> commandBlockDisplay { 1, 1 };
    bool hierarchicalContext = true;
    // Maximum depth and retained records of the context tracker.
    std::array<uint64_t, 2> contextLimits { 16, 256 };
    bool contextOpensCommandBlocks = true;
    bool renderBuilderOption = true;
    bool autoFoldCommandBlocks = false;
    bool viMotionSkipsFolds = false;
    uint8_t commandBlockFolding = 1;
    uint64_t commandBlockCapacity = 1000;
    bool indicatorColorsFollowInputMode = true;
    // Size of each pooled read buffer and the bytes asked for per read; both are rounded up to a
    // power of two and must lie within [MinPtyBufferSize, MaxPtyBufferSize]. The thread that
    // reads ahead has buffers of its own, sized by the read.
    uint64_t ptyBufferObjectSize = 0x100000;
    uint64_t ptyReadBufferSize = 0x10000;
    // Reads a thread of the Terminal makes ahead of the read step, so that reading the child's
    // output overlaps with parsing it; 0 reads in the step itself. At most MaxPtyReadAhead.
    uint32_t ptyReadAhead = DefaultPtyReadAhead;
    // 1: only the reader thread writes to the child; other threads wake it instead.
    uint8_t ptyOutputMode = 0;
    // Turns the parser's bulk paths off: text then arrives one code point at a time.
    bool byteWiseParsing = false;
    std::u32string wordDelimiters = U" ";
    std::u32string extendedWordDelimiters = U" ";
    core::Flags<Modifier> linkModifierIgnored { Modifier::Shift };
    core::Flags<Modifier> rectangularSelectionModifier { Modifier::Control };
    // URL and file-path detection on the primary screen, then on the alternate screen.
    std::array<uint8_t, 4> linkDetectionKinds { 1, 1, 1, 0 };
    uint8_t linkDecorationMode = 0;
    core::Flags<Modifier> followLinkModifier { Modifier::Control };
    bool followLinkWithModifier = true;
    int32_t lastMarkOffset = 0;
    bool highlightDoubleClickedWord = true;
    // Page 0 reflows on resize; DEC mode TextReflow follows it.
    bool reflowOnResize = true;
    bool viReturnToInsert = false;
    uint8_t useWindowTitleAsTabName = 0;
};

// What is wrong with a settings record a Terminal cannot run with; nothing when it can.
std::optional<std::string> settingsProblem(Settings const& settings);

} // namespace vtengine
