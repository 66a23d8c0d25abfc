/*
 * Turns cell and line flags into readable names, and a cell's graphics attributes into an SGR
 * escape sequence. Constant tables drive the work, so a flag without an entry stays out of the
 * output. For SGR, sgrSequence seeds a string and passes it to appendSgrFlags, which adds the
 * flags in table order and then calls appendSgrColor for each colour. That growing string is the
 * state the steps share: whether it is empty decides if the next item gets a separator.
 */
#include <vtengine/grid/CellFlags.h>

#include <array>
#include <utility>

namespace vtengine
{

namespace
{

constexpr std::array<std::pair<CellFlag, std::string_view>, 22> CellFlagNames = { {
    { CellFlag::None, "None" },
    { CellFlag::Bold, "Bold" },
    { CellFlag::Faint, "Faint" },
    { CellFlag::Italic, "Italic" },
    { CellFlag::Underline, "Underline" },
    { CellFlag::Blinking, "Blinking" },
    { CellFlag::Inverse, "Inverse" },
    { CellFlag::Hidden, "Hidden" },
    { CellFlag::CrossedOut, "CrossedOut" },
    { CellFlag::DoublyUnderlined, "DoublyUnderlined" },
    { CellFlag::CurlyUnderlined, "CurlyUnderlined" },
    { CellFlag::DottedUnderline, "DottedUnderline" },
    { CellFlag::DashedUnderline, "DashedUnderline" },
    { CellFlag::Framed, "Framed" },
    { CellFlag::Encircled, "Encircled" },
    { CellFlag::Overline, "Overline" },
    { CellFlag::RapidBlinking, "RapidBlinking" },
    { CellFlag::CharacterProtected, "CharacterProtected" },
    { CellFlag::WideCharContinuation, "WideCharContinuation" },
    { CellFlag::CharacterProtectedISO, "CharacterProtectedISO" },
    { CellFlag::MulticellContinuation, "MulticellContinuation" },
    { CellFlag::WrapPadding, "WrapPadding" },
} };

// Indexed by bit position, so the order must follow the LineFlag values: entry 3 names 1 << 3 =
// 0x8, OutputStart.
constexpr std::array<std::string_view, 10> LineFlagNames = {
    "Wrappable", "Wrapped", "Marked", "OutputStart", "DoubleWidth",
    "DoubleHeightTop", "DoubleHeightBottom", "CommandEnd", "PromptEnd", "UserMark",
};

// A non-zero subParameter is joined to the code with a colon, so code 4 with subParameter 3 is
// written as "4:3".
struct SgrFlagItem
{
    CellFlag flag;
    int code;
    int subParameter; // 0: none
};

// The order in which flags are written.
constexpr std::array<SgrFlagItem, 15> SgrFlagItems = { {
    { CellFlag::Bold, 1, 0 },
    { CellFlag::Faint, 2, 0 },
    { CellFlag::Italic, 3, 0 },
    { CellFlag::Underline, 4, 0 },
    { CellFlag::DoublyUnderlined, 4, 2 },
    { CellFlag::CurlyUnderlined, 4, 3 },
    { CellFlag::DottedUnderline, 4, 4 },
    { CellFlag::DashedUnderline, 4, 5 },
    { CellFlag::Blinking, 5, 0 },
    { CellFlag::RapidBlinking, 6, 0 },
    { CellFlag::Inverse, 7, 0 },
    { CellFlag::Hidden, 8, 0 },
    { CellFlag::CrossedOut, 9, 0 },
    { CellFlag::Framed, 51, 0 },
    { CellFlag::Overline, 53, 0 },
} };

std::string_view separatorFor(std::string const& text) noexcept
{
    return text.empty() ? std::string_view {} : std::string_view { ";" };
}

} // namespace

std::string_view cellFlagName(CellFlag flag) noexcept
{
    // Compares the whole value instead of testing bits, so Bold | Italic (0x5) matches no entry
    // and gives the empty result.
    for (auto const& [value, name]: CellFlagNames)
        if (value == flag)
            return name;
    return {};
}

std::string lineFlagsText(LineFlag flags)
{
    std::string text;
    // Bits beyond the table are skipped. 0x3 gives "Wrappable,Wrapped", and no flags give an empty
    // string.
    for (size_t bit = 0; bit < LineFlagNames.size(); ++bit)
    {
        if (containsAny(flags, static_cast<LineFlag>(1u << bit)))
        {
            if (!text.empty())
                text += ',';
            text += LineFlagNames[bit];
        }
    }
    return text;
}

void appendSgrFlags(std::string& text, GraphicsAttributes const& attributes)
{
    for (auto const& item: SgrFlagItems)
    {
        if (!contains(attributes.flags, item.flag))
            continue;
        auto const separator = separatorFor(text);
        if (item.subParameter != 0)
            text += fmt::format("{}{}:{}", separator, item.code, item.subParameter);
        else
            text += fmt::format("{}{}", separator, item.code);
    }
    appendSgrColor(text, attributes.foregroundColor, SgrColorTarget::Foreground);
    appendSgrColor(text, attributes.backgroundColor, SgrColorTarget::Background);
    appendSgrColor(text, attributes.underlineColor, SgrColorTarget::Underline);
}

void appendSgrColor(std::string& text, Color color, SgrColorTarget target)
{
    // Written only together with an item, so a colour that adds nothing leaves no stray ";"
    // behind.
    auto const separator = separatorFor(text);
    auto const n = color.index();
    auto const extendedPrefix = target == SgrColorTarget::Foreground   ? 38
                                : target == SgrColorTarget::Background ? 48
                                                                       : 58;
    switch (color.type())
    {
        case ColorType::Bright:
            if (n > 7)
                return;
            // The underline colour has no short codes here, so bright colours 0 to 7 become
            // palette entries 8 to 15: bright 1 gives "58;5;9", but "91" as a foreground.
            if (target == SgrColorTarget::Underline)
                text += fmt::format("{}{};5;{}", separator, extendedPrefix, n + 8);
            else
                text += fmt::format("{}{}", separator, (target == SgrColorTarget::Foreground ? 90 : 100) + n);
            return;
        case ColorType::Indexed:
            // Index 1 is "31" as foreground and "41" as background; index 200 has no short code
            // and becomes "38;5;200".
            if (n < 8 && target != SgrColorTarget::Underline)
                text += fmt::format("{}{}", separator, (target == SgrColorTarget::Foreground ? 30 : 40) + n);
            else
                text += fmt::format("{}{};5;{}", separator, extendedPrefix, n);
            return;
        case ColorType::RGB: {
            auto const rgb = color.rgb();
            text += fmt::format("{}{};2;{};{};{}", separator, extendedPrefix, rgb.red, rgb.green, rgb.blue);
            return;
        }
        // Nothing is written for a default colour; in sgrSequence the leading reset already
        // restores it.
        case ColorType::Undefined:
        case ColorType::Default: return;
    }
}

std::string sgrSequence(GraphicsAttributes const& attributes)
{
    // The seed makes the text non-empty, so each later item gets its ";": bold with indexed
    // foreground 1 gives "\x1b[0;1;31m".
    std::string parameters = "0";
    appendSgrFlags(parameters, attributes);
    return fmt::format("\x1b[{}m", parameters);
}

} // namespace vtengine
