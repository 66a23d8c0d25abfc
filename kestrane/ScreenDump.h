#pragma once

#include <vtengine/grid/Primitives.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vtengine
{
class Grid;
class Terminal;
} // namespace vtengine

namespace kestrane
{

// The optional sections of a screen dump; the harness always asks for all four.
struct DumpOptions
{
    bool attributes = true; // the attributes and legend sections
    bool lineFlags = true;  // the lineflags section
    bool modes = true;      // the "@modes" line
    bool cursor = true;     // the "@cursor" line
};

// A mode listed on the "@modes" line.
struct DumpMode
{
    std::string_view mnemonic;
    bool dec = false; // a DEC private mode, else an ANSI mode
    uint16_t number = 0;
};

// The modes of the "@modes" line, in their order.
inline constexpr auto DumpModes = std::array {
    DumpMode { "IRM", false, 4 },      DumpMode { "SRM", false, 12 },   DumpMode { "LNM", false, 20 },
    DumpMode { "DECCKM", true, 1 },    DumpMode { "DECCOLM", true, 3 }, DumpMode { "DECSCLM", true, 4 },
    DumpMode { "DECSCNM", true, 5 },   DumpMode { "DECOM", true, 6 },   DumpMode { "DECAWM", true, 7 },
    DumpMode { "DECARM", true, 8 },    DumpMode { "DECTCEM", true, 25 }, DumpMode { "DECNKM", true, 66 },
    DumpMode { "DECBKM", true, 67 },   DumpMode { "DECLRMM", true, 69 },
};

// Where DECTCEM (the cursor's visibility) sits in DumpModes.
inline constexpr size_t CursorVisibleMode = 10;
static_assert(DumpModes[CursorVisibleMode].number == 25 && DumpModes[CursorVisibleMode].dec);

// What the dump reads of the terminal besides the current screen's grid.
struct DumpedScreen
{
    vtengine::Grid const& grid;                        // the page is dumped, the history never
    bool alternate = false;                            // the alternate screen is the current one
    vtengine::CellLocation cursor {};                  // counted from 0
    std::array<bool, DumpModes.size()> modes {};       // set or not, in the order of DumpModes
};

// The text picture of a screen that goldens and step dumps hold. A stored format: every byte
// is fixed, so that goldens recorded once compare equal later.
[[nodiscard]] std::string dumpScreen(DumpedScreen const& screen, DumpOptions options);
// The dump of the Terminal's current screen and modes; the caller holds its state lock.
[[nodiscard]] std::string dumpScreen(vtengine::Terminal& terminal, DumpOptions options);

// "@@ line N", "-expected", "+actual" for each line that differs; empty when both are equal.
[[nodiscard]] std::string diffHunk(std::string_view expected, std::string_view actual);

} // namespace kestrane
