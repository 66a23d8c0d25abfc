#pragma once

#include <kestrane/DiagnosticsCollector.h>
#include <kestrane/Ratchet.h>
#include <kestrane/Suite.h>
#include <kestrane/Transcript.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrane
{

// Everything one scenario found; judged by scenarioOutcome.
struct ScenarioResult
{
    std::string id;
    std::string title;
    ScenarioKind kind = ScenarioKind::SelfChecking;
    bool gating = false;
    std::vector<SelfCheck> selfChecks;
    std::vector<UnansweredQuery> unansweredQueries;
    std::vector<Diagnostic> diagnostics;
    std::vector<std::string> goldenMismatches; // one per step dump that differed or had no golden
    uint64_t passed = 0;                       // esctest's verdict
    uint64_t knownBugs = 0;
    uint64_t failed = 0;
    std::vector<std::string> failingTests;
    std::string verdictNote;    // why esctest gave no verdict; empty when it gave one
    std::string harnessMessage; // why the harness gave up on the scenario; empty when it did not
    // Goldens or command files this scenario was asked to record but could not write.
    std::vector<std::string> recordingFailures;

    [[nodiscard]] static ScenarioResult of(Scenario const& scenario)
    {
        return { .id = std::string(scenario.id), .title = std::string(scenario.title), .kind = scenario.kind, .gating = scenario.gating };
    }
};

struct RunResult
{
    std::string suiteName;
    std::vector<ScenarioResult> results; // in run order
    RatchetEntries knownGaps;
    RatchetEntries knownFailures;
    // The failure ratchet lists the ids of failing gating scenarios (a suite that gives no verdict
    // of its own tests), instead of the suite's own test names.
    bool failuresNameScenarios = false;
    // Some scenarios or tests were left out: ratchet entries are not judged stale, as they may
    // belong to what did not run.
    bool filtered = false;
    // What a recording run was asked to write and could not, or chose not to; each a message
    // for standard error.
    std::vector<std::string> recordingFailures;
    // Other things the run has to say on standard error.
    std::vector<std::string> notices;
};

} // namespace kestrane
