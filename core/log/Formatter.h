#pragma once

#include <core/log/Category.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace core::log
{

struct FormatterOptions
{
    bool colored = false;   // bold header, coloured text, reset at each line end
    bool timestamp = false; // "[local time] " in the header
    bool processId = false; // "[pid] " in the header
};

// 256-colour palette entries for message texts, chosen per tag by its hash.
inline constexpr auto tagColorPalette = std::array<std::uint8_t, 23> {
    2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 150, 155, 159, 165, 170, 175, 180, 185, 190, 195, 200,
};

// The palette entry of a tag: 64-bit FNV-1a of its bytes, modulo the palette size.
std::uint8_t tagColor(std::string_view tag) noexcept;

// The header "[time] [pid] [tag]", then the text; continuation lines are indented by eight blanks.
std::string formatMessage(MessageBuilder const& message,
                          FormatterOptions options,
                          std::string_view prefix,
                          std::string_view textColor,
                          std::string_view tag);

// The category's name as tag, the text in the tag's colour.
Formatter makeStandardFormatter(FormatterOptions options);
// The tag "error" whatever the category, the text in red.
Formatter makeErrorFormatter(FormatterOptions options);

// Appends "YYYY-MM-DD hh:mm:ss.uuuuuu" in local time, microseconds truncated.
void appendTimestamp(std::string& out);
void appendTimestamp(std::string& out, std::chrono::system_clock::time_point time);

// Switches logging to standard output on: enables the console sink and gives every category the
// standard formatter with time and "error" the error formatter without; sinks stay as they are.
void enableConsoleLogging();

// Seams to the C run time.
std::string currentProcessId();
bool stdoutIsTerminal();
bool stderrIsTerminal();

} // namespace core::log
