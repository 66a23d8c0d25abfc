#pragma once

// The record that configures a Terminal. It holds the fields the screens and the Terminal read so
// far; further fields join it in their place as the parts of the Terminal that read them arrive.

#include <vtengine/grid/ColorPalette.h>
#include <vtengine/grid/Grid.h>
#include <vtengine/grid/Primitives.h>
#include <vtengine/vt/Charsets.h>
#include <vtengine/vt/Function.h>

#include <cstdint>
#include <optional>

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

struct Settings
{
    // Terminal model and initial conformance level.
    VTType terminalId = VTType::VT525;
    ColorPalette colorPalette {};
    // Total size of the terminal.
    PageSize pageSize { LineCount(25), ColumnCount(80) };
    // Scroll-back of page 0 only; the default is none.
    HistoryLimits maxHistoryLineCount {};
    // DEC mode Unicode at construction and after a hard reset.
    bool unicodeMode = true;
    // DECRQCRA checksum flags in force after construction and resets.
    uint8_t checksumExtension = 0;
    // The default designates "%5", the DEC Supplemental Graphic set, which maps as US-ASCII here.
    UserPreferredSupplementalSet userPreferredSupplementalSet {};
    // Milliseconds each line feed waits while DEC mode SmoothScroll is set; 0 switches the wait off.
    int64_t smoothScrollDelay = 100;
    // Turns the parser's bulk paths off: text then arrives one code point at a time.
    bool byteWiseParsing = false;
    // Page 0 reflows on resize; DEC mode TextReflow follows it.
    bool reflowOnResize = true;
};

} // namespace vtengine
