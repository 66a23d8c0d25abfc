#pragma once

#include <pty/Pty.h>

#include <support/BufferObject.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace pty
{

// Test failures print sizes as text.
inline void PrintTo(PageSize const& size, std::ostream* out)
{
    *out << fmt::format("{}", size);
}

} // namespace pty

namespace pty::test
{

using namespace std::chrono_literals;

inline PageSize pageSize(int lines, int columns)
{
    return PageSize { .lines = LineCount(lines), .columns = ColumnCount(columns) };
}

// Everything read until the output ended (EPIPE) or until the limit passed; `ended` tells which.
struct Output
{
    std::string text;
    bool ended = false;
};

// Reads until the needle has arrived, the output ends, or the limit passes.
inline Output readUntil(Pty& pty, std::optional<std::string_view> needle, std::chrono::milliseconds limit = 10s)
{
    auto pool = support::BufferObjectPool<char>(16384);
    auto const buffer = pool.allocateBufferObject();
    auto output = Output {};
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (needle && output.text.find(*needle) != std::string::npos)
            return output;
        auto const left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        errno = 0;
        auto const result = pty.read(*buffer, left, 16384);
        if (result)
            output.text += result->data;
        else if (errno != EAGAIN && errno != EINTR)
        {
            output.ended = true;
            return output;
        }
    }
    return output;
}

inline Output readToEnd(Pty& pty, std::chrono::milliseconds limit = 10s)
{
    return readUntil(pty, std::nullopt, limit);
}

// The text without carriage returns, which the terminal adds before each line feed.
inline std::string withoutCarriageReturns(std::string text)
{
    std::erase(text, '\r');
    return text;
}

} // namespace pty::test
