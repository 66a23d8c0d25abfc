// The help renderer terminates on any texts and width, and colours never change the layout.
// Byte 0 is the width, byte 1 the style switches; the rest, split at NUL bytes, gives the
// descriptions, names and placeholders of a small tree.

#include <core/cli/HelpText.h>
#include <core/tests/CliTestSupport.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace core::cli;
using namespace std::string_literals;
using core::cli::testing::withoutSgr;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 2)
        return 0;
    auto const width = unsigned { data[0] };
    auto const switches = data[1];
    auto const input = std::string_view(reinterpret_cast<char const*>(data + 2), size - 2);
    if (input.find('\x1b') != std::string_view::npos)
        return 0; // escapes of its own would mix with the colours when they are stripped
    auto texts = std::array<std::string_view, 8> {};
    for (auto start = std::size_t { 0 }, i = std::size_t { 0 }; start < input.size() && i < texts.size(); ++i)
    {
        auto const end = std::min(input.find('\0', start), input.size());
        texts[i] = input.substr(start, end - start);
        start = end + 1;
    }

    auto const root = Command {
        .name = texts[0],
        .helpText = texts[1],
        .options = { Option { .name = "top", .value = false, .helpText = texts[2] } },
        .children = {
            Command {
                .name = "list",
                .helpText = texts[3],
                .options = {
                    Option { .shortName = 'd', .name = "depth", .value = std::int32_t { 2 }, .helpText = texts[4] },
                    Option { .name = texts[5], .value = ""s, .helpText = texts[2], .placeholder = texts[6] },
                    Option { .name = "ratio", .value = 0.25, .helpText = texts[1], .presence = Presence::Required },
                },
                .select = (switches & 8) != 0 ? CommandSelect::Implicit : CommandSelect::Explicit,
            },
            Command { .name = "exec",
                      .helpText = texts[4],
                      .verbatim = Verbatim { .placeholder = std::string(texts[7]), .helpText = std::string(texts[3]) } },
        },
    };

    auto const optionStyle = (switches & 4) != 0 ? OptionStyle::Posix : OptionStyle::Natural;
    auto const hyperlink = (switches & 2) != 0;
    auto const plain = helpText(root, HelpDisplayStyle { .colors = std::nullopt, .hyperlink = hyperlink, .optionStyle = optionStyle }, width);
    auto const coloured = helpText(root, HelpDisplayStyle { .hyperlink = hyperlink, .optionStyle = optionStyle }, width);
    if (withoutSgr(coloured) != withoutSgr(plain))
        std::abort();
    return 0;
}
