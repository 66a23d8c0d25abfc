/*
 * Reads the counts and the failing test names out of an esctest log. The log is split into lines,
 * which are searched from the end for a summary; the names are then collected from the list that
 * follows it. Without a summary the counts stay zero and the note says so.
 */
#include <kestrane/EsctestVerdict.h>

#include <array>
#include <charconv>
#include <optional>

namespace kestrane
{

namespace
{
    // The lines are views into the text, which must outlive them. Text that ends in a newline
    // yields a last empty line, and empty text yields one empty line.
    std::vector<std::string_view> splitLines(std::string_view text)
    {
        auto lines = std::vector<std::string_view> {};
        while (true)
        {
            auto const end = text.find('\n');
            lines.push_back(text.substr(0, end));
            if (end == std::string_view::npos)
                return lines;
            text.remove_prefix(end + 1);
        }
    }

    bool isDigit(char c)
    {
        return c >= '0' && c <= '9';
    }

    // The first three maximal digit runs of a summary line, or nothing when it has fewer. A run
    // too long for 64 bits reads as 0.
    std::optional<std::array<uint64_t, 3>> summaryNumbers(std::string_view line)
    {
        if (line.size() <= 3 || !line.starts_with("*** ") || !line.ends_with(" ***"))
            return std::nullopt;
        auto numbers = std::array<uint64_t, 3> {};
        auto found = size_t { 0 };
        for (auto i = size_t { 0 }; i < line.size() && found < numbers.size();)
        {
            if (!isDigit(line[i]))
            {
                ++i;
                continue;
            }
            auto end = i;
            while (end < line.size() && isDigit(line[end]))
                ++end;
            auto value = uint64_t { 0 };
            // A value out of range is reported as an error and does not stop the parse.
            if (std::from_chars(line.data() + i, line.data() + end, value).ec != std::errc {})
                value = 0;
            numbers[found++] = value;
            i = end;
        }
        if (found < numbers.size())
            return std::nullopt;
        return numbers;
    }

    // A name has a dot and no space, so an empty line or a sentence ends the list of failing
    // tests.
    bool isTestName(std::string_view line)
    {
        return !line.empty() && line.find(' ') == std::string_view::npos && line.find('.') != std::string_view::npos;
    }
} // namespace

EsctestVerdict parseEsctestVerdict(std::string_view log)
{
    auto const lines = splitLines(log);
    auto verdict = EsctestVerdict {};
    // Going backwards makes the last summary win over similar lines earlier in the log. "*** 10
    // passed, 2 known bugs, 1 failed ***" gives 10, 2 and 1.
    for (auto summary = lines.size(); summary-- > 0;)
    {
        auto const numbers = summaryNumbers(lines[summary]);
        if (!numbers)
            continue;
        verdict.passed = (*numbers)[0];
        verdict.knownBugs = (*numbers)[1];
        verdict.failed = (*numbers)[2];
        auto line = summary + 1;
        while (line < lines.size() && lines[line] != "Failing tests:")
            ++line;
        // Steps over the heading. If there was none, the index is already at the end and the loop
        // body does not run.
        for (++line; line < lines.size() && isTestName(lines[line]); ++line)
            verdict.failingTests.emplace_back(lines[line]);
        return verdict;
    }
    verdict.note = "esctest printed no verdict -- it crashed, or never started";
    return verdict;
}

} // namespace kestrane
