/*
 * Keeps the built-in tables of test scenarios and prompt answers, ties them together in two
 * suites, and answers what a run must know before it starts a child: which suite has a given name,
 * which program to launch and whether that program can be found. A caller gets a suite from
 * findSuite and passes it, with the run's configuration, to the other functions. The suites hold
 * spans and views into the constexpr tables, which last as long as the process. programAvailable
 * leaves the program search to a predicate; programOnPath can serve as one once its environment
 * argument is bound.
 */
#include <kestrane/Suite.h>

#include <core/Environment.h>
#include <core/platform/NativeFileSystem.h>
#include <core/platform/TextConversion.h>
#include <pty/ProgramSearch.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kestrane
{

namespace
{
    using vtengine::VTType;

    // Menu paths of vttest's scenarios: "*" is vttest's run-all choice, "0" leaves a menu.
    constexpr std::string_view path01[] = { "1", "0" };
    constexpr std::string_view path02[] = { "2", "0" };
    // The closing zeros follow the menu depth: "3" opens a submenu, "*" runs what it offers, the
    // first "0" leaves the submenu and the second leaves the main menu. One zero too few would
    // leave the program waiting in a menu.
    constexpr std::string_view path03[] = { "3", "*", "0", "0" };
    constexpr std::string_view path04[] = { "4", "0" };
    // Enters the submenu and leaves it at once without choosing a test there.
    constexpr std::string_view path05[] = { "5", "0", "0" };
    constexpr std::string_view path06[] = { "6", "*", "0", "0" };
    constexpr std::string_view path07[] = { "7", "0" };
    constexpr std::string_view path08[] = { "8", "0" };
    constexpr std::string_view path09[] = { "9", "*", "0", "0" };
    constexpr std::string_view path10[] = { "10", "*", "0", "0" };
    // Two menus lie below the main one here, so three zeros are needed to get out.
    constexpr std::string_view path11[] = { "11", "1", "*", "0", "0", "0" };
    constexpr std::string_view path12[] = { "11", "2", "*", "0", "0", "0" };
    constexpr std::string_view path13[] = { "11", "3", "*", "0", "0", "0" };
    // Goes one menu deeper than path12, into a single group of its tests, and so ends with four
    // zeros instead of three.
    constexpr std::string_view path14[] = { "11", "2", "2", "*", "0", "0", "0", "0" };
    constexpr std::string_view path15[] = { "11", "2", "3", "*", "0", "0", "0", "0" };
    constexpr std::string_view path16[] = { "11", "2", "4", "*", "0", "0", "0", "0" };
    constexpr std::string_view path17[] = { "11", "2", "5", "*", "0", "0", "0", "0" };
    // Four choices lead to a menu four levels below the main one, where "4" picks one item in
    // place of "*". The five zeros then close those four menus and the main menu.
    constexpr std::string_view path18[] = { "11", "2", "5", "5", "4", "0", "0", "0", "0", "0" };
    constexpr std::string_view path19[] = { "11", "2", "6", "*", "0", "0", "0", "0" };
    constexpr std::string_view path20[] = { "11", "3", "2", "*", "0", "0", "0", "0" };
    constexpr std::string_view path21[] = { "11", "3", "3", "*", "0", "0", "0", "0" };
    constexpr std::string_view path22[] = { "11", "3", "4", "*", "0", "0", "0", "0" };
    constexpr std::string_view path23[] = { "11", "3", "6", "*", "0", "0", "0", "0" };
    constexpr std::string_view path24[] = { "11", "3", "7", "*", "0", "0", "0", "0" };
    constexpr std::string_view path25[] = { "11", "3", "8", "*", "0", "0", "0", "0" };
    constexpr std::string_view path26[] = { "11", "4", "2", "*", "0", "0", "0", "0" };
    constexpr std::string_view path27[] = { "11", "4", "5", "*", "0", "0", "0", "0" };
    constexpr std::string_view path28[] = { "11", "4", "6", "*", "0", "0", "0", "0" };
    constexpr std::string_view path29[] = { "11", "4", "*", "0", "0", "0" };
    constexpr std::string_view path30[] = { "11", "5", "*", "0", "0", "0" };
    // The "2" is an item of menu 11.6, not a submenu, so it adds no zero: three zeros close 11.6,
    // 11 and the main menu. Compare path35, where "6" opens a menu and a fourth zero is needed.
    constexpr std::string_view path31[] = { "11", "6", "2", "0", "0", "0" };
    constexpr std::string_view path32[] = { "11", "6", "3", "0", "0", "0" };
    constexpr std::string_view path33[] = { "11", "6", "4", "0", "0", "0" };
    constexpr std::string_view path34[] = { "11", "6", "5", "0", "0", "0" };
    constexpr std::string_view path35[] = { "11", "6", "6", "*", "0", "0", "0", "0" };
    constexpr std::string_view path36[] = { "11", "6", "7", "*", "0", "0", "0", "0" };
    // The deepest run-all path: 11, 6, 7 and 1 each open a menu, and with the main menu that makes
    // five to close.
    constexpr std::string_view path37[] = { "11", "6", "7", "1", "*", "0", "0", "0", "0", "0" };
    constexpr std::string_view path38[] = { "11", "6", "8", "0", "0", "0" };
    constexpr std::string_view path39[] = { "11", "6", "9", "0", "0", "0" };
    constexpr std::string_view path40[] = { "11", "7", "1", "*", "0", "0", "0", "0" };
    constexpr std::string_view path41[] = { "11", "7", "*", "0", "0", "0" };
    constexpr std::string_view path42[] = { "11", "8", "*", "0", "0", "0" };

    // Each row points at one of the path arrays above, and its id repeats the leading numbers of
    // that path, so change the two together. The full VT320, VT420 and VT520 menus are replayed
    // and gate the build; their submenus are prompted and, except for vttest.11.2.5.5, advisory.
    // Interactive rows do not gate, as they are skipped.
    constexpr Scenario VttestScenarios[] = {
        { "vttest.01.cursor-movements", "Test of cursor movements", path01, ScenarioKind::Visual, VTType::VT100, DriveMode::Prompted, true },
        { "vttest.02.screen-features", "Test of screen features", path02, ScenarioKind::Visual, VTType::VT100, DriveMode::Prompted, true },
        { "vttest.03.character-sets", "Test of character sets", path03, ScenarioKind::Interactive, VTType::VT100, DriveMode::Prompted, false },
        { "vttest.04.double-sized", "Test of double-sized characters", path04, ScenarioKind::Visual, VTType::VT100, DriveMode::Prompted, true },
        { "vttest.05.keyboard", "Test of keyboard", path05, ScenarioKind::Interactive, VTType::VT100, DriveMode::Prompted, false },
        { "vttest.06.terminal-reports", "Test of terminal reports", path06, ScenarioKind::SelfChecking, VTType::VT100, DriveMode::Prompted, true },
        { "vttest.07.vt52-mode", "Test of VT52 mode", path07, ScenarioKind::Visual, VTType::VT100, DriveMode::Prompted, true },
        { "vttest.08.vt102-features", "Test of VT102 features (Insert/Delete Char/Line)", path08, ScenarioKind::Visual, VTType::VT100, DriveMode::Prompted, true },
        { "vttest.09.known-bugs", "Test of known bugs", path09, ScenarioKind::Visual, VTType::VT100, DriveMode::Prompted, true },
        { "vttest.10.reset-and-self-test", "Test of reset and self-test", path10, ScenarioKind::SelfChecking, VTType::VT100, DriveMode::Replayed, true },
        { "vttest.11.1.vt220", "Test of VT220 features", path11, ScenarioKind::Interactive, VTType::VT220, DriveMode::Prompted, false },
        { "vttest.11.2.vt320", "Test of VT320 features", path12, ScenarioKind::SelfChecking, VTType::VT320, DriveMode::Replayed, true },
        { "vttest.11.3.vt420", "Test of VT420 features", path13, ScenarioKind::SelfChecking, VTType::VT420, DriveMode::Replayed, true },
        { "vttest.11.2.2.vt320-cursor", "Test of VT320 cursor-movement", path14, ScenarioKind::SelfChecking, VTType::VT320, DriveMode::Prompted, false },
        { "vttest.11.2.3.vt320-page-format", "Test of VT320 page-format controls", path15, ScenarioKind::SelfChecking, VTType::VT320, DriveMode::Prompted, false },
        { "vttest.11.2.4.vt320-page-movement", "Test of VT320 page-movement controls", path16, ScenarioKind::SelfChecking, VTType::VT320, DriveMode::Prompted, false },
        { "vttest.11.2.5.vt320-reports", "Test of VT320 reporting functions", path17, ScenarioKind::SelfChecking, VTType::VT320, DriveMode::Prompted, false },
        { "vttest.11.2.5.5.vt320-upss", "Test of the User-Preferred Supplemental Set (DECRQUPSS)", path18, ScenarioKind::SelfChecking, VTType::VT320, DriveMode::Prompted, true },
        { "vttest.11.2.6.vt320-screen", "Test of VT320 screen-display functions", path19, ScenarioKind::SelfChecking, VTType::VT320, DriveMode::Prompted, false },
        { "vttest.11.3.2.vt420-cursor", "Test of VT420 cursor-movement", path20, ScenarioKind::SelfChecking, VTType::VT420, DriveMode::Prompted, false },
        { "vttest.11.3.3.vt420-editing", "Test of VT420 editing sequences", path21, ScenarioKind::SelfChecking, VTType::VT420, DriveMode::Prompted, false },
        { "vttest.11.3.4.vt420-keyboard", "Test of VT420 keyboard-control", path22, ScenarioKind::Interactive, VTType::VT420, DriveMode::Prompted, false },
        { "vttest.11.3.6.rectangular-area", "Test of VT420 rectangular area functions", path23, ScenarioKind::SelfChecking, VTType::VT420, DriveMode::Prompted, false },
        { "vttest.11.3.7.vt420-reports", "Test of VT420 reporting functions", path24, ScenarioKind::SelfChecking, VTType::VT420, DriveMode::Prompted, false },
        { "vttest.11.3.8.vt420-screen", "Test of VT420 screen-display functions", path25, ScenarioKind::SelfChecking, VTType::VT420, DriveMode::Prompted, false },
        { "vttest.11.4.2.vt520-cursor", "Test of VT520 cursor-movement", path26, ScenarioKind::SelfChecking, VTType::VT520, DriveMode::Prompted, false },
        { "vttest.11.4.5.vt520-reports", "Test of VT520 reporting functions", path27, ScenarioKind::SelfChecking, VTType::VT520, DriveMode::Prompted, false },
        { "vttest.11.4.6.vt520-screen", "Test of VT520 screen-display functions", path28, ScenarioKind::SelfChecking, VTType::VT520, DriveMode::Prompted, false },
        { "vttest.11.4.vt520", "Test of VT520 features", path29, ScenarioKind::SelfChecking, VTType::VT520, DriveMode::Replayed, true },
        { "vttest.11.5.iso6429-cursor", "Test ISO-6429 cursor-movement", path30, ScenarioKind::Visual, VTType::VT100, DriveMode::Prompted, true },
        { "vttest.11.6.2.color-test-pattern", "Display color test-pattern", path31, ScenarioKind::Visual, VTType::VT100, DriveMode::Prompted, true },
        { "vttest.11.6.3.sgr-0-color-reset", "Test SGR-0 color reset", path32, ScenarioKind::Visual, VTType::VT100, DriveMode::Prompted, true },
        { "vttest.11.6.4.bce-erase", "Test BCE-style clear line/display (ED, EL)", path33, ScenarioKind::Visual, VTType::VT100, DriveMode::Prompted, true },
        { "vttest.11.6.5.bce-ech-indexing", "Test BCE-style clear line/display (ECH, Indexing)", path34, ScenarioKind::Visual, VTType::VT100, DriveMode::Prompted, true },
        { "vttest.11.6.6.vt102-with-bce", "Test of VT102-style features with BCE", path35, ScenarioKind::Visual, VTType::VT100, DriveMode::Prompted, true },
        { "vttest.11.6.7.ecma48-misc-with-bce", "Test other ISO-6429 features with BCE", path36, ScenarioKind::Visual, VTType::VT100, DriveMode::Prompted, true },
        { "vttest.11.6.7.1.protected-area-with-bce", "Test of ISO-6429 protected areas (SPA), with BCE", path37, ScenarioKind::Visual, VTType::VT100, DriveMode::Prompted, true },
        { "vttest.11.6.8.screen-features-with-bce", "Test screen features with BCE", path38, ScenarioKind::Visual, VTType::VT100, DriveMode::Prompted, true },
        { "vttest.11.6.9.sgr-22-27", "Test screen features with ISO 6429 SGR 22-27 codes", path39, ScenarioKind::Visual, VTType::VT100, DriveMode::Prompted, true },
        { "vttest.11.7.1.protected-area", "Test of ISO-6429 protected areas (SPA)", path40, ScenarioKind::Visual, VTType::VT100, DriveMode::Prompted, true },
        { "vttest.11.7.iso6429-other", "Test other ISO-6429 features", path41, ScenarioKind::Visual, VTType::VT100, DriveMode::Prompted, true },
        { "vttest.11.8.xterm", "Test XTERM special features", path42, ScenarioKind::Interactive, VTType::VT100, DriveMode::Prompted, false },
    };

    // Both menu rows take the next key of the path, so after "Bad choice, try again" the rejected
    // key is not repeated. The PressKey rows leave the text empty with {} to reach the key field
    // behind it. SendText rows must spell out their own line feed where the program waits for a
    // whole line, as in "0\n"; "aa" is one key pressed twice.
    constexpr PromptAnswer VttestPrompts[] = {
        { "Enter choice number", PromptAction::MenuKey },
        { "Bad choice, try again", PromptAction::MenuKey },
        { "Push <RETURN>", PromptAction::Continue },
        { "Push the RETURN key", PromptAction::PressKey, {}, vtengine::Key::Enter },
        { "Press the backspace key", PromptAction::PressKey, {}, vtengine::Key::Backspace },
        { "press return to continue", PromptAction::SendText, "\n" },
        { "Enter 0 to exit", PromptAction::SendText, "0\n" },
        { "Repeat a key to quit", PromptAction::SendText, "aa" },
        { "press any key twice to quit", PromptAction::SendText, "aa" },
        { "Finish with TAB", PromptAction::SendText, "\t" },
        { "Finish with RETURN", PromptAction::SendText, "\n" },
        { "Press 'q' to quit", PromptAction::SendText, "q" },
    };

    // The whole program counts as one scenario with an empty menu path, since the child runs by
    // itself. Its DriveMode::SelfChecking is also what makes failuresNameScenarios answer false
    // for this suite.
    constexpr Scenario EsctestScenarios[] = {
        { "esctest.all", "esctest: every test module", {}, ScenarioKind::SelfChecking, VTType::VT100, DriveMode::SelfChecking, true },
    };

    // DECRQCRA checksums as esctest reads them for a terminal other than xterm and iTerm2: the
    // plain sum of the code points (not negated, attributes not folded in), never-written cells
    // adding nothing.
    constexpr uint8_t EsctestChecksumFlags = 0x01 | 0x02;

    // The page size of 24 lines by 80 columns repeats the numbers in the argument "24x80.132", so
    // the two have to change together. The command file option is needed because some scenarios of
    // this suite are replayed. With the script left empty, programAvailable asks about the program
    // alone.
    Suite const& vttestSuite()
    {
        // Built on the first call, and once even if several threads arrive together. The argument
        // vector allocates memory, which rules out a constexpr object like the tables above.
        static auto const suite = Suite {
            .name = "vttest",
            .program = "vttest",
            .defaultArguments = { "24x80.132" },
            .logOption = "-l",
            .commandFileOption = "-c",
            .testFilterOption = {},
            .script = {},
            .pageSize = { pty::LineCount(24), pty::ColumnCount(80) },
            .scenarios = VttestScenarios,
            .promptAnswers = VttestPrompts,
            .terminalFlags = 0,
        };
        return suite;
    }

    // The program is the interpreter and the test script is its first argument, so "esctest.py"
    // stands here twice: once to be run, once as the file programAvailable looks for. Rename both
    // together. No command file option is set, as no scenario of this suite is replayed.
    Suite const& esctestSuite()
    {
        static auto const suite = Suite {
            .name = "esctest",
            .program = "python3",
            .defaultArguments = { "esctest.py", "--expected-terminal=velmark", "--xterm-reverse-wrap=406", "--no-print-logs" },
            .logOption = "--logfile",
            .commandFileOption = {},
            .testFilterOption = "--include",
            .script = "esctest.py",
            .pageSize = { pty::LineCount(25), pty::ColumnCount(80) },
            .scenarios = EsctestScenarios,
            .promptAnswers = {},
            .terminalFlags = EsctestChecksumFlags,
        };
        return suite;
    }

    // Whether anything is there; a link counts itself, whether or not its target exists.
    bool entryExists(std::filesystem::path const& path)
    {
        // The error_code overload reports a failure instead of throwing, so that the code below
        // can tell a missing entry from one that cannot be examined.
        auto error = std::error_code {};
        auto const status = std::filesystem::symlink_status(path, error);
        // A missing name, or a plain file where the path needs a directory, simply means "no". Any
        // other error, such as a directory that may not be searched, leaves the question open, so
        // it is thrown rather than reported as absence.
        if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
            throw std::filesystem::filesystem_error("exists", path, error);
        // A missing entry ends up false both ways: through an error code, or through a not-found
        // status that came without one.
        return !error && std::filesystem::exists(status);
    }

    // The same test as entryExists, but an entry that cannot be examined counts as absent. A
    // search through many directories needs this: one unreadable directory must not end it with an
    // exception while a later one may hold the program.
    bool entryExistsQuietly(std::filesystem::path const& path)
    {
        auto error = std::error_code {};
        auto const status = std::filesystem::symlink_status(path, error);
        return !error && std::filesystem::exists(status);
    }
} // namespace

// A single self-checking row turns the answer to false for the whole suite, and a suite without
// scenarios gives true. With the tables above, vttest gives true and esctest false.
bool failuresNameScenarios(Suite const& suite)
{
    // This tests the drive mode, not the scenario kind. Many vttest rows have
    // ScenarioKind::SelfChecking, yet they are prompted or replayed and do not count here.
    return std::ranges::none_of(suite.scenarios, [](Scenario const& scenario) { return scenario.mode == DriveMode::SelfChecking; });
}

// The comparison is exact, so "VTTEST" or an empty name gives null. The result points at a static
// object: it stays valid until the process ends and must not be deleted.
Suite const* findSuite(std::string_view name)
{
    // A new suite has to be added to this list to be found. Building the list calls both
    // functions, so the first lookup constructs both suites whichever name is asked for.
    for (auto const* suite: { &vttestSuite(), &esctestSuite() })
        if (suite->name == name)
            return suite;
    return nullptr;
}

// An empty override counts as none. For esctest an override replaces the interpreter "python3",
// while the script argument stays in the suite's own arguments.
std::string programFor(Suite const& suite, RunConfiguration const& configuration)
{
    return configuration.program.empty() ? std::string(suite.program) : configuration.program;
}

// The predicate must hold a callable, because an empty std::function throws when called. Whatever
// the predicate throws reaches the caller; with programOnPath behind it, that includes the error
// for a path that cannot be examined.
bool programAvailable(Suite const& suite, RunConfiguration const& configuration, std::function<bool(std::string const&)> const& present)
{
    if (!present(programFor(suite, configuration)))
        return false;
    // vttest ends here, as it has no script; for esctest an interpreter without its script is of
    // no use, so the check goes on.
    if (suite.script.empty())
        return true;
    // The script is looked up in the configured suite directory, not in the directories of PATH. A
    // directory that cannot be read makes the suite unavailable instead of raising an error.
    return entryExistsQuietly(configuration.suiteDirectory / std::filesystem::path(suite.script));
}

// A plain "vttest" is searched for in PATH, while "./vttest" is tested as it stands, relative to
// the current directory.
bool programOnPath(std::string const& program, core::Environment const& environment)
{
    // Text that cannot be turned into a path cannot name a program, so it is answered with false
    // rather than an error.
    auto const path = core::platform::pathFromUtf8(program);
    if (!path)
        return false;
    // A path was asked for by name, so an error while examining it is worth reporting; that is why
    // the throwing test is used here and the quiet one in the search below. The test looks for '/'
    // alone, so a text with just backslashes goes on to PATH.
    if (program.find('/') != std::string::npos)
        return entryExists(*path);
    // Without a PATH in the given environment there is no fallback to default directories.
    auto const pathList = environment.get("PATH");
    if (!pathList)
        return false;
    auto const& fileSystem = core::platform::nativeFileSystem();
    // Any entry of that name counts; where the platform adds a suffix to program names (".exe"),
    // the suffixed name counts too.
    auto const found = pty::searchPathList(*path, *pathList, [&](std::filesystem::path const& candidate) {
        // The exact name is tried first, and existence is enough for it. executableCandidate is
        // asked when that name is absent, and its result decides for this directory.
        return entryExistsQuietly(candidate) ? std::optional { candidate } : pty::executableCandidate(fileSystem, candidate);
    });
    // The caller learns that a match exists, but not in which directory it was found.
    return found.has_value();
}

} // namespace kestrane
