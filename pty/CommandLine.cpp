/*
 * Works out which program a configured text means, and joins a program and its arguments into one
 * command line. invocationToRun asks readAsCommandLine for a second reading of the program text,
 * which splitProgramText cuts in two, with firstCommandToken as its fallback. commandLineOf goes
 * the other way, through quoteProgram, joinArguments and quoteArgument. splitArguments stands
 * apart: its shell-like rules for backslashes are not the ones quoteArgument writes for.
 */
#include <pty/CommandLine.h>

#include <core/log/MessageBuilder.h>

#include <algorithm>

namespace pty
{

namespace
{
    constexpr bool isBlank(char ch) noexcept
    {
        return ch == ' ' || ch == '\t';
    }

    constexpr bool containsBlank(std::string_view text) noexcept
    {
        return std::ranges::any_of(text, isBlank);
    }

    std::string_view dropLeadingBlanks(std::string_view text) noexcept
    {
        while (!text.empty() && isBlank(text.front()))
            text.remove_prefix(1);
        return text;
    }
} // namespace

ProgramInvocation invocationToRun(std::string const& program,
                                  std::vector<std::string> const& arguments,
                                  RunnableTest const& runnable)
{
    if (auto invocation = readAsCommandLine(program, arguments, runnable))
    {
        core::log::MessageBuilder(core::log::PtyLog)
            .append("\"{}\" names no program to run: read as a command line, whose program is {}.",
                    program,
                    invocation->program);
        return std::move(*invocation);
    }
    // Also reached when the text holds no usable command line, so a name that cannot be run, or an
    // empty one, is passed on unchanged.
    return ProgramInvocation { .program = program, .rawArguments = {}, .arguments = arguments };
}

std::optional<ProgramInvocation> readAsCommandLine(std::string const& program,
                                                   std::vector<std::string> const& arguments,
                                                   RunnableTest const& runnable)
{
    // A path with blanks that is runnable as a whole must not be split, so it is ruled out before
    // any prefix is tried.
    if (program.empty() || !containsBlank(program) || runnable(program))
        return std::nullopt;
    auto split = splitProgramText(program, runnable);
    // Text made of blanks only, or starting with an empty pair of quotes, gives no program name.
    if (split.program.empty())
        return std::nullopt;
    return ProgramInvocation { .program = std::move(split.program),
                               .rawArguments = std::move(split.rest),
                               .arguments = arguments };
}

ProgramText splitProgramText(std::string_view text, RunnableTest const& runnable)
{
    text = dropLeadingBlanks(text);
    if (!text.empty() && text.front() != '"')
    {
        // Prefixes are tried from the left and the first runnable one wins. For "my tool.exe -v"
        // with only "my tool.exe" runnable, "my" fails at i = 2, the match comes at i = 11, and
        // the rest is " -v".
        for (auto i = std::size_t { 1 }; i < text.size(); ++i)
        {
            if (isBlank(text[i]) && !isBlank(text[i - 1]) && runnable(text.substr(0, i)))
                return ProgramText { .program = std::string(text.substr(0, i)), .rest = std::string(text.substr(i)) };
        }
    }
    return firstCommandToken(text);
}

ProgramText firstCommandToken(std::string_view text)
{
    // For "C:\a b\x" -v, with the quotes in the text, the token is C:\a b\x and the rest is " -v".
    // An unclosed quote takes everything up to the end and leaves the rest empty.
    auto token = std::string {};
    auto quoted = false;
    auto i = std::size_t { 0 };
    for (; i < text.size(); ++i)
    {
        auto const ch = text[i];
        if (ch == '"')
            quoted = !quoted;
        else if (isBlank(ch) && !quoted)
            break;
        else
            token += ch;
    }
    return ProgramText { .program = std::move(token), .rest = std::string(text.substr(i)) };
}

std::string commandLineOf(ProgramInvocation const& invocation)
{
    auto line = quoteProgram(invocation.program);
    // No separator is added, because raw text that is not empty brings its own leading blank.
    line += invocation.rawArguments;
    if (!invocation.arguments.empty())
    {
        line += ' ';
        line += joinArguments(invocation.arguments);
    }
    return line;
}

std::string quoteProgram(std::string_view program, std::span<std::string const> arguments)
{
    auto line = std::string {};
    // A program that already contains a double quote is taken as quoted by the caller; a second
    // pair would break it.
    if (!containsBlank(program) || program.find('"') != std::string_view::npos)
        line = program;
    else
    {
        line += '"';
        line += program;
        line += '"';
    }
    if (!arguments.empty())
    {
        line += ' ';
        line += joinArguments(arguments);
    }
    return line;
}

std::string joinArguments(std::span<std::string const> arguments)
{
    auto line = std::string {};
    for (auto const& argument: arguments)
    {
        // Addresses are compared, not values, so a later argument equal to the first still gets
        // its separator.
        if (&argument != &arguments.front())
            line += ' ';
        // An empty argument needs its quotes, or it would vanish from the line.
        if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
            line += argument;
        else
            line += quoteArgument(argument);
    }
    return line;
}

std::string quoteArgument(std::string_view argument)
{
    auto quoted = std::string { '"' };
    // Length of the backslash run read but not yet written, as its form depends on what follows.
    // One backslash before a quote becomes three and the quote; one at the very end becomes two;
    // before a letter it stays one.
    auto backslashes = std::size_t { 0 };
    for (auto const ch: argument)
    {
        if (ch == '\\')
        {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a double quote follows them.
        quoted.append(ch == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += ch;
    }
    // The closing quote follows: the trailing run must not escape it.
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}

std::vector<std::string> splitArguments(std::string_view text)
{
    auto arguments = std::vector<std::string> {};
    auto current = std::string {};
    auto begun = false;
    auto i = std::size_t { 0 };
    // The begun flag, not the text, decides whether there is an argument: '' gives an empty one,
    // while a run of blanks gives none.
    auto const endArgument = [&] {
        if (begun)
            arguments.push_back(std::move(current));
        current.clear();
        begun = false;
    };
    while (i < text.size())
    {
        auto const ch = text[i++];
        if (isBlank(ch))
            endArgument();
        else if (ch == '\'' || ch == '"')
        {
            begun = true;
            while (i < text.size() && text[i] != ch)
            {
                // Before any other character the backslash is kept, so "\n" in double quotes stays
                // two characters.
                if (ch == '"' && text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\'))
                    ++i;
                current += text[i++];
            }
            if (i < text.size())
                ++i; // the closing quote
        }
        else if (ch == '\\')
        {
            if (i < text.size())
            {
                current += text[i++];
                begun = true;
            }
        }
        else
        {
            current += ch;
            begun = true;
        }
    }
    endArgument();
    return arguments;
}

} // namespace pty
