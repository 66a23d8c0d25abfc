#pragma once

// The terminal's modes: the DEC private modes, the four ANSI modes and the container that holds
// their values, their frozen set and their saved values.

#include <vtengine/vt/Function.h>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vtengine
{

// The DEC private modes; a value is the mode's bit index.
enum class DECMode : uint8_t
{
    UseApplicationCursorKeys = 0,
    DesignateCharsetUSASCII = 1,
    Columns132 = 2,
    SmoothScroll = 3,
    ReverseVideo = 4,
    MouseProtocolX10 = 5,
    MouseProtocolNormalTracking = 6,
    MouseProtocolHighlightTracking = 7,
    MouseProtocolButtonTracking = 8,
    MouseProtocolAnyEventTracking = 9,
    SaveCursor = 10,
    ExtendedAltScreen = 11,
    Origin = 12,
    AutoWrap = 13,
    PrinterExtend = 14,
    LeftRightMargin = 15,
    ShowToolbar = 16,
    BlinkingCursor = 17,
    VisibleCursor = 18,
    ShowScrollbar = 19,
    AllowColumns80to132 = 20,
    DebugLogging = 21,
    UseAlternateScreen = 22,
    BracketedPaste = 23,
    FocusTracking = 24,
    NoSixelScrolling = 25,
    UsePrivateColorRegisters = 26,
    ApplicationKeypad = 27,
    AutoRepeat = 28,
    BackarrowKey = 29,
    PageCursorCoupling = 30,
    MouseExtended = 31,
    MouseSGR = 32,
    MouseURXVT = 33,
    MouseSGRPixels = 34,
    MouseAlternateScroll = 35,
    BatchedRendering = 36,
    Unicode = 37,
    TextReflow = 38,
    MousePassiveTracking = 39,
    ReportGridCellSelection = 40,
    ReportColorPaletteUpdated = 41,
    SemanticBlockProtocol = 42,
    SixelCursorNextToGraphic = 43,
    Win32InputMode = 44,
    PrintFormFeed = 45,
    HebrewKeyboardMapping = 46,
    NationalReplacementCharacterSet = 47,
    HorizontalCursorCoupling = 48,
    ReverseWraparound = 49,
    ReverseWraparoundExtended = 50,
    RightToLeftMode = 51,
    HebrewEncodingMode = 52,
    GreekKeyboardMapping = 53,
    VerticalCursorCoupling = 54,
    KeyboardUsageMode = 55,
    TransmitRateLimiting = 56,
    KeyPositionMode = 57,
    RightToLeftCopyMode = 58,
    CRTSaveMode = 59,
    AutoResizeMode = 60,
    ModemControlMode = 61,
    AutoAnswerbackMode = 62,
    ConcealAnswerbackMode = 63,
    NullMode = 64,
    HalfDuplexMode = 65,
    SecondaryKeyboardLanguageMode = 66,
    OverscanMode = 67,
    NoClearScreenOnColumnChange = 68,
    OptionalAltScreen = 69,
    MoreFix = 70,
    InBandWindowResize = 71,
    PasteMimeNotifications = 72,
};

inline constexpr size_t DECModeCount = 73;

// Each mode keeps at most this many saved values (XTSAVE); a further save drops the oldest, so a
// program that saves in a loop cannot grow the terminal's memory.
inline constexpr size_t MaxSavedModeValues = 10;

// The ANSI modes; a value is the mode's number.
enum class AnsiMode : uint8_t
{
    KeyboardAction = 2,
    Insert = 4,
    SendReceive = 12,
    AutomaticNewLine = 20,
};

// The enumerator's name; empty for a value beyond the last mode.
[[nodiscard]] std::string_view decModeName(DECMode mode) noexcept;
// The name of one of the four ANSI modes; empty for any other value.
[[nodiscard]] std::string_view ansiModeName(AnsiMode mode) noexcept;

// The mode a DEC private mode number selects, or nothing for a number the terminal does not know.
[[nodiscard]] std::optional<DECMode> decModeFromNumber(unsigned number) noexcept;
// The number the program sends for the mode.
[[nodiscard]] unsigned decModeNumber(DECMode mode) noexcept;
// One of the four ANSI modes by its number, or nothing.
[[nodiscard]] std::optional<AnsiMode> ansiModeFromNumber(unsigned number) noexcept;

// Whether a terminal at the conformance level has the mode: DECLRMM came with the VT420, mode 95
// with the VT510; every other mode is there at every level.
[[nodiscard]] bool decModeAvailable(DECMode mode, VTType level) noexcept;

// The status a mode report (DECRQM) gives a mode.
enum class ModeStatus : uint8_t
{
    NotRecognized = 0,
    Set = 1,
    Reset = 2,
    PermanentlySet = 3,
    PermanentlyReset = 4,
};

// ANSI mode numbers the terminal reports as permanently reset (functions it never performs).
[[nodiscard]] bool isPermanentlyResetAnsiMode(unsigned number) noexcept;
// DEC mode numbers the terminal reports as permanently reset.
[[nodiscard]] bool isPermanentlyResetDECMode(unsigned number) noexcept;

// The values of the modes. The mode bits are atomics so that input encoding and rendering may read
// them without the terminal's state lock; everything else changes only under that lock.
class Modes
{
  public:
    Modes() = default;
    Modes(Modes const&) = delete;
    Modes& operator=(Modes const&) = delete;

    // False, with a log line, when the mode is frozen.
    bool set(DECMode mode, bool enabled);
    void set(AnsiMode mode, bool enabled) noexcept;
    void freeze(DECMode mode);

    [[nodiscard]] bool enabled(DECMode mode) const noexcept
    {
        auto const index = static_cast<unsigned>(mode);
        return ((_dec[index / 64].load(std::memory_order_relaxed) >> (index % 64)) & 1u) != 0;
    }
    [[nodiscard]] bool enabled(AnsiMode mode) const noexcept
    {
        return ((_ansi.load(std::memory_order_relaxed) >> static_cast<unsigned>(mode)) & 1u) != 0;
    }
    [[nodiscard]] bool frozen(DECMode mode) const noexcept { return _frozen.test(static_cast<size_t>(mode)); }
    [[nodiscard]] uint32_t ansiModeWord() const noexcept { return _ansi.load(std::memory_order_relaxed); }
    // The bits of the DEC modes 64 * index on, by their bit index: one load tests several of them.
    [[nodiscard]] uint64_t decModeWord(size_t index) const noexcept { return _dec[index].load(std::memory_order_relaxed); }

    // XTSAVE and XTRESTORE: one stack of saved values per mode.
    void save(std::span<DECMode const> modes);
    void restore(std::span<DECMode const> modes);

    // Every bit, the frozen set and the saved values cleared (a hard reset's first step).
    void clear() noexcept;

  private:
    std::atomic<uint32_t> _ansi { 0 };
    std::array<std::atomic<uint64_t>, 2> _dec {};
    std::bitset<DECModeCount> _frozen {};
    std::map<DECMode, std::vector<bool>> _savedValues;
};

} // namespace vtengine

template <>
struct fmt::formatter<vtengine::DECMode>: fmt::formatter<std::string_view>
{
    auto format(vtengine::DECMode mode, format_context& ctx) const
    {
        auto const name = vtengine::decModeName(mode);
        if (!name.empty())
            return fmt::formatter<std::string_view>::format(name, ctx);
        return fmt::format_to(ctx.out(), "({})", static_cast<unsigned>(mode));
    }
};

template <>
struct fmt::formatter<vtengine::AnsiMode>: fmt::formatter<std::string_view>
{
    auto format(vtengine::AnsiMode mode, format_context& ctx) const
    {
        auto const name = vtengine::ansiModeName(mode);
        if (!name.empty())
            return fmt::formatter<std::string_view>::format(name, ctx);
        return fmt::format_to(ctx.out(), "({})", static_cast<unsigned>(mode));
    }
};
