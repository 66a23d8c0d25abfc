/*
 * Redirects the registered log categories to one shared sink for the life of an object, and
 * prepares the file behind that sink. openLogOutput opens the file first and builds the
 * ScopedOutput only once that has worked, so a failed open leaves sinks and formatters untouched.
 * The constructor saves each category's sink and formatter before replacing them, and the
 * destructor writes them back. The sink's writer captures `this`, which is why the object can be
 * neither copied nor moved.
 */
#include <core/log/Formatter.h>
#include <core/log/ScopedOutput.h>
#include <core/platform/TextConversion.h>

#include <fmt/format.h>

#include <cerrno>
#include <iostream>

namespace core::log
{

namespace
{
    constexpr std::string_view ErrorTag = "error";
    constexpr std::string_view StandardErrorArgument = "-";
} // namespace

ScopedOutput::ScopedOutput(OutputConfig const& config, std::ofstream file):
    _file { std::move(file) },
    _sink { true, [this](std::string_view const& text) {
               // Categories share this one writer, so the lock keeps texts logged from several
               // threads from mixing within a line.
               auto const lock = std::scoped_lock { _mutex };
               auto& stream = _file.is_open() ? static_cast<std::ostream&>(_file) : std::cerr;
               stream.write(text.data(), static_cast<std::streamsize>(text.size()));
               // Flushing after each text lets a reader of the file see it at once, and little is
               // lost if the program dies.
               stream.flush();
           } }
{
    if (!config.tags.empty())
        selectTags(config.tags);

    // A log file never gets colour.
    auto const colored = !_file.is_open() && stderrIsTerminal();
    auto const options = FormatterOptions { .colored = colored, .timestamp = true, .processId = config.processId };
    auto const standard = makeStandardFormatter(options);
    auto const error = makeErrorFormatter(options);
    for (auto* category: categoryRegistry())
    {
        // Save before overwriting: with nested scopes the saved sink is that of the outer scope,
        // which is why they must end in reverse order.
        _saved.push_back({ category, category->sink, category->formatter });
        category->formatter = category->name == ErrorTag ? error : standard;
        category->sink = &_sink;
    }
}

ScopedOutput::~ScopedOutput()
{
    // Runs before the members are destroyed, so by the time _sink and _file go away these
    // categories no longer point at them.
    for (auto& saved: _saved)
    {
        saved.category->sink = saved.sink;
        saved.category->formatter = std::move(saved.formatter);
    }
}

std::expected<std::optional<std::filesystem::path>, std::error_code> parseLogFileArgument(std::string_view text)
{
    // Standard error is a successful result holding an empty optional; the error side is kept for
    // text that cannot be turned into a path.
    if (text.empty() || text == StandardErrorArgument)
        return std::optional<std::filesystem::path> {};
    auto path = platform::pathFromUtf8(text);
    if (!path)
        return std::unexpected(path.error());
    return std::optional { std::move(*path) };
}

std::expected<std::unique_ptr<ScopedOutput>, std::string> openLogOutput(OutputConfig config)
{
    auto file = std::ofstream {};
    if (config.logFile)
    {
        auto const& path = *config.logFile;
        // A directory that cannot be made shows up as a file that cannot be opened.
        if (auto const parent = path.parent_path(); !parent.empty())
        {
            auto ignored = std::error_code {};
            std::filesystem::create_directories(parent, ignored);
        }
        // Appending, never truncating; others may read the file while it is written.
        errno = 0;
        file.open(path, std::ios::out | std::ios::app);
        if (!file.is_open())
        {
            // errno was zeroed before the open, so a non-zero value here stems from this attempt
            // and not from an earlier call; zero means the library gave no reason, hence the fixed
            // text.
            auto const reason = errno != 0 ? std::generic_category().message(errno) : std::string { "cannot be opened for appending" };
            return std::unexpected(fmt::format("cannot open log file '{}': {}", platform::pathToUtf8(path), reason));
        }
    }
    return std::make_unique<ScopedOutput>(config, std::move(file));
}

} // namespace core::log
