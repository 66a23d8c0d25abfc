#include <pty/NativePty.h>
#include <pty/Process.h>

namespace pty
{

Process::Process(ProcessLaunch const& launch,
                 std::unique_ptr<NativePty> pty,
                 bool flag,
                 std::shared_ptr<ProcessPlacement> placement,
                 ProcessTiming timing):
    Process(launch.program,
            launch.arguments,
            launch.workingDirectory,
            launch.environment,
            launch.removedVariables,
            flag,
            std::move(pty),
            std::move(placement),
            timing)
{
}

PtySlave& Process::slave()
{
    return pseudoTerminal().slave();
}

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
    return childCreated() && !exitStatus().has_value();
}

} // namespace pty
