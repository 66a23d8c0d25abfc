/*
 * Checks how scenario results become outcomes, a build gate, a text report, a Markdown report and
 * one-line summaries. Small helpers build results by hand, so no session or child is involved. One
 * mixed run serves the byte-exact comparisons with files in the test data and the summary tests;
 * the other tests change single fields to isolate one rule. Known gaps and known failures are part
 * of the run, because they decide both what is forgiven and what is stale.
 */
#include <kestrane/Reports.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace kestrane;

namespace
{
std::string readTestFile(std::string const& name)
{
    // Binary mode, so that the comparison sees the file's line ends unchanged.
    auto stream = std::ifstream(std::string(KESTRANE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    auto text = std::ostringstream {};
    text << stream.rdbuf();
    return text.str();
}

// Findings are left empty, so a result passes until a test adds something to it, unless its kind
// is Interactive, which is skipped.
ScenarioResult result(std::string id, ScenarioKind kind, bool gating, std::string title = "title")
{
    return ScenarioResult { .id = std::move(id), .title = std::move(title), .kind = kind, .gating = gating };
}

// Every kind of finding, one stale gap and an id longer than its column.
RunResult mixedRun()
{
    // The first gap is matched by two of the scenarios below; nothing matches OSC 777, which makes
    // it the stale one.
    auto run = RunResult { .suiteName = "vttest", .knownGaps = { "unknown: CSI 5 i", "unknown: OSC 777" } };
    auto visual = result("vttest.01.cursor-movements", ScenarioKind::Visual, true, "Test of cursor movements");
    visual.goldenMismatches = { "g/x.step00.dump\n@@ line 3\n-a\n+b\n" };
    auto interactive = result("vttest.03.character-sets", ScenarioKind::Interactive, false, "Test of character sets");
    interactive.diagnostics = { { DiagnosticKind::Unknown, "CSI 5 i", 2 } };
    auto reports = result("vttest.06.terminal-reports", ScenarioKind::SelfChecking, true, "Test of terminal reports");
    // One passing and one failing check, so that reports and summaries have to tell them apart.
    reports.selfChecks = { { "Cursor -- OK", true, 3 }, { "Reply Not expected", false, 9 } };
    // The query holds an escape and a carriage return, control bytes that must be made visible
    // before they are printed.
    reports.unansweredQueries = { { "\x1b[c\r", "", 12 } };
    // Not among the known gaps, so it counts as new. The bar in its text would split a Markdown
    // table cell if it were not escaped.
    reports.diagnostics = { { DiagnosticKind::Unsupported, "DCS | x", 1 } };
    auto advisory = result("vttest.11.2.2.vt320-cursor", ScenarioKind::SelfChecking, false, "Test of VT320 cursor-movement");
    // Line breaks and a bar in one message: the Markdown table must keep it in one cell, and the
    // summary takes its first line only.
    advisory.harnessMessage = "silent for 10000ms after 2 step(s) -- blocked. Screen was:\nA | B\nC";
    auto passing = result("vttest.11.6.7.1.protected-area-with-bce", ScenarioKind::Visual, true,
                          "Test of ISO-6429 protected areas (SPA), with BCE");
    // The gap is known, so this scenario still passes.
    passing.diagnostics = { { DiagnosticKind::Unknown, "CSI 5 i", 1 } };
    run.results = { visual, interactive, reports, advisory, passing };
    return run;
}
} // namespace

TEST(Reports, OutcomeTakesTheFirstRuleThatApplies)
{
    auto const gaps = RatchetEntries { "unknown: CSI 5 i" };
    auto const failures = RatchetEntries { "A.known" };
    struct Case
    {
        char const* label;
        ScenarioResult result;
        Outcome outcome;
    };
    // Starts from a gating result without findings and applies one change, so each case shows the
    // effect of that change alone.
    auto with = [](ScenarioKind kind, auto change) {
        auto r = result("s", kind, true);
        change(r);
        return r;
    };
    // The order of the rules shows in the first two cases: the same harness message fails a
    // self-checking scenario, but an interactive one is skipped whatever it found.
    auto const cases = std::vector<Case> {
        { "interactive with findings", with(ScenarioKind::Interactive, [](auto& r) { r.harnessMessage = "x"; }), Outcome::Skip },
        { "harness message", with(ScenarioKind::SelfChecking, [](auto& r) { r.harnessMessage = "x"; }), Outcome::Fail },
        { "failing self-check", with(ScenarioKind::SelfChecking, [](auto& r) { r.selfChecks = { { "x", false, 1 } }; }), Outcome::Fail },
        { "passing self-check", with(ScenarioKind::SelfChecking, [](auto& r) { r.selfChecks = { { "x", true, 1 } }; }), Outcome::Pass },
        { "unanswered query", with(ScenarioKind::SelfChecking, [](auto& r) { r.unansweredQueries = { { "q", "", 1 } }; }), Outcome::Fail },
        { "golden mismatch", with(ScenarioKind::Visual, [](auto& r) { r.goldenMismatches = { "no golden yet" }; }), Outcome::Fail },
        { "no verdict", with(ScenarioKind::SelfChecking, [](auto& r) { r.verdictNote = "none"; }), Outcome::Fail },
        { "note with counts", with(ScenarioKind::SelfChecking, [](auto& r) {
              // One counted test is enough to show that the suite did run, so the note alone no
              // longer fails the scenario.
              r.verdictNote = "none";
              r.passed = 1;
          }), Outcome::Pass },
        { "known failing test", with(ScenarioKind::SelfChecking, [](auto& r) { r.failingTests = { "A.known" }; }), Outcome::Pass },
        { "new failing test", with(ScenarioKind::SelfChecking, [](auto& r) { r.failingTests = { "A.known", "B.new" }; }), Outcome::Fail },
        { "known gap", with(ScenarioKind::SelfChecking, [](auto& r) { r.diagnostics = { { DiagnosticKind::Unknown, "CSI 5 i", 4 } }; }), Outcome::Pass },
        { "new gap", with(ScenarioKind::SelfChecking, [](auto& r) { r.diagnostics = { { DiagnosticKind::Invalid, "CSI 5 i", 1 } }; }), Outcome::Fail },
    };
    for (auto const& [label, r, outcome]: cases)
        EXPECT_EQ(scenarioOutcome(r, gaps, failures), outcome) << label;
}

TEST(Reports, DiagnosticsAreMergedAndSortedByKindThenText)
{
    auto run = RunResult {};
    run.results = { result("a", ScenarioKind::SelfChecking, true), result("b", ScenarioKind::SelfChecking, true) };
    run.results[0].diagnostics = { { DiagnosticKind::ParserError, "p", 1 }, { DiagnosticKind::Unknown, "b", 2 } };
    run.results[1].diagnostics = { { DiagnosticKind::Unknown, "b", 3 }, { DiagnosticKind::Invalid, "z", 1 }, { DiagnosticKind::Unknown, "B", 1 } };
    // Entries of the same kind and text are added up across scenarios: 2 and 3 give 5 for "b".
    // Case matters, so "B" stays separate and sorts before "b".
    EXPECT_EQ(collectDiagnostics(run), (std::vector<Diagnostic> {
                                           { DiagnosticKind::Unknown, "B", 1 },
                                           { DiagnosticKind::Unknown, "b", 5 },
                                           { DiagnosticKind::Invalid, "z", 1 },
                                           { DiagnosticKind::ParserError, "p", 1 },
                                       }));
}

TEST(Reports, TheGate)
{
    auto passing = result("a", ScenarioKind::SelfChecking, true);
    auto advisory = result("b", ScenarioKind::SelfChecking, false);
    advisory.harnessMessage = "gave up";
    EXPECT_FALSE(runFailsBuild(RunResult { .results = { passing, advisory } })) << "an advisory failure never gates";
    EXPECT_FALSE(runFailsBuild(RunResult {})) << "zero scenarios";

    // Differs from the advisory result only in the gating flag, so the flag alone turns the same
    // failure into a failed build.
    auto gating = advisory;
    gating.gating = true;
    EXPECT_TRUE(runFailsBuild(RunResult { .results = { passing, gating } }));

    // Every scenario passes, yet a ratchet entry that nothing matched fails the run.
    EXPECT_TRUE(runFailsBuild(RunResult { .results = { passing }, .knownGaps = { "unknown: gone" } }));

    auto esctest = result("esctest.all", ScenarioKind::SelfChecking, true);
    // Counts without a verdict note mean that the suite ran to its summary. A.fixed is not among
    // the failing tests, so its ratchet entry is stale.
    esctest.passed = 10;
    auto const staleFailure = RunResult { .results = { esctest }, .knownFailures = { "A.fixed" } };
    EXPECT_EQ(staleFailures(staleFailure), std::vector<std::string> { "A.fixed" });
    EXPECT_TRUE(runFailsBuild(staleFailure));
    EXPECT_NE(writeTextReport(staleFailure).find("Stale failure-ratchet entries (1) \u2014 these tests now pass; remove them:\n  A.fixed\n"),
              std::string::npos);

    // Without a verdict the failures are unknown: no stale entry is counted or shown.
    esctest.verdictNote = "esctest printed no verdict -- it crashed, or never started";
    // The count has to go back to 0 together with the note, since a note with counts does not mean
    // a missing verdict.
    esctest.passed = 0;
    auto const noVerdict = RunResult { .results = { esctest }, .knownFailures = { "A.fixed" } };
    EXPECT_TRUE(runFailsBuild(noVerdict)); // through the failing gating scenario only
    // The same run without the gating flag: if A.fixed were counted as stale here, the build would
    // still fail.
    auto advisoryNoVerdict = noVerdict;
    advisoryNoVerdict.results[0].gating = false;
    EXPECT_FALSE(runFailsBuild(advisoryNoVerdict));
    EXPECT_EQ(writeTextReport(noVerdict).find("Stale failure"), std::string::npos);
}

TEST(Reports, TextReportIsByteExact)
{
    EXPECT_EQ(writeTextReport(mixedRun()), readTestFile("report.txt"));
    // Three things each fail this run: the golden mismatch, the terminal reports scenario and the
    // stale OSC 777 gap.
    EXPECT_TRUE(runFailsBuild(mixedRun()));
}

TEST(Reports, MarkdownReportIsByteExactAndEscapesCells)
{
    EXPECT_EQ(writeMarkdownReport(mixedRun()), readTestFile("report.md"));

    // A run without scenarios still gets the table's heading rows and the section on ignored
    // sequences.
    auto const empty = writeMarkdownReport(RunResult { .suiteName = "esctest" });
    EXPECT_EQ(empty,
              "### Suite: `esctest`\n\n"
              "**0 passed, 0 failed, 0 skipped** out of 0 scenarios.\n\n"
              "| Scenario | Kind | Outcome | Notes |\n"
              "|---|---|---|---|\n"
              "\n### Ignored sequences (0)\n\n"
              "None. Every sequence the suite sent was honoured.\n");

    // The backslash is doubled and the bar gets one of its own, so \| becomes \\\|. A carriage
    // return with its line feed gives one break, not two.
    EXPECT_EQ(markdownCellText("a|b\\|c\r\nd\ne"), "a\\|b\\\\\\|c<br>d<br>e");
}

TEST(Reports, EsctestCountsAndFailingTests)
{
    auto esctest = result("esctest.all", ScenarioKind::SelfChecking, true, "esctest: every test module");
    esctest.passed = 517;
    esctest.knownBugs = 36;
    esctest.failed = 2;
    esctest.failingTests = { "A.known", "B.new" };
    // A.known is in the ratchet and B.new is not, so B.new alone makes the scenario fail. A.known
    // still fails, so the report has no stale section.
    auto const run = RunResult { .suiteName = "esctest", .results = { esctest }, .knownFailures = { "A.known" } };
    EXPECT_EQ(writeTextReport(run),
              "Conformance suite: esctest\n\n"
              "  FAIL  esctest.all                      esctest: every test module\n"
              "        517 passed, 36 known bugs, 2 failed\n"
              "        [known] A.known\n"
              "        [NEW! ] B.new\n"
              "\nIgnored sequences: 0\n");
}

TEST(FailureSummary, NamesTheFirstFindingOfEachKindOnOneLine)
{
    // A named copy, because the lambda looks results up in it on each call. The iterator is
    // dereferenced unchecked, so the id must be one of those in mixedRun.
    auto mixed = mixedRun().results;
    auto const summary = [&](std::string_view id) {
        return failureSummary(*std::ranges::find(mixed, id, &ScenarioResult::id));
    };
    // Only the file name of the golden is kept; its directory and the diff are left out.
    EXPECT_EQ(summary("vttest.01.cursor-movements"), "golden mismatch at x.step00.dump");
    // The passing check is passed over and the new diagnostic is not mentioned. The escape byte is
    // written as ESC and the carriage return by its hexadecimal value.
    EXPECT_EQ(summary("vttest.06.terminal-reports"), "self-check \"Reply Not expected\"; unanswered query ESC[c<0x0D>");
    EXPECT_EQ(summary("vttest.11.2.2.vt320-cursor"), "silent for 10000ms after 2 step(s) -- blocked. Screen was:");

    auto several = result("vttest.02.screen-features", ScenarioKind::Visual, true);
    // A missing golden and a differing one share a single count. The first entry chooses the
    // wording, so the differing file appears only as "1 more".
    several.goldenMismatches = { "no golden yet at /g/vttest.02.step03.dump \u2014 run with --bless to record one", "g/y.step04.dump\n@@" };
    several.unansweredQueries = { { "\x1b[0c", "", 2 }, { "\x1b[6n", "", 8 } };
    // The unanswered query comes before the golden, whatever order the fields were filled in.
    EXPECT_EQ(failureSummary(several), "unanswered query ESC[0c (and 1 more); no golden for vttest.02.step03.dump (and 1 more)");

    auto esctest = result("esctest.all", ScenarioKind::SelfChecking, true);
    esctest.failingTests = { "A.b", "C.d", "E.f" };
    EXPECT_EQ(failureSummary(esctest), "failing test A.b (and 2 more)");
    // With the failing tests gone, the verdict note is the only finding left to name.
    esctest.failingTests.clear();
    esctest.verdictNote = "esctest printed no verdict";
    EXPECT_EQ(failureSummary(esctest), "esctest printed no verdict");
}
