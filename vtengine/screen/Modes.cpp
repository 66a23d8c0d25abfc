/*
 * Translates mode numbers to enumerators and back, and keeps the mode values as bits in atomic
 * words. One table, indexed by enumerator value, supplies names and numbers, and two lookup tables
 * for the reverse direction are derived from it at compile time. A new mode therefore needs its
 * table row at the position of its enumerator. Restoring saved values goes through the same setter
 * as direct changes, so a frozen mode resists both, while clearing writes the words directly and
 * lifts the freeze.
 */
#include <vtengine/screen/Modes.h>
#include <vtengine/vt/DeviceAttributes.h>

#include <core/log/Category.h>
#include <core/log/MessageBuilder.h>
#include <support/Precondition.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace vtengine
{

namespace
{

struct DECModeEntry
{
    std::string_view name;
    uint16_t number;
};

// In enumerator order.
constexpr std::array<DECModeEntry, DECModeCount> DECModes { {
    { "UseApplicationCursorKeys", 1 },
    { "DesignateCharsetUSASCII", 2 },
    { "Columns132", 3 },
    { "SmoothScroll", 4 },
    { "ReverseVideo", 5 },
    { "MouseProtocolX10", 9 },
    { "MouseProtocolNormalTracking", 1000 },
    { "MouseProtocolHighlightTracking", 1001 },
    { "MouseProtocolButtonTracking", 1002 },
    { "MouseProtocolAnyEventTracking", 1003 },
    { "SaveCursor", 1048 },
    { "ExtendedAltScreen", 1049 },
    { "Origin", 6 },
    { "AutoWrap", 7 },
    { "PrinterExtend", 19 },
    { "LeftRightMargin", 69 },
    { "ShowToolbar", 10 },
    { "BlinkingCursor", 12 },
    { "VisibleCursor", 25 },
    { "ShowScrollbar", 30 },
    { "AllowColumns80to132", 40 },
    { "DebugLogging", 46 },
    { "UseAlternateScreen", 47 },
    { "BracketedPaste", 2004 },
    { "FocusTracking", 1004 },
    { "NoSixelScrolling", 80 },
    { "UsePrivateColorRegisters", 1070 },
    { "ApplicationKeypad", 66 },
    { "AutoRepeat", 8 },
    { "BackarrowKey", 67 },
    { "PageCursorCoupling", 64 },
    { "MouseExtended", 1005 },
    { "MouseSGR", 1006 },
    { "MouseURXVT", 1015 },
    { "MouseSGRPixels", 1016 },
    { "MouseAlternateScroll", 1007 },
    { "BatchedRendering", 2026 },
    { "Unicode", 2027 },
    { "TextReflow", 2028 },
    { "MousePassiveTracking", 2029 },
    { "ReportGridCellSelection", 2030 },
    { "ReportColorPaletteUpdated", 2031 },
    { "SemanticBlockProtocol", 2034 },
    { "SixelCursorNextToGraphic", 8452 },
    { "Win32InputMode", 9001 },
    { "PrintFormFeed", 18 },
    { "HebrewKeyboardMapping", 35 },
    { "NationalReplacementCharacterSet", 42 },
    { "HorizontalCursorCoupling", 60 },
    { "ReverseWraparound", 45 },
    { "ReverseWraparoundExtended", 1045 },
    { "RightToLeftMode", 34 },
    { "HebrewEncodingMode", 36 },
    { "GreekKeyboardMapping", 57 },
    { "VerticalCursorCoupling", 61 },
    { "KeyboardUsageMode", 68 },
    { "TransmitRateLimiting", 73 },
    { "KeyPositionMode", 81 },
    { "RightToLeftCopyMode", 96 },
    { "CRTSaveMode", 97 },
    { "AutoResizeMode", 98 },
    { "ModemControlMode", 99 },
    { "AutoAnswerbackMode", 100 },
    { "ConcealAnswerbackMode", 101 },
    { "NullMode", 102 },
    { "HalfDuplexMode", 103 },
    { "SecondaryKeyboardLanguageMode", 104 },
    { "OverscanMode", 106 },
    { "NoClearScreenOnColumnChange", 95 },
    { "OptionalAltScreen", 1047 },
    { "MoreFix", 41 },
    { "InBandWindowResize", 2048 },
    { "PasteMimeNotifications", 5522 },
} };

} // namespace

std::string_view decModeName(DECMode mode) noexcept
{
    // The bound matters because a DECMode can be cast from a number that no enumerator has.
    auto const index = static_cast<size_t>(mode);
    return index < DECModes.size() ? DECModes[index].name : std::string_view {};
}

std::string_view ansiModeName(AnsiMode mode) noexcept
{
    switch (mode)
    {
        case AnsiMode::KeyboardAction: return "KeyboardAction";
        case AnsiMode::Insert: return "Insert";
        case AnsiMode::SendReceive: return "SendReceive";
        case AnsiMode::AutomaticNewLine: return "AutomaticNewLine";
    }
    return {};
}

namespace
{

// The numbers below SmallNumberCount index the mode directly (NoMode where none has it); the larger
// ones, sorted, are searched. A program toggles the cursor's visibility (25) around every redraw.
constexpr size_t SmallNumberCount = 128;
constexpr uint8_t NoMode = 0xFF;
// Indices are stored in a byte and 0xFF marks an empty slot, so no mode may have that index. The
// 73 modes use 0 to 72.
static_assert(DECModeCount < NoMode);

constexpr std::array<uint8_t, SmallNumberCount> makeSmallNumberModes() noexcept
{
    std::array<uint8_t, SmallNumberCount> modes {};
    modes.fill(NoMode);
    // Origin, for example, is entry 12 and has number 6, so slot 6 receives 12.
    for (size_t i = 0; i < DECModes.size(); ++i)
        if (DECModes[i].number < SmallNumberCount)
            modes[DECModes[i].number] = static_cast<uint8_t>(i);
    return modes;
}

// Counted from the table so that the array below has exactly one slot per large number; a spare
// slot would hold number 0 and sort to the front.
constexpr size_t LargeNumberCount = static_cast<size_t>(
    std::ranges::count_if(DECModes, [](DECModeEntry const& entry) { return entry.number >= SmallNumberCount; }));

struct NumberedMode
{
    uint16_t number;
    uint8_t mode;
};

constexpr std::array<NumberedMode, LargeNumberCount> makeLargeNumberModes() noexcept
{
    std::array<NumberedMode, LargeNumberCount> modes {};
    size_t n = 0;
    for (size_t i = 0; i < DECModes.size(); ++i)
        if (DECModes[i].number >= SmallNumberCount)
            modes[n++] = NumberedMode { DECModes[i].number, static_cast<uint8_t>(i) };
    // The table is in enumerator order, which is not numeric: 1048 comes before 1004. The binary
    // search in decModeFromNumber needs ascending numbers.
    std::ranges::sort(modes, {}, &NumberedMode::number);
    return modes;
}

constexpr auto SmallNumberModes = makeSmallNumberModes();
constexpr auto LargeNumberModes = makeLargeNumberModes();

} // namespace

std::optional<DECMode> decModeFromNumber(unsigned number) noexcept
{
    if (number < SmallNumberCount)
    {
        auto const mode = SmallNumberModes[number];
        return mode == NoMode ? std::nullopt : std::optional(static_cast<DECMode>(mode));
    }
    // The comparison is done in unsigned, so 66536 is not cut down to 1000. The search yields the
    // first entry not below the number: 1004 finds itself, 1008 lands on 1015 and is rejected by
    // the equality test, and anything above 9001 reaches the end.
    auto const found = std::ranges::lower_bound(LargeNumberModes, number, {}, [](NumberedMode const& entry) { return unsigned { entry.number }; });
    if (found == LargeNumberModes.end() || found->number != number)
        return std::nullopt;
    return static_cast<DECMode>(found->mode);
}

unsigned decModeNumber(DECMode mode) noexcept
{
    auto const index = static_cast<size_t>(mode);
    // No mode has number 0, so 0 is unambiguous as the answer for a value outside the table.
    return index < DECModes.size() ? DECModes[index].number : 0;
}

std::optional<AnsiMode> ansiModeFromNumber(unsigned number) noexcept
{
    switch (number)
    {
        case 2: return AnsiMode::KeyboardAction;
        case 4: return AnsiMode::Insert;
        case 12: return AnsiMode::SendReceive;
        case 20: return AnsiMode::AutomaticNewLine;
        default: return std::nullopt;
    }
}

bool decModeAvailable(DECMode mode, VTType level) noexcept
{
    auto const da = deviceAttributeLevel(level);
    if (mode == DECMode::LeftRightMargin)
        return da >= 4;
    if (mode == DECMode::NoClearScreenOnColumnChange)
        return da >= 5;
    return true;
}

bool isPermanentlyResetAnsiMode(unsigned number) noexcept
{
    // GATM, SRTM, VEM, HEM, PUM, FEAM, FETM, MATM, TTM, SATM, TSM and EBM.
    return number == 1 || number == 5 || number == 7 || number == 10 || number == 11 || (number >= 13 && number <= 19);
}

bool isPermanentlyResetDECMode(unsigned number) noexcept
{
    // Horizontal cursor coupling: the page is never wider than the window.
    return number == 60;
}

bool Modes::set(DECMode mode, bool enabled)
{
    auto const index = static_cast<unsigned>(mode);
    // Checked before the index is used, since both the frozen set and the word array are addressed
    // with it.
    KESTRANE_EXPECTS(index < DECModeCount);
    if (frozen(mode))
    {
        core::log::MessageBuilder(core::log::ErrorLog).append("Attempt to change frozen DEC mode {}. Ignoring.", mode);
        return false;
    }
    // Mode 71, for example, is bit 7 of word 1. The atomic or/and changes that bit alone, so
    // readers without the lock see the word's other modes undisturbed.
    auto const bit = uint64_t { 1 } << (index % 64);
    if (enabled)
        _dec[index / 64].fetch_or(bit);
    else
        _dec[index / 64].fetch_and(~bit);
    return true;
}

void Modes::set(AnsiMode mode, bool enabled) noexcept
{
    // The mode's number is itself the bit position, so Insert (4) is 0x10. The highest, 20, fits
    // the 32-bit word.
    auto const bit = uint32_t { 1 } << static_cast<unsigned>(mode);
    if (enabled)
        _ansi.fetch_or(bit);
    else
        _ansi.fetch_and(~bit);
}

void Modes::freeze(DECMode mode)
{
    // Batched rendering must stay changeable, so the request is dropped before the frozen set is
    // touched.
    if (mode == DECMode::BatchedRendering)
    {
        core::log::MessageBuilder(core::log::ErrorLog).append("Attempt to freeze batched rendering. Ignoring.");
        return;
    }
    KESTRANE_EXPECTS(static_cast<size_t>(mode) < DECModeCount);
    // Freezing keeps whatever value the mode has now, so a wanted value must be set beforehand.
    // Only clear() lifts it.
    _frozen.set(static_cast<size_t>(mode));
    if (!core::log::VtSessionLog.disabled)
        core::log::MessageBuilder(core::log::VtSessionLog)
            .append("Freezing {} DEC mode to permanently-{}.", mode, enabled(mode) ? "set" : "reset");
}

void Modes::save(std::span<DECMode const> modes)
{
    for (auto const mode: modes)
    {
        // The first save of a mode creates its empty stack here.
        auto& stack = _savedValues[mode];
        // With ten values stored, the eleventh save discards the first, and the newest ten stay in
        // order.
        if (stack.size() == MaxSavedModeValues)
            stack.erase(stack.begin());
        stack.push_back(enabled(mode));
    }
}

void Modes::restore(std::span<DECMode const> modes)
{
    for (auto const mode: modes)
    {
        auto entry = _savedValues.find(mode);
        // A mode with nothing saved keeps its current value; it is not reset.
        if (entry == _savedValues.end() || entry->second.empty())
            continue;
        // The newest value comes off first. It is consumed even when the mode is frozen and set()
        // refuses it, and a mode listed twice gives up two values.
        auto const value = entry->second.back();
        entry->second.pop_back();
        set(mode, value);
    }
}

void Modes::clear() noexcept
{
    // The words are stored directly because set() would refuse the frozen modes. Every mode ends
    // up off, so those wanted on have to be set again afterwards. Each word is cleared separately,
    // so a reader without the lock may see one cleared before another.
    _ansi.store(0);
    for (auto& word: _dec)
        word.store(0);
    _frozen.reset();
    _savedValues.clear();
}

} // namespace vtengine
