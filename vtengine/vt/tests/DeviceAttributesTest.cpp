/*
 * Pins down the device attribute flags and the character set tables. A flag set is first masked by
 * the terminal level and then written as a semicolon-separated code list, while formatting it as
 * text gives comma-separated names. The character set tests look up a table by its id and index it
 * with a 7-bit code to get the code point. Expected values are spelled out in full, so a new flag
 * or a changed table entry has to be reflected here.
 */
#include <vtengine/vt/Charsets.h>
#include <vtengine/vt/DeviceAttributes.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

using namespace vtengine;

namespace
{

// The 19 lowest bits are set, one for each code in the full list expected below.
constexpr auto AllFeatures = static_cast<DeviceAttributes>(0x7FFFF);

} // namespace

TEST(DeviceAttributes, CodesAreListedInAscendingOrder)
{
    using enum DeviceAttributes;
    // The order comes from the code numbers, not from the order in which the flags are combined.
    EXPECT_EQ(deviceAttributeCodes(Columns132 | RegisGraphics | CaptureScreenBuffer), "1;3;314");
    EXPECT_EQ(deviceAttributeCodes(None), "");
    EXPECT_EQ(deviceAttributeCodes(AllFeatures), "1;2;3;4;6;7;8;9;11;15;18;21;22;28;29;32;52;90;314");
}

TEST(DeviceAttributes, MaskedByConformanceLevel)
{
    // The set the screen starts from with the Image Message Protocol on: everything but Printer.
    auto const features = AllFeatures & ~DeviceAttributes::Printer;
    struct Case
    {
        VTType level;
        std::string_view codes;
    };
    // Higher levels lose more codes: 11 goes from VT320, VT330 and VT340 on, 28 as well at VT420,
    // and 6, 8, 15 and 32 too from VT510 on. The value 200 names no level and, like VT100, masks
    // nothing.
    for (auto const& [level, expected]: {
             Case { VTType::VT100, "1;3;4;6;7;8;9;11;15;18;21;22;28;29;32;52;90;314" },
             Case { VTType::VT220, "1;3;4;6;7;8;9;11;15;18;21;22;28;29;32;52;90;314" },
             Case { VTType::VT240, "1;3;4;6;7;8;9;11;15;18;21;22;28;29;32;52;90;314" },
             Case { VTType::VT330, "1;3;4;6;7;8;9;15;18;21;22;28;29;32;52;90;314" },
             Case { VTType::VT340, "1;3;4;6;7;8;9;15;18;21;22;28;29;32;52;90;314" },
             Case { VTType::VT320, "1;3;4;6;7;8;9;15;18;21;22;28;29;32;52;90;314" },
             Case { VTType::VT420, "1;3;4;6;7;8;9;15;18;21;22;29;32;52;90;314" },
             Case { VTType::VT510, "1;3;4;7;9;18;21;22;29;52;90;314" },
             Case { VTType::VT520, "1;3;4;7;9;18;21;22;29;52;90;314" },
             Case { VTType::VT525, "1;3;4;7;9;18;21;22;29;52;90;314" },
             Case { static_cast<VTType>(200), "1;3;4;6;7;8;9;11;15;18;21;22;28;29;32;52;90;314" },
         })
    {
        EXPECT_EQ(deviceAttributeCodes(maskDeviceAttributes(features, level)), expected)
            << static_cast<int>(level);
    }
}

TEST(DeviceAttributes, TextForm)
{
    using enum DeviceAttributes;
    // Names follow a fixed order of their own, neither that of the operands nor that of the codes:
    // RegisGraphics has code 3 but comes last.
    EXPECT_EQ(fmt::format("{}", RegisGraphics | AnsiColor | Windowing), "AnsiColor,Windowing,RegisGraphics");
    EXPECT_EQ(fmt::format("[{}]", None), "[]");
    EXPECT_EQ(to_string(AllFeatures),
              "AnsiColor,AnsiTextLocator,Columns132,NationalReplacementCharacterSets,Printer,RectangularEditing,"
              "SelectiveErase,SixelGraphics,TechnicalCharacters,UserDefinedKeys,Windowing,CaptureScreenBuffer,"
              "ClipboardExtension,ImageMessageProtocol,StatusDisplay,HorizontalScrolling,TextMacros,"
              "SoftCharacterSet,RegisGraphics");
}

TEST(Charsets, Mappings)
{
    struct Case
    {
        CharsetId set;
        char32_t code;
        char32_t codePoint;
    };
    // The Latin-1 supplement adds 0x80 to printable codes, so 'A' (0x41) gives 0xC1, but it maps
    // the control code 0x1B to 0, where USASCII keeps it. Special leaves '_' unchanged although it
    // replaces the neighbouring '`'.
    for (auto const& [set, code, codePoint]: {
             Case { CharsetId::British, '#', 0xA3 },
             Case { CharsetId::Special, 'q', 0x2500 },
             Case { CharsetId::Special, 'x', 0x2502 },
             Case { CharsetId::Special, '`', 0x25C6 },
             Case { CharsetId::Special, '~', 0xB7 },
             Case { CharsetId::Special, '_', '_' },
             Case { CharsetId::Technical, '!', 0x23B7 },
             Case { CharsetId::Technical, '~', 0x223C },
             Case { CharsetId::Technical, 'A', 0x391 },
             Case { CharsetId::Swiss, '_', 0xE8 },
             Case { CharsetId::Dutch, '|', 'f' },
             Case { CharsetId::German, '~', 0xDF },
             Case { CharsetId::IsoLatin1Supplemental, 'A', 0xC1 },
             Case { CharsetId::IsoLatin1Supplemental, ' ', 0xA0 },
             Case { CharsetId::IsoLatin1Supplemental, '~', 0xFE },
             Case { CharsetId::IsoLatin1Supplemental, 0x1B, 0 },
             Case { CharsetId::USASCII, 0x1B, 0x1B },
         })
    {
        auto const* table = charsetMapping(set);
        // Must stop the test on null, since the next line dereferences the table.
        ASSERT_NE(table, nullptr);
        EXPECT_EQ((*table)[code], codePoint) << int(set) << " " << int(code);
    }
    // Ids run from 0 to 13, so 14 is the first without a table and gives null.
    EXPECT_EQ(charsetMapping(static_cast<CharsetId>(14)), nullptr);
}

TEST(Charsets, EverySetDropsDelAndBritishChangesOnlyThePound)
{
    for (int id = 0; id <= 13; ++id)
        EXPECT_EQ((*charsetMapping(static_cast<CharsetId>(id)))[0x7F], 0u) << id;

    auto const& british = *charsetMapping(CharsetId::British);
    auto const& ascii = *charsetMapping(CharsetId::USASCII);
    // Stops short of 0x7F, which maps to 0 in these tables and not to itself.
    for (char32_t code = 0; code < 0x7F; ++code)
    {
        EXPECT_EQ(ascii[code], code);
        EXPECT_EQ(british[code], code == '#' ? 0xA3 : code);
    }
}
