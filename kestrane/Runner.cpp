/*
 * Runs the scenarios of a suite one after another, each in a session of its own, and turns what
 * each leaves behind into a result. For every scenario it builds a command line, starts the
 * session, waits for it or drives it according to the mode, stops it, and then reads the
 * diagnostics and the transcript the program wrote. After the last scenario the ratchets are
 * rewritten if asked, from the collected results. Problems are carried as text in the result or
 * the run: a harness message fails a scenario that is not interactive, while a recording failure
 * does not affect its outcome.
 */
#include <kestrane/EsctestVerdict.h>
#include <kestrane/GoldenFiles.h>
#include <kestrane/Reports.h>
#include <kestrane/Runner.h>

#include <core/platform/TextConversion.h>
#include <pty/Process.h>

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

namespace kestrane
{

namespace
{
    // The line break after the colon matters to failureSummary, which cuts a harness message at
    // its first line break and so leaves the screen out.
    std::string screenWas(ScenarioSession& session)
    {
        return fmt::format("Screen was:\n{}", session.screenText());
    }

    // Self-checks and the queries that got no reply, from a vttest transcript.
    void takeTranscriptFindings(std::string_view transcript, ScenarioResult& result)
    {
        // Self-checks replace whatever the result held, while unanswered queries are added to it.
        // A query counts as unanswered when its reply is empty.
        auto const records = parseTranscript(transcript);
        result.selfChecks = extractSelfChecks(records);
        for (auto& query: extractQueries(records))
            if (query.reply.empty())
                result.unansweredQueries.push_back(std::move(query));
    }

    bool filterExcludes(RunConfiguration const& configuration, Scenario const& scenario)
    {
        // The filter matches any part of the id, with case: "cur" keeps "cursor-1" and excludes
        // "tabs". Without a filter nothing is excluded.
        return configuration.scenarioFilter && scenario.id.find(*configuration.scenarioFilter) == std::string_view::npos;
    }

    // Whether the run left out scenarios or tests, so that what it did not observe may still hold.
    bool partialRun(Suite const& suite, RunConfiguration const& configuration)
    {
        // Judged by effect for scenarios: a filter that matches all of them leaves the run whole.
        // A test filter counts only when the suite has an option to pass it on, the same condition
        // under which runSuite adds it to the command line.
        auto const filtered = std::ranges::any_of(suite.scenarios, [&](Scenario const& scenario) { return filterExcludes(configuration, scenario); });
        return filtered || (!configuration.testFilter.empty() && !suite.testFilterOption.empty());
    }

    void rewriteRatchet(std::filesystem::path const& file, std::string_view text, std::string_view what, RunResult& run)
    {
        // A failed write becomes a message and does not end the run, so the results are still
        // reported.
        if (auto const written = writeWholeFile(file, text); !written)
            run.recordingFailures.push_back(fmt::format("Could not rewrite the {} ratchet: {}", what, written.error()));
    }

    void updateKnownGaps(Suite const& suite, RunConfiguration const& configuration, RunResult& run)
    {
        auto entries = RatchetEntries {};
        // Starts from what was observed, not from the old list, which is how a whole run drops the
        // entries that no longer occur.
        for (auto const& diagnostic: collectDiagnostics(run))
            entries.insert(diagnosticKey(diagnostic));
        if (run.filtered)
        {
            // An entry not seen may belong to a scenario that did not run.
            entries.insert(run.knownGaps.begin(), run.knownGaps.end());
            run.notices.push_back(fmt::format("Kept every entry of {} as this filtered run cannot tell which are stale; "
                                              "a run without filters removes them.",
                                              core::platform::pathToUtf8(configuration.knownGapsFile)));
        }
        auto const header = knownGapsHeader(regenerateCommand(suite, configuration, "--known-gaps", configuration.knownGapsFile, "--update-known-gaps"));
        // The text is built from the entries before they are moved into the run. The run then
        // holds the new list, so outcomes judged from here on no longer count the gaps just
        // recorded as new.
        rewriteRatchet(configuration.knownGapsFile, writeRatchet(entries, header), "known-gaps", run);
        run.knownGaps = std::move(entries);
    }

    // The failing gating scenarios, each noted with what it failed on; the entries of scenarios
    // that did not run are kept with their notes.
    void updateKnownFailingScenarios(Suite const& suite, RunConfiguration const& configuration, RunResult& run)
    {
        // Read before the file is rewritten, since the notes of entries that are kept exist
        // nowhere else.
        auto const previous = readWholeFile(configuration.knownFailuresFile);
        auto notes = readRatchetNotes(previous);
        auto entries = RatchetEntries {};
        // An entry without a result is kept only in a filtered run; in a whole run it names no
        // scenario of the suite and is dropped. Entries whose scenario ran are decided by the loop
        // below.
        for (auto const& entry: run.knownFailures)
            if (std::ranges::find(run.results, entry, &ScenarioResult::id) == run.results.end() && run.filtered)
                entries.insert(entry);
        for (auto const& result: run.results)
        {
            // The old note has to go first because `emplace` does not replace an existing one.
            // Notes left over for entries that are dropped do no harm, as writeRatchet looks notes
            // up by entry.
            notes.erase(result.id);
            // Advisory scenarios are never listed, since their failures do not fail the build
            // anyway. Being listed already does not turn a failed scenario into a passed one, so a
            // scenario that still fails keeps its entry and gets a new note.
            if (result.gating && scenarioOutcome(result, run.knownGaps, run.knownFailures) == Outcome::Fail)
            {
                entries.insert(result.id);
                notes.emplace(result.id, failureSummary(result));
            }
        }
        auto const header = knownFailingScenariosHeader(
            suite.name, regenerateCommand(suite, configuration, "--known-failures", configuration.knownFailuresFile, "--update-known-failures"));
        rewriteRatchet(configuration.knownFailuresFile, writeRatchet(entries, header, notes), "known-failures", run);
        run.knownFailures = std::move(entries);
    }

    void updateKnownFailures(Suite const& suite, RunConfiguration const& configuration, RunResult& run)
    {
        if (run.failuresNameScenarios)
        {
            updateKnownFailingScenarios(suite, configuration, run);
            return;
        }
        auto const file = core::platform::pathToUtf8(configuration.knownFailuresFile);
        // One scenario without a verdict is enough to refuse. Its failing tests are unknown, and a
        // list made without them would lose entries that still apply. Both the file and the list
        // in the run stay as they were.
        if (std::ranges::any_of(run.results, [](ScenarioResult const& result) { return !result.verdictNote.empty(); }))
        {
            run.recordingFailures.push_back(fmt::format("Not rewriting {}: the suite printed no verdict, so which tests fail is unknown.", file));
            return;
        }
        auto entries = RatchetEntries {};
        // All failing tests are taken, including those already listed, because the new list
        // replaces the old one.
        for (auto const& result: run.results)
            entries.insert(result.failingTests.begin(), result.failingTests.end());
        if (run.filtered)
        {
            entries.insert(run.knownFailures.begin(), run.knownFailures.end());
            run.notices.push_back(fmt::format("Kept every entry of {} as this filtered run cannot tell which are stale; "
                                              "a run without filters removes them.",
                                              file));
        }
        auto const header = knownFailuresHeader(
            regenerateCommand(suite, configuration, "--known-failures", configuration.knownFailuresFile, "--update-known-failures"));
        rewriteRatchet(configuration.knownFailuresFile, writeRatchet(entries, header), "known-failures", run);
        run.knownFailures = std::move(entries);
    }

    std::string millisecondsText(std::chrono::milliseconds duration)
    {
        return fmt::format("{}ms", duration.count());
    }
} // namespace

// The ratchets are loaded first, then the scenarios run in the suite's order, and files are
// rewritten last, when all findings are known. The caller gets the ratchets as they stand after an
// update, so judging the returned run uses the new lists.
RunResult runAllScenarios(Suite const& suite, RunConfiguration const& configuration, SessionFactory const& sessions)
{
    auto run = RunResult {
        .suiteName = std::string(suite.name),
        .failuresNameScenarios = failuresNameScenarios(suite),
        .filtered = partialRun(suite, configuration),
    };
    // Without a file the list stays empty, and each diagnostic then counts as a new gap.
    if (!configuration.knownGapsFile.empty())
        run.knownGaps = readRatchet(readWholeFile(configuration.knownGapsFile));
    if (!configuration.knownFailuresFile.empty())
        run.knownFailures = readRatchet(readWholeFile(configuration.knownFailuresFile));

    for (auto const& scenario: suite.scenarios)
    {
        if (filterExcludes(configuration, scenario))
            continue;
        run.results.push_back(runSuite(suite, scenario, configuration, sessions));
        // Copied, not moved, so a message stays with its scenario and also appears in the list for
        // the whole run.
        auto& failures = run.results.back().recordingFailures;
        run.recordingFailures.insert(run.recordingFailures.end(), failures.begin(), failures.end());
    }

    // Said only when there are entries it could concern. A recording run is left out here, as the
    // updates give their own notice about the entries they keep.
    if (run.filtered && !configuration.records() && !(run.knownGaps.empty() && run.knownFailures.empty()))
        run.notices.emplace_back("This run was filtered: ratchet entries that nothing matched may belong to what did not run, so they "
                                 "are not judged stale.");

    // Gaps go before failures. Updating the failures asks scenarioOutcome, which compares with the
    // known gaps, so a scenario that failed only on a gap recorded just now is not listed as
    // failing too.
    if (configuration.updateKnownGaps && !configuration.knownGapsFile.empty())
        updateKnownGaps(suite, configuration, run);
    if (configuration.updateKnownFailures && !configuration.knownFailuresFile.empty())
        updateKnownFailures(suite, configuration, run);
    return run;
}

std::filesystem::path commandFilePath(RunConfiguration const& configuration, Scenario const& scenario)
{
    // Made absolute because the child may run in another working directory than this process and
    // is handed this path as an argument.
    return std::filesystem::absolute(configuration.commandDirectory / fmt::format("{}.cmd", scenario.id));
}

// Carries one scenario from command line to result. A missing command file and a failed start
// return early with a harness message and no other findings; past that point the diagnostics and
// the transcript are read even when the wait ended badly, so the result shows what was found up to
// then. The result is not judged here.
ScenarioResult runSuite(Suite const& suite, Scenario const& scenario, RunConfiguration const& configuration, SessionFactory const& sessions)
{
    auto result = ScenarioResult::of(scenario);

    // Absolute, since the program writes it from its own working directory. A transcript from an
    // earlier run is removed first; otherwise a program that wrote nothing would be judged by the
    // old one.
    auto const transcript = std::filesystem::absolute(configuration.workDirectory / fmt::format("{}.log", scenario.id));
    auto ignored = std::error_code {};
    std::filesystem::create_directories(configuration.workDirectory, ignored);
    std::filesystem::remove(transcript, ignored);

    auto arguments = suite.defaultArguments;
    arguments.emplace_back(suite.logOption);
    arguments.push_back(core::platform::pathToUtf8(transcript));

    // A replayed scenario whose command file is being recorded is driven through its menus.
    auto const mode = scenario.mode == DriveMode::Replayed && configuration.blessCommandFiles ? DriveMode::Prompted : scenario.mode;
    if (mode == DriveMode::Replayed)
    {
        auto const commandFile = commandFilePath(configuration, scenario);
        // Checked before anything is started, and reached only when replaying: a recording run is
        // in prompted mode and does not need the file it is about to make.
        if (!std::filesystem::exists(commandFile))
        {
            result.harnessMessage =
                fmt::format("no command file at {} -- record one with --bless-command-files", core::platform::pathToUtf8(commandFile));
            return result;
        }
        arguments.emplace_back(suite.commandFileOption);
        arguments.push_back(core::platform::pathToUtf8(commandFile));
    }
    // A suite without such an option ignores the test filter, and partialRun does not count it as
    // a filter either.
    if (!configuration.testFilter.empty() && !suite.testFilterOption.empty())
    {
        arguments.emplace_back(suite.testFilterOption);
        arguments.push_back(configuration.testFilter);
    }

    // A copy, because the configuration is shared by all scenarios. The suite's page size and
    // terminal flags take the place of the defaults.
    auto options = configuration.sessionOptions;
    options.pageSize = suite.pageSize;
    options.terminalFlags = suite.terminalFlags;

    // A suite with a script runs in the suite directory, others in the work directory. Fixed TERM
    // and LC_ALL values keep the program's behaviour from depending on the environment of whoever
    // starts the run.
    auto const launch = pty::ProcessLaunch {
        .program = programFor(suite, configuration),
        .arguments = std::move(arguments),
        .workingDirectory = suite.script.empty() ? configuration.workDirectory : configuration.suiteDirectory,
        .environment = { { "TERM", "xterm-256color" }, { "LC_ALL", "C" } },
        .removedVariables = {},
    };

    auto session = sessions(launch, options);
    // Prompted scenarios start in synchronous mode, because driveScenario reads the output step by
    // step itself; in the other modes the code here only waits. An empty string means that the
    // start succeeded.
    if (auto const notice = session->start(mode == DriveMode::Prompted); !notice.empty())
    {
        // Whatever runs now is not the suite's program as configured.
        session->stop();
        result.harnessMessage = fmt::format("the test program did not start as configured: {}", notice);
        return result;
    }

    switch (mode)
    {
        case DriveMode::SelfChecking: {
            // No silence limit is given, so a suite that prints nothing for a while is not cut
            // off; only the time limit ends it. The screen is described before the session is
            // stopped and so shows where the program hung.
            if (session->waitUntilDone(configuration.timeLimit, std::nullopt) != WaitOutcome::Done)
                result.harnessMessage = fmt::format("still running after {}. {}", millisecondsText(configuration.timeLimit), screenWas(*session));
            session->stop();
            result.diagnostics = session->diagnostics();
            // Parsed after a timeout as well. The result may then hold both a harness message and
            // test counts, and the message alone makes it a failure.
            auto verdict = parseEsctestVerdict(readWholeFile(transcript));
            result.passed = verdict.passed;
            result.knownBugs = verdict.knownBugs;
            result.failed = verdict.failed;
            result.failingTests = std::move(verdict.failingTests);
            result.verdictNote = std::move(verdict.note);
            break;
        }
        case DriveMode::Replayed: {
            // A replay that has run short blocks vttest on a read nothing will answer: its silence
            // says so long before the time limit would.
            switch (session->waitUntilDone(configuration.timeLimit, configuration.sessionOptions.silenceLimit))
            {
                case WaitOutcome::Done: break;
                case WaitOutcome::TimeLimit:
                    result.harnessMessage = fmt::format("still running after {} -- the command file has most likely run short, leaving "
                                                        "vttest blocked on a read it can no longer satisfy. {}",
                                                        millisecondsText(configuration.timeLimit),
                                                        screenWas(*session));
                    break;
                case WaitOutcome::Silent:
                    result.harnessMessage = fmt::format("silent for {} while replaying -- the command file has most likely run short, "
                                                        "leaving vttest blocked on a read it can no longer satisfy. {}",
                                                        millisecondsText(configuration.sessionOptions.silenceLimit),
                                                        screenWas(*session));
                    break;
            }
            session->stop();
            result.diagnostics = session->diagnostics();
            auto const text = readWholeFile(transcript);
            // The end marker is checked only when the wait ended normally, so that the more exact
            // reason, time limit or silence, is not overwritten by its consequence, a transcript
            // cut short.
            if (result.harnessMessage.empty() && !hasEndMarker(text))
                result.harnessMessage = fmt::format("vttest did not exit cleanly, so its transcript ({}) is truncated and its verdicts "
                                                    "cannot be trusted. {}",
                                                    core::platform::pathToUtf8(transcript),
                                                    screenWas(*session));
            takeTranscriptFindings(text, result);
            break;
        }
        case DriveMode::Prompted: {
            // The driver receives the result and can add findings of its own, so the harness
            // message may already be set before the checks below.
            auto const summary = driveScenario(*session, suite, scenario, configuration, result);
            session->stop();
            result.diagnostics = session->diagnostics();
            auto const text = readWholeFile(transcript);
            takeTranscriptFindings(text, result);
            // Only a child that said goodbye or took its whole menu path has been tested.
            if (result.harnessMessage.empty() && summary.menuKeysLeft != 0 && !hasEndMarker(text))
                result.harnessMessage = fmt::format("the test program ended after {} of the {} menu answers -- it exited early or never "
                                                    "showed its menu. {}",
                                                    scenario.menuPath.size() - summary.menuKeysLeft,
                                                    scenario.menuPath.size(),
                                                    screenWas(*session));
            if (configuration.blessCommandFiles && scenario.mode == DriveMode::Replayed)
            {
                // The transcript itself is saved as the command file for later replays, so it has
                // to be complete. A cut one would leave the replay waiting for input that never
                // comes. The refusal replaces an earlier harness message, while a failed write is
                // only noted as a recording failure.
                if (hasEndMarker(text))
                {
                    if (auto const written = writeWholeFile(commandFilePath(configuration, scenario), text); !written)
                        result.recordingFailures.push_back(fmt::format("Could not record the command file of {}: {}", scenario.id, written.error()));
                }
                else
                    result.harnessMessage = fmt::format(
                        "refusing to record a command file from a run that did not exit cleanly -- its transcript is truncated. {}", screenWas(*session));
            }
            break;
        }
    }
    return result;
}

std::string shellWord(std::string_view text)
{
    constexpr std::string_view Plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:=+-,@%";
    // Text made only of these characters means the same to a shell without quotes. Empty text must
    // not take this path, as it would vanish from the command; it becomes '' below.
    if (!text.empty() && text.find_first_not_of(Plain) == std::string_view::npos)
        return std::string(text);
    // The cast matters where `char` is signed: bytes of a UTF-8 sequence would be negative, hence
    // below 0x20, and pass for control characters.
    auto const control = std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    if (!control)
    {
        auto word = std::string("'");
        // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
        // quote and opens it again: it's becomes 'it'\''s'.
        for (auto const c: text)
            word += c == '\'' ? std::string_view("'\\''") : std::string_view(&c, 1);
        return word + "'";
    }
    // ANSI-C quoting keeps a line break out of the header line the command is written into.
    auto word = std::string("$'");
    for (auto const c: text)
    {
        // Two hex digits are always written, as the shell reads at most two: a line feed followed
        // by "b" gives \x0ab, which is read as \x0a and then b. The quote and the backslash have a
        // meaning of their own in this form and get a backslash in front.
        auto const byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            word += fmt::format("\\x{:02x}", byte);
        else if (c == '\'' || c == '\\')
            word += fmt::format("\\{}", c);
        else
            word += c;
    }
    return word + "'";
}

std::string regenerateCommand(Suite const& suite,
                              RunConfiguration const& configuration,
                              std::string_view fileOption,
                              std::filesystem::path const& file,
                              std::string_view updateOption)
{
    // Builds the command shown in a ratchet's header, such as "kestrane-run run --suite=vttest
    // --known-gaps=gaps.txt --update-known-gaps". Scenario and test filters are left out, so the
    // command describes a whole run, the kind that can also remove stale entries.
    auto command = fmt::format("kestrane-run run --suite={}", shellWord(suite.name));
    // Options with an empty value were not given and are skipped. Each value goes through
    // shellWord, which keeps blanks from splitting it and the command on a single comment line.
    auto const option = [&](std::string_view name, std::string const& value) {
        if (!value.empty())
            command += fmt::format(" {}={}", name, shellWord(value));
    };
    option("--program", configuration.program);
    option("--suite-dir", core::platform::pathToUtf8(configuration.suiteDirectory));
    // Which scenarios fail depends on the goldens they are compared with.
    option("--golden-dir", core::platform::pathToUtf8(configuration.goldenDirectory));
    option("--command-dir", core::platform::pathToUtf8(configuration.commandDirectory));
    option(fileOption, core::platform::pathToUtf8(file));
    command += fmt::format(" {}", updateOption);
    return command;
}

} // namespace kestrane
