// OSC colour handlers: set, query and reset the indexed and special colours (OSC 4, 5, 104, 105)
// and the dynamic colours (OSC 10-19, 110-119) of the Terminal's current palette.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

namespace vtengine
{

namespace
{

// How an OSC 4 or OSC 5 index names a palette slot.
struct IndexMapping
{
    // The OSC number written into the reply to a query.
    unsigned code;
    unsigned resetCount; // the indexes a full reset walks
    // Gives the position in the palette's entries, or nothing for an index that names no colour. A
    // plain function pointer is enough since the lambdas below capture nothing.
    std::optional<size_t> (*slot)(uint32_t index);
};

// The reset count 261 covers the indexes 0 to 260. Those from PaletteIndexedColors on are moved up
// by 8, so 260 lands in slot 268, and the 8 slots skipped cannot be reached by index.
constexpr auto Osc4Mapping = IndexMapping { 4, 261, [](uint32_t index) -> std::optional<size_t> {
                                               if (index < PaletteIndexedColors)
                                                   return index;
                                               if (index <= 260)
                                                   return size_t { index } + 8; // the special colours 0-4
                                               return std::nullopt;
                                           } };

// Indexes 0 to 4 count from PaletteSpecialOffset; 5 and above name nothing.
constexpr auto Osc5Mapping = IndexMapping { 5, 5, [](uint32_t index) -> std::optional<size_t> {
                                               if (index <= 4)
                                                   return size_t { index } + PaletteSpecialOffset;
                                               return std::nullopt;
                                           } };

// Only the value 5 selects the special colours. Everything else, 105 included, gets the OSC 4
// mapping, so the reset handler too must be given 5 to mean them.
IndexMapping const& mappingFor(unsigned code) noexcept
{
    return code == 5 ? Osc5Mapping : Osc4Mapping;
}

// The pieces of a payload split at ';'; an empty payload has none.
template <typename Visit>
void forEachPiece(std::string_view payload, Visit&& visit)
{
    // Without this test the loop would visit one empty piece for an empty payload.
    if (payload.empty())
        return;
    while (true)
    {
        auto const end = payload.find(';');
        // The visitor returns false to stop, and the remaining pieces are then not looked at. A
        // trailing ';' still yields a last, empty piece: "1;" gives "1" and "".
        if (!visit(payload.substr(0, end)))
            return;
        if (end == std::string_view::npos)
            return;
        payload.remove_prefix(end + 1);
    }
}

// A non-empty decimal index that fits 32 bits, mapped to its slot.
std::optional<size_t> slotOf(std::string_view piece, IndexMapping const& mapping) noexcept
{
    // Signs, spaces and trailing letters are refused here; from_chars alone would accept "12x" as
    // 12 and stop at the letter.
    if (piece.empty() || piece.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    uint32_t index = 0;
    auto const [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), index);
    // Catches a number too large for 32 bits: 4294967296 is out of range and yields no slot
    // instead of wrapping to 0.
    if (error != std::errc {} || end != piece.data() + piece.size())
        return std::nullopt;
    return mapping.slot(index);
}

// Each channel is doubled from two hex digits to four: times 257 turns 0x80 into 8080 and 0xff
// into ffff, so full intensity stays full.
std::string colorText(RGBColor color)
{
    return fmt::format("rgb:{:04x}/{:04x}/{:04x}", color.red * 257, color.green * 257, color.blue * 257);
}

using DynamicColor = std::variant<std::monostate, RGBColor*, CellColorRef*>;

// The palette field a dynamic colour code (10-19) names; nothing for 15, 16 and 18.
DynamicColor dynamicColor(ColorPalette& palette, unsigned code) noexcept
{
    // The pointers refer into the palette passed in and are good only as long as it lives. Codes
    // outside 10 to 19 also end in the default and name nothing.
    switch (code)
    {
        case 10: return &palette.defaultForeground;
        case 11: return &palette.defaultBackground;
        case 12: return &palette.cursorColor;
        case 13: return &palette.mouseForeground;
        case 14: return &palette.mouseBackground;
        case 17: return &palette.selectionColors.background;
        case 19: return &palette.selectionColors.foreground;
        default: return std::monostate {};
    }
}

// A colour that refers to the cell has no single value, but a query must answer with one, so the
// palette's default foreground or background stands in for it.
RGBColor resolved(ColorPalette const& palette, CellColorRef const& color) noexcept
{
    switch (color.kind)
    {
        case CellColorRef::Kind::Stored: return color.color;
        case CellColorRef::Kind::CellForeground: return palette.defaultForeground;
        case CellColorRef::Kind::CellBackground: return palette.defaultBackground;
    }
    return color.color;
}

} // namespace

// For "1;?;2;rgb:ff/00/00" the colour of index 1 is reported, then index 2 is set. The first bad
// piece ends the walk with Invalid, but the pairs before it stay applied. An index left without a
// colour at the end has no effect and is no error.
ApplyResult Screen::setOrQueryIndexedColors(std::string_view payload, unsigned code)
{
    auto const& mapping = mappingFor(code);
    auto& palette = _terminal.colorPalette();
    auto result = ApplyResult::Ok;
    // Pieces alternate: an index, then its colour or "?". A plain value with a "none" mark rather
    // than an optional, which GCC's optimiser takes for read before it is set.
    constexpr auto NoSlot = std::numeric_limits<size_t>::max();
    auto pendingSlot = NoSlot;
    auto pendingIndex = std::string_view {};
    forEachPiece(payload, [&](std::string_view piece) {
        // No pending slot means that this piece is an index; otherwise it is the value for the
        // slot kept from the piece before.
        if (pendingSlot == NoSlot)
        {
            pendingSlot = slotOf(piece, mapping).value_or(NoSlot);
            pendingIndex = piece;
            if (pendingSlot == NoSlot)
                result = ApplyResult::Invalid;
            return pendingSlot != NoSlot;
        }
        // Taking the slot also clears it, which makes the next piece an index again.
        auto const slot = std::exchange(pendingSlot, NoSlot);
        if (piece == "?")
        {
            // The index goes back as the text received, so "007" is answered as "007".
            reply(fmt::format("\x1b]{};{};{}\x1b\\", mapping.code, pendingIndex, colorText(palette.entries[slot])));
            return true;
        }
        auto const color = parseColor(piece);
        if (!color)
        {
            result = ApplyResult::Invalid;
            return false;
        }
        palette.entries[slot] = *color;
        return true;
    });
    return result;
}

// The first piece belongs to the given code and each further piece to the next one: "?;?" with
// code 10 reports the foreground and then the background. Colours set before a bad piece stay set.
ApplyResult Screen::setOrQueryDynamicColors(std::string_view payload, unsigned code)
{
    auto& palette = _terminal.colorPalette();
    auto result = ApplyResult::Ok;
    forEachPiece(payload, [&](std::string_view piece) {
        // Pieces beyond code 19 are dropped without turning the result into Invalid.
        if (code > 19)
            return false;
        // The code advances before the piece is judged, so an empty piece or a code without a
        // colour still uses up its place: ";?" from 10 leaves the foreground alone and reports 11.
        auto const target = dynamicColor(palette, code++);
        if (piece.empty() || std::holds_alternative<std::monostate>(target))
            return true;
        if (piece == "?")
        {
            auto const color = std::holds_alternative<RGBColor*>(target) ? *std::get<RGBColor*>(target)
                                                                          : resolved(palette, *std::get<CellColorRef*>(target));
            // The code has already moved on to the next piece, hence the step back by one.
            reply(fmt::format("\x1b]{};{}\x1b\\", code - 1, colorText(color)));
            return true;
        }
        auto const color = parseColor(piece);
        if (!color)
        {
            result = ApplyResult::Invalid;
            return false;
        }
        if (std::holds_alternative<RGBColor*>(target))
            *std::get<RGBColor*>(target) = *color;
        else
            *std::get<CellColorRef*>(target) = *color;
        return true;
    });
    return result;
}

// An empty payload resets all indexes of the mapping, otherwise just those listed. A bad index
// stops the walk with Invalid, and the resets before it remain.
ApplyResult Screen::resetIndexedColors(std::string_view payload, unsigned code)
{
    auto const& mapping = mappingFor(code);
    auto& palette = _terminal.colorPalette();
    auto const& defaults = _terminal.defaultColorPalette();
    if (payload.empty())
    {
        // For OSC 4 this walk runs through index 260 and so restores the special colours as well;
        // for OSC 5 it restores only those.
        for (uint32_t index = 0; index < mapping.resetCount; ++index)
            if (auto const slot = mapping.slot(index))
                palette.entries[*slot] = defaults.entries[*slot];
        return ApplyResult::Ok;
    }
    auto result = ApplyResult::Ok;
    forEachPiece(payload, [&](std::string_view piece) {
        auto const slot = slotOf(piece, mapping);
        if (!slot)
        {
            result = ApplyResult::Invalid;
            return false;
        }
        palette.entries[*slot] = defaults.entries[*slot];
        return true;
    });
    return result;
}

// The reset codes lie 100 above the codes that set, so 112 restores what 12 changes. A code that
// names no colour, such as 115, does nothing.
void Screen::resetDynamicColor(unsigned code)
{
    // A copy, because dynamicColor needs a palette it may hand out writable pointers into. It must
    // live until the assignments below have read through the source pointer.
    auto defaults = _terminal.defaultColorPalette();
    auto const target = dynamicColor(_terminal.colorPalette(), code - 100);
    auto const source = dynamicColor(defaults, code - 100);
    // Both variants come from the same code and so hold the same alternative; testing the target
    // is enough for the std::get on the source.
    if (std::holds_alternative<RGBColor*>(target))
        *std::get<RGBColor*>(target) = *std::get<RGBColor*>(source);
    else if (std::holds_alternative<CellColorRef*>(target))
        *std::get<CellColorRef*>(target) = *std::get<CellColorRef*>(source);
}

} // namespace vtengine
