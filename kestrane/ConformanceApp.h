#pragma once

#include <kestrane/ScenarioSession.h>

#include <core/cli/App.h>

namespace kestrane
{

// The kestrane-run application: its identity and command tree. Option values of `run` are read
// under "kestrane.run." and the option name.
class ConformanceApp: public core::cli::App
{
  public:
    // Scenarios run on the terminal engine over a pseudo-terminal.
    explicit ConformanceApp(core::Environment const& environment);
    // Scenarios run on the sessions the factory makes.
    ConformanceApp(core::Environment const& environment, SessionFactory sessions);

    // Built afresh on each call.
    [[nodiscard]] core::cli::Command parameterDefinition() const override;

    // The handler of "run": runs the suite, prints the reports and returns the exit code: 0 when
    // the run passes or records, 1 when it fails or its test program is missing, 77 when it is
    // missing and skipping was asked for.
    int runCommand();

  private:
    SessionFactory _sessions;
};

} // namespace kestrane
