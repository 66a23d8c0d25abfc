// The command-line texts of a child: quoting that the C run time splits back into the same
// arguments, the shell-like splitter reading back its own quoting, and the reading of a program
// text as a command line, which keeps the configured arguments and only ever splits off text the
// program held.
//
// Input: byte 0 is the runnable test: bit 0 accepts the whole program text, bit n (n from 1) the
// prefix that ends before the n-th run of blanks. The rest, split at NUL bytes, is the program
// text and the arguments.

#include <pty/CommandLine.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool isBlank(char ch)
{
    return ch == ' ' || ch == '\t';
}

std::string_view withoutLeadingBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

// How the C run time splits a command line: the program name runs to the first blank outside
// double quotes, which toggle and are dropped; in the arguments, blanks outside quotes separate,
// 2n backslashes before a quote are n backslashes and the quote toggles, 2n+1 are n and a literal
// quote, other backslashes are literal, and "" inside quotes is a literal quote.
std::vector<std::string> runTimeSplit(std::string_view line)
{
    auto words = std::vector<std::string> { std::string {} };
    auto i = std::size_t { 0 };
    for (auto quoted = false; i < line.size() && (quoted || !isBlank(line[i])); ++i)
    {
        if (line[i] == '"')
            quoted = !quoted;
        else
            words.back() += line[i];
    }
    while (true)
    {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i == line.size())
            return words;
        auto& word = words.emplace_back();
        for (auto quoted = false; i < line.size();)
        {
            auto backslashes = std::size_t { 0 };
            while (i < line.size() && line[i] == '\\')
                ++backslashes, ++i;
            auto copy = true;
            if (i < line.size() && line[i] == '"')
            {
                if (backslashes % 2 == 0)
                {
                    if (quoted && i + 1 < line.size() && line[i + 1] == '"')
                        ++i;
                    else
                    {
                        copy = false;
                        quoted = !quoted;
                    }
                }
                backslashes /= 2;
            }
            word.append(backslashes, '\\');
            if (i == line.size() || (!quoted && isBlank(line[i])))
                break;
            if (copy)
                word += line[i];
            ++i;
        }
    }
}

// Each argument between double quotes, with '"' and '\' escaped, as the shell-like splitter reads.
std::string shellQuoted(std::vector<std::string> const& arguments)
{
    auto line = std::string {};
    for (auto const& argument: arguments)
    {
        line += line.empty() ? "\"" : " \"";
        for (auto const ch: argument)
        {
            if (ch == '"' || ch == '\\')
                line += '\\';
            line += ch;
        }
        line += '"';
    }
    return line;
}

using Words = std::vector<std::string>;

Words concatenated(Words a, Words const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    auto const accepts = data[0];
    auto const input = std::string_view(reinterpret_cast<char const*>(data + 1), size - 1);
    auto words = std::vector<std::string> {};
    for (auto start = std::size_t { 0 }; start <= input.size();)
    {
        auto const end = std::min(input.find('\0', start), input.size());
        words.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    auto const program = words.front();
    auto const arguments = std::vector<std::string>(words.begin() + 1, words.end());

    // Quoting: the run time reads the arguments back, behind any program without a quote.
    check(runTimeSplit("p " + pty::joinArguments(arguments)) == concatenated({ "p" }, arguments));
    if (program.find('"') == std::string::npos)
        check(runTimeSplit(pty::quoteProgram(program, arguments)) == concatenated({ program }, arguments));
    check(pty::splitArguments(shellQuoted(arguments)) == arguments);

    // The splitter on any text: an empty argument needs quotes.
    auto const split = pty::splitArguments(program);
    if (program.find_first_of("\"'") == std::string::npos)
        check(std::ranges::none_of(split, &std::string::empty));

    // Reading the program text as a command line.
    auto const stripped = withoutLeadingBlanks(program);
    auto const runnable = [&](std::string_view name) {
        if (name == program)
            return (accepts & 1) != 0;
        auto run = 0;
        for (auto i = std::size_t { 1 }; i < stripped.size(); ++i)
            if (isBlank(stripped[i]) && !isBlank(stripped[i - 1]) && ++run < 8 && name == stripped.substr(0, i))
                return (accepts >> run & 1) != 0;
        return false;
    };
    auto const invocation = pty::invocationToRun(program, arguments, runnable);
    check(invocation.arguments == arguments);
    if (invocation.program == program && invocation.rawArguments.empty())
        check(program.empty() || std::ranges::none_of(program, isBlank) || runnable(program)
              || pty::firstCommandToken(stripped).program.empty());
    else
    {
        // Split off: the text behind the program begins with a blank and ends the program text;
        // a runnable prefix keeps the text whole, otherwise the first token is the program.
        check(std::ranges::any_of(program, isBlank) && !runnable(program) && !invocation.program.empty());
        check(invocation.rawArguments.empty() || isBlank(invocation.rawArguments.front()));
        check(std::string_view(program).ends_with(invocation.rawArguments));
        if (runnable(invocation.program))
            check(stripped == invocation.program + invocation.rawArguments);
        else
            check(invocation.program == pty::firstCommandToken(stripped).program);
    }
    if (invocation.program.find('"') == std::string::npos && invocation.rawArguments.find('"') == std::string::npos)
    {
        auto const raw = runTimeSplit("p" + invocation.rawArguments);
        check(runTimeSplit(pty::commandLineOf(invocation))
              == concatenated(concatenated({ invocation.program }, Words(raw.begin() + 1, raw.end())), arguments));
    }
    return 0;
}
