#pragma once

#include <core/log/Category.h>
#include <core/log/Sink.h>

#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace core::log
{

struct OutputConfig
{
    std::string tags;                                // applied with selectTags; empty: keep the selection
    std::optional<std::filesystem::path> logFile {}; // empty: standard error
    bool processId = false;                          // "[pid] " in every line's header
};

// Sends every category to a log file, or to standard error, with formatters of its own, and puts
// each category's sink and formatter back when it ends. The tag selection it applied stays.
// Scopes nest and must end in the reverse order of their start.
class ScopedOutput
{
  public:
    // An unopened stream means standard error.
    ScopedOutput(OutputConfig const& config, std::ofstream file);
    ~ScopedOutput();

    ScopedOutput(ScopedOutput const&) = delete;
    ScopedOutput& operator=(ScopedOutput const&) = delete;
    ScopedOutput(ScopedOutput&&) = delete;
    ScopedOutput& operator=(ScopedOutput&&) = delete;

  private:
    struct Saved
    {
        Category* category;
        Sink* sink;
        Formatter formatter;
    };

    std::mutex _mutex;
    std::ofstream _file;
    Sink _sink;
    std::vector<Saved> _saved;
};

// "" and "-" mean standard error; other text is a UTF-8 path.
std::expected<std::optional<std::filesystem::path>, std::error_code> parseLogFileArgument(std::string_view text);

// Opens the log file for appending (making its directories) and starts a scoped output on it; on
// failure returns "cannot open log file '{}': {}" and changes nothing.
std::expected<std::unique_ptr<ScopedOutput>, std::string> openLogOutput(OutputConfig config);

} // namespace core::log
