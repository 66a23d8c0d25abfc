// Shell-integration marks (OSC 133) and hierarchical context signals (OSC 3008): the prompt start,
// prompt end, command start and command end become line flags and column offsets in the grid; on
// page 0 and the alternate screen they also drive the Terminal's command blocks.

#include <vtengine/grid/GridText.h>
#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/OscPayloads.h>
#include <vtengine/vt/TextSanitizer.h>

#include <core/log/Category.h>
#include <core/log/MessageBuilder.h>

#include <algorithm>
#include <charconv>
#include <limits>

namespace vtengine
{

namespace
{

// The prompt-line table keeps this many lines; the oldest goes first.
constexpr size_t PromptLineLimit = 64;
// The longest command text read from the screen.
constexpr size_t MaxScreenCommandBytes = 4096;

// The exit code of OSC 133 D options: ';' and decimal digits up to the next ';'; else 0.
int32_t exitCodeOf(std::string_view options) noexcept
{
    // The options keep their leading ';'. For ";12;x" the second ';' is at index 3, so substr(1,
    // 2) gives "12"; with no second ';' the count is huge and substr stops at the end of the text.
    if (!options.starts_with(';'))
        return 0;
    auto const digits = options.substr(1, options.find(';', 1) - 1);
    // This also turns away a minus sign, which from_chars would accept.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    int32_t code = 0;
    auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
    // Digits too large for int32_t, such as 99999999999, make from_chars report an error and count
    // as 0.
    return error == std::errc {} ? code : 0;
}

// The exit code a command context's end stands for.
int32_t exitCodeOf(ExitDetails const& details) noexcept
{
    // A signal outranks the kind: signal 9 gives 137, as shells report it.
    if (details.signal != 0)
        return 128 + details.signal;
    switch (details.kind)
    {
        // The low eight bits are kept, as in a process exit status: 258 becomes 2.
        case ExitKind::Failure: return static_cast<int32_t>(details.status & 0xFF);
        case ExitKind::Crash: return 139;
        case ExitKind::Interrupt: return 130;
        default: return 0;
    }
}

// Caps the offset before narrowing it, so that a very long logical line gives the largest column
// instead of a wrapped, possibly negative one.
ColumnOffset offsetColumn(int64_t logicalOffset) noexcept
{
    return ColumnOffset::cast_from(std::min<int64_t>(logicalOffset, std::numeric_limits<int32_t>::max()));
}

} // namespace

// {{{ the prompt-line table

Screen::PromptLineKey Screen::promptLineKey(LineOffset line) const noexcept
{
    // The key names the first row of the logical line, so any row of a wrapped line finds the same
    // entry. The layout epoch is part of it: entries made under another epoch no longer match.
    return PromptLineKey { _grid.absoluteLineOf(_grid.findLogicalLineStart(line)), _grid.layoutEpoch() };
}

// Returns null when the line has no entry. Don't hold the pointer over markPromptStart, which
// empties the table, or over promptLineAt, which may drop the oldest entry.
Screen::PromptLine const* Screen::findPromptLine(LineOffset line) const noexcept
{
    auto const key = promptLineKey(line);
    auto const entry = std::ranges::find(_promptLines, key, &PromptLine::key);
    return entry == _promptLines.end() ? nullptr : &*entry;
}

Screen::PromptLine& Screen::promptLineAt(LineOffset line)
{
    if (auto const* entry = findPromptLine(line))
        return const_cast<PromptLine&>(*entry);
    // Makes room before adding, so the table never passes its limit: with 64 entries, a new line
    // pushes out the first one.
    if (_promptLines.size() >= PromptLineLimit)
        _promptLines.pop_front();
    return _promptLines.emplace_back(PromptLine { promptLineKey(line) });
}

// }}}
// {{{ marks

namespace
{

// The logical column of the cursor: where the next character goes.
int64_t cursorLogicalColumn(Grid const& grid, Cursor const& cursor) noexcept
{
    // With a wrap pending the cursor still stands on the last written cell. On an 80-column line
    // that is column 79, while the next character belongs at logical column 80.
    return grid.logicalColumnOffset(cursor.position) + (cursor.wrapPending ? 1 : 0);
}

} // namespace

// Starts a new prompt on the cursor's line and forgets what was noted for the lines of the
// previous one.
void Screen::markPromptStart()
{
    auto const line = _cursor.position.line;
    setLineFlags(line, LineFlag::Marked, true);
    _promptLines.clear();
    auto const first = _grid.findLogicalLineStart(line);
    // A prompt drawn again on the same logical line still carries the old prompt's end; left in
    // place, commandTextFromScreen could start reading at that old offset.
    if (_grid.lineAt(first).has(LineFlag::PromptEnd))
    {
        setLineFlags(first, LineFlag::PromptEnd, false);
        _grid.lineAt(first).setPromptEndOffset(ColumnOffset(0));
    }
}

void Screen::markPromptEnd()
{
    auto const line = _cursor.position.line;
    setLineFlags(line, LineFlag::PromptEnd, true);
    // The offset is kept on the first row of the logical line and counts through its wrapped rows:
    // column 5 of the second 80-column row is 85.
    _grid.lineAt(_grid.findLogicalLineStart(line)).setPromptEndOffset(offsetColumn(cursorLogicalColumn(_grid, _cursor)));
}

void Screen::markCommandStart()
{
    setLineFlags(_cursor.position.line, LineFlag::OutputStart, true);
    _commandOutputSeen = true;
}

void Screen::markCommandEnd()
{
    auto const line = _cursor.position.line;
    setLineFlags(line, LineFlag::CommandEnd, true);
    _grid.lineAt(_grid.findLogicalLineStart(line)).setCommandEndOffset(offsetColumn(cursorLogicalColumn(_grid, _cursor)));
}

// Notes where the right prompt begins, before its text is written; commandTextFromScreen ends the
// typed text there.
void Screen::recordRightPrompt()
{
    auto& entry = promptLineAt(_cursor.position.line);
    entry.rightPrompt = true;
    entry.rightPromptColumn = cursorLogicalColumn(_grid, _cursor);
}

// }}}
// {{{ OSC 133

ApplyResult Screen::handleSemanticBlock(std::string_view payload)
{
    if (payload.empty())
        return ApplyResult::Ok;
    // Any payload that isn't empty, even one with an unknown letter, puts marks in charge of the
    // blocks. From then on applyContextToCommandBlocks sets no line flags of its own.
    _terminal.setBlockSource(Terminal::BlockSource::Marks);
    auto const options = payload.substr(1);
    auto const mainScreen = _terminal.isMainScreen(*this);
    switch (payload.front())
    {
        case 'A':
        case 'N':
            switch (parsePromptKind(options))
            {
                case PromptKind::Right: recordRightPrompt(); break;
                // A continuation prompt starts no new prompt, so the block and the prompt-line
                // table stay as they are.
                case PromptKind::Continuation: break;
                case PromptKind::Initial: {
                    _redrawDisabled = parseRedrawOption(options);
                    // A prompt ends output that was never ended.
                    auto const flags = _grid.lineAt(_grid.findLogicalLineStart(_cursor.position.line)).flags();
                    // The CommandEnd test keeps an end already marked on this line: marking again
                    // would replace its offset with the prompt's column.
                    if (contains(flags, LineFlag::OutputStart) && !contains(flags, LineFlag::CommandEnd))
                        markCommandEnd();
                    markPromptStart();
                    if (mainScreen)
                        _terminal.beginPrompt();
                    break;
                }
            }
            break;
        case 'B':
        case 'I':
            markPromptEnd();
            // 'I' needs an entry and makes one if there is none; 'B' just resets an entry that
            // exists, so ordinary prompts take no room in the table.
            if (payload.front() == 'I')
                promptLineAt(_cursor.position.line).inputLine = true;
            else if (auto const* entry = findPromptLine(_cursor.position.line))
                const_cast<PromptLine*>(entry)->inputLine = false;
            break;
        case 'C': {
            // A command line reported in the options wins over the screen. The screen is read
            // before markCommandStart, while the line isn't yet flagged as output.
            auto command = parseCommandLineOption(options);
            auto source = command ? CommandTextSource::Reported : CommandTextSource::None;
            if (!command && mainScreen)
            {
                command = commandTextFromScreen();
                if (command)
                    source = CommandTextSource::Screen;
            }
            markCommandStart();
            if (mainScreen)
                _terminal.beginCommandBlock(std::move(command), source);
            break;
        }
        case 'D':
            markCommandEnd();
            // The mark brings a plain number, so the details are left at their defaults.
            if (mainScreen)
                _terminal.endCommandBlock(exitCodeOf(options), ExitDetails {});
            break;
        case 'L': {
            // Fresh line: a cursor that is already at the beginning of its line doesn't move, and
            // then no line feed follows, so no blank line appears.
            auto const before = _cursor.position;
            moveCursorToBeginOfLine();
            if (_cursor.position != before)
                linefeed();
            break;
        }
        case 'P':
            if (parsePromptKind(options) == PromptKind::Right)
                recordRightPrompt();
            break;
        default: break;
    }
    return ApplyResult::Ok;
}

// }}}
// {{{ OSC 3008

ApplyResult Screen::processHierarchicalContext(std::string_view payload)
{
    if (!_settings.hierarchicalContext)
        return ApplyResult::Unsupported;
    auto const signal = parseContextSignal(payload, _contextScratch);
    if (!signal)
    {
        if (!core::log::ErrorLog.disabled)
            core::log::MessageBuilder(core::log::ErrorLog).append("Ignoring malformed OSC 3008 sequence: {}", errorName(signal.error()));
        return ApplyResult::Invalid;
    }
    // The Terminal takes in the signal first; the change it returns, not the raw signal, tells
    // whether a context really started or ended.
    auto const change = _terminal.applyContextSignal(*signal);
    applyContextToCommandBlocks(change, *signal);
    return ApplyResult::Ok;
}

// Turns shell and command contexts into the same line flags and block calls as the OSC 133 marks.
// It first settles who drives the blocks, then either adds exit details to a block driven by marks
// or sets the flags itself.
void Screen::applyContextToCommandBlocks(ContextChange const& change, ContextSignal const& signal)
{
    auto const shell = change.type == ContextType::Shell;
    auto const command = change.type == ContextType::Command;
    if (!shell && !command)
        return;
    auto const started = !signal.end && change.kind == ContextChangeKind::Started;
    auto const ended = change.kind == ContextChangeKind::Ended;
    auto const mainScreen = _terminal.isMainScreen(*this);

    // Command contexts decide the source while no protocol drove the blocks yet.
    if (command && _terminal.blockSource() == Terminal::BlockSource::None)
    {
        // Contexts take over when a command context ends after one was seen to start; an end alone
        // changes nothing.
        if (started)
            _terminal.setContextCommandSeen(true);
        else if (ended && _terminal.contextCommandSeen())
            _terminal.setBlockSource(Terminal::BlockSource::Contexts);
    }
    // Read after the step above, which may just have changed it.
    auto const source = _terminal.blockSource();
    // Marks drive the blocks here, so a context's end closes a block by the context's id, with
    // fuller exit details than OSC 133 D carries.
    if (source == Terminal::BlockSource::Marks && command && mainScreen)
    {
        if (started)
            (void) _terminal.contextCommandBlock(change.contextId);
        else if (ended)
            _terminal.endCommandBlockById(change.contextId, signal.exitDetails);
    }
    if (!_terminal.contextsOpenCommandBlocks() || source == Terminal::BlockSource::Marks)
        return;

    // The line flags below are set even when this is false, for instance while the first command
    // context runs and the source is still None.
    auto const drive = mainScreen && source == Terminal::BlockSource::Contexts;
    // A shell context that is updated or returned to stands for a new prompt; one that has just
    // started marks nothing.
    if (shell && (change.kind == ContextChangeKind::Updated || change.kind == ContextChangeKind::Returned))
    {
        markPromptStart();
        if (drive)
            _terminal.beginPrompt();
    }
    else if (command && started)
    {
        markCommandStart();
        if (drive)
            _terminal.beginCommandBlock(signal.commandLine.empty() ? std::nullopt : std::optional(std::string(signal.commandLine)),
                                        signal.commandLine.empty() ? CommandTextSource::None : CommandTextSource::Reported);
    }
    else if (command && ended)
    {
        markCommandEnd();
        if (drive)
            _terminal.endCommandBlock(exitCodeOf(signal.exitDetails), signal.exitDetails);
    }
}

// }}}
// {{{ the command typed after the prompt

std::optional<std::string> Screen::commandTextFromScreen() const
{
    // Reads the typed command back from the grid, one logical line at a time, from the block's
    // first line to the cursor. Without a known prompt end, prompt and command can't be told
    // apart, and there is no result.
    auto const region = commandBlockAtCursor();
    if (!region || !region->promptEndPresent)
        return std::nullopt;
    auto const width = int64_t { *pageSize().columns };
    auto const cursorLine = _cursor.position.line;
    std::string text;
    auto collecting = false;
    auto first = true;
    for (auto line = region->firstLine; line <= cursorLine;)
    {
        auto const last = _grid.findLogicalLineEnd(line, lastLine());
        auto const& head = _grid.lineAt(line);
        auto const promptEndLine = head.has(LineFlag::PromptEnd);
        // Lines of a prompt above its end are skipped; once the end is found, each later line is
        // taken from column 0.
        collecting = collecting || promptEndLine;
        if (collecting)
        {
            auto const from = promptEndLine ? int64_t { *head.promptEndOffset() } : 0;
            auto to = std::optional<int64_t> {};
            auto const* entry = findPromptLine(line);
            if (entry && entry->rightPrompt && entry->rightPromptColumn > from)
                to = entry->rightPromptColumn;
            else if (promptEndLine)
            {
                // A right prompt the shell did not mark: text at the end of the line, at least two
                // blank cells after the typed text.
                auto const end = (int64_t { *last - *line } + 1) * width;
                // Maps a logical offset to its cell and tells whether that is blank: offset 85 at
                // 80 columns is column 5 of the second row.
                auto const cellAt = [&](int64_t offset) {
                    auto const location = CellLocation { line + LineOffset::cast_from(offset / width), ColumnOffset::cast_from(offset % width) };
                    return _grid.lineAt(location.line).isBlankAt(location.column);
                };
                auto lastText = end - 1;
                while (lastText >= from && cellAt(lastText))
                    --lastText;
                // Text counts as a right prompt when it reaches one of the last two cells.
                if (lastText >= end - 2)
                {
                    auto blanks = 0;
                    for (auto offset = lastText; offset >= from; --offset)
                    {
                        blanks = cellAt(offset) ? blanks + 1 : 0;
                        // Two blanks in a row end the search. With text in 75 to 79, cells 74 and
                        // 73 are blank and the end becomes 73. If there is no such pair, the line
                        // is full of typed text and is kept whole.
                        if (blanks == 2)
                        {
                            to = offset;
                            break;
                        }
                    }
                }
            }
            // Newlines go between logical lines, not between the rows of a wrapped one.
            if (!first)
                text += '\n';
            first = false;
            auto const range = LogicalRange { line, last, static_cast<int32_t>(std::min<int64_t>(from, std::numeric_limits<int32_t>::max())),
                                              to ? std::optional<int32_t>(static_cast<int32_t>(*to)) : std::nullopt };
            // The inner min keeps the subtraction from wrapping below zero: 4096 bytes and a
            // newline make 4097, which leaves a budget of 0.
            text += extractText(_grid, range, 0, MaxScreenCommandBytes - std::min(text.size(), MaxScreenCommandBytes));
            if (text.size() > MaxScreenCommandBytes)
                break;
            // The shell marked this input as ending with its line, so the lines below aren't part
            // of the command.
            if (promptEndLine && entry && entry->inputLine)
                break;
        }
        if (cursorLine <= last)
            break;
        line = last + LineOffset(1);
    }
    auto const accepted = acceptedTextPrefix(text);
    // No accepted text counts as no command, so the caller leaves the source at None.
    if (accepted.empty())
        return std::nullopt;
    return std::string(accepted);
}

// }}}

} // namespace vtengine
