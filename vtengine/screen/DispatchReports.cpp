// CSI rows of the report family: device status and attributes, the version, terminal parameters,
// presentation state, the supplemental set and rectangle checksums.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/DeviceAttributes.h>
#include <vtengine/vt/FunctionDefinitions.h>
#include <vtengine/vt/Sequence.h>

#include <fmt/format.h>

namespace vtengine
{

std::optional<ApplyResult> Screen::applyReportFunction(uint32_t id, Sequence const& sequence)
{
    using namespace functions;
    switch (id)
    {
        case DA1.id(): sendDeviceAttributes(); return ApplyResult::Ok;
        case DA2.id(): sendSecondaryDeviceAttributes(); return ApplyResult::Ok;
        case DA3.id(): reply("\x1bP!|C0000000\x1b\\"); return ApplyResult::Ok;
        case DSR_ANSI.id():
            switch (sequence.param(0))
            {
                case 5: reportOperatingStatus(); return ApplyResult::Ok;
                case 6: reportCursorPosition(); return ApplyResult::Ok;
                default: return ApplyResult::Unsupported;
            }
        case DSR_DEC.id(): return applyDeviceStatusReport(sequence);
        case XTVERSION.id(): reply(fmt::format("\x1bP>|{} {}\x1b\\", ProductName, ProductVersion)); return ApplyResult::Ok;
        case DECREQTPARM.id(): {
            // No parity, 8 bits, both speeds code 128 (19200 baud), clock multiplier 1, no flags.
            auto const kind = sequence.paramOr(0, 0u);
            if (kind > 1)
                return ApplyResult::Invalid;
            reply(fmt::format("\x1b[{};1;1;128;128;1;0x", kind + 2));
            return ApplyResult::Ok;
        }
        case DECRQPSR.id():
            switch (sequence.param(0))
            {
                case 1: reportCursorInformation(); return ApplyResult::Ok;
                case 2: reportTabStops(); return ApplyResult::Ok;
                default: return ApplyResult::Invalid;
            }
        case DECRQUPSS.id(): reportUserPreferredSupplementalSet(); return ApplyResult::Ok;
        case DECRQCRA.id(): {
            // The page parameter is ignored: every page is addressed through its own screen.
            auto const id = sequence.paramOr(0, 0u);
            auto const checksum = rectangleChecksum(rectangleFrom(sequence, 2), _terminal.checksumExtension());
            reply(fmt::format("\x1bP{}!~{:04X}\x1b\\", id, checksum));
            return ApplyResult::Ok;
        }
        case XTCHECKSUM.id(): _terminal.setChecksumExtension(static_cast<uint8_t>(sequence.paramOr(0, 0u))); return ApplyResult::Ok;
        default: return std::nullopt;
    }
}

// CSI ? Ps n: the DEC status reports.
std::optional<ApplyResult> Screen::applyDeviceStatusReport(Sequence const& sequence)
{
    auto const belowVT420 = deviceAttributeLevel(_terminal.terminalId()) < 4;
    switch (sequence.param(0))
    {
        case 6: reportExtendedCursorPosition(); return ApplyResult::Ok;
        case 62:
            if (belowVT420)
                return ApplyResult::Unsupported;
            reportMacroSpace();
            return ApplyResult::Ok;
        case 63:
            if (belowVT420)
                return ApplyResult::Unsupported;
            reportMemoryChecksum(sequence.paramOr(1, 0u));
            return ApplyResult::Ok;
        case 996: reportColorScheme(); return ApplyResult::Ok;
        case 15: reply("\x1b[?13n"); return ApplyResult::Ok;         // no printer
        case 25: reply("\x1b[?20n"); return ApplyResult::Ok;         // user-defined keys unlocked
        case 26: reply("\x1b[?27;0;0;5n"); return ApplyResult::Ok;   // keyboard: unknown language, ready, PCXAL
        case 53:
        case 55: reply("\x1b[?50n"); return ApplyResult::Ok;         // no locator
        case 56: reply("\x1b[?57;0n"); return ApplyResult::Ok;       // locator type unknown
        case 75: reply("\x1b[?70n"); return ApplyResult::Ok;         // data integrity: no errors
        case 85: reply("\x1b[?83n"); return ApplyResult::Ok;         // not configured for sessions
        default: return ApplyResult::Unsupported;
    }
}

} // namespace vtengine
