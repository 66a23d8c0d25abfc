#pragma once

#include <vtengine/grid/Primitives.h>

#include <cstdint>
#include <string>

namespace vtengine
{

// Where a link leads: what the host opens when a link is followed.
struct LinkTarget
{
    uint8_t kind = 0; // 0 URL, 1 file path, 2 user pattern
    std::string text;
    LineOffset line {};
    ColumnOffset column {};
    uint8_t pathKind = 0; // 0 not probed, 1 file, 2 directory
    std::string baseDirectory;

    bool operator==(LinkTarget const&) const = default;
};

} // namespace vtengine
