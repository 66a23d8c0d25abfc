// CSI rows of the cursor family: cursor motion, saving and restoring the cursor, pages, margins.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/FunctionDefinitions.h>
#include <vtengine/vt/Sequence.h>

namespace vtengine
{

namespace
{

// A 1-based margin parameter: an explicit 0 means the page edge, as a missing value does.
template <typename Offset>
std::optional<Offset> marginParameter(Sequence const& sequence, size_t i)
{
    auto const value = sequence.paramOpt<int>(i);
    if (!value || *value == 0)
        return std::nullopt;
    return Offset(*value - 1);
}

} // namespace

std::optional<ApplyResult> Screen::applyCursorFunction(uint32_t id, Sequence const& sequence)
{
    using namespace functions;
    auto const count = [&] { return sequence.nonZeroParamOr(0, 1u); };
    switch (id)
    {
        case CUU.id(): moveCursorUp(LineCount(count())); return ApplyResult::Ok;
        case CUD.id():
        case VPR.id(): moveCursorDown(LineCount(count())); return ApplyResult::Ok;
        case CUF.id():
        case HPR.id(): moveCursorForward(ColumnCount(count())); return ApplyResult::Ok;
        case CUB.id(): moveCursorBackward(ColumnCount(count())); return ApplyResult::Ok;
        case CNL.id(): moveCursorToNextLine(LineCount(count())); return ApplyResult::Ok;
        case CPL.id(): moveCursorToPrevLine(LineCount(count())); return ApplyResult::Ok;
        case CHA.id():
        case HPA.id(): moveCursorToColumn(ColumnOffset(count() - 1)); return ApplyResult::Ok;
        case VPA.id(): moveCursorToLine(LineOffset(count() - 1)); return ApplyResult::Ok;
        case CUP.id():
        case HVP.id():
            moveCursorTo(LineOffset(sequence.nonZeroParamOr(0, 1) - 1), ColumnOffset(sequence.nonZeroParamOr(1, 1) - 1));
            return ApplyResult::Ok;
        case SCOSC.id(): saveCursor(); return ApplyResult::Ok;
        case ANSISYSSC.id(): restoreCursor(); return ApplyResult::Ok;

        case PPA.id(): _terminal.moveToPage(sequence.paramOr(0, 1) - 1, 1); return ApplyResult::Ok;
        case PPR.id(): _terminal.moveToPage(static_cast<int>(_terminal.activePage()) + sequence.paramOr(0, 1), 1); return ApplyResult::Ok;
        case PPB.id(): _terminal.moveToPage(static_cast<int>(_terminal.activePage()) - sequence.paramOr(0, 1), 1); return ApplyResult::Ok;
        case NP.id(): _terminal.moveToPage(static_cast<int>(_terminal.activePage()) + sequence.paramOr(0, 1), 2); return ApplyResult::Ok;
        case PP.id(): _terminal.moveToPage(static_cast<int>(_terminal.activePage()) - sequence.paramOr(0, 1), 2); return ApplyResult::Ok;

        case DECSTBM.id():
            // The status line has no margins of its own, and the page's stay as they are.
            if (_terminal.activeStatusDisplay() != ActiveStatusDisplay::Main)
                return ApplyResult::Ok;
            _terminal.setTopBottomMargin(marginParameter<LineOffset>(sequence, 0), marginParameter<LineOffset>(sequence, 1));
            moveCursorTo(LineOffset(0), ColumnOffset(0));
            return ApplyResult::Ok;
        case DECSLRM.id():
            if (!isModeEnabled(DECMode::LeftRightMargin))
                return ApplyResult::Invalid;
            if (_terminal.activeStatusDisplay() != ActiveStatusDisplay::Main)
                return ApplyResult::Ok;
            _terminal.setLeftRightMargin(marginParameter<ColumnOffset>(sequence, 0), marginParameter<ColumnOffset>(sequence, 1));
            moveCursorTo(LineOffset(0), ColumnOffset(0));
            return ApplyResult::Ok;
        default: return std::nullopt;
    }
}

} // namespace vtengine
