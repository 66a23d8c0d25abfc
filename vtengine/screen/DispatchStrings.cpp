// OSC and DCS rows: an OSC function runs with its payload; a DCS function is hooked before its
// data string arrives and installs the receiver of that string in the parser.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/FunctionDefinitions.h>
#include <vtengine/vt/ParserExtension.h>
#include <vtengine/vt/Sequence.h>

namespace vtengine
{

std::optional<ApplyResult> Screen::applyStringFunction(Function const& function, Sequence const& sequence)
{
    using namespace functions;
    switch (function.id())
    {
        case ITERM2.id():
            // Inline images ("File=") have no handler yet; every other payload is unknown.
            if (sequence.intermediates() == "Capabilities")
            {
                reportCapabilities();
                return ApplyResult::Ok;
            }
            return ApplyResult::Unsupported;

        case DECRQSS.id(): _terminal.installParserExtension(hookDECRQSS(sequence)); return ApplyResult::Ok;
        case XTGETTCAP.id(): _terminal.installParserExtension(hookXTGETTCAP(sequence)); return ApplyResult::Ok;
        case DECAUPSS.id():
            // Only a 94- (0) or 96-character (1) set can be assigned.
            if (sequence.paramOr(0, 0u) > 1)
                return ApplyResult::Invalid;
            return ApplyResult::Unsupported;
        default: return std::nullopt;
    }
}

} // namespace vtengine
