#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// One line of the UCD break test files (GraphemeBreakTest.txt, WordBreakTest.txt): the code points
// and, before each code point after the first, whether a boundary lies there.
struct BreakTestLine
{
    int lineNumber = 0;
    std::u32string codepoints;
    std::vector<bool> breakBefore; // breakBefore[i] for codepoints[i], i >= 1; [0] unused
    std::string text;
};

inline std::vector<BreakTestLine> readBreakTestFile(std::string const& path)
{
    std::vector<BreakTestLine> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    int number = 0;
    while (std::getline(in, line))
    {
        ++number;
        auto const data = line.substr(0, line.find('#'));
        std::istringstream fields(data);
        BreakTestLine entry;
        entry.lineNumber = number;
        entry.text = line;
        bool pendingBreak = false;
        std::string token;
        while (fields >> token)
        {
            if (token == "\xC3\xB7") // DIVISION SIGN: a boundary
                pendingBreak = true;
            else if (token == "\xC3\x97") // MULTIPLICATION SIGN: no boundary
                pendingBreak = false;
            else
            {
                entry.codepoints += static_cast<char32_t>(std::stoul(token, nullptr, 16));
                entry.breakBefore.push_back(pendingBreak);
            }
        }
        if (!entry.codepoints.empty())
            lines.push_back(std::move(entry));
    }
    return lines;
}
