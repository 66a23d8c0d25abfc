#pragma once

#include <kestrane/DiagnosticsCollector.h>
#include <kestrane/PromptScanner.h>
#include <kestrane/Suite.h>

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pty
{
struct ProcessLaunch;
}

namespace kestrane
{

// What one synchronous read of a session gave.
struct ReadStepResult
{
    std::string_view bytes;      // valid until the next read
    std::vector<PromptHit> hits; // prompts ending in these bytes, in order
    bool ended = false;          // the child's output is closed, or the read failed
};

// What one scenario runs on: the child on a pseudo-terminal and the terminal engine that its
// output passes through. Driven (synchronous) sessions are read by the caller with readStep;
// threaded ones read and parse by themselves until the child ends.
class ScenarioSession
{
  public:
    virtual ~ScenarioSession() = default;

    // Starts the child, and the reader thread unless synchronous. Returns the notice of a start
    // that fell back from the configured one (another directory, a login shell); empty when the
    // child runs as configured. Throws std::runtime_error when no child could be started.
    virtual std::string start(bool synchronous) = 0;
    // Before the first readStep: the prompt texts to look for.
    virtual void setPromptNeedles(std::span<std::string_view const> needles) = 0;
    // One read, waiting at most the session's silence limit.
    virtual ReadStepResult readStep() = 0;
    // Bytes to the child as they are.
    virtual void sendRaw(std::string_view bytes) = 0;
    [[nodiscard]] virtual bool stillRunning() const = 0;
    // True when the child (and a reader thread) ended within the limit.
    virtual bool waitUntilDone(std::chrono::milliseconds limit) = 0;
    // Ends the child and the reader thread; may be called again.
    virtual void stop() = 0;

    // The engine: bytes the caller read itself, as if the terminal had read them.
    virtual void writeToScreen(std::string_view bytes) = 0;
    // A key press through the engine's key encoding, written to the child.
    virtual void pressKey(PromptKey key) = 0;
    // The screen dump with every section.
    [[nodiscard]] virtual std::string screenDump() = 0;
    // The page's text, for messages.
    [[nodiscard]] virtual std::string screenText() = 0;
    [[nodiscard]] virtual std::vector<Diagnostic> diagnostics() const = 0;
};

struct SessionOptions;

// Makes the session of one scenario; the child is not started yet.
using SessionFactory = std::function<std::unique_ptr<ScenarioSession>(pty::ProcessLaunch const&, SessionOptions const&)>;

} // namespace kestrane
