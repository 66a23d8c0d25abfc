#pragma once

#include <kestrane/RunConfiguration.h>

#include <vtengine/grid/Primitives.h>
#include <vtengine/input/InputTypes.h>
#include <vtengine/vt/Function.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core
{
class Environment;
}

namespace kestrane
{

enum class ScenarioKind : uint8_t
{
    SelfChecking = 0,
    Visual = 1,      // judged by its screens against goldens
    Interactive = 2, // needs real key or mouse input: always skipped
};

enum class DriveMode : uint8_t
{
    Prompted = 0,     // the harness answers the child's menus and prompts
    Replayed = 1,     // the child replays a recorded command file
    SelfChecking = 2, // the child runs by itself and prints its verdict
};

enum class PromptAction : uint8_t
{
    MenuKey = 0,  // the next key of the menu path and a line feed, "0\n" once it is used up
    Continue = 1, // a line feed; a visual scenario first checks its screen against a golden
    SendText = 2, // the row's text
    PressKey = 3, // the row's key, through the engine's key encoding
};

// A path through a test program's menus.
struct Scenario
{
    std::string_view id; // names the transcript, command file and step dumps; matched by --filter
    std::string_view title;
    std::span<std::string_view const> menuPath; // one answer per menu prompt, in order
    ScenarioKind kind = ScenarioKind::SelfChecking;
    vtengine::VTType terminalType = vtengine::VTType::VT100; // what the tests belong to; informative
    DriveMode mode = DriveMode::Prompted;
    bool gating = false; // a failing gating scenario fails the build; others are advisory
};

// A text in the child's output that is a prompt, and how to answer it.
struct PromptAnswer
{
    std::string_view prompt;
    PromptAction action = PromptAction::MenuKey;
    std::string_view text;
    vtengine::Key key {}; // pressed through the engine's key encoding
};

// A test program, how to start it and the scenarios run with it. Built-in and immutable.
struct Suite
{
    std::string_view name;
    std::string_view program;
    std::vector<std::string> defaultArguments;
    std::string_view logOption;         // precedes the transcript path
    std::string_view commandFileOption; // precedes a replayed scenario's command file; empty: none
    std::string_view testFilterOption;  // precedes the test filter; empty: the suite takes none
    std::string_view script;            // must exist in the suite directory; empty: none
    pty::PageSize pageSize;
    std::span<Scenario const> scenarios;
    std::span<PromptAnswer const> promptAnswers;
    uint8_t terminalFlags = 0;
};

// Whether the suite's failure ratchet lists its failing scenarios: it runs no self-checking
// program that names failing tests of its own.
[[nodiscard]] bool failuresNameScenarios(Suite const& suite);

// The built-in suite of exactly this name, or null.
[[nodiscard]] Suite const* findSuite(std::string_view name);

// The run's program override, else the suite's program.
[[nodiscard]] std::string programFor(Suite const& suite, RunConfiguration const& configuration);

// Whether the program passes the presence test and, for a suite with a script, the script exists
// in the suite directory.
[[nodiscard]] bool programAvailable(Suite const& suite,
                                    RunConfiguration const& configuration,
                                    std::function<bool(std::string const&)> const& present);

// A program text with a '/' is a path that must exist; any other is looked up in the directories
// of PATH. Throws std::filesystem::filesystem_error when a path with a '/' cannot be examined.
[[nodiscard]] bool programOnPath(std::string const& program, core::Environment const& environment);

} // namespace kestrane
