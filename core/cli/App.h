#pragma once

#include <core/cli/CLI.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core
{
class Environment;
}

namespace core::log
{
class ScopedOutput;
}

namespace core::cli
{

// One row of the licence command's table.
struct ProjectLicense
{
    std::string_view project;
    std::string_view license;
    std::string_view url;
};

// The rows the licence command prints; nothing adds one yet.
std::vector<ProjectLicense>& projectLicenses();

// "XDG_STATE_HOME", else "LOCALAPPDATA" (each only when set, not empty and valid UTF-8), else the
// temporary directory; empty when that is missing or not a directory. Nothing is appended and
// nothing is created.
std::filesystem::path defaultLogDirectory(Environment const& environment);

// A path from UTF-8 text the program itself supplies; throws std::system_error when it is not
// well-formed UTF-8.
std::filesystem::path pathFromTrustedUtf8(std::string_view text);

// The base of a command-line program. The program supplies its command tree, binds a handler to
// each command path it implements ("kestrane.run") and calls run(); the handler's result is the
// exit code. The base binds help, version and license under the root, which the tree must
// therefore declare.
class App
{
  public:
    // Exit code of a command line that does not parse, selects no bound command or throws.
    static constexpr int FailureExitCode = 1;
    // Columns of the printed help; the terminal's width is not asked.
    static constexpr unsigned HelpWidth = 80;

    // Applies "LOG" (when set, also when empty) to the log categories and switches console
    // logging on. Throws std::system_error when the name is not UTF-8.
    App(Environment const& environment, std::string name, std::string title, std::string version, std::string license);
    virtual ~App();

    App(App const&) = delete;
    App& operator=(App const&) = delete;
    App(App&&) = delete;
    App& operator=(App&&) = delete;

    // The command tree; asked again on every run.
    [[nodiscard]] virtual Command parameterDefinition() const = 0;

    // Parses the arguments (element 0 the program name) and calls the handler of the deepest
    // selected bound command. Parse errors, no bound command and escaped exceptions are printed
    // to standard error and give FailureExitCode.
    virtual int run(int argc, char const* const* argv);

    // Parses only: no dispatch, no logging set-up. Prints a parse error; true on success.
    bool parseArguments(int argc, char const* const* argv);

    // Binds (or rebinds) a command path to a handler.
    void link(std::string path, std::function<int()> handler);

    // The application alive now, or null.
    [[nodiscard]] static App* instance() noexcept;

    int helpCommand() const;
    int versionCommand() const;
    int licenseCommand() const;

    // Applies the string options "log" (tag patterns) and "log-file" ("" or "-" for standard
    // error) of the command at `path`; warns on standard error about patterns that match no tag.
    std::expected<void, std::string> initializeLogging(std::string const& path, bool processId);

    [[nodiscard]] std::string const& name() const noexcept { return _name; }
    [[nodiscard]] std::string const& title() const noexcept { return _title; }
    [[nodiscard]] std::string const& version() const noexcept { return _version; }
    [[nodiscard]] std::string const& license() const noexcept { return _license; }
    [[nodiscard]] std::vector<std::string> const& arguments() const noexcept { return _arguments; }
    // Empty when there is none (see defaultLogDirectory).
    [[nodiscard]] std::filesystem::path const& logDirectory() const noexcept { return _logDirectory; }
    [[nodiscard]] Environment const& environment() const noexcept { return _environment; }

    // The last successful parse; empty before one.
    [[nodiscard]] std::optional<ParseResult> const& parseResult() const noexcept { return _parseResult; }

    // The value under a dotted key of the last parse, as the alternative it was declared with.
    // Throws std::out_of_range for a key the tree does not have (or before a parse) and
    // std::bad_variant_access for another alternative.
    template <typename T>
    [[nodiscard]] T const& value(std::string_view key) const
    {
        return std::get<T>(valueAt(key));
    }

  private:
    [[nodiscard]] Value const& valueAt(std::string_view key) const;
    [[nodiscard]] std::function<int()> const* selectedHandler() const;

    Environment const& _environment;
    std::string _name;
    std::string _title;
    std::string _version;
    std::string _license;
    std::vector<std::string> _arguments;
    std::filesystem::path _logDirectory;
    std::unique_ptr<log::ScopedOutput> _logOutput;
    std::optional<Command> _commandTree;
    std::optional<ParseResult> _parseResult;
    std::map<std::string, std::function<int()>, std::less<>> _handlers;
};

} // namespace core::cli
