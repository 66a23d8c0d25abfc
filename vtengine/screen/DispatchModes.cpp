// CSI rows of the mode family: setting, resetting, reporting, saving and restoring ANSI and DEC
// modes, with the conformance-level gates of the DEC modes.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/FunctionDefinitions.h>
#include <vtengine/vt/Sequence.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace vtengine
{

namespace
{

// The DEC modes a parameter list names, in order; numbers the terminal does not know are skipped.
struct NamedModes
{
    std::array<DECMode, SequenceParameters::MaxCount> modes {};
    size_t count = 0;

    [[nodiscard]] std::span<DECMode const> span() const noexcept { return { modes.data(), count }; }
};

NamedModes namedDECModes(Sequence const& sequence) noexcept
{
    auto named = NamedModes {};
    for (size_t i = 0; i < sequence.parameterCount(); ++i)
        if (auto const mode = decModeFromNumber(sequence.param(i)))
            named.modes[named.count++] = *mode;
    return named;
}

} // namespace

std::optional<ApplyResult> Screen::applyModeFunction(uint32_t id, Sequence const& sequence)
{
    using namespace functions;
    // SM, RM: each parameter names an ANSI mode; DECSM, DECRM: each names a DEC mode. Every
    // parameter is applied; the result is the worst of theirs.
    if (id == SM.id() || id == RM.id())
    {
        auto result = ApplyResult::Ok;
        for (size_t i = 0; i < sequence.parameterCount(); ++i)
        {
            if (auto const mode = ansiModeFromNumber(sequence.param(i)))
                _terminal.setAnsiMode(*mode, id == SM.id());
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
    // DECRQM: one mode per request.
    if (id == DECRQM_ANSI.id() || id == DECRQM.id())
    {
        if (sequence.parameterCount() != 1)
            return ApplyResult::Invalid;
        if (id == DECRQM_ANSI.id())
            requestAnsiMode(sequence.param(0));
        else
            requestDECMode(sequence.param(0));
        return ApplyResult::Ok;
    }
    // XTSAVE, XTRESTORE: the stored values only, without the side effects of setting a mode.
    if (id == XTSAVE.id())
    {
        _terminal.modes().save(namedDECModes(sequence).span());
        return ApplyResult::Ok;
    }
    if (id == XTRESTORE.id())
    {
        _terminal.modes().restore(namedDECModes(sequence).span());
        refreshPlainPages(_terminal);
        return ApplyResult::Ok;
    }
    return std::nullopt;
}

void Screen::requestAnsiMode(unsigned number)
{
    auto status = ModeStatus::NotRecognized;
    if (auto const mode = ansiModeFromNumber(number))
        status = _terminal.isModeEnabled(*mode) ? ModeStatus::Set : ModeStatus::Reset;
    else if (isPermanentlyResetAnsiMode(number))
        status = ModeStatus::PermanentlyReset;
    reply(fmt::format("\x1b[{};{}$y", number, static_cast<unsigned>(status)));
}

void Screen::requestDECMode(unsigned number)
{
    auto status = ModeStatus::NotRecognized;
    if (isPermanentlyResetDECMode(number))
        status = ModeStatus::PermanentlyReset;
    else if (auto const mode = decModeFromNumber(number); mode && decModeAvailable(*mode, _terminal.terminalId()))
        status = _terminal.isModeEnabled(*mode) ? ModeStatus::Set : ModeStatus::Reset;
    reply(fmt::format("\x1b[?{};{}$y", number, static_cast<unsigned>(status)));
}

} // namespace vtengine
