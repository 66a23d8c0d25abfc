#pragma once

#include <core/log/MessageBuilder.h>

#include <utility>

namespace vtengine::detail
{

[[nodiscard]] inline bool inputLogEnabled() noexcept
{
    return !core::log::VtInputLog.disabled;
}

// Writes one line to the input log; formats nothing while the category is silent, as it is on
// every key stroke by default.
template <typename... Args>
void logInput(fmt::format_string<Args...> format, Args&&... args)
{
    if (!core::log::VtInputLog.disabled)
        core::log::MessageBuilder(core::log::VtInputLog).append(format, std::forward<Args>(args)...);
}

} // namespace vtengine::detail
