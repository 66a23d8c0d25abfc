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
    // paramOpt keeps a missing value apart from a given one, so both routes to the page edge are
    // tested together in the next step.
    auto const value = sequence.paramOpt<int>(i);
    if (!value || *value == 0)
        return std::nullopt;
    // Margins count from 1 on the wire and from 0 here: 5 becomes offset 4. A 0 must not get this
    // far, as it would become -1.
    return Offset(*value - 1);
}

} // namespace

// Switches on the final byte alone, so the caller must already know that the sequence is a plain
// CSI motion. processGeneralSequence checks that with isCursorMotion, apply with movesCursorOnly;
// a CSI function with a leader but the same final byte would otherwise move the cursor.
void Screen::applyCursorMotion(Sequence const& sequence)
{
    using namespace functions;
    // A missing or zero parameter counts as 1. The value is unsigned, so the rows that subtract 1
    // from it rely on it never being 0.
    auto const count = [&] { return sequence.nonZeroParamOr(0, 1u); };
    // Final bytes in one small range: a jump table, where the identities take a tree of compares.
    switch (sequence.finalByte())
    {
        case CUU.finalByte: moveCursorUp(LineCount(count())); break;
        case CUD.finalByte:
        case VPR.finalByte: moveCursorDown(LineCount(count())); break;
        case CUF.finalByte:
        case HPR.finalByte: moveCursorForward(ColumnCount(count())); break;
        case CUB.finalByte: moveCursorBackward(ColumnCount(count())); break;
        case CNL.finalByte: moveCursorToNextLine(LineCount(count())); break;
        case CPL.finalByte: moveCursorToPrevLine(LineCount(count())); break;
        case CHA.finalByte:
        case HPA.finalByte: moveCursorToColumn(ColumnOffset(count() - 1)); break;
        case VPA.finalByte: moveCursorToLine(LineOffset(count() - 1)); break;
        // Row and column default to 1 separately: 5;10 goes to line offset 4 and column offset 9,
        // and a lone 5 to line offset 4 and column offset 0.
        case CUP.finalByte:
        case HVP.finalByte:
            moveCursorTo(LineOffset(sequence.nonZeroParamOr(0, 1) - 1), ColumnOffset(sequence.nonZeroParamOr(1, 1) - 1));
            break;
        // Both callers take the motion as done once this returns, so a function added to
        // MotionFunctions needs a case here as well.
        default: KESTRANE_DEBUG_EXPECTS(false && "a cursor motion without a row"); break;
    }
}

// The motions have no case here because apply takes them out first. An empty result hands the id
// on to applyEditingFunction, while Invalid ends the search and is logged.
std::optional<ApplyResult> Screen::applyCursorFunction(uint32_t id, Sequence const& sequence)
{
    using namespace functions;
    switch (id)
    {
        case SCOSC.id(): saveCursor(); return ApplyResult::Ok;
        case ANSISYSSC.id(): restoreCursor(); return ApplyResult::Ok;

        // PPA names a page counted from 1, so 3 asks for index 2. The four rows after it are
        // relative to the active page and work in int: five back from index 2 passes -3 to
        // moveToPage instead of a wrapped number.
        case PPA.id(): _terminal.moveToPage(sequence.paramOr(0, 1) - 1, 1); return ApplyResult::Ok;
        case PPR.id(): _terminal.moveToPage(static_cast<int>(_terminal.activePage()) + sequence.paramOr(0, 1), 1); return ApplyResult::Ok;
        case PPB.id(): _terminal.moveToPage(static_cast<int>(_terminal.activePage()) - sequence.paramOr(0, 1), 1); return ApplyResult::Ok;
        case NP.id(): _terminal.moveToPage(static_cast<int>(_terminal.activePage()) + sequence.paramOr(0, 1), 2); return ApplyResult::Ok;
        case PP.id(): _terminal.moveToPage(static_cast<int>(_terminal.activePage()) - sequence.paramOr(0, 1), 2); return ApplyResult::Ok;

        case DECSTBM.id():
            // The status line has no margins of its own, and the page's stay as they are.
            if (_terminal.activeStatusDisplay() != ActiveStatusDisplay::Main)
                return ApplyResult::Ok;
            // 5;20 passes offsets 4 and 19, and no parameters pass two empty values. The cursor
            // then goes home whatever setTopBottomMargin makes of the pair.
            _terminal.setTopBottomMargin(marginParameter<LineOffset>(sequence, 0), marginParameter<LineOffset>(sequence, 1));
            moveCursorTo(LineOffset(0), ColumnOffset(0));
            return ApplyResult::Ok;
        case DECSLRM.id():
            // Tested before the status display, so without the mode the sequence is logged as
            // invalid even while the status line is active.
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
