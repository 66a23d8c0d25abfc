#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace core::log
{

class MessageBuilder;
class Sink;

// Turns a message into the text handed to a sink; an empty formatter means the raw text.
using Formatter = std::function<std::string(MessageBuilder const&)>;

// A named switch with an output route. Category objects live for the whole run; each one
// registers itself on construction and unregisters on destruction.
//
// `disabled` is atomic so that a run-time switch (a terminal mode, say) may flip it while other
// threads log; `formatter` and `sink` change only during set-up and tear-down, while no other
// thread logs.
class Category
{
  public:
    enum class State : bool
    {
        Enabled,
        Disabled,
    };
    enum class Visibility : bool
    {
        Listed,
        Hidden,
    };

    Category(std::string_view name, std::string_view description, State state, Visibility visibility);
    ~Category();

    Category(Category const&) = delete;
    Category& operator=(Category const&) = delete;
    Category(Category&&) = delete;
    Category& operator=(Category&&) = delete;

    // Whether a message would be written: the category is enabled and its sink is too. Callers
    // test this before building the arguments of a message; MessageBuilder tests it before
    // formatting.
    [[nodiscard]] bool listening() const noexcept;

    std::string_view const name;
    std::string_view const description;
    std::atomic<bool> disabled;
    bool const hidden;
    Formatter formatter;
    Sink* sink;
};

// Every registered category, in order of registration.
std::vector<Category*>& categoryRegistry();

// True when the pattern is not empty and names the category: exactly, or as a prefix when the
// pattern ends in '*'.
bool tagPatternMatches(std::string_view pattern, Category const& category);

// Enables the categories that a pattern of the comma-separated text matches and disables all
// others; "all" enables every category. "error" is always left enabled.
void selectTags(std::string_view tags);

// The non-empty patterns of the text that match no registered category, in order, repeats kept.
std::vector<std::string> unmatchedTagPatterns(std::string_view tags);

// The categories of the system.
extern Category ErrorLog;
extern Category BufferObjectLog;
extern Category PtyLog;
extern Category PtyInputLog;
extern Category PtyOutputLog;
extern Category PtyPlacementLog;
extern Category VtSessionLog;
extern Category VtInputLog;
extern Category VtParserLog;
extern Category VtTraceSequenceLog;
extern Category VtRenderBufferLog;
extern Category VtStatusLineLog;
extern Category VtViewportLog;
extern Category VtGridLog;
extern Category VtCaptureBufferLog;

} // namespace core::log
