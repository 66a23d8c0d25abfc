// CSI rows of the device family: resets and the conformance level, cursor style and bells, key
// reporting, the locator, colour tables, status displays, the page size, the progressive keyboard
// flags and the screen capture request.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/FunctionDefinitions.h>
#include <vtengine/vt/Sequence.h>

#include <fmt/format.h>

#include <array>
#include <mutex>

namespace vtengine
{

namespace
{

// The DECSCL level numbers 61 to 65.
std::optional<VTType> levelOfNumber(unsigned number) noexcept
{
    // Any other number gives an empty result, which DECSCL turns into Invalid before it changes
    // anything.
    switch (number)
    {
        case 61: return VTType::VT100;
        case 62: return VTType::VT220;
        case 63: return VTType::VT320;
        case 64: return VTType::VT420;
        case 65: return VTType::VT525;
        default: return std::nullopt;
    }
}

// XTMODKEYS resources: 4 is modifyOtherKeys; the others are accepted without effect.
ApplyResult setKeyModifierResource(Terminal& terminal, unsigned resource, unsigned value)
{
    switch (resource)
    {
        case 4: terminal.setModifyOtherKeys(static_cast<int>(value)); return ApplyResult::Ok;
        // Ok keeps these out of the log. Resource 5 and those above 7 reach the default and are
        // logged as unsupported.
        case 0:
        case 1:
        case 2:
        case 3:
        case 6:
        case 7: return ApplyResult::Ok;
        default: return ApplyResult::Unsupported;
    }
}

// DECTST: every test named must be one of 0-9; 0 (all) and 1 (power-up) reset the terminal.
ApplyResult confidenceTest(Terminal& terminal, Sequence const& sequence)
{
    // The first parameter selects the kind of test and the rest name the tests. A missing one
    // reads as 0 and is refused.
    auto const kind = sequence.paramOr(0, 0u);
    if (kind != 2 && kind != 4)
        return ApplyResult::Invalid;
    // The reset waits until the whole list has been read, so one bad number refuses the sequence
    // without side effects: 2;1;12 returns Invalid and resets nothing, although test 1 alone
    // would. With no test named the loop does not run and the result is Ok without a reset.
    auto reset = false;
    for (size_t i = 1; i < sequence.parameterCount(); ++i)
    {
        auto const test = sequence.paramOr(i, 0u);
        if (test > 9)
            return ApplyResult::Invalid;
        reset = reset || test <= 1;
    }
    if (reset)
        terminal.hardReset();
    return ApplyResult::Ok;
}

} // namespace

// The seventh family that apply tries. Rows that refuse a sequence return Invalid, which
// applyAndLog reports; an id without a case returns an empty result and goes on to
// applyOscFunction.
std::optional<ApplyResult> Screen::applyDeviceFunction(uint32_t id, Sequence const& sequence)
{
    using namespace functions;
    // Lets the rows tell an omitted parameter from a given 0, which paramOr with a default of 0
    // cannot do.
    auto const count = sequence.parameterCount();
    switch (id)
    {
        case DECINVM.id(): _terminal.invokeMacro(sequence.paramOr(0, 0u)); return ApplyResult::Ok;
        case DECSTR.id():
            if (_terminal.terminalId() == VTType::VT100)
                return ApplyResult::Invalid;
            _terminal.softReset();
            return ApplyResult::Ok;
        case DECSCL.id(): {
            // Without a parameter the level is 65, VT525. The number is kept beside the level
            // because the choice of 8-bit controls below depends on it.
            auto const number = sequence.paramOr(0, 65u);
            auto const level = levelOfNumber(number);
            if (!level)
                return ApplyResult::Invalid;
            // The level is set before the soft reset, so the reset runs under the new one.
            _terminal.setTerminalId(*level);
            _terminal.softReset();
            clearScreen();
            // Comes after the reset, so the sequence has the last word on this setting. 62 alone
            // turns 8-bit controls on, 62;1 turns them off, and 61 turns them off whatever the
            // second parameter says.
            _terminal.setEightBitControls(!(number == 61 || sequence.paramOr(1, 0u) == 1));
            return ApplyResult::Ok;
        }
        case DECTST.id(): return confidenceTest(_terminal, sequence);
        case DECSCUSR.id(): {
            if (count > 1 || sequence.paramOr(0, 0u) > 6)
                return ApplyResult::Invalid;
            auto const style = sequence.paramOr(0, 0u);
            // Style 0 must leave here: style is unsigned, and the index computed below from style
            // - 1 would wrap far past the table.
            if (style == 0)
            {
                auto const& configured = _terminal.factorySettings();
                _terminal.setCursorStyle(configured.cursorDisplay == 1, configured.cursorShape);
                return ApplyResult::Ok;
            }
            // 1-2 block, 3-4 underscore, 5-6 bar; odd numbers blink.
            constexpr auto Shapes = std::array<uint8_t, 3> { 0, 2, 3 };
            // Style 4 is even, so steady, and (4 - 1) / 2 = 1 picks the underscore. The limit of 6
            // above keeps the index at 2 or less.
            _terminal.setCursorStyle(style % 2 == 1, Shapes[(style - 1) / 2]);
            return ApplyResult::Ok;
        }
        case DECSWBV.id():
        case DECSMBV.id(): {
            // Nine volumes fold into three levels: 1 gives level 0, 2 to 4 give 1, and 5 to 8 give
            // 2. The two bells differ only at 0, also the value of a missing parameter: the
            // warning bell then gets level 2, the margin bell level 0.
            auto const volume = sequence.paramOr(0, 0u);
            if (count > 1 || volume > 8)
                return ApplyResult::Invalid;
            auto const low = volume >= 2 && volume <= 4;
            if (id == DECSWBV.id())
                _terminal.setWarningBellVolume(volume == 1 ? 0 : low ? 1 : 2);
            else
                _terminal.setMarginBellVolume(volume <= 1 ? 0 : low ? 1 : 2);
            return ApplyResult::Ok;
        }
        case XTMODKEYS.id():
            // With no parameters at all this sets modifyOtherKeys to 0. A resource without a value
            // gets 0 too.
            return setKeyModifierResource(_terminal, count == 0 ? 4u : sequence.paramOr(0, 0u), sequence.paramOr(1, 0u));
        // Passing 0 is how the resource is reset, so 4 turns modifyOtherKeys back to 0. Without a
        // parameter it names resource 2, which is accepted without effect.
        case XTRMMODKEYS.id(): return setKeyModifierResource(_terminal, sequence.paramOr(0, 2u), 0);
        case XTSHIFTESCAPE.id(): return ApplyResult::Unsupported;
        case DECELF.id(): _enableLocalFunctions = sequence.paramOr(0, 0u); return ApplyResult::Ok;
        case DECLFKC.id(): _localFunctionKeyControl = sequence.paramOr(0, 0u); return ApplyResult::Ok;
        case DECSMKR.id(): _modifierKeyReporting = sequence.paramOr(0, 0u); return ApplyResult::Ok;

        case DECELR.id(): _terminal.enableLocatorReporting(sequence.paramOr(0, 0u), sequence.paramOr(1, 0u)); return ApplyResult::Ok;
        case DECSLE.id(): {
            // Sized for the largest parameter count, so the loop stays inside it. The span covers
            // only the parameters given, is empty when there are none, and points into this local
            // array, so it is good only for the duration of the call.
            auto events = std::array<unsigned, SequenceParameters::MaxCount> {};
            for (size_t i = 0; i < count; ++i)
                events[i] = sequence.paramOr(i, 0u);
            _terminal.selectLocatorEvents(std::span<unsigned const>(events.data(), count));
            return ApplyResult::Ok;
        }
        case DECRQLP.id(): _terminal.requestLocatorPosition(); return ApplyResult::Ok;

        case XTPUSHCOLORS.id():
        case XTPOPCOLORS.id(): {
            auto const push = id == XTPUSHCOLORS.id();
            auto const apply = [&](unsigned slot) { push ? _terminal.pushColorPalette(slot) : _terminal.popColorPalette(slot); };
            // No parameters mean one push or pop of slot 0; the loop then has nothing to do.
            // Otherwise the slots are handled in the order given, so 1;3 acts on slot 1 and then
            // on slot 3.
            if (count == 0)
                apply(0);
            for (size_t i = 0; i < count; ++i)
                apply(sequence.paramOr(i, 0u));
            return ApplyResult::Ok;
        }
        case XTREPORTCOLORS.id(): _terminal.reportColorPaletteStack(); return ApplyResult::Ok;
        case DECSTGLT.id():
            switch (sequence.paramOr(0, 3u))
            {
                // 1 and 2 have the same effect here: both turn the ANSI colour table off.
                case 1:
                case 2: _terminal.colorPalette().ansiColorTable = false; return ApplyResult::Ok;
                case 3: _terminal.colorPalette().ansiColorTable = true; return ApplyResult::Ok;
                default: return ApplyResult::Invalid;
            }
        case DECAC.id(): return assignColor(sequence);
        case DECATC.id(): {
            auto const combination = sequence.paramOr(0, 0u);
            // One parameter clears the combination and three assign it; two would give a
            // foreground without a background and are refused. The limit of 15 also guards the
            // index into alternateTextColors.
            if (combination > 15 || count == 2)
                return ApplyResult::Invalid;
            auto& entry = _terminal.colorPalette().alternateTextColors[combination];
            if (count < 2)
            {
                entry.reset();
                return ApplyResult::Ok;
            }
            auto const foreground = sequence.paramOr(1, 0u);
            auto const background = sequence.paramOr(2, 0u);
            // Checked before the entry is written, so a bad index leaves the earlier assignment in
            // place. 3;15;4 gives combination 3 palette entry 15 as foreground and entry 4 as
            // background.
            if (foreground > 255 || background > 255)
                return ApplyResult::Invalid;
            auto const& palette = _terminal.colorPalette();
            entry = ColorPair { palette.entries[foreground], palette.entries[background] };
            return ApplyResult::Ok;
        }
        case DECPS.id(): {
            auto parameters = std::array<uint16_t, SequenceParameters::MaxCount> {};
            for (size_t i = 0; i < count; ++i)
                parameters[i] = sequence.paramOr<uint16_t>(i, 0);
            _terminal.events().playSound(std::span<uint16_t const>(parameters.data(), count), sequence);
            return ApplyResult::Ok;
        }

        case DECSASD.id():
            switch (sequence.paramOr(0, 0u))
            {
                case 0: _terminal.exitStatusDisplay(); return ApplyResult::Ok;
                case 1:
                    // Without a host-writable status line the request is accepted but changes
                    // nothing, so output stays where it was. Once the status line is active,
                    // DECSTBM and DECSLRM leave the page margins alone.
                    if (_terminal.hostWritableStatusLineRequestedOrShown())
                        _terminal.setActiveStatusDisplay(ActiveStatusDisplay::StatusLine);
                    return ApplyResult::Ok;
                default: return ApplyResult::Invalid;
            }
        case DECSSDT.id(): {
            auto const type = sequence.paramOr(0, 0u);
            // The limit keeps the cast below to the values 0 to 2.
            if (type > 2)
                return ApplyResult::Invalid;
            _terminal.setStatusDisplay(static_cast<StatusDisplayType>(type));
            return ApplyResult::Ok;
        }
        case DECSCPP.id(): {
            // Only a missing parameter means 80; an explicit 0 is refused like any other width.
            auto const columns = sequence.paramOpt(0).value_or(80u);
            if (columns != 80 && columns != 132)
                return ApplyResult::Invalid;
            // Done before the resize, so the cursor already stands in a column that the narrower
            // page keeps: at offset 100 it moves to 79 for 80 columns.
            if (*_cursor.position.column >= static_cast<int>(columns))
                moveCursorToColumn(ColumnOffset(static_cast<int>(columns) - 1));
            _terminal.resizeWindowInCells(PageSize { pageSize().lines, ColumnCount(static_cast<int>(columns)) });
            return ApplyResult::Ok;
        }
        case DECSNLS.id(): {
            auto const lines = sequence.paramOr(0, 0u);
            if (lines > 255)
                return ApplyResult::Invalid;
            // 0 or a missing parameter succeeds without a resize, so a page of no lines is never
            // asked for.
            if (lines != 0)
                _terminal.resizeWindowInCells(PageSize { LineCount(static_cast<int>(lines)), pageSize().columns });
            return ApplyResult::Ok;
        }

        case CSIUENTER.id():
        case CSIULEAVE.id():
        case CSIUENHCE.id():
        case CSIUQUERY.id(): {
            // The flag stack belongs to the input side; the reply queue takes the same lock, so
            // the report is sent after it is released.
            auto current = KeyboardEnhancementFlags {};
            {
                auto const lock = std::scoped_lock(_terminal.inputMutex());
                auto& input = _terminal.inputGenerator();
                // Entering pushes the value 1 and leaving pops one entry when no parameter is
                // given. The cast keeps the low eight bits, so 257 pushes the same flags as 1.
                if (id == CSIUENTER.id())
                    input.pushEnhancementFlags(KeyboardEnhancementFlags::fromValue(static_cast<uint8_t>(sequence.paramOr(0, 1u))));
                else if (id == CSIULEAVE.id())
                    input.popEnhancementFlags(sequence.paramOr(0, 1u));
                else if (id == CSIUENHCE.id())
                {
                    auto const flags = KeyboardEnhancementFlags::fromValue(static_cast<uint8_t>(sequence.paramOr(0, 0u)));
                    // The second parameter selects how the flags are combined with the current
                    // ones, 1 by default. The early return on a refused mode also releases the
                    // lock.
                    if (!input.setEnhancementFlags(flags, sequence.paramOr(1, 1u)))
                        return ApplyResult::Invalid;
                }
                // Read under the lock and kept in a local, so the reply below needs no further
                // access to the input side.
                current = input.currentEnhancementFlags();
            }
            // Only the query answers: flags of value 5 are reported as CSI ? 5 u.
            if (id == CSIUQUERY.id())
                reply(fmt::format("\x1b[?{}u", current.value()));
            return ApplyResult::Ok;
        }

        case XTCAPTURE.id(): {
            auto const form = sequence.paramOr(0, 0u);
            if (form > 1)
                return ApplyResult::Invalid;
            // A missing line count means the height of the page. The form only decides the boolean
            // passed on with it.
            auto const lines = sequence.paramOpt(1).value_or(static_cast<unsigned>(*pageSize().lines));
            _terminal.events().requestCaptureBuffer(static_cast<int>(lines), form == 1);
            return ApplyResult::Ok;
        }
        default: return std::nullopt;
    }
}

// DECAC: item 1 the default text colours, item 2 the window frame; palette indices, or none to go
// back to the configured colours.
ApplyResult Screen::assignColor(Sequence const& sequence)
{
    auto const item = sequence.paramOr(0, 0u);
    auto const count = sequence.parameterCount();
    // Exactly one or three parameters, as a lone foreground index has no meaning here. A missing
    // item reads as 0 and is refused too.
    if ((item != 1 && item != 2) || (count != 1 && count != 3))
        return ApplyResult::Invalid;
    auto& palette = _terminal.colorPalette();
    if (count == 1)
    {
        if (item == 1)
        {
            // Only the two default colours go back; the indexed entries keep whatever was set in
            // them.
            palette.defaultForeground = _terminal.defaultColorPalette().defaultForeground;
            palette.defaultBackground = _terminal.defaultColorPalette().defaultBackground;
        }
        else
            _terminal.events().resetWindowFrameColor();
        return ApplyResult::Ok;
    }
    auto const foreground = sequence.paramOr(1, 0u);
    auto const background = sequence.paramOr(2, 0u);
    // Both indices are tested before either is used, so a bad background cannot leave a new
    // foreground behind. 1;7;0 makes entry 7 the default foreground and entry 0 the default
    // background.
    if (foreground > 255 || background > 255)
        return ApplyResult::Invalid;
    if (item == 1)
    {
        palette.defaultForeground = palette.entries[foreground];
        palette.defaultBackground = palette.entries[background];
    }
    else
        _terminal.events().setWindowFrameColor(Color(palette.entries[foreground]), Color(palette.entries[background]));
    return ApplyResult::Ok;
}

// Neither moves the cursor nor clears a cell; DECSCL calls clearScreen itself for that.
void Screen::softReset()
{
    _cursor.graphicsRendition = {};
    _cursor.hyperlink = 0;
    // Replaces the whole saved cursor, so the position and attributes saved before the reset are
    // gone.
    _savedCursor = Cursor {};
    _selectiveEraseActive = false;
}

} // namespace vtengine
