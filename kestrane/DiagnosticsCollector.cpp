/*
 * Turns the parser's log messages into counted diagnostics. While a collector lives, the log
 * category's sink hands messages to record, which classifies them, folds the variable parts of
 * their text, and either adds an entry or raises the count of an equal one. A mutex guards the
 * list, since the thread that logs need not be the one that calls diagnostics. The destructor
 * points the category back at the console.
 */
#include <kestrane/DiagnosticsCollector.h>

#include <core/log/Category.h>
#include <core/log/MessageBuilder.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace kestrane
{

namespace
{
    constexpr std::string_view ParserCategoryName = "vt.parser";

    // The order decides when a message holds two markers, not their position in it: "Parser error:
    // Unknown VT sequence: X" becomes Unknown with the text "X".
    constexpr auto Markers = std::array<std::pair<std::string_view, DiagnosticKind>, 4> { {
        { "Unknown VT sequence: ", DiagnosticKind::Unknown },
        { "Unsupported VT sequence: ", DiagnosticKind::Unsupported },
        { "Invalid VT sequence: ", DiagnosticKind::Invalid },
        { "Parser error: ", DiagnosticKind::ParserError },
    } };

    // Null when no category of that name is registered; the constructor and the destructor then
    // change nothing.
    core::log::Category* parserCategory()
    {
        auto const& registry = core::log::categoryRegistry();
        auto const found = std::ranges::find_if(registry, [](auto const* category) { return category->name == ParserCategoryName; });
        return found == registry.end() ? nullptr : *found;
    }

    std::string locationText(core::log::MessageBuilder const& message)
    {
        return fmt::format("[{}:{}:{}]: {}\n", message.category.name, message.location.file_name(), message.location.line(), message.text);
    }
} // namespace

DiagnosticsCollector::DiagnosticsCollector(): _sink { true, [this](std::string_view const& message) { record(message); } }
{
    if (auto* category = parserCategory())
    {
        category->disabled = false;
        category->formatter = [](core::log::MessageBuilder const& message) { return message.text; };
        // The category holds a plain pointer to a member of this object, so the destructor has to
        // replace it before the member is gone.
        category->sink = &_sink;
    }
}

DiagnosticsCollector::~DiagnosticsCollector()
{
    if (auto* category = parserCategory())
    {
        category->formatter = locationText;
        category->sink = &core::log::consoleSink();
    }
}

std::vector<Diagnostic> DiagnosticsCollector::diagnostics() const
{
    auto const lock = std::lock_guard { _mutex };
    return _diagnostics;
}

void DiagnosticsCollector::record(std::string_view message)
{
    auto diagnostic = classifyLogLine(message);
    if (!diagnostic)
        return;
    auto const lock = std::lock_guard { _mutex };
    // Kind and text are compared one by one because Diagnostic's own equality includes the count.
    // The same message logged three times leaves one entry with count 3.
    auto const known = std::ranges::find_if(_diagnostics, [&](Diagnostic const& seen) {
        return seen.kind == diagnostic->kind && seen.text == diagnostic->text;
    });
    if (known != _diagnostics.end())
        ++known->count;
    else
        _diagnostics.push_back(std::move(*diagnostic));
}

std::optional<Diagnostic> classifyLogLine(std::string_view message)
{
    for (auto const& [marker, kind]: Markers)
    {
        auto const at = message.find(marker);
        if (at == std::string_view::npos)
            continue;
        auto text = message.substr(at + marker.size());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.remove_suffix(1);
        return Diagnostic { kind, normaliseDiagnosticText(text), 1 };
    }
    return std::nullopt;
}

std::string normaliseDiagnosticText(std::string_view text)
{
    // An OSC's payload is whatever the child chose (titles with time stamps, colours): one
    // diagnostic per OSC code keeps the known-gaps ratchet the same from run to run.
    if (constexpr auto Osc = std::string_view("OSC "); text.starts_with(Osc) && text.size() > Osc.size())
    {
        auto const rest = text.substr(Osc.size());
        auto const code = rest.substr(0, rest.find(' '));
        if (!std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; }))
            return "OSC <text>";
        // "OSC 2 my title" becomes "OSC 2 <text>", while "OSC 104", which has no payload, stays as
        // it is.
        return code.size() == rest.size() ? std::string(text) : fmt::format("OSC {} <text>", code);
    }
    constexpr std::string_view Head = "DCS ";
    constexpr std::string_view Tail = " ! ~";
    // The length test demands at least one character between head and tail and keeps the
    // subtraction below from wrapping: in "DCS ! ~" the two overlap on a space. "DCS 12 ! ~"
    // passes with the number "12".
    if (text.size() > Head.size() + Tail.size() && text.starts_with(Head) && text.ends_with(Tail))
    {
        auto const number = text.substr(Head.size(), text.size() - Head.size() - Tail.size());
        if (std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; }))
            return "DCS <id> ! ~";
    }
    return std::string(text);
}

} // namespace kestrane
