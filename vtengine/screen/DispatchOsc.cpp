// OSC rows: each OSC function runs its handler with the payload that follows the code. The
// semantic-block query (a CSI function) is answered here too, beside the marks it reports.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/FunctionDefinitions.h>
#include <vtengine/vt/Sequence.h>

namespace vtengine
{

// Picks the handler for an OSC function id and passes it the text after the code. Handlers that
// can refuse their payload return their own result, which is passed on unchanged; the others are
// followed by a plain Ok. An id outside this family gives std::nullopt.
std::optional<ApplyResult> Screen::applyOscFunction(uint32_t id, Sequence const& sequence)
{
    using namespace functions;
    // For OSC functions the sequence carries the data string in its intermediates. The view owns
    // no text, so whatever must outlive the sequence has to be copied by its receiver.
    auto const payload = std::string_view(sequence.intermediates());
    switch (id)
    {
        case SETTITLE.id(): return setTitle(0, payload);
        case SETICON.id(): return setTitle(1, payload);
        case SETWINTITLE.id(): return setTitle(2, payload);
        // One handler serves both palettes, and the number tells them apart: 4 for the indexed
        // colors, 5 for the special ones. The resets further down pass the same 4 and 5.
        case SETCOLPAL.id(): return setOrQueryIndexedColors(payload, 4);
        case SETSPECIALCOLPAL.id(): return setOrQueryIndexedColors(payload, 5);
        case SETCWD.id(): _terminal.setCurrentWorkingDirectory(payload); return ApplyResult::Ok;
        case HYPERLINK.id(): return setHyperlink(payload);
        case CONEMU.id(): return handleNotificationOrProgress(payload);
        // Dynamic colors are named by their OSC code, 10 to 19.
        case COLORFG.id(): return setOrQueryDynamicColors(payload, 10);
        case COLORBG.id(): return setOrQueryDynamicColors(payload, 11);
        case COLORCURSOR.id(): return setOrQueryDynamicColors(payload, 12);
        case COLORMOUSEFG.id(): return setOrQueryDynamicColors(payload, 13);
        case COLORMOUSEBG.id(): return setOrQueryDynamicColors(payload, 14);
        case COLORHIGHLIGHTBG.id(): return setOrQueryDynamicColors(payload, 17);
        case COLORHIGHLIGHTFG.id(): return setOrQueryDynamicColors(payload, 19);
        case POINTERSHAPE.id(): return setOrQueryPointerShape(payload);
        case SETTABNAME.id(): _terminal.setTabName(payload); return ApplyResult::Ok;
        case SETFONT.id(): return setOrQueryFont(payload);
        case CLIPBOARD.id(): return setOrQueryClipboard(payload);
        case SETFONTALL.id(): return setOrQueryFonts(payload);
        case TEXTSIZING.id(): return setSizedText(payload);
        case DESKTOPNOTIFY.id(): _terminal.handleDesktopNotification(payload); return ApplyResult::Ok;
        case RCOLPAL.id(): return resetIndexedColors(payload, 4);
        case RCOLSPECIALPAL.id(): return resetIndexedColors(payload, 5);
        // These resets pass their own OSC code, which is the setting code plus 100: the foreground
        // is set with 10 and reset with 110, the highlight background with 17 and 117. A new color
        // needs both numbers kept in step.
        case RCOLORFG.id(): resetDynamicColor(110); return ApplyResult::Ok;
        case RCOLORBG.id(): resetDynamicColor(111); return ApplyResult::Ok;
        case RCOLORCURSOR.id(): resetDynamicColor(112); return ApplyResult::Ok;
        case RCOLORMOUSEFG.id(): resetDynamicColor(113); return ApplyResult::Ok;
        case RCOLORMOUSEBG.id(): resetDynamicColor(114); return ApplyResult::Ok;
        case RCOLORHIGHLIGHTBG.id(): resetDynamicColor(117); return ApplyResult::Ok;
        case RCOLORHIGHLIGHTFG.id(): resetDynamicColor(119); return ApplyResult::Ok;
        case SEMA.id(): return handleSemanticBlock(payload);
        case NOTIFY.id(): return handleNotifyCommand(payload);
        case DUMPSTATE.id(): _terminal.inspect(); return ApplyResult::Ok;
        case HIERCONTEXT.id(): return processHierarchicalContext(payload);
        case KITTYCLIPBOARD.id(): return handleClipboardExtension(payload);
        // Being a CSI function, the query has its arguments in the parameters, so it gets the
        // whole sequence instead of the payload.
        case SBQUERY.id(): return queryCommandBlocks(sequence);
        default: return std::nullopt;
    }
}

} // namespace vtengine
