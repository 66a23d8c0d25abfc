/*
 * The handler callbacks turn their arguments into entries that own their data and append them
 * through push; flushOne takes them from the front, so the screen gets them in the order the
 * parser produced them. The receiving screen is looked up for each entry as it is applied, so a
 * queued sequence that switches screens also steers the entries behind it.
 */
#include <vtengine/screen/Terminal.h>
#include <vtengine/screen/TraceHandler.h>

#include <unicode/utf8.h>

#include <fmt/format.h>

#include <iostream>

namespace vtengine
{

void TraceHandler::push(Entry entry)
{
    _pending.push_back(std::move(entry));
    // Pairs with the acquire load in hasPending. The count is stored after each change to the
    // deque, so a reader without the lock needs to look at nothing else.
    _pendingCount.store(_pending.size(), std::memory_order_release);
}

void TraceHandler::executeControlCode(char controlCode)
{
    // A control code has no entry kind of its own: line feed becomes a C0 sequence with final byte
    // 0x0A, and is replayed through the screen's processSequence.
    auto sequence = Sequence {};
    sequence.setCategory(FunctionCategory::C0);
    sequence.setFinalByte(controlCode);
    push(std::move(sequence));
}

void TraceHandler::processSequence(Sequence const& sequence)
{
    push(sequence);
}

void TraceHandler::processApplicationProgramCommand(std::string_view payload)
{
    push(ApplicationProgramCommand { std::string(payload) });
}

void TraceHandler::writeText(std::string_view text, size_t cellCount, TextFacts facts)
{
    push(TextRun { std::string(text), cellCount, facts });
}

void TraceHandler::writeText(char32_t codepoint)
{
    push(codepoint);
}

bool TraceHandler::flushOne()
{
    if (_pending.empty())
        return false;
    // Moved out and counted off before it is applied: hasPending is already false while the last
    // entry runs, and a push made meanwhile cannot disturb it.
    auto entry = std::move(_pending.front());
    _pending.pop_front();
    _pendingCount.store(_pending.size(), std::memory_order_release);
    apply(entry);
    return true;
}

void TraceHandler::flushAll()
{
    while (flushOne())
        ;
}

std::string TraceHandler::traceLine(Entry const& entry, FunctionTable const& functions)
{
    struct Line
    {
        FunctionTable const& functions;

        std::string operator()(char32_t codepoint) const
        {
            std::string text;
            unicode::appendUtf8(std::span(&codepoint, 1), std::back_inserter(text));
            return fmt::format("\t'{}'\n", text);
        }
        std::string operator()(TextRun const& run) const
        {
            return fmt::format("\t\"{}\"   ; {} cells\n", run.text, run.cellCount);
        }
        std::string operator()(Sequence const& sequence) const
        {
            auto selector = sequence.selector();
            // A sequence with no match in the table still gets a line, with its text alone.
            if (auto const* function = selectFunction(functions, selector))
                return fmt::format("\t{:<20} ; {:<18} ; {}\n", sequence.text(), function->mnemonic, function->description);
            return fmt::format("\t{:<20}\n", sequence.text());
        }
        std::string operator()(ApplicationProgramCommand const& command) const
        {
            // Long payloads are cut but their full size is given: one of 40 bytes shows its first
            // 16 and "40 bytes".
            return fmt::format("\tAPC {:<16} ; {} bytes\n", std::string_view(command.payload).substr(0, 16), command.payload.size());
        }
    };
    return std::visit(Line { functions }, entry);
}

void TraceHandler::apply(Entry const& entry)
{
    auto& output = _output ? *_output : std::cout;
    output << traceLine(entry, _terminal.functionTable());
    // Flushed for each entry, so its line is out before its effect.
    output.flush();

    auto& screen = _terminal.receivingScreen();
    // A run of 10 cells with 4 columns left is decoded, and its stored cell count and facts go
    // unused.
    struct Apply
    {
        Screen& screen;

        void operator()(char32_t codepoint) const { screen.writeText(codepoint); }
        void operator()(TextRun const& run) const
        {
            // The run was measured against the screen as it was when parsed; where it no longer
            // fits as a run, it goes one code point at a time.
            if (run.cellCount <= screen.remainingColumns())
                screen.writeText(run.text, run.cellCount, run.facts);
            else
                unicode::decode_utf8(run.text, [&](char32_t codepoint) { screen.writeText(codepoint); });
        }
        void operator()(Sequence const& sequence) const { screen.processSequence(sequence); }
        void operator()(ApplicationProgramCommand const& command) const
        {
            screen.processApplicationProgramCommand(command.payload);
        }
    };
    std::visit(Apply { screen }, entry);
}

} // namespace vtengine
