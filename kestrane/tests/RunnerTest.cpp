/*
 * Drives the suite runner with scripted sessions in place of real child processes, then checks
 * what it launches, sends, feeds to the screen, writes to disk and reports. A test adjusts the
 * fixture's configuration, queues one script per session it expects to start, and hands
 * sessions.factory() to the runner. The reads of a script play the child's output, and its
 * transcript plays the log from which self-checks and verdicts are parsed. Afterwards the test
 * compares the returned result with what sessions.records noted about the session. Configuration
 * and files persist between runs inside one test, so later steps there build on earlier ones.
 */
#include "FakeSession.h"

#include <kestrane/GoldenFiles.h>
#include <kestrane/Reports.h>
#include <kestrane/Runner.h>

#include <core/tests/ScratchDirectory.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace kestrane;
using kestrane::testing::FakeSessions;
using kestrane::testing::ScriptedRead;
using kestrane::testing::SessionScript;

namespace
{
// A vttest transcript counts as complete when it holds this line. Without it a replay is reported
// as truncated and a recording is refused.
constexpr auto EndMarker = "Text: That's all, folks!\n";

// The lookup result is dereferenced directly, so the name must be that of a registered suite.
Suite const& vttest()
{
    return *findSuite("vttest");
}

// Compares the whole id, whereas the runner's scenario filter accepts a substring. The returned
// reference points into the suite, so it lives as long as the suite does.
Scenario const& scenario(Suite const& suite, std::string_view id)
{
    auto const found = std::ranges::find(suite.scenarios, id, &Scenario::id);
    EXPECT_NE(found, suite.scenarios.end()) << id;
    return *found;
}

class RunnerTest: public ::testing::Test
{
  protected:
    // The three directories are named here but not created. Tests rely on that when they check
    // that the runner makes the work directory itself and leaves the golden directory absent if
    // nothing was dumped.
    RunnerTest()
    {
        configuration.workDirectory = scratch / "work";
        configuration.goldenDirectory = scratch / "golden";
        configuration.commandDirectory = scratch / "commands";
        // With a limit of zero, a script that has run out of reads counts as silent at once, so no
        // test has to wait for a real pause.
        configuration.sessionOptions.silenceLimit = std::chrono::milliseconds(0);
    }

    // Replaces whatever scripts are left with this single one and calls runSuite directly, so the
    // scenario filter and the ratchet files, which the runAllScenarios tests cover, stay out of
    // play.
    ScenarioResult run(std::string_view id, SessionScript script)
    {
        sessions.scripts = { std::move(script) };
        return runSuite(vttest(), scenario(vttest(), id), configuration, sessions.factory());
    }

    // The log path handed to the child has to be absolute, because the child runs in another
    // directory than the tests: esctest, for one, runs in its suite directory and not in the work
    // directory.
    std::string transcriptPath(std::string_view id) const
    {
        return (std::filesystem::absolute(configuration.workDirectory) / (std::string(id) + ".log")).string();
    }

    // Declared first and therefore destroyed last, after the configuration and the sessions that
    // refer to paths inside it.
    core::testing_support::ScratchDirectory scratch;
    RunConfiguration configuration;
    FakeSessions sessions;
};
} // namespace

// Runs one script three times: blessing writes the golden, an unchanged run compares equal to it,
// and an altered run must differ in exactly one place.
TEST_F(RunnerTest, PromptedVisualScenarioWalksItsMenuPathAndBlessesEachStep)
{
    configuration.bless = true;
    // The RETURN prompt is cut in two between the second and third read, so it is found only if
    // matching carries on across reads.
    auto const script = SessionScript {
        .reads = { { "menu\r\nEnter choice number" }, { "screen one Push <RET" }, { "URN>" }, { "Enter choice number" }, { "Enter choice number" } },
        .transcript = std::string(EndMarker),
    };
    auto const result = run("vttest.01.cursor-movements", script);
    auto const& record = sessions.records.at(0);
    EXPECT_EQ(result.harnessMessage, "");
    // A prompted scenario needs the synchronous mode, in which each answer follows the output that
    // asked for it; replayed scenarios expect false here.
    EXPECT_EQ(record.synchronous, true);
    EXPECT_TRUE(record.stopped);
    // The path's keys, then "0" for every further menu.
    EXPECT_EQ(record.sent, (std::vector<std::string> { "1\n", "\n", "0\n", "0\n" }));
    // The fake's dump is "@dump" followed by everything fed so far, which is why the menu text
    // stands in front of the page. The menu answer was step 0 and the RETURN prompt step 1, hence
    // step01.
    EXPECT_EQ(readWholeFile(scratch / "golden/vttest.01.cursor-movements.step01.dump"),
              "@dump\nmenu\r\nEnter choice numberscreen one Push <RETURN>\n");
    // Step 0 was a menu, and menus get an answer but no golden.
    EXPECT_FALSE(std::filesystem::exists(scratch / "golden/vttest.01.cursor-movements.step00.dump"));

    // The same screens compare equal; a changed one is a mismatch naming the golden.
    configuration.bless = false;
    EXPECT_TRUE(run("vttest.01.cursor-movements", script).goldenMismatches.empty());
    auto changed = script;
    // Changes one character inside the second read and leaves the prompt intact, so the steps and
    // their numbers stay the same and only the screen differs.
    changed.reads[1].bytes = "screen 1ne Push <RET";
    auto const mismatches = run("vttest.01.cursor-movements", changed).goldenMismatches;
    ASSERT_EQ(mismatches.size(), 1u);
    EXPECT_EQ(mismatches[0],
              (scratch / "golden" / "vttest.01.cursor-movements.step01.dump").string()
                  + "\n@@ line 3\n"
                    "-Enter choice numberscreen one Push <RETURN>\n"
                    "+Enter choice numberscreen 1ne Push <RETURN>\n");
}

// A single read can hold several prompts. The runner has to feed the screen up to the end of one
// prompt, dump and answer, and then go on with the rest; feeding the whole read first would put B
// and C into the dump of step 1.
TEST_F(RunnerTest, PromptsOfOneReadAreAnsweredInOrderWithTheScreenAsItWas)
{
    configuration.bless = true;
    configuration.goldenDirectory.clear(); // step dumps then go to the current directory
    auto const cwd = std::filesystem::current_path();
    // The current directory belongs to the whole process, so it is put back right after the run,
    // before the checks and before the scratch directory goes away.
    std::filesystem::current_path(scratch.path());
    auto const result = run("vttest.02.screen-features",
                            { .reads = { { "Enter choice numberA Push <RETURN>B Push <RETURN>C" }, { "Push the RETURN key" } },
                              .transcript = std::string(EndMarker) });
    std::filesystem::current_path(cwd);
    EXPECT_EQ(readWholeFile(scratch / "vttest.02.screen-features.step01.dump"), "@dump\nEnter choice numberA Push <RETURN>\n");
    // Step 2 contains the text of step 1 as well, since the screen is not cleared in between, but
    // not yet the C that follows the second prompt.
    EXPECT_EQ(readWholeFile(scratch / "vttest.02.screen-features.step02.dump"), "@dump\nEnter choice numberA Push <RETURN>B Push <RETURN>\n");
    // The C has no prompt after it in its read and still reaches the screen, followed by the
    // second read.
    EXPECT_EQ(sessions.records[0].fed, "Enter choice numberA Push <RETURN>B Push <RETURN>CPush the RETURN key");
    // "Push the RETURN key" is answered with a key event, while "Push <RETURN>" is answered with a
    // line feed and so leaves no entry here.
    EXPECT_EQ(sessions.records[0].keys, std::vector { vtengine::Key::Enter });
    EXPECT_EQ(result.harnessMessage, ""); // the path's last "0" was not asked for, but vttest said goodbye
}

// Blessing is on, yet a scenario that is not visual writes no goldens, not even for its RETURN
// prompt. The golden directory must not be created either.
TEST_F(RunnerTest, ScreensOfOtherKindsAreNeverDumped)
{
    configuration.bless = true;
    auto const result = run("vttest.06.terminal-reports",
                            { .reads = { { "Enter choice number" }, { "Push <RETURN>" }, { "Enter choice number" }, { "Enter choice number" },
                                         { "Enter choice number" } },
                              .transcript = std::string(EndMarker) });
    // The menu path is 6, *, 0, 0. The line feed for the RETURN prompt comes between the first two
    // and does not use up a path entry.
    EXPECT_EQ(sessions.records[0].sent, (std::vector<std::string> { "6\n", "\n", "*\n", "0\n", "0\n" }));
    EXPECT_FALSE(std::filesystem::exists(configuration.goldenDirectory));
    EXPECT_EQ(result.harnessMessage, "");
}

// With a limit of 1 the first menu is answered and the second is not. What was fed ends right
// behind the first prompt, so the reported screen is the one the runner gave up on.
TEST_F(RunnerTest, StepLimitLeavesTheRestOfTheReadUnanswered)
{
    configuration.stepLimit = 1;
    auto const result = run("vttest.06.terminal-reports", { .reads = { { "Enter choice number, Enter choice number; rest" } } });
    EXPECT_EQ(sessions.records[0].sent, std::vector<std::string> { "6\n" });
    EXPECT_EQ(sessions.records[0].fed, "Enter choice number");
    EXPECT_EQ(result.harnessMessage,
              "gave up after 1 steps -- the driver is most likely answering a prompt the program does not accept, and being asked it "
              "again. Screen was:\nSCREEN");
}

// Silence has two meanings, told apart by whether the child still runs: a live child waits for an
// answer the prompt table lacks, an ended one either finished or left too early.
TEST_F(RunnerTest, SilenceEndsAPromptedScenario)
{
    // The end marker does not help here: a child that is still running is reported as blocked even
    // if its transcript looks complete.
    auto const blocked = run("vttest.06.terminal-reports",
                             { .reads = { { "Enter choice number" } }, .transcript = std::string(EndMarker), .stillRunning = true });
    EXPECT_EQ(blocked.harnessMessage,
              "silent for 0ms after 1 step(s) -- blocked on a prompt this suite's table does not answer. Screen was:\nSCREEN");

    // A child that ended is not blocked, but one that never took its menu path has tested nothing.
    auto const vanished = run("vttest.06.terminal-reports", { .stillRunning = false });
    EXPECT_EQ(vanished.harnessMessage,
              "the test program ended after 0 of the 4 menu answers -- it exited early or never showed its menu. Screen was:\nSCREEN");
    // One menu was answered before the child ended, so the count is 1 of 4.
    auto const early = run("vttest.06.terminal-reports", { .reads = { { "Enter choice number" }, { "bye", true } } });
    EXPECT_TRUE(early.harnessMessage.starts_with("the test program ended after 1 of the 4 menu answers")) << early.harnessMessage;
}

// A limit of zero has passed before anything is answered, so the message counts 0 steps although a
// menu prompt is waiting in the script.
TEST_F(RunnerTest, TimeLimitEndsAPromptedScenario)
{
    configuration.timeLimit = std::chrono::milliseconds(0);
    EXPECT_EQ(run("vttest.06.terminal-reports", { .reads = { { "Enter choice number" } } }).harnessMessage,
              "still running after 0ms and 0 step(s). Screen was:\nSCREEN");
}

// The transcript is parsed after the run, and its findings are kept apart: texts with a verdict
// become self-checks, a query without a reply becomes an unanswered query, and diagnostics come
// from the session. None of them sets the harness message.
TEST_F(RunnerTest, PromptedTranscriptGivesSelfChecksAndUnansweredQueries)
{
    auto const result = run("vttest.06.terminal-reports",
                            { .reads = { { "Enter choice number" } },
                              .transcript = "Send: <27>[c\nWait: x\nDone: y\nText: Reply Not expected\nText: TERMINAL OK\n"
                                            + std::string(EndMarker),
                              .diagnostics = { { DiagnosticKind::Unknown, "CSI 5 i", 2 } } });
    // The last number is the transcript line: the failed text is the fourth line and the passed
    // one the fifth.
    EXPECT_EQ(result.selfChecks, (std::vector<SelfCheck> { { "Reply Not expected", false, 4 }, { "TERMINAL OK", true, 5 } }));
    // The transcript spells the escape byte as <27>; the parsed query holds the byte itself.
    EXPECT_EQ(result.unansweredQueries, (std::vector<UnansweredQuery> { { "\x1b[c", "", 2 } }));
    EXPECT_EQ(result.diagnostics, (std::vector<Diagnostic> { { DiagnosticKind::Unknown, "CSI 5 i", 2 } }));
    EXPECT_EQ(result.harnessMessage, "");
}

// The script is empty, so the run cannot succeed and its result is dropped. The launch data is
// recorded all the same, and that is what the test looks at.
TEST_F(RunnerTest, VttestRunsInTheWorkDirectoryWithItsTranscriptOption)
{
    (void) run("vttest.06.terminal-reports", {});
    auto const& record = sessions.records[0];
    EXPECT_EQ(record.launch.program, "vttest");
    EXPECT_EQ(record.launch.arguments, (std::vector<std::string> { "24x80.132", "-l", transcriptPath("vttest.06.terminal-reports") }));
    EXPECT_EQ(record.launch.workingDirectory, configuration.workDirectory);
    EXPECT_EQ(record.launch.environment, (std::map<std::string, std::string> { { "LC_ALL", "C" }, { "TERM", "xterm-256color" } }));
    // Has to agree with the 24x80 in the first argument, or vttest would draw for a page of
    // another size.
    EXPECT_EQ(record.options.pageSize, (pty::PageSize { pty::LineCount(24), pty::ColumnCount(80) }));
    EXPECT_TRUE(std::filesystem::is_directory(configuration.workDirectory));
}

// The file is looked for before a session is created, so the failure costs no child and the result
// carries nothing but the message.
TEST_F(RunnerTest, ReplayedScenarioNeedsItsCommandFile)
{
    auto const result = run("vttest.11.3.vt420", {});
    EXPECT_TRUE(sessions.records.empty()) << "no child is started";
    auto const path = std::filesystem::absolute(configuration.commandDirectory / "vttest.11.3.vt420.cmd").string();
    EXPECT_EQ(result.harnessMessage, "no command file at " + path + " -- record one with --bless-command-files");
    EXPECT_TRUE(result.selfChecks.empty() && result.unansweredQueries.empty() && result.diagnostics.empty());
}

// Covers the three ends of a replay: a complete transcript, one that lacks the end marker, and a
// child that does not finish in time.
TEST_F(RunnerTest, ReplayedScenarioRunsThreadedAndNeedsACompleteTranscript)
{
    auto const commandFile = std::filesystem::absolute(configuration.commandDirectory / "vttest.11.3.vt420.cmd");
    // Asserted, because without this file no session would start and records[0] below would not
    // exist. The fake does not replay the content, so any text will do.
    ASSERT_TRUE(writeWholeFile(commandFile, "recorded"));
    auto const complete = run("vttest.11.3.vt420", { .transcript = "Text: Autowrap-pending: OK\n" + std::string(EndMarker) });
    auto const& record = sessions.records[0];
    EXPECT_EQ(record.synchronous, false);
    EXPECT_EQ(record.launch.arguments,
              (std::vector<std::string> { "24x80.132", "-l", transcriptPath("vttest.11.3.vt420"), "-c", commandFile.string() }));
    EXPECT_EQ(complete.harnessMessage, "");
    EXPECT_EQ(complete.selfChecks, (std::vector<SelfCheck> { { "Autowrap-pending: OK", true, 1 } }));

    auto const truncated = run("vttest.11.3.vt420", { .transcript = "Text: Autowrap-pending: OK\n" });
    EXPECT_EQ(truncated.harnessMessage, "vttest did not exit cleanly, so its transcript (" + transcriptPath("vttest.11.3.vt420")
                                            + ") is truncated and its verdicts cannot be trusted. Screen was:\nSCREEN");
    // A truncated transcript is reported as a failure, but the checks it does contain are still
    // handed on.
    EXPECT_EQ(truncated.selfChecks.size(), 1u);

    // The fixture sets no time limit, so the message quotes the default of 900000 ms, which is 15
    // minutes.
    auto const stuck = run("vttest.11.3.vt420", { .finishes = false });
    EXPECT_EQ(stuck.harnessMessage,
              "still running after 900000ms -- the command file has most likely run short, leaving vttest blocked on a read it can "
              "no longer satisfy. Screen was:\nSCREEN");
    EXPECT_TRUE(sessions.records[0].stopped);
}

// While command files are blessed, a scenario that is normally replayed is driven through its
// menus like a prompted one, and its transcript becomes the command file for later replays.
TEST_F(RunnerTest, BlessingCommandFilesDrivesTheMenusAndKeepsOnlyCleanTranscripts)
{
    configuration.blessCommandFiles = true;
    auto const transcript = "Send: <27>[c\nRead: <27>[?64c\n" + std::string(EndMarker);
    auto const recorded = run("vttest.11.3.vt420", { .reads = { { "Enter choice number" } }, .transcript = transcript });
    EXPECT_EQ(sessions.records[0].synchronous, true);
    // One menu prompt came, so one entry of the path was sent; the end marker makes the unused
    // rest acceptable.
    EXPECT_EQ(sessions.records[0].sent, std::vector<std::string> { "11\n" });
    EXPECT_EQ(recorded.harnessMessage, "");
    // The transcript is stored unchanged, end marker included.
    EXPECT_EQ(readWholeFile(configuration.commandDirectory / "vttest.11.3.vt420.cmd"), transcript);

    // Lacks the end marker. A command file recorded from it would run short and leave a later
    // replay waiting, so nothing may be written.
    auto const unclean = run("vttest.11.4.vt520", { .reads = { { "Enter choice number" } }, .transcript = "Send: x\n" });
    EXPECT_EQ(unclean.harnessMessage,
              "refusing to record a command file from a run that did not exit cleanly -- its transcript is truncated. Screen was:\nSCREEN");
    EXPECT_FALSE(std::filesystem::exists(configuration.commandDirectory / "vttest.11.4.vt520.cmd"));

    // A scenario that is prompted anyway records nothing.
    (void) run("vttest.11.2.2.vt320-cursor", { .transcript = std::string(EndMarker) });
    EXPECT_FALSE(std::filesystem::exists(configuration.commandDirectory / "vttest.11.2.2.vt320-cursor.cmd"));
}

// Failures to write goldens and command files are collected in recordingFailures, so that a
// blessing run cannot look successful when nothing was stored.
TEST_F(RunnerTest, RecordingThatCannotWriteIsReported)
{
    // A regular file where a directory is needed makes creating anything below it fail, without
    // depending on permissions.
    ASSERT_TRUE(writeWholeFile(scratch / "file", "x"));
    configuration.bless = true;
    configuration.blessCommandFiles = true;
    configuration.goldenDirectory = scratch / "file/golden";
    configuration.commandDirectory = scratch / "file/commands";
    auto const visual = run("vttest.01.cursor-movements", { .reads = { { "Push <RETURN>" } }, .transcript = std::string(EndMarker) });
    // Exactly one, although both kinds of blessing are on: the golden could not be written, and a
    // prompted scenario does not attempt a command file.
    ASSERT_EQ(visual.recordingFailures.size(), 1u);
    EXPECT_TRUE(visual.recordingFailures[0].starts_with("Cannot create directories")) << visual.recordingFailures[0];
    auto const replayed = run("vttest.11.3.vt420", { .transcript = std::string(EndMarker) });
    ASSERT_EQ(replayed.recordingFailures.size(), 1u);
    EXPECT_TRUE(replayed.recordingFailures[0].starts_with("Could not record the command file of vttest.11.3.vt420: ")) << replayed.recordingFailures[0];
}

// A notice from the start means the child runs under other conditions than configured. The runner
// stops it and reports the notice rather than judge a run in the wrong place.
TEST_F(RunnerTest, AStartThatFellBackFailsTheScenario)
{
    auto const result = run("vttest.06.terminal-reports", { .startNotice = "Started in /home instead of /work: no such directory" });
    EXPECT_TRUE(sessions.records[0].stopped);
    EXPECT_EQ(result.harnessMessage, "the test program did not start as configured: Started in /home instead of /work: no such directory");
}

// esctest is judged by its printed summary instead of self-checks, and unlike vttest it runs in
// the suite directory and on a page of 25 lines.
TEST_F(RunnerTest, EsctestRunsInItsSuiteDirectoryAndGivesItsVerdict)
{
    auto const& esctest = *findSuite("esctest");
    configuration.suiteDirectory = scratch / "suite";
    // Handed to esctest itself as --include, so it narrows the tests within the scenario;
    // scenarioFilter picks whole scenarios.
    configuration.testFilter = "CUP";
    sessions.scripts = { { .transcript = "*** 3 tests passed, 1 known bug, 1 TESTS FAILED ***\nFailing tests:\nCUPTests.test_x\n" } };
    auto const result = runSuite(esctest, esctest.scenarios[0], configuration, sessions.factory());
    auto const& record = sessions.records[0];
    EXPECT_EQ(record.launch.program, "python3");
    EXPECT_EQ(record.launch.workingDirectory, configuration.suiteDirectory);
    EXPECT_EQ(record.launch.arguments,
              (std::vector<std::string> { "esctest.py", "--expected-terminal=velmark", "--xterm-reverse-wrap=406", "--no-print-logs",
                                          "--logfile", transcriptPath("esctest.all"), "--include", "CUP" }));
    EXPECT_EQ(record.synchronous, false);
    EXPECT_EQ(record.options.pageSize, (pty::PageSize { pty::LineCount(25), pty::ColumnCount(80) }));
    EXPECT_EQ(record.options.terminalFlags, 0x03);
    EXPECT_EQ(std::tie(result.passed, result.knownBugs, result.failed), std::tuple(3u, 1u, 1u));
    EXPECT_EQ(result.failingTests, std::vector<std::string> { "CUPTests.test_x" });
    EXPECT_EQ(result.verdictNote, "");

    // A timeout gives two separate findings: the harness message, here without the hint about
    // command files, and a note that no verdict was printed.
    sessions.scripts = { { .finishes = false } };
    auto const stuck = runSuite(esctest, esctest.scenarios[0], configuration, sessions.factory());
    EXPECT_EQ(stuck.harnessMessage, "still running after 900000ms. Screen was:\nSCREEN");
    EXPECT_EQ(stuck.verdictNote, "esctest printed no verdict -- it crashed, or never started");
}

TEST_F(RunnerTest, FilterSelectsScenariosByIdSubstring)
{
    configuration.scenarioFilter = "11.3";
    // Seven scenarios match, so ten scripts are more than enough; leftover ones do no harm.
    sessions.scripts.assign(10, SessionScript { .transcript = std::string(EndMarker) });
    auto const run = runAllScenarios(vttest(), configuration, sessions.factory());
    auto ids = std::vector<std::string> {};
    for (auto const& result: run.results)
        ids.push_back(result.id);
    EXPECT_EQ(ids, (std::vector<std::string> { "vttest.11.3.vt420", "vttest.11.3.2.vt420-cursor", "vttest.11.3.3.vt420-editing",
                                               "vttest.11.3.4.vt420-keyboard", "vttest.11.3.6.rectangular-area",
                                               "vttest.11.3.7.vt420-reports", "vttest.11.3.8.vt420-screen" }));
    EXPECT_EQ(run.suiteName, "vttest");
}

// A full run replaces the gap list with what it saw, while a filtered run may only add to it.
TEST_F(RunnerTest, KnownGapsAreRewrittenFromWhatTheRunSaw)
{
    configuration.knownGapsFile = scratch / "gaps.txt";
    ASSERT_TRUE(writeWholeFile(configuration.knownGapsFile, "unknown: stale\nunknown: CSI 5 i\n"));
    configuration.updateKnownGaps = true;
    configuration.scenarioFilter = "vttest.0"; // the nine base scenarios
    auto const diagnostics = std::vector<Diagnostic> { { DiagnosticKind::Unsupported, "CSI 2 i", 1 } };
    // All nine sessions report the same gap, which must end up as a single entry.
    sessions.scripts.assign(9, SessionScript { .transcript = std::string(EndMarker), .diagnostics = diagnostics });

    // A filtered run cannot tell which entries went stale: it keeps them all.
    auto const filtered = runAllScenarios(vttest(), configuration, sessions.factory());
    // Two old entries plus the new one. Neither old gap was seen in this run, but the scenarios
    // left out might still have them.
    auto const kept = RatchetEntries { "unknown: CSI 5 i", "unknown: stale", "unsupported: CSI 2 i" };
    EXPECT_EQ(filtered.knownGaps, kept);
    EXPECT_EQ(readRatchet(readWholeFile(configuration.knownGapsFile)), kept);
    EXPECT_EQ(filtered.notices.size(), 1u);
    EXPECT_TRUE(filtered.recordingFailures.empty());

    configuration.scenarioFilter = std::nullopt;
    // Drops the records and leftover scripts of the filtered run before the full one.
    sessions = {};
    // One script per scenario is enough: those that need a command file find none in the scratch
    // directory and start no session.
    sessions.scripts.assign(vttest().scenarios.size(), SessionScript { .transcript = std::string(EndMarker), .diagnostics = diagnostics });
    auto const full = runAllScenarios(vttest(), configuration, sessions.factory());
    // Both old entries are gone, because this time every scenario was selected and neither gap
    // turned up.
    EXPECT_EQ(full.knownGaps, RatchetEntries { "unsupported: CSI 2 i" });
    auto const file = readWholeFile(configuration.knownGapsFile);
    // The header repeats the command that rebuilds the file. Paths pass through shellWord here
    // too, since the scratch path may hold characters the shell would split or expand.
    EXPECT_NE(file.find("# Regenerate with: kestrane-run run --suite=vttest --golden-dir=" + shellWord(configuration.goldenDirectory.string()) + " --command-dir=" + shellWord(configuration.commandDirectory.string())
                        + " --known-gaps=" + shellWord(configuration.knownGapsFile.string()) + " --update-known-gaps\n"),
              std::string::npos)
        << file;
    EXPECT_TRUE(file.ends_with("\nunsupported: CSI 2 i\n")) << file;
    EXPECT_TRUE(full.notices.empty());
}

// A crashed suite lists no failing tests, which must not be taken for "none fail": rewriting would
// then empty the ratchet. The file and the loaded entries stay as they were, and the refusal is
// reported.
TEST_F(RunnerTest, KnownFailuresAreNotRewrittenWithoutAVerdict)
{
    auto const& esctest = *findSuite("esctest");
    configuration.knownFailuresFile = scratch / "failures.txt";
    ASSERT_TRUE(writeWholeFile(configuration.knownFailuresFile, "A.b\n"));
    configuration.updateKnownFailures = true;
    sessions.scripts = { { .transcript = "Traceback: it crashed\n" } };
    auto const crashed = runAllScenarios(esctest, configuration, sessions.factory());
    EXPECT_EQ(readWholeFile(configuration.knownFailuresFile), "A.b\n");
    EXPECT_EQ(crashed.recordingFailures,
              std::vector<std::string> { "Not rewriting " + configuration.knownFailuresFile.string()
                                         + ": the suite printed no verdict, so which tests fail is unknown." });
    EXPECT_EQ(crashed.knownFailures, RatchetEntries { "A.b" });

    sessions = {};
    // Now there is a verdict, so the list is replaced: A.b no longer fails and goes, C.d comes in.
    sessions.scripts = { { .transcript = "*** 1 passed, 0 known bugs, 1 FAILED ***\nFailing tests:\nC.d\n" } };
    auto const verdict = runAllScenarios(esctest, configuration, sessions.factory());
    EXPECT_EQ(verdict.knownFailures, RatchetEntries { "C.d" });
    EXPECT_TRUE(readWholeFile(configuration.knownFailuresFile)
                    .ends_with("kestrane-run run --suite=esctest --golden-dir=" + shellWord(configuration.goldenDirectory.string()) + " --command-dir=" + shellWord(configuration.commandDirectory.string())
                               + " --known-failures=" + shellWord(configuration.knownFailuresFile.string()) + " --update-known-failures\n\nC.d\n"));
}

// Takes one ratchet file through its life: rewriting it, passing against it, failing on a stale
// entry, and failing on a new one.
TEST_F(RunnerTest, TheVttestFailureRatchetListsFailingGatingScenariosWithWhatTheyFailedOn)
{
    configuration.knownFailuresFile = scratch / "failures.txt";
    // Two entries with different fates: 11.4 lies outside the filter below and has to stay, 07 is
    // run and passes, so it has to go.
    ASSERT_TRUE(writeWholeFile(configuration.knownFailuresFile, "vttest.11.4.vt520\nvttest.07.vt52-mode\n"));
    configuration.scenarioFilter = "vttest.0"; // the nine base scenarios, in table order
    auto const clean = SessionScript { .transcript = std::string(EndMarker) };
    auto const unanswered = SessionScript { .transcript = "Send: <27>[c\nWait: x\nDone: y\n" + std::string(EndMarker) };
    auto scripts = std::vector<SessionScript>(9, clean);
    // Indices start at 0 and the scenarios run in table order, so script 5 goes to the sixth of
    // them.
    scripts[5] = unanswered; // vttest.06.terminal-reports

    // The rewrite drops the scenario that now passes, keeps the one that did not run, and notes
    // why the new entry fails.
    configuration.updateKnownFailures = true;
    sessions.scripts = scripts;
    auto const recorded = runAllScenarios(vttest(), configuration, sessions.factory());
    EXPECT_EQ(recorded.knownFailures, (RatchetEntries { "vttest.06.terminal-reports", "vttest.11.4.vt520" }));
    auto const file = readWholeFile(configuration.knownFailuresFile);
    EXPECT_NE(file.find("\n# unanswered query ESC[c\nvttest.06.terminal-reports\nvttest.11.4.vt520\n"), std::string::npos) << file;
    EXPECT_NE(file.find(" --known-failures=" + shellWord(configuration.knownFailuresFile.string()) + " --update-known-failures\n"),
              std::string::npos)
        << file;

    // Against the rewritten ratchet the same run passes; once the listed scenario passes, its
    // entry is stale and fails the run.
    configuration.updateKnownFailures = false;
    sessions.scripts = scripts;
    auto const gated = runAllScenarios(vttest(), configuration, sessions.factory());
    EXPECT_FALSE(runFailsBuild(gated));
    sessions.scripts.assign(9, clean);
    auto const fixed = runAllScenarios(vttest(), configuration, sessions.factory());
    // 11.4 is listed as well but did not run, so nothing is known about it and it is not called
    // stale.
    EXPECT_EQ(staleFailures(fixed), std::vector<std::string> { "vttest.06.terminal-reports" });
    EXPECT_TRUE(runFailsBuild(fixed));
    // A new failure of a scenario the ratchet does not list fails it too.
    sessions.scripts = scripts;
    // Script 5 still fails as listed, so no entry is stale and the failure of the first scenario
    // alone has to fail the build.
    sessions.scripts[0] = unanswered;
    EXPECT_TRUE(runFailsBuild(runAllScenarios(vttest(), configuration, sessions.factory())));
}

// Asking for an update without naming a file is not an error: the gap the script reports is
// neither stored nor returned as known.
TEST_F(RunnerTest, UpdatingWithoutARatchetFileWritesNothing)
{
    configuration.updateKnownGaps = true;
    configuration.scenarioFilter = "vttest.06";
    sessions.scripts = { { .transcript = std::string(EndMarker), .diagnostics = { { DiagnosticKind::Unknown, "x", 1 } } } };
    auto const run = runAllScenarios(vttest(), configuration, sessions.factory());
    EXPECT_TRUE(run.knownGaps.empty());
    EXPECT_TRUE(run.recordingFailures.empty());
}

// Quotes a word only when it needs it, which keeps the commands in the ratchet headers short and
// readable.
TEST(RegenerateCommand, WordsAreQuotedForTheShell)
{
    EXPECT_EQ(shellWord("plain/path-1.txt"), "plain/path-1.txt");
    EXPECT_EQ(shellWord("with blank"), "'with blank'");
    // A single quote cannot stand inside single quotes: the word is closed after "it", an escaped
    // quote follows, and a new quoted part opens for "s".
    EXPECT_EQ(shellWord("it's"), "'it'\\''s'");
    // Without the quotes an empty word would vanish from the command and shift the arguments after
    // it.
    EXPECT_EQ(shellWord(""), "''");
    // A raw line break would split the commented command in a ratchet header over two lines, so
    // the $'...' form spells it as \x0a. In that form a quote may be escaped in place.
    EXPECT_EQ(shellWord("line\nbreak's"), "$'line\\x0abreak\\'s'");
}
