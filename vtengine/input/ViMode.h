#pragma once

#include <cstdint>

namespace vtengine
{

// The input mode of the vi-style input handler.
enum class ViMode : uint8_t
{
    Normal = 0,
    Insert = 1,
    Visual = 2,
    VisualLine = 3,
    VisualBlock = 4,
};

} // namespace vtengine
