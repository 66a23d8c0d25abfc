// State reports: status strings (DECRQSS), cursor information (DECCIR), tab stops (DECTABSR), the
// user-preferred supplemental set (DECRQUPSS), rectangle checksums (DECRQCRA) and capabilities
// (XTGETTCAP).

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/SimpleStringCollector.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/Capabilities.h>
#include <vtengine/vt/Sequence.h>

#include <core/log/Category.h>
#include <core/log/MessageBuilder.h>
#include <support/Hex.h>

#include <fmt/format.h>

#include <array>
#include <string>

namespace vtengine
{

namespace
{

// The DECSCL level number of a conformance level.
unsigned conformanceLevelNumber(VTType level) noexcept
{
    // Levels not listed, VT100 among them, report 61.
    switch (level)
    {
        case VTType::VT220:
        case VTType::VT240: return 62;
        case VTType::VT330:
        case VTType::VT340:
        case VTType::VT320: return 63;
        case VTType::VT420: return 64;
        case VTType::VT510:
        case VTType::VT520:
        case VTType::VT525: return 65;
        default: return 61;
    }
}

// The final byte that designates a set in DECCIR's list.
char designatorOf(CharsetId id) noexcept
{
    switch (id)
    {
        case CharsetId::Special: return '0';
        case CharsetId::British: return 'A';
        case CharsetId::Dutch: return '4';
        case CharsetId::Finnish: return 'C';
        case CharsetId::French: return 'R';
        case CharsetId::FrenchCanadian: return 'Q';
        case CharsetId::German: return 'K';
        case CharsetId::NorwegianDanish: return 'E';
        case CharsetId::Spanish: return 'Z';
        case CharsetId::Swedish: return 'H';
        case CharsetId::Swiss: return '=';
        case CharsetId::Technical: return '>';
        // The same final byte as British: in DECCIR only the set's size bit, 94 or 96 characters,
        // tells the two apart.
        case CharsetId::IsoLatin1Supplemental: return 'A';
        case CharsetId::USASCII: break;
    }
    return 'B';
}

// The weights the checksum adds for a cell's attributes; Blinking and RapidBlinking share one.
struct AttributeWeight
{
    // One match is enough, so a cell that has both blinking flags still adds the weight once.
    CellFlag flags;
    uint16_t weight;
};

// A bold, underlined 'A' counts 65 + 16 + 128 = 209.
constexpr std::array<AttributeWeight, 6> ChecksumWeights { {
    { CellFlag::CharacterProtected, 4 },
    { CellFlag::Hidden, 8 },
    { CellFlag::Underline, 16 },
    { CellFlag::Inverse, 32 },
    { CellFlag::Blinking | CellFlag::RapidBlinking, 64 },
    { CellFlag::Bold, 128 },
} };

// Must name the same flags as the table above: fold() uses it to tell a plain blank from one with
// attributes, so a new row there needs its flag here.
constexpr CellFlag WeightedFlags = CellFlag::CharacterProtected | CellFlag::Hidden | CellFlag::Underline | CellFlag::Inverse
                                   | CellFlag::Blinking | CellFlag::RapidBlinking | CellFlag::Bold;

// XTCHECKSUM extension bits.
constexpr uint8_t ChecksumPositive = 1;      // the sum is not negated
constexpr uint8_t ChecksumNoAttributes = 2;  // attributes add no weight
constexpr uint8_t ChecksumBlanks = 4;        // every blank counts, and the full sum is reported
constexpr uint8_t ChecksumUnwritten = 8;     // cells without text count as blanks
constexpr uint8_t ChecksumCodepoints = 16;   // a cell counts its code point as it is

// The running sums of one checksum.
struct ChecksumState
{
    uint8_t mask = 0;
    // Sum over every cell that fold() does not skip, with the further code points of combined
    // characters; reported when ChecksumBlanks is set.
    uint32_t full = 0;
    // Sum without the plain empty cells that follow the first counted cell; reported when
    // ChecksumBlanks is not set.
    uint32_t kept = 0;
    // Starts true so that the first counted cell enters both sums even when it is blank; after
    // that it stays true only with ChecksumBlanks.
    bool countNextBlank = true;

    // Adds one cell to the sums. Call it in reading order, left to right and top to bottom,
    // because the first cell counted is treated differently from the later ones. The scratch
    // string is the caller's, so that its storage is reused from cell to cell.
    void fold(Line const& line, ColumnOffset column, std::u32string& scratch)
    {
        auto const count = std::min<unsigned>(line.codepointCountAt(column), MaxCodepointsPerCell);
        // Without either bit an empty cell leaves the state alone, so it does not use up the
        // special treatment of the first cell.
        if (count == 0 && (mask & (ChecksumBlanks | ChecksumUnwritten)) == 0)
            return;
        auto const first = count == 0 ? char32_t { 32 } : line.codepointAt(column);
        auto value = uint16_t { 32 };
        // By default Latin-1 is folded to 7 bits and anything else outside 32 to 255 counts as 27:
        // U+00E9 gives 0x69, U+20AC gives 27. Cutting a raw code point to 16 bits does not change
        // the result, as the reported sum is cut to 16 bits too.
        if (count != 0)
        {
            if ((mask & ChecksumCodepoints) != 0)
                value = static_cast<uint16_t>(first);
            else
                value = (first >= 32 && first <= 255) ? static_cast<uint16_t>(first & 0x7F) : uint16_t { 27 };
        }
        auto const flags = line.cellFlagsAt(column);
        if ((mask & ChecksumNoAttributes) == 0)
            for (auto const& row: ChecksumWeights)
                if (containsAny(flags, row.flags))
                    value = static_cast<uint16_t>(value + row.weight);
        // Only a cell that is both empty and plain is left out of the kept sum. A written space
        // has a code point and counts, and so does an empty cell with a weighted flag, even when
        // ChecksumNoAttributes left its value at 32.
        if (!countNextBlank && value == 32 && count == 0 && !containsAny(flags, WeightedFlags))
            full += value;
        else
        {
            full += value;
            kept += value;
            // Combining code points go into the full sum only, so they affect the report only
            // together with ChecksumBlanks.
            if (count > 1 && (mask & ChecksumCodepoints) == 0)
            {
                // The line appends to the string, so code points of an earlier cell must go first.
                scratch.clear();
                line.appendCodepoints(column, scratch);
                // Starts at 1 because the first code point is already part of the value.
                for (size_t i = 1; i < std::min<size_t>(scratch.size(), MaxCodepointsPerCell); ++i)
                    full += static_cast<uint32_t>(scratch[i]);
            }
        }
        countNextBlank = (mask & ChecksumBlanks) != 0;
    }
};

} // namespace

// {{{ DECRQSS

std::optional<std::string> Screen::requestStatusString(RequestStatusString selector) const
{
    // Each case builds the setting as the control that would restore it, without the introducer.
    // An empty result means that there is no setting to report, which hookDECRQSS() turns into the
    // failure reply.
    switch (selector)
    {
        case RequestStatusString::SGR: {
            // The leading 0 resets, so that the text played back as SGR does not add to attributes
            // already set.
            auto text = std::string("0");
            appendSgrFlags(text, _cursor.graphicsRendition);
            text += 'm';
            return text;
        }
        case RequestStatusString::DECSCL:
            // The second parameter is 0 for 8-bit controls and 1 for 7-bit ones: a VT420 with
            // 7-bit controls reports 64;1"p.
            return fmt::format("{};{}\"p", conformanceLevelNumber(_terminal.terminalId()), _terminal.eightBitControls() ? 0 : 1);
        case RequestStatusString::DECSCUSR: {
            // Holds the odd, blinking number of the shape; the steady form is the next even one.
            // Shape 3 without blinking gives 5 + 1 = 6.
            auto number = 1u;
            switch (_settings.cursorShape)
            {
                case 1: number = 7; break;
                case 2: number = 3; break;
                case 3: number = 5; break;
                default: break;
            }
            if (_settings.cursorDisplay != 1)
                ++number;
            return fmt::format("{} q", number);
        }
        case RequestStatusString::DECSCA:
            // DECSCA takes both 0 and 2 as unprotected; the report uses 2.
            return fmt::format("{}\"q", contains(_cursor.graphicsRendition.flags, CellFlag::CharacterProtected) ? 1 : 2);
        case RequestStatusString::DECSACE: return fmt::format("{}*x", _rectangularExtent ? 2 : 0);
        case RequestStatusString::DECELF: return fmt::format("{}+q", _enableLocalFunctions);
        case RequestStatusString::DECLFKC: return fmt::format("{}*}}", _localFunctionKeyControl);
        case RequestStatusString::DECSMKR: return fmt::format("{}+r", _modifierKeyReporting);
        case RequestStatusString::DECSTBM: return fmt::format("{};{}r", *_margin.vertical.from + 1, *_margin.vertical.to + 1);
        case RequestStatusString::DECSLRM:
            return fmt::format("{};{}s", *_margin.horizontal.from + 1, *_margin.horizontal.to + 1);
        case RequestStatusString::DECSLPP:
            // Page lengths below 24 have no DECSLPP form, since smaller parameters of that final
            // byte mean window operations.
            if (*pageSize().lines < 24)
            {
                core::log::MessageBuilder(core::log::ErrorLog)
                    .append("Cannot report the page length: {} lines are fewer than DECSLPP can set.", pageSize().lines);
                return std::nullopt;
            }
            return fmt::format("{}t", pageSize().lines);
        case RequestStatusString::DECSCPP: return fmt::format("{}$|", pageSize().columns);
        case RequestStatusString::DECSNLS: return fmt::format("{}*|", pageSize().lines);
        case RequestStatusString::DECSASD: {
            auto const display = static_cast<unsigned>(_terminal.activeStatusDisplay());
            if (display > 2)
                return std::nullopt;
            return fmt::format("{}$}}", display);
        }
        case RequestStatusString::DECSSDT: {
            auto const type = static_cast<unsigned>(_terminal.statusDisplayType());
            if (type > 2)
                return std::nullopt;
            return fmt::format("{}$~", type);
        }
    }
    return std::nullopt;
}

std::unique_ptr<ParserExtension> Screen::hookDECRQSS(Sequence const& sequence)
{
    // The completion runs when the data string ends, after this call has returned, so it holds its
    // own copy of the sequence. It also holds this screen, which must outlive the collector.
    return std::make_unique<SimpleStringCollector>([this, hooked = sequence](std::string_view text, bool) {
        auto const selector = statusStringSelector(text);
        if (!selector)
        {
            // Text that names no selector is logged and not answered here; the failure reply below
            // is for a known selector without a value to report.
            logUnsupportedString(hooked, text);
            return;
        }
        if (auto const setting = requestStatusString(*selector))
            reply(fmt::format("\x1bP1$r{}\x1b\\", *setting));
        else
            reply("\x1bP0$r\x1b\\");
    });
}

// }}}
// {{{ XTGETTCAP

std::unique_ptr<ParserExtension> Screen::hookXTGETTCAP(Sequence const& sequence)
{
    return std::make_unique<SimpleStringCollector>([this, hooked = sequence](std::string_view text, bool truncated) {
        auto undecodable = truncated;
        // The loop below eats up the text, so the log needs the whole string kept apart.
        auto const whole = text;
        // The last piece of a cut string may be cut itself: it is not answered.
        if (truncated)
            text = text.substr(0, text.rfind(';') == std::string_view::npos ? 0 : text.rfind(';'));
        // Each name gets a reply of its own, in the order asked: 544e;436f is answered for TN,
        // then for Co. A piece that does not decode is passed over and the rest are still
        // answered.
        while (!text.empty())
        {
            auto const end = text.find(';');
            auto const piece = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
            if (auto const name = support::decodeHexPairs(piece))
                reply(capabilities::answerCapabilityQuery(static_cast<capabilities::Database const&>(*this), *name));
            else
                undecodable = true;
        }
        // Logged once for the whole string, however many pieces failed.
        if (undecodable)
            logUnsupportedString(hooked, whole);
    });
}

// }}}
// {{{ DECRQPSR, DECRQUPSS

// DECCIR: position, rendition, flags and character sets of the cursor.
void Screen::reportCursorInformation()
{
    auto const& rendition = _cursor.graphicsRendition;
    auto const& charsets = _cursor.charsets;
    auto const bit = [](bool set, int value) { return set ? value : 0; };

    // Each flag group is sent as one printable character, '@' plus the bits: bold and inverse make
    // 1 + 8 = 9, which is 'I'.
    auto const renditionFlags = bit(contains(rendition.flags, CellFlag::Bold), 1) | bit(contains(rendition.flags, CellFlag::Underline), 2)
                                | bit(contains(rendition.flags, CellFlag::Blinking), 4) | bit(contains(rendition.flags, CellFlag::Inverse), 8);
    auto const attributeFlags = bit(contains(rendition.flags, CellFlag::CharacterProtected), 1);
    // GL differs from its locked set only while a single shift waits for its character. Comparing
    // the two keeps a locked G2 or G3 from being reported as a single shift.
    auto const singleShift = charsets.gl != charsets.lockedGL;
    auto const stateFlags = bit(_cursor.originMode, 1) | bit(singleShift && charsets.gl == 2, 2)
                            | bit(singleShift && charsets.gl == 3, 4) | bit(_cursor.wrapPending, 8);
    auto sizes = 0;
    std::string designators;
    for (size_t i = 0; i < 4; ++i)
    {
        // Bit i stands for set Gi: 96-character sets in G1, G2 and G3 make 2 + 4 + 8 = 14, sent as
        // 'N'.
        sizes |= bit(charsets.is96[i], 1 << i);
        // The user-preferred mark wins over a soft font, and both win over the mapped set, whose
        // id alone would not show how it was designated.
        designators += charsets.userPreferred[i] ? '<' : charsets.softFont[i] ? 'B' : designatorOf(charsets.ids[i]);
    }
    // Line and column are sent 1-based. GL is the locked set, as a pending single shift is already
    // in the state flags.
    reply(fmt::format("\x1bP1$u{};{};{};{:c};{:c};{:c};{};{};{:c};{}\x1b\\",
                      *_cursor.position.line + 1,
                      *_cursor.position.column + 1,
                      reportedPageNumber(_terminal.activePage()),
                      static_cast<char>('@' + renditionFlags),
                      static_cast<char>('@' + attributeFlags),
                      static_cast<char>('@' + stateFlags),
                      charsets.lockedGL,
                      charsets.gr,
                      static_cast<char>('@' + sizes),
                      designators));
}

// DECTABSR: the stops in force, 1-based. Without explicit stops these are every eighth column.
void Screen::reportTabStops()
{
    std::string stops;
    // Takes a 0-based column and writes the separator before every stop but the first.
    auto const append = [&stops](int column) {
        if (!stops.empty())
            stops += '/';
        fmt::format_to(std::back_inserter(stops), "{}", column + 1);
    };
    auto const& tabs = _terminal.tabs();
    // An empty list stands for the default stops: 80 columns give 9/17/25 and so on up to 73, and
    // a page of 8 columns or fewer gives an empty report.
    if (tabs.empty())
        for (auto column = 8; column < *pageSize().columns; column += 8)
            append(column);
    else
        for (auto const column: tabs)
            append(*column);
    reply(fmt::format("\x1bP2$u{}\x1b\\", stops));
}

// DECRQUPSS: the size and designator of the user-preferred supplemental set.
void Screen::reportUserPreferredSupplementalSet()
{
    auto const& set = _terminal.userPreferredSupplementalSet();
    std::string designator;
    // A zero intermediate must be left out, or a NUL byte would end up in the reply. The default
    // set is sent as 0!u%5.
    if (set.intermediate != 0)
        designator += set.intermediate;
    designator += set.finalByte;
    reply(fmt::format("\x1bP{}!u{}\x1b\\", set.is96 ? 1 : 0, designator));
}

// }}}
// {{{ DECRQCRA

uint16_t Screen::rectangleChecksum(Rectangle area, uint8_t extension) const
{
    // Both ends of the area are included. An area whose bottom lies above its top sums to 0.
    auto state = ChecksumState { .mask = extension };
    auto const countsEmptyCells = (extension & (ChecksumBlanks | ChecksumUnwritten)) != 0;
    std::u32string scratch;
    for (auto offset = area.top; offset <= area.bottom; ++offset)
    {
        auto const& line = _grid.lineAt(offset);
        // A uniform line holds only empty cells, which count for nothing unless the mask says so.
        if (!line.isUniform() || countsEmptyCells)
            for (auto column = area.left; column <= area.right; ++column)
                state.fold(line, column, scratch);
        if ((extension & ChecksumBlanks) == 0)
            state.countNextBlank = false;
    }
    // ChecksumUnwritten alone still reports the kept sum, so of the plain empty cells only one
    // that comes first counts.
    auto value = (extension & ChecksumBlanks) != 0 ? state.full : state.kept;
    // Unsigned negation wraps by definition: a lone bold 'A' sums to 65 + 128 = 193 and is
    // reported as 0xFF3F.
    if ((extension & ChecksumPositive) == 0)
        value = 0u - value;
    return static_cast<uint16_t>(value & 0xFFFF);
}

// }}}

} // namespace vtengine
