// The application's option handling with outside input: any argument vector and any "LOG",
// "XDG_STATE_HOME" and "LOCALAPPDATA" values. A run ends in exit code 0 only when one bound
// command was selected, or in 1 with a message on standard error that names the application or
// the usage; no exception reaches the catch-all. A successful parse holds every command and
// option of the tree with the option's declared type, and the log directory comes from the
// first usable variable. The run command itself, which starts children and writes files where
// its options say, is replaced by a handler that reads its options and returns.
//
// Input: byte 0 bit 0 sets "LOG", bit 1 "XDG_STATE_HOME", bit 2 "LOCALAPPDATA"; the rest, split
// at NUL bytes, is those values in that order, then the arguments after the program name.

#include <core/cli/App.h>
#include <core/platform/TextConversion.h>
#include <core/tests/CliTestSupport.h>
#include <core/tests/LogStateGuard.h>
#include <kestrane/ConformanceApp.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

using core::cli::testing::CapturedOutput;
using core::cli::testing::MapEnvironment;

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Every command and option key of the tree, with the declared value of each option.
void checkValues(core::cli::Command const& command, std::string const& path, core::cli::ParseResult const& result)
{
    auto const entry = result.values.find(path);
    check(entry != result.values.end() && std::holds_alternative<bool>(entry->second));
    for (auto const& option: command.options)
    {
        auto const value = result.values.find(path + "." + std::string(option.name));
        check(value != result.values.end() && value->second.index() == option.value.index());
    }
    for (auto const& child: command.children)
        checkValues(child, path + "." + std::string(child.name), result);
}

struct Outcome
{
    int exitCode;
    std::string out;
    std::string err;

    bool operator==(Outcome const&) const = default;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    auto fields = std::vector<std::string> {};
    auto const input = std::string_view(reinterpret_cast<char const*>(data + 1), size - 1);
    for (auto start = std::size_t { 0 }; start < input.size();)
    {
        auto const end = std::min(input.find('\0', start), input.size());
        fields.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    auto next = fields.begin();
    auto variables = std::map<std::string, std::string, std::less<>> {};
    for (auto const [bit, name]: { std::pair { 1, "LOG" }, { 2, "XDG_STATE_HOME" }, { 4, "LOCALAPPDATA" } })
        if ((data[0] & bit) != 0 && next != fields.end())
            variables[name] = *next++;
    auto words = std::vector<char const*> { "kestrane-run" };
    for (; next != fields.end(); ++next)
        words.push_back(next->c_str());

    auto const logState = core::log::LogStateGuard {};
    auto const environment = MapEnvironment { variables };
    auto app = kestrane::ConformanceApp { environment };
    // Reads every option of run as the type it was declared with, as the real handler does.
    app.link("kestrane.run", [&app] {
        auto const tree = app.parameterDefinition();
        auto const run = std::ranges::find(tree.children, std::string_view("run"), &core::cli::Command::name);
        check(run != tree.children.end());
        for (auto const& option: run->options)
            std::visit([&](auto const& declared) { (void) app.value<std::decay_t<decltype(declared)>>("kestrane.run." + std::string(option.name)); },
                       option.value);
        return 0;
    });

    // The log directory: the first of the two variables that is set, not empty and UTF-8.
    auto directory = std::filesystem::temp_directory_path();
    for (auto const* name: { "LOCALAPPDATA", "XDG_STATE_HOME" })
        if (auto const value = environment.get(name); value && !value->empty())
            if (auto const path = core::platform::pathFromUtf8(*value))
                directory = *path;
    check(app.logDirectory() == directory / "kestrane");

    auto const run = [&] {
        auto const captured = CapturedOutput {};
        auto const exitCode = app.run(static_cast<int>(words.size()), words.data());
        return Outcome { exitCode, captured.out(), captured.err() };
    };
    auto const outcome = run();
    auto const& parsed = app.parseResult();
    if (outcome.exitCode == 0)
    {
        check(parsed && outcome.err.empty());
        auto const selected = std::ranges::count_if(std::array { "kestrane.help", "kestrane.version", "kestrane.license", "kestrane.run" },
                                                    [&](auto const* path) { return std::get<bool>(parsed->values.at(path)); });
        check(selected == 1);
    }
    else
    {
        // The parser's message quotes the argument as given, line feeds included.
        check(outcome.exitCode == 1 && outcome.err.ends_with('\n'));
        check(outcome.err.starts_with("kestrane: ") || outcome.err == "Usage error.\n");
        check(!outcome.err.starts_with("kestrane: ") || !parsed); // a failed parse keeps nothing
    }
    if (parsed)
        checkValues(app.parameterDefinition(), "kestrane", *parsed);

    // The same arguments give the same outcome again.
    check(run() == outcome);
    return 0;
}
