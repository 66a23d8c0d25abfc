/*
 * Tests the command-line application class from the outside: exit codes, captured output, handler
 * dispatch, construction from the environment and the logging set-up. ToolApp supplies a small
 * command tree, and most tests drive it through run(), which returns the exit code with both
 * output streams. The fixture gives each test a fresh log-state guard and an environment without
 * variables, which matters because the log categories, the sinks, the registered instance and the
 * license list are shared by the whole process. The last tests use the log functions directly,
 * without an application.
 */
#include <core/cli/App.h>
#include <core/cli/LogCommands.h>
#include <core/log/MessageBuilder.h>
#include <core/log/Sink.h>
#include <core/tests/CliTestSupport.h>
#include <core/tests/LogStateGuard.h>
#include <core/tests/ScratchDirectory.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

using namespace core::cli;
using namespace std::string_literals;
using core::cli::testing::CapturedOutput;
using core::cli::testing::MapEnvironment;

namespace
{

// The smallest concrete App: fixed title, version and license, and a name that a test can replace,
// for instance with malformed text.
class ToolApp final: public App
{
  public:
    explicit ToolApp(core::Environment const& environment, std::string name = "tool"):
        App(environment, std::move(name), "Tool title", "1.2.3", "MIT")
    {
    }

    // The tree behind the dotted names used below, such as "tool.run.deep" for a command and
    // "tool.run.level" for an option. help, version and license are declared here but get no
    // handler in this class, and the tests run the first two without linking one.
    [[nodiscard]] Command parameterDefinition() const override
    {
        return Command {
            .name = "tool",
            .helpText = "A tool.",
            .children = {
                Command { .name = "help", .helpText = "Help." },
                Command { .name = "version", .helpText = "Version." },
                Command { .name = "license", .helpText = "License." },
                Command {
                    .name = "run",
                    .helpText = "Runs.",
                    .options = { Option { .name = "level", .value = std::int32_t { 1 }, .helpText = "Level." } },
                    .children = { Command { .name = "deep", .helpText = "Deeper." } },
                    .select = CommandSelect::Explicit,
                },
                Command {
                    .name = "cfg",
                    .helpText = "Configures logging.",
                    .options = { Option { .name = "log", .value = ""s, .helpText = "Tags." },
                                 Option { .name = "log-file", .value = ""s, .helpText = "File." } },
                },
            },
        };
    }
};

struct Outcome
{
    int exitCode;
    std::string out;
    std::string err;
};

// Runs the app as if from a shell. The words are taken by value because the program name has to go
// in front of them, and the capture starts before the run so that its output is caught.
Outcome run(App& app, std::vector<char const*> words)
{
    words.insert(words.begin(), "prog");
    auto const captured = CapturedOutput {};
    auto const exitCode = app.run(static_cast<int>(words.size()), words.data());
    return { exitCode, captured.out(), captured.err() };
}

// GoogleTest builds a new fixture for each test, so the guard lives exactly as long as one test
// and its members.
class CliApp: public ::testing::Test
{
  protected:
    core::log::LogStateGuard _logState;
    MapEnvironment _environment;
};

} // namespace

TEST_F(CliApp, BuiltInCommandsAndExitCodes)
{
    auto app = ToolApp { _environment };
    auto const version = run(app, { "version" });
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "Tool title 1.2.3\n\n");

    auto const help = run(app, { "help" });
    EXPECT_EQ(help.exitCode, 0);
    // A prefix is compared, so the rest of the help text may change without breaking this test.
    EXPECT_TRUE(help.out.starts_with("A tool.\n\n  Usage:\n\n    tool help\n")) << help.out;
    EXPECT_EQ(help.out.find('\x1b'), std::string::npos); // standard output is not a terminal here

    auto const unexpected = run(app, { "run", "x" });
    EXPECT_EQ(unexpected.exitCode, 1);
    EXPECT_EQ(unexpected.err, "tool: Unexpected argument \"x\".\n");

    // The words parse, but no handler is linked to tool.run. That is a usage error on standard
    // error, with nothing on standard output.
    auto const unbound = run(app, { "run" });
    EXPECT_EQ(unbound.exitCode, 1);
    EXPECT_EQ(unbound.err, "Usage error.\n");
    EXPECT_EQ(unbound.out, "");

    // No words beyond the program name end the same way.
    EXPECT_EQ(run(app, {}).err, "Usage error.\n");
}

TEST_F(CliApp, RunKeepsArgumentsAndTheLastSuccessfulParse)
{
    auto app = ToolApp { _environment };
    // Before the first run there is no parse result, and asking for a value throws instead of
    // giving a default.
    EXPECT_FALSE(app.parseResult().has_value());
    EXPECT_THROW((void) app.value<bool>("tool"), std::out_of_range);

    run(app, { "run", "level", "5" });
    EXPECT_EQ(app.arguments(), (std::vector<std::string> { "prog", "run", "level", "5" }));
    EXPECT_EQ(app.value<std::int32_t>("tool.run.level"), 5);

    run(app, { "run", "level", "x" }); // a failed parse keeps the earlier result
    // The arguments follow the latest run even when it fails to parse, unlike the values.
    EXPECT_EQ(app.arguments(), (std::vector<std::string> { "prog", "run", "level", "x" }));
    EXPECT_EQ(app.value<std::int32_t>("tool.run.level"), 5);
    // The option holds an int32, and reading it as another type throws instead of converting.
    EXPECT_THROW((void) app.value<std::string>("tool.run.level"), std::bad_variant_access);
}

TEST_F(CliApp, DispatchRunsTheDeepestSelectedBoundCommand)
{
    auto app = ToolApp { _environment };
    auto calls = std::vector<std::string> {};
    app.link("tool.run", [&] {
        calls.push_back("run");
        return 10;
    });
    app.link("tool.run.deep", [&] {
        calls.push_back("first deep");
        return 20;
    });
    // Linking a name a second time replaces the first handler: "first deep" must not show up in
    // the calls.
    app.link("tool.run.deep", [&] {
        calls.push_back("deep");
        return 21;
    });

    // Both run and deep are on the path and both are linked, yet the deeper one alone is called
    // and its return value becomes the exit code.
    EXPECT_EQ(run(app, { "run", "deep" }).exitCode, 21);
    // An option does not count as a deeper command, so here run itself is called.
    EXPECT_EQ(run(app, { "run", "level", "2" }).exitCode, 10);
    EXPECT_EQ(calls, (std::vector<std::string> { "deep", "run" }));
}

TEST_F(CliApp, BindingErrorsAndHandlerExceptionsBecomeExitCodeOne)
{
    auto app = ToolApp { _environment };
    // The exception does not leave run(): its text goes to standard error behind a fixed opening
    // and the exit code is 1.
    app.link("tool.cfg", [] () -> int { throw std::runtime_error("handler failed"); });
    auto const thrown = run(app, { "cfg" });
    EXPECT_EQ(thrown.exitCode, 1);
    EXPECT_EQ(thrown.err, "Unhandled error caught. handler failed\n");

    app.link("tool.cfg.log", [] { return 0; }); // an option, not a command
    // tool.cfg still has its handler, but the bad link to an option now makes the run fail.
    auto const option = run(app, { "cfg" });
    EXPECT_EQ(option.exitCode, 1);
    EXPECT_TRUE(option.err.starts_with("Unhandled error caught. ")) << option.err;

    auto other = ToolApp { _environment };
    other.link("tool.absent", [] { return 0; }); // sorts before tool.help
    auto const absent = run(other, { "help" });
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_EQ(absent.err, "Unhandled error caught. invalid map<K, T> key\n");
    // The bad link is met before help prints anything, although help itself is a valid command.
    EXPECT_EQ(absent.out, "");
}

TEST_F(CliApp, ConstructionReadsLogAndRegistersTheInstance)
{
    {
        // The inner block ends this app's life, so that the check after it can see the
        // registration withdrawn.
        auto const unset = ToolApp { _environment };
        EXPECT_EQ(App::instance(), &unset);
        EXPECT_FALSE(core::log::consoleSink().enabled);
        EXPECT_FALSE(core::log::VtParserLog.disabled);
    }
    EXPECT_EQ(App::instance(), nullptr);

    // LOG set to empty text is not the same as LOG unset: the console sink is switched on, and the
    // categories are disabled except for "error".
    auto const empty = MapEnvironment { { { "LOG", "" } } };
    auto const app = ToolApp { empty };
    EXPECT_TRUE(core::log::consoleSink().enabled);
    for (auto const* category: core::log::categoryRegistry())
        EXPECT_EQ(category->disabled.load(), category->name != "error") << category->name;

    // The name has to be well-formed UTF-8, since it becomes part of a path. The byte FF can occur
    // nowhere in UTF-8.
    EXPECT_THROW(ToolApp(_environment, "bad\xff"), std::system_error);
    try
    {
        // C0 AF is an overlong form of the slash, which a strict decoder must refuse. Caught by
        // hand, because EXPECT_THROW cannot look at the code and text of the exception.
        ToolApp(_environment, "bad\xc0\xaf");
        ADD_FAILURE();
    }
    catch (std::system_error const& error)
    {
        EXPECT_EQ(error.code(), std::make_error_code(std::errc::illegal_byte_sequence));
        EXPECT_TRUE(std::string(error.what()).starts_with("pathFromTrustedUtf8")) << error.what();
    }
}

TEST_F(CliApp, LogDirectoryComesFromTheEnvironment)
{
    auto const temporary = std::filesystem::temp_directory_path();
    struct Case
    {
        std::map<std::string, std::string, std::less<>> variables;
        std::filesystem::path expected;
    };
    // The order of choice is XDG_STATE_HOME, LOCALAPPDATA, then the temporary directory. A
    // variable that is empty or not well-formed UTF-8 is passed over as if it were not set.
    auto const cases = std::vector<Case> {
        { { { "XDG_STATE_HOME", "/state" }, { "LOCALAPPDATA", "/local" } }, "/state" },
        { { { "XDG_STATE_HOME", "" }, { "LOCALAPPDATA", "/local" } }, "/local" },
        { { { "XDG_STATE_HOME", "/st\xff" }, { "LOCALAPPDATA", "/local" } }, "/local" },
        { { { "LOCALAPPDATA", "" } }, temporary },
        { {}, temporary },
    };
    for (auto const& [variables, expected]: cases)
    {
        auto const environment = MapEnvironment { variables };
        EXPECT_EQ(defaultLogDirectory(environment), expected);
        // The app puts its own name below the default directory, which keeps the logs of different
        // programs apart.
        EXPECT_EQ(ToolApp(environment).logDirectory(), expected / "tool");
    }
}

TEST_F(CliApp, AnUnusableTemporaryDirectoryLeavesNoLogDirectoryAndTheCommandsRun)
{
    auto const scratch = core::testing_support::ScratchDirectory {};
    // An empty regular file, so that one of the two cases is a path that exists but is no
    // directory.
    std::ofstream(scratch / "file") << "";
    for (auto const& temporary: { scratch / "missing", scratch / "file" })
    {
        // Lives for one pass of the loop and covers both the direct call and the constructors
        // below.
        auto const override = core::testing_support::TemporaryDirectoryOverride { temporary };
        EXPECT_EQ(defaultLogDirectory(_environment), std::filesystem::path {}) << temporary;
        auto app = ToolApp { _environment };
        // The name is not appended to an empty default: a bare "tool" would be a path relative to
        // the working directory.
        EXPECT_EQ(app.logDirectory(), std::filesystem::path {}) << temporary;
        // A missing log directory must not stop commands that have no need of one.
        auto const version = run(app, { "version" });
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.out, "Tool title 1.2.3\n\n");
        // A set variable still wins.
        auto const state = MapEnvironment({ { "XDG_STATE_HOME", std::string("/state") } });
        EXPECT_EQ(ToolApp(state).logDirectory(), std::filesystem::path("/state") / "tool");
    }
}

TEST_F(CliApp, LicenseTableRightJustifiesItsColumns)
{
    auto const app = ToolApp { _environment };
    // The list is shared by the process, so it is filled here and cleared again below, before the
    // comparison.
    projectLicenses() = { { "fmt", "MIT", "https://fmt.dev" }, { "googletest", "BSD-3-Clause", "https://g.dev" } };
    auto const captured = CapturedOutput {};
    EXPECT_EQ(app.licenseCommand(), 0);
    projectLicenses().clear();
    // The first two columns are padded on the left to their widest cell: "fmt" gets seven spaces
    // to match the ten characters of "googletest". The last column is not padded.
    EXPECT_EQ(captured.out(),
              "\n"
              "Tool title 1.2.3\n"
              "License: MIT\n"
              "════════════════\n"
              "\n"
              "   Project │      License │ Project URL\n"
              "═══════════╪══════════════╪════════════════\n"
              "       fmt │          MIT │ https://fmt.dev\n"
              "googletest │ BSD-3-Clause │ https://g.dev\n");
}

TEST_F(CliApp, InitializeLoggingRejectsAnUnusableLogFile)
{
    auto app = ToolApp { _environment };
    // Parses without running a command, so the test can call initializeLogging itself. The count 6
    // passed below is the length of argv and has to change with it.
    auto const parsed = [&](char const* log, char const* logFile) {
        char const* argv[] = { "prog", "cfg", "--log", log, "--log-file", logFile };
        auto const captured = CapturedOutput {};
        EXPECT_TRUE(app.parseArguments(6, argv));
    };

    // The path holds TAB, ESC, a quote, a backslash and the byte FF. FF makes it malformed UTF-8
    // and so unusable; the others show that the message quotes the path in escaped form, with no
    // raw control bytes reaching a terminal.
    parsed("vt.*", "dir/\t\x1b\"\\\xff.log");
    auto const invalid = app.initializeLogging("tool.cfg", false);
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error(),
              "cannot use log file 'dir/\\t\\e\\\"\\\\\\xff.log': "
                  + std::make_error_code(std::errc::illegal_byte_sequence).message());

    // The lookup of the log options throws for a command that does not declare them, which is a
    // mistake in the program and not in the user's input.
    EXPECT_THROW((void) app.initializeLogging("tool.run", false), std::out_of_range); // no log options there
}

TEST_F(CliApp, InitializeLoggingWritesTheSelectedTagsToTheLogFile)
{
    auto const directory = std::filesystem::temp_directory_path() / "kestrane-cli-app-test";
    auto ignored = std::error_code {};
    // Clears what an earlier, interrupted run may have left, since the directory name is fixed. An
    // error, such as a directory that is not there, is ignored.
    std::filesystem::remove_all(directory, ignored);
    // Neither directory exists at this point, so success also shows that missing parents are
    // created.
    auto const file = directory / "sub" / "run.log";
    {
        auto app = ToolApp { _environment };
        // Named so that it outlives the argv array, which holds a pointer into it.
        auto const fileText = file.string();
        // One known tag and the same unknown one twice. Unknown tags are warned about once per
        // mention and do not stop the known one from taking effect.
        char const* argv[] = { "prog", "cfg", "--log", "vt.grid,nope,nope", "--log-file", fileText.c_str() };
        auto const captured = CapturedOutput {};
        ASSERT_TRUE(app.parseArguments(6, argv));
        auto const opened = app.initializeLogging("tool.cfg", true);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        EXPECT_EQ(captured.err(),
                  "tool: --log 'nope' matches no known tag (see `tool list-debug-tags`).\n"
                  "tool: --log 'nope' matches no known tag (see `tool list-debug-tags`).\n");
        core::log::MessageBuilder(core::log::VtGridLog).append("resized");
        // This category was not named in --log, so its message must be missing from the file.
        core::log::MessageBuilder(core::log::VtSessionLog).append("not selected");
    }
    auto text = std::ostringstream {};
    // The temporary stream closes at the end of this statement.
    text << std::ifstream(file).rdbuf(); // closed again before the removal below (Windows shares no open file)
    EXPECT_NE(text.str().find("[vt.grid] resized\n"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("not selected"), std::string::npos);
    std::filesystem::remove_all(directory, ignored);
}

TEST_F(CliApp, TagListShowsListedCategoriesSortedByName)
{
    auto const captured = CapturedOutput {};
    core::log::printTagList();
    // The rows are sorted by name and the descriptions start in one column, two spaces after the
    // longest name. vt.grid is a known category, used in other tests, but has no row here, so the
    // list is not simply the whole registry.
    EXPECT_EQ(captured.out(),
              "error              ; Error Logger\n"
              "pty                ; Logs general PTY information.\n"
              "pty.input          ; Logs PTY raw input.\n"
              "pty.output         ; Logs PTY raw output.\n"
              "pty.placement      ; Logs moving session processes into their own systemd scopes.\n"
              "vt.input           ; Logs terminal keyboard/mouse input events.\n"
              "vt.renderbuffer    ; Render Buffer Objects\n"
              "vt.session         ; Logs general terminal events.\n"
              "vt.statusline      ; Logs indicator status-line command runs.\n"
              "vt.trace.sequence  ; Logs terminal screen trace.\n"
              "vt.viewport        ; Logs viewport details.\n");
}

TEST_F(CliApp, EnableTagAndSetAllFormatters)
{
    core::log::enableTag("vt.grid", true);
    // Were the star a pattern, it would switch vt.grid off again and the check below would fail.
    core::log::enableTag("vt.*", false); // exact names only
    core::log::enableTag("error", false);
    EXPECT_FALSE(core::log::VtGridLog.disabled);
    EXPECT_TRUE(core::log::ErrorLog.disabled);

    // Replaces the formatter of each registered category, which the loop at the end confirms. The
    // angle brackets make the new one easy to tell in the output.
    core::log::setAllFormatters([](core::log::MessageBuilder const& message) { return "<" + message.text + ">"; });
    auto texts = std::vector<std::string> {};
    auto sink = core::log::Sink { true, [&](std::string_view const& text) { texts.emplace_back(text); } };
    // The category holds a plain pointer to this local sink, so the sink must still be alive when
    // the message below is written.
    core::log::VtGridLog.sink = &sink;
    // The builder is a temporary that ends with this statement, and the sink has the formatted
    // text by the next line.
    core::log::MessageBuilder(core::log::VtGridLog).append("x");
    EXPECT_EQ(texts, (std::vector<std::string> { "<x>" }));
    for (auto const* category: core::log::categoryRegistry())
        EXPECT_TRUE(static_cast<bool>(category->formatter)) << category->name;
}
