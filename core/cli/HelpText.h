#pragma once

#include <core/cli/CLI.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace core::cli
{

enum class OptionStyle : std::uint8_t
{
    Natural = 0, // name PLACEHOLDER
    Posix = 1,   // -x, --name=PLACEHOLDER
};

// The escape sequence written before a piece of each element; a reset follows the piece.
using HelpColors = std::map<HelpElement, std::string>;

[[nodiscard]] HelpColors defaultHelpColors();

struct HelpDisplayStyle
{
    std::optional<HelpColors> colors = defaultHelpColors(); // absent: no colouring at all
    bool hyperlink = true;                                   // web addresses become OSC 8 links
    OptionStyle optionStyle = OptionStyle::Natural;
};

using Stylizer = std::function<std::string(std::string_view text, HelpElement element)>;

// Colours a piece and, when asked, turns the web addresses inside it into terminal hyperlinks.
[[nodiscard]] Stylizer stylizer(HelpDisplayStyle style);

// The whole help text of the tree: the root's description, one synopsis line per leaf command,
// then per command a heading, its wrapped description and its options table. Column arithmetic
// counts the unstyled bytes only.
[[nodiscard]] std::string helpText(Command const& root, HelpDisplayStyle const& style, unsigned width);

} // namespace core::cli
