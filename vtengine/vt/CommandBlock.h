#pragma once

#include <core/platform/Clock.h>
#include <vtengine/grid/Grid.h>
#include <vtengine/core/ExitDetails.h>
#include <vtengine/core/TerminalContext.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Command blocks: the record of each shell command as the shell reports it through OSC 133
// marks and OSC 3008 command contexts.
namespace vtengine
{

using WallTime = core::platform::WallClockTimePoint;
using CommandDuration = std::chrono::nanoseconds;

enum class CommandBlockState : uint8_t
{
    Prompt = 0,  // the prompt is shown, no command yet
    Running = 1, // the command line was submitted
    Finished = 2,
};

enum class CommandTextSource : uint8_t
{
    None = 0,
    Reported = 1, // sent by the shell
    Screen = 2,   // read from the screen between the end of the prompt and the cursor
};

struct BlockDirectory
{
    std::string path;
    DirectoryLocality locality = DirectoryLocality::Unknown;

    bool operator==(BlockDirectory const&) const = default;
};

// The longest command text and working-directory path a block keeps; longer commands are cut
// with an ellipsis, longer paths dropped.
constexpr std::size_t MaxCommandBlockTextBytes = 4096;

struct CommandBlock
{
    uint32_t id = 0; // 1 to 4294967294; 0 names no block
    CommandBlockState state = CommandBlockState::Prompt;
    bool closedByPrompt = false; // finished because a new prompt began before any command end
    std::string command;
    CommandTextSource commandSource = CommandTextSource::None;
    std::optional<int32_t> exitCode;
    ExitDetails exitDetails;
    std::optional<WallTime> promptTime;
    std::optional<WallTime> commandTime;
    std::optional<CommandDuration> duration; // from command start to command end
    BlockDirectory startDirectory;           // when the command started
    BlockDirectory endDirectory;             // seen at the next prompt after the command
    bool remote = false;                     // the directory moved to another host meanwhile
    uint16_t contextId = 0;                  // the OSC 3008 context the command runs in
    int64_t anchorLine = 0;                  // absolute line number of the block's first line
    uint64_t anchorEpoch = 0;                // the grid's layout epoch of anchorLine

    // 2 while running, 1 when the exit facts say it failed, else 0.
    [[nodiscard]] uint8_t outcome() const noexcept;

    bool operator==(CommandBlock const&) const = default;
};

struct CommandBlockChange
{
    uint32_t blockId = 0;
    uint32_t latestCommandBlockId = 0; // the newest block that has a command time, 0 for none

    bool operator==(CommandBlockChange const&) const = default;
};

// What the host learns when a command has finished.
struct FinishedCommandBlock
{
    uint32_t id = 0;
    std::string command;
    std::optional<int32_t> exitCode;
    ExitDetails exitDetails;
    std::optional<CommandDuration> duration;
    BlockDirectory startDirectory;

    bool operator==(FinishedCommandBlock const&) const = default;
};

struct CommandStart
{
    std::optional<std::string> command;
    CommandTextSource commandSource = CommandTextSource::None;
    BlockDirectory directory;
    uint16_t contextId = 0;                          // the innermost OSC 3008 context, 0 for none
    ContextType contextType = ContextType::None;     // its type
    int64_t anchorLine = 0;                          // where a block opened by this start begins
    uint64_t anchorEpoch = 0;
};

// The block's first line relative to the grid's page (negative in the scroll-back); nothing when
// the anchor is of another layout epoch, or its line is no longer retained or beyond the page.
[[nodiscard]] std::optional<LineOffset> commandBlockLineOffset(Grid const& grid, CommandBlock const& block) noexcept;

// Cuts UTF-8 text to at most limit bytes, ending in "…" when cut and never in a broken character.
[[nodiscard]] std::string truncateWithEllipsis(std::string_view text, std::size_t limit);

// The command blocks of one terminal, oldest first. References handed out stay valid until the
// next writing operation. Every change raises the change count; the callback hears of changes
// to a block's lifecycle and exit facts.
class CommandBlockStore
{
  public:
    using ChangeCallback = std::function<void(CommandBlockChange)>;

    // Ids run up to this value; creating a block at it empties the store and starts again at 1.
    static constexpr uint32_t IdLimit = 0xFFFFFFFF;

    CommandBlockStore(std::size_t maxBlocks,
                      core::platform::IClock const& monotonicClock,
                      core::platform::IWallClock const& wallClock,
                      ChangeCallback onChange);

    uint32_t beginPrompt(int64_t anchorLine, uint64_t anchorEpoch, BlockDirectory directory);
    void beginCommand(CommandStart start);
    std::optional<FinishedCommandBlock> endCommand(int32_t exitCode, ExitDetails const& details);
    CommandBlock const* bindContext(uint16_t contextId, uint16_t parentContextId);
    void setExitDetails(uint16_t contextId, ExitDetails const& details);
    void markCurrentRemote();

    bool reanchor(uint32_t id, int64_t anchorLine, uint64_t anchorEpoch);
    void reanchorAll(uint64_t anchorEpoch, int64_t anchorLine);
    void setAnchor(uint32_t id, int64_t anchorLine, uint64_t anchorEpoch);
    // Stamps the blocks of that epoch anchored in [low, high) and those listed (ascending ids).
    void touchBlocks(uint64_t anchorEpoch, int64_t low, int64_t high, std::span<uint32_t const> ids);

    std::optional<FinishedCommandBlock> upsert(CommandBlock block, bool reportFinish);
    void eraseBlocks(std::span<uint32_t const> ids);
    void clear();

    [[nodiscard]] CommandBlock const* currentBlock() const noexcept;
    [[nodiscard]] uint32_t newestId() const noexcept { return _blocks.empty() ? 0 : _blocks.back().id; }
    [[nodiscard]] CommandBlock const* find(uint32_t id) const noexcept;
    [[nodiscard]] CommandBlock const* latestFinishedBlock() const noexcept;
    [[nodiscard]] std::deque<CommandBlock> const& blocks() const noexcept { return _blocks; }
    [[nodiscard]] uint64_t changeCount() const noexcept { return _changeCount; }
    [[nodiscard]] uint64_t resetCount() const noexcept { return _resetCount; }
    // The stamp counter's value at the block's last change; nothing for an unknown id.
    [[nodiscard]] std::optional<uint64_t> stampOf(uint32_t id) const noexcept;

  private:
    [[nodiscard]] std::optional<std::size_t> indexOf(uint32_t id) const noexcept;
    [[nodiscard]] CommandBlock* current() noexcept;
    [[nodiscard]] CommandBlock* running() noexcept;
    [[nodiscard]] uint32_t latestCommandBlockId() const noexcept;
    void stamp(uint32_t id, bool notify);
    void clearPending() noexcept;
    CommandBlock& createBlock(int64_t anchorLine, uint64_t anchorEpoch);
    void removeAt(std::size_t index);
    void trim();

    std::size_t _maxBlocks;
    core::platform::IClock const& _monotonicClock;
    core::platform::IWallClock const& _wallClock;
    ChangeCallback _onChange;
    std::deque<CommandBlock> _blocks; // ascending ids
    std::deque<uint64_t> _stamps;     // beside the blocks
    std::optional<core::platform::IClock::TimePoint> _pendingCommandStart;
    std::optional<uint16_t> _pendingContext; // the context a started command waits to be bound to
    uint32_t _nextId = 1;
    uint64_t _resetCount = 0;
    uint64_t _changeCount = 0;
    uint64_t _stampCounter = 0;
};

} // namespace vtengine
