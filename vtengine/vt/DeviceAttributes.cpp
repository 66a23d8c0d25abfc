/*
 * Turns a set of feature bits into the DA1 code list or a list of names, and trims the set for a
 * terminal model. Three constant tables drive this: each function loops over one table and tests
 * or clears the bit of each row, so the row order is also the output order. For a reply that suits
 * a model, maskDeviceAttributes() has to run before deviceAttributeCodes(), which does not look at
 * the model.
 */
#include <vtengine/vt/DeviceAttributes.h>

#include <array>
#include <string_view>
#include <utility>

namespace vtengine
{

namespace
{

    using enum DeviceAttributes;

    // Ascending by code: the order of the DA1 list.
    constexpr std::array<std::pair<DeviceAttributes, unsigned>, 19> CodesInOrder { {
        { Columns132, 1 },
        { Printer, 2 },
        { RegisGraphics, 3 },
        { SixelGraphics, 4 },
        { SelectiveErase, 6 },
        { SoftCharacterSet, 7 },
        { UserDefinedKeys, 8 },
        { NationalReplacementCharacterSets, 9 },
        { StatusDisplay, 11 },
        { TechnicalCharacters, 15 },
        { Windowing, 18 },
        { HorizontalScrolling, 21 },
        { AnsiColor, 22 },
        { RectangularEditing, 28 },
        { AnsiTextLocator, 29 },
        { TextMacros, 32 },
        { ClipboardExtension, 52 },
        { ImageMessageProtocol, 90 },
        { CaptureScreenBuffer, 314 },
    } };

    // This order is neither that of the codes nor that of the bits, and to_string() follows it:
    // Columns132 | AnsiColor prints "AnsiColor,Columns132", whereas the code list for the same set
    // reads "1;22".
    constexpr std::array<std::pair<DeviceAttributes, std::string_view>, 19> Names { {
        { AnsiColor, "AnsiColor" },
        { AnsiTextLocator, "AnsiTextLocator" },
        { Columns132, "Columns132" },
        { NationalReplacementCharacterSets, "NationalReplacementCharacterSets" },
        { Printer, "Printer" },
        { RectangularEditing, "RectangularEditing" },
        { SelectiveErase, "SelectiveErase" },
        { SixelGraphics, "SixelGraphics" },
        { TechnicalCharacters, "TechnicalCharacters" },
        { UserDefinedKeys, "UserDefinedKeys" },
        { Windowing, "Windowing" },
        { CaptureScreenBuffer, "CaptureScreenBuffer" },
        { ClipboardExtension, "ClipboardExtension" },
        { ImageMessageProtocol, "ImageMessageProtocol" },
        { StatusDisplay, "StatusDisplay" },
        { HorizontalScrolling, "HorizontalScrolling" },
        { TextMacros, "TextMacros" },
        { SoftCharacterSet, "SoftCharacterSet" },
        { RegisGraphics, "RegisGraphics" },
    } };

    // A feature is dropped from the reply of models whose DA level is at least the row's.
    constexpr std::array<std::pair<DeviceAttributes, int>, 6> LevelFilter { {
        { StatusDisplay, 3 },
        { RectangularEditing, 4 },
        { SelectiveErase, 5 },
        { UserDefinedKeys, 5 },
        { TechnicalCharacters, 5 },
        { TextMacros, 5 },
    } };

} // namespace

DeviceAttributes maskDeviceAttributes(DeviceAttributes features, VTType level) noexcept
{
    auto const da = deviceAttributeLevel(level);
    // For a VT420 the level is 4, so StatusDisplay (3) and RectangularEditing (4) are cleared
    // while the four rows of level 5 stay; a VT100 or VT220 loses nothing.
    for (auto const& [feature, rowLevel]: LevelFilter)
        if (da >= rowLevel)
            features = features & ~feature;
    return features;
}

std::string deviceAttributeCodes(DeviceAttributes features)
{
    std::string out;
    for (auto const& [feature, code]: CodesInOrder)
    {
        if (!contains(features, feature))
            continue;
        // Testing the output rather than the row index keeps skipped leading rows from leaving a
        // separator at the front; an empty set gives an empty string.
        if (!out.empty())
            out += ';';
        fmt::format_to(std::back_inserter(out), "{}", code);
    }
    return out;
}

std::string to_string(DeviceAttributes features)
{
    std::string out;
    for (auto const& [feature, name]: Names)
    {
        if (!contains(features, feature))
            continue;
        if (!out.empty())
            out += ',';
        out += name;
    }
    return out;
}

} // namespace vtengine
