#pragma once

#include <vtengine/core/ExitDetails.h>

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Hierarchical context signalling (OSC 3008): a program that takes control of the terminal
// announces a context with "start=<id>;key=value;..." and closes it with "end=<id>;...".
namespace vtengine
{

// The value of the "type" key; None when absent or not recognised.
enum class ContextType : uint8_t
{
    None = 0,
    Service = 1,
    Session = 2,
    Shell = 3,
    Command = 4,
    Vm = 5,
    Container = 6,
    Elevate = 7,
    Chpriv = 8,
    Subcontext = 9,
    Remote = 10,
    Boot = 11,
    App = 12,
};

// Presence bits of the start keys, one per field.
namespace ContextField
{
    constexpr uint16_t Type = 0x1;
    constexpr uint16_t User = 0x2;
    constexpr uint16_t HostName = 0x4;
    constexpr uint16_t MachineId = 0x8;
    constexpr uint16_t BootId = 0x10;
    constexpr uint16_t ProcessId = 0x20;
    constexpr uint16_t ProcessFdId = 0x40;
    constexpr uint16_t CommandName = 0x80;
    constexpr uint16_t WorkingDirectory = 0x100;
    constexpr uint16_t CommandLine = 0x200;
    constexpr uint16_t VirtualMachine = 0x400;
    constexpr uint16_t Container = 0x800;
    constexpr uint16_t TargetUser = 0x1000;
    constexpr uint16_t TargetHost = 0x2000;
    constexpr uint16_t SessionId = 0x4000;
} // namespace ContextField

// Payloads above this size are refused outright: far beyond any real signal (an identifier of
// 64 bytes and fifteen fields of at most 255 bytes), it bounds the parser's one allocation.
constexpr std::size_t MaxContextPayloadBytes = 16384;

// The identifier's limit after unescaping, from the signalling protocol.
constexpr std::size_t MaxContextIdentifierBytes = 64;

// The limit of every text field's value, from the signalling protocol.
constexpr std::size_t MaxContextFieldBytes = 255;

// One parsed payload. Every text is a view into the scratch string given to the parser and
// stays valid until that string is used again.
struct ContextSignal
{
    bool end = false;
    std::string_view identifier;
    uint16_t presentFields = 0;
    ContextType type = ContextType::None;
    std::string_view user;
    std::string_view hostName;
    std::string_view machineId;
    std::string_view bootId;
    std::string_view commandName;
    std::string_view workingDirectory;
    std::string_view commandLine;
    std::string_view virtualMachine;
    std::string_view container;
    std::string_view targetUser;
    std::string_view targetHost;
    std::string_view sessionId;
    uint64_t processId = 0;
    uint64_t processFdId = 0;
    ExitDetails exitDetails;
};

enum class ContextSignalError : uint8_t
{
    MissingVerb = 0,
    EmptyIdentifier = 1,
    IdentifierTooLong = 2,
    MalformedIdentifier = 3,
    PayloadTooLong = 4,
};

// "MissingVerb" and so on; "Unknown" for values outside the enumeration.
[[nodiscard]] std::string_view errorName(ContextSignalError error) noexcept;

// Parses the payload after "3008;". The scratch string is emptied and reserved once, so the
// returned views never move while the parse appends to it.
[[nodiscard]] std::expected<ContextSignal, ContextSignalError> parseContextSignal(std::string_view payload,
                                                                                  std::string& scratch);

// One context as the tracker keeps it.
struct TerminalContext
{
    uint16_t id = 0;       // the tracker's number, 1-65535
    uint16_t parentId = 0; // the context that was innermost when this one started, 0 at the top
    std::string key;       // the signal identifier, unescaped
    ContextType type = ContextType::None;
    std::string user;
    std::string hostName;
    std::string machineId;
    std::string bootId;
    std::string commandName;
    std::string workingDirectory;
    std::string commandLine;
    std::string virtualMachine;
    std::string container;
    std::string targetUser;
    std::string targetHost;
    std::string sessionId;
    uint64_t processId = 0;
    uint64_t processFdId = 0;
    uint16_t presentFields = 0;
    ExitDetails exitDetails; // set when the context ended

    bool operator==(TerminalContext const&) const = default;
};

// Fills a record's metadata from a start signal: fields the signal lacks become empty, exit
// details are cleared. Id, parent id and key are left alone. Returns whether anything changed.
bool fillFromStartSignal(TerminalContext& record, ContextSignal const& signal);

struct ContextLimits
{
    uint64_t maxDepth = 16;     // contexts on the active stack
    uint64_t maxRetained = 256; // contexts kept by number, active ones included
};

enum class ContextChangeKind : uint8_t
{
    Ignored = 0,
    Started = 1,
    Updated = 2,
    Returned = 3,
    Ended = 4,
    TooDeep = 5,
};

// What one signal did.
struct ContextChange
{
    ContextChangeKind kind = ContextChangeKind::Ignored;
    uint16_t contextId = 0;
    ContextType type = ContextType::None;
    bool changed = false;
    uint16_t popped = 0; // inner contexts closed on the way

    bool operator==(ContextChange const&) const = default;
};

// What this machine calls itself; either text may be empty.
struct LocalHostIdentity
{
    std::string machineId;
    std::string hostName;
};

struct ContextWorkingDirectory
{
    std::string path;
    uint16_t contextId = 0;
    DirectoryLocality locality = DirectoryLocality::Unknown;

    bool operator==(ContextWorkingDirectory const&) const = default;
};

// Whether a context's machine id or host name proves that it runs on this machine. A machine
// id of 32 hexadecimal digits decides alone; otherwise the host names must match, and
// "localhost" never proves anything.
[[nodiscard]] bool matchesLocalHost(std::string_view machineId,
                                    std::string_view hostName,
                                    LocalHostIdentity const& local) noexcept;

// Follows the contexts that programs announce: the active stack (outermost first) and a
// bounded set of recent contexts by number, so that ended contexts can still be looked up.
class TerminalContextTracker
{
  public:
    using Record = std::shared_ptr<TerminalContext>;

    explicit TerminalContextTracker(ContextLimits limits = {});

    ContextChange apply(ContextSignal const& signal);

    // The retained record, or null (always for id 0). Valid until the next change.
    [[nodiscard]] TerminalContext const* find(uint16_t id) const;

    // Overwrites the retained record of that id, or retains a new one.
    void update(TerminalContext record);

    // Rebuilds the active stack from retained records, skipping unknown ids.
    void restoreActive(std::span<uint16_t const> ids);

    void reset();

    // Copies of all retained records, oldest first.
    [[nodiscard]] std::vector<TerminalContext> snapshot() const;

    // The innermost context that reports a working directory.
    [[nodiscard]] std::optional<ContextWorkingDirectory> activeWorkingDirectory(LocalHostIdentity const& local) const;

    [[nodiscard]] DirectoryLocality localityOf(uint16_t id, LocalHostIdentity const& local) const;

    // Outermost first, innermost last.
    [[nodiscard]] std::span<Record const> activeStack() const noexcept { return _stack; }
    [[nodiscard]] uint16_t innermostId() const noexcept { return _stack.empty() ? 0 : _stack.back()->id; }
    [[nodiscard]] uint64_t changeCount() const noexcept { return _changeCount; }
    [[nodiscard]] uint64_t refusedCount() const noexcept { return _refusedCount; }

  private:
    [[nodiscard]] std::optional<std::size_t> findOnStack(std::string_view key) const noexcept;
    [[nodiscard]] bool isActive(uint16_t id) const noexcept;
    uint16_t cutStack(std::size_t length);
    uint16_t allocateId();
    void advanceNextIdPast(uint16_t id) noexcept;
    void retain(Record record);

    ContextLimits _limits;
    std::vector<Record> _stack;
    std::unordered_map<uint16_t, Record> _retained;
    std::deque<uint16_t> _retentionOrder;
    uint16_t _nextId = 1;
    uint64_t _changeCount = 0;
    uint64_t _refusedCount = 0;
};

} // namespace vtengine
