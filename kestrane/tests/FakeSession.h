#pragma once

// A scenario session without a child or an engine: it plays a script of reads, writes the
// transcript a child would have written, and records everything the harness does with it.

#include <kestrane/ScenarioSession.h>

#include <pty/Process.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::testing
{

struct ScriptedRead
{
    std::string bytes;
    bool ended = false;
};

// What the child does.
struct SessionScript
{
    std::vector<ScriptedRead> reads; // then the output ends
    std::optional<std::string> transcript; // written to the transcript path when started
    std::string startNotice;
    bool finishes = true;     // the child ends within the time limit
    bool silent = false;      // when it does not: it stops writing, blocked on a read
    bool stillRunning = false; // after its reads are used up
    std::vector<Diagnostic> diagnostics;
};

// What the harness did.
struct SessionRecord
{
    pty::ProcessLaunch launch;
    SessionOptions options;
    std::optional<bool> synchronous;
    std::vector<std::string> sent;
    std::vector<vtengine::Key> keys;
    std::string fed; // everything handed to the engine
    bool stopped = false;
};

class FakeSession final: public ScenarioSession
{
  public:
    FakeSession(SessionScript script, SessionRecord& record): _script { std::move(script) }, _record { record } {}

    std::string start(bool synchronous) override
    {
        _record.synchronous = synchronous;
        if (_script.transcript)
        {
            auto const& arguments = _record.launch.arguments;
            auto const option = std::ranges::find_if(arguments, [](std::string const& a) { return a == "-l" || a == "--logfile"; });
            if (option != arguments.end() && option + 1 != arguments.end())
                std::ofstream(*(option + 1), std::ios::binary) << *_script.transcript;
        }
        return _script.startNotice;
    }
    void setPromptNeedles(std::span<std::string_view const> needles) override { _scanner.emplace(needles); }
    ReadStepResult readStep() override
    {
        if (_next >= _script.reads.size())
            return { {}, {}, !_script.stillRunning };
        auto const& read = _script.reads[_next++];
        return { read.bytes, _scanner->scan(read.bytes), read.ended };
    }
    void sendRaw(std::string_view bytes) override { _record.sent.emplace_back(bytes); }
    [[nodiscard]] bool stillRunning() const override { return _script.stillRunning; }
    WaitOutcome waitUntilDone(std::chrono::milliseconds, std::optional<std::chrono::milliseconds> silence) override
    {
        if (_script.finishes)
            return WaitOutcome::Done;
        return silence && _script.silent ? WaitOutcome::Silent : WaitOutcome::TimeLimit;
    }
    void stop() override { _record.stopped = true; }
    void writeToScreen(std::string_view bytes) override { _record.fed += bytes; }
    void pressKey(vtengine::Key key) override { _record.keys.push_back(key); }
    [[nodiscard]] std::string screenDump() override { return "@dump\n" + _record.fed + "\n"; }
    [[nodiscard]] std::string screenText() override { return "SCREEN"; }
    [[nodiscard]] std::vector<Diagnostic> diagnostics() const override { return _script.diagnostics; }

  private:
    SessionScript _script;
    SessionRecord& _record;
    std::optional<PromptScanner> _scanner;
    size_t _next = 0;
};

// Sessions that play the scripts in turn; the records are kept in the same order. Each factory
// starts a fresh round.
struct FakeSessions
{
    std::vector<SessionScript> scripts;
    std::vector<SessionRecord> records;

    SessionFactory factory()
    {
        records.clear();
        records.reserve(scripts.size());
        return [this](pty::ProcessLaunch const& launch, SessionOptions const& options) -> std::unique_ptr<ScenarioSession> {
            if (records.size() >= scripts.size())
                throw std::runtime_error("more sessions than scripts");
            auto& record = records.emplace_back();
            record.launch = launch;
            record.options = options;
            return std::make_unique<FakeSession>(scripts[records.size() - 1], record);
        };
    }
};

} // namespace kestrane::testing
