/*
 * Drives the context tracker with text payloads such as "start=a;cwd=/x" and checks what they do
 * to the stack of open contexts and to the records kept after a context ends. The signal helper
 * parses and applies a payload, and the returned change is compared with the tracker's stack,
 * lookups and counters. A fresh tracker hands out ids from 1 in start order, so many tests name
 * contexts by literal ids and depend on the order of their calls. Later tests cover restoring
 * saved state, telling local from remote contexts, and a long random run against shared
 * invariants.
 */
#include <vtengine/core/TerminalContext.h>

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

using vtengine::ContextChange;
using vtengine::ContextChangeKind;
using vtengine::ContextLimits;
using vtengine::ContextType;
using vtengine::DirectoryLocality;
using vtengine::LocalHostIdentity;
using vtengine::TerminalContextTracker;

namespace
{

// Applies one payload, which must parse.
ContextChange signal(TerminalContextTracker& tracker, std::string const& payload)
{
    // The buffer lives until apply has run, so a parsed signal that refers into it stays valid.
    // Keep both in the same scope.
    auto scratch = std::string();
    auto const parsed = vtengine::parseContextSignal(payload, scratch);
    EXPECT_TRUE(parsed.has_value()) << payload;
    // A payload that fails to parse has already failed the test above; returning a default change
    // avoids reading an empty result and lets the test run on.
    return parsed ? tracker.apply(*parsed) : ContextChange {};
}

// Lists keys from outermost to innermost, so one comparison checks both which contexts are open
// and how they nest.
std::vector<std::string> stackKeys(TerminalContextTracker const& tracker)
{
    auto keys = std::vector<std::string>();
    for (auto const& record: tracker.activeStack())
        keys.push_back(record->key);
    return keys;
}

// Every active context is retained, and the retained set stays within its limit.
void expectInvariants(TerminalContextTracker const& tracker, ContextLimits limits)
{
    auto const snapshot = tracker.snapshot();
    EXPECT_LE(snapshot.size(), limits.maxRetained);
    EXPECT_LE(tracker.activeStack().size(), limits.maxDepth);
    // A set rejects a second insert of the same value, which exposes an id shared by two retained
    // records.
    auto ids = std::set<uint16_t>();
    for (auto const& record: snapshot)
        EXPECT_TRUE(ids.insert(record.id).second) << "id " << record.id << " retained twice";
    for (auto const& record: tracker.activeStack())
    {
        // Id 0 stands for "no context": refused starts report it and find returns null for it, so
        // no open context may carry it.
        EXPECT_NE(record->id, 0);
        // Compares addresses, not contents: the stack and the lookup must share one record, or a
        // change made through one would not show in the other.
        EXPECT_EQ(tracker.find(record->id), record.get()) << record->key;
    }
}

TEST(ContextTracker, StackDepthIsBounded)
{
    auto tracker = TerminalContextTracker({ .maxDepth = 2, .maxRetained = 4 });
    EXPECT_EQ(signal(tracker, "start=a;type=session"),
              (ContextChange { ContextChangeKind::Started, 1, ContextType::Session, true, 0 }));
    EXPECT_EQ(signal(tracker, "start=b").kind, ContextChangeKind::Started);
    auto const changes = tracker.changeCount();
    // With a and b open the stack is full, so c gets no id. The refusal raises only the refused
    // counter; the change counter stays put because nothing in the stack moved.
    EXPECT_EQ(signal(tracker, "start=c"), (ContextChange { ContextChangeKind::TooDeep, 0, ContextType::None, false, 0 }));
    EXPECT_EQ(tracker.refusedCount(), 1u);
    EXPECT_EQ(tracker.changeCount(), changes);
    // c was never opened, so its end matches nothing and yields a default change instead of
    // closing b.
    EXPECT_EQ(signal(tracker, "end=c"), ContextChange {});
    EXPECT_EQ(stackKeys(tracker), (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(tracker.activeStack()[1]->parentId, 1);
}

TEST(ContextTracker, StartForAnOuterContextClosesInnerOnes)
{
    auto tracker = TerminalContextTracker();
    signal(tracker, "start=a;cwd=/x");
    signal(tracker, "start=b");
    // A start for a key that is already open does not nest a second copy. It closes what lies
    // inside, here b, and reports one popped context under the old id 1.
    EXPECT_EQ(signal(tracker, "start=a;cwd=/x"),
              (ContextChange { ContextChangeKind::Returned, 1, ContextType::None, true, 1 }));
    auto const changes = tracker.changeCount();
    // Now a is innermost and the payload repeats its state, so the result is an update with
    // nothing changed. The change counter must not move for it.
    EXPECT_EQ(signal(tracker, "start=a;cwd=/x"),
              (ContextChange { ContextChangeKind::Updated, 1, ContextType::None, false, 0 }));
    EXPECT_EQ(tracker.changeCount(), changes);
    EXPECT_EQ(signal(tracker, "start=a;cwd=/y").changed, true);
    EXPECT_EQ(tracker.find(1)->workingDirectory, "/y");
    EXPECT_GT(tracker.changeCount(), changes);
}

TEST(ContextTracker, EndClosesTheContextAndAllInnerOnes)
{
    auto tracker = TerminalContextTracker();
    signal(tracker, "start=a;type=shell");
    signal(tracker, "start=b;type=command");
    // The popped count covers only the inner contexts: ending a also closes b and reports 1, not
    // 2.
    EXPECT_EQ(signal(tracker, "end=a;exit=crash"),
              (ContextChange { ContextChangeKind::Ended, 1, ContextType::Shell, true, 1 }));
    EXPECT_TRUE(tracker.activeStack().empty());
    EXPECT_EQ(tracker.innermostId(), 0);
    // Ended contexts leave the stack but stay retained, so their ids can still be looked up and
    // the exit details read.
    ASSERT_NE(tracker.find(1), nullptr);
    ASSERT_NE(tracker.find(2), nullptr);
    EXPECT_EQ(tracker.find(1)->exitDetails.kind, vtengine::ExitKind::Crash);
    EXPECT_EQ(tracker.find(0), nullptr);
}

TEST(ContextTracker, EvictsTheOldestInactiveContext)
{
    auto const limits = ContextLimits { .maxDepth = 1, .maxRetained = 2 };
    auto tracker = TerminalContextTracker(limits);
    auto const a = signal(tracker, "start=a").contextId;
    signal(tracker, "end=a");
    signal(tracker, "start=b");
    signal(tracker, "end=b");
    // Ids 1 and 2 fill both retained places, so starting c has to drop one. The record of a is the
    // older, and the snapshot then begins with b.
    signal(tracker, "start=c");
    EXPECT_EQ(tracker.find(a), nullptr);
    EXPECT_EQ(tracker.snapshot().size(), 2u);
    EXPECT_EQ(tracker.snapshot()[0].key, "b");
    expectInvariants(tracker, limits);
}

TEST(ContextTracker, NeverEvictsAnActiveContext)
{
    auto const limits = ContextLimits { .maxDepth = 2, .maxRetained = 2 };
    auto tracker = TerminalContextTracker(limits);
    signal(tracker, "start=outer");
    signal(tracker, "start=b");
    signal(tracker, "end=b");
    // The outer context is the oldest record but still open, so the room for c comes from b, the
    // only ended one, although b is newer.
    signal(tracker, "start=c");
    ASSERT_NE(tracker.find(1), nullptr);
    EXPECT_EQ(tracker.find(1)->key, "outer");
    EXPECT_EQ(tracker.find(2), nullptr);
    expectInvariants(tracker, limits);
}

// Ids are 16 bits wide and skip 0 when they wrap. With one retained record, each start evicts the
// previous one, so id 1 is free again by the time the counter returns to it.
TEST(ContextTracker, IdsWrapAfter65535)
{
    auto tracker = TerminalContextTracker({ .maxDepth = 1, .maxRetained = 1 });
    // The counter is an int so that the loop can end: a 16-bit one would wrap at 65535 and never
    // exceed the bound.
    for (auto id = 1; id <= 0xFFFF; ++id)
    {
        ASSERT_EQ(signal(tracker, "start=a").contextId, id);
        signal(tracker, "end=a");
    }
    EXPECT_EQ(signal(tracker, "start=a").contextId, 1);
}

// An outer context that is still open keeps its id through the wrap: handing it out again
// would replace its record and mislabel every line stamped with it.
TEST(ContextTracker, WrappedIdsSkipRetainedOnes)
{
    auto const limits = ContextLimits { .maxDepth = 3, .maxRetained = 3 };
    auto tracker = TerminalContextTracker(limits);
    signal(tracker, "start=session;type=session");
    // The session holds id 1, so these 65534 commands use up ids 2 to 65535 and the next candidate
    // is 1 again.
    for (auto id = 2; id <= 0xFFFF; ++id)
    {
        signal(tracker, "start=cmd");
        signal(tracker, "end=cmd");
    }
    auto const next = signal(tracker, "start=cmd");
    // Requires only that the open session's id is passed over; which free id is picked instead is
    // left open.
    EXPECT_NE(next.contextId, 1);
    EXPECT_EQ(tracker.find(next.contextId)->parentId, 1);
    ASSERT_NE(tracker.find(1), nullptr);
    EXPECT_EQ(tracker.find(1)->key, "session");
    EXPECT_EQ(tracker.find(1)->type, ContextType::Session);
    expectInvariants(tracker, limits);
}

TEST(ContextTracker, UpdateRestoreAndReset)
{
    auto tracker = TerminalContextTracker();
    signal(tracker, "start=a");
    signal(tracker, "start=b");

    // Works on a copy, so editing it leaves the tracker alone until update is called.
    auto record = *tracker.find(2);
    auto changes = tracker.changeCount();
    // Writing back an identical record must not count as a change.
    tracker.update(record);
    EXPECT_EQ(tracker.changeCount(), changes);
    record.workingDirectory = "/srv";
    tracker.update(record);
    EXPECT_EQ(tracker.activeStack().back()->workingDirectory, "/srv"); // the stack sees it
    EXPECT_GT(tracker.changeCount(), changes);

    auto restored = vtengine::TerminalContext { .id = 40, .key = "restored" };
    tracker.update(restored);
    // Storing a record with id 40 moves the id counter past it, so the next start gets 41 rather
    // than 3 and cannot collide with restored records.
    EXPECT_EQ(signal(tracker, "start=c").contextId, 41);

    changes = tracker.changeCount();
    // The record with id 40 was stored but not opened, so the stack is 1, 2, 41 and restoring that
    // same list changes nothing.
    auto const same = std::vector<uint16_t> { 1, 2, 41 };
    tracker.restoreActive(same);
    EXPECT_EQ(tracker.changeCount(), changes);
    // Unknown id 999 is skipped, and the order follows the list instead of the ids, which puts 40
    // outside 1.
    auto const other = std::vector<uint16_t> { 40, 999, 1 };
    tracker.restoreActive(other);
    EXPECT_EQ(stackKeys(tracker), (std::vector<std::string> { "restored", "a" }));

    auto const snapshot = tracker.snapshot();
    // Restoring the stack drops no records: 1, 2, 40 and 41 are all still retained, in that order.
    ASSERT_EQ(snapshot.size(), 4u);
    EXPECT_EQ(snapshot[2].key, "restored");

    tracker.reset();
    EXPECT_TRUE(tracker.activeStack().empty());
    EXPECT_TRUE(tracker.snapshot().empty());
    EXPECT_EQ(signal(tracker, "start=z").contextId, 1);
}

// The death assertions run their statement in a child process and match its error output, so the
// texts here must follow the wording of the precondition checks.
TEST(ContextTrackerDeathTest, LimitsAndIdsAreChecked)
{
    EXPECT_DEATH(TerminalContextTracker({ .maxDepth = 5, .maxRetained = 4 }),
                 R"(TerminalContext\.cpp:.* Precondition failed\. limits\.maxRetained >= limits\.maxDepth)");
    EXPECT_DEATH(TerminalContextTracker({ .maxDepth = 0, .maxRetained = 4 }),
                 R"(Precondition failed\. limits\.maxDepth >= 1)");
    // Both limits are 65536, which keeps retained at least as large as depth, so the upper bound
    // on depth is the check that fires.
    EXPECT_DEATH(TerminalContextTracker({ .maxDepth = 0x10000, .maxRetained = 0x10000 }),
                 R"(Precondition failed\. limits\.maxDepth <= 0xFFFF)");
    auto tracker = TerminalContextTracker();
    EXPECT_DEATH(tracker.update({}), R"(Precondition failed\. !!record\.id)");
}

// The starts are applied in order to a fresh tracker, outermost first, so each case describes one
// nesting.
struct LocalityCase
{
    std::vector<std::string> starts; // the last one is asked about
    DirectoryLocality expected;
};

// A valid machine id outranks the host name, and a context that names no host takes the answer
// from the one around it. A container or remote context makes the result remote, and so does a
// foreign outer host, even when an inner host name matches.
TEST(ContextTracker, Locality)
{
    auto const machineId = std::string("0123456789abcdef0123456789abcdef");
    auto const local = LocalHostIdentity { machineId, "box.example.org" };
    auto const cases = std::vector<LocalityCase> {
        { { "start=a" }, DirectoryLocality::Unknown },
        { { "start=a;hostname=localhost" }, DirectoryLocality::Remote },
        { { "start=a;hostname=BOX.example.org" }, DirectoryLocality::Local },
        { { "start=a;hostname=box" }, DirectoryLocality::Remote },
        { { "start=a;machineid=0123456789ABCDEF0123456789ABCDEF;hostname=other" }, DirectoryLocality::Local },
        { { "start=a;machineid=" + std::string(32, 'f') + ";hostname=box.example.org" }, DirectoryLocality::Remote },
        { { "start=a;hostname=box.example.org", "start=b" }, DirectoryLocality::Local },
        { { "start=a;hostname=box.example.org", "start=c;type=container", "start=b" }, DirectoryLocality::Remote },
        { { "start=a;type=remote;hostname=box.example.org" }, DirectoryLocality::Remote },
        { { "start=a;hostname=far", "start=b;hostname=box.example.org" }, DirectoryLocality::Remote },
    };
    for (auto const& c: cases)
    {
        auto tracker = TerminalContextTracker();
        auto id = uint16_t { 0 };
        for (auto const& start: c.starts)
            id = signal(tracker, start).contextId;
        EXPECT_EQ(tracker.localityOf(id, local), c.expected) << c.starts.back();
    }
    auto tracker = TerminalContextTracker();
    signal(tracker, "start=a;hostname=box.example.org");
    signal(tracker, "end=a");
    EXPECT_EQ(tracker.localityOf(1, local), DirectoryLocality::Unknown); // not on the stack
    EXPECT_EQ(tracker.localityOf(0, local), DirectoryLocality::Unknown);
}

// A well-formed machine id decides alone, so a differing one fails despite a matching host name; a
// malformed one falls back to the name. Names are compared whole and without regard to case, and
// localhost names never match because every machine has them.
TEST(ContextTracker, MatchesLocalHost)
{
    auto const local = LocalHostIdentity { "0123456789abcdef0123456789abcdef", "Box.lan" };
    EXPECT_TRUE(vtengine::matchesLocalHost("0123456789ABCDEF0123456789ABCDEF", "", local));
    EXPECT_FALSE(vtengine::matchesLocalHost("0123456789abcdef0123456789abcde0", "box.lan", local));
    EXPECT_TRUE(vtengine::matchesLocalHost("", "box.LAN", local));
    EXPECT_TRUE(vtengine::matchesLocalHost("not-a-machine-id", "box.lan", local));
    EXPECT_FALSE(vtengine::matchesLocalHost("", "box", local));
    EXPECT_FALSE(vtengine::matchesLocalHost("", "", local));
    EXPECT_FALSE(vtengine::matchesLocalHost("", "localhost", LocalHostIdentity { "", "localhost" }));
    EXPECT_FALSE(vtengine::matchesLocalHost("", "LocalHost.lan", LocalHostIdentity { "", "localhost.lan" }));
    // A local machine id that is not 32 hexadecimal digits matches nothing.
    EXPECT_FALSE(vtengine::matchesLocalHost(std::string(32, 'a'), "", LocalHostIdentity { std::string(32, 'g'), "" }));
}

TEST(ContextTracker, ActiveWorkingDirectoryIsTheInnermostOne)
{
    auto tracker = TerminalContextTracker();
    auto const local = LocalHostIdentity { "", "box" };
    EXPECT_EQ(tracker.activeWorkingDirectory(local), std::nullopt);
    signal(tracker, "start=a;hostname=box;cwd=/home/u");
    signal(tracker, "start=b;cwd=/srv");
    // c names no directory, so the search moves outwards to b. b names no host, so its locality
    // comes from a.
    signal(tracker, "start=c");
    EXPECT_EQ(tracker.activeWorkingDirectory(local),
              (vtengine::ContextWorkingDirectory { "/srv", 2, DirectoryLocality::Local }));
    // Starting b again closes c and also clears b's directory, since this payload has none. A
    // repeated start replaces the old values rather than merging, so the answer falls back to a.
    signal(tracker, "start=b");
    EXPECT_EQ(tracker.activeWorkingDirectory(local),
              (vtengine::ContextWorkingDirectory { "/home/u", 1, DirectoryLocality::Local }));
}

TEST(ContextTracker, RandomSignalsKeepTheInvariants)
{
    auto const limits = ContextLimits { .maxDepth = 4, .maxRetained = 6 };
    auto tracker = TerminalContextTracker(limits);
    // The fixed seed makes a failing run repeatable with the same build.
    auto random = std::mt19937(122);
    // Six keys against a depth of four make refused starts possible, besides returns and updates.
    auto const keys = std::vector<std::string> { "a", "b", "c", "d", "e", "f" };
    for (auto round = 0; round < 5000; ++round)
    {
        auto const key = keys[random() % keys.size()];
        auto const payload = (random() % 3 == 0 ? "end=" : "start=") + key + (random() % 2 ? ";cwd=/x" : "");
        auto const before = tracker.activeStack().size();
        auto const change = signal(tracker, payload);
        if (change.kind == ContextChangeKind::Started)
        {
            ASSERT_EQ(tracker.activeStack().size(), before + 1);
        }
        if (change.kind == ContextChangeKind::Ended)
        {
            // The ended context is not part of popped, hence the extra one. Ending a in a stack of
            // a, b, c gives 0 + 2 + 1 = 3.
            ASSERT_EQ(tracker.activeStack().size() + change.popped + 1, before);
        }
        if (round % 97 == 0)
            expectInvariants(tracker, limits);
        // Failures inside the helpers do not leave this function, so the loop stops here instead
        // of repeating them for thousands of rounds.
        if (HasFailure())
            break;
    }
}

} // namespace
