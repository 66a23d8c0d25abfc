// CSI rows of the editing family: erasing, inserting and deleting, scrolling, tab stops,
// repetition, graphics rendition and the rectangular areas.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/FunctionDefinitions.h>
#include <vtengine/vt/Sequence.h>

namespace vtengine
{

// Maps a CSI function id to an erase, edit, scroll, tab, rendition or rectangle operation on this
// screen. Defaults and parameter checks are settled here, so the helpers receive ready values.
// Invalid and Unsupported mean the id belongs to this family but its parameters were refused;
// std::nullopt means the id is not one of this family, and nothing was done.
std::optional<ApplyResult> Screen::applyEditingFunction(uint32_t id, Sequence const& sequence)
{
    using namespace functions;
    // Repeat counts treat 0 like a missing parameter, as one: CSI L and CSI 0 L both insert one
    // line, CSI 3 L inserts three.
    auto const count = [&] { return sequence.nonZeroParamOr(0, 1u); };
    switch (id)
    {
        case ED.id():
            // Without parameters the loop below would not run and nothing would be erased, so the
            // default erase needs its own branch.
            if (sequence.parameterCount() == 0)
            {
                clearToEndOfScreen();
                return ApplyResult::Ok;
            }
            // Parameters take effect one after another, with no check of the whole list first. CSI
            // 2;3 J clears the screen and then the scrollback; CSI 2;9 J clears the screen and
            // only then returns Invalid, so that erase stands.
            for (size_t i = 0; i < sequence.parameterCount(); ++i)
            {
                switch (sequence.param(i))
                {
                    case 0: clearToEndOfScreen(); break;
                    case 1: clearToBeginOfScreen(); break;
                    case 2: clearScreen(); break;
                    case 3: clearScrollbackBuffer(); break;
                    default: return ApplyResult::Invalid;
                }
            }
            return ApplyResult::Ok;
        // Unlike ED, the selective form reads just its first parameter. The flag passed along
        // marks the cells the erase has to spare, which are those written while DECSCA protection
        // was on.
        case DECSED.id():
            switch (sequence.paramOr(0, 0u))
            {
                case 0: selectiveEraseToEndOfScreen(CellFlag::CharacterProtected); return ApplyResult::Ok;
                case 1: selectiveEraseToBeginOfScreen(CellFlag::CharacterProtected); return ApplyResult::Ok;
                case 2: selectiveEraseScreen(CellFlag::CharacterProtected); return ApplyResult::Ok;
                default: return ApplyResult::Unsupported;
            }
        case EL.id():
            switch (sequence.paramOr(0, 0u))
            {
                case 0: clearToEndOfLine(); return ApplyResult::Ok;
                case 1: clearToBeginOfLine(); return ApplyResult::Ok;
                case 2: clearLine(); return ApplyResult::Ok;
                default: return ApplyResult::Invalid;
            }
        case DECSEL.id():
            switch (sequence.paramOr(0, 0u))
            {
                case 0: selectiveEraseToEndOfLine(CellFlag::CharacterProtected); return ApplyResult::Ok;
                case 1: selectiveEraseToBeginOfLine(CellFlag::CharacterProtected); return ApplyResult::Ok;
                // The whole-line variant takes its line as an argument, so the cursor's line is
                // supplied here.
                case 2: selectiveEraseLine(_cursor.position.line, CellFlag::CharacterProtected); return ApplyResult::Ok;
                default: return ApplyResult::Invalid;
            }
        case ECH.id(): eraseCharacters(ColumnCount(count())); return ApplyResult::Ok;

        case ICH.id(): insertCharacters(ColumnCount(count())); return ApplyResult::Ok;
        case DCH.id(): deleteCharacters(ColumnCount(count())); return ApplyResult::Ok;
        case IL.id(): insertLines(LineCount(count())); return ApplyResult::Ok;
        case DL.id(): deleteLines(LineCount(count())); return ApplyResult::Ok;
        case DECIC.id(): insertColumns(ColumnCount(count())); return ApplyResult::Ok;
        case DECDC.id(): deleteColumns(ColumnCount(count())); return ApplyResult::Ok;

        case SU.id(): scrollUp(LineCount(count())); return ApplyResult::Ok;
        case SD.id(): scrollDown(LineCount(count())); return ApplyResult::Ok;
        // The column scrolls and UNSCROLL default to 1 when the parameter is missing, but they do
        // not go through count(), so an explicit 0 is not raised to 1.
        case SL.id(): scrollLeftColumns(ColumnCount(sequence.paramOr(0, 1))); return ApplyResult::Ok;
        case SR.id(): scrollRightColumns(ColumnCount(sequence.paramOr(0, 1))); return ApplyResult::Ok;
        case UNSCROLL.id(): unscroll(LineCount(sequence.paramOr(0, 1))); return ApplyResult::Ok;
        case CHT.id(): cursorForwardTab(count()); return ApplyResult::Ok;
        case CBT.id(): cursorBackwardTab(count()); return ApplyResult::Ok;
        case TBC.id():
            if (sequence.parameterCount() == 0)
            {
                clearTabStopAtCursor();
                return ApplyResult::Ok;
            }
            // A list is refused as a whole, before any stop is touched: CSI 0;3 g clears nothing,
            // although each number is valid alone.
            if (sequence.parameterCount() != 1)
                return ApplyResult::Invalid;
            switch (sequence.param(0))
            {
                case 0: clearTabStopAtCursor(); return ApplyResult::Ok;
                case 3: clearAllTabStops(); return ApplyResult::Ok;
                default: return ApplyResult::Invalid;
            }
        // A codepoint of 0 stands for nothing to repeat. The request then has no effect but still
        // counts as handled.
        case REP.id():
            if (auto const character = _terminal.lastPrintedCodepoint(); character != 0)
                repeatCodepoint(character, count());
            return ApplyResult::Ok;
        case DECSSCLS.id(): setSmoothScrollSpeed(sequence.paramOr(0, 2u)); return ApplyResult::Ok;

        case SGR.id(): selectGraphicRendition(sequence); return ApplyResult::Ok;
        case SGRSAVE.id(): saveGraphicsRendition(); return ApplyResult::Ok;
        case SGRRESTORE.id(): restoreGraphicsRendition(); return ApplyResult::Ok;
        // Values 0 and 2 both switch protection off, and only 1 switches it on. DECSED, DECSEL and
        // DECSERA depend on this attribute.
        case DECSCA.id():
            switch (sequence.paramOr(0, 0u))
            {
                case 0:
                case 2: setCharacterProtection(false); return ApplyResult::Ok;
                case 1: setCharacterProtection(true); return ApplyResult::Ok;
                default: return ApplyResult::Invalid;
            }

        // Parameter 0 is the fill character, so the rectangle starts at index 1 here, not at 0 as
        // in the other area functions.
        case DECFRA.id(): fillArea(sequence.paramOr(0, 0u), rectangleFrom(sequence, 1)); return ApplyResult::Ok;
        case DECERA.id(): eraseArea(rectangleFrom(sequence, 0)); return ApplyResult::Ok;
        case DECSERA.id(): selectiveEraseArea(rectangleFrom(sequence, 0), CellFlag::CharacterProtected); return ApplyResult::Ok;
        case DECCRA.id(): {
            // Only the top and left of this rectangle are meaningful. The source takes indices 0
            // to 3 and its page index 4; the target corner takes 5 and 6, and index 7 is already
            // the target page. In CSI 1;1;3;10;1;5;20;1 $ v the corner comes from 5 and 20, and
            // the last 1 is the page.
            auto const target = rectangleFrom(sequence, 5);
            copyArea(rectangleFrom(sequence, 0), sequence.paramOr(4, 0u), CellLocation { target.top, target.left },
                     sequence.paramOr(7, 0u));
            return ApplyResult::Ok;
        }
        // The sequence goes along with the rectangle because the attributes to change follow the
        // four coordinates in the same parameter list.
        case DECCARA.id(): changeAttributesInArea(rectangleFrom(sequence, 0), sequence); return ApplyResult::Ok;
        case DECRARA.id(): reverseAttributesInArea(rectangleFrom(sequence, 0), sequence); return ApplyResult::Ok;
        // Only 2 selects the rectangular extent; 0, 1, a missing parameter and any other number
        // select the non-rectangular one.
        case DECSACE.id(): setRectangularExtent(sequence.paramOr(0, 1u) == 2); return ApplyResult::Ok;
        default: return std::nullopt;
    }
}

} // namespace vtengine
