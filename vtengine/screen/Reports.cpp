// Status and identification reports: device status, cursor position, device attributes, the
// version and the capability list.

#include <vtengine/screen/Reports.h>
#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/DeviceAttributes.h>

#include <fmt/format.h>

#include <array>
#include <utility>

namespace vtengine
{

namespace
{

constexpr std::array<std::pair<std::string_view, RequestStatusString>, 15> StatusStringSelectors { {
    { "m", RequestStatusString::SGR },
    { "\"p", RequestStatusString::DECSCL },
    { " q", RequestStatusString::DECSCUSR },
    { "\"q", RequestStatusString::DECSCA },
    { "*x", RequestStatusString::DECSACE },
    { "+q", RequestStatusString::DECELF },
    { "*}", RequestStatusString::DECLFKC },
    { "+r", RequestStatusString::DECSMKR },
    { "r", RequestStatusString::DECSTBM },
    { "s", RequestStatusString::DECSLRM },
    { "t", RequestStatusString::DECSLPP },
    { "$|", RequestStatusString::DECSCPP },
    { "*|", RequestStatusString::DECSNLS },
    { "$}", RequestStatusString::DECSASD },
    { "$~", RequestStatusString::DECSSDT },
} };

// The class code that opens DA1: the model's family.
std::string_view deviceClassCode(VTType model) noexcept
{
    switch (model)
    {
        case VTType::VT220:
        case VTType::VT240: return "62";
        case VTType::VT330:
        case VTType::VT340:
        case VTType::VT320: return "63";
        case VTType::VT420: return "64";
        case VTType::VT510:
        case VTType::VT520:
        case VTType::VT525: return "65";
        default: return "1";
    }
}

// The features DA1 lists before the level filter: everything but a printer port.
constexpr DeviceAttributes AllFeatures =
    DeviceAttributes::Columns132 | DeviceAttributes::SelectiveErase | DeviceAttributes::UserDefinedKeys
    | DeviceAttributes::NationalReplacementCharacterSets | DeviceAttributes::TechnicalCharacters | DeviceAttributes::AnsiColor
    | DeviceAttributes::AnsiTextLocator | DeviceAttributes::SixelGraphics | DeviceAttributes::RectangularEditing
    | DeviceAttributes::Windowing | DeviceAttributes::CaptureScreenBuffer | DeviceAttributes::ClipboardExtension
    | DeviceAttributes::StatusDisplay | DeviceAttributes::HorizontalScrolling | DeviceAttributes::TextMacros
    | DeviceAttributes::SoftCharacterSet | DeviceAttributes::RegisGraphics;

// The codes of the OSC 1337 capability list, in order, without separators.
constexpr std::string_view CapabilityCodes = "T2CwLrMSc7UUw17Ts3BFGsGoSyHNoSx";

} // namespace

std::optional<RequestStatusString> statusStringSelector(std::string_view text) noexcept
{
    for (auto const& [selector, value]: StatusStringSelectors)
        if (selector == text)
            return value;
    return std::nullopt;
}

// DSR 5.
void Screen::reportOperatingStatus()
{
    reply("\x1b[0n");
}

// CPR: 1-based, counted from the margins' top-left corner in origin mode.
void Screen::reportCursorPosition()
{
    auto const position = _cursor.position;
    auto const line = _cursor.originMode ? *position.line - *_margin.vertical.from : *position.line;
    auto const column = _cursor.originMode ? *position.column - *_margin.horizontal.from : *position.column;
    reply(fmt::format("\x1b[{};{}R", line + 1, column + 1));
}

// DECXCPR: CPR and the page number.
void Screen::reportExtendedCursorPosition()
{
    auto const position = _cursor.position;
    auto const line = _cursor.originMode ? *position.line - *_margin.vertical.from : *position.line;
    auto const column = _cursor.originMode ? *position.column - *_margin.horizontal.from : *position.column;
    reply(fmt::format("\x1b[?{};{};{}R", line + 1, column + 1, reportedPageNumber(_terminal.activePage())));
}

// DECMSR: the free macro space in units of 16 bytes.
void Screen::reportMacroSpace()
{
    reply(fmt::format("\x1b[{}*{{", _terminal.freeMacroSpace() / 16));
}

// DECCKSR: the checksum of the stored macros.
void Screen::reportMemoryChecksum(unsigned id)
{
    reply(fmt::format("\x1bP{}!~{:04X}\x1b\\", id, _terminal.macroChecksum()));
}

// The colour scheme by the default foreground: a dark foreground means a light scheme (2), a light
// one a dark scheme (1). Sent at once: a program waits for it before it draws.
void Screen::reportColorScheme()
{
    auto const foreground = _terminal.colorPalette().defaultForeground;
    auto const brightness = 2 * foreground.red + 5 * foreground.green + foreground.blue;
    reply(fmt::format("\x1b[?997;{}n", brightness <= 1024 ? 2 : 1));
    _terminal.flushInput();
}

// DA1: the model's class code, then the features the conformance level reports.
void Screen::sendDeviceAttributes()
{
    auto features = AllFeatures;
    if (_settings.imageMessageProtocol)
        features = features | DeviceAttributes::ImageMessageProtocol;
    features = maskDeviceAttributes(features, _terminal.terminalId());
    reply(fmt::format("\x1b[?{};{}c", deviceClassCode(_terminal.terminalModel()), deviceAttributeCodes(features)));
}

// DA2: the model, the firmware version and the ROM cartridge number.
void Screen::sendSecondaryDeviceAttributes()
{
    reply(fmt::format("\x1b[>{};{};{}c", static_cast<unsigned>(_terminal.terminalModel()), 800, 0));
}

// OSC 1337 ; Capabilities: answered with BEL as the other terminal that defined it does.
void Screen::reportCapabilities()
{
    reply(fmt::format("\x1b]1337;Capabilities={}\x07", CapabilityCodes));
}

} // namespace vtengine
