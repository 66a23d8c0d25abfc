// Any argument vector parses to a result or one error, never a crash; the input's NUL bytes
// separate the arguments.

#include <core/cli/Parser.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace core::cli;
using namespace std::string_literals;

namespace
{

// Combines bool, string, signed, unsigned and double options with a required, a deprecated, a
// verbatim and an implicit entry. The tree is built on the first call and shared by later inputs.
Command const& tree()
{
    static auto const root = Command {
        .name = "tool",
        .options = { Option { .shortName = 'v', .name = "verbose", .value = false } },
        .children = {
            Command {
                .name = "run",
                .options = {
                    Option { .name = "suite", .value = "vttest"s },
                    Option { .shortName = 'n', .name = "count", .value = std::int32_t { 0 } },
                    Option { .name = "limit", .value = std::uint32_t { 0 } },
                    Option { .name = "ratio", .value = 1.0 },
                    Option { .name = "old", .value = false, .deprecated = "Gone." },
                    Option { .name = "path", .value = ""s, .presence = Presence::Required },
                },
            },
            Command {
                .name = "exec",
                .options = { Option { .name = "flag", .value = false } },
                .verbatim = Verbatim { .placeholder = "ARGS", .helpText = "Arguments." },
            },
            Command {
                .name = "group",
                .children = { Command { .name = "list" },
                              Command { .name = "show", .select = CommandSelect::Implicit } },
            },
        },
    };
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const input = std::string_view(reinterpret_cast<char const*>(data), size);
    auto arguments = std::vector<std::string_view> { "prog" };
    // The bound is `<=` so that the piece after the last NUL counts even when empty: "run" and a
    // NUL give "run" and "", and empty input gives one empty argument.
    for (auto start = std::size_t { 0 }; start <= input.size();)
    {
        auto const end = std::min(input.find('\0', start), input.size());
        arguments.push_back(input.substr(start, end - start));
        start = end + 1;
    }

    auto const result = parse(tree(), arguments);
    if (!result)
    {
        // The offset may equal the argument count, program name included: with three entries 3
        // passes and 4 aborts.
        if (result.error().offset > arguments.size() || result.error().message.empty())
            std::abort();
        return 0;
    }
    // Success must record the root command itself as true under its name; a missing key makes at()
    // throw.
    if (!std::get<bool>(result->values.at("tool")))
        std::abort();
    // Verbatim arguments must be views into the input's bytes, not copies. The literal "prog" lies
    // outside them, so handing on the program name would abort too.
    for (auto const view: result->verbatim)
        if (view.data() < input.data() || view.data() + view.size() > input.data() + input.size())
            std::abort();
    return 0;
}
