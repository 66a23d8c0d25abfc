#pragma once

// What the platforms' process code shares: the configuration a process keeps, and the plan a
// start works out before it creates the child.

#include <pty/CommandLine.h>
#include <pty/NativePty.h>
#include <pty/Process.h>
#include <pty/ProgramSearch.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace pty::detail
{

struct ProcessSetup
{
    ProcessLaunch launch;
    std::unique_ptr<NativePty> pty;
    std::shared_ptr<ProcessPlacement> placement; // kept alive with the process; not called here
    std::chrono::milliseconds drainLimit = Process::DefaultDrainLimit;
};

struct ChildPlan
{
    std::vector<std::string> environment; // the child's entries
    std::string searchPath;               // the child's PATH
    ProgramInvocation invocation;         // its program found on that path when it could be
    std::string commandLine;

    // The search over the child's PATH; valid while the plan lives.
    [[nodiscard]] ProgramSearch search() const;
};

// The child's environment from this program's and the configured changes, the program looked
// up on the child's PATH (a program text with blanks read as a command line when it names no
// program), and the command line.
ChildPlan planChild(ProcessLaunch const& launch);

} // namespace pty::detail
