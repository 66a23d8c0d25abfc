#pragma once

#include <kestrane/DiagnosticsCollector.h>
#include <kestrane/PromptScanner.h>
#include <kestrane/Suite.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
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

// How a wait for the child's end ended.
enum class WaitOutcome : uint8_t
{
    Done = 0,      // the child and its reader ended
    TimeLimit = 1, // still running at the limit
    Silent = 2,    // still running, and silent for the silence limit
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
    // Waits for the child (and a reader thread) to end within the limit. With a silence limit the
    // wait also ends once the running child has written nothing for that long.
    virtual WaitOutcome waitUntilDone(std::chrono::milliseconds limit, std::optional<std::chrono::milliseconds> silence) = 0;
    // Ends the child and the reader thread; may be called again.
    virtual void stop() = 0;

    // The engine: bytes the caller read itself, as if the terminal had read them.
    virtual void writeToScreen(std::string_view bytes) = 0;
    // A key press through the engine's key encoding, written to the child.
    virtual void pressKey(vtengine::Key key) = 0;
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
