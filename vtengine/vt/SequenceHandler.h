#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vtengine
{

class Sequence;

// What the parser learnt of a text run while measuring it, so that the receiver need not measure
// it again. A fact that is false may still hold: the parser did not look.
struct TextFacts
{
    // The run's last code point; where a word is told of (wordBytes), the word's last one, and the
    // run's last one is its last byte where the word does not end it.
    char32_t lastCodepoint = 0;
    uint8_t lastWidth = 0; // its width by the width table; 0 when not known
    // Every character of the run is one code point that starts a cluster of its own
    // (unicode::starts_simple_cluster), breaks from the one before it and is at least one column
    // wide, and the run holds no DEL. Whether the first one breaks from what was written before the
    // run is the receiver's to tell.
    bool simpleCharacters = false;
    // Where the run is ASCII but for one word of simple characters that the parser decoded already:
    // the word's first byte and its length in bytes (wordBytes 0: no such word told of). The
    // receiver can then copy the ASCII around it and decode the word alone. Both are set, so that
    // building the facts writes all eight bytes of the one register they pass in.
    uint8_t wordAt = 0;
    uint8_t wordBytes = 0;

    bool operator==(TextFacts const&) const = default;
};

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
    virtual void writeText(std::string_view text, size_t cellCount, TextFacts facts) = 0;

    // One printable code point.
    virtual void writeText(char32_t codepoint) = 0;

    // The end of a run of printable text: the parser leaves the ground state.
    virtual void writeTextEnd() = 0;
};

} // namespace vtengine
