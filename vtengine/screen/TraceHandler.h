#pragma once

// Trace mode: while the Terminal does not execute normally, what the parser produces is queued
// here instead of reaching a screen; the read step applies the entries one at a time or all at
// once, printing a line for each to standard output.

#include <vtengine/vt/Sequence.h>
#include <vtengine/vt/SequenceHandler.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace vtengine
{

class Terminal;
class FunctionTable;

enum class ExecutionMode : uint8_t
{
    Normal = 0,
    Paused = 1,
    SingleStep = 2,
    DrainThenPause = 3,
};

class TraceHandler final: public SequenceHandler
{
  public:
    // A text run keeps a copy of its bytes: the buffer it was read into is reused long before
    // the entry is applied. Its cell count is what the run took when it was parsed; applying it
    // measures again against the screen it then goes to.
    struct TextRun
    {
        std::string text;
        size_t cellCount = 0;
        TextFacts facts {};
        bool operator==(TextRun const&) const = default;
    };
    struct ApplicationProgramCommand
    {
        std::string payload;
        bool operator==(ApplicationProgramCommand const&) const = default;
    };
    using Entry = std::variant<char32_t, TextRun, Sequence, ApplicationProgramCommand>;

    explicit TraceHandler(Terminal& terminal) noexcept: _terminal { terminal } {}

    void executeControlCode(char controlCode) override;
    void processSequence(Sequence const& sequence) override;
    void processApplicationProgramCommand(std::string_view payload) override;
    void writeText(std::string_view text, size_t cellCount, TextFacts facts) override;
    void writeText(char32_t codepoint) override;
    // Text-run ends are not replayed.
    void writeTextEnd() override {}

    // Applies the oldest entry to the screen that receives output now; false when none waits.
    bool flushOne();
    void flushAll();

    [[nodiscard]] std::deque<Entry> const& pending() const noexcept { return _pending; }
    // Readable without the state lock.
    [[nodiscard]] bool hasPending() const noexcept { return _pendingCount.load(std::memory_order_acquire) != 0; }

    // The trace line of one entry, as printed before it is applied.
    [[nodiscard]] static std::string traceLine(Entry const& entry, FunctionTable const& functions);

    // Where the trace lines go; standard output unless a test redirects them.
    void setOutput(std::ostream& output) noexcept { _output = &output; }

  private:
    void apply(Entry const& entry);

    Terminal& _terminal;
    void push(Entry entry);

    std::deque<Entry> _pending;
    std::atomic<size_t> _pendingCount = 0;
    std::ostream* _output = nullptr;
};

} // namespace vtengine
