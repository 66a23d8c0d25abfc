// Where the child's shell is: the working directory reported with OSC 7 and the hierarchical
// contexts of OSC 3008, resolved into one directory on this machine or another host.

#include <vtengine/screen/Terminal.h>

#include <core/log/Category.h>
#include <core/log/MessageBuilder.h>

namespace vtengine
{

namespace
{

// Two inputs are kept apart, the last reported URL in _reportedDirectory and the contexts in
// _contexts, and merged afresh on each query, so a change to either shows in the next result. A
// new URL and a context signal that changes something both end in refreshRemoteHostFlag, which may
// mark the current command block. The import and restore functions change state without touching
// that mark or the pages' context id.
LocalHostIdentity hostIdentity(Terminal::Events& events)
{
    auto const [machineId, hostName] = events.queryHostIdentity();
    return LocalHostIdentity { std::string(machineId), std::string(hostName) };
}

} // namespace

void Terminal::setCurrentWorkingDirectory(std::string_view url)
{
    auto parsed = parseFileUrl(std::string(url));
    if (!parsed)
    {
        if (!core::log::VtSessionLog.disabled)
            core::log::MessageBuilder(core::log::VtSessionLog)
                .append("Ignoring a working directory whose path holds a NUL, so it names no directory: \"{}\"", escapeBytes(url));
        // The directory reported before this one stays in force.
        return;
    }
    _reportedDirectory = std::move(*parsed);
    refreshRemoteHostFlag();
}

// Sets the mark only: a later return to a local directory does not clear it here.
void Terminal::refreshRemoteHostFlag()
{
    // A directory on another host makes the current block a remote one.
    if (auto const directory = resolveWorkingDirectory(true); directory && directory->locality == DirectoryLocality::Remote)
        _commandBlocks.markCurrentRemote();
}

std::optional<WorkingDirectory> Terminal::resolveWorkingDirectory(bool acceptRemote)
{
    return vtengine::resolveWorkingDirectory(_contexts, _reportedDirectory, hostIdentity(_events), acceptRemote);
}

BlockDirectory Terminal::workingDirectorySnapshot()
{
    if (auto directory = resolveWorkingDirectory(true))
        return BlockDirectory { std::move(directory->path), directory->locality };
    return BlockDirectory {};
}

ContextChange Terminal::applyContextSignal(ContextSignal const& signal)
{
    auto const change = _contexts.apply(signal);
    if (!change.changed)
        return change;
    // The pages and both status lines get the id before the event goes out, so a listener that
    // looks at them finds the new one.
    auto const active = _contexts.innermostId();
    for (auto& page: _pages)
        page->setCurrentContextId(active);
    _hostWritableStatusLine->setCurrentContextId(active);
    _indicatorStatusLine->setCurrentContextId(active);
    refreshRemoteHostFlag();
    _events.hierarchicalContextChanged(active);
    return change;
}

void Terminal::importContextRecord(TerminalContext record)
{
    _contexts.update(std::move(record));
}

uint16_t Terminal::restoreActiveContexts(std::span<uint16_t const> ids)
{
    // Only the innermost id is compared: replacing outer contexts beneath the same innermost one
    // raises no event.
    auto const before = _contexts.innermostId();
    _contexts.restoreActive(ids);
    auto const active = _contexts.innermostId();
    if (active != before)
        _events.hierarchicalContextChanged(active);
    return active;
}

void Terminal::importCommandBlock(CommandBlock block, bool reportFinished)
{
    if (auto const finished = _commandBlocks.upsert(std::move(block), reportFinished))
        _events.commandBlockFinished(*finished);
}

} // namespace vtengine
