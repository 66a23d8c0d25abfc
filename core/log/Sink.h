#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string_view>

namespace core::log
{

class Category;
class MessageBuilder;

// Where a category's text goes: a writer and a switch.
class Sink
{
  public:
    using Writer = std::function<void(std::string_view const&)>;

    Sink(bool enabled, Writer writer);
    // Inserts each text into the stream and flushes it; the stream must outlive the sink.
    Sink(bool enabled, std::ostream& stream);
    Sink(bool enabled, std::shared_ptr<std::ostream> stream);

    // Drops the message when the sink or its category is disabled; otherwise writes the
    // formatter's result unchanged, or the raw text with one line feed ensured.
    void write(MessageBuilder const& message) const;

    bool enabled;
    Writer writer;
};

// Standard output; disabled until console logging is switched on.
Sink& consoleSink();
// Standard error; enabled.
Sink& errorSink();

// Points every registered category at the sink.
void setAllSinks(Sink& sink);

} // namespace core::log
