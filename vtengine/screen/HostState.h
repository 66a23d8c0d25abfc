#pragma once

// What the Terminal keeps for the child's requests to its host and for the reports that read them
// back: the window's state, saved colour palettes, the locator, macros,
// the status display and the Sixel limits.

#include <vtengine/grid/ColorPalette.h>
#include <vtengine/vt/MacroDefinition.h>

#include <support/PageSize.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vtengine
{

// The status line a terminal shows below its page (DECSSDT).
enum class StatusDisplayType : uint8_t
{
    None = 0,
    Indicator = 1,
    HostWritable = 2,
};

struct WindowPosition
{
    int x = 0;
    int y = 0;

    constexpr bool operator==(WindowPosition const&) const noexcept = default;
};

struct HostState
{
    // Palettes XTPUSHCOLORS keeps at most: slots 1 to 10.
    static constexpr size_t MaxColorPaletteStackDepth = 10;
    // Bytes all macros together may hold.
    static constexpr size_t MacroSpace = 6144;

    WindowPosition windowPosition {};
    bool windowIconified = false;
    // The screen's size in pixels as the host gave it; 0 while unknown.
    pty::ImageSize screenPixelSize {};

    std::vector<ColorPalette> colorPaletteStack;
    // The most entries a numbered push has made the stack hold.
    size_t colorPaletteStackHighWater = 0;

    // DECELR and DECSLE: reporting off (0), on (1) or one shot (2); pixel or cell units; which
    // button events are reported.
    uint8_t locatorReporting = 0;
    bool locatorInPixels = false;
    bool locatorButtonDown = true;
    bool locatorButtonUp = true;

    std::array<std::string, MacroIdCount> macros {};

    StatusDisplayType statusDisplayType = StatusDisplayType::None;

    // The Sixel colour registers in use (none: as many as configured), and the Sixel geometry a
    // program set, in force until reset.
    std::optional<uint32_t> sixelColorRegisters {};
    std::optional<pty::ImageSize> customSixelGeometry {};
};

} // namespace vtengine
