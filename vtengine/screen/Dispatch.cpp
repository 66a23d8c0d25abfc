// Sequence dispatch: every parsed function is looked up among the active definitions, applied by
// the row of its family, and logged when it cannot be applied. The rows of the C0, ESC and VT52
// definitions live here; the CSI families have files of their own.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/FunctionDefinitions.h>
#include <vtengine/vt/FunctionTable.h>
#include <vtengine/vt/Sequence.h>

#include <core/log/Category.h>
#include <core/log/MessageBuilder.h>

#include <algorithm>

namespace vtengine
{

namespace
{

// Functions that move the cursor and change no cell. The cached state of the last written cluster
// is what the cells at the last written position give, so it stays valid over them: text after a
// cursor motion need not work it out again from the line.
constexpr Function const* MotionFunctions[] { &functions::CUU, &functions::CUD, &functions::VPR, &functions::CUF, &functions::HPR,
                                              &functions::CUB, &functions::CNL, &functions::CPL, &functions::CHA, &functions::HPA,
                                              &functions::VPA, &functions::CUP, &functions::HVP };

// Their final bytes, less 0x40: each is the only plain CSI function (no leader, no intermediate)
// with its final byte, so the byte tells them without a switch on the function's identity.
constexpr uint64_t MotionFinalBytes = [] {
    uint64_t mask = 0;
    for (auto const* function: MotionFunctions)
        mask |= uint64_t { 1 } << (function->finalByte - 0x40);
    return mask;
}();

static_assert(std::ranges::all_of(MotionFunctions, [](Function const* function) {
    return function->category == FunctionCategory::CSI && function->leader == 0 && function->intermediate == 0;
}));
// The mask tells them apart from every other definition only while no other plain CSI one shares a
// final byte with them: a definition added with one would keep the cache where it must drop it.
static_assert(std::ranges::count_if(functionDefinitions, [](Function const& function) {
                  return function.category == FunctionCategory::CSI && function.leader == 0 && function.intermediate == 0
                         && function.finalByte >= 0x40 && ((MotionFinalBytes >> (function.finalByte - 0x40)) & 1) != 0;
              })
              == std::ssize(MotionFunctions));

// Without a branch: which function comes next is as random as the stream.
bool movesCursorOnly(Function const& function) noexcept
{
    auto const bit = static_cast<unsigned>(static_cast<uint8_t>(function.finalByte) - 0x40u) & 63u;
    return (function.category == FunctionCategory::CSI) & (function.leader == 0) & (function.intermediate == 0)
           & (((MotionFinalBytes >> bit) & 1) != 0);
}

// The motions that take a second parameter (a row and a column); the others take at most one.
constexpr uint64_t TwoParameterMotionFinalBytes = [] {
    uint64_t mask = 0;
    for (auto const* function: MotionFunctions)
        if (function->maximumParameters == 2)
            mask |= uint64_t { 1 } << (function->finalByte - 0x40);
    return mask;
}();

// Every level keeps them, with any parameter count up to their maximum: the sequence alone tells
// one of them, as the table lookup would find it.
static_assert(std::ranges::all_of(MotionFunctions, [](Function const* function) {
    return function->conformanceLevel == VTType::VT100 && function->minimumParameters == 0
           && (function->maximumParameters == 1 || function->maximumParameters == 2);
}));

// Whether the sequence is a cursor motion that the active definitions hold, from its head, its
// intermediates and its parameter count, without a branch.
bool isCursorMotion(Sequence const& sequence) noexcept
{
    auto const offset = static_cast<unsigned>(static_cast<uint8_t>(sequence.finalByte())) - 0x40u;
    auto const bit = offset & 63u;
    auto const maximumParameters = 1u + static_cast<unsigned>((TwoParameterMotionFinalBytes >> bit) & 1);
    auto const category = sequence.category();
    auto const leader = sequence.leader();
    auto const intermediates = sequence.intermediates().size();
    auto const count = sequence.parameterCount();
    return (category == FunctionCategory::CSI) & (leader == 0) & (intermediates == 0) & (offset < 64) & (((MotionFinalBytes >> bit) & 1) != 0)
           & (count <= maximumParameters);
}

// DECTCEM, cursor shown or hidden: a mode that changes no cell. Programs send it around most
// redraws.
bool togglesCursorVisibility(Sequence const& sequence) noexcept
{
    auto const set = sequence.isCSI('?', 'h');
    auto const reset = sequence.isCSI('?', 'l');
    auto const intermediates = sequence.intermediates().size();
    auto const count = sequence.parameterCount();
    return (set | reset) & (intermediates == 0) & (count == 1) & (sequence.parameters().values[0] == 25);
}

// EL 0 (or without a parameter): erases from the cursor to the end of its line.
bool erasesToEndOfLine(Sequence const& sequence) noexcept
{
    auto const el = sequence.isCSI(0, 'K');
    auto const intermediates = sequence.intermediates().size();
    auto const count = sequence.parameterCount();
    return el & (intermediates == 0) & (count == 0);
}

} // namespace

// Whether the last written cell lies left of the cursor on its line, or on another line: what an
// erase to the end of the line leaves. An ASCII cell is one column wide; any other may be wider
// and reach the cursor.
bool Screen::lastWrittenCellLeftOfCursor() const noexcept
{
    if (_lastWrittenPosition.line != _cursor.position.line)
        return true;
    auto const asciiCell = _clusterStart != 0 && _clusterStart < 0x80;
    return *_lastWrittenPosition.column + (asciiCell ? 1 : 2) <= *_cursor.position.column;
}

void Screen::processSequence(Sequence const& sequence)
{
    // SGR, the most frequent function by far, goes straight to its row: it is active at every
    // conformance level and the only plain CSI m; it changes no cell, so the cluster cache stays.
    if (sequence.isCSI(0, 'm') && sequence.intermediates().empty() && core::log::VtTraceSequenceLog.disabled)
    {
        selectGraphicRendition(sequence);
        return;
    }
    processGeneralSequence(sequence);
}

// Out of line, so that the SGR step above needs no stack frame.
[[gnu::noinline]] void Screen::processGeneralSequence(Sequence const& sequence)
{
    // The cursor motions, the most frequent functions after SGR, by their final byte: past the
    // definition lookup and the family rows, whose switches on the identity each take a tree of
    // compares first. They change no cell, so the cluster cache stays.
    if (isCursorMotion(sequence) && core::log::VtTraceSequenceLog.disabled)
    {
        applyCursorMotion(sequence);
        return;
    }
    auto const* function = sequence.functionDefinition(_terminal.functionTable());
    auto const motion = function != nullptr && movesCursorOnly(*function);
    // The cached state of the last written cluster stays over a function that leaves its cells as
    // they are: the text after it then takes the short path.
    auto const keepsLastCluster
        = motion
          || (function != nullptr
              && (togglesCursorVisibility(sequence) || (erasesToEndOfLine(sequence) && lastWrittenCellLeftOfCursor())));
    _clusterCacheValid = _clusterCacheValid & keepsLastCluster;
    if (!core::log::VtTraceSequenceLog.disabled)
    {
        if (function)
            core::log::MessageBuilder(core::log::VtTraceSequenceLog)
                .append("[{}] Processing {:<14} {}", _name, function->mnemonic, sequence.text());
        else
            core::log::MessageBuilder(core::log::VtTraceSequenceLog).append("[{}] Processing unknown sequence: {}", _name, sequence.text());
    }
    // A cursor motion while tracing goes through apply as well, which takes it to its row.
    if (function)
    {
        applyAndLog(*function, sequence);
        return;
    }
    if (sequence.category() == FunctionCategory::ESC && designateCharsetFromSequence(sequence))
        return;
    // A function that the conformance level excludes is dropped silently.
    if (findFunctionDefinition(sequence.selector()) == nullptr && !core::log::VtParserLog.disabled)
        core::log::MessageBuilder(core::log::VtParserLog).append("Unknown VT sequence: {}", sequence.text());
}

void Screen::applyAndLog(Function const& function, Sequence const& sequence)
{
    switch (apply(function, sequence))
    {
        case ApplyResult::Ok: break;
        case ApplyResult::Invalid:
            if (!core::log::VtParserLog.disabled)
                core::log::MessageBuilder(core::log::VtParserLog).append("Invalid VT sequence: {}", sequence.text());
            break;
        case ApplyResult::Unsupported:
            if (!core::log::VtParserLog.disabled)
                core::log::MessageBuilder(core::log::VtParserLog).append("Unsupported VT sequence: {}", sequence.text());
            break;
    }
}

ApplyResult Screen::apply(Function const& function, Sequence const& sequence)
{
    // Every row of the first family is a C0, ESC or VT52 function: the CSI ones, most of those the
    // screen applies, skip its call.
    auto const category = function.category;
    if (category == FunctionCategory::C0 || category == FunctionCategory::ESC || category == FunctionCategory::VT52)
    {
        if (auto const result = applyControlAndEscape(function, sequence))
            return *result;
    }
#if defined(KESTRANE_DEBUG_CHECKS)
    // The skip holds only while that family has no row of another category: a CSI row added
    // there would be dead code in a release build, so a test build stops on it.
    else
        KESTRANE_DEBUG_EXPECTS(!applyControlAndEscape(function, sequence).has_value());
#endif
    if (movesCursorOnly(function))
    {
        applyCursorMotion(sequence);
        return ApplyResult::Ok;
    }
    // Computed once here: each family switches on it, and most functions pass through several.
    auto const id = function.id();
    if (auto const result = applyCursorFunction(id, sequence))
        return *result;
    if (auto const result = applyEditingFunction(id, sequence))
        return *result;
    if (auto const result = applyModeFunction(id, sequence))
        return *result;
    if (auto const result = applyReportFunction(id, sequence))
        return *result;
    if (auto const result = applyStringFunction(id, sequence))
        return *result;
    if (auto const result = applyWindowFunction(id, sequence))
        return *result;
    if (auto const result = applyDeviceFunction(id, sequence))
        return *result;
    if (auto const result = applyOscFunction(id, sequence))
        return *result;
    // A definition without a row of its own.
    return ApplyResult::Unsupported;
}

void Screen::reply(std::string_view text)
{
    _terminal.sendReply(text);
}

void Screen::logUnsupportedString(Sequence const& hooked, std::string_view data) const
{
    if (!core::log::VtParserLog.listening())
        return;
    // The data string joins the sequence's text escaped, so the child cannot start a log line.
    auto sequence = hooked;
    sequence.dataString() = data;
    core::log::MessageBuilder(core::log::VtParserLog).append("Unsupported VT sequence: {}", sequence.text());
}

std::optional<ApplyResult> Screen::applyControlAndEscape(Function const& function, Sequence const& sequence)
{
    using namespace functions;
    if (function.category == FunctionCategory::ESC && function.mnemonic.starts_with("SCS_"))
    {
        // ESC ( F, ESC ) F, ESC * F, ESC + F designate into G0 to G3.
        auto const gset = static_cast<uint8_t>(function.intermediate - '(');
        auto const id = charsetOfDesignator(function.finalByte);
        if (gset > 3 || !id)
            return ApplyResult::Unsupported;
        designateCharset(gset, *id);
        return ApplyResult::Ok;
    }
    switch (function.id())
    {
        // C0
        case BEL.id(): _terminal.bell(); return ApplyResult::Ok;
        case BS.id(): backspace(); return ApplyResult::Ok;
        case TAB.id(): moveCursorToNextTab(); return ApplyResult::Ok;
        case LF.id():
        case VT.id():
        case FF.id(): linefeed(); return ApplyResult::Ok;
        case CR.id(): moveCursorToBeginOfLine(); return ApplyResult::Ok;

        // ESC
        case DECDHL_Top.id(): setLineRendition(LineFlag::DoubleWidth | LineFlag::DoubleHeightTop); return ApplyResult::Ok;
        case DECDHL_Bottom.id(): setLineRendition(LineFlag::DoubleWidth | LineFlag::DoubleHeightBottom); return ApplyResult::Ok;
        case DECSWL.id(): setLineRendition(LineFlag::None); return ApplyResult::Ok;
        case DECDWL.id(): setLineRendition(LineFlag::DoubleWidth); return ApplyResult::Ok;
        case DECBI.id(): backIndex(); return ApplyResult::Ok;
        case DECSC.id(): saveCursor(); return ApplyResult::Ok;
        case DECRS.id(): restoreCursor(); return ApplyResult::Ok;
        case DECALN.id(): screenAlignmentPattern(); return ApplyResult::Ok;
        case DECFI.id(): forwardIndex(); return ApplyResult::Ok;
        case DECKPAM.id(): _terminal.setApplicationKeypadMode(true); return ApplyResult::Ok;
        case DECKPNM.id(): _terminal.setApplicationKeypadMode(false); return ApplyResult::Ok;
        case DOCS_DEFAULT.id():
        case DOCS_UTF8.id(): return ApplyResult::Ok;
        case IND.id(): index(); return ApplyResult::Ok;
        case NEL.id():
            index();
            moveCursorToBeginOfLine();
            return ApplyResult::Ok;
        case S7C1T.id():
            if (_terminal.terminalId() != VTType::VT100)
                _terminal.setEightBitControls(false);
            return ApplyResult::Ok;
        case S8C1T.id():
            if (_terminal.terminalId() != VTType::VT100)
                _terminal.setEightBitControls(true);
            return ApplyResult::Ok;
        case HTS.id(): setTabStop(); return ApplyResult::Ok;
        case RI.id(): reverseIndex(); return ApplyResult::Ok;
        case SS2.id(): singleShift(2); return ApplyResult::Ok;
        case SS3.id(): singleShift(3); return ApplyResult::Ok;
        case SPA.id(): startProtectedArea(); return ApplyResult::Ok;
        case EPA.id(): endProtectedArea(); return ApplyResult::Ok;
        case DECID.id(): sendDeviceAttributes(); return ApplyResult::Ok;
        case RIS.id(): _terminal.hardReset(); return ApplyResult::Ok;
        case LS2.id(): lockingShift(2); return ApplyResult::Ok;
        case LS3.id(): lockingShift(3); return ApplyResult::Ok;
        case LS3R.id(): lockingShiftRight(3); return ApplyResult::Ok;
        case LS2R.id(): lockingShiftRight(2); return ApplyResult::Ok;
        case LS1R.id(): lockingShiftRight(1); return ApplyResult::Ok;

        // VT52
        case VT52_ANSI.id(): _terminal.setVT52Mode(false); return ApplyResult::Ok;
        case VT52_DECKPAM.id(): _terminal.setApplicationKeypadMode(true); return ApplyResult::Ok;
        case VT52_DECKPNM.id(): _terminal.setApplicationKeypadMode(false); return ApplyResult::Ok;
        case VT52_CUU.id(): moveCursorUp(LineCount(1)); return ApplyResult::Ok;
        case VT52_CUD.id(): moveCursorDown(LineCount(1)); return ApplyResult::Ok;
        case VT52_CUF.id(): moveCursorForward(ColumnCount(1)); return ApplyResult::Ok;
        case VT52_CUB.id(): moveCursorBackward(ColumnCount(1)); return ApplyResult::Ok;
        case VT52_GRAPHICS_ON.id():
            designateCharset(1, CharsetId::Special);
            lockingShift(1);
            return ApplyResult::Ok;
        case VT52_GRAPHICS_OFF.id(): lockingShift(0); return ApplyResult::Ok;
        case VT52_HOME.id(): moveCursorTo(LineOffset(0), ColumnOffset(0)); return ApplyResult::Ok;
        case VT52_RI.id(): reverseIndex(); return ApplyResult::Ok;
        case VT52_ED.id(): clearToEndOfScreen(); return ApplyResult::Ok;
        case VT52_EL.id(): clearToEndOfLine(); return ApplyResult::Ok;
        case VT52_CUP.id(): {
            auto const row = std::min<int>(sequence.paramOr(0, 1), *pageSize().lines);
            auto const column = std::min<int>(sequence.paramOr(1, 1), *pageSize().columns);
            moveCursorTo(LineOffset(std::max(row - 1, 0)), ColumnOffset(std::max(column - 1, 0)));
            return ApplyResult::Ok;
        }
        case VT52_DECID.id(): reply("\x1b/Z"); return ApplyResult::Ok;
        default: break;
    }
    if (function.category == FunctionCategory::C0 || function.category == FunctionCategory::VT52)
        return ApplyResult::Unsupported;
    return std::nullopt;
}

} // namespace vtengine
