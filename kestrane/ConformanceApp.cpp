/*
 * Implements the command line of a terminal conformance harness. parameterDefinition() declares
 * the options, and the constructor links the run command to runCommand(), which reads them back by
 * name. That method fills a RunConfiguration, makes sure the suite can be run, settles the work
 * directory, runs the scenarios through the session factory and prints the report. Its exit code
 * tells failure, skip and success apart, with messages on standard error and the report on
 * standard output.
 */
#include <kestrane/ConformanceApp.h>
#include <kestrane/PtySession.h>
#include <kestrane/Reports.h>
#include <kestrane/RunConfiguration.h>
#include <kestrane/Runner.h>
#include <kestrane/Suite.h>
#include <kestrane/WorkDirectory.h>

#include <core/platform/TextConversion.h>

#include <fmt/format.h>

#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

using namespace std::string_literals;

namespace kestrane
{

namespace
{

    core::cli::Option textOption(std::string_view name, std::string defaultValue, std::string_view helpText)
    {
        return core::cli::Option { .name = name, .value = std::move(defaultValue), .helpText = helpText };
    }

    // The default false makes an absent flag read as off. Its bool type has to agree with the type
    // that runCommand() asks value() for.
    core::cli::Option flagOption(std::string_view name, std::string_view helpText)
    {
        return core::cli::Option { .name = name, .value = false, .helpText = helpText };
    }

    // The help text of skip-if-missing spells out this number, so the two must change together.
    constexpr int SkipExitCode = 77;

    void writeToStandardError(std::string_view text)
    {
        std::cerr << text;
        std::cerr.flush();
    }
} // namespace

// Uses real pseudo-terminal sessions; the other constructor lets the caller supply the session
// factory.
ConformanceApp::ConformanceApp(core::Environment const& environment): ConformanceApp(environment, ptySessions())
{
}

ConformanceApp::ConformanceApp(core::Environment const& environment, SessionFactory sessions):
    core::cli::App(environment, "kestrane", "Velmark VT conformance harness", "0.1.0", "Apache-2.0"), _sessions { std::move(sessions) }
{
    // The key is the command path from parameterDefinition(), "kestrane" and then "run". The
    // handler captures this, so the app must stay in place while it can be called.
    link("kestrane.run", [this] { return runCommand(); });
}

int ConformanceApp::runCommand()
{
    // Option names are expanded to full keys, for example "suite" to "kestrane.run.suite". A name
    // used here has to be declared in parameterDefinition() with the same type.
    auto const text = [this](std::string_view name) -> std::string const& { return value<std::string>(fmt::format("kestrane.run.{}", name)); };
    auto const flag = [this](std::string_view name) { return value<bool>(fmt::format("kestrane.run.{}", name)); };
    // An option left empty gives an empty path, which stands for not given; the work directory
    // fallback below relies on that.
    auto const path = [&](std::string_view name) {
        auto const& option = text(name);
        return option.empty() ? std::filesystem::path {} : core::cli::pathFromTrustedUtf8(option);
    };

    auto const* suite = findSuite(text("suite"));
    if (suite == nullptr)
    {
        writeToStandardError(fmt::format("Unknown suite: {}\n", text("suite")));
        return FailureExitCode;
    }

    // These fields are filled before the availability check because programAvailable() and
    // programFor() receive the configuration. The remaining ones wait until the run is known to be
    // possible.
    auto configuration = RunConfiguration {};
    configuration.program = text("program");
    configuration.bless = flag("bless");
    configuration.updateKnownGaps = flag("update-known-gaps");
    configuration.updateKnownFailures = flag("update-known-failures");
    configuration.blessCommandFiles = flag("bless-command-files");
    configuration.commandDirectory = path("command-dir");
    configuration.suiteDirectory = path("suite-dir");

    // The lookup goes through the app's own environment and is passed in as a callable.
    auto const present = [this](std::string const& program) { return programOnPath(program, environment()); };
    if (!programAvailable(*suite, configuration, present))
    {
        // A suite without a script needs an installed program, while one with a script has to be
        // fetched, so the advice differs.
        auto const message = suite->script.empty()
                                 ? fmt::format("Test program '{}' is not installed.\n", programFor(*suite, configuration))
                                 : fmt::format("Suite '{}' was not found. Fetch it first (scripts/fetch-esctest.sh), then pass --suite-dir.\n", suite->name);
        if (flag("skip-if-missing"))
        {
            writeToStandardError(message + "Skipping the conformance run.\n");
            return SkipExitCode;
        }
        writeToStandardError(message);
        return FailureExitCode;
    }

    configuration.goldenDirectory = path("golden-dir");
    configuration.knownGapsFile = path("known-gaps");
    configuration.knownFailuresFile = path("known-failures");
    // The scenario filter is assigned only when text was given, whereas the test filter is passed
    // on even when empty.
    if (auto const& filter = text("filter"); !filter.empty())
        configuration.scenarioFilter = filter;
    configuration.testFilter = text("test-filter");
    configuration.workDirectory = path("work-dir");
    if (configuration.workDirectory.empty())
    {
        // The shared temporary directory: others could have put something in its place.
        auto workDirectory = defaultWorkDirectory();
        if (!workDirectory)
        {
            writeToStandardError(workDirectory.error() + "\n");
            return FailureExitCode;
        }
        configuration.workDirectory = std::move(*workDirectory);
        // Only the default directory is claimed, and this must succeed before the run writes
        // anything there. A directory named with --work-dir is used as given.
        if (auto const claimed = claimWorkDirectory(configuration.workDirectory); !claimed)
        {
            writeToStandardError(claimed.error() + "\n");
            return FailureExitCode;
        }
    }

    auto const run = runAllScenarios(*suite, configuration, _sessions);
    std::cout << writeTextReport(run);
    // Flushing here puts the report ahead of the notices when both streams go to the same place.
    std::cout.flush();

    // A copy, so that a failed Markdown report can join the recording failures and count in the
    // same way for the exit code.
    auto unwritten = run.recordingFailures;
    if (auto const& markdown = text("markdown"); !markdown.empty())
    {
        auto const file = core::cli::pathFromTrustedUtf8(markdown);
        auto stream = std::ofstream(file, std::ios::out | std::ios::trunc);
        stream << writeMarkdownReport(run);
        // Closing first flushes the buffered text, so the check below also catches a write that
        // fails late, such as on a full disk. A file that could not be opened leaves the stream
        // failed too.
        stream.close();
        if (!stream)
            unwritten.push_back(fmt::format("Could not write the Markdown report {}.", markdown));
    }
    // Notices are only printed and do not affect the exit code, unlike the unwritten files after
    // them.
    for (auto const& notice: run.notices)
        writeToStandardError(notice + "\n");
    for (auto const& failure: unwritten)
        writeToStandardError(failure + "\n");

    // What was asked to be written and was not fails the run, recording or not.
    if (!unwritten.empty())
        return FailureExitCode;
    // A recording run succeeds whatever runFailsBuild() would say about its results, but only once
    // everything it had to write was written.
    if (configuration.records())
        return 0;
    return runFailsBuild(run) ? FailureExitCode : 0;
}

// The text options default to empty apart from suite, which falls back to "vttest", so a plain run
// needs no arguments. Renaming an option here also means changing its lookup in runCommand().
core::cli::Command ConformanceApp::parameterDefinition() const
{
    return core::cli::Command {
        .name = "kestrane",
        .helpText = "Runs a VT conformance suite against Velmark's terminal engine and reports the result.",
        .children = {
            core::cli::Command { .name = "help", .helpText = "Shows this help and exits." },
            core::cli::Command { .name = "version", .helpText = "Shows the version and exits." },
            core::cli::Command { .name = "license", .helpText = "Shows the license and exits." },
            core::cli::Command {
                .name = "run",
                .helpText = "Runs a conformance suite headlessly and reports what every oracle saw.",
                .options = {
                    textOption("suite", "vttest", "Which suite to run."),
                    textOption("program", {}, "Overrides the suite's test program (e.g. a locally built vttest)."),
                    textOption("golden-dir", {}, "Directory holding blessed screen dumps."),
                    textOption("known-gaps", {}, "The known-gap ratchet file."),
                    textOption("work-dir", {}, "Where suite transcripts are written."),
                    textOption("filter", {}, "Runs only scenarios whose id contains this text."),
                    textOption("test-filter", {}, "Runs only the suite's own tests matching this (esctest)."),
                    textOption("markdown", {}, "Also writes a Markdown report to this file."),
                    flagOption("bless", "Records the captured screens as the new goldens."),
                    flagOption("update-known-gaps", "Rewrites the ratchet from what this run observed."),
                    textOption("known-failures", {}, "The esctest failure ratchet file."),
                    flagOption("update-known-failures", "Rewrites the failure ratchet from what this run observed."),
                    textOption("suite-dir", {}, "Where a fetched suite (esctest) lives."),
                    flagOption("skip-if-missing", "Exits with 77, a skip, when the test program is not installed."),
                    textOption("command-dir", {}, "Directory holding the recorded command files a replayed scenario is driven by."),
                    flagOption("bless-command-files", "Records each replayed scenario's command file instead of replaying it."),
                },
            },
        },
    };
}

} // namespace kestrane
