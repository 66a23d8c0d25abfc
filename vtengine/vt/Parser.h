#pragma once

#include <vtengine/vt/ParserTable.h>
#include <vtengine/vt/SequenceHandler.h>
#include <vtengine/vt/TextLines.h>

#include <support/Precondition.h>

#include <unicode/scan.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace vtengine
{

// What the parser needs of its listener (the SequenceBuilder): one operation per action.
template <typename L>
concept SequenceParserListener = requires(L& listener, char byte, char32_t cp, std::string_view text, size_t n,
                                          TextFacts facts, uint16_t value) {
    listener.clear();
    listener.collect(byte);
    listener.collectLeader(byte);
    listener.param(byte);
    listener.paramDigit(byte);
    { listener.params(text) } -> std::convertible_to<size_t>;
    listener.startDelimitedCSI();
    { listener.delimitedParams(text.data(), uint32_t {}, unsigned {}) } -> std::convertible_to<int>;
    listener.dispatchPlainCSI(byte, uint8_t {}, byte);
    listener.nextParameter();
    listener.nextSubParameter();
    listener.dispatchESC(byte);
    listener.dispatchCSI(byte);
    listener.hook(byte);
    listener.put(byte);
    listener.put(text);
    listener.unhook();
    listener.startOSC();
    listener.putOSC(byte);
    listener.dispatchOSC();
    listener.startAPC();
    listener.putAPC(byte);
    listener.putAPC(text);
    listener.dispatchAPC();
    listener.dispatchVT52(byte, value, value);
    listener.print(cp);
    listener.print(text, n, facts);
    listener.printEnd();
    listener.execute(byte);
    { listener.remainingColumns() } -> std::convertible_to<size_t>;
    listener.error(text);
};

namespace detail
{
    // The bulk paths of SequenceParser take some table steps without the table; this ties them to
    // it.
    constexpr bool bulkPathsMatchTheTable()
    {
        using enum ParserState;
        using A = ParserAction;
        auto const& t = parserTable;
        auto const at = [](ParserState state) { return static_cast<size_t>(state); };

        // ESC [ from Ground.
        if (t.transitions[at(Ground)][0x1B] != Escape || t.actions[at(Ground)][0x1B] != A::Ignore
            || t.exitActions[at(Ground)] != A::PrintEnd || t.entryActions[at(Escape)] != A::Clear
            || t.transitions[at(Escape)]['['] != CSI_Entry || t.actions[at(Escape)]['['] != A::Ignore
            || t.exitActions[at(Escape)] != A::Undefined || t.entryActions[at(CSI_Entry)] != A::Clear)
            return false;

        // Parameters and the final byte in CSI_Entry and CSI_Param.
        for (auto const state: { CSI_Entry, CSI_Param })
        {
            if (t.exitActions[at(state)] != A::Undefined)
                return false;
            for (unsigned b = '0'; b <= ';'; ++b)
            {
                if (state == CSI_Entry && b == ':')
                    continue;
                auto const expected = b <= '9' ? A::ParamDigit : b == ';' ? A::ParamSeparator : A::ParamSubSeparator;
                auto const next = t.transitions[at(state)][b];
                if (t.actions[at(state)][b] != expected || (next != CSI_Param && next != Undefined))
                    return false;
            }
            for (unsigned b = 0x40; b <= 0x7E; ++b)
                if (t.transitions[at(state)][b] != Ground || t.actions[at(state)][b] != A::CSI_Dispatch)
                    return false;
        }
        // A leader byte right after CSI.
        for (unsigned b = 0x3C; b <= 0x3F; ++b)
            if (t.transitions[at(CSI_Entry)][b] != CSI_Param || t.actions[at(CSI_Entry)][b] != A::CollectLeader)
                return false;
        if (t.entryActions[at(CSI_Param)] != A::Undefined || t.entryActions[at(Ground)] != A::GroundStart)
            return false;

        // Printable payload bytes of DCS and APC strings.
        for (unsigned b = 0x20; b <= 0x7E; ++b)
            if (t.transitions[at(DCS_PassThrough)][b] != Undefined || t.actions[at(DCS_PassThrough)][b] != A::Put
                || t.transitions[at(APC_String)][b] != Undefined || t.actions[at(APC_String)][b] != A::APC_Put)
                return false;

        // Text in Ground.
        for (unsigned b = 0x20; b <= 0xFF; ++b)
            if (t.transitions[at(Ground)][b] != Undefined || t.actions[at(Ground)][b] != A::Print)
                return false;
        for (unsigned b = 0; b < 0x20; ++b)
            if (b != 0x18 && b != 0x1A && b != 0x1B
                && (t.transitions[at(Ground)][b] != Undefined || t.actions[at(Ground)][b] != A::Execute))
                return false;
        // No byte in Ground is an unknown pair, so no error is reported there (backToGround).
        for (unsigned b = 0; b < 0x100; ++b)
            if (t.transitions[at(Ground)][b] == Undefined && t.actions[at(Ground)][b] == A::Undefined)
                return false;
        return true;
    }
    static_assert(bulkPathsMatchTheTable(), "a bulk path of the parser no longer does what the table does");
} // namespace detail

// The VT parser: a table-driven state machine (ParserTable) with a VT52 pre-parser, UTF-8
// decoding of printable text, 8-bit C1 controls, and bulk paths that consume runs of text, CSI
// parameters and DCS/APC payloads without visiting the tables for every byte. Whichever path
// runs and however the input is split, the listener sees the same calls, except that text may
// arrive as runs instead of single code points and a DCS payload as runs instead of bytes.
template <SequenceParserListener Listener>
class SequenceParser
{
  public:
    explicit SequenceParser(Listener& listener, bool byteWise = false) noexcept:
        _listener { &listener }, _byteWise { byteWise }
    {
    }

    SequenceParser(SequenceParser const&) = delete;
    SequenceParser& operator=(SequenceParser const&) = delete;

    // Parses a fragment and returns the number of bytes consumed: all of them, unless an action
    // pulled the fragment end back to end the pass early.
    size_t parseFragment(std::string_view data)
    {
        // A handler that feeds text back into the parser during a pass must not leave the outer
        // pass reading the inner fragment's bounds.
        FragmentScope const scope { *this };
        ++_passes;
        _fragmentBegin = data.data();
        _fragmentEnd = data.data() + data.size();
        char const* p = _fragmentBegin;

        if (_byteWise)
        {
            while (p < _fragmentEnd)
                parseByte(*p++);
            return static_cast<size_t>(p - _fragmentBegin);
        }

        while (p < _fragmentEnd)
        {
            size_t consumed = 0;
            switch (_state)
            {
                case ParserState::Ground: consumed = bulkText(p); break;
                case ParserState::CSI_Entry:
                case ParserState::CSI_Param: consumed = bulkParameters(p); break;
                case ParserState::DCS_PassThrough: consumed = bulkPassThrough(p); break;
                case ParserState::APC_String: consumed = bulkApc(p); break;
                default: break;
            }
            if (consumed == 0)
                parseByte(*p++);
            else
                p += consumed;
        }
        return static_cast<size_t>(p - _fragmentBegin);
    }

    // One byte through the VT52 pre-parser, the string-state ST rule and the tables.
    void parseByte(char ch)
    {
        auto const byte = static_cast<uint8_t>(ch);
        if (byte < 0x20 && _scan.utf8.in_sequence())
            endOpenUtf8Sequence();
        if (_vt52Mode && parseVT52(byte))
            return;

        if (isStringState(_state))
        {
            if (_stringUtf8Pending != 0 && (byte & 0xC0) == 0x80)
                --_stringUtf8Pending;
            else
            {
                _stringUtf8Pending = 0;
                if (byte == 0x9C)
                {
                    // 8-bit ST, outside a UTF-8 sequence (E2 80 9C is U+201C, not ST).
                    auto const exit = parserTable.exitActions[index(_state)];
                    auto const passes = _passes;
                    changeState(ParserState::Ground);
                    run(exit, byte);
                    enter(ParserState::Ground, passes, byte);
                    return;
                }
                _stringUtf8Pending = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
            }
        }

        auto const next = parserTable.transitions[index(_state)][byte];
        auto const action = parserTable.actions[index(_state)][byte];
        if (next != ParserState::Undefined)
        {
            auto const exit = parserTable.exitActions[index(_state)];
            auto const passes = _passes;
            changeState(next);
            runIfAny(exit, byte);
            runIfAny(action, byte);
            enter(next, passes, byte);
        }
        else if (action != ParserAction::Undefined)
            runIfAny(action, byte);
        else
            reportUnknownPair();
    }

    [[nodiscard]] ParserState state() const noexcept { return _state; }

    [[nodiscard]] bool vt52Mode() const noexcept { return _vt52Mode; }

    // Switches VT52 mode and forgets a half-received VT52 escape (DECANM, hard reset).
    void setVT52Mode(bool enabled) noexcept
    {
        _vt52Mode = enabled;
        _vt52State = 0;
        _bulkStateStale = true;
    }

    // The code point REP repeats: the last one printed by either path, 0 after leaving the
    // ground state.
    [[nodiscard]] char32_t lastPrintedCodepoint() const noexcept { return _lastPrinted; }

    // The fragment being parsed. Pulling the end back to the beginning ends the pass after the
    // byte being processed.
    [[nodiscard]] char const* fragmentBegin() const noexcept { return _fragmentBegin; }
    [[nodiscard]] char const* fragmentEnd() const noexcept { return _fragmentEnd; }
    void setFragmentEnd(char const* end) noexcept { _fragmentEnd = end; }

  private:
    struct FragmentScope
    {
        SequenceParser& parser;
        char const* begin = parser._fragmentBegin;
        char const* end = parser._fragmentEnd;

        ~FragmentScope()
        {
            parser._fragmentBegin = begin;
            parser._fragmentEnd = end;
            // A pass inside a handler's call may have left a state or an open UTF-8 sequence
            // behind that the outer bulk step took to be absent.
            parser._bulkStateStale = true;
        }
    };

    static constexpr size_t index(ParserState state) noexcept { return static_cast<size_t>(state); }

    void changeState(ParserState next) noexcept
    {
        _state = next;
        _errorReported = false;
    }

    // The entry action of `next`, after a step's handlers, which ran with the state already at
    // `next` (`passes` read before them). A handler may feed bytes back through the parser: that
    // pass starts from `next`, and the bytes after the step go on from the state it left, as the
    // bulk CSI step does and as after a pass between two fragments. Its sequence or string is
    // then not cleared; the move to Ground still forgets the last character.
    void enter(ParserState next, uint32_t passes, uint8_t byte)
    {
        if (_passes == passes || next == ParserState::Ground) [[likely]]
            runIfAny(parserTable.entryActions[index(next)], byte);
    }

    // One diagnostic per stay in a state: a long run of bytes the state cannot take (an SOS
    // string, a binary blob inside a DCS) must not become one log line per byte.
    void reportUnknownPair()
    {
        if (_errorReported)
            return;
        _errorReported = true;
        _listener->error("Unknown action for state/input pair.");
    }

    // Most exit and entry actions are empty and most transitions carry Ignore: a predictable
    // test spares the action switch for them.
    void runIfAny(ParserAction action, uint8_t byte)
    {
        if (action > ParserAction::Ignore)
            run(action, byte);
    }

    void run(ParserAction action, uint8_t byte)
    {
        auto const ch = static_cast<char>(byte);
        switch (action)
        {
            case ParserAction::Undefined:
            case ParserAction::Ignore:
            case ParserAction::PM_Start:
            case ParserAction::PM_Put:
            case ParserAction::PM_End: break;
            case ParserAction::Print: printByte(byte); break;
            case ParserAction::PrintEnd: _listener->printEnd(); break;
            case ParserAction::Execute: _listener->execute(ch); break;
            case ParserAction::Clear: _listener->clear(); break;
            case ParserAction::Collect: _listener->collect(ch); break;
            case ParserAction::CollectLeader: _listener->collectLeader(ch); break;
            case ParserAction::Param: _listener->param(ch); break;
            case ParserAction::ParamDigit: _listener->paramDigit(ch); break;
            case ParserAction::ParamSeparator: _listener->nextParameter(); break;
            case ParserAction::ParamSubSeparator: _listener->nextSubParameter(); break;
            case ParserAction::ESC_Dispatch: _listener->dispatchESC(ch); break;
            case ParserAction::CSI_Dispatch: _listener->dispatchCSI(ch); break;
            case ParserAction::Hook: _listener->hook(ch); break;
            case ParserAction::Put: _listener->put(ch); break;
            case ParserAction::Unhook: _listener->unhook(); break;
            case ParserAction::APC_Start: _listener->startAPC(); break;
            case ParserAction::APC_Put: _listener->putAPC(ch); break;
            case ParserAction::APC_End: _listener->dispatchAPC(); break;
            case ParserAction::OSC_Start: _listener->startOSC(); break;
            case ParserAction::OSC_Put: _listener->putOSC(ch); break;
            case ParserAction::OSC_End: _listener->dispatchOSC(); break;
            case ParserAction::GroundStart: groundStart(); break;
        }
    }

    void groundStart() noexcept
    {
        _lastPrinted = 0;
        _scan.last_codepoint_hint = 0;
        _asciiCluster = 0;
        _stringUtf8Pending = 0;
    }

    void emit(char32_t codepoint)
    {
        _listener->print(codepoint);
        _lastPrinted = codepoint;
    }

    // The Print action: C1 controls, ASCII and UTF-8 text.
    void printByte(uint8_t byte)
    {
        bool const inSequence = _scan.utf8.in_sequence();
        if (!inSequence)
        {
            if (byte < 0x80)
            {
                emit(byte);
                return;
            }
            if (byte < 0xA0)
            {
                reenterAsC1(byte);
                return;
            }
        }
        auto const result = unicode::decode_utf8_byte(_scan.utf8, byte);
        if (auto const* complete = std::get_if<unicode::utf8_complete>(&result))
            emit(complete->value);
        else if (auto const* invalid = std::get_if<unicode::utf8_invalid>(&result))
        {
            emit(unicode::replacement_character);
            // A byte that broke an open sequence is then taken as itself, so no byte of the
            // output is lost: ASCII prints, a C1 control acts.
            if (inSequence && invalid->then)
            {
                if (byte >= 0x80 && byte < 0xA0)
                    reenterAsC1(byte);
                else
                    emit(*invalid->then);
            }
        }
    }

    // A C0 control (ESC, CAN and SUB included) inside an unfinished UTF-8 sequence ends it: the
    // bytes so far print as one U+FFFD before the control acts, and the bytes after it do not
    // complete a character across it.
    void endOpenUtf8Sequence()
    {
        _scan.utf8 = {};
        emit(unicode::replacement_character);
    }

    // An 8-bit C1 control acts as ESC and its 7-bit final.
    void reenterAsC1(uint8_t byte)
    {
        parseByte('\x1b');
        parseByte(static_cast<char>(byte - 0x40));
    }

    // VT52 escapes; returns whether the byte was consumed.
    bool parseVT52(uint8_t byte)
    {
        switch (_vt52State)
        {
            case 0:
                if (byte != 0x1B)
                    return false;
                _vt52State = 1;
                return true;
            case 1:
                if (byte == 'Y')
                    _vt52State = 2;
                else if (byte >= 0x20 && byte <= 0x2F)
                    _vt52State = 4;
                else
                {
                    _vt52State = 0;
                    _listener->dispatchVT52(static_cast<char>(byte), 0, 0);
                }
                return true;
            case 2:
                _vt52Row = byte;
                _vt52State = 3;
                return true;
            case 3:
                _vt52State = 0;
                _listener->dispatchVT52('Y', vt52Coordinate(_vt52Row), vt52Coordinate(byte));
                return true;
            default:
                // The byte after an intermediate is dropped.
                _vt52State = 0;
                return true;
        }
    }

    static constexpr uint16_t vt52Coordinate(uint8_t byte) noexcept
    {
        return byte < 0x20 ? uint16_t { 1 } : static_cast<uint16_t>(byte - 31);
    }

    // --- bulk paths; each returns the bytes it consumed, 0 to leave the byte to parseByte.

    // C0 controls but CAN, SUB and ESC, one bit each: one test instead of four compares.
    static constexpr uint32_t ExecutableC0 = ~((1u << 0x18) | (1u << 0x1A) | (1u << 0x1B));

    // Whether the listener takes a line end (CR LF, or LF alone) as one action: a pass can end after
    // the pair then, not between its two controls.
    static constexpr bool TakesLineEnds = requires(Listener& listener) { listener.executeLineEnd(true); };
    // Whether the listener takes lines of printable ASCII and their line ends as one action.
    static constexpr bool TakesTextLines = TakesLineEnds && requires(Listener& listener, TextLines& lines) { listener.printLines(lines); };

    static constexpr bool isC0Executable(uint8_t byte) noexcept
    {
        return byte < 0x20 && ((ExecutableC0 >> byte) & 1u) != 0;
    }

    // Text, the controls between its runs and whole CSI sequences, for as long as the line takes
    // runs: the bytes the bulk path does not take (a control or sequence it leaves to the table, or
    // text the scanner stops at) end the step. VT52 mode and an open UTF-8 sequence are the table's:
    // they are tested once here, and again only after a sequence whose handler switched the mode or
    // ran a pass of its own (_bulkStateStale). Text and control handlers do neither, and the
    // scanner leaves a sequence open only at the fragment end (see afterText).
    size_t bulkText(char const* p)
    {
        if (_vt52Mode || _scan.utf8.in_sequence())
            return 0;
        _bulkStateStale = false;
        char const* q = p;
        while (q < _fragmentEnd)
        {
            auto const byte = static_cast<uint8_t>(*q);
            if (byte == 0x1B)
            {
            escape:
                // A CSI sequence between runs, without leaving this loop unless the sequence
                // leaves Ground behind.
                if (csiSequence(q) && !_bulkStateStale) [[likely]]
                    continue;
                break;
            }
            if ((byte & 0x60) == 0) // C0 or C1 control
            {
                // What the table does with a C0 control in Ground.
                if (!isC0Executable(byte))
                    break;
                // CR LF or LF, the end of most lines (after a sequence, whose road leads here): one
                // line end, or the LF without a second trip through the tests above.
                if (lineEnd(q))
                    continue;
                _listener->execute(static_cast<char>(byte));
                ++q;
                if constexpr (!TakesLineEnds)
                    if (byte == '\r' && q < _fragmentEnd && *q == '\n')
                    {
                        _listener->execute('\n');
                        ++q;
                    }
                continue;
            }
            size_t const limit = _listener->remainingColumns();
            if (limit == 0)
            {
                // The last column, or a wrap pending: the screen takes one code point. For ASCII
                // that is what the table would do, without the trip through it.
                if (byte >= 0x80)
                    break;
                emit(byte);
                ++q;
                continue;
            }
            // One run of text from q, at most `limit` cells, and the controls after it.
            if (auto const taken = asciiRun(q, limit); taken != AsciiRun::None)
            {
                // Most runs end at the ESC of a sequence: taken from here, without the trip through
                // the tests above.
                if (taken == AsciiRun::BeforeEscape || (q < _fragmentEnd && *q == 0x1B))
                    goto escape;
                continue;
            }
            auto const consumed = scannedRun(q, limit);
            if (consumed == 0)
                break;
            q += consumed;
        }
        return static_cast<size_t>(q - p);
    }

    // A run of printable ASCII that needs no scanner, and the controls after it: moves `at` past
    // them and answers true, or leaves it and answers false when the scanner must look (a constant
    // on each road, as for csiSequence).
    enum class AsciiRun
    {
        None,         // left to the scanner
        Taken,        // the run and the controls after it
        BeforeEscape, // the run, which an ESC ends: `at` is at the ESC
    };

    [[gnu::always_inline]] AsciiRun asciiRun(char const*& at, size_t limit)
    {
        char const* const p = at;
        auto const rest = std::string_view(p, static_cast<size_t>(_fragmentEnd - p));
        if (unicode::ascii_may_join(_scan))
            return AsciiRun::None;
        // Printable ASCII costs the scanner more in its cluster bookkeeping than in counting:
        // it takes one cell per byte, up to the limit, the end of the fragment or a control
        // (where it forgets the cluster in progress). Only when other text follows may it join
        // the run's last byte, and scannedRun must look. (What it tries first is not asked here:
        // any call from this step, even one never taken, costs every ASCII run a few instructions
        // in the code around it.)
        auto const [n, stopped] = printableAsciiPrefix(rest, limit);
        if (n == 0)
            return AsciiRun::None;
        auto const last = static_cast<uint8_t>(rest[n - 1]);
        if (stopped)
        {
            auto const stop = static_cast<uint8_t>(rest[n]);
            if (!isScannerStop(stop))
                return AsciiRun::None;
            _scan.last_codepoint_hint = 0;
            _asciiCluster = 0;
            if (stop == 0x1B)
            {
                // No control to run before it: the sequence is next.
                printText(std::string_view(p, n), n, TextFacts { last, 1, true });
                at = p + n;
                return AsciiRun::BeforeEscape;
            }
            if constexpr (TakesTextLines)
            {
                // CR LF or LF alone right after the run, the end of most lines of text: the run and
                // the line end in one call, which may take the lines of the same kind after it. The
                // bytes after them go round the bulk loop.
                auto const* const end = p + n;
                auto const carriageReturn = static_cast<size_t>(*end == '\r') & static_cast<size_t>(end + 1 < _fragmentEnd);
                if (end[carriageReturn] == '\n')
                {
                    auto lines = TextLines(p, n, carriageReturn != 0, _fragmentEnd, limit);
                    _listener->printLines(lines);
                    _lastPrinted = static_cast<uint8_t>(lines.text().back());
                    at = lines.end();
                    return AsciiRun::Taken;
                }
            }
        }
        else
        {
            // The run's last byte is the cluster in progress. Most runs that end here end at the
            // margin and the next text is ASCII again, so the scanner's state is set only when
            // the scanner runs next; until then it reads as reset, which no ASCII text can join.
            _scan.last_codepoint_hint = 0;
            _asciiCluster = last;
        }
        // The prefix stops at DEL: the run holds printable ASCII alone, which the screen need not
        // look through again.
        at = afterText(std::string_view(p, n), n, p + n, TextFacts { last, 1, true });
        return AsciiRun::Taken;
    }

    // What asciiRun left to the scanner, when it is ASCII text (or none, right after a sequence)
    // and a short word of other text that needs no scanner: see isolatedWord. 0 otherwise.
    [[gnu::always_inline]] size_t wordAmidAscii(char const* p, size_t limit)
    {
        // Text that does not start with ASCII is mostly other text, which the scanner takes whole,
        // and may join what was printed before it: only a word right after a sequence, which left
        // nothing printed and no cluster in progress, is looked at. Asked first, since such text
        // comes here run after run.
        auto const first = static_cast<uint8_t>(*p);
        if (first >= 0x80)
        {
            if (_lastPrinted != 0 || isScannerStop(first) || unicode::ascii_may_join(_scan))
                return 0;
            return isolatedWord(p, 0, limit);
        }
        if (unicode::ascii_may_join(_scan))
            return 0;
        // The ASCII prefix again: asciiRun found it, but handing it here would change that step.
        auto const rest = std::string_view(p, static_cast<size_t>(_fragmentEnd - p));
        auto const [n, stopped] = printableAsciiPrefix(rest, limit);
        if (stopped && !isScannerStop(static_cast<uint8_t>(rest[n])))
            return isolatedWord(p, n, limit);
        return 0;
    }

    // The ASCII text from p (n bytes; none right after a sequence), a word of other text after it
    // that needs no scanner (unicode::word_before_ascii, unicode::isolated_word_at) and the ASCII
    // after the word: one run (one call, where three cost the receiver three), and the controls
    // after it; 0 when the scanner must look. ASCII follows the word and breaks from it, so the
    // scanner's state reads as reset after it, as after printable ASCII that a scanner stop
    // follows.
    [[gnu::always_inline]] size_t isolatedWord(char const* p, size_t n, size_t limit)
    {
        // Most other text is longer, or a short ASCII word follows it: one look at the bytes, here.
        auto const length = unicode::word_before_ascii(p + n, _fragmentEnd);
        return length == 0 ? 0 : isolatedWordOf(p, n, length, limit);
    }

    [[gnu::noinline]] size_t isolatedWordOf(char const* p, size_t n, size_t length, size_t limit)
    {
        auto const word = unicode::isolated_word_at(p + n, length, limit - n);
        if (word.bytes == 0)
            return 0;
        _scan.last_codepoint_hint = 0;
        _asciiCluster = 0;
        // The ASCII before the word, the word and the printable ASCII after it are one run: the
        // word breaks from the ASCII on both sides. The ASCII after it joins the run as asciiRun
        // would take it: up to a scanner stop or the limit, not up to more text of other kinds.
        char const* const after = p + n + word.bytes;
        auto const columns = n + word.columns;
        auto const [m, stopped] =
            printableAsciiPrefix(std::string_view(after, static_cast<size_t>(_fragmentEnd - after)), limit - columns);
        // The word's place and its last character go with the facts where the place fits in a byte
        // (a word of at most twelve bytes always does), so that the receiver need not look for the
        // word nor decode a word of one character; the run's last character is then the last byte
        // where ASCII follows the word.
        auto const told = n <= 0xFF;
        auto facts = TextFacts { word.last, word.last_width, true, static_cast<uint8_t>(told ? n : 0), static_cast<uint8_t>(told ? word.bytes : 0) };
        char32_t last = word.last;
        size_t taken = 0;
        if (m != 0 && (!stopped || isScannerStop(static_cast<uint8_t>(after[m]))))
        {
            taken = m;
            last = static_cast<uint8_t>(after[m - 1]);
            if (!told)
                facts = TextFacts { last, 1, true };
            if (!stopped)
                _asciiCluster = static_cast<uint8_t>(after[m - 1]);
        }
        auto const* const next = afterText(std::string_view(p, n + word.bytes + taken), columns + taken, after + taken, facts, last);
        return static_cast<size_t>(next - p);
    }

    // The prefix count lives with TextLines, whose receiver scans the lines after the first.
    using AsciiPrefix = detail::AsciiPrefix;
    [[gnu::always_inline]] static AsciiPrefix printableAsciiPrefix(std::string_view text, size_t limit) noexcept
    {
        return detail::printableAsciiPrefix(text, limit);
    }

    // A run of text through the scanner, and the controls after it. Out of line, so that the
    // bulk text step around it stays small.
    [[gnu::noinline]] size_t scannedRun(char const* p, size_t limit)
    {
        if (auto const consumed = wordAmidAscii(p, limit))
            return consumed;
        auto const rest = std::string_view(p, static_cast<size_t>(_fragmentEnd - p));
        if (_asciiCluster != 0)
        {
            unicode::take_ascii_run(_scan, _asciiCluster);
            _asciiCluster = 0;
        }
        _scan.next = nullptr;
        auto const result = unicode::scan_text(_scan, rest, limit);
        if (result.end == result.start)
        {
            _scan.utf8 = {};
            return 0;
        }

        auto const text = std::string_view(result.start, static_cast<size_t>(result.end - result.start));
        auto facts = TextFacts { result.last_codepoint != 0 ? result.last_codepoint : lastCodepointOf(text), 0, false };
        // The scanner counts DEL as a character of one column; the screen writes it as a space.
        if (result.single_codepoint_clusters && std::memchr(text.data(), 0x7F, text.size()) == nullptr)
        {
            facts.simpleCharacters = true;
            if (result.last_width != 0)
                facts.lastWidth = result.last_width;
            else
                facts.lastWidth = facts.lastCodepoint < 0x80 ? uint8_t { 1 } : unicode::codepoint_properties::get(facts.lastCodepoint).char_width;
        }
        return static_cast<size_t>(afterText(text, result.columns, _scan.next, facts) - p);
    }

    // Writes a run of text and keeps its last code point for REP (the facts' last one unless given:
    // a told word's last one is not the run's where ASCII follows it).
    [[gnu::always_inline]] void printText(std::string_view text, size_t cells, TextFacts facts, char32_t last)
    {
        _listener->print(text, cells, facts);
        _lastPrinted = last;
    }
    [[gnu::always_inline]] void printText(std::string_view text, size_t cells, TextFacts facts) { printText(text, cells, facts, facts.lastCodepoint); }

    // CR LF or LF alone at `at`, to a listener that takes either as one line end: moves `at` past
    // it. Text ends its lines with either in an order no predictor learns, so the CR is a number
    // here, not a turn: the byte it makes the one to look at (the LF after a CR, unless the
    // fragment ends at the CR) must be the LF. Never taken for other listeners, which get the
    // controls one at a time.
    [[gnu::always_inline]] bool lineEnd(char const*& at)
    {
        if constexpr (TakesLineEnds)
        {
            auto const carriageReturn = static_cast<size_t>(*at == '\r') & static_cast<size_t>(at + 1 < _fragmentEnd);
            if (at[carriageReturn] == '\n')
            {
                _listener->executeLineEnd(carriageReturn != 0);
                at += carriageReturn + 1;
                return true;
            }
        }
        return false;
    }

    // Writes an accepted run with what is known of it, then executes the controls right after the
    // consumed bytes (from `next`). Returns where the bytes consumed end. A UTF-8 sequence the
    // scanner left open ends the fragment, so no control can follow it here.
    [[gnu::always_inline]] char const* afterText(std::string_view text, size_t cells, char const* next, TextFacts facts)
    {
        return afterText(text, cells, next, facts, facts.lastCodepoint);
    }
    [[gnu::always_inline]] char const* afterText(std::string_view text, size_t cells, char const* next, TextFacts facts, char32_t last)
    {
        printText(text, cells, facts, last);
        KESTRANE_DEBUG_EXPECTS(!_scan.utf8.in_sequence() || next == _fragmentEnd);
        while (next < _fragmentEnd && isC0Executable(static_cast<uint8_t>(*next)))
        {
            // CR LF or LF after a run, the end of most lines of text: one line end.
            if (lineEnd(next))
                continue;
            _listener->execute(*next++);
        }
        return next;
    }

    // Bytes at which the scanner ends a run and resets its state: the C0 and C1 controls, the
    // bytes whose bits 5 and 6 are clear. One test instead of the two a range pair compiles to.
    static constexpr bool isScannerStop(uint8_t byte) noexcept { return (byte & 0x60) == 0; }

    size_t bulkParameters(char const* p)
    {
        if (_vt52Mode || (_state == ParserState::CSI_Entry && *p == ':'))
            return 0;
        char const* q = p;
        if (_state == ParserState::CSI_Entry && *q >= 0x3C && *q <= 0x3F)
        {
            // A private-mode leader ('?', '>', '<', '='): the table's step, then the parameters.
            _listener->collectLeader(*q++);
            changeState(ParserState::CSI_Param);
            if (q == _fragmentEnd)
                return 1;
        }
        if (*q >= 0x30 && *q <= 0x3B)
        {
            if (_state != ParserState::CSI_Param)
                changeState(ParserState::CSI_Param);
            q += _listener->params(std::string_view(q, static_cast<size_t>(_fragmentEnd - q)));
        }
        if (q < _fragmentEnd && *q >= 0x40 && *q <= 0x7E)
        {
            // What the table does for a final byte in CSI_Entry and CSI_Param.
            // Ground before the handler, which may run a pass of its own from there.
            changeState(ParserState::Ground);
            _listener->dispatchCSI(*q++);
            groundStart();
        }
        return static_cast<size_t>(q - p);
    }

    // A CSI sequence from its ESC in Ground: the table's steps through CSI_Entry (leave Ground,
    // clear, enter CSI_Entry, clear again), a leader, the parameters and the final byte, with the
    // state stored only when the sequence stops before its final byte (at the fragment end, or at
    // a byte this path leaves to the table). Until then the state still reads Ground. Moves `at`
    // past the bytes consumed (none when the table must take the ESC) and returns whether the
    // sequence was dispatched: a constant on each road, so that the text loop needs no test of
    // what was consumed. Only bulkText calls it, outside VT52 mode and UTF-8 sequences.
    [[gnu::always_inline]] bool csiSequence(char const*& at)
    {
        char const* const p = at;
        char const* const end = _fragmentEnd;
#if defined(__SSE2__)
        // Room for ESC [, a leader and the window the parameters are read in: one test for all the
        // bytes looked at on the way, instead of one before each.
        if (end - p >= 3 + DelimitedWindow) [[likely]]
        {
            if (p[1] != '[')
                return false;
            _listener->printEnd();
            char const* q = p + 2;
            // Digits first: most sequences start with one.
            if (isDigit(*q)) [[likely]]
                return delimitedSequence(at, q, end, 0);
            _listener->clear();
            if (isLeader(*q))
            {
                auto const leader = *q++;
                _listener->collectLeader(leader);
                if (isDigit(*q))
                    return delimitedSequence(at, q, end, leader);
                return csiEnd(at, csiParameters(q, leader));
            }
            if (isFinalByte(*q))
            {
                _listener->dispatchPlainCSI(*q, 0, 0);
                return backToGround(at, q + 1);
            }
            return csiEnd(at, csiParameters(q));
        }
#endif
        if (p + 1 >= end || p[1] != '[')
            return false;
        _listener->printEnd();
        _listener->clear();
        return csiEnd(at, csiParameters(p + 2));
    }

#if defined(__SSE2__)
    // The rest of csiSequence from the first digit at q (`end` the fragment's), after `leader` (0
    // for none, which then was not collected: the sequence is not cleared first, as its values,
    // masks and count are all stored on the way to the dispatch). Most sequences end within a few
    // bytes: their end found first, the parameters are read knowing where each value ends.
    [[gnu::always_inline]] bool delimitedSequence(char const*& at, char const* q, char const* end, char leader)
    {
        if (leader == 0)
            _listener->startDelimitedCSI();
        auto const bytes = parameterBytes(q, end);
        char const* const last = q + bytes.length;
        // Read before the values are stored, which a char may alias.
        auto const finalByte = *last;
        if (bytes.length < ParameterWindow && isFinalByte(finalByte))
        {
            auto const count = _listener->delimitedParams(q, bytes.separators, bytes.length);
            if (count >= 0)
            {
                _listener->dispatchPlainCSI(finalByte, static_cast<uint8_t>(count), leader);
                return backToGround(at, last + 1);
            }
        }
        // The byte reader starts from a cleared sequence, with the leader if one came.
        _listener->clear();
        if (leader != 0)
            _listener->collectLeader(leader);
        return csiEnd(at, csiParameters(q, leader, true));
    }
#endif

    // Where a sequence that csiParameters read ends, and whether it was dispatched.
    struct CsiEnd
    {
        char const* next;
        bool dispatched;
    };

    // Moves `at` to the end and answers whether the sequence was dispatched, as csiSequence does.
    [[gnu::always_inline]] static bool csiEnd(char const*& at, CsiEnd end) noexcept
    {
        at = end.next;
        return end.dispatched;
    }

    // The rest of csiSequence from q, past the introducer, by the byte reader: a leader (unless
    // `leader` was collected already, or the parameters were begun), the parameters, and the final
    // byte if the fragment holds it. Out of line: few sequences come here when the fragment leaves
    // room after them. The position comes back in the result: a reference to the text loop's
    // position would keep it in memory for the whole loop.
    [[gnu::noinline]] CsiEnd csiParameters(char const* q, char leader = 0, bool inParameters = false)
    {
        char const* const end = _fragmentEnd;
        inParameters |= leader != 0;
        if (!inParameters && q < end && isLeader(*q))
        {
            leader = *q++;
            _listener->collectLeader(leader);
            inParameters = true;
        }
        bool read = false; // whether the byte reader took parameters, which dispatchCSI finishes
        // ':' right after CSI is the table's to handle.
        if (q < end && *q >= 0x30 && *q <= 0x3B && (inParameters || *q != ':'))
        {
            q += _listener->params(std::string_view(q, static_cast<size_t>(end - q)));
            inParameters = true;
            read = true;
        }
        if (q < end && isFinalByte(*q))
        {
            if (read)
                _listener->dispatchCSI(*q);
            else
                _listener->dispatchPlainCSI(*q, 0, leader);
            // backToGround's steps; the caller moves the position.
            _errorReported = false;
            groundStart();
            return { q + 1, true };
        }
        changeState(inParameters ? ParserState::CSI_Param : ParserState::CSI_Entry);
        return { q, false };
    }

    // After the final byte of a CSI sequence in Ground, which the state still reads, that ends
    // before `next`: the rest of the table's return to Ground, `at` moved to `next`. The error flag
    // the table's step resets needs no store: every change of state clears it and every byte has an
    // action in Ground, so it is clear while the state reads Ground. (A pass that the handler ran
    // may have left another state, with its flag, as the table's step would.)
    [[gnu::always_inline]] bool backToGround(char const*& at, char const* next) noexcept
    {
        KESTRANE_DEBUG_EXPECTS(_state != ParserState::Ground || !_errorReported);
        groundStart();
        at = next;
        return true;
    }

    static constexpr bool isFinalByte(char byte) noexcept { return byte >= 0x40 && byte <= 0x7E; }
    static constexpr bool isDigit(char byte) noexcept { return byte >= '0' && byte <= '9'; }
    // The private-mode leaders: '<', '=', '>' and '?'.
    static constexpr bool isLeader(char byte) noexcept { return byte >= 0x3C && byte <= 0x3F; }

#if defined(__SSE2__)
    // The parameter bytes are looked at by blocks of 16, at most two of them (a longer parameter
    // string is the byte reader's); the builder reads four bytes from the start of each value.
    static constexpr ptrdiff_t ParameterBlock = 16;
    static constexpr unsigned ParameterWindow = 2 * ParameterBlock;
    static constexpr ptrdiff_t DelimitedWindow = ParameterBlock + 4;

    struct ParameterBytes
    {
        uint32_t separators; // ';' before `length`, one bit per byte
        unsigned length;     // digits and ';' from the first; at least the bytes looked at if all are
    };

    // '0'-'9' among the 16 bytes at `at`, one bit per byte; separatorMask: ';'.
    static uint32_t digitMask(char const* at) noexcept
    {
        auto const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(at));
        // '0'-'9' moved to the bottom of the signed range: one compare.
        auto const digits = _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(0x80 - '0')), _mm_set1_epi8(-128 + 10));
        return static_cast<uint32_t>(_mm_movemask_epi8(digits));
    }
    static uint32_t separatorMask(char const* at) noexcept
    {
        auto const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(at));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(';'))));
    }

    // The digits and ';' at the front of the bytes from q, found by compares of 16 bytes; the
    // second block only when the first holds nothing else (a colour in RGB) and `end` leaves room.
    // A ':' ends them: sub-parameters are the byte reader's.
    static ParameterBytes parameterBytes(char const* q, char const* end) noexcept
    {
        auto digits = digitMask(q);
        auto separators = separatorMask(q);
        if ((digits | separators) == 0xFFFF && end - q >= ParameterWindow + 4) [[unlikely]]
        {
            digits |= digitMask(q + ParameterBlock) << ParameterBlock;
            separators |= separatorMask(q + ParameterBlock) << ParameterBlock;
        }
        auto const parameters = digits | separators;
        // The run of ones at the bottom of the mask.
        auto const before = parameters & ~(parameters + 1);
        return { separators & before, static_cast<unsigned>(std::countr_one(parameters)) };
    }
#endif

    // The longest run of bytes 0x20-0x7E from p.
    std::string_view printableRun(char const* p) const noexcept
    {
        char const* q = p;
        while (q < _fragmentEnd && *q >= 0x20 && *q <= 0x7E)
            ++q;
        return { p, static_cast<size_t>(q - p) };
    }

    size_t bulkPassThrough(char const* p)
    {
        auto const run = printableRun(p);
        if (run.empty())
            return 0;
        _stringUtf8Pending = 0;
        _listener->put(run);
        return run.size();
    }

    size_t bulkApc(char const* p)
    {
        auto const run = printableRun(p);
        if (run.empty())
            return 0;
        _stringUtf8Pending = 0;
        _listener->putAPC(run);
        return run.size();
    }

    // The last code point of a run of whole, decodable code points.
    static char32_t lastCodepointOf(std::string_view text) noexcept
    {
        auto const last = static_cast<uint8_t>(text.back());
        if (last < 0x80)
            return last;
        size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80)
            --start;
        unicode::utf8_decoder_state decoder {};
        char32_t codepoint = unicode::replacement_character;
        for (auto const ch: std::string_view(text.data() + start, text.size() - start))
        {
            auto const result = unicode::decode_utf8_byte(decoder, static_cast<uint8_t>(ch));
            if (auto const* complete = std::get_if<unicode::utf8_complete>(&result))
                codepoint = complete->value;
        }
        return codepoint;
    }

    ParserState _state = ParserState::Ground;
    bool _vt52Mode = false;
    uint8_t _vt52State = 0;
    uint8_t _vt52Row = 0;
    bool _errorReported = false;
    // Set where a handler's call may have switched VT52 mode or run a pass of its own: the bulk
    // text step then hands back, to look at the state afresh.
    bool _bulkStateStale = false;
    // Passes begun, nested ones included: an action that sees it change ran a pass.
    uint32_t _passes = 0;
    Listener* _listener;
    bool _byteWise;
    unicode::scan_state _scan {};
    // The printable ASCII byte that ended the last text run, while the scanner's state does not
    // show it as the cluster in progress yet (0 when it does, or when no cluster is in progress).
    uint8_t _asciiCluster = 0;
    // UTF-8 continuation bytes still expected inside a string state; only decides whether 0x9C
    // ends the string.
    uint32_t _stringUtf8Pending = 0;
    char32_t _lastPrinted = 0;
    char const* _fragmentBegin = nullptr;
    char const* _fragmentEnd = nullptr;
};

} // namespace vtengine
