/*
 * Judges the findings of a run against its two ratchets and renders them as text, Markdown and
 * one-line summaries. A scenario's outcome is computed on demand from its findings and the
 * ratchets, not stored in the result, so a changed ratchet changes the outcome of the same run.
 * Whether the build fails is a separate question: it adds stale entries and excuses advisory
 * scenarios and those the failure ratchet lists by id. Diagnostics meet the known-gaps ratchet as
 * "kind: text" keys, in the verdict and in the reports alike. Nothing here modifies the run.
 */
#include <kestrane/Reports.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

namespace kestrane
{

namespace
{
    // A result without a verdict note counts as having a verdict, which includes scenarios that
    // were never asked for one. With no results at all the answer is false.
    bool anyVerdictGiven(RunResult const& run)
    {
        return std::ranges::any_of(run.results, [](ScenarioResult const& result) { return result.verdictNote.empty(); });
    }

    // Kept apart from scenarioOutcome, which says that a scenario failed but not why:
    // runFailsBuild needs to know whether an unlisted gap is among the reasons.
    bool hasNewGap(ScenarioResult const& result, RatchetEntries const& knownGaps)
    {
        return std::ranges::any_of(result.diagnostics, [&](Diagnostic const& diagnostic) { return !knownGaps.contains(diagnosticKey(diagnostic)); });
    }

    std::string_view ratchetMark(bool known)
    {
        return known ? "[known]" : "[NEW! ]";
    }

    // A code span that holds any text: a fence longer than the text's longest run of backticks,
    // and blanks inside it when the text starts or ends with a backtick.
    std::string markdownCode(std::string_view text)
    {
        auto longestRun = size_t { 0 };
        for (auto i = size_t { 0 }; i < text.size();)
        {
            // From a character that is not a backtick the run is 0, and the index must still move
            // on by one or the loop would never end. For "a``b" the runs are 0, 2 and 0, so the
            // longest is 2 and the fence gets three backticks.
            auto const end = text.find_first_not_of('`', i);
            auto const run = (end == std::string_view::npos ? text.size() : end) - i;
            longestRun = std::max(longestRun, run);
            i = run == 0 ? i + 1 : i + run;
        }
        auto const fence = std::string(longestRun + 1, '`');
        // A backtick at either edge would merge with the fence and lengthen it. Markdown drops one
        // blank from each side again, so "`x" is written as "`` `x ``" and shown as it was.
        auto const pad = !text.empty() && (text.front() == '`' || text.back() == '`') ? " " : "";
        auto code = std::string {};
        for (auto const c: text)
        {
            // A table row is split into cells before code spans are read, so a bare '|' would end
            // the cell even between backticks.
            if (c == '|')
                code += "\\|";
            else if (c == '\n' || c == '\r')
                code += ' '; // a code span cannot break a line
            else
                code += c;
        }
        return fmt::format("{0}{1}{2}{1}{0}", fence, pad, code);
    }

    // Gathers all notes that apply, not just the one that decided the outcome, and shows a dash
    // when there are none. Diagnostics are not mentioned, as the report has a table of its own for
    // them.
    std::string markdownNotes(ScenarioResult const& result, Outcome outcome, bool knownFailure)
    {
        auto notes = std::vector<std::string> {};
        if (!result.harnessMessage.empty())
            notes.push_back(result.harnessMessage);
        if (auto const failing = std::ranges::count_if(result.selfChecks, [](SelfCheck const& check) { return !check.passed; }); failing != 0)
            notes.push_back(fmt::format("{} failing self-check(s)", failing));
        if (!result.unansweredQueries.empty())
            notes.push_back(fmt::format("{} unanswered quer(y/ies)", result.unansweredQueries.size()));
        if (!result.goldenMismatches.empty())
            notes.push_back(fmt::format("{} golden mismatch(es)", result.goldenMismatches.size()));
        if (result.kind == ScenarioKind::Interactive)
            notes.emplace_back("needs real key/mouse input");
        // Being advisory comes first: a scenario that does not gate is called that even when the
        // failure ratchet lists it.
        if (outcome == Outcome::Fail && !result.gating)
            notes.emplace_back("advisory \u2014 does not gate the build");
        else if (outcome == Outcome::Fail && knownFailure)
            notes.emplace_back("known failure \u2014 listed in the failure ratchet");
        auto joined = std::string {};
        for (auto const& note: notes)
        {
            // Comparing addresses finds the first note by position, so a later note with the same
            // text still gets its separator.
            if (&note != &notes.front())
                joined += "; ";
            joined += note;
        }
        // Escaping the joined text once covers the harness message too, which may hold a whole
        // screen of lines and would otherwise break the table row.
        return joined.empty() ? "\u2014" : markdownCellText(joined);
    }
} // namespace

std::string_view outcomeName(Outcome outcome) noexcept
{
    switch (outcome)
    {
        case Outcome::Pass: return "PASS";
        case Outcome::Fail: return "FAIL";
        case Outcome::Skip: return "SKIP";
    }
    // Reached only by a value outside the enumerators, since each of them returns above. Leaving
    // out a default case lets the compiler warn when an enumerator is added.
    return "?";
}

std::string_view scenarioKindName(ScenarioKind kind) noexcept
{
    switch (kind)
    {
        case ScenarioKind::SelfChecking: return "self-checking";
        case ScenarioKind::Visual: return "visual";
        case ScenarioKind::Interactive: return "interactive";
    }
    return "?";
}

std::string_view diagnosticKindName(DiagnosticKind kind) noexcept
{
    switch (kind)
    {
        case DiagnosticKind::Unknown: return "unknown";
        case DiagnosticKind::Unsupported: return "unsupported";
        case DiagnosticKind::Invalid: return "invalid";
        case DiagnosticKind::ParserError: return "parser-error";
    }
    return "?";
}

std::string diagnosticKey(Diagnostic const& diagnostic)
{
    // Known-gaps files hold this exact text, so changing the format or a kind name turns each
    // listed gap into a new one and its old entry into a stale one.
    return fmt::format("{}: {}", diagnosticKindName(diagnostic.kind), diagnostic.text);
}

Outcome scenarioOutcome(ScenarioResult const& result, RatchetEntries const& knownGaps, RatchetEntries const& knownFailures)
{
    // The order matters here: an interactive scenario is skipped whatever else was found, while
    // the remaining checks each lead to a failure and could change places.
    if (result.kind == ScenarioKind::Interactive)
        return Outcome::Skip;
    if (!result.harnessMessage.empty())
        return Outcome::Fail;
    if (std::ranges::any_of(result.selfChecks, [](SelfCheck const& check) { return !check.passed; }))
        return Outcome::Fail;
    if (!result.unansweredQueries.empty() || !result.goldenMismatches.empty())
        return Outcome::Fail;
    // A missing verdict fails the scenario only when no test was counted either. With a note and,
    // say, 12 passed, the decision falls to the failing tests and the diagnostics below.
    if (!result.verdictNote.empty() && result.passed == 0 && result.knownBugs == 0 && result.failed == 0)
        return Outcome::Fail;
    // Only a test name the ratchet does not hold counts against the scenario. When the ratchet
    // lists scenario ids instead, a listed scenario still comes out as failed here, and
    // runFailsBuild is what excuses it.
    if (std::ranges::any_of(result.failingTests, [&](std::string const& test) { return !knownFailures.contains(test); }))
        return Outcome::Fail;
    if (std::ranges::any_of(result.diagnostics, [&](Diagnostic const& diagnostic) { return !knownGaps.contains(diagnosticKey(diagnostic)); }))
        return Outcome::Fail;
    return Outcome::Pass;
}

std::vector<Diagnostic> collectDiagnostics(RunResult const& run)
{
    auto collected = std::vector<Diagnostic> {};
    for (auto const& result: run.results)
    {
        for (auto const& diagnostic: result.diagnostics)
        {
            // The count is left out of the comparison because it is what gets added up: the same
            // sequence seen 2 times in one scenario and 3 times in another becomes one entry with
            // a count of 5.
            auto const seen = std::ranges::find_if(collected, [&](Diagnostic const& other) {
                return other.kind == diagnostic.kind && other.text == diagnostic.text;
            });
            if (seen != collected.end())
                seen->count += diagnostic.count;
            else
                collected.push_back(diagnostic);
        }
    }
    // Kinds sort in the order of their enumerators, not by name. The order does not depend on
    // which scenario ran first, so reports of equal findings list them alike.
    std::ranges::sort(collected, {}, [](Diagnostic const& diagnostic) { return std::tie(diagnostic.kind, diagnostic.text); });
    return collected;
}

std::vector<std::string> staleGaps(RunResult const& run)
{
    // An entry with no match may belong to something the filter left out, so a filtered run calls
    // no gap stale.
    if (run.filtered)
        return {};
    auto observed = RatchetEntries {};
    for (auto const& diagnostic: collectDiagnostics(run))
        observed.insert(diagnosticKey(diagnostic));
    auto stale = std::vector<std::string> {};
    std::ranges::copy_if(run.knownGaps, std::back_inserter(stale), [&](std::string const& entry) { return !observed.contains(entry); });
    return stale;
}

std::vector<std::string> staleFailures(RunResult const& run)
{
    if (run.failuresNameScenarios)
    {
        // An entry is stale once its scenario ran without failing; one that names no scenario
        // of a whole run names none at all.
        auto stale = std::vector<std::string> {};
        for (auto const& entry: run.knownFailures)
        {
            // Three cases: a scenario that ran and did not fail makes its entry stale, even in a
            // filtered run; one that ran and failed keeps it; one without a result makes it stale
            // only when the run was whole. Skipped counts as not failing.
            auto const result = std::ranges::find(run.results, entry, &ScenarioResult::id);
            auto const failing = result != run.results.end() && scenarioOutcome(*result, run.knownGaps, run.knownFailures) == Outcome::Fail;
            if (result != run.results.end() ? !failing : !run.filtered)
                stale.push_back(entry);
        }
        return stale;
    }
    if (run.filtered)
        return {};
    // Every failing test is collected, listed or not, so an entry stays current for as long as its
    // test fails in some scenario.
    auto observed = RatchetEntries {};
    for (auto const& result: run.results)
        observed.insert(result.failingTests.begin(), result.failingTests.end());
    auto stale = std::vector<std::string> {};
    std::ranges::copy_if(run.knownFailures, std::back_inserter(stale), [&](std::string const& entry) { return !observed.contains(entry); });
    return stale;
}

bool runFailsBuild(RunResult const& run)
{
    if (!staleGaps(run).empty())
        return true;
    // Without a verdict there are no failing test names, and each entry would look stale although
    // nothing was learned about it. One result with a verdict is enough to apply the check.
    if (anyVerdictGiven(run) && !staleFailures(run).empty())
        return true;
    // Being listed by id excuses a scenario's failure but not a new gap: the scenario still fails
    // the build when it shows a diagnostic that the known-gaps ratchet lacks. In a suite whose
    // ratchet names tests, nothing is excused here, because scenarioOutcome has already passed
    // over the listed tests.
    return std::ranges::any_of(run.results, [&](ScenarioResult const& result) {
        if (!result.gating || scenarioOutcome(result, run.knownGaps, run.knownFailures) != Outcome::Fail)
            return false;
        return !knownFailingScenario(result, run) || hasNewGap(result, run.knownGaps);
    });
}

bool knownFailingScenario(ScenarioResult const& result, RunResult const& run)
{
    // In a suite whose ratchet names tests, an entry that happens to equal a scenario id must not
    // excuse that scenario, hence the check of the flag first.
    return run.failuresNameScenarios && run.knownFailures.contains(result.id);
}

// The result becomes a note in the failure ratchet, so it is kept to the first item of each kind
// and a count of the rest: three failing self-checks give the first one's text and "(and 2 more)".
// Diagnostics are not covered, so a scenario that fails only on a new gap yields an empty summary,
// which writeRatchet leaves out.
std::string failureSummary(ScenarioResult const& result)
{
    auto items = std::vector<std::string> {};
    auto const more = [](size_t count) { return count > 1 ? fmt::format(" (and {} more)", count - 1) : std::string {}; };
    // The screen dump that many harness messages carry starts after a line break, so cutting there
    // keeps the reason and drops the dump.
    if (!result.harnessMessage.empty())
        items.push_back(result.harnessMessage.substr(0, result.harnessMessage.find('\n')));
    if (!result.verdictNote.empty())
        items.push_back(result.verdictNote);
    auto failing = std::vector<SelfCheck const*> {};
    for (auto const& check: result.selfChecks)
        if (!check.passed)
            failing.push_back(&check);
    if (!failing.empty())
        items.push_back(fmt::format("self-check \"{}\"{}", failing.front()->text, more(failing.size())));
    if (!result.unansweredQueries.empty())
        items.push_back(fmt::format("unanswered query {}{}",
                                    renderSequenceNotation(result.unansweredQueries.front().query),
                                    more(result.unansweredQueries.size())));
    if (!result.goldenMismatches.empty())
    {
        // "no golden yet at PATH — ..." or "PATH" and the diff: name the dump either way.
        auto const& first = result.goldenMismatches.front();
        // For "no golden yet at /g/a.txt — ..." the prefix is 17 characters long, and the text
        // from there up to the dash is the path. If the dash were missing, the length would exceed
        // what is left and `substr` would take the rest. Only the file name goes into the summary,
        // so it does not vary with the golden directory.
        auto line = std::string_view(first).substr(0, first.find('\n'));
        constexpr auto NoGolden = std::string_view("no golden yet at ");
        auto const missing = line.starts_with(NoGolden);
        if (missing)
            line = line.substr(NoGolden.size(), line.find(" \u2014 ") - NoGolden.size());
        items.push_back(fmt::format("{} {}{}",
                                    missing ? "no golden for" : "golden mismatch at",
                                    std::filesystem::path(line).filename().string(),
                                    more(result.goldenMismatches.size())));
    }
    if (!result.failingTests.empty())
        items.push_back(fmt::format("failing test {}{}", result.failingTests.front(), more(result.failingTests.size())));
    auto summary = std::string {};
    for (auto const& item: items)
        summary += (summary.empty() ? "" : "; ") + item;
    return summary;
}

std::string writeTextReport(RunResult const& run)
{
    auto out = fmt::memory_buffer {};
    // The format string keeps its argument types, so a mismatch between placeholders and arguments
    // fails to compile.
    auto append = [&out]<typename... Args>(fmt::format_string<Args...> format, Args&&... args) {
        fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
    };
    append("Conformance suite: {}\n\n", run.suiteName);
    for (auto const& result: run.results)
    {
        auto const outcome = scenarioOutcome(result, run.knownGaps, run.knownFailures);
        // Ids are padded to 32 columns to line up the titles; a longer id is printed whole and
        // pushes its title to the right.
        append("  {}  {:<32} {}\n", outcomeName(outcome), result.id, result.title);
        if (outcome == Outcome::Fail && !result.gating)
            append("        (advisory \u2014 reported, does not gate the build)\n");
        else if (outcome == Outcome::Fail && knownFailingScenario(result, run))
            append("        (known failure \u2014 listed in the failure ratchet)\n");
        if (!result.harnessMessage.empty())
            append("        ! {}\n", result.harnessMessage);
        for (auto const& check: result.selfChecks)
            if (!check.passed)
                append("        - {}\n", check.text);
        for (auto const& query: result.unansweredQueries)
            append("        - unanswered query: {}\n", renderSequenceNotation(query.query));
        for (auto const& mismatch: result.goldenMismatches)
            append("        - golden mismatch:\n{}\n", mismatch);
        // The note replaces the counts, and three zeros are left out, as they are what a scenario
        // without counted tests has.
        if (!result.verdictNote.empty())
            append("        ! {}\n", result.verdictNote);
        else if (result.passed != 0 || result.knownBugs != 0 || result.failed != 0)
            append("        {} passed, {} known bugs, {} failed\n", result.passed, result.knownBugs, result.failed);
        for (auto const& test: result.failingTests)
            append("        {} {}\n", ratchetMark(run.knownFailures.contains(test)), test);
    }
    // The same two conditions as in runFailsBuild, so the section appears just when stale failures
    // fail the build.
    if (auto const stale = staleFailures(run); !stale.empty() && anyVerdictGiven(run))
    {
        append("\nStale failure-ratchet entries ({}) \u2014 these tests now pass; remove them:\n", stale.size());
        for (auto const& entry: stale)
            append("  {}\n", entry);
    }
    auto const diagnostics = collectDiagnostics(run);
    // This number counts distinct sequences; how often each occurred follows in its own line as
    // "(x5)".
    append("\nIgnored sequences: {}\n", diagnostics.size());
    for (auto const& diagnostic: diagnostics)
    {
        auto const key = diagnosticKey(diagnostic);
        append("  {} {} (x{})\n", ratchetMark(run.knownGaps.contains(key)), key, diagnostic.count);
    }
    if (auto const stale = staleGaps(run); !stale.empty())
    {
        append("\nStale ratchet entries ({}) \u2014 these gaps appear fixed; remove them:\n", stale.size());
        for (auto const& entry: stale)
            append("  {}\n", entry);
    }
    return fmt::to_string(out);
}

std::string writeMarkdownReport(RunResult const& run)
{
    // Judged once and kept in the order of the results, so the totals above the table and the
    // rows, which look up their outcome by index, cannot disagree.
    auto outcomes = std::vector<Outcome> {};
    for (auto const& result: run.results)
        outcomes.push_back(scenarioOutcome(result, run.knownGaps, run.knownFailures));
    auto const count = [&](Outcome wanted) { return std::ranges::count(outcomes, wanted); };

    auto out = fmt::memory_buffer {};
    auto append = [&out]<typename... Args>(fmt::format_string<Args...> format, Args&&... args) {
        fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
    };
    append("### Suite: {}\n\n", markdownCode(run.suiteName));
    append("**{} passed, {} failed, {} skipped** out of {} scenarios.\n\n",
           count(Outcome::Pass),
           count(Outcome::Fail),
           count(Outcome::Skip),
           run.results.size());
    append("| Scenario | Kind | Outcome | Notes |\n");
    append("|---|---|---|---|\n");
    for (auto i = size_t { 0 }; i < run.results.size(); ++i)
    {
        auto const& result = run.results[i];
        append("| {} | {} | {} | {} |\n",
               markdownCode(result.id),
               scenarioKindName(result.kind),
               outcomeName(outcomes[i]),
               markdownNotes(result, outcomes[i], knownFailingScenario(result, run)));
    }
    auto const diagnostics = collectDiagnostics(run);
    append("\n### Ignored sequences ({})\n\n", diagnostics.size());
    // Returns before the table header, which would otherwise stand above no rows.
    if (diagnostics.empty())
    {
        append("None. Every sequence the suite sent was honoured.\n");
        return fmt::to_string(out);
    }
    append("| Kind | Sequence | Occurrences | Ratcheted |\n");
    append("|---|---|---|---|\n");
    for (auto const& diagnostic: diagnostics)
    {
        // The bold "no" marks a gap that the ratchet does not list, the counterpart of the "[NEW!
        // ]" mark in the text report.
        append("| {} | {} | {} | {} |\n",
               diagnosticKindName(diagnostic.kind),
               markdownCode(diagnostic.text),
               diagnostic.count,
               run.knownGaps.contains(diagnosticKey(diagnostic)) ? "yes" : "**no**");
    }
    return fmt::to_string(out);
}

std::string markdownCellText(std::string_view text)
{
    auto cell = std::string {};
    cell.reserve(text.size());
    for (auto i = size_t { 0 }; i < text.size(); ++i)
    {
        switch (text[i])
        {
            // The text's own backslashes are doubled so that they cannot pair with what follows.
            // Without this, a backslash before '|' would turn into an escaped backslash and a bare
            // '|', which ends the cell.
            case '\\': cell += "\\\\"; break;
            case '|': cell += "\\|"; break;
            case '\r':
                // Skips the line feed of a pair, so "a\r\nb" becomes "a<br>b" with one break; a
                // lone carriage return is a break as well.
                if (i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
                cell += "<br>";
                break;
            case '\n': cell += "<br>"; break;
            default: cell += text[i];
        }
    }
    return cell;
}

} // namespace kestrane
