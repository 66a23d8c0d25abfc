#pragma once

#include <core/cli/App.h>

namespace kestrane
{

// The kestrane-run application: its identity and command tree. Option values of `run` are read
// under "kestrane.run." and the option name.
class ConformanceApp: public core::cli::App
{
  public:
    explicit ConformanceApp(core::Environment const& environment);

    // Built afresh on each call.
    [[nodiscard]] core::cli::Command parameterDefinition() const override;
};

} // namespace kestrane
