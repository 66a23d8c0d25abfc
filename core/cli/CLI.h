#pragma once

// The command-line model: a program declares its whole command line as one tree of plain
// records; the parser turns an argument vector into values under dotted keys, the help
// renderer prints the same tree.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace core::cli
{

// The alternative index is the option's type; the parser and the help renderer switch on it.
using Value = std::variant<std::int32_t, std::uint32_t, std::string, double, bool>;

namespace ValueIndex
{
    inline constexpr std::size_t Int = 0;
    inline constexpr std::size_t Unsigned = 1;
    inline constexpr std::size_t Text = 2;
    inline constexpr std::size_t Float = 3;
    inline constexpr std::size_t Boolean = 4;
} // namespace ValueIndex

enum class Presence : std::uint8_t
{
    Optional = 0,
    Required = 1,
};

enum class CommandSelect : std::uint8_t
{
    Explicit = 0, // chosen only by its name
    Implicit = 1, // chosen when no subcommand name matches
};

// Names, help texts and placeholders are views: the declaring program points them at literals.
struct Option
{
    char shortName = 0; // 0: no one-letter alias
    std::string_view name;
    Value value; // type and default
    std::string_view helpText;
    std::string_view placeholder; // empty: the help shows the type name
    Presence presence = Presence::Optional;
    std::optional<std::string_view> deprecated; // each use logs this text
};

struct Verbatim
{
    std::string placeholder;
    std::string helpText;
};

struct Command
{
    std::string_view name;
    std::string_view helpText;
    std::vector<Option> options;
    std::vector<Command> children;
    CommandSelect select = CommandSelect::Explicit;
    std::optional<Verbatim> verbatim; // present: takes all remaining arguments
};

struct ParseResult
{
    // One entry per command (a boolean: on the selected path or not) and per option given or
    // optional, keyed by the dotted path ("kestrane.run", "kestrane.run.suite").
    std::map<std::string, Value, std::less<>> values;
    // The free trailing arguments: views into the caller's argument texts.
    std::vector<std::string_view> verbatim;
};

enum class ParseErrorKind : std::uint8_t
{
    NotEnoughArguments = 0,
    InvalidValue = 1,
    EmptyValue = 2,
    UnexpectedArgument = 3,
    MissingOption = 4,
};

struct ParseError
{
    ParseErrorKind kind;
    std::uint64_t offset; // index of the argument at fault; element 0 is the program name
    std::string message;  // complete, ready to print
};

// The kinds of pieces the help renderer hands to its stylizer.
enum class HelpElement : std::uint8_t
{
    Header = 0,
    Braces = 1,
    OptionDash = 2,
    OptionName = 3,
    OptionEqual = 4,
    OptionValue = 5,
    ImplicitCommand = 6,
    VerbatimPlaceholder = 7,
    HelpText = 8,
};

} // namespace core::cli
