/*
 * Gives command-line tests a fixed set of environment variables, a way to catch what is printed,
 * and a filter that strips colour and style codes from text. These helpers share no state with
 * each other. The capture swaps the buffers of the process-wide std::cout and std::cerr, so nested
 * captures must end in reverse order, or a stream is left pointing at a destroyed buffer.
 */
#pragma once

#include <core/Environment.h>

#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace core::cli::testing
{

// An environment made of the given variables only.
class MapEnvironment final: public Environment
{
  public:
    explicit MapEnvironment(std::map<std::string, std::string, std::less<>> variables = {}):
        _variables { std::move(variables) }
    {
    }

    [[nodiscard]] std::optional<std::string> get(std::string_view name) const override
    {
        if (auto const entry = _variables.find(name); entry != _variables.end())
            return entry->second;
        return std::nullopt;
    }

  private:
    std::map<std::string, std::string, std::less<>> _variables;
};

// Collects what is written to std::cout and std::cerr while it lives.
class CapturedOutput
{
  public:
    CapturedOutput(): _savedOut { std::cout.rdbuf(_out.rdbuf()) }, _savedErr { std::cerr.rdbuf(_err.rdbuf()) } {}
    ~CapturedOutput()
    {
        std::cout.rdbuf(_savedOut);
        std::cerr.rdbuf(_savedErr);
    }
    CapturedOutput(CapturedOutput const&) = delete;
    CapturedOutput& operator=(CapturedOutput const&) = delete;

    [[nodiscard]] std::string out() const { return _out.str(); }
    [[nodiscard]] std::string err() const { return _err.str(); }

  private:
    // Declared before the saved pointers, so both buffers exist by the time the constructor
    // installs them.
    std::ostringstream _out;
    std::ostringstream _err;
    std::streambuf* _savedOut;
    std::streambuf* _savedErr;
};

// The text without its "ESC [ parameters m" sequences.
inline std::string withoutSgr(std::string_view text)
{
    auto result = std::string {};
    for (auto i = std::size_t { 0 }; i < text.size(); ++i)
    {
        // In "\x1b[1;31mX" the search starts at index 2 and stops at 6, the 'm'; i jumps there and
        // the loop goes on with 'X'. A sequence that is cut short or ends in another letter is
        // kept.
        auto const end = text.substr(i, 2) == "\x1b[" ? text.find_first_not_of("0123456789;:", i + 2) : i;
        if (end != i && end != std::string_view::npos && text[end] == 'm')
            i = end;
        else
            result += text[i];
    }
    return result;
}

} // namespace core::cli::testing
