// CSI rows of the mode family: setting and resetting ANSI and DEC modes.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/DeviceAttributes.h>
#include <vtengine/vt/FunctionDefinitions.h>
#include <vtengine/vt/Sequence.h>

#include <algorithm>

namespace vtengine
{

namespace
{

// The conformance level a DEC mode needs: DECLRMM came with the VT420, mode 95 with the VT510.
bool decModeAvailable(DECMode mode, VTType level) noexcept
{
    auto const da = deviceAttributeLevel(level);
    if (mode == DECMode::LeftRightMargin)
        return da >= 4;
    if (mode == DECMode::NoClearScreenOnColumnChange)
        return da >= 5;
    return true;
}

} // namespace

std::optional<ApplyResult> Screen::applyModeFunction(Function const& function, Sequence const& sequence)
{
    using namespace functions;
    auto const id = function.id();
    if (id == SM.id() || id == RM.id())
    {
        auto result = ApplyResult::Ok;
        for (size_t i = 0; i < sequence.parameterCount(); ++i)
        {
            auto const number = sequence.param(i);
            if (number == 2 || number == 4 || number == 12 || number == 20)
                _terminal.setAnsiMode(static_cast<AnsiMode>(number), id == SM.id());
            else
                result = std::max(result, ApplyResult::Unsupported);
        }
        return result;
    }
    if (id == DECSM.id() || id == DECRM.id())
    {
        auto result = ApplyResult::Ok;
        for (size_t i = 0; i < sequence.parameterCount(); ++i)
        {
            auto const mode = decModeFromNumber(sequence.param(i));
            if (!mode)
                result = std::max(result, ApplyResult::Invalid);
            else if (decModeAvailable(*mode, _terminal.terminalId()))
                _terminal.setMode(*mode, id == DECSM.id());
        }
        return result;
    }
    return std::nullopt;
}

} // namespace vtengine
