#pragma once

#include <core/cli/CLI.h>

#include <expected>
#include <span>
#include <string_view>

namespace core::cli
{

// Matches an argument vector (element 0 is the program name, never compared) against the tree.
// At each level: the command's options, then a subcommand name (or "--" and the name), else the
// first implicit child, else the verbatim arguments. Prints nothing; a deprecated option logs
// under "error".
[[nodiscard]] std::expected<ParseResult, ParseError> parse(Command const& root,
                                                           std::span<std::string_view const> arguments);

// The same over the process's argument vector; argc 0 gives an empty list.
[[nodiscard]] std::expected<ParseResult, ParseError> parse(Command const& root, int argc, char const* const* argv);

} // namespace core::cli
