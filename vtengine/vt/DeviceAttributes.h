#pragma once

#include <vtengine/vt/Function.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>

namespace vtengine
{

// Features a terminal lists after its class code in the primary device-attributes reply (DA1);
// the comment gives the code each one is reported as.
enum class DeviceAttributes : uint32_t
{
    None = 0,
    Columns132 = 0x1,                       // 1
    Printer = 0x2,                          // 2
    SelectiveErase = 0x4,                   // 6
    UserDefinedKeys = 0x8,                  // 8
    NationalReplacementCharacterSets = 0x10, // 9
    TechnicalCharacters = 0x20,             // 15
    AnsiColor = 0x40,                       // 22
    AnsiTextLocator = 0x80,                 // 29
    SixelGraphics = 0x100,                  // 4
    RectangularEditing = 0x200,             // 28
    Windowing = 0x400,                      // 18
    CaptureScreenBuffer = 0x800,            // 314
    ClipboardExtension = 0x1000,            // 52
    ImageMessageProtocol = 0x2000,          // 90
    StatusDisplay = 0x4000,                 // 11
    HorizontalScrolling = 0x8000,           // 21
    TextMacros = 0x10000,                   // 32
    SoftCharacterSet = 0x20000,             // 7
    RegisGraphics = 0x40000,                // 3
};

[[nodiscard]] constexpr DeviceAttributes operator|(DeviceAttributes a, DeviceAttributes b) noexcept
{
    return static_cast<DeviceAttributes>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

[[nodiscard]] constexpr DeviceAttributes operator&(DeviceAttributes a, DeviceAttributes b) noexcept
{
    return static_cast<DeviceAttributes>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}

[[nodiscard]] constexpr DeviceAttributes operator~(DeviceAttributes a) noexcept
{
    return static_cast<DeviceAttributes>(~static_cast<uint32_t>(a));
}

[[nodiscard]] constexpr bool contains(DeviceAttributes set, DeviceAttributes feature) noexcept
{
    return (set & feature) == feature;
}

// The DA level of a model: 1 for the VT100, 2 for the VT2xx, 3 for the VT3xx, 4 for the VT420, 5 for
// the VT5xx models.
[[nodiscard]] constexpr int deviceAttributeLevel(VTType type) noexcept
{
    switch (type)
    {
        case VTType::VT220:
        case VTType::VT240: return 2;
        case VTType::VT330:
        case VTType::VT340:
        case VTType::VT320: return 3;
        case VTType::VT420: return 4;
        case VTType::VT510:
        case VTType::VT520:
        case VTType::VT525: return 5;
        default: return 1;
    }
}

// The features with those removed that the given model's DA level does not report.
[[nodiscard]] DeviceAttributes maskDeviceAttributes(DeviceAttributes features, VTType level) noexcept;

// The DA1 codes of the features present, joined with ';' in ascending order of the codes.
[[nodiscard]] std::string deviceAttributeCodes(DeviceAttributes features);

// The enumerator names of the features present, joined with ','.
[[nodiscard]] std::string to_string(DeviceAttributes features);

} // namespace vtengine

template <>
struct fmt::formatter<vtengine::DeviceAttributes>: fmt::formatter<std::string_view>
{
    auto format(vtengine::DeviceAttributes features, format_context& ctx) const
    {
        return fmt::formatter<std::string_view>::format(vtengine::to_string(features), ctx);
    }
};
