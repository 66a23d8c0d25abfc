#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pty
{

// Answers whether a name denotes a program that can be started.
using RunnableTest = std::function<bool(std::string_view)>;

// What a child is started as: the program, text appended verbatim behind it, and arguments that
// are each quoted on their own.
struct ProgramInvocation
{
    std::string program;
    std::string rawArguments; // empty, or starts with the blank that followed the program
    std::vector<std::string> arguments;

    bool operator==(ProgramInvocation const&) const = default;
};

// A program text split into its program and the text behind it.
struct ProgramText
{
    std::string program;
    std::string rest; // empty, or starts with the blank that ended the program

    bool operator==(ProgramText const&) const = default;
};

// The configured program, unless it names no runnable program but reads as a command line
// ("python3 esctest.py --x"), in which case that command line's program and the rest.
ProgramInvocation invocationToRun(std::string const& program,
                                  std::vector<std::string> const& arguments,
                                  RunnableTest const& runnable);

// The program text read as a command line, or nothing when it is empty, holds no blank, is
// runnable as a whole, or its first token is empty.
std::optional<ProgramInvocation> readAsCommandLine(std::string const& program,
                                                   std::vector<std::string> const& arguments,
                                                   RunnableTest const& runnable);

// The longest-first runnable prefix ending before a run of blanks, else the first token.
ProgramText splitProgramText(std::string_view text, RunnableTest const& runnable);

// Characters up to the first blank outside double quotes; quotes toggle and are dropped.
ProgramText firstCommandToken(std::string_view text);

// One command line whose quoting the C run time splits back into the same arguments.
std::string commandLineOf(ProgramInvocation const& invocation);
std::string quoteProgram(std::string_view program, std::span<std::string const> arguments = {});
std::string joinArguments(std::span<std::string const> arguments);
std::string quoteArgument(std::string_view argument);

// A shell-like splitter: blanks separate, single and double quotes group, a backslash outside
// quotes takes the next character literally, and inside double quotes escapes '"' and '\'.
std::vector<std::string> splitArguments(std::string_view text);

} // namespace pty
