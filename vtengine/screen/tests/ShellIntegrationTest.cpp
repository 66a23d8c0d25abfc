// Shell integration fed through the whole byte road: OSC 133 marks become line flags and command
// blocks, OSC 3008 contexts drive them when no marks come, OSC 7 gives the working directory, and
// the semantic-block query answers with the finished blocks.

#include "HostTestSupport.h"

#include <marwick/Probe.h>

#include <gtest/gtest.h>

using namespace vtengine;

namespace
{

// Each test builds a Fixture, writes raw escape bytes into its Terminal and reads back what they
// left behind: flags on grid lines, the command block store, the events the host received and the
// pending reply bytes. Where a test needs a return value, or a page other than the current one, it
// calls the Screen handler directly. Terminal, host events and block store last as long as the
// Fixture, so steps within a test build on each other and their order matters. A semantic-block
// query is answered with blocks only after mode 2034 is set, and only when it repeats the four
// tokens handed to the terminal at construction.
constexpr auto Tokens = std::array<uint16_t, 4> { 11, 22, 33, 44 };
// The last four parameters must stay equal to Tokens; a query with other values gets the refusal
// tested at the end of this document's query tests, not blocks.
constexpr std::string_view Query = "\x1b[>{};{};11;22;33;44b";

struct Fixture
{
    explicit Fixture(Settings settings = test::pageSettings(6, 30, 20))
    {
        // Static, so that it outlives each terminal that was constructed with it.
        static auto const environment = test::EmptyEnvironment {};
        // Overrides whatever the caller passed, so tests can read the grid right after a write
        // without a scroll delay in play.
        settings.smoothScrollDelay = 0;
        terminal = std::make_unique<Terminal>(events, environment, core::platform::nativeFileSystem(), nullptr, std::move(settings),
                                              TerminalClocks {}, [] { return Tokens; });
    }

    void write(std::string_view bytes) { terminal->writeToScreen(bytes); }
    // Takes the replies gathered so far. Tests that compare a later reply exactly first drop the
    // answer to the mode change by calling this.
    std::string output() { return terminal->takePendingOutput(); }
    Screen& primary() { return terminal->page(0); }
    Line const& line(int offset) { return primary().grid().lineAt(LineOffset(offset)); }
    CommandBlockStore const& blocks() { return terminal->commandBlocks(); }
    // Returns everything pending, not just the answer to this query, so earlier replies must have
    // been taken before.
    std::string query(unsigned selector, unsigned count)
    {
        write(fmt::format(fmt::runtime(Query), selector, count));
        return output();
    }

    // Declared before the terminal because members are destroyed in reverse order: the terminal,
    // which was given these events, goes first.
    test::HostEvents events;
    std::unique_ptr<Terminal> terminal;
};

// A line may carry flags that have nothing to do with shell marks; masking them out lets the tests
// compare for equality and so also catch a mark that should be absent.
LineFlag const MarkFlags = LineFlag::Marked | LineFlag::PromptEnd | LineFlag::OutputStart | LineFlag::CommandEnd;

LineFlag marksOf(Line const& line)
{
    return line.flags() & MarkFlags;
}

// The doubled braces are fmt escapes for single ones. Several blocks are passed as one string with
// commas between the objects.
std::string blockReply(std::string_view objects)
{
    return fmt::format("\x1bP>1b{{\"version\":1,\"blocks\":[{}]}}\x1b\\", objects);
}

TEST(ShellIntegration, TheProbeScriptMarksItsLinesAndRecordsOneFinishedCommand)
{
    Fixture f;
    // Setting the mode is answered with the tokens; without this step the query at the end of the
    // test would be refused.
    f.write("\x1b[?2034h");
    EXPECT_EQ("\x1bP>2034;1b11;22;33;44\x1b\\", f.output());
    f.write(marwick::Osc133Script);

    EXPECT_EQ("prompt>", test::pageRows(f.primary())[0].substr(0, 7));
    EXPECT_EQ(LineFlag::Marked | LineFlag::PromptEnd, marksOf(f.line(0)));
    // The text prompt> fills columns 0 to 6, so an end at column 8 leaves one more column that
    // belongs to the prompt. The reply below gives the prompt without it.
    EXPECT_EQ(ColumnOffset(8), f.line(0).promptEndOffset());
    EXPECT_EQ(LineFlag::OutputStart, marksOf(f.line(1)));
    EXPECT_EQ(LineFlag::CommandEnd, marksOf(f.line(2)));
    EXPECT_EQ(ColumnOffset(0), f.line(2).commandEndOffset());
    EXPECT_EQ(LineFlag::None, marksOf(f.line(3)));

    ASSERT_EQ(1u, f.blocks().blocks().size());
    auto const& block = f.blocks().blocks().front();
    EXPECT_EQ(CommandBlockState::Finished, block.state);
    EXPECT_EQ("echo hi", block.command);
    EXPECT_EQ(CommandTextSource::Reported, block.commandSource);
    EXPECT_EQ(std::optional<int32_t>(0), block.exitCode);
    EXPECT_FALSE(block.closedByPrompt);
    EXPECT_EQ(0, block.anchorLine);
    EXPECT_EQ((std::vector<std::string> { "finished:1 echo hi 0" }), f.events.take());

    // The output line folds under the prompt line.
    auto const ranges = f.terminal->lastCommandBlocks();
    ASSERT_EQ(1u, ranges.size());
    EXPECT_EQ((CommandBlockRange { 0, 1, 1 }), ranges[0]);
    // Comparing addresses shows that the lookup gives the stored block itself, found here from its
    // output line rather than its prompt line.
    EXPECT_EQ(&block, f.terminal->commandBlockAt(LineOffset(1)));

    EXPECT_EQ(blockReply("{\"command\":\"echo hi\",\"prompt\":\"prompt>\",\"output\":\"hi\",\"exitCode\":0,"
                         "\"finished\":true,\"outputLineCount\":1}"),
              f.query(0, 0));
}

TEST(ShellIntegration, TheCommandIsReadFromTheScreenWhenTheMarkCarriesNone)
{
    Fixture f;
    // The C mark has no cmdline option, so the command has to be the text between the B and C
    // marks. B ends with BEL and the others with ST, as both terminators are accepted.
    f.write("\x1b]133;A\x1b\\$ \x1b]133;B\x07ls -l\x1b]133;C\x1b\\\r\nout\r\n\x1b]133;D;3\x1b\\");
    ASSERT_EQ(1u, f.blocks().blocks().size());
    auto const& block = f.blocks().blocks().front();
    EXPECT_EQ("ls -l", block.command);
    EXPECT_EQ(CommandTextSource::Screen, block.commandSource);
    EXPECT_EQ(std::optional<int32_t>(3), block.exitCode);
    // C came on the prompt line: the line carries both the prompt and the output start.
    EXPECT_EQ(LineFlag::Marked | LineFlag::PromptEnd | LineFlag::OutputStart, marksOf(f.line(0)));
    EXPECT_EQ(ColumnOffset(2), f.line(0).promptEndOffset());
}

TEST(ShellIntegration, ACommandStartedOnThePromptsLinesKeepsItsOutputOutOfThePrompt)
{
    struct Case
    {
        std::string name;
        std::string prompt; // the bytes between the prompt start and its end
        std::string command;
        // Expected prompt text in its JSON form, so a line break is a backslash and an n. It
        // includes the typed command, which stands on the prompt's own rows.
        std::string promptJson;
    };
    // With the two cells of the prompt this makes 2 + 5 + 30 = 37 cells, so seven of them go to a
    // second row. The reply must join the two rows without a line break.
    auto const wrapping = "echo " + std::string(30, 'x'); // wraps on the 30-column page
    auto const cases = std::vector<Case> {
        { "on the prompt's only row", "$ ", "ls", "$ ls" },
        { "on a continuation row of the typed command", "$ ", wrapping, "$ " + wrapping },
        { "on the last row of a two-line prompt", "user@host\r\n$ ", "ls", "user@host\\n$ ls" },
    };
    for (auto const& c: cases)
    {
        Fixture f;
        f.write("\x1b[?2034h");
        (void) f.output();
        // The closing A mark opens a new prompt block on the line where D came. The query must
        // still answer with the finished block and count only the two output lines.
        f.write(fmt::format("\x1b]133;A\x1b\\{}\x1b]133;B\x1b\\{}\x1b]133;C\x1b\\\r\nout1\r\nout2\r\n"
                            "\x1b]133;D;0\x1b\\\x1b]133;A\x1b\\$ ",
                            c.prompt, c.command));
        EXPECT_EQ(blockReply(fmt::format("{{\"command\":\"{}\",\"prompt\":\"{}\",\"output\":\"out1\\nout2\",\"exitCode\":0,"
                                         "\"finished\":true,\"outputLineCount\":2}}",
                                         c.command, c.promptJson)),
                  f.query(1, 0))
            << c.name;
    }
}

TEST(ShellIntegration, MarkOptions)
{
    struct Case
    {
        std::string_view bytes;
        LineFlag flags;                      // on line 0
        // A block is also opened by C alone, without a prompt before it, which is why the exit
        // code cases need no A mark.
        std::optional<int32_t> exitCode;     // of the one block, when one finished
        size_t blockCount;
    };
    // A malformed exit code is not read in part: 12x gives 0, not 12. 2147483648 is one more than
    // an int32_t can hold and gives 0 as well, rather than a clamped or wrapped value.
    auto const cases = std::vector<Case> {
        // A right prompt and a secondary prompt set no mark and open no block.
        { "\x1b]133;A;k=r\x1b\\", LineFlag::None, std::nullopt, 0 },
        { "\x1b]133;A;k=s\x1b\\", LineFlag::None, std::nullopt, 0 },
        { "\x1b]133;P;k=r\x1b\\", LineFlag::None, std::nullopt, 0 },
        { "\x1b]133\x1b\\", LineFlag::None, std::nullopt, 0 },
        { "\x1b]133;Z\x1b\\", LineFlag::None, std::nullopt, 0 },
        // The exit code is ';' and digits up to the next ';', else 0.
        { "\x1b]133;C\x1b\\\x1b]133;D;12x\x1b\\", LineFlag::OutputStart | LineFlag::CommandEnd, 0, 1 },
        { "\x1b]133;C\x1b\\\x1b]133;D;3;err=x\x1b\\", LineFlag::OutputStart | LineFlag::CommandEnd, 3, 1 },
        { "\x1b]133;C\x1b\\\x1b]133;D;2147483648\x1b\\", LineFlag::OutputStart | LineFlag::CommandEnd, 0, 1 },
        { "\x1b]133;C\x1b\\\x1b]133;D\x1b\\", LineFlag::OutputStart | LineFlag::CommandEnd, 0, 1 },
    };
    for (auto const& c: cases)
    {
        Fixture f;
        f.write(c.bytes);
        EXPECT_EQ(c.flags, marksOf(f.line(0))) << c.bytes;
        // Must stop the test on a mismatch, since the code below takes the front of the list.
        ASSERT_EQ(c.blockCount, f.blocks().blocks().size()) << c.bytes;
        if (c.blockCount == 1)
        {
            EXPECT_EQ(c.exitCode, f.blocks().blocks().front().exitCode) << c.bytes;
        }
    }
}

TEST(ShellIntegration, APromptEndsOutputThatWasNotEndedAndClosesTheRunningBlockQuietly)
{
    Fixture f;
    f.write("\x1b]133;A\x1b\\$ \x1b]133;B\x1b\\x\x1b]133;C\x1b\\\r\nout");
    EXPECT_EQ(CommandBlockState::Running, f.blocks().currentBlock()->state);
    // The output started on another line: the prompt only closes the block.
    f.write("\x1b]133;A\x1b\\");
    EXPECT_EQ(LineFlag::Marked, marksOf(f.line(1)));
    // Output that started on the prompt's own line is ended there first.
    f.write("\x1b[3;1H\x1b]133;C\x1b\\\x1b]133;A\x1b\\");
    EXPECT_EQ(LineFlag::OutputStart | LineFlag::CommandEnd | LineFlag::Marked, marksOf(f.line(2)));

    auto const& store = f.blocks();
    // The first A opens block 0; the second closes it and opens block 1, which C sets running; the
    // third closes that one and opens block 2, still at its prompt.
    ASSERT_EQ(3u, store.blocks().size());
    EXPECT_TRUE(store.blocks()[0].closedByPrompt);
    EXPECT_EQ(CommandBlockState::Finished, store.blocks()[0].state);
    EXPECT_EQ(CommandBlockState::Prompt, store.blocks()[2].state);
    // A block closed by a prompt has no reported end, so the host gets no finished event, unlike
    // after a D mark.
    EXPECT_TRUE(f.events.take().empty());
}

TEST(ShellIntegration, OnlyThePrimaryAndAlternateScreensDriveTheBlocks)
{
    Fixture f;
    f.write("\r\n\r\n");
    // The alternate screen's marks anchor the block at the primary page's cursor.
    f.write("\x1b[?1049h\x1b]133;A\x1b\\");
    ASSERT_EQ(1u, f.blocks().blocks().size());
    EXPECT_EQ(2, f.blocks().blocks().front().anchorLine);
    EXPECT_EQ(LineFlag::Marked, marksOf(f.terminal->page(Terminal::AlternatePage).grid().lineAt(LineOffset(2))));
    f.write("\x1b[?1049l");

    // Another page gets its marks but changes no block.
    auto& other = f.terminal->page(1);
    // Called directly because written bytes go to the current screen, and this page is not the
    // current one. The argument is what follows the 133 and its semicolon.
    other.handleSemanticBlock("A");
    other.handleSemanticBlock("C");
    EXPECT_EQ(LineFlag::Marked | LineFlag::OutputStart, marksOf(other.grid().lineAt(LineOffset(0))));
    ASSERT_EQ(1u, f.blocks().blocks().size());
    // Had the C on the other page reached the store, this block would be Running.
    EXPECT_EQ(CommandBlockState::Prompt, f.blocks().blocks().front().state);
}

TEST(ShellIntegration, ACommandWithoutAPromptOpensABlockAtTheCursorsLogicalLine)
{
    Fixture f(test::pageSettings(4, 5, 10));
    f.write("\r\n\r\nabcdefg\x1b]133;C\x1b\\");
    ASSERT_EQ(1u, f.blocks().blocks().size());
    EXPECT_EQ(CommandBlockState::Running, f.blocks().blocks().front().state);
    EXPECT_EQ(2, f.blocks().blocks().front().anchorLine);
}

TEST(ShellIntegration, BlocksAreAnchoredAgainAfterAResizeRenumbersTheLines)
{
    Fixture f(test::pageSettings(6, 10, 20));
    f.write("\x1b]133;A\x1b\\$ \x1b]133;B\x1b\\cmd\x1b]133;C\x1b\\\r\nout\r\n\x1b]133;D;0\x1b\\"
            "\x1b]133;A\x1b\\$ \x1b]133;B\x1b\\two\x1b]133;C\x1b\\\r\nmore\r\n\x1b]133;D;1\x1b\\");
    // A reference, not a copy: the resize below changes what it shows, so the old anchors have to
    // be checked before it.
    auto const& before = f.blocks();
    ASSERT_EQ(2u, before.blocks().size());
    EXPECT_EQ(0, before.blocks()[0].anchorLine);
    EXPECT_EQ(2, before.blocks()[1].anchorLine);

    // Five columns: each prompt line "$ cmd" still fits; nothing moves, but the epoch changes.
    f.terminal->resizeScreen(PageSize { LineCount(3), ColumnCount(10) });
    auto const& after = f.blocks();
    auto const& grid = f.primary().grid();
    for (auto const& block: after.blocks())
    {
        // The anchor must carry the grid's current epoch, and the offset found from it must hit a
        // line with the prompt mark, not merely some existing line.
        EXPECT_EQ(grid.layoutEpoch(), block.anchorEpoch);
        auto const offset = commandBlockLineOffset(grid, block);
        ASSERT_TRUE(offset.has_value());
        EXPECT_TRUE(grid.lineAt(*offset).has(LineFlag::Marked)) << block.id;
    }
    // Line numbers may differ after the resize, so only the distance is compared: each command
    // takes two lines, its prompt and its output.
    EXPECT_EQ(after.blocks()[0].anchorLine + 2, after.blocks()[1].anchorLine);
}

TEST(ShellIntegration, ContextSignalsDriveTheBlocksWhenNoMarksCame)
{
    Fixture f;
    // The first command context decides the source only when it ends.
    f.write("\x1b]3008;start=s1;type=shell\x1b\\\x1b]3008;start=c1;type=command;cmdline=make\x1b\\");
    EXPECT_EQ(Terminal::BlockSource::None, f.terminal->blockSource());
    // Ending c1 settles the source, but c1 itself leaves no block; recording begins with the next
    // command context.
    f.write("\x1b]3008;end=c1;exit=failure;status=2\x1b\\");
    EXPECT_EQ(Terminal::BlockSource::Contexts, f.terminal->blockSource());
    EXPECT_TRUE(f.blocks().blocks().empty());

    f.write("\r\n\x1b]3008;start=c2;type=command;cmdline=sleep\x1b\\\r\nx\r\n\x1b]3008;end=c2;signal=SIGKILL\x1b\\");
    ASSERT_EQ(1u, f.blocks().blocks().size());
    auto const& block = f.blocks().blocks().front();
    EXPECT_EQ("sleep", block.command);
    EXPECT_EQ(std::optional<int32_t>(137), block.exitCode);
    EXPECT_EQ(LineFlag::OutputStart, marksOf(f.line(1)));
    EXPECT_EQ(LineFlag::CommandEnd, marksOf(f.line(3)));
    // Returning to the shell context is a prompt start.
    f.write("\x1b]3008;start=s1;type=shell\x1b\\");
    EXPECT_TRUE(f.line(3).has(LineFlag::Marked));
    EXPECT_EQ(CommandBlockState::Prompt, f.blocks().currentBlock()->state);
}

TEST(ShellIntegration, ContextSignalsOnlyAddExitDetailsOnceMarksDriveTheBlocks)
{
    Fixture f;
    f.write("\x1b]133;A\x1b\\\x1b]133;C;cmdline=x\x1b\\\x1b]3008;start=c1;type=command\x1b\\"
            "\x1b]3008;end=c1;exit=crash\x1b\\");
    auto const* block = f.blocks().currentBlock();
    ASSERT_NE(nullptr, block);
    // The end of the context neither finishes the block nor sets CommandEnd on the line; it only
    // fills in how the command ended.
    EXPECT_EQ(CommandBlockState::Running, block->state);
    EXPECT_EQ(ExitKind::Crash, block->exitDetails.kind);
    EXPECT_EQ(LineFlag::Marked | LineFlag::OutputStart, marksOf(f.line(0)));
}

TEST(ShellIntegration, MalformedOrDisabledContextSignals)
{
    auto settings = test::pageSettings(3, 10);
    settings.hierarchicalContext = false;
    Fixture disabled(settings);
    // Called directly because writing the bytes would not show the result. A disabled signal must
    // also leave the context stack empty.
    EXPECT_EQ(ApplyResult::Unsupported, disabled.primary().processHierarchicalContext("start=a;type=shell"));
    EXPECT_TRUE(disabled.terminal->contexts().activeStack().empty());

    Fixture f;
    EXPECT_EQ(ApplyResult::Invalid, f.primary().processHierarchicalContext("stop=x"));
    EXPECT_EQ(ApplyResult::Ok, f.primary().processHierarchicalContext("start=a;type=shell"));
    // Exactly one event, so the invalid signal before it told the host nothing.
    EXPECT_EQ((std::vector<std::string> { "context:1" }), f.events.take());
    // A repeated start with equal fields changes nothing and tells nobody.
    EXPECT_EQ(ApplyResult::Ok, f.primary().processHierarchicalContext("start=a;type=shell"));
    EXPECT_TRUE(f.events.take().empty());
}

TEST(WorkingDirectory, ReportsAreLocalOrRemoteByTheirHost)
{
    struct Case
    {
        std::string_view url;
        std::string_view hostName;
        DirectoryLocality locality;
    };
    // An empty host and localhost in any case are local. Other.example against oTHER.lan is local
    // too, because only the part before the first dot is compared, without regard to case.
    auto const cases = std::vector<Case> {
        { "file:///tmp/a", "", DirectoryLocality::Local },
        { "file://LocalHost/tmp/a", "", DirectoryLocality::Local },
        { "file://Other.example/tmp/a", "", DirectoryLocality::Remote },
        { "file://Other.example/tmp/a", "oTHER.lan", DirectoryLocality::Local },
    };
    for (auto const& c: cases)
    {
        Fixture f;
        f.events.hostName = c.hostName;
        // The directory is reported before the marks, so that the block opened by them takes it as
        // its start directory.
        f.write(fmt::format("\x1b]7;{}\x1b\\\x1b]133;A\x1b\\\x1b]133;C\x1b\\", c.url));
        auto const directory = f.terminal->resolveWorkingDirectory(true);
        ASSERT_TRUE(directory.has_value()) << c.url;
        EXPECT_EQ("/tmp/a", directory->path);
        EXPECT_EQ(c.locality, directory->locality) << c.url;
        auto const& block = f.blocks().blocks().front();
        EXPECT_EQ((BlockDirectory { "/tmp/a", c.locality }), block.startDirectory) << c.url;
        EXPECT_EQ(c.locality == DirectoryLocality::Remote, block.remote) << c.url;
    }
}

TEST(WorkingDirectory, ALocalContextDirectoryWinsAndABadReportChangesNothing)
{
    Fixture f;
    f.events.hostName = "box";
    f.write("\x1b]7;file:///from/report\x1b\\");
    // The %00 would put a null byte into the path; the whole report is dropped and the earlier
    // directory stays.
    f.write("\x1b]7;file:///bad%00path\x1b\\");
    EXPECT_EQ("/from/report", f.terminal->resolveWorkingDirectory(true)->path);
    // The hostname equals the host's own name, box, which makes this context local and lets its
    // directory win over the reported one.
    f.write("\x1b]3008;start=s;type=shell;hostname=box;cwd=/from/context\x1b\\");
    auto const directory = f.terminal->resolveWorkingDirectory(false);
    ASSERT_TRUE(directory.has_value());
    EXPECT_EQ("/from/context", directory->path);
}

TEST(SemanticBlockQuery, RefusalsAndSelectors)
{
    Fixture f;
    EXPECT_EQ("\x1bP>0b\x1b\\", f.query(0, 0));
    f.write("\x1b[?2034h");
    (void) f.output();
    auto const commands = std::vector<std::string_view> { "a", "b", "c", "d" };
    for (auto const command: commands)
        f.write(fmt::format("\x1b]133;A\x1b\\\r\n\x1b]133;C;cmdline={}\x1b\\{}\r\n\x1b]133;D;0\x1b\\", command, command));
    f.write("\x1b]133;A\x1b\\\r\n\x1b]133;C;cmdline=e\x1b\\");

    // Nothing is printed after the A mark, so the prompt is empty. A running command has no output
    // text yet and reports -1 as its exit code.
    auto const object = [](std::string_view command, bool finished, int exitCode) {
        return fmt::format("{{\"command\":\"{}\",\"prompt\":\"\",\"output\":\"{}\",\"exitCode\":{},\"finished\":{},"
                           "\"outputLineCount\":{}}}",
                           command, finished ? command : "", exitCode, finished, 1);
    };
    // Selector 1 passes over the running e and gives the last finished block.
    EXPECT_EQ(blockReply(object("d", true, 0)), f.query(1, 0));
    // Selector 2 gives as many finished blocks as the count asks for, oldest first, so a is left
    // out.
    EXPECT_EQ(blockReply(fmt::format("{},{},{}", object("b", true, 0), object("c", true, 0), object("d", true, 0))),
              f.query(2, 3));
    // The running command's output line is there, still blank.
    EXPECT_EQ(blockReply(object("e", false, -1)), f.query(3, 0));
    EXPECT_EQ("\x1bP>0b\x1b\\", f.query(4, 0));

    struct Refusal
    {
        std::string_view bytes;
        std::string_view reply;
    };
    // One token too few gives 2. Tokens that are there but wrong, empty or spoilt by a
    // sub-parameter give 3, and so does a parameter too many.
    auto const refusals = std::vector<Refusal> {
        { "\x1b[>1;0;11;22;33b", "\x1bP>2b\x1b\\" },
        { "\x1b[>1;0;11;22;33;45b", "\x1bP>3b\x1b\\" },
        { "\x1b[>1;0;11;22;;44b", "\x1bP>3b\x1b\\" },
        { "\x1b[>1;0;22:1;33;44b", "\x1bP>3b\x1b\\" },
        { "\x1b[>1;0;11;22;33;65535b", "\x1bP>3b\x1b\\" },
        // A sub-parameter beside six parameters, or a seventh parameter, is still answered.
        { "\x1b[>1;0;11;22;33;44:1b", "\x1bP>3b\x1b\\" },
        { "\x1b[>1:1;0;11;22;33;44b", "\x1bP>3b\x1b\\" },
        { "\x1b[>1;0;11;22;33;44;1b", "\x1bP>3b\x1b\\" },
    };
    for (auto const& r: refusals)
    {
        f.write(r.bytes);
        // The message leaves out the leading escape byte, so that printing a failure does not send
        // a control sequence to the developer's terminal.
        EXPECT_EQ(r.reply, f.output()) << r.bytes.substr(1);
    }

    // Resetting the mode withdraws the grant.
    f.write("\x1b[?2034l");
    // The same query was answered with block d above, so only the mode can be the cause of the
    // refusal.
    EXPECT_EQ("\x1bP>0b\x1b\\", f.query(1, 0));
}

} // namespace
