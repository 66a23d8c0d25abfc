/*
 * Carries the part of a process that the Windows and POSIX builds share: it stores the launch
 * configuration, passes terminal operations on to the owned pseudo-terminal and works out what to
 * run. `planChild` builds the child's environment first, takes PATH from that result, resolves the
 * program on it and only then writes the command line. Each forwarded call goes through
 * `pseudoTerminal`, so it needs a process that was given a terminal.
 */
#include <pty/ChildEnvironment.h>
#include <pty/ProcessStart.h>

#include <core/platform/NativeFileSystem.h>

namespace pty
{

// Starts nothing and does not check `pty`: a null one shows up as a precondition failure in the
// first call that needs the terminal.
Process::Process(std::string program,
                 std::vector<std::string> arguments,
                 std::filesystem::path workingDirectory,
                 std::map<std::string, std::string> environment,
                 std::vector<std::string> removedVariables,
                 std::unique_ptr<NativePty> pty,
                 std::shared_ptr<ProcessPlacement> placement):
    _d { makePrivate(ProcessLaunch { .program = std::move(program),
                                     .arguments = std::move(arguments),
                                     .workingDirectory = std::move(workingDirectory),
                                     .environment = std::move(environment),
                                     .removedVariables = std::move(removedVariables) },
                     std::move(pty),
                     std::move(placement)) }
{
}

Process::Process(ProcessLaunch const& launch, std::unique_ptr<NativePty> pty, std::shared_ptr<ProcessPlacement> placement):
    Process(launch.program,
            launch.arguments,
            launch.workingDirectory,
            launch.environment,
            launch.removedVariables,
            std::move(pty),
            std::move(placement))
{
}

PtySlave& Process::slave()
{
    return pseudoTerminal().slave();
}

// Issues no kill: ending the child is left to `terminate` and the destructor. The exit watcher
// closes the same pseudo-terminal from its own thread, so its `close` has to bear a second call.
void Process::close()
{
    pseudoTerminal().close();
}

bool Process::isClosed() const
{
    return pseudoTerminal().isClosed();
}

std::optional<Pty::ReadResult> Process::read(support::BufferObject<char>& storage,
                                             std::optional<std::chrono::milliseconds> timeout,
                                             std::size_t size)
{
    return pseudoTerminal().read(storage, timeout, size);
}

void Process::wakeupReader()
{
    pseudoTerminal().wakeupReader();
}

int Process::write(std::string_view bytes)
{
    return pseudoTerminal().write(bytes);
}

int Process::tryWrite(std::string_view bytes)
{
    return pseudoTerminal().tryWrite(bytes);
}

PageSize Process::pageSize() const noexcept
{
    return pseudoTerminal().pageSize();
}

void Process::resizeScreen(PageSize cells, std::optional<ImageSize> pixels)
{
    pseudoTerminal().resizeScreen(cells, pixels);
}

void Process::waitForClosed()
{
    pseudoTerminal().waitForClosed();
}

bool Process::alive() const
{
    // Without the first test a process that was never started would count as alive, since it has
    // no exit status either.
    return childCreated() && !exitStatus().has_value();
}

namespace detail
{
    ProgramSearch ChildPlan::search() const
    {
        return ProgramSearch { .pathList = searchPath, .baseDirectory = {}, .fileSystem = core::platform::nativeFileSystem() };
    }

    ChildPlan planChild(ProcessLaunch const& launch)
    {
        auto const inherited = environmentSnapshot();
        // These views point into `inherited`, which must outlive the call that builds the
        // environment.
        auto const inheritedViews = std::vector<std::string_view>(inherited.begin(), inherited.end());
        auto plan = ChildPlan {};
        plan.environment = childEnvironment(inheritedViews, launch.environment, launch.removedVariables);
        plan.searchPath = findVariable(plan.environment, "PATH", NativeEnvironmentRules.ignoreCase).value_or(std::string_view {});
        auto const search = plan.search();
        plan.invocation = invocationToRun(launch.program, launch.arguments, programsIn(search));
        // A program with a directory part is left alone. With PATH=/opt/bin:/usr/bin, a bare `ls`
        // present only in the second directory becomes /usr/bin/ls; one that is not found keeps
        // its bare name.
        if (!hasDirectoryPart(plan.invocation.program))
            if (auto found = findProgram(plan.invocation.program, search))
                plan.invocation.program = std::move(*found);
        // Built last, so that it names the resolved program.
        plan.commandLine = commandLineOf(plan.invocation);
        return plan;
    }
} // namespace detail

} // namespace pty
