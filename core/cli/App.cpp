/*
 * Carries a command-line program from its arguments to an exit code. The constructor works out the
 * log directory, applies the LOG variable and binds the built-in commands; run() then parses the
 * arguments against the program's command tree, picks the deepest selected handler and calls it.
 * The parsed values stay in the App, where handlers read them, so initializeLogging() and
 * helpCommand() need a parse to have come first.
 */
#include <core/Environment.h>
#include <core/cli/App.h>
#include <core/cli/HelpText.h>
#include <core/cli/Parser.h>
#include <core/log/Category.h>
#include <core/log/Formatter.h>
#include <core/log/ScopedOutput.h>
#include <core/platform/TextConversion.h>

#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <system_error>

namespace core::cli
{

namespace
{

    // The text of a failed lookup of a key that the tree does not have, the same on every platform.
    constexpr auto MissingKeyText = "invalid map<K, T> key";

    // Holds the App constructed last, until that one is destroyed.
    App*& currentApplication() noexcept
    {
        static App* application = nullptr;
        return application;
    }

    // Unset, empty and malformed values all give nothing, so that defaultLogDirectory goes on to
    // its next source.
    std::optional<std::filesystem::path> logDirectoryFrom(Environment const& environment, std::string_view variable)
    {
        auto const value = environment.get(variable);
        if (!value || value->empty())
            return std::nullopt;
        auto path = platform::pathFromUtf8(*value);
        if (!path)
            return std::nullopt;
        return std::move(*path);
    }

    // The name is checked first, so an invalid name is reported whatever the environment holds.
    std::filesystem::path logDirectoryOf(Environment const& environment, std::string_view name)
    {
        auto const namePath = pathFromTrustedUtf8(name);
        auto directory = defaultLogDirectory(environment);
        // Without this test an empty directory joined with the name would become a path relative
        // to the working directory.
        if (directory.empty())
            return {};
        return directory / namePath;
    }

    // Shows every byte of an untrusted text in printable ASCII.
    std::string escaped(std::string_view text)
    {
        auto result = std::string {};
        for (auto const byte: text)
        {
            switch (byte)
            {
                case '\\': result += "\\\\"; break;
                case '\x1b': result += "\\e"; break;
                case '\t': result += "\\t"; break;
                case '\r': result += "\\r"; break;
                case '\n': result += "\\n"; break;
                case '"': result += "\\\""; break;
                default:
                    // Where char is signed, bytes from 0x80 up are negative and fail the first
                    // comparison. The cast then prints them as two hex digits: the UTF-8 bytes of
                    // "é" come out as \xc3\xa9.
                    if (byte >= 0x20 && byte <= 0x7E)
                        result += byte;
                    else
                        result += fmt::format("\\x{:02x}", static_cast<unsigned char>(byte));
            }
        }
        return result;
    }

    std::string repeated(std::string_view text, std::size_t count)
    {
        auto result = std::string {};
        // Sizes are bytes: ten "═" of three bytes each reserve 30.
        result.reserve(text.size() * count);
        for (auto i = std::size_t { 0 }; i < count; ++i)
            result += text;
        return result;
    }

    // True when `path` names a command below `ancestor`.
    bool isBelow(std::string_view path, std::string_view ancestor) noexcept
    {
        // The dot keeps siblings apart: "k.runner" is not below "k.run", while "k.run.suite" is.
        // The size test comes first because it makes the index valid.
        return path.size() > ancestor.size() && path.starts_with(ancestor) && path[ancestor.size()] == '.';
    }

} // namespace

std::vector<ProjectLicense>& projectLicenses()
{
    // Built on first use, so rows may be added even while other static objects are being
    // initialised.
    static auto licenses = std::vector<ProjectLicense> {};
    return licenses;
}

std::filesystem::path defaultLogDirectory(Environment const& environment)
{
    if (auto path = logDirectoryFrom(environment, "XDG_STATE_HOME"))
        return std::move(*path);
    if (auto path = logDirectoryFrom(environment, "LOCALAPPDATA"))
        return std::move(*path);
    // Nothing reads the log directory yet: a temporary directory that is missing or not a
    // directory leaves it empty rather than stopping every command before it starts.
    auto error = std::error_code {};
    auto temporary = std::filesystem::temp_directory_path(error);
    if (error)
        return {};
    return temporary;
}

std::filesystem::path pathFromTrustedUtf8(std::string_view text)
{
    auto path = platform::pathFromUtf8(text);
    if (!path)
        throw std::system_error(path.error(), "pathFromTrustedUtf8");
    return std::move(*path);
}

// Members are initialised in their declared order, and _logDirectory is computed from _environment
// and _name, so it must stay declared after them. The command tree is not asked for here, because
// the derived class that supplies it does not exist yet.
App::App(Environment const& environment, std::string name, std::string title, std::string version, std::string license):
    _environment { environment },
    _name { std::move(name) },
    _title { std::move(title) },
    _version { std::move(version) },
    _license { std::move(license) },
    _logDirectory { logDirectoryOf(_environment, _name) }
{
    if (auto const tags = _environment.get("LOG"))
    {
        log::selectTags(*tags);
        log::enableConsoleLogging();
    }
    currentApplication() = this;
    // The handlers capture this, which stays valid because an App can be neither copied nor moved.
    link(_name + ".help", [this] { return helpCommand(); });
    link(_name + ".version", [this] { return versionCommand(); });
    link(_name + ".license", [this] { return licenseCommand(); });
}

App::~App()
{
    // A later App may have taken the place, and its pointer must then stay.
    if (currentApplication() == this)
        currentApplication() = nullptr;
}

App* App::instance() noexcept
{
    return currentApplication();
}

void App::link(std::string path, std::function<int()> handler)
{
    // Binding a path again replaces its handler, so a program can put its own in place of the
    // built-in help, version or license.
    _handlers.insert_or_assign(std::move(path), std::move(handler));
}

Value const& App::valueAt(std::string_view key) const
{
    if (_parseResult)
    {
        if (auto const entry = _parseResult->values.find(key); entry != _parseResult->values.end())
            return entry->second;
    }
    throw std::out_of_range(MissingKeyText);
}

// Bound paths in byte order; once one is selected only the paths below it are looked at, so the
// deepest selected command's handler runs rather than its parent's.
std::function<int()> const* App::selectedHandler() const
{
    std::function<int()> const* selected = nullptr;
    auto selectedPath = std::string_view {};
    for (auto const& [path, handler]: _handlers)
    {
        // A parent path is a prefix of those below it and so sorts before them, which makes one
        // pass enough. If "k.run" and "k.run.suite" are both selected, the first is taken and then
        // replaced by the second.
        if (selected && !isBelow(path, selectedPath))
            continue;
        // A bound path that the tree does not declare makes valueAt throw, which run() reports as
        // an unhandled error.
        if (std::get<bool>(valueAt(path)))
        {
            selected = &handler;
            selectedPath = path;
        }
    }
    return selected;
}

bool App::parseArguments(int argc, char const* const* argv)
{
    // Kept in a member because helpCommand prints it later. It is replaced even when the parse
    // then fails, while _parseResult keeps the last successful parse.
    _commandTree = parameterDefinition();
    auto parsed = parse(*_commandTree, argc, argv);
    if (!parsed)
    {
        std::cerr << fmt::format("{}: {}\n", _name, parsed.error().message);
        return false;
    }
    _parseResult = std::move(*parsed);
    return true;
}

int App::run(int argc, char const* const* argv)
{
    try
    {
        log::enableConsoleLogging();
        // A negative argc counts as zero, as the end of the range must not lie before its start.
        _arguments.assign(argv, argv + std::max(argc, 0));
        if (!parseArguments(argc, argv))
            return FailureExitCode;
        if (auto const* handler = selectedHandler())
            return (*handler)();
        std::cerr << "Usage error.\n";
        return FailureExitCode;
    }
    catch (std::exception const& error)
    {
        std::cerr << fmt::format("Unhandled error caught. {}\n", error.what());
        return FailureExitCode;
    }
}

int App::helpCommand() const
{
    // In a file or a pipe, escape sequences would show up as stray characters, so colours and
    // links are switched off there.
    auto style = HelpDisplayStyle {};
    if (!log::stdoutIsTerminal())
    {
        style.colors = std::nullopt;
        style.hyperlink = false;
    }
    // Before a first parse there is no tree and value() throws std::bad_optional_access; run() has
    // parsed by the time it calls a handler.
    std::cout << helpText(_commandTree.value(), style, HelpWidth) << std::flush;
    return 0;
}

int App::versionCommand() const
{
    std::cout << fmt::format("{} {}\n\n", _title, _version) << std::flush;
    return 0;
}

// The columns are right-justified; a text longer than its column is written whole.
int App::licenseCommand() const
{
    auto const& rows = projectLicenses();
    // The widths come from the rows alone, not from the headings, so without rows they are 0 and
    // the headings are still written whole.
    auto projectWidth = std::size_t { 0 };
    auto licenseWidth = std::size_t { 0 };
    auto urlWidth = std::size_t { 0 };
    for (auto const& row: rows)
    {
        projectWidth = std::max(projectWidth, row.project.size());
        licenseWidth = std::max(licenseWidth, row.license.size());
        urlWidth = std::max(urlWidth, row.url.size());
    }

    auto out = fmt::format("\n{} {}\nLicense: {}\n", _title, _version, _license);
    // The 1 stands for the blank between the two: a title of 4 bytes and a version of 3 give a
    // rule of 8 signs.
    out += repeated("═", _title.size() + _version.size() + 1);
    out += "\n\n";
    // Each "{:>{}}" takes a text and then its width; the last column has no width and is not
    // padded.
    auto const line = [&](std::string_view project, std::string_view license, std::string_view url) {
        return fmt::format("{:>{}} │ {:>{}} │ {}\n", project, projectWidth, license, licenseWidth, url);
    };
    out += line("Project", "License", "Project URL");
    out += repeated("═", projectWidth) + "═╪═" + repeated("═", licenseWidth) + "═╪═" + repeated("═", urlWidth) + "\n";
    for (auto const& row: rows)
        out += line(row.project, row.license, row.url);
    std::cout << out << std::flush;
    return 0;
}

std::expected<void, std::string> App::initializeLogging(std::string const& path, bool processId)
{
    // Throws when nothing has been parsed, or when the command at path lacks one of the two
    // options.
    auto const& result = _parseResult.value();
    auto const& tags = std::get<std::string>(result.values.at(path + ".log"));
    auto const& logFileText = std::get<std::string>(result.values.at(path + ".log-file"));

    auto logFile = log::parseLogFileArgument(logFileText);
    // The argument is shown escaped, so that control bytes in it do not act on the terminal.
    if (!logFile)
        return std::unexpected(fmt::format(
            "cannot use log file '{}': {}", escaped(logFileText), logFile.error().message()));

    // From here on a failure leaves no log output of this App in place, whereas a bad log file
    // argument above leaves the former one untouched.
    _logOutput.reset(); // puts back what it had re-routed, so the new scope saves the console state
    auto output = log::openLogOutput(log::OutputConfig { .tags = tags, .logFile = *logFile, .processId = processId });
    if (!output)
        return std::unexpected(std::move(output.error()));

    // A pattern without a match is only warned about and logging still starts.
    for (auto const& pattern: log::unmatchedTagPatterns(tags))
        std::cerr << fmt::format("{}: --log '{}' matches no known tag (see `{} list-debug-tags`).\n", _name, pattern, _name);
    _logOutput = std::move(*output);
    return {};
}

} // namespace core::cli
