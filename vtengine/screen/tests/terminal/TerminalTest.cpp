/*
 * Runs whole Terminals against a scripted pseudo-terminal and checks the screen, the bytes the
 * child gets and how steps, locks and threads interleave. A test queues reads and errors on the
 * script, takes them with processInputOnce(), one step at a time or in a loop, and reads the
 * child's side from written(). Where the screen is the result, it is often compared with that of a
 * reference Terminal fed the same bytes through writeToScreen(). Threaded tests order their
 * threads with promises, flags and the script's own state, and must join each thread before the
 * Terminal it uses goes away.
 */
#include "TerminalTestSupport.h"

#include <core/log/ScopedCapture.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace vtengine::test
{
namespace
{

// Text, wrapping, colours, wide and combining characters, UTF-8 and CSI sequences cut by
// splits, scrolling into history, an OSC title and sized text, an APC payload, a macro defined
// (a DCS payload) and run, and cursor motion.
std::string const Corpus = [] {
    // Line i ends in 3 * i letters after a prefix of 14 or 15 columns, so on the 40-column pages
    // used below lines wrap from i = 9 on: 14 + 27 = 41.
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += fmt::format("\x1b[3{}mline {} \xe4\xb8\xad\xe6\x96\x87 e\xcc\x81 \x1b[38;2;1;2;{}m{}\x1b[0m\r\n", i % 8, i, i,
                            std::string(static_cast<size_t>(i * 3), 'x'));
    text += "\x1b]2;title\x07\x1b[5;7Hhere\x1b[2J\x1b[Hend\x1b[1;31mred";
    text += "\x1b_Gpayload\x1b\\\x1b]66;w=2;ab\x1b\\\x1bP1;0;1!z6D61C3A9\x1b\\\x1b[1*z\xc3\xa9";
    return text;
}();

// The expected side of a comparison: all bytes in a single call, with no read boundaries that
// could influence the result.
std::string inMemorySnapshot(std::string_view bytes, Settings settings)
{
    auto const terminal = makeTerminal(std::move(settings));
    terminal->writeToScreen(bytes);
    return screenSnapshot(terminal->primaryScreen());
}

// Ends the script and drives the read step until it reports the end: every byte read before
// the end has been parsed by then, however far ahead the reads went.
void readAll(ScriptedTerminal& t)
{
    // An empty output is a read of zero bytes, which the Terminal takes as the end of the child.
    t.pty->output("");
    // The bound turns a loop that never ends into a failure. ASSERT_LT returns from this helper
    // only, so the calling test goes on to its own checks.
    for (int steps = 0; t.terminal->processInputOnce(); ++steps)
        ASSERT_LT(steps, 100000) << "the read loop does not end";
    EXPECT_TRUE(t.pty->isClosed());
}

Settings withReadAhead(Settings settings, uint32_t reads)
{
    settings.ptyReadAhead = reads;
    return settings;
}

// Reading in the step, one read ahead, and the default.
constexpr std::array ReadAheads { 0u, 1u, DefaultPtyReadAhead };

// The cases fix how the variable is read: unset or starting with 0 means off, and anything else
// means on, the empty string included. "0abc" is therefore off although it is not a number.
TEST(TerminalConstruction, ReadsItsEnvironmentVariables)
{
    struct Case
    {
        std::optional<std::string> value;
        bool sync;
    };
    for (auto const& [value, sync]: { Case { std::nullopt, false }, Case { "", true }, Case { "1", true }, Case { "yes", true },
                                      Case { "0", false }, Case { "0abc", false } })
    {
        auto variables = std::map<std::string, std::string, std::less<>> {};
        // An unset variable has no entry at all, which must differ from one that is set to the
        // empty string.
        if (value)
            variables.emplace("VELMARK_SYNC_PTY_OUTPUT", *value);
        auto const t = ScriptedTerminal { Settings {}, MapEnvironment { variables } };
        EXPECT_EQ(t.terminal->syncPtyOutput(), sync) << value.value_or("(unset)");
        // Without HOME the home directory is empty rather than an error.
        EXPECT_EQ(t.terminal->homeDirectory(), "");
    }
    auto const t = ScriptedTerminal { Settings {}, MapEnvironment { { { "HOME", "/home/x" } } } };
    EXPECT_EQ(t.terminal->homeDirectory(), "/home/x");
}

TEST(TerminalConstruction, RefusesSettingsItCannotRunWith)
{
    // Each entry spoils one field of otherwise default settings, so that field alone must cause
    // the refusal. The value near 2^64 has no next power of two in 64 bits, so it has to be
    // refused before any rounding.
    auto const bad = std::vector<std::pair<std::string, std::function<void(Settings&)>>> {
        { "no buffer", [](Settings& s) { s.ptyBufferObjectSize = 0; } },
        { "2 GiB buffer", [](Settings& s) { s.ptyBufferObjectSize = uint64_t { 1 } << 31; } },
        { "buffer near 2^64", [](Settings& s) { s.ptyBufferObjectSize = ~uint64_t { 0 } - 5; } },
        { "no read size", [](Settings& s) { s.ptyReadBufferSize = 0; } },
        { "reads ahead without bound", [](Settings& s) { s.ptyReadAhead = MaxPtyReadAhead + 1; } },
        { "no refresh rate", [](Settings& s) { s.refreshRate = 0.0; } },
        { "empty page", [](Settings& s) { s.pageSize.columns = ColumnCount(0); } },
    };
    for (auto const& [name, change]: bad)
    {
        auto settings = Settings {};
        change(settings);
        // The check a host can call beforehand and the constructor must agree on every case.
        EXPECT_TRUE(settingsProblem(settings).has_value()) << name;
        EXPECT_THROW((ScriptedTerminal { settings }), std::invalid_argument) << name;
    }
    // The defaults themselves pass; otherwise the refusals above would prove nothing about the
    // changed field.
    EXPECT_FALSE(settingsProblem(Settings {}).has_value());
}

TEST(TerminalConstruction, RoundsBufferSizesUpToPowersOfTwoAndAppliesFrozenModes)
{
    auto settings = Settings {};
    // 5000 lies between 4096 and 8192, so the reads must ask for 8192 bytes.
    settings.ptyReadBufferSize = 5000;
    settings.refreshRate = 60.0;
    settings.frozenModes = { { DECMode::AutoWrap, false }, { DECMode::VisibleCursor, false } };
    auto t = ScriptedTerminal { settings };
    // 1000 / 60 is 16.67 and the period is cut to whole milliseconds.
    EXPECT_EQ(t.terminal->framePeriod(), 16ms);
    // The child tries to turn both modes on; the values frozen at construction must win.
    t.pty->output("\x1b[?7h\x1b[?25h");
    readAll(t);
    EXPECT_EQ(t.pty->requestedSizes().front(), 8192u);
    EXPECT_FALSE(t.terminal->isModeEnabled(DECMode::AutoWrap)) << "a frozen mode stays";
    EXPECT_FALSE(t.terminal->isModeEnabled(DECMode::VisibleCursor));
    EXPECT_TRUE(t.terminal->modes().frozen(DECMode::AutoWrap));
}

// {{{ the read loop

TEST(TerminalReadLoop, GivesTheScreenOfWriteToScreenHoweverReadsAreSplit)
{
    auto const settings = settingsOfSize(10, 40, 100);
    auto const expected = inMemorySnapshot(Corpus, settings);
    // Each splitter returns piece sizes that add up to at least the given size. They may
    // overshoot: for 14 bytes "sevens" gives three pieces, the last one starting past the end.
    auto const splitters = std::vector<std::pair<std::string, std::function<std::vector<size_t>(size_t)>>> {
        { "whole", [](size_t size) { return std::vector<size_t> { size }; } },
        { "bytes", [](size_t size) { return std::vector<size_t>(size, 1); } },
        { "sevens", [](size_t size) { return std::vector<size_t>(size / 7 + 1, 7); } },
        { "random",
          [](size_t size) {
              // The fixed seed makes the pieces the same on every run with the same standard
              // library.
              auto random = std::mt19937 { 42 };
              auto sizes = std::vector<size_t> {};
              for (size_t total = 0; total < size;)
                  total += sizes.emplace_back(std::uniform_int_distribution<size_t> { 1, 64 }(random));
              return sizes;
          } },
    };
    for (auto const& [name, split]: splitters)
    {
        auto pieces = std::vector<std::string> {};
        for (size_t at = 0; auto const size: split(Corpus.size()))
        {
            // Stops before an empty piece, which the script would take as the end of the child. It
            // also keeps substr() from throwing when the position has passed the end.
            if (at >= Corpus.size())
                break;
            pieces.push_back(Corpus.substr(at, size));
            at += size;
        }
        for (auto const readAhead: ReadAheads)
        {
            SCOPED_TRACE(fmt::format("{} reads ahead", readAhead));
            auto t = ScriptedTerminal { withReadAhead(settings, readAhead) };
            // The whole script is queued before the first step, so a reader thread is free to run
            // as far ahead as its limit allows.
            for (auto const& piece: pieces)
                t.pty->output(piece);
            readAll(t);
            EXPECT_EQ(screenSnapshot(t.terminal->primaryScreen()), expected) << name;
        }

        // Host bytes in the same pieces are parsed where they lie. Each piece is an allocation of
        // its own size, freed once the call returns: under ASan, a view the parse kept into a
        // piece (a sequence cut at its end, a payload, a cluster) or a read past its ends fails.
        auto const host = makeTerminal(settings);
        for (auto const& piece: pieces)
        {
            auto const bytes = std::make_unique<char[]>(piece.size());
            std::memcpy(bytes.get(), piece.data(), piece.size());
            host->writeToScreen(std::string_view(bytes.get(), piece.size()));
        }
        EXPECT_EQ(screenSnapshot(host->primaryScreen()), expected) << name;
    }
}

// Events that note, at every BEL, whether the Terminal names a buffer object for the bytes being
// parsed and whether those bytes lie in it.
class BufferClaims final: public Terminal::Events
{
  public:
    void openDocument(std::string_view) override {}
    void bell() override
    {
        // A null buffer means that the bytes being parsed belong to no read. Otherwise the
        // fragment must begin inside the buffer, whose end is exclusive; "elsewhere" would be a
        // buffer named for bytes it does not hold.
        auto const* const buffer = terminal->currentPtyBuffer();
        auto const* const at = terminal->parser().fragmentBegin();
        claims.emplace_back(buffer == nullptr                                ? "none"
                            : buffer->data() <= at && at < buffer->end()   ? "holds"
                                                                              : "elsewhere");
    }

    // Set after construction, because the Terminal itself needs the events first. It must be set
    // before any byte is parsed, since bell() dereferences it.
    Terminal* terminal = nullptr;
    std::vector<std::string> claims;
};

TEST(TerminalReadLoop, OnlyAReadsBytesHaveABufferObject)
{
    for (auto const readAhead: ReadAheads)
    {
        SCOPED_TRACE(fmt::format("{} reads ahead", readAhead));
        auto events = BufferClaims {};
        auto device = std::make_unique<ScriptedPty>();
        auto* const pty = device.get();
        // The Terminal takes over the device, so the raw pointer kept above is good only while
        // this Terminal lives. The events are declared earlier and so outlive it.
        auto terminal = Terminal { events, MapEnvironment {}, core::platform::nativeFileSystem(), std::move(device),
                                   withReadAhead(settingsOfSize(4, 20), readAhead), TerminalClocks {} };
        events.terminal = &terminal;
        // A BEL of the read, one of a macro body the read runs, the read's again; then the host's.
        pty->output("\a\x1bP1;0;1!z07\x1b\\\x1b[1*z\a");
        pty->output("");
        while (terminal.processInputOnce())
            ;
        terminal.writeToScreen("\a");
        // The third claim shows that running the macro, whose body lies in no read buffer, gives
        // the read's buffer back for the bytes that follow.
        EXPECT_EQ(events.claims, (std::vector<std::string> { "holds", "none", "holds", "none" }));
    }
}

TEST(TerminalReadLoop, EndsOnlyWhenThePseudoTerminalCloses)
{
    for (auto const readAhead: ReadAheads)
    {
        SCOPED_TRACE(fmt::format("{} reads ahead", readAhead));
        auto t = ScriptedTerminal { withReadAhead(Settings {}, readAhead) };
        // An interrupted read and one that timed out each end a step, but neither closes the
        // pseudo-terminal.
        t.pty->fail(EINTR);
        t.pty->fail(EAGAIN);
        EXPECT_TRUE(t.terminal->processInputOnce()) << "a woken read";
        EXPECT_TRUE(t.terminal->processInputOnce()) << "a timed-out read";
        EXPECT_FALSE(t.pty->isClosed());

        auto const capture = core::log::ScopedCapture("vt.session");
        t.pty->output("abc");
        t.pty->output("");
        // The text and the end take two steps even if the reader thread has already fetched both,
        // so the first one still returns true.
        EXPECT_TRUE(t.terminal->processInputOnce());
        EXPECT_FALSE(t.terminal->processInputOnce()) << "zero bytes";
        EXPECT_EQ(pageRows(t.terminal->primaryScreen())[0].substr(0, 3), "abc") << "the bytes before the end";
        EXPECT_TRUE(t.pty->isClosed());
        EXPECT_TRUE(capture.contains("PTY read returned with zero bytes. Closing PTY."));
        // Once closed, a further step returns false at once instead of waiting for input.
        EXPECT_FALSE(t.terminal->processInputOnce()) << "and after it";

        auto broken = ScriptedTerminal { withReadAhead(Settings {}, readAhead) };
        broken.pty->output("xyz");
        // An error that means the child is gone ends the loop as zero bytes do, and here too the
        // text read before it must reach the screen.
        broken.pty->fail(EPIPE);
        while (broken.terminal->processInputOnce())
            ;
        EXPECT_EQ(pageRows(broken.terminal->primaryScreen())[0].substr(0, 3), "xyz");
        EXPECT_TRUE(broken.pty->isClosed());
    }
}

// A step that waits for the reader thread is woken like one that waits in its own read: by a
// mode change, and by a wake-up given to the pseudo-terminal (the host's stop).
TEST(TerminalReadLoop, AWaitingStepIsWokenThroughTheReader)
{
    // One Terminal serves both rounds, so a wake-up left over from the first would make the second
    // step return early and fail the 50 ms wait.
    auto t = ScriptedTerminal {};
    for (auto const& wake: std::vector<std::function<void()>> {
             [&] { t.terminal->setExecutionMode(ExecutionMode::Normal); },
             [&] { t.pty->wakeupReader(); },
         })
    {
        auto returned = std::promise<bool>();
        auto step = std::thread([&] { returned.set_value(t.terminal->processInputOnce()); });
        auto result = returned.get_future();
        EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout) << "nothing to read: the step waits";
        wake();
        ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
        // Being woken is not the end of input, so the step reports true.
        EXPECT_TRUE(result.get());
        step.join();
    }
    t.pty->output("still reads");
    ASSERT_TRUE(t.terminal->processInputOnce());
    EXPECT_EQ(pageRows(t.terminal->primaryScreen())[0].substr(0, 11), "still reads");
}

// The reader thread stays at most the configured number of reads ahead while no step takes
// them, and a paused Terminal applies nothing until it runs again.
TEST(TerminalReadLoop, ReadsAheadOnlySoFarAndAppliesNothingWhilePaused)
{
    auto settings = withReadAhead(settingsOfSize(5, 20), 2);
    // The smallest read size lets one chunk fill one read, so the number of requests tells how far
    // ahead the reader went.
    settings.ptyReadBufferSize = MinPtyBufferSize;
    auto t = ScriptedTerminal { settings };
    auto const chunk = std::string(MinPtyBufferSize, 'x');
    t.pty->output("a");
    // Applied before the pause, this gives the screen a known content that must not change until
    // the Terminal runs again.
    ASSERT_TRUE(t.terminal->processInputOnce());
    t.terminal->setExecutionMode(ExecutionMode::Paused);
    for (int i = 0; i < 50; ++i)
        t.pty->output(chunk);
    ASSERT_TRUE(t.terminal->processInputOnce()) << "paused: returns without applying";
    std::this_thread::sleep_for(100ms);
    // Two reads wait, a third is being made; the rest stays with the pseudo-terminal.
    EXPECT_LE(t.pty->requestedSizes().size(), 6u);
    EXPECT_FALSE(t.pty->scriptDone());
    EXPECT_EQ(pageRows(t.terminal->primaryScreen())[0], "a                   ");

    t.terminal->setExecutionMode(ExecutionMode::Normal);
    readAll(t);
    // The reference differs only in its read settings and never pauses, so equal snapshots mean
    // that the pause left no trace on the screen.
    auto const reference = makeTerminal(settingsOfSize(5, 20));
    reference->writeToScreen("a");
    for (int i = 0; i < 50; ++i)
        reference->writeToScreen(chunk);
    EXPECT_EQ(screenSnapshot(t.terminal->primaryScreen()), screenSnapshot(reference->primaryScreen()));
}

TEST(TerminalReadLoop, AHostHoldingTheLockMayWriteAndQuery)
{
    auto t = ScriptedTerminal { settingsOfSize(5, 20) };
    // From here to unlock() this thread holds the state lock. The write, the resize, the nested
    // locked call and the query must each notice that, or the test would wait for itself.
    t.terminal->acquireOwnState(true);
    t.terminal->writeToScreen("held");
    t.terminal->resizeScreen(PageSize { LineCount(6), ColumnCount(30) });
    t.terminal->lockedCall([&] { EXPECT_EQ(pageRows(t.terminal->primaryScreen())[0].substr(0, 4), "held"); });
    EXPECT_FALSE(t.terminal->hasInput());
    t.terminal->unlock();
    EXPECT_EQ(t.pty->pageSize(), (PageSize { LineCount(6), ColumnCount(30) }));
    EXPECT_EQ(t.events.pageSizeChanges.load(), 1);
    // The number of screen updates is not fixed, only that the host hears of the change at least
    // once.
    EXPECT_GE(t.events.screenUpdates.load(), 1);
}

// A pass that releases the lock in the middle (a smooth-scroll line feed) is not entered by a
// second one: bytes of another thread are parsed when it ends.
TEST(TerminalReadLoop, BytesFromAnotherThreadWaitForThePassInProgress)
{
    struct BellEvents final: public Terminal::NullEvents
    {
        // Set by the thread that parses and polled by the other, hence atomic.
        std::atomic<bool> rang = false;
        void bell() override { rang = true; }
    } events;
    auto settings = settingsOfSize(5, 20);
    auto const environment = MapEnvironment {};
    // There is no pseudo-terminal here: all bytes come from the two host threads.
    auto terminal = Terminal { events, environment, core::platform::nativeFileSystem(), nullptr, settings, TerminalClocks {} };
    // The delay and mode ?4 together give the line feeds below their pause, during which the lock
    // is free for the other thread.
    terminal.setSmoothScrollDelay(30);
    terminal.writeToScreen("\x1b[?4h");

    auto other = std::thread([&] {
        // The bell is the first byte of the main thread's pass, so the X is not written before
        // that pass has begun.
        while (!events.rang)
            std::this_thread::yield();
        terminal.writeToScreen("X");
    });
    terminal.writeToScreen("\a1\n2\n3");
    other.join();
    terminal.writeToScreen(""); // parses anything still queued

    auto reference = makeTerminal(settings);
    // The X belongs after the 3. A second pass entered during a pause would print it earlier, next
    // to the 1 or the 2.
    reference->writeToScreen("\x1b[?4h\a1\n2\n3X");
    EXPECT_EQ(screenSnapshot(terminal.primaryScreen()), screenSnapshot(reference->primaryScreen()));
}

// }}}
// {{{ replies and the output queue

// Device attributes and a cursor position report, then a reply the host queues between the reads
// and an operating status report: each reply leaves after the read that asked for it, in order.
TEST(TerminalReplies, ReachTheChildInOrderAfterTheReadThatAskedForThem)
{
    auto const queries = std::string("ab\x1b[c\x1b[6n");
    auto const reference = makeTerminal(Settings {});
    reference->writeToScreen(queries);
    auto const expected = reference->takePendingOutput();
    ASSERT_TRUE(expected.starts_with("\x1b[?65;") && expected.ends_with("c\x1b[1;3R")) << escapeBytes(expected);

    auto t = ScriptedTerminal {};
    t.pty->output(queries);
    ASSERT_TRUE(t.terminal->processInputOnce());
    // The step that parsed the queries has also sent the replies; no separate flush is needed.
    EXPECT_EQ(escapeBytes(t.pty->written()), escapeBytes(expected));
    t.terminal->sendRawInput("k");
    t.pty->output("\x1b[5n");
    ASSERT_TRUE(t.terminal->processInputOnce());
    EXPECT_EQ(escapeBytes(t.pty->written()), escapeBytes(expected + "k\x1b[0n"));
    EXPECT_FALSE(t.terminal->hasInput());
}

// Requests answered through the screen, and a reply whose last byte is a lone ESC.
TEST(TerminalReplies, EightBitControlsAboveTheVT100Level)
{
    struct Case
    {
        VTType level;
        std::string request;
        std::string sent;
    };
    for (auto const& [level, request, sent]: {
             Case { VTType::VT525, "\x1bP$qm\x1b\\\x1b[>c", "\x90" "1$r0m\x9c\x9b>65;800;0c" },
             Case { VTType::VT220, "\x1b[6n", "\x9b" "1;1R" },
             Case { VTType::VT100, "\x1b[6n", "\x1b[1;1R" },
         })
    {
        auto settings = Settings {};
        settings.terminalId = level;
        auto t = ScriptedTerminal { settings };
        t.terminal->setEightBitControls(true);
        t.terminal->writeToScreen(request);
        // Reads the queue itself, since nothing has flushed it to the child yet.
        EXPECT_EQ(escapeBytes(t.terminal->pendingOutput()), escapeBytes(sent));
    }
    auto t = ScriptedTerminal {};
    t.terminal->setEightBitControls(true);
    t.terminal->sendReply("\x1b]10;x\x1b\\\x1b");
    EXPECT_EQ(escapeBytes(t.terminal->pendingOutput()), escapeBytes("\x9d" "10;x\x9c\x1b")) << "an ESC at the very end stays";
}

TEST(TerminalReplies, WithSyncOutputARepliesLeavesWhenThePassReleasesTheLock)
{
    auto t = ScriptedTerminal { Settings {}, MapEnvironment { { { "VELMARK_SYNC_PTY_OUTPUT", "1" } } } };
    // Resetting mode 2 enters VT52 mode, where ESC Z asks for identification and the answer is ESC
    // / Z.
    t.terminal->writeToScreen("\x1b[?2l\x1bZ");
    EXPECT_EQ(t.pty->written(), "\x1b/Z");

    auto plain = ScriptedTerminal {};
    plain.terminal->writeToScreen("\x1b[?2l\x1bZ");
    EXPECT_EQ(plain.pty->written(), "") << "without it the reply waits for a flush";
    plain.terminal->flushInput();
    EXPECT_EQ(plain.pty->written(), "\x1b/Z");
}

TEST(TerminalOutputQueue, WhatTheChildDoesNotTakeStaysQueuedForTheNextFlush)
{
    auto t = ScriptedTerminal {};
    t.pty->setWriteCapacity(0);
    t.terminal->sendRawInput("hello world");
    EXPECT_EQ(t.pty->written(), "") << "a full input queue";
    EXPECT_TRUE(t.terminal->hasInput());

    // The child now takes four bytes per write, so the text leaves as "hell", "o wo" and "rld",
    // one write for each step.
    t.pty->setWriteCapacity(4);
    // No output is scripted, so a step that simply waited for the child would never return to send
    // the rest.
    EXPECT_TRUE(t.terminal->processInputOnce()) << "the read times out while bytes wait";
    EXPECT_EQ(t.pty->written(), "hell") << "a partial write keeps the rest";
    while (t.terminal->hasInput())
        ASSERT_TRUE(t.terminal->processInputOnce());
    EXPECT_EQ(t.pty->written(), "hello world");

    t.pty->setWriteError(EPIPE);
    // Keeping bytes that can never be delivered would leave hasInput() true for good, and the loop
    // above shows how a host may wait on it.
    t.terminal->sendRawInput("lost");
    EXPECT_FALSE(t.terminal->hasInput()) << "bytes for a child that is gone are dropped";
}

TEST(TerminalOutputQueue, KeyboardActionModeDropsInput)
{
    auto t = ScriptedTerminal {};
    t.terminal->setAnsiMode(AnsiMode::KeyboardAction, true);
    t.terminal->sendRawInput("x");
    // A dropped key counts as handled: the host must not act on it either.
    EXPECT_TRUE(t.terminal->sendKeyEvent(Key::Enter, {}, KeyboardEventType::Press, 0));
    EXPECT_FALSE(t.terminal->hasInput());
    // Input dropped while the mode was on does not come back: only the second Enter reaches the
    // child.
    t.terminal->setAnsiMode(AnsiMode::KeyboardAction, false);
    EXPECT_TRUE(t.terminal->sendKeyEvent(Key::Enter, {}, KeyboardEventType::Press, 0));
    EXPECT_EQ(t.pty->written(), "\r");
}

TEST(TerminalOutputQueue, LocalEchoWhenSendReceiveIsReset)
{
    auto t = ScriptedTerminal { settingsOfSize(3, 10) };
    // With send/receive reset, typed input goes to the child and is also shown on the screen by
    // the Terminal itself.
    t.terminal->setAnsiMode(AnsiMode::SendReceive, false);
    t.terminal->sendRawInput("typed");
    EXPECT_EQ(t.pty->written(), "typed");
    EXPECT_EQ(pageRows(t.terminal->primaryScreen())[0], "typed     ");
}

// }}}
// {{{ the state lock

TEST(TerminalStateLock, UnlockSendsQueuedInputBeforeTheDeferredActions)
{
    auto t = ScriptedTerminal {};
    auto seen = std::vector<std::string> {};
    auto const capture = core::log::ScopedCapture("error");
    t.terminal->acquireOwnState(true);
    t.terminal->sendRawInput("k");
    EXPECT_EQ(t.pty->written(), "") << "nothing is written under the lock";
    // Deferred because the lock is held. When it runs, the child must already have the "k", which
    // the first entry of seen records.
    t.terminal->runOrDefer([&] { seen.push_back(t.pty->written()); });
    // An action that throws is logged, and the ones queued behind it still run.
    t.terminal->runOrDefer([] { throw std::runtime_error("boom"); });
    t.terminal->runOrDefer([&] { seen.push_back("after"); });
    t.terminal->unlock();
    EXPECT_EQ(seen, (std::vector<std::string> { "k", "after" }));
    EXPECT_TRUE(capture.contains("Releasing the terminal lock: asking for what it held back failed: boom"));
    EXPECT_FALSE(t.terminal->holdsStateLock());
}

TEST(TerminalStateLock, ReleasingInTheMiddleReturnsWithANonDeferredLock)
{
    auto t = ScriptedTerminal {};
    t.terminal->acquireOwnState(true);
    // The function runs without the lock, and the Terminal takes it again before returning. The
    // lock held afterwards is a plain one, whose release must still send queued input.
    t.terminal->runWithOwnStateLockReleased([&] { EXPECT_FALSE(t.terminal->holdsStateLock()); });
    ASSERT_TRUE(t.terminal->holdsStateLock());
    t.terminal->sendRawInput("r");
    t.terminal->releaseOwnState();
    EXPECT_EQ(t.pty->written(), "r") << "a non-deferred release sends what was asked for";
}

// The harness's reader thread steps while a host thread holding the lock steps too: the reader's
// step holds the read mutex and waits for the state lock, so the host's step must not wait for
// the read mutex.
TEST(TerminalStateLock, AStepUnderTheLockDoesNotWaitForAnotherThreadsStep)
{
    // With 0 the step reads the pseudo-terminal itself; with the default it waits for a reader
    // thread. Neither may deadlock.
    for (auto const readAhead: { 0u, DefaultPtyReadAhead })
    {
        SCOPED_TRACE(readAhead);
        auto settings = settingsOfSize(3, 10);
        settings.ptyReadAhead = readAhead;
        auto t = ScriptedTerminal { settings };
        t.terminal->acquireOwnState(true);
        auto reader = std::thread([&] {
            while (t.terminal->processInputOnce())
                ;
        });
        // Waits until a read has been asked for, so the other thread's loop is under way before
        // any byte arrives.
        while (t.pty->requestedSizes().empty())
            std::this_thread::sleep_for(1ms);
        t.pty->output("x");

        auto returned = std::promise<bool>();
        // A deadlock would block this very thread, where no assertion could report it, so another
        // thread ends the process after ten seconds.
        auto watchdog = std::thread([result = returned.get_future()] {
            if (result.wait_for(10s) != std::future_status::ready)
            {
                std::fputs("the step under the lock waited for the reader's step: deadlock\n", stderr);
                std::_Exit(1);
            }
        });
        // The promise is fulfilled only when the step returns, whatever its result.
        returned.set_value(t.terminal->processInputOnce());
        watchdog.join();

        // Now the reader's step can take the state lock and apply the "x".
        t.terminal->unlock();
        // Closes the device only after the script has been used up, so that the close does not cut
        // off the byte under test.
        while (!t.pty->scriptDone())
            std::this_thread::sleep_for(1ms);
        t.pty->close();
        reader.join();
        EXPECT_EQ(pageRows(t.terminal->primaryScreen())[0], "x         ") << "the reader's step went on";
    }
}

// }}}
// {{{ trace mode

TEST(TerminalTrace, SingleStepAppliesOneEntryAndPauses)
{
    auto t = ScriptedTerminal { settingsOfSize(3, 10) };
    auto trace = std::ostringstream {};
    t.terminal->traceHandler().setOutput(trace);
    t.terminal->setExecutionMode(ExecutionMode::SingleStep);
    // Makes three trace entries: the SGR sequence, the text "A" and the bell.
    t.pty->output("\x1b[1mA\a");
    // This step only reads and queues; applying an entry takes the next one.
    ASSERT_TRUE(t.terminal->processInputOnce());
    EXPECT_EQ(t.terminal->traceHandler().pending().size(), 3u);
    EXPECT_EQ(pageRows(t.terminal->primaryScreen())[0], "          ") << "nothing applied yet";

    ASSERT_TRUE(t.terminal->processInputOnce());
    // Single step falls back to paused by itself after one entry, so each further entry needs the
    // mode set again.
    EXPECT_EQ(t.terminal->executionMode(), ExecutionMode::Paused);
    EXPECT_EQ(trace.str(), fmt::format("\t{:<20} ; {:<18} ; {}\n", "CSI 1 m", "SGR", "Select Graphic Rendition"));

    ASSERT_TRUE(t.terminal->processInputOnce()) << "paused: returns without reading";
    EXPECT_EQ(t.terminal->traceHandler().pending().size(), 2u);

    t.terminal->setExecutionMode(ExecutionMode::SingleStep);
    trace.str("");
    ASSERT_TRUE(t.terminal->processInputOnce());
    EXPECT_EQ(trace.str(), "\t\"A\"   ; 1 cells\n");
    EXPECT_EQ(pageRows(t.terminal->primaryScreen())[0], "A         ");
    // The bold set by the first entry still holds for text applied in a later step.
    EXPECT_EQ(cellAttributesText(t.terminal->primaryScreen().grid().lineAt(LineOffset(0)), ColumnOffset(0)), "flags=Bold");

    t.terminal->setExecutionMode(ExecutionMode::Normal);
    trace.str("");
    ASSERT_TRUE(t.terminal->processInputOnce());
    EXPECT_TRUE(trace.str().starts_with("\tBEL")) << "a control is traced as a C0 sequence: " << trace.str();
    // The bell rings when its entry is applied, not when its byte was parsed, so it has rung just
    // once.
    EXPECT_EQ(t.events.bells.load(), 1);
}

TEST(TerminalTrace, QueuedTextSurvivesTheReuseOfItsBuffer)
{
    auto t = ScriptedTerminal { settingsOfSize(3, 10) };
    auto trace = std::ostringstream {};
    t.terminal->traceHandler().setOutput(trace);
    // While paused, the three writes below are parsed and queued but not applied, so each entry
    // must outlive the call that brought its bytes.
    t.terminal->setExecutionMode(ExecutionMode::Paused);
    t.terminal->writeToScreen("abc");
    t.terminal->writeToScreen("xyz");
    t.terminal->writeToScreen("\x1b_Gpayload-of-forty-bytes-for-the-trace!!!\x1b\\");
    t.terminal->setExecutionMode(ExecutionMode::Normal);
    // One step in normal mode applies all that is queued, without waiting for a read that was
    // never scripted.
    ASSERT_TRUE(t.terminal->processInputOnce());
    EXPECT_EQ(pageRows(t.terminal->primaryScreen())[0], "abcxyz    ");
    // The trace shows the first 16 bytes of the payload and then its full length of 40.
    EXPECT_NE(trace.str().find("\tAPC Gpayload-of-fort ; 40 bytes\n"), std::string::npos) << trace.str();
}

// }}}
// {{{ status line text

TEST(TerminalStatusLine, WritesOnlyWhatFitsOnItsLine)
{
    struct Case
    {
        std::string text;
        std::string row;
    };
    // The line is ten columns wide. In the second case nine are used and the wide character needs
    // two, so it is dropped, and so is the z, although one column is free. In the third, the SGR
    // sequences take up no columns.
    for (auto const& [text, row]: {
             Case { "0123456789ABC", "0123456789" },
             Case { "012345678\xe4\xb8\xad" "z", "012345678 " }, // a wide character crossing the edge, and all after it
             Case { "\x1b[1mab\x1b[0mc", "abc       " },
         })
    {
        auto t = ScriptedTerminal { settingsOfSize(5, 10) };
        auto& line = t.terminal->hostWritableStatusLine();
        Terminal::writeStatusLineText(line, text);
        EXPECT_EQ(pageRows(line)[0], row) << escapeBytes(text);
    }

    auto t = ScriptedTerminal { settingsOfSize(5, 10) };
    auto& line = t.terminal->hostWritableStatusLine();
    // The mark has no width of its own, so a full line still accepts it, while the z after it is
    // cut.
    Terminal::writeStatusLineText(line, "0123456789\xcc\x81z");
    auto cell = std::string {};
    cellText(line.grid().lineAt(LineOffset(0)), ColumnOffset(9), cell);
    EXPECT_EQ(cell, "9\xcc\x81") << "a combining mark after the last column joins the last cell";
    EXPECT_EQ(pageRows(line)[0], "012345678" "9\xcc\x81");
}

// }}}
// {{{ threads

// The reader loops the read step while the host types, resizes, queries and steps the trace;
// nothing typed is lost and the screens stay sound (run under ThreadSanitizer too).
TEST(TerminalThreads, ReadLoopWithConcurrentHostCalls)
{
    auto t = ScriptedTerminal { settingsOfSize(10, 40, 50) };
    auto trace = std::ostringstream {};
    t.terminal->traceHandler().setOutput(trace);
    for (int i = 0; i < 40; ++i)
        t.pty->output(Corpus);

    auto reader = std::thread([&] {
        while (t.terminal->processInputOnce())
            ;
    });
    constexpr int Keys = 300;
    for (int i = 0; i < Keys; ++i)
    {
        t.terminal->sendCharEvent(U'a', KeyIdentity {}, {}, KeyboardEventType::Press, 0);
        // Resizes at keys 10, 60, 110 and so on, between 10 and 12 lines and 40 and 46 columns,
        // while the reader may be in the middle of the corpus.
        if (i % 50 == 10)
            t.terminal->resizeScreen(PageSize { LineCount(10 + i % 3), ColumnCount(40 + i % 7) });
        // Until the mode is set back ten keys later, the reader may apply one entry and pause;
        // typing must go on regardless.
        if (i % 50 == 20)
            t.terminal->setExecutionMode(ExecutionMode::SingleStep);
        if (i % 50 == 30)
            t.terminal->setExecutionMode(ExecutionMode::Normal);
        // The cursor is read under the lock because the reader thread may be moving it.
        t.terminal->lockedCall([&] { (void) t.terminal->currentScreen().cursor().position; });
        (void) t.terminal->hasInput();
        if (i % 7 == 0)
            std::this_thread::yield();
    }
    t.terminal->setExecutionMode(ExecutionMode::Normal);
    // Queued behind the corpus, the error ends the reader's loop once the script is used up, which
    // lets join() return.
    t.pty->fail(EPIPE);
    reader.join();
    // The read loop may end with trace entries still queued; these steps apply them before the
    // screen is checked.
    while (t.terminal->traceHandler().hasPending())
        t.terminal->processInputOnce();
    t.terminal->flushInput();

    // Exactly one letter for each key: a lost or doubled key would show here, and so would any
    // reply mixed in with them.
    EXPECT_EQ(t.pty->written(), std::string(Keys, 'a'));
    t.terminal->lockedCall([&] { EXPECT_EQ(screenInvariantFailure(t.terminal->primaryScreen()), std::nullopt); });
}

// }}}

} // namespace
} // namespace vtengine::test
