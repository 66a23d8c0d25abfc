/*
 * Tests the store that follows shell commands from prompt to start to finish. Fixture owns the
 * store, its two manual clocks and the list its callback fills, so times are exact and
 * notifications can be compared with the separate change counter and the per-block stamps. Most
 * tests walk blocks through beginPrompt, beginCommand and endCommand, then probe one rule:
 * trimming, id wrap, context binding, anchors, or records merged by upsert. Two more cover the
 * mapping of anchors to grid lines and the cutting of long text, and a random run at the end
 * checks the invariants.
 */
#include <vtengine/vt/CommandBlock.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using vtengine::BlockDirectory;
using vtengine::CommandBlock;
using vtengine::CommandBlockChange;
using vtengine::CommandBlockState;
using vtengine::CommandBlockStore;
using vtengine::CommandStart;
using vtengine::CommandTextSource;
using vtengine::DirectoryLocality;
using vtengine::ExitDetails;
using vtengine::ExitKind;

namespace
{

// Time moves only through advance(), so a measured duration equals exactly what the test stepped.
struct ManualClock final: core::platform::IClock
{
    TimePoint time {};
    [[nodiscard]] TimePoint now() const override { return time; }
    void advance(std::chrono::nanoseconds step) override { time += step; }
};

// Never advances by itself; timestamps taken from it can be compared for equality.
struct ManualWallClock final: core::platform::IWallClock
{
    TimePoint time { core::platform::WallClockDuration(16'000'000'000'000'000) };
    [[nodiscard]] TimePoint now() const override { return time; }
};

// A store with hand-driven clocks that records every change it reports.
struct Fixture
{
    // The store is declared last because it is built from the clocks and its callback writes to
    // changes; being last, it is also destroyed first. The callback captures this, so a Fixture
    // must stay where it was built: auto f = Fixture() constructs in place and copies nothing.
    ManualClock clock;
    ManualWallClock wallClock;
    std::vector<CommandBlockChange> changes;
    CommandBlockStore store;

    explicit Fixture(std::size_t maxBlocks = 100):
        store(maxBlocks, clock, wallClock, [this](CommandBlockChange change) { changes.push_back(change); })
    {
    }

    // Anchors the prompt in layout epoch 1 each time, which the anchor tests rely on.
    uint32_t prompt(std::string path = "/home/u", int64_t line = 0)
    {
        return store.beginPrompt(line, 1, BlockDirectory { std::move(path), DirectoryLocality::Local });
    }

    // Without text the source is set to None, so the store sees a start whose command is still
    // unknown. The start directory is fixed at /start, apart from whatever path the prompt gave.
    void command(std::optional<std::string> text = std::nullopt, uint16_t contextId = 0,
                 vtengine::ContextType type = vtengine::ContextType::None)
    {
        auto start = CommandStart {};
        start.command = std::move(text);
        start.commandSource = start.command ? CommandTextSource::Reported : CommandTextSource::None;
        start.directory = { "/start", DirectoryLocality::Local };
        start.contextId = contextId;
        start.contextType = type;
        store.beginCommand(std::move(start));
    }
};

TEST(CommandBlockStore, PromptsWithoutCommandsLeaveOnlyTheLastOne)
{
    auto f = Fixture();
    f.prompt();
    f.prompt();
    // A prompt that never ran a command is replaced by the next one.
    auto const last = f.prompt();
    ASSERT_EQ(f.store.blocks().size(), 1u);
    EXPECT_EQ(f.store.blocks().front().id, last);
    EXPECT_EQ(f.store.blocks().front().state, CommandBlockState::Prompt);
    EXPECT_EQ(f.store.blocks().front().promptTime, f.wallClock.time);
    // Prompts raise the change counter, three times here, but do not reach the callback.
    EXPECT_TRUE(f.changes.empty());
    EXPECT_EQ(f.store.changeCount(), 3u);
}

TEST(CommandBlockStore, CommandWithoutPromptStartsRunning)
{
    auto f = Fixture();
    f.command("ls");
    auto const* block = f.store.currentBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->state, CommandBlockState::Running);
    // The block was created by the command itself, so there is no prompt time to report.
    EXPECT_EQ(block->promptTime, std::nullopt);
    EXPECT_EQ(block->commandTime, f.wallClock.time);
    EXPECT_EQ(block->command, "ls");
    EXPECT_EQ(block->startDirectory.path, "/start");
    EXPECT_EQ(f.changes, (std::vector<CommandBlockChange> { { 1, 1 } }));
}

TEST(CommandBlockStore, TheFirstCommandTextWins)
{
    auto f = Fixture();
    f.prompt();
    f.command();
    // A start without text leaves the command empty, and a later start for the same running block
    // may still fill it in.
    EXPECT_EQ(f.store.currentBlock()->command, "");
    f.command("make");
    EXPECT_EQ(f.store.currentBlock()->command, "make");
    auto const changes = f.store.changeCount();
    auto const stamp = f.store.stampOf(1);
    f.command("other");
    f.command();
    EXPECT_EQ(f.store.currentBlock()->command, "make");
    // A repeated start that changes nothing must leave the counter and the stamp alone as well, or
    // readers would take the block for modified.
    EXPECT_EQ(f.store.changeCount(), changes);
    EXPECT_EQ(f.store.stampOf(1), stamp);

    f.prompt();
    f.command(std::string(5000, 'x'));
    // The limit counts bytes and includes the three-byte ellipsis: 4093 letters remain of the
    // 5000.
    EXPECT_EQ(f.store.currentBlock()->command.size(), 4096u);
    EXPECT_TRUE(f.store.currentBlock()->command.ends_with("\xE2\x80\xA6"));
}

TEST(CommandBlockStore, EndCommandMeasuresTheDuration)
{
    auto f = Fixture();
    // An end with no running command is ignored and not counted as a change.
    EXPECT_EQ(f.store.endCommand(0, {}), std::nullopt);
    EXPECT_EQ(f.store.changeCount(), 0u);

    f.prompt();
    f.command("sleep");
    f.clock.advance(2500ms);
    auto const finished = f.store.endCommand(0, {});
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->id, 1u);
    EXPECT_EQ(finished->command, "sleep");
    EXPECT_EQ(finished->exitCode, 0);
    // The duration comes from the advanced clock, 2500 ms; the wall clock has not moved at all.
    EXPECT_EQ(finished->duration, std::chrono::nanoseconds(2'500'000'000));
    EXPECT_EQ(finished->startDirectory.path, "/start");
    EXPECT_EQ(f.store.currentBlock(), nullptr);
    EXPECT_EQ(f.store.latestFinishedBlock()->id, 1u);
    EXPECT_EQ(f.store.latestFinishedBlock()->outcome(), 0);
    EXPECT_EQ(f.store.endCommand(1, {}), std::nullopt); // nothing runs any more
}

TEST(CommandBlockStore, ANewPromptClosesARunningCommand)
{
    auto f = Fixture();
    f.prompt();
    f.command("vim");
    f.clock.advance(1s);
    f.prompt("/tmp");
    auto const& closed = f.store.blocks().front();
    EXPECT_EQ(closed.state, CommandBlockState::Finished);
    // Only the next prompt shows that the command is over, so neither exit code nor duration is
    // known, even though the clock moved by a second. The end directory is taken from that prompt,
    // and the outcome is 0, not a failure.
    EXPECT_TRUE(closed.closedByPrompt);
    EXPECT_EQ(closed.exitCode, std::nullopt);
    EXPECT_EQ(closed.duration, std::nullopt);
    EXPECT_EQ(closed.endDirectory, (BlockDirectory { "/tmp", DirectoryLocality::Local }));
    EXPECT_EQ(closed.outcome(), 0);
    EXPECT_EQ(f.store.blocks().size(), 2u);
    EXPECT_EQ(f.store.endCommand(0, {}), std::nullopt); // the closed command's end comes too late

    // After a finished block, a prompt records a changed directory on it.
    f.command("cd /srv");
    f.store.endCommand(0, {});
    // Drops the notifications of the start and the end, so that what remains was caused by the
    // prompt alone.
    f.changes.clear();
    f.prompt("/srv");
    EXPECT_EQ(f.store.find(2)->endDirectory.path, "/srv");
    EXPECT_EQ(f.changes, (std::vector<CommandBlockChange> { { 2, 2 } }));
    f.store.beginCommand({});
    f.store.endCommand(0, {});
    f.changes.clear();
    // Unlike command text, an overlong path is not shortened but dropped whole.
    f.prompt(std::string(4097, 'p'));
    EXPECT_EQ(f.store.find(3)->endDirectory, BlockDirectory {}); // too long to keep
}

TEST(CommandBlockStore, TrimsToTheMaximumAndIgnoresOlderUpserts)
{
    auto f = Fixture(3);
    for (auto i = 0; i < 3; ++i)
    {
        f.prompt();
        f.command("c");
        f.store.endCommand(0, {});
    }
    // The fourth block exceeds the limit of three, so the oldest goes and ids 2, 3 and 4 remain.
    f.prompt();
    ASSERT_EQ(f.store.blocks().size(), 3u);
    EXPECT_EQ(f.store.blocks().front().id, 2u);
    EXPECT_EQ(f.store.find(1), nullptr);

    auto old = CommandBlock { .id = 1 };
    auto const changes = f.store.changeCount();
    // The store is full and id 1 is older than its oldest block, so the record is refused without
    // a change. With room left, an older id is accepted, as the upsert test shows with id 3.
    EXPECT_EQ(f.store.upsert(old, true), std::nullopt);
    EXPECT_EQ(f.store.find(1), nullptr);
    EXPECT_EQ(f.store.changeCount(), changes);
}

TEST(CommandBlockStore, IdsWrapByEmptyingTheStore)
{
    auto f = Fixture();
    f.prompt();
    // Places the newest id two below 2^32, so that the next prompt reaches the end of the range.
    f.store.upsert(CommandBlock { .id = 4294967294, .state = CommandBlockState::Finished }, false);
    EXPECT_EQ(f.store.newestId(), 4294967294u);
    // Numbering restarts at 1, and block 1 is still held from the first prompt. Emptying the store
    // keeps ids unique and ascending; resetCount records that this happened, and it does not rise
    // again for the ordinary prompt that follows.
    EXPECT_EQ(f.prompt(), 1u);
    EXPECT_EQ(f.store.blocks().size(), 1u);
    EXPECT_EQ(f.store.resetCount(), 1u);
    EXPECT_EQ(f.prompt(), 2u);
    EXPECT_EQ(f.store.resetCount(), 1u);
}

TEST(CommandBlockStore, ContextsBindAndAttachExitDetailsOnce)
{
    auto f = Fixture();
    f.prompt();
    f.command("make", 5, vtengine::ContextType::Shell); // waits for a command context inside context 5
    // The second argument is the enclosing context. The command waits inside 5, so a context
    // inside 4 does not bind, yet the current block is returned all the same.
    EXPECT_EQ(f.store.bindContext(8, 4), f.store.currentBlock());
    EXPECT_EQ(f.store.currentBlock()->contextId, 0);
    EXPECT_EQ(f.store.bindContext(8, 5)->contextId, 8);
    EXPECT_EQ(f.store.bindContext(9, 5)->contextId, 8); // bound once

    auto const failure = ExitDetails { ExitKind::Failure, 0, 2 };
    // No block is bound to context 7, so the details go nowhere.
    f.store.setExitDetails(7, failure);
    EXPECT_EQ(f.store.currentBlock()->exitDetails, ExitDetails {});
    // The first details for the bound context stick; neither the crash nor the empty details after
    // it replace them.
    f.store.setExitDetails(8, failure);
    f.store.setExitDetails(8, ExitDetails { ExitKind::Crash });
    f.store.setExitDetails(8, ExitDetails {});
    EXPECT_EQ(f.store.currentBlock()->exitDetails, failure);
    // The outcome is 2 because the command still runs, despite the attached failure. Once it has
    // ended, the same block gives 1.
    EXPECT_EQ(f.store.currentBlock()->outcome(), 2);

    auto const finished = f.store.endCommand(2, ExitDetails {}); // empty details keep the attached ones
    EXPECT_EQ(finished->exitDetails, failure);
    EXPECT_EQ(f.store.find(1)->outcome(), 1);

    f.prompt();
    f.command("ls", 9, vtengine::ContextType::Command); // a command context binds at once
    EXPECT_EQ(f.store.currentBlock()->contextId, 9);
    // The block is already bound to 9, so this later context is ignored.
    EXPECT_EQ(f.store.bindContext(10, 0)->contextId, 9);
}

TEST(CommandBlockStore, RemoteAndAnchors)
{
    auto f = Fixture();
    f.prompt("/a", 10);
    f.store.markCurrentRemote();
    // Marking a block that is already remote does nothing, which leaves a single notification.
    f.store.markCurrentRemote();
    EXPECT_TRUE(f.store.currentBlock()->remote);
    EXPECT_EQ(f.changes.size(), 1u);

    auto const changes = f.store.changeCount();
    // reanchor moves a block only into a different epoch and returns false for an unknown id. Of
    // these three calls one takes effect, so the counter rises by one.
    EXPECT_FALSE(f.store.reanchor(1, 99, 1)); // the same epoch is never moved
    EXPECT_TRUE(f.store.reanchor(1, 20, 2));
    EXPECT_FALSE(f.store.reanchor(7, 20, 3));
    EXPECT_EQ(f.store.find(1)->anchorLine, 20);
    // Same line and epoch as before, so this is not counted.
    f.store.setAnchor(1, 20, 2);
    EXPECT_EQ(f.store.changeCount(), changes + 1);
    f.store.setAnchor(1, 25, 2);
    f.store.reanchorAll(3, 0);
    EXPECT_EQ(f.store.find(1)->anchorLine, 0);
    EXPECT_EQ(f.store.changeCount(), changes + 3);

    f.command();
    f.store.endCommand(0, {});
    f.prompt("/a", 30);
    f.prompt("/a", 40); // replaces the prompt at 30
    auto const stampBefore = f.store.stampOf(1);
    auto const ids = std::vector<uint32_t> { 1 };
    // No block is anchored in epoch 9, so block 1 can be reached only through the id list.
    f.store.touchBlocks(9, 0, 100, ids);
    EXPECT_GT(f.store.stampOf(1), stampBefore);
    f.changes.clear();
    auto const none = std::vector<uint32_t> {};
    auto const stamp3 = f.store.stampOf(3);
    f.store.touchBlocks(1, 40, 41, none);
    EXPECT_GT(f.store.stampOf(3), stamp3);
    EXPECT_TRUE(f.changes.empty()); // touching never notifies
}

TEST(CommandBlockStore, UpsertCleansAndReportsFinishesOnce)
{
    auto f = Fixture();
    // Every field set here beyond id and state is out of range, to show that upsert cleans a
    // record before storing it.
    auto record = CommandBlock { .id = 5, .state = CommandBlockState::Running, .command = std::string(5000, 'x') };
    record.promptTime = vtengine::WallTime(core::platform::WallClockDuration(-5));
    record.commandTime = vtengine::WallTime(core::platform::WallClockDuration(std::numeric_limits<int64_t>::max()));
    record.duration = std::chrono::nanoseconds(std::numeric_limits<int64_t>::max());
    record.startDirectory.path = std::string(5000, 'd');
    EXPECT_EQ(f.store.upsert(record, true), std::nullopt);
    auto const* stored = f.store.find(5);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->command.size(), 4096u);
    // A time before the epoch becomes 0. The two huge values are pulled down as well: the duration
    // to half the int64 maximum, the command time to a two-hundredth of it, both rounded down.
    // That leaves headroom for later arithmetic.
    EXPECT_EQ(stored->promptTime->time_since_epoch().count(), 0);
    EXPECT_EQ(stored->commandTime->time_since_epoch().count(), 46116860184273879);
    EXPECT_EQ(stored->duration->count(), 4611686018427387903);
    EXPECT_EQ(stored->startDirectory, BlockDirectory {});

    record.state = CommandBlockState::Finished;
    record.exitCode = 1;
    // Going from running to finished is reported exactly once. Sending the record again, even with
    // other text, returns nothing because the stored block has already finished.
    auto const finished = f.store.upsert(record, true);
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->exitCode, 1);
    EXPECT_EQ(f.store.upsert(record, true), std::nullopt); // unchanged
    record.command = "again";
    EXPECT_EQ(f.store.upsert(record, true), std::nullopt); // already finished
    // A block closed by a prompt is stored but not reported as finished, as its real end was never
    // seen.
    EXPECT_EQ(f.store.upsert(CommandBlock { .id = 3, .state = CommandBlockState::Finished, .closedByPrompt = true }, true),
              std::nullopt);
    EXPECT_EQ(f.store.upsert(CommandBlock {}, true), std::nullopt);
    EXPECT_EQ(f.prompt(), 6u); // the next id moved past the upserted ones
    // The store holds 3, 5 and 6. The default-constructed record left no block behind, and id 3
    // was sorted in ahead of 5.
    EXPECT_EQ(f.store.blocks().size(), 3u);
    EXPECT_EQ(f.store.blocks().front().id, 3u);
}

TEST(CommandBlockStore, EraseAndClear)
{
    auto f = Fixture();
    f.prompt();
    f.command("a");
    f.store.endCommand(0, {});
    f.prompt();
    f.command("b");
    auto const ids = std::vector<uint32_t> { 2, 77 };
    // Erases the running block; the unknown id 77 is skipped. With that block gone, the end that
    // follows has nothing to finish.
    f.store.eraseBlocks(ids);
    EXPECT_EQ(f.store.newestId(), 1u);
    EXPECT_EQ(f.store.endCommand(0, {}), std::nullopt);

    auto const changes = f.store.changeCount();
    f.store.clear();
    f.store.clear();
    EXPECT_TRUE(f.store.blocks().empty());
    // Clearing an empty store is not a change, so the two calls count once.
    EXPECT_EQ(f.store.changeCount(), changes + 1);
    // The id counter is independent of the blocks held: 2 was erased and is not handed out again.
    // Clearing is also not a reset, so resetCount stays 0.
    EXPECT_EQ(f.prompt(), 3u); // ids keep rising
    EXPECT_EQ(f.store.resetCount(), 0u);
}

TEST(CommandBlockStore, LineOffsetOnTheGrid)
{
    using vtengine::LineCount;
    using vtengine::LineOffset;
    auto grid = vtengine::Grid(vtengine::PageSize { LineCount(3), vtengine::ColumnCount(10) }, false,
                               vtengine::HistoryLimits { LineCount(5), LineCount(5) });
    grid.scrollUp(LineCount(2), {});
    ASSERT_EQ(grid.topAbsoluteLine(), 2);
    auto const epoch = grid.layoutEpoch();
    auto const at = [&](int64_t line, uint64_t anchorEpoch) {
        return vtengine::commandBlockLineOffset(grid, CommandBlock { .id = 1, .anchorLine = line, .anchorEpoch = anchorEpoch });
    };
    EXPECT_EQ(at(0, epoch), LineOffset(-2));
    EXPECT_EQ(at(2, epoch), LineOffset(0));
    EXPECT_EQ(at(4, epoch), LineOffset(2));
    EXPECT_EQ(at(5, epoch), std::nullopt);     // below the page
    EXPECT_EQ(at(-1, epoch), std::nullopt);    // before the first retained line
    EXPECT_EQ(at(2, epoch + 1), std::nullopt); // another layout

    grid.scrollUp(LineCount(6), {}); // the history holds five lines: line 0 is gone
    EXPECT_EQ(at(0, epoch), std::nullopt);
    EXPECT_EQ(at(grid.firstRetainedLine(), epoch), LineOffset(-5));
}

// The suite name ends in DeathTest so that GoogleTest runs it before the other suites; the failing
// constructor executes in a child process.
TEST(CommandBlockStoreDeathTest, NeedsACallback)
{
    auto clock = ManualClock();
    auto wallClock = ManualWallClock();
    EXPECT_DEATH(CommandBlockStore(3, clock, wallClock, nullptr), "Precondition failed");
}

TEST(CommandBlockStore, TruncateWithEllipsis)
{
    auto const ellipsis = std::string("\xE2\x80\xA6");
    // Limits are in bytes and the ellipsis takes three. A limit of 2 cannot hold it and gives an
    // empty string, 3 holds nothing else, and 5 leaves room for two letters. In the last case 7 -
    // 3 = 4 bytes are just enough for the first four-byte character.
    auto const cases = std::vector<std::tuple<std::string, std::size_t, std::string>> {
        { std::string(5000, 'a'), 4096, std::string(4093, 'a') + ellipsis },
        { "abcdef", 2, "" },
        { "abcdef", 3, ellipsis },
        { "abcdef", 6, "abcdef" },
        { "abcdef", 5, "ab" + ellipsis },
        { "ab\xc3\xa9zzz", 6, "ab" + ellipsis },          // é would be cut: it goes whole
        { "ab\xf0\x9f\x98\x80z", 6, "ab" + ellipsis },    // a four-byte character loses all its bytes
        { "\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 7, "\xf0\x9f\x98\x80" + ellipsis },
    };
    for (auto const& [text, limit, result]: cases)
    {
        auto const cut = vtengine::truncateWithEllipsis(text, limit);
        EXPECT_EQ(cut, result) << text << " to " << limit;
        EXPECT_LE(cut.size(), limit);
    }
}

// Random operations keep the ids ascending, the size bounded and references consistent.
TEST(CommandBlockStore, RandomOperationsKeepTheInvariants)
{
    // A limit of five makes trimming happen constantly during the run.
    auto f = Fixture(5);
    auto random = std::mt19937(120);
    for (auto round = 0; round < 20000; ++round)
    {
        switch (random() % 9)
        {
            case 0: f.prompt(); break;
            // Text, context and type vary independently, so starts with no text, with no context
            // or on an already running block all occur.
            case 1: f.command(random() % 2 ? std::optional<std::string>("x") : std::nullopt, random() % 3, vtengine::ContextType(random() % 5)); break;
            case 2: f.store.endCommand(static_cast<int32_t>(random() % 3), ExitDetails { ExitKind(random() % 5) }); break;
            case 3: f.store.bindContext(static_cast<uint16_t>(random() % 4), static_cast<uint16_t>(random() % 3)); break;
            case 4: f.store.setExitDetails(static_cast<uint16_t>(random() % 3), ExitDetails { ExitKind::Failure }); break;
            case 5: f.store.markCurrentRemote(); break;
            case 6: {
                auto const ids = std::vector<uint32_t> { f.store.newestId() };
                f.store.eraseBlocks(ids);
                break;
            }
            case 7:
                // The id lies one below, at or one above the newest, which exercises inserting,
                // updating and appending.
                f.store.upsert(CommandBlock { .id = static_cast<uint32_t>(f.store.newestId() + random() % 3 - 1),
                                              .state = CommandBlockState(random() % 3) },
                               true);
                break;
            default: f.clock.advance(1ms); break;
        }
        auto const& blocks = f.store.blocks();
        ASSERT_LE(blocks.size(), 5u);
        // Strictly ascending ids also rule out duplicates.
        for (auto i = std::size_t { 1 }; i < blocks.size(); ++i)
            ASSERT_LT(blocks[i - 1].id, blocks[i].id);
        // Compares addresses: find must return the very element held in the list, not merely an
        // equal one.
        for (auto const& block: blocks)
            ASSERT_EQ(f.store.find(block.id), &block);
        for (auto const& change: f.changes)
            ASSERT_NE(change.blockId, 0u);
        // Cleared each round so that the check above sees just the notifications of the latest
        // operation.
        f.changes.clear();
    }
}

} // namespace
