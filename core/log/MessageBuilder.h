#pragma once

#include <core/log/Category.h>

#include <fmt/format.h>

#include <iterator>
#include <source_location>
#include <string>

namespace core::log
{

// One log message under construction. It lives for one statement on the caller's stack:
//
//     core::log::MessageBuilder(core::log::VtGridLog).append("resize {} -> {}", from, to);
//
// and is handed to the category's sink when it is destroyed at the end of that statement.
// Nothing is formatted while no sink listens; frequent call sites test `category.listening()`
// first so that a silent category costs no argument either.
class MessageBuilder
{
  public:
    explicit MessageBuilder(Category& category, std::source_location location = std::source_location::current()):
        category { category }, location { location }
    {
    }

    ~MessageBuilder();

    MessageBuilder(MessageBuilder const&) = delete;
    MessageBuilder& operator=(MessageBuilder const&) = delete;
    MessageBuilder(MessageBuilder&&) = delete;
    MessageBuilder& operator=(MessageBuilder&&) = delete;

    // The format string is checked at compile time, so a logging call cannot throw a format error.
    template <typename... Args>
    MessageBuilder& append(fmt::format_string<Args...> format, Args&&... args)
    {
        if (!category.listening())
            return *this;
        fmt::format_to(std::back_inserter(text), format, std::forward<Args>(args)...);
        return *this;
    }

    Category& category;
    std::source_location location;
    std::string text;
};

} // namespace core::log
