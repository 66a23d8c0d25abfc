#pragma once

#include <core/log/Sink.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane
{

enum class DiagnosticKind : uint8_t
{
    Unknown = 0,
    Unsupported = 1,
    Invalid = 2,
    ParserError = 3,
};

// A sequence the engine did not honour, as its log message described it, and how often.
struct Diagnostic
{
    DiagnosticKind kind = DiagnosticKind::Unknown;
    std::string text;
    uint64_t count = 1;

    bool operator==(Diagnostic const&) const = default;
};

// Owns the log category "vt.parser" while it lives and counts the messages about sequences the
// engine did not honour. The category is process-wide, so at most one collector may exist at a
// time.
class DiagnosticsCollector
{
  public:
    DiagnosticsCollector();
    // Gives the category back to the console, with file and line in front of each message.
    ~DiagnosticsCollector();

    DiagnosticsCollector(DiagnosticsCollector const&) = delete;
    DiagnosticsCollector& operator=(DiagnosticsCollector const&) = delete;
    DiagnosticsCollector(DiagnosticsCollector&&) = delete;
    DiagnosticsCollector& operator=(DiagnosticsCollector&&) = delete;

    // In the order first seen.
    [[nodiscard]] std::vector<Diagnostic> diagnostics() const;

    // One formatted log message; called on whatever thread logs.
    void record(std::string_view message);

  private:
    mutable std::mutex _mutex;
    std::vector<Diagnostic> _diagnostics;
    core::log::Sink _sink;
};

// The diagnostic a log message describes, if any: the first of the markers "Unknown VT
// sequence: ", "Unsupported VT sequence: ", "Invalid VT sequence: " and "Parser error: " that
// occurs in it, with the text after it.
[[nodiscard]] std::optional<Diagnostic> classifyLogLine(std::string_view message);

// Folds "DCS <digits> ! ~" (a macro definition request, whatever its number) into one text, and
// an OSC's payload into "<text>", so that one OSC code is one diagnostic.
[[nodiscard]] std::string normaliseDiagnosticText(std::string_view text);

} // namespace kestrane
