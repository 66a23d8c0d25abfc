#pragma once

#include <functional>
#include <string_view>

namespace support
{

using PreconditionFailureHandler = std::function<void(std::string_view condition, std::string_view kind,
                                                      std::string_view file, int line)>;

// The process-wide handler; empty unless a test installs one.
PreconditionFailureHandler& preconditionFailureHandler();

// Hands a failed check to the handler, or prints "[file:line] kind condition" to standard error,
// and aborts in either case.
[[noreturn]] void reportPreconditionFailure(std::string_view condition,
                                            std::string_view kind,
                                            std::string_view file,
                                            int line) noexcept;

} // namespace support

// Checks are part of every build.
#define KESTRANE_EXPECTS(condition)                                                              \
    do                                                                                           \
    {                                                                                            \
        if (!(condition)) [[unlikely]]                                                           \
            ::support::reportPreconditionFailure(#condition, "Precondition failed.", __FILE__, __LINE__); \
    } while (false)

#define KESTRANE_ENSURES(condition)                                                              \
    do                                                                                           \
    {                                                                                            \
        if (!(condition)) [[unlikely]]                                                           \
            ::support::reportPreconditionFailure(#condition, "Postcondition failed.", __FILE__, __LINE__); \
    } while (false)

// Range checks on hot unchecked paths: compiled into test builds only.
#if defined(KESTRANE_DEBUG_CHECKS)
    #define KESTRANE_DEBUG_EXPECTS(condition) KESTRANE_EXPECTS(condition)
#else
    #define KESTRANE_DEBUG_EXPECTS(condition) \
        do                                    \
        {                                     \
        } while (false)
#endif
