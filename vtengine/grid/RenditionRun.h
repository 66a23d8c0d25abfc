#pragma once

// A stretch of text in one rendition, for writes that take several stretches in one call.

#include <vtengine/grid/CellFlags.h>

#include <cstdint>

namespace vtengine
{

struct RenditionRun
{
    uint32_t length = 0; // cells (bytes of printable ASCII)
    GraphicsAttributes attributes {};
};

} // namespace vtengine
