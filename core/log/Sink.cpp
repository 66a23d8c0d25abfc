/*
 * Carries a finished message to its output. Destroying a MessageBuilder hands the message to its
 * category's current sink, which formats it or completes the line and passes the result to the
 * writer. A category holds a bare pointer to its sink, so a sink must live for as long as a
 * category points at it.
 */
#include <core/log/Category.h>
#include <core/log/MessageBuilder.h>
#include <core/log/Sink.h>

#include <iostream>
#include <string>
#include <utility>

namespace core::log
{

Sink::Sink(bool enabled, Writer writer): enabled { enabled }, writer { std::move(writer) }
{
}

Sink::Sink(bool enabled, std::ostream& stream):
    Sink(enabled, [&stream](std::string_view const& text) {
        stream.write(text.data(), static_cast<std::streamsize>(text.size()));
        stream.flush();
    })
{
}

// The writer shares ownership of the stream, so the stream lives at least as long as the sink, and
// copies of the writer go to the same stream.
Sink::Sink(bool enabled, std::shared_ptr<std::ostream> stream):
    Sink(enabled, [stream = std::move(stream)](std::string_view const& text) {
        stream->write(text.data(), static_cast<std::streamsize>(text.size()));
        stream->flush();
    })
{
}

bool Category::listening() const noexcept
{
    // The null test must come before the sink is read, as a category may not have been given one
    // yet.
    return !disabled && sink != nullptr && sink->enabled;
}

void Sink::write(MessageBuilder const& message) const
{
    if (!enabled || message.category.disabled)
        return;
    if (message.category.formatter)
    {
        writer(message.category.formatter(message));
        return;
    }
    // Empty text is passed on as it is, without a line feed; "done" becomes "done\n", while
    // "done\n" stays unchanged.
    if (message.text.empty() || message.text.back() == '\n')
    {
        writer(message.text);
        return;
    }
    auto line = std::string {};
    line.reserve(message.text.size() + 1);
    line.append(message.text).push_back('\n');
    writer(line);
}

MessageBuilder::~MessageBuilder()
{
    // Destructors are noexcept by default, so an exception from the formatter or the writer that
    // got out of here would call std::terminate.
    try
    {
        // A category constructed later in static initialisation has no sink yet.
        if (auto const* sink = category.sink)
            sink->write(*this);
    }
    catch (...) // NOLINT(bugprone-empty-catch): a lost log line must not end the program
    {
    }
}

Sink& consoleSink()
{
    // A function-local static is built on the first call, so code running during static
    // initialisation can already use it.
    static Sink sink { false, std::cout };
    return sink;
}

Sink& errorSink()
{
    static Sink sink { true, std::cerr };
    return sink;
}

void setAllSinks(Sink& sink)
{
    // Reaches only the categories registered at the time of the call, and replaces their sinks
    // without remembering the old ones.
    for (auto* category: categoryRegistry())
        category->sink = &sink;
}

} // namespace core::log
