#pragma once

#include <kestrane/Results.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane
{

enum class Outcome : uint8_t
{
    Pass = 0,
    Fail = 1,
    Skip = 2,
};

[[nodiscard]] std::string_view outcomeName(Outcome outcome) noexcept;
[[nodiscard]] std::string_view scenarioKindName(ScenarioKind kind) noexcept;
[[nodiscard]] std::string_view diagnosticKindName(DiagnosticKind kind) noexcept;
// "kind: text", the form of a known-gaps entry.
[[nodiscard]] std::string diagnosticKey(Diagnostic const& diagnostic);

[[nodiscard]] Outcome scenarioOutcome(ScenarioResult const& result, RatchetEntries const& knownGaps, RatchetEntries const& knownFailures);

// The diagnostics of every result, those of the same kind and text counted together, sorted by
// kind, then text.
[[nodiscard]] std::vector<Diagnostic> collectDiagnostics(RunResult const& run);
// Ratchet entries that nothing in the run matched.
[[nodiscard]] std::vector<std::string> staleGaps(RunResult const& run);
[[nodiscard]] std::vector<std::string> staleFailures(RunResult const& run);

// A stale gap, a stale failure (once some result has a verdict), or a failing gating scenario
// that the failure ratchet does not list (or that shows a gap the known-gaps ratchet does not).
[[nodiscard]] bool runFailsBuild(RunResult const& run);

// The failure ratchet lists this scenario, when its entries name scenarios.
[[nodiscard]] bool knownFailingScenario(ScenarioResult const& result, RunResult const& run);
// Why the scenario failed, in one line: the first finding of each kind.
[[nodiscard]] std::string failureSummary(ScenarioResult const& result);

[[nodiscard]] std::string writeTextReport(RunResult const& run);
[[nodiscard]] std::string writeMarkdownReport(RunResult const& run);

// Text for a Markdown table cell: '|' escaped, line breaks as "<br>".
[[nodiscard]] std::string markdownCellText(std::string_view text);

} // namespace kestrane
