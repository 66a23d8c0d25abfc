/*
 * Turns a command line into a map of typed values by walking a tree of commands and options. One
 * context carries the read position, the stack of open commands and the collected values through
 * the whole walk. Defaults go in first, then each command level reads its own options before
 * handing over to at most one child, and required options are checked last. Keys are command names
 * joined with dots plus the option name, such as "app.serve.port". Failures travel back as error
 * values holding a kind, an argument position and a message.
 */
#include <core/cli/Parser.h>
#include <core/log/MessageBuilder.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace core::cli
{

namespace
{

    using Failure = std::unexpected<ParseError>;

    // State of one parse, shared by reference between the recursive steps. It holds pointers into
    // the command tree and views of the caller's argument text, so both must outlive the parse.
    struct ParseContext
    {
        std::span<std::string_view const> args;
        // Position of the next unread argument. It only moves forward, so an argument once
        // consumed is never looked at again by an outer level.
        std::size_t index = 0;
        // Root first, innermost command last; the key prefix and the option lookup both depend on
        // it.
        std::vector<Command const*> commandStack;
        std::map<std::string, Value, std::less<>> values;
        // Views of the caller's text, not copies.
        std::vector<std::string_view> verbatim;

        [[nodiscard]] bool hasMoreArguments() const noexcept { return index < args.size(); }

        // Peeking never fails: past the end it is the empty text, which matches nothing.
        [[nodiscard]] std::string_view currentArgument() const noexcept
        {
            return hasMoreArguments() ? args[index] : std::string_view {};
        }

        // Joins the names on the stack, so "app" followed by "serve" gives "app.serve". An empty
        // stack gives an empty path.
        [[nodiscard]] std::string commandPath() const
        {
            auto path = std::string {};
            for (auto const* command: commandStack)
            {
                if (!path.empty())
                    path += '.';
                path += command->name;
            }
            return path;
        }

        // Needs a non-empty stack, which holds while a StackEntry is alive.
        [[nodiscard]] Command const& command() const noexcept { return *commandStack.back(); }
    };

    // Keeps the command stack balanced on every road out of a level.
    class StackEntry
    {
      public:
        StackEntry(ParseContext& context, Command const& command): _context { context }
        {
            _context.commandStack.push_back(&command);
        }
        ~StackEntry() { _context.commandStack.pop_back(); }
        // A copy would pop the same entry a second time in its destructor.
        StackEntry(StackEntry const&) = delete;
        StackEntry& operator=(StackEntry const&) = delete;

      private:
        ParseContext& _context;
    };

    // The offset is an index into the argument list, where the program name is 0. When something
    // is missing at the end it equals the number of arguments, one past the last.
    Failure fail(ParseErrorKind kind, std::size_t offset, std::string message)
    {
        return Failure { ParseError { kind, offset, std::move(message) } };
    }

    // Empty text is rejected explicitly because all_of is true for an empty range.
    bool isDecimal(std::string_view text) noexcept
    {
        return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
    }

    template <typename Integer>
    std::optional<Integer> toInteger(std::string_view text) noexcept
    {
        auto value = Integer {};
        auto const* end = text.data() + text.size();
        auto const [pointer, error] = std::from_chars(text.data(), end, value);
        // Both tests are needed: from_chars reports overflow through the error code, but stops
        // quietly at the first foreign character, so "12x" is only caught by the pointer.
        if (error != std::errc {} || pointer != end)
            return std::nullopt;
        return value;
    }

    // The match is exact and case-sensitive: "True" and "1" are not booleans.
    std::optional<bool> toBoolean(std::string_view text) noexcept
    {
        if (text == "true" || text == "yes")
            return true;
        if (text == "false" || text == "no")
            return false;
        return std::nullopt;
    }

    // strtod as the C library has it (hexadecimal forms, inf), over the whole text; a range error
    // rejects. The process never changes the C locale, so the decimal point is always '.'.
    std::optional<double> toFloat(std::string_view text)
    {
        constexpr auto WhiteSpace = std::string_view { " \t\n\v\f\r" };
        // strtod skips leading white space, so it has to be refused here. Empty text would
        // otherwise pass as 0, since the end pointer would equal the start.
        if (text.empty() || WhiteSpace.find(text.front()) != std::string_view::npos)
            return std::nullopt;
        auto const terminated = std::string(text); // an embedded NUL ends strtod early: rejected below
        char* end = nullptr;
        // strtod sets errno on a range error but does not clear it on success, so a stale ERANGE
        // would reject a good number.
        errno = 0;
        auto const value = std::strtod(terminated.c_str(), &end);
        if (end != terminated.c_str() + terminated.size() || errno == ERANGE)
            return std::nullopt;
        return value;
    }

    // Only the alternative held by the first argument matters, not its content: an option's
    // default value doubles as its type declaration.
    std::optional<Value> convert(Value const& type, std::string_view text)
    {
        switch (type.index())
        {
            case ValueIndex::Int:
                // The sign is stripped for the digit check only; the conversion sees the whole
                // text, so "-2147483648" fits while "2147483648" overflows and is rejected. A lone
                // "-" leaves no digits and fails.
                if (auto const digits = text.starts_with('-') ? text.substr(1) : text; !isDecimal(digits))
                    return std::nullopt;
                if (auto const value = toInteger<std::int32_t>(text))
                    return Value { *value };
                return std::nullopt;
            case ValueIndex::Unsigned:
                if (!isDecimal(text))
                    return std::nullopt;
                if (auto const value = toInteger<std::uint32_t>(text))
                    return Value { *value };
                return std::nullopt;
            case ValueIndex::Text: return Value { std::string(text) };
            case ValueIndex::Float:
                if (auto const value = toFloat(text))
                    return Value { *value };
                return std::nullopt;
            case ValueIndex::Boolean:
                if (auto const value = toBoolean(text))
                    return Value { *value };
                return std::nullopt;
            default: return std::nullopt;
        }
    }

    std::string_view typePhrase(Value const& type) noexcept
    {
        switch (type.index())
        {
            case ValueIndex::Int: return "an integer";
            case ValueIndex::Unsigned: return "an unsigned integer";
            case ValueIndex::Float: return "a floating-point number";
            case ValueIndex::Boolean: return "a boolean";
            default: return "a string";
        }
    }

    std::expected<Value, ParseError> convertOrFail(Option const& option, std::string_view text, std::size_t offset)
    {
        if (auto value = convert(option.value, text))
            return std::move(*value);
        return fail(ParseErrorKind::InvalidValue,
                    offset,
                    fmt::format("Option \"{}\" expects {}, not \"{}\".", option.name, typePhrase(option.value), text));
    }

    // A deprecated option still works; every use says so, whether or not its value is valid.
    Option const* findOption(ParseContext const& context, std::string_view name)
    {
        for (auto const& option: context.command().options)
        {
            // A one-character name may match either the full name or the short name, whichever
            // option comes first. A short name of 0 means the option has none, so it is excluded
            // before the comparison.
            if (option.name != name && (name.size() != 1 || option.shortName == 0 || option.shortName != name.front()))
                continue;
            if (option.deprecated)
                log::MessageBuilder(log::ErrorLog).append("Deprecated option \"{}\" used. {}", option.name, *option.deprecated);
            return &option;
        }
        return nullptr;
    }

    // The option has been consumed; its value is the next argument (booleans only take a word
    // that spells one).
    std::expected<Value, ParseError> readValue(ParseContext& context, Option const& option)
    {
        if (option.value.index() == ValueIndex::Boolean)
        {
            // Past the end the current argument is empty and spells no boolean, so a trailing flag
            // becomes true. In "verbose no" the "no" is consumed; in "verbose serve" the "serve"
            // stays for the next step.
            auto const value = toBoolean(context.currentArgument());
            if (!value)
                return Value { true };
            ++context.index;
            return Value { *value };
        }
        if (!context.hasMoreArguments())
            return fail(ParseErrorKind::NotEnoughArguments,
                        context.index,
                        fmt::format("Option \"{}\" expects a value.", option.name));
        // The next argument is taken as it stands, even if it looks like an option, which lets
        // "-5" be a value.
        auto const offset = context.index++;
        return convertOrFail(option, context.args[offset], offset);
    }

    // The key comes from the current stack, so this must run while the option's own command is on
    // top. A repeated option overwrites the earlier value: the last one wins.
    void storeOption(ParseContext& context, Option const& option, Value value)
    {
        context.values.insert_or_assign(fmt::format("{}.{}", context.commandPath(), option.name), std::move(value));
    }

    // Yields true when an option was read, false when the current argument is none of this
    // command's options (nothing consumed).
    std::expected<bool, ParseError> tryOption(ParseContext& context)
    {
        auto const argument = context.currentArgument();
        // Only the "--" form is split at "=". For "--port=80" the sign is at index 6, so the name
        // is the 4 characters from index 2 and the value starts at index 7. Later equal signs stay
        // in the value.
        if (auto const equal = argument.find('='); argument.starts_with("--") && equal != std::string_view::npos)
        {
            auto const* option = findOption(context, argument.substr(2, equal - 2));
            if (!option)
                return false;
            auto const offset = context.index++;
            // Text options accept "--name=" as an empty string. Other types get this specific
            // error rather than the general conversion one, and that includes booleans.
            if (equal + 1 == argument.size() && option->value.index() != ValueIndex::Text)
                return fail(ParseErrorKind::EmptyValue,
                            offset,
                            fmt::format("Option \"{}\" was given an explicit empty value, but its value is not a string.",
                                        option->name));
            auto value = convertOrFail(*option, argument.substr(equal + 1), offset);
            if (!value)
                return Failure { std::move(value.error()) };
            storeOption(context, *option, std::move(*value));
            return true;
        }

        // "--port", "-port" and "port" all reduce to the same name. A bare "--" reduces to an
        // empty name, so it is normally left for the verbatim step.
        auto const name = argument.starts_with("--")  ? argument.substr(2)
                          : argument.starts_with('-') ? argument.substr(1)
                                                      : argument;
        auto const* option = findOption(context, name);
        if (!option)
            return false;
        ++context.index;
        auto value = readValue(context, *option);
        if (!value)
            return Failure { std::move(value.error()) };
        storeOption(context, *option, std::move(*value));
        return true;
    }

    // Writes the defaults of the whole tree before any argument is read, so parsed values simply
    // replace them. Commands below the root start as false, meaning not chosen. Required options
    // get no entry, and that absence is what checkRequired later looks for.
    void fillDefaults(ParseContext& context, Command const& command)
    {
        auto const entry = StackEntry { context, command };
        auto const path = context.commandPath();
        for (auto const& option: command.options)
            if (option.presence == Presence::Optional)
                context.values.insert_or_assign(fmt::format("{}.{}", path, option.name), option.value);
        for (auto const& child: command.children)
        {
            context.values.insert_or_assign(fmt::format("{}.{}", path, child.name), Value { false });
            fillDefaults(context, child);
        }
    }

    // Handles one command level and recurses into at most one child. The stack entry lives through
    // the recursion, so the child's keys include this command's path.
    std::expected<void, ParseError> parseCommand(ParseContext& context, Command const& command)
    {
        auto const entry = StackEntry { context, command };
        context.values.insert_or_assign(context.commandPath(), Value { true });

        // Options are tried before child names, so a word that fits both is read as an option.
        // Once a child has been entered, this command's options are no longer recognised.
        while (true)
        {
            auto const found = tryOption(context);
            if (!found)
                return Failure { found.error() };
            if (!*found)
                break;
        }

        auto word = context.currentArgument();
        if (word.starts_with("--"))
            word.remove_prefix(2);
        // The child name may be written with or without a leading "--". The check for remaining
        // arguments keeps the empty text past the end from counting as a word.
        if (auto const child = std::ranges::find(command.children, word, &Command::name);
            context.hasMoreArguments() && child != command.children.end())
        {
            ++context.index;
            return parseCommand(context, *child);
        }

        // Without a named child, the first implicit one takes over. Nothing is consumed, so it
        // sees the same current argument and may read it as one of its own options.
        if (auto const child = std::ranges::find(command.children, CommandSelect::Implicit, &Command::select);
            child != command.children.end())
            return parseCommand(context, *child);

        if (command.verbatim)
        {
            // One leading "--" is dropped as a separator; any later one is kept as verbatim text.
            // With "-- a -- b" the result is "a", "--", "b".
            if (context.currentArgument() == "--")
                ++context.index;
            while (context.hasMoreArguments())
                context.verbatim.push_back(context.args[context.index++]);
        }
        // Arguments may still remain here; the caller reports them as unexpected.
        return {};
    }

    // Visits only the commands that were entered, so a required option of an unused command is not
    // demanded. The path is built from the prefix because the command stack is already empty by
    // now.
    std::expected<void, ParseError> checkRequired(ParseContext const& context,
                                                  Command const& command,
                                                  std::string const& prefix)
    {
        auto const path = prefix.empty() ? std::string(command.name) : fmt::format("{}.{}", prefix, command.name);
        for (auto const& option: command.options)
        {
            if (option.presence != Presence::Required)
                continue;
            if (auto const key = fmt::format("{}.{}", path, option.name); !context.values.contains(key))
                return fail(ParseErrorKind::MissingOption, context.args.size(), fmt::format("Missing option: {}", key));
        }
        for (auto const& child: command.children)
        {
            auto const entry = context.values.find(fmt::format("{}.{}", path, child.name));
            // std::get throws if the entry is not a boolean, so an option must not share its name
            // with a child of the same command.
            if (entry == context.values.end() || !std::get<bool>(entry->second))
                continue;
            if (auto checked = checkRequired(context, child, path); !checked)
                return checked;
        }
        return {};
    }

} // namespace

// The first argument is skipped as the program name, so an empty list is an error while a list of
// one is parsed normally. Unexpected arguments are reported before missing required options.
std::expected<ParseResult, ParseError> parse(Command const& root, std::span<std::string_view const> arguments)
{
    auto context = ParseContext { .args = arguments };
    fillDefaults(context, root);

    if (!context.hasMoreArguments())
        return fail(ParseErrorKind::NotEnoughArguments, context.index, "Not enough arguments specified.");
    ++context.index; // the program name

    if (auto parsed = parseCommand(context, root); !parsed)
        return Failure { std::move(parsed.error()) };

    if (context.hasMoreArguments())
        return fail(ParseErrorKind::UnexpectedArgument,
                    context.index,
                    fmt::format("Unexpected argument \"{}\".", context.currentArgument()));

    if (auto checked = checkRequired(context, root, {}); !checked)
        return Failure { std::move(checked.error()) };

    return ParseResult { .values = std::move(context.values), .verbatim = std::move(context.verbatim) };
}

// The vector only has to live for the call, since its views point at the argv strings rather than
// at the vector itself.
std::expected<ParseResult, ParseError> parse(Command const& root, int argc, char const* const* argv)
{
    auto arguments = std::vector<std::string_view> {};
    // A negative count cast to size_t would become a huge reservation. Clamped to 0, it leaves an
    // empty list, which is then reported as not enough arguments.
    arguments.reserve(static_cast<std::size_t>(std::max(argc, 0)));
    for (auto i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return parse(root, arguments);
}

} // namespace core::cli
