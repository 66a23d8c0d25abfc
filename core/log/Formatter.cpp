/*
 * Turns log messages into the text of output lines, with optional time, process id and colours.
 * The two factories return formatters that choose colours and tag and leave the layout to
 * formatMessage. enableConsoleLogging installs them on the registered categories, so a category
 * registered later does not get one from that call. Without colours all escape sequences are empty
 * strings, so both cases share one path.
 */
#include <core/log/Formatter.h>
#include <core/log/MessageBuilder.h>
#include <core/log/Sink.h>

#include <fmt/format.h>

#include <ctime>
#include <iterator>
#include <optional>

namespace core::log
{

// Local broken-down time of a Unix time, or nothing when the run time cannot convert it.
std::optional<std::tm> localTime(std::int64_t unixSeconds);

namespace
{
    constexpr std::string_view Reset = "\x1b[m";
    constexpr std::string_view Bold = "\x1b[1m";
    constexpr std::string_view BoldRed = "\x1b[1;31m";
    constexpr std::string_view Red = "\x1b[31m";
    constexpr std::string_view ErrorTag = "error";
    constexpr std::string_view ContinuationIndent = "        ";

    // Headroom over the message length for header and colour sequences: one allocation per line.
    constexpr std::size_t LineReserve = 64;
} // namespace

std::uint8_t tagColor(std::string_view tag) noexcept
{
    constexpr auto FnvOffsetBasis = std::uint64_t { 14695981039346656037u };
    constexpr auto FnvPrime = std::uint64_t { 1099511628211u };
    auto hash = FnvOffsetBasis;
    for (auto const byte: tag)
    {
        // Without the cast a byte from 0x80 up would be sign-extended where char is signed, flip
        // the upper hash bits and give another colour than on other platforms.
        hash ^= static_cast<unsigned char>(byte);
        hash *= FnvPrime;
    }
    return tagColorPalette[hash % tagColorPalette.size()];
}

std::string formatMessage(MessageBuilder const& message,
                          FormatterOptions options,
                          std::string_view prefix,
                          std::string_view textColor,
                          std::string_view tag)
{
    auto const reset = options.colored ? Reset : std::string_view {};
    auto out = std::string {};
    out.reserve(message.text.size() + LineReserve);

    out.append(prefix);
    if (options.timestamp)
    {
        out.push_back('[');
        appendTimestamp(out);
        out.append("] ");
    }
    if (options.processId)
        out.append("[").append(currentProcessId()).append("] ");
    // The prefix style covers the whole header, time and process id included, and ends here,
    // before the text colour starts.
    out.append("[").append(tag).append("]").append(reset).append(" ");

    // Colour is set and reset within each line, before the newline, so no line depends on the one
    // before it for its style.
    auto const appendLine = [&](std::string_view line) {
        out.append(textColor).append(line).append(reset).push_back('\n');
    };

    auto text = std::string_view { message.text };
    auto newline = text.find('\n');
    if (newline == std::string_view::npos)
    {
        appendLine(text);
        return out;
    }
    appendLine(text.substr(0, newline));
    text.remove_prefix(newline + 1);
    // A trailing newline adds no blank continuation line: "a\nb\n" gives "a" and an indented "b".
    // An empty line in the middle is kept, as indentation alone.
    while (!text.empty())
    {
        newline = text.find('\n');
        out.append(ContinuationIndent);
        appendLine(text.substr(0, newline));
        if (newline == std::string_view::npos)
            break;
        text.remove_prefix(newline + 1);
    }
    return out;
}

Formatter makeStandardFormatter(FormatterOptions options)
{
    // The options are captured by value because the formatter outlives this call.
    return [options](MessageBuilder const& message) {
        auto const color = options.colored ? fmt::format("\x1b[38;5;{}m", tagColor(message.category.name)) : std::string {};
        return formatMessage(message, options, options.colored ? Bold : std::string_view {}, color, message.category.name);
    };
}

Formatter makeErrorFormatter(FormatterOptions options)
{
    return [options](MessageBuilder const& message) {
        return options.colored ? formatMessage(message, options, BoldRed, Red, ErrorTag)
                               : formatMessage(message, options, {}, {}, ErrorTag);
    };
}

void appendTimestamp(std::string& out)
{
    appendTimestamp(out, std::chrono::system_clock::now());
}

void appendTimestamp(std::string& out, std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    // floor rounds towards the past, so the fraction is never negative: 1.25 s before the epoch
    // gives -2 s and 750000 µs, where truncation would give -1 s and -250000 µs.
    auto const seconds = floor<std::chrono::seconds>(time);
    auto const micros = duration_cast<microseconds>(time - seconds).count();
    auto const unixSeconds = static_cast<std::int64_t>(seconds.time_since_epoch().count());
    // A time that cannot be converted still yields a line, dated "1900-01-00 00:00:00" with the
    // real microseconds.
    auto tm = localTime(unixSeconds).value_or(std::tm {});
    fmt::format_to(std::back_inserter(out),
                   "{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:06}",
                   tm.tm_year + 1900,
                   tm.tm_mon + 1,
                   tm.tm_mday,
                   tm.tm_hour,
                   tm.tm_min,
                   tm.tm_sec,
                   micros);
}

void enableConsoleLogging()
{
    consoleSink().enabled = true;
    // Asked once per process; later calls reuse the first answer even if standard output has been
    // redirected since.
    static bool const colored = stdoutIsTerminal();
    for (auto* category: categoryRegistry())
        category->formatter = makeStandardFormatter({ .colored = colored, .timestamp = true, .processId = false });
    // Must follow the loop above, which gave "error" the standard formatter too.
    for (auto* category: categoryRegistry())
        if (category->name == ErrorTag)
            category->formatter = makeErrorFormatter({ .colored = colored, .timestamp = false, .processId = false });
}

} // namespace core::log
