/*
 * Drives the application in-process, from argument words to exit code and captured output, with a
 * map in place of the process environment. Help, version, license and command line errors need
 * nothing more. Suite runs also get a session factory, which either fails the test when called or
 * plays a script, so no real test program starts. Tests that record golden files run several times
 * over one scratch directory, and later runs depend on what earlier ones wrote there.
 */
#include "FakeSession.h"

#include <kestrane/ConformanceApp.h>
#include <kestrane/GoldenFiles.h>
#include <kestrane/Ratchet.h>

#include <core/cli/HelpText.h>
#include <core/tests/CliTestSupport.h>
#include <core/tests/LogStateGuard.h>
#include <core/tests/ScratchDirectory.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using core::cli::testing::CapturedOutput;
using core::cli::testing::MapEnvironment;
using core::cli::testing::withoutSgr;
using kestrane::testing::FakeSessions;
using kestrane::testing::SessionScript;

namespace
{

struct Outcome
{
    // 0 for success, 1 for a failure or a refused command line, 77 for a skipped run; a linked
    // handler's return value also arrives here unchanged.
    int exitCode;
    std::string out;
    std::string err;
};

// Puts the program name in front, where argv[0] belongs, so callers list just the arguments. The
// same application may be passed again to see what a second parse does to it.
Outcome run(kestrane::ConformanceApp& app, std::vector<char const*> words)
{
    words.insert(words.begin(), "kestrane-run");
    // Must exist before app.run to catch its output, and its texts are read while it still lives.
    auto const captured = CapturedOutput {};
    auto const exitCode = app.run(static_cast<int>(words.size()), words.data());
    return { exitCode, captured.out(), captured.err() };
}

// Builds a fresh application with an empty environment map for each call, so no parse result
// carries over from an earlier one.
Outcome run(std::vector<char const*> words)
{
    auto const environment = MapEnvironment {};
    auto app = kestrane::ConformanceApp { environment };
    return run(app, std::move(words));
}

// Binary mode keeps line endings as they are in the file. A file that cannot be opened yields an
// empty string instead of an error.
std::string readTestFile(std::string const& name)
{
    auto stream = std::ifstream(std::string(KESTRANE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    auto text = std::ostringstream {};
    text << stream.rdbuf();
    return text.str();
}

// GoogleTest builds a new fixture for each test, so the guard spans one test and nothing more.
class ConformanceAppTest: public ::testing::Test
{
    core::log::LogStateGuard _logState; // run() switches console logging on
};

} // namespace

TEST_F(ConformanceAppTest, HelpIsTheWholeTreeAtEightyColumns)
{
    auto const expected = readTestFile("help.txt");
    // A missing help.txt reads as empty text; stopping here points at that cause instead of
    // reporting a mismatch for both words.
    ASSERT_FALSE(expected.empty());
    for (auto const* word: { "help", "--help" })
    {
        auto const outcome = run({ word });
        EXPECT_EQ(outcome.exitCode, 0) << word;
        EXPECT_EQ(outcome.out, expected) << word;
        EXPECT_EQ(outcome.err, "") << word;
    }
}

// With its SGR sequences stripped, the coloured text must equal the plain help file exactly, so
// colour may not move a column or a line break. The last expectation then pins the escapes
// themselves on one option line.
TEST_F(ConformanceAppTest, ColouredHelpKeepsTheLayout)
{
    auto const environment = MapEnvironment {};
    auto const app = kestrane::ConformanceApp { environment };
    auto const coloured = core::cli::helpText(app.parameterDefinition(), core::cli::HelpDisplayStyle {}, 80);
    EXPECT_EQ(withoutSgr(coloured), readTestFile("help.txt"));
    EXPECT_NE(coloured.find("            \x1b[37;1m[\x1b[m\x1b[37msuite\x1b[m \x1b[36mSTRING\x1b[m\x1b[37;1m]\x1b[m"
                            "           \x1b[38mWhich suite to run.\x1b[m \x1b[37;1m[\x1b[mdefault: "
                            "\x1b[36mvttest\x1b[m\x1b[37;1m]\x1b[m\n"),
              std::string::npos);
}

TEST_F(ConformanceAppTest, VersionAndLicense)
{
    auto const version = run({ "version" });
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "Velmark VT conformance harness 0.1.0\n\n");

    auto const license = run({ "license" });
    EXPECT_EQ(license.exitCode, 0);
    EXPECT_EQ(license.out,
              "\n"
              "Velmark VT conformance harness 0.1.0\n"
              "License: Apache-2.0\n"
              "════════════════════════════════════\n"
              "\n"
              "Project │ License │ Project URL\n"
              "═╪══╪═\n");
    EXPECT_EQ(license.err, "");
}

// A refused command line gives exit code 1, nothing on standard output and a single line on
// standard error. An unexpected word is quoted as typed, dashes and value included, while a bad or
// absent value is reported under the bare option name.
TEST_F(ConformanceAppTest, CommandLineErrorsAreReportedUnderTheApplicationName)
{
    struct Case
    {
        std::vector<char const*> words;
        std::string err;
    };
    // The first word that fits nowhere is the one reported: in "run --markdown a --jobs 4", "a" is
    // taken as the value of markdown, so the message names "--jobs" and not "4". Options of run
    // are unknown before the word run, and no words at all give the usage error.
    auto const cases = std::vector<Case> {
        { { "run", "--bless=maybe" }, R"(kestrane: Option "bless" expects a boolean, not "maybe".)" "\n" },
        { { "run", "--suite" }, R"(kestrane: Option "suite" expects a value.)" "\n" },
        { { "run", "--markdown", "a", "--jobs", "4" }, R"(kestrane: Unexpected argument "--jobs".)" "\n" },
        { { "run", "--bless", "run" }, R"(kestrane: Unexpected argument "run".)" "\n" },
        { { "--suite", "esctest", "run" }, R"(kestrane: Unexpected argument "--suite".)" "\n" },
        { { "-help" }, R"(kestrane: Unexpected argument "-help".)" "\n" },
        { { "help", "extra" }, R"(kestrane: Unexpected argument "extra".)" "\n" },
        { { "check" }, R"(kestrane: Unexpected argument "check".)" "\n" },
        { { "--bless=true" }, R"(kestrane: Unexpected argument "--bless=true".)" "\n" },
        { {}, "Usage error.\n" },
    };
    for (auto const& [words, err]: cases)
    {
        auto const outcome = run(words);
        auto const label = ::testing::PrintToString(words);
        EXPECT_EQ(outcome.exitCode, 1) << label;
        EXPECT_EQ(outcome.err, err) << label;
        EXPECT_EQ(outcome.out, "") << label;
    }
}

// The linked handler stands where the real run command would, and records what it reads. That
// shows the parsed values arriving with their declared types and the handler's result becoming the
// exit code.
TEST_F(ConformanceAppTest, BoundRunHandlerReadsItsOptionsAndAnExceptionBecomesExitCodeOne)
{
    auto const environment = MapEnvironment {};
    auto app = kestrane::ConformanceApp { environment };
    auto seen = std::vector<std::string> {};
    app.link("kestrane.run", [&] {
        seen = { app.value<std::string>("kestrane.run.suite"),
                 app.value<std::string>("kestrane.run.work-dir"),
                 app.value<bool>("kestrane.run.bless") ? "bless" : "-",
                 app.value<bool>("kestrane.run.skip-if-missing") ? "skip" : "-" };
        // seen is already filled at this point, so the options of the throwing run can be compared
        // too.
        if (app.value<std::string>("kestrane.run.filter") == "throw")
            throw std::runtime_error("no terminal device");
        return 77;
    });

    // Three spellings in one command line: "suite esctest" without dashes, "-bless" with one, and
    // "--work-dir=/tmp/w" joined by an equals sign. bless takes no value here; its presence alone
    // makes it true.
    auto const passed = run(app, { "run", "suite", "esctest", "-bless", "--work-dir=/tmp/w" });
    EXPECT_EQ(passed.exitCode, 77);
    EXPECT_EQ(seen, (std::vector<std::string> { "esctest", "/tmp/w", "bless", "-" }));

    // Reuses the application without suite, work-dir or bless, so a value kept from the first
    // parse would show up in seen.
    auto const failed = run(app, { "run", "--filter", "throw" });
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.err, "Unhandled error caught. no terminal device\n");
    EXPECT_EQ(seen, (std::vector<std::string> { "vttest", "", "-", "-" })); // defaults again

    auto const help = run(app, { "help" }); // the built-in commands stay bound beside run
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, readTestFile("help.txt"));
}

namespace
{
// Fails the test when a scenario would start.
kestrane::SessionFactory noSessions()
{
    // ADD_FAILURE records the failure but does not leave the function; the throw then ends the
    // call, as there is no session to return.
    return [](pty::ProcessLaunch const&, kestrane::SessionOptions const&) -> std::unique_ptr<kestrane::ScenarioSession> {
        ADD_FAILURE() << "a scenario was started";
        throw std::runtime_error("no sessions here");
    };
}
} // namespace

// Each case must end before a session is requested. An unknown suite is an error even with
// --skip-if-missing, whereas a missing program or suite gives 77 and an extra line with that
// option, and 1 without it.
TEST_F(ConformanceAppTest, RunRefusesSuitesThatCannotRun)
{
    auto const scratch = core::testing_support::ScratchDirectory {};
    // No case gets as far as starting python3, so an empty file of that name on PATH is enough.
    std::ofstream(scratch / "python3") << "";
    auto const withPython = std::map<std::string, std::string, std::less<>> { { "PATH", scratch.path().string() } };
    struct Case
    {
        std::vector<char const*> words;
        std::map<std::string, std::string, std::less<>> environment;
        int exitCode;
        std::string err;
    };
    // Kept in a named string because the last case stores a pointer into it, which must stay valid
    // until the loop is done.
    auto const suiteDir = "--suite-dir=" + scratch.path().string();
    auto const notFetched = std::string("Suite 'esctest' was not found. Fetch it first (scripts/fetch-esctest.sh), then pass --suite-dir.\n");
    auto const skipping = std::string("Skipping the conformance run.\n");
    // "VTTEST" is refused, so suite names are matched with their case. Cases with {} as
    // environment have no PATH at all.
    auto const cases = std::vector<Case> {
        { { "run", "--suite=VTTEST" }, withPython, 1, "Unknown suite: VTTEST\n" },
        { { "run", "--suite=nope", "--skip-if-missing" }, withPython, 1, "Unknown suite: nope\n" },
        { { "run" }, {}, 1, "Test program 'vttest' is not installed.\n" },
        { { "run", "--skip-if-missing" }, withPython, 77, "Test program 'vttest' is not installed.\n" + skipping },
        { { "run", "--program=/no/such/vttest", "--skip-if-missing" }, {}, 77, "Test program '/no/such/vttest' is not installed.\n" + skipping },
        { { "run", "--suite=esctest" }, withPython, 1, notFetched },
        { { "run", "--suite=esctest", "--skip-if-missing" }, withPython, 77, notFetched + skipping },
        { { "run", "--suite=esctest", suiteDir.c_str() }, {}, 1, notFetched }, // no python3 either
    };
    for (auto const& [words, variables, exitCode, err]: cases)
    {
        auto const environment = MapEnvironment(variables);
        auto app = kestrane::ConformanceApp { environment, noSessions() };
        auto const outcome = run(app, words);
        auto const label = ::testing::PrintToString(words);
        EXPECT_EQ(outcome.exitCode, exitCode) << label;
        EXPECT_EQ(outcome.err, err) << label;
        EXPECT_EQ(outcome.out, "") << label;
    }
}

// Supplies what a run needs to get past the checks for an installed program: a vttest on PATH, a
// work directory and scripted sessions. The scratch directory lives as long as the fixture, so
// files written by one runWith call are there for the next.
class ConformanceRunTest: public ConformanceAppTest
{
  protected:
    ConformanceRunTest()
    {
        std::ofstream(scratch / "vttest") << "";
        // The session shows the menu prompt, a page waiting for RETURN, and the menu prompt again.
        // The transcript holds the closing line that marks it as complete.
        sessions.scripts = { SessionScript { .reads = { { "Enter choice number" }, { "Push <RETURN>" }, { "Enter choice number" } },
                                             .transcript = "Text: That's all, folks!\n" } };
    }

    Outcome runWith(std::vector<std::string> words)
    {
        auto const environment = MapEnvironment({ { "PATH", scratch.path().string() } });
        auto app = kestrane::ConformanceApp { environment, sessions.factory() };
        words.insert(words.begin(), { "run", "--filter=vttest.01", "--work-dir=" + (scratch / "work").string() });
        // Collected only after the insert above, which may move the strings. words is a by-value
        // parameter, so the pointers stay valid throughout the run.
        auto pointers = std::vector<char const*> {};
        for (auto const& word: words)
            pointers.push_back(word.c_str());
        return run(app, pointers);
    }

    core::testing_support::ScratchDirectory scratch;
    FakeSessions sessions;
};

// The runs build on each other: the first two fail because no golden file exists, --bless records
// one, and the later runs are compared with it. Changing their order changes the expected results.
TEST_F(ConformanceRunTest, TheGateAndRecordingRuns)
{
    auto const golden = "--golden-dir=" + (scratch / "golden").string();
    auto const failing = runWith({ golden });
    EXPECT_EQ(failing.exitCode, 1) << "no golden yet";
    EXPECT_TRUE(failing.out.starts_with("Conformance suite: vttest\n\n  FAIL  vttest.01.cursor-movements")) << failing.out;
    EXPECT_EQ(failing.err, "");
    EXPECT_TRUE(sessions.records.at(0).launch.arguments.at(2).starts_with((scratch / "work").string()));
    // Without --program the launch carries the bare name; with it, the path exactly as passed.
    EXPECT_EQ(sessions.records.at(0).launch.program, "vttest");
    auto const program = (scratch / "vttest").string();
    EXPECT_EQ(runWith({ golden, "--program", program }).exitCode, 1);
    // Index 0 has to be the launch of this second run, since its program differs from the bare
    // name checked above.
    EXPECT_EQ(sessions.records.at(0).launch.program, program);

    auto const blessed = runWith({ golden, "--bless" });
    EXPECT_EQ(blessed.exitCode, 0);
    EXPECT_TRUE(blessed.out.find("  PASS  vttest.01.cursor-movements") != std::string::npos) << blessed.out;
    // Both texts stand on one line: the first two scripted reads had arrived when this step was
    // dumped, and the third, a second "Enter choice number", had not.
    EXPECT_EQ(kestrane::readWholeFile(scratch / "golden/vttest.01.cursor-movements.step01.dump"), "@dump\nEnter choice numberPush <RETURN>\n");

    auto const passing = runWith({ golden, "--markdown", (scratch / "report.md").string() });
    EXPECT_EQ(passing.exitCode, 0);
    auto markdown = kestrane::readWholeFile(scratch / "report.md");
    std::erase(markdown, '\r'); // written as text
    EXPECT_TRUE(markdown.starts_with("### Suite: `vttest`\n\n**1 passed, 0 failed, 0 skipped**")) << markdown;

    // An entry that nothing matched may belong to a scenario the filter left out: the filtered
    // run says so and passes, and its rewrite keeps the entry.
    auto const gaps = scratch / "gaps.txt";
    ASSERT_TRUE(kestrane::writeWholeFile(gaps, "unknown: CSI 9 z\n"));
    auto const filtered = runWith({ golden, "--known-gaps", gaps.string() });
    EXPECT_EQ(filtered.exitCode, 0);
    EXPECT_EQ(filtered.err,
              "This run was filtered: ratchet entries that nothing matched may belong to what did not run, so they are not judged stale.\n");
    EXPECT_EQ(runWith({ golden, "--known-gaps", gaps.string(), "--update-known-gaps" }).exitCode, 0);
    EXPECT_EQ(kestrane::readRatchet(kestrane::readWholeFile(gaps)), kestrane::RatchetEntries { "unknown: CSI 9 z" });
}

TEST_F(ConformanceRunTest, WhatCannotBeWrittenFailsTheRun)
{
    // A regular file used as a parent makes every path below it impossible to create, even for
    // root, whom missing write permission would not stop.
    ASSERT_TRUE(kestrane::writeWholeFile(scratch / "file", ""));
    auto const blessed = runWith({ "--golden-dir=" + (scratch / "file/golden").string(), "--bless" });
    EXPECT_EQ(blessed.exitCode, 1);
    EXPECT_EQ(blessed.err, "Cannot create directories '" + (scratch / "file/golden").string() + "': Not a directory\n");

    // --bless with a usable golden directory lets the scenario pass, so the exit code of 1 comes
    // from the report alone.
    auto const report = runWith({ "--golden-dir=" + (scratch / "golden").string(), "--bless", "--markdown", (scratch / "file/report.md").string() });
    EXPECT_EQ(report.exitCode, 1);
    EXPECT_EQ(report.err, "Could not write the Markdown report " + (scratch / "file/report.md").string() + ".\n");
}

// The temporary directory matters only once a run has no --work-dir: version succeeds without it,
// a run lacking the option stops with a message, and a run that names its own directory passes.
TEST_F(ConformanceRunTest, AnUnusableTemporaryDirectoryStopsOnlyARunThatNeedsIt)
{
    ASSERT_TRUE(kestrane::writeWholeFile(scratch / "file", ""));
    for (auto const& temporary: { scratch / "missing", scratch / "file" })
    {
        // Lasts for one round of the loop. The fixture made scratch before this, so its location
        // does not depend on the override.
        auto const override = core::testing_support::TemporaryDirectoryOverride { temporary };
        auto const label = temporary.string();
        auto const environment = MapEnvironment({ { "PATH", scratch.path().string() } });
        auto app = kestrane::ConformanceApp { environment, sessions.factory() };
        EXPECT_EQ(run(app, { "version" }).exitCode, 0) << label;

        auto const withoutWorkDirectory = run(app, { "run", "--filter=vttest.01" });
        EXPECT_EQ(withoutWorkDirectory.exitCode, 1) << label;
        auto const& err = withoutWorkDirectory.err;
        auto const says = [&](std::errc reason) {
            return err.ends_with(" cannot hold the work directory: " + std::make_error_code(reason).message() + ". Pass --work-dir to choose one.\n");
        };
        // Start and end are matched separately because the path between them may be absent, and
        // either reason is accepted since the standard library decides which one it reports.
        EXPECT_TRUE(err.starts_with("The temporary directory") && (says(std::errc::no_such_file_or_directory) || says(std::errc::not_a_directory)))
            << err;
        // The run has to stop before it launches anything; a started session would have left a
        // record.
        EXPECT_TRUE(sessions.records.empty()) << label;

        EXPECT_EQ(runWith({ "--golden-dir=" + (scratch / "golden").string(), "--bless" }).exitCode, 0) << label;
        // Drops the launch of the run above, so the emptiness check in the next round speaks of
        // that round alone.
        sessions.records.clear();
    }
}
