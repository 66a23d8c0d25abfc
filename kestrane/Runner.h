#pragma once

#include <kestrane/Results.h>
#include <kestrane/RunConfiguration.h>
#include <kestrane/ScenarioSession.h>
#include <kestrane/Suite.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrane
{

// Reads the ratchets, runs every scenario the filter selects and, when asked, rewrites the
// ratchets from what the run observed.
[[nodiscard]] RunResult runAllScenarios(Suite const& suite, RunConfiguration const& configuration, SessionFactory const& sessions);

// Runs one scenario on a session of its own and gathers its findings.
[[nodiscard]] ScenarioResult runSuite(Suite const& suite,
                                      Scenario const& scenario,
                                      RunConfiguration const& configuration,
                                      SessionFactory const& sessions);

// The absolute path of the scenario's command file in the command directory.
[[nodiscard]] std::filesystem::path commandFilePath(RunConfiguration const& configuration, Scenario const& scenario);

// How a prompted scenario's drive ended.
struct DriveSummary
{
    size_t menuKeysLeft = 0; // keys of the menu path that no menu asked for
};

// Reads the child, feeds the engine and answers the prompts of the suite's table until the
// child's output ends or a limit is reached; a limit leaves the harness message.
DriveSummary driveScenario(ScenarioSession& session,
                           Suite const& suite,
                           Scenario const& scenario,
                           RunConfiguration const& configuration,
                           ScenarioResult& result);

// The command line that rewrites a ratchet the way this run does, for the ratchet's header.
[[nodiscard]] std::string regenerateCommand(Suite const& suite,
                                            RunConfiguration const& configuration,
                                            std::string_view fileOption,
                                            std::filesystem::path const& file,
                                            std::string_view updateOption);

// The text as one word of a POSIX shell command line.
[[nodiscard]] std::string shellWord(std::string_view text);

} // namespace kestrane
