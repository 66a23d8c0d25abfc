#include <core/cli/HelpText.h>
#include <core/tests/CliTestSupport.h>
#include <core/tests/LogStateGuard.h>
#include <kestrane/ConformanceApp.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using core::cli::testing::CapturedOutput;
using core::cli::testing::MapEnvironment;
using core::cli::testing::withoutSgr;

namespace
{

struct Outcome
{
    int exitCode;
    std::string out;
    std::string err;
};

Outcome run(kestrane::ConformanceApp& app, std::vector<char const*> words)
{
    words.insert(words.begin(), "kestrane-run");
    auto const captured = CapturedOutput {};
    auto const exitCode = app.run(static_cast<int>(words.size()), words.data());
    return { exitCode, captured.out(), captured.err() };
}

Outcome run(std::vector<char const*> words)
{
    auto const environment = MapEnvironment {};
    auto app = kestrane::ConformanceApp { environment };
    return run(app, std::move(words));
}

std::string readTestFile(std::string const& name)
{
    auto stream = std::ifstream(std::string(KESTRANE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    auto text = std::ostringstream {};
    text << stream.rdbuf();
    return text.str();
}

class ConformanceAppTest: public ::testing::Test
{
    core::log::LogStateGuard _logState; // run() switches console logging on
};

} // namespace

TEST_F(ConformanceAppTest, HelpIsTheWholeTreeAtEightyColumns)
{
    auto const expected = readTestFile("help.txt");
    ASSERT_FALSE(expected.empty());
    for (auto const* word: { "help", "--help" })
    {
        auto const outcome = run({ word });
        EXPECT_EQ(outcome.exitCode, 0) << word;
        EXPECT_EQ(outcome.out, expected) << word;
        EXPECT_EQ(outcome.err, "") << word;
    }
}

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

TEST_F(ConformanceAppTest, CommandLineErrorsAreReportedUnderTheApplicationName)
{
    struct Case
    {
        std::vector<char const*> words;
        std::string err;
    };
    auto const cases = std::vector<Case> {
        { { "run", "--bless=maybe" }, R"(kestrane: Option "bless" expects a boolean, not "maybe".)" "\n" },
        { { "run", "--suite" }, R"(kestrane: Option "suite" expects a value.)" "\n" },
        { { "run", "--filter=" }, "Usage error.\n" }, // an empty text is a value; run is not bound
        { { "run", "--markdown", "a", "--jobs", "4" }, R"(kestrane: Unexpected argument "--jobs".)" "\n" },
        { { "run", "--bless", "run" }, R"(kestrane: Unexpected argument "run".)" "\n" },
        { { "--suite", "esctest", "run" }, R"(kestrane: Unexpected argument "--suite".)" "\n" },
        { { "-help" }, R"(kestrane: Unexpected argument "-help".)" "\n" },
        { { "help", "extra" }, R"(kestrane: Unexpected argument "extra".)" "\n" },
        { { "check" }, R"(kestrane: Unexpected argument "check".)" "\n" },
        { { "--bless=true" }, R"(kestrane: Unexpected argument "--bless=true".)" "\n" },
        { {}, "Usage error.\n" },
        { { "run" }, "Usage error.\n" },
        { { "run", "--suite=esctest", "--skip-if-missing" }, "Usage error.\n" },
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
        if (app.value<std::string>("kestrane.run.filter") == "throw")
            throw std::runtime_error("no terminal device");
        return 77;
    });

    auto const passed = run(app, { "run", "suite", "esctest", "-bless", "--work-dir=/tmp/w" });
    EXPECT_EQ(passed.exitCode, 77);
    EXPECT_EQ(seen, (std::vector<std::string> { "esctest", "/tmp/w", "bless", "-" }));

    auto const failed = run(app, { "run", "--filter", "throw" });
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.err, "Unhandled error caught. no terminal device\n");
    EXPECT_EQ(seen, (std::vector<std::string> { "vttest", "", "-", "-" })); // defaults again

    auto const help = run(app, { "help" }); // the built-in commands stay bound beside run
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, readTestFile("help.txt"));
}
