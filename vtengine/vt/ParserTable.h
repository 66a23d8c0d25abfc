#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace vtengine
{

// States of the VT parser. Undefined is never entered; it only marks "no transition" in the
// transition table.
enum class ParserState : uint8_t
{
    Undefined,
    Ground,
    Escape,
    EscapeIntermediate,
    CSI_Entry,
    CSI_Param,
    CSI_Intermediate,
    CSI_Ignore,
    DCS_Entry,
    DCS_Param,
    DCS_Intermediate,
    DCS_PassThrough,
    DCS_Ignore,
    OSC_String,
    APC_String,
    PM_String,
    IgnoreUntilST,
};

inline constexpr size_t ParserStateCount = 17;

// What the parser asks its listener to do for one byte. Undefined marks a table hole.
enum class ParserAction : uint8_t
{
    Undefined,
    Ignore,
    Print,
    PrintEnd,
    Execute,
    Clear,
    Collect,
    CollectLeader,
    Param,
    ParamDigit,
    ParamSeparator,
    ParamSubSeparator,
    ESC_Dispatch,
    CSI_Dispatch,
    Hook,
    Put,
    Unhook,
    APC_Start,
    APC_Put,
    APC_End,
    PM_Start,
    PM_Put,
    PM_End,
    OSC_Start,
    OSC_Put,
    OSC_End,
    GroundStart,
};

std::string_view parserStateName(ParserState state) noexcept;

// The string states: everything up to ST (or BEL, CAN, SUB, ESC) belongs to the string.
constexpr bool isStringState(ParserState state) noexcept
{
    return state >= ParserState::DCS_PassThrough;
}

// The constant state machine: per (state, byte) an optional next state and an action, plus the
// entry and exit action of each state. A transition runs exit(old), the table action, then
// entry(new); without a transition only the table action runs.
struct ParserTable
{
    std::array<std::array<ParserState, 256>, ParserStateCount> transitions {};
    std::array<std::array<ParserAction, 256>, ParserStateCount> actions {};
    std::array<ParserAction, ParserStateCount> entryActions {};
    std::array<ParserAction, ParserStateCount> exitActions {};
};

namespace detail
{
    struct ByteRange
    {
        uint8_t first;
        uint8_t last;
    };

    // Builds the table and counts how often each (state, byte) pair is assigned, holes included,
    // so that a static_assert can prove every pair was given exactly once.
    class ParserTableBuilder
    {
      public:
        using Ranges = std::initializer_list<ByteRange>;

        // Stay in the state and run the action.
        constexpr void event(ParserState state, Ranges ranges, ParserAction action)
        {
            for (auto const range: ranges)
                for (unsigned b = range.first; b <= range.last; ++b)
                    assign(state, b, ParserState::Undefined, action);
        }

        // Move to the next state, running the action between exit and entry.
        constexpr void transition(ParserState state, Ranges ranges, ParserState next,
                                  ParserAction action = ParserAction::Ignore)
        {
            for (auto const range: ranges)
                for (unsigned b = range.first; b <= range.last; ++b)
                    assign(state, b, next, action);
        }

        // A pair with neither transition nor action: the parser reports it as an error.
        constexpr void hole(ParserState state, Ranges ranges)
        {
            for (auto const range: ranges)
                for (unsigned b = range.first; b <= range.last; ++b)
                    assign(state, b, ParserState::Undefined, ParserAction::Undefined);
        }

        constexpr void entry(ParserState state, ParserAction action) { _table.entryActions[index(state)] = action; }
        constexpr void exit(ParserState state, ParserAction action) { _table.exitActions[index(state)] = action; }

        [[nodiscard]] constexpr bool everyPairAssignedOnce() const
        {
            for (auto const& row: _assigned)
                for (auto const count: row)
                    if (count != 1)
                        return false;
            return true;
        }

        [[nodiscard]] constexpr ParserTable const& table() const { return _table; }

      private:
        static constexpr size_t index(ParserState state) { return static_cast<size_t>(state); }

        constexpr void assign(ParserState state, unsigned byte, ParserState next, ParserAction action)
        {
            _table.transitions[index(state)][byte] = next;
            _table.actions[index(state)][byte] = action;
            ++_assigned[index(state)][byte];
        }

        ParserTable _table {};
        std::array<std::array<uint8_t, 256>, ParserStateCount> _assigned {};
    };

    constexpr ParserTableBuilder buildParserTable()
    {
        using enum ParserState;
        using A = ParserAction;
        ParserTableBuilder t;

        // C0 controls apart from CAN (0x18), SUB (0x1A) and ESC (0x1B), which the anywhere
        // rules below take in every state.
        constexpr auto C0a = ByteRange { 0x00, 0x17 };
        constexpr auto C0b = ByteRange { 0x19, 0x19 };
        constexpr auto C0c = ByteRange { 0x1C, 0x1F };
        constexpr auto High = ByteRange { 0x80, 0xFF };
        constexpr auto Del = ByteRange { 0x7F, 0x7F };

        // Undefined: only NUL leads out of it; the parser never starts there.
        t.transition(Undefined, { { 0x00, 0x00 } }, Ground, A::Undefined);
        t.hole(Undefined, { { 0x01, 0xFF } });

        // Anywhere rules.
        for (auto s = static_cast<unsigned>(Ground); s <= static_cast<unsigned>(IgnoreUntilST); ++s)
        {
            auto const state = static_cast<ParserState>(s);
            t.transition(state, { { 0x18, 0x18 }, { 0x1A, 0x1A } }, Ground);
            t.transition(state, { { 0x1B, 0x1B } }, Escape);
        }

        t.entry(Ground, A::GroundStart);
        t.entry(Escape, A::Clear);
        t.entry(CSI_Entry, A::Clear);
        t.entry(DCS_Entry, A::Clear);
        t.entry(DCS_PassThrough, A::Hook);
        t.entry(OSC_String, A::OSC_Start);
        t.entry(APC_String, A::APC_Start);
        t.entry(PM_String, A::PM_Start);
        t.exit(Ground, A::PrintEnd);
        t.exit(DCS_PassThrough, A::Unhook);
        t.exit(OSC_String, A::OSC_End);
        t.exit(APC_String, A::APC_End);
        t.exit(PM_String, A::PM_End);

        // DEL is printed in Ground, not ignored.
        t.event(Ground, { C0a, C0b, C0c }, A::Execute);
        t.event(Ground, { { 0x20, 0xFF } }, A::Print);

        t.event(Escape, { C0a, C0b, C0c }, A::Execute);
        t.transition(Escape, { { 0x20, 0x2F } }, EscapeIntermediate, A::Collect);
        t.transition(Escape, { { 0x30, 0x4F }, { 0x51, 0x57 }, { 0x59, 0x5A }, { 0x60, 0x7E } }, Ground,
                     A::ESC_Dispatch);
        t.transition(Escape, { { 'P', 'P' } }, DCS_Entry);
        t.transition(Escape, { { 'X', 'X' } }, IgnoreUntilST);
        t.transition(Escape, { { '[', '[' } }, CSI_Entry);
        t.transition(Escape, { { '\\', '\\' } }, Ground);
        t.transition(Escape, { { ']', ']' } }, OSC_String);
        t.transition(Escape, { { '^', '^' } }, PM_String);
        t.transition(Escape, { { '_', '_' } }, APC_String);
        t.event(Escape, { Del }, A::Ignore);
        t.hole(Escape, { High });

        t.event(EscapeIntermediate, { C0a, C0b, C0c }, A::Execute);
        t.event(EscapeIntermediate, { { 0x20, 0x2F } }, A::Collect);
        t.transition(EscapeIntermediate, { { 0x30, 0x7E } }, Ground, A::ESC_Dispatch);
        t.event(EscapeIntermediate, { Del }, A::Ignore);
        t.hole(EscapeIntermediate, { High });

        t.event(CSI_Entry, { C0a, C0b, C0c }, A::Execute);
        t.transition(CSI_Entry, { { 0x20, 0x2F } }, CSI_Intermediate, A::Collect);
        t.transition(CSI_Entry, { { 0x30, 0x39 } }, CSI_Param, A::ParamDigit);
        t.transition(CSI_Entry, { { 0x3A, 0x3A } }, CSI_Ignore);
        t.transition(CSI_Entry, { { 0x3B, 0x3B } }, CSI_Param, A::ParamSeparator);
        t.transition(CSI_Entry, { { 0x3C, 0x3F } }, CSI_Param, A::CollectLeader);
        t.transition(CSI_Entry, { { 0x40, 0x7E } }, Ground, A::CSI_Dispatch);
        t.event(CSI_Entry, { Del }, A::Ignore);
        t.hole(CSI_Entry, { High });

        t.event(CSI_Param, { C0a, C0b, C0c }, A::Execute);
        t.transition(CSI_Param, { { 0x20, 0x2F } }, CSI_Intermediate, A::Collect);
        t.event(CSI_Param, { { 0x30, 0x39 } }, A::ParamDigit);
        t.event(CSI_Param, { { 0x3A, 0x3A } }, A::ParamSubSeparator);
        t.event(CSI_Param, { { 0x3B, 0x3B } }, A::ParamSeparator);
        t.transition(CSI_Param, { { 0x3C, 0x3F } }, CSI_Ignore);
        t.transition(CSI_Param, { { 0x40, 0x7E } }, Ground, A::CSI_Dispatch);
        t.event(CSI_Param, { Del }, A::Ignore);
        t.hole(CSI_Param, { High });

        t.event(CSI_Intermediate, { C0a, C0b, C0c }, A::Execute);
        t.event(CSI_Intermediate, { { 0x20, 0x2F } }, A::Collect);
        t.transition(CSI_Intermediate, { { 0x30, 0x3F } }, CSI_Ignore);
        t.transition(CSI_Intermediate, { { 0x40, 0x7E } }, Ground, A::CSI_Dispatch);
        t.event(CSI_Intermediate, { Del }, A::Ignore);
        t.hole(CSI_Intermediate, { High });

        t.event(CSI_Ignore, { C0a, C0b, C0c }, A::Execute);
        t.event(CSI_Ignore, { { 0x20, 0x3F }, Del }, A::Ignore);
        t.transition(CSI_Ignore, { { 0x40, 0x7E } }, Ground);
        t.hole(CSI_Ignore, { High });

        t.event(DCS_Entry, { C0a, C0b, C0c }, A::Ignore);
        t.transition(DCS_Entry, { { 0x20, 0x2F } }, DCS_Intermediate, A::Collect);
        t.transition(DCS_Entry, { { 0x30, 0x39 }, { 0x3B, 0x3B } }, DCS_Param, A::Param);
        t.transition(DCS_Entry, { { 0x3A, 0x3A } }, DCS_Ignore);
        t.transition(DCS_Entry, { { 0x3C, 0x3F } }, DCS_Param, A::CollectLeader);
        t.transition(DCS_Entry, { { 0x40, 0x7E } }, DCS_PassThrough);
        t.event(DCS_Entry, { Del }, A::Ignore);
        t.hole(DCS_Entry, { High });

        // C0 controls inside DCS parameters are executed, unlike in the other DCS states.
        t.event(DCS_Param, { C0a, C0b, C0c }, A::Execute);
        t.transition(DCS_Param, { { 0x20, 0x2F } }, DCS_Intermediate, A::Collect);
        t.event(DCS_Param, { { 0x30, 0x39 }, { 0x3B, 0x3B } }, A::Param);
        t.transition(DCS_Param, { { 0x3A, 0x3A }, { 0x3C, 0x3F } }, DCS_Ignore);
        t.transition(DCS_Param, { { 0x40, 0x7E } }, DCS_PassThrough);
        t.event(DCS_Param, { Del }, A::Ignore);
        t.hole(DCS_Param, { High });

        t.event(DCS_Intermediate, { C0a, C0b, C0c }, A::Ignore);
        t.event(DCS_Intermediate, { { 0x20, 0x2F } }, A::Collect);
        t.hole(DCS_Intermediate, { { 0x30, 0x3F } });
        t.transition(DCS_Intermediate, { { 0x40, 0x7E } }, DCS_PassThrough);
        t.event(DCS_Intermediate, { Del }, A::Ignore);
        t.hole(DCS_Intermediate, { High });

        t.event(DCS_PassThrough, { C0a, C0b, C0c, { 0x20, 0x7E } }, A::Put);
        t.event(DCS_PassThrough, { Del }, A::Ignore);
        t.hole(DCS_PassThrough, { High });

        // Everything of an ignored DCS is dropped, high bytes included: printing them would
        // leak parts of the string onto the screen.
        t.event(DCS_Ignore, { C0a, C0b, C0c, { 0x20, 0xFF } }, A::Ignore);

        t.event(OSC_String, { { 0x00, 0x06 }, { 0x08, 0x17 }, C0b, C0c }, A::Ignore);
        t.transition(OSC_String, { { 0x07, 0x07 } }, Ground);
        t.event(OSC_String, { { 0x20, 0xFF } }, A::OSC_Put);

        t.transition(APC_String, { { 0x07, 0x07 } }, Ground);
        t.hole(APC_String, { { 0x00, 0x06 }, { 0x08, 0x17 }, C0b, C0c });
        t.event(APC_String, { { 0x20, 0xFF } }, A::APC_Put);

        t.transition(PM_String, { { 0x07, 0x07 } }, Ground);
        t.event(PM_String, { { 0x00, 0x06 }, { 0x08, 0x17 }, C0b, C0c, { 0x20, 0xFF } }, A::PM_Put);

        t.event(IgnoreUntilST, { C0a, C0b, C0c }, A::Ignore);
        t.hole(IgnoreUntilST, { { 0x20, 0xFF } });

        return t;
    }
} // namespace detail

static_assert(detail::buildParserTable().everyPairAssignedOnce(),
              "every (state, byte) pair of the parser table must be assigned exactly once");

inline constexpr ParserTable parserTable = detail::buildParserTable().table();

} // namespace vtengine
