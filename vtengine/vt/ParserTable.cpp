/*
 * Maps a parser state to its name by indexing a constant table with the enumerator's value.
 */
#include <vtengine/vt/ParserTable.h>

namespace vtengine
{

std::string_view parserStateName(ParserState state) noexcept
{
    // Must keep the order of ParserState; a name too few still compiles and leaves the last one
    // empty.
    static constexpr std::array<std::string_view, ParserStateCount> Names {
        "Undefined",  "Ground",          "Escape",           "EscapeIntermediate", "CSI_Entry", "CSI_Param",
        "CSI_Intermediate", "CSI_Ignore", "DCS_Entry",       "DCS_Param",          "DCS_Intermediate",
        "DCS_PassThrough",  "DCS_Ignore", "OSC_String",      "APC_String",         "PM_String", "IgnoreUntilST",
    };
    auto const index = static_cast<size_t>(state);
    // A value cast from 17 or above gives an empty view.
    return index < Names.size() ? Names[index] : std::string_view {};
}

} // namespace vtengine
