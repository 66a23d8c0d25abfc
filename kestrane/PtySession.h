#pragma once

#include <kestrane/PromptScanner.h>
#include <kestrane/RunConfiguration.h>
#include <kestrane/ScenarioSession.h>
#include <kestrane/TerminalEngine.h>

#include <core/log/BufferObjectLog.h>
#include <pty/Process.h>
#include <support/BufferObject.h>

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kestrane
{

// One scenario's child on a pseudo-terminal, the terminal engine its output passes through, and
// the reading of that output: by the caller through readStep (driven), or by a reader thread
// that loops the engine's read step (threaded).
class PtySession final: public ScenarioSession
{
  public:
    // Bytes a driven read takes at most, and the chunk size of the session's buffer pool.
    static constexpr size_t ReadChunk = 16384;

    // The child is made here and started by start.
    PtySession(pty::ProcessLaunch const& launch, SessionOptions const& options);
    // Stops, then the engine takes the child and its pseudo-terminal with it.
    ~PtySession() override;

    PtySession(PtySession const&) = delete;
    PtySession& operator=(PtySession const&) = delete;

    std::string start(bool synchronous) override;
    void setPromptNeedles(std::span<std::string_view const> needles) override;
    ReadStepResult readStep() override;
    void sendRaw(std::string_view bytes) override { _engine->writeToPty(bytes); }
    [[nodiscard]] bool stillRunning() const override;
    WaitOutcome waitUntilDone(std::chrono::milliseconds limit, std::optional<std::chrono::milliseconds> silence) override;
    void stop() override;

    void writeToScreen(std::string_view bytes) override { _engine->writeToScreen(bytes); }
    void pressKey(vtengine::Key key) override { _engine->pressKey(key); }
    [[nodiscard]] std::string screenDump() override { return _engine->screenDump(DumpOptions {}); }
    [[nodiscard]] std::string screenText() override { return _engine->screenText(); }
    [[nodiscard]] std::vector<Diagnostic> diagnostics() const override { return _engine->diagnostics(); }

    [[nodiscard]] TerminalEngine& engine() noexcept { return *_engine; }

    class WatchedPty;

  private:
    void readUntilEnd();
    [[nodiscard]] bool done() const;

    SessionOptions _options;
    pty::Process* _process = nullptr; // owned by the engine's Terminal
    WatchedPty* _watched = nullptr;   // the process's pseudo-terminal as the Terminal sees it
    std::unique_ptr<TerminalEngine> _engine;
    std::atomic<bool> _stopRequested = false;
    std::atomic<bool> _readerFinished = false;
    std::mutex _finishedMutex;
    std::condition_variable _finishedCondition; // the reader's end
    std::unique_ptr<std::thread> _reader;
    std::optional<PromptScanner> _scanner;
    support::BufferObjectPool<char> _bufferPool { ReadChunk, core::log::bufferObjectReporter() };
    std::shared_ptr<support::BufferObject<char>> _buffer;
};

// The session factory of a run on the terminal engine.
[[nodiscard]] SessionFactory ptySessions();

} // namespace kestrane

template <>
struct fmt::formatter<pty::StartFailure>: fmt::formatter<std::string_view>
{
    // "PTY allocation failed: <message>", or the error's text alone when there is no message.
    auto format(pty::StartFailure const& failure, fmt::format_context& ctx) const -> decltype(ctx.out())
    {
        auto const error = [&]() -> std::string_view {
            switch (failure.error)
            {
                case pty::StartError::PtyAllocationFailed: return "PTY allocation failed";
                case pty::StartError::ProcessCreationFailed: return "process creation failed";
                case pty::StartError::ConnectionFailed: return "connection failed";
            }
            return "unknown error";
        }();
        auto const text = failure.message.empty() ? std::string(error) : fmt::format("{}: {}", error, failure.message);
        return fmt::formatter<std::string_view>::format(text, ctx);
    }
};
