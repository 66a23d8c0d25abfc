#include <kestrane/ConformanceApp.h>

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

    core::cli::Option flagOption(std::string_view name, std::string_view helpText)
    {
        return core::cli::Option { .name = name, .value = false, .helpText = helpText };
    }

} // namespace

ConformanceApp::ConformanceApp(core::Environment const& environment):
    core::cli::App(environment, "kestrane", "Velmark VT conformance harness", "0.1.0", "Apache-2.0")
{
}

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
