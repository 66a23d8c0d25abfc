#pragma once

#include <cstddef>
#include <string_view>

namespace vtengine
{

class Sequence;

// The receiver the parser drives: the screen implements it. Calls arrive in the order of the
// bytes that caused them.
class SequenceHandler
{
  public:
    virtual ~SequenceHandler() = default;

    // One C0 control (0x00-0x1F apart from CAN, SUB and ESC, which the parser consumes).
    virtual void executeControlCode(char controlCode) = 0;

    // One complete ESC, CSI, OSC, DCS or VT52 function. For a DCS the handler may install a
    // parser extension that receives the data string.
    virtual void processSequence(Sequence const& sequence) = 0;

    // The body of an application program command (ESC _ ... ST).
    virtual void processApplicationProgramCommand(std::string_view payload) = 0;

    // A run of printable UTF-8 text of whole code points that occupies `cellCount` cells.
    virtual void writeText(std::string_view text, size_t cellCount) = 0;

    // One printable code point.
    virtual void writeText(char32_t codepoint) = 0;

    // The end of a run of printable text: the parser leaves the ground state.
    virtual void writeTextEnd() = 0;
};

} // namespace vtengine
