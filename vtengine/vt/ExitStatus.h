#pragma once

#include <vtengine/core/ExitDetails.h>

#include <cstdint>
#include <optional>
#include <string>

// Judging and describing how a command ended, from its exit code and the exit facts a shell
// reported, and how long it ran.
namespace vtengine
{

enum class ExitClassification : uint8_t
{
    Unknown = 0,
    Succeeded = 1,
    Failed = 2,
    Signalled = 3,
    Crashed = 4,
    Interrupted = 5,
};

enum class ExitStatusFormat : uint8_t
{
    Number = 1,     // the exit status in decimal
    SignalName = 2, // the name of the signal that ended the command
};

// The signal that ended a command: the reported one, or the n of an exit code 128 + n for the
// signals that shells report that way; 0 for none.
[[nodiscard]] uint8_t exitSignal(std::optional<int32_t> exitCode, ExitDetails const& details) noexcept;

[[nodiscard]] ExitClassification classifyExit(std::optional<int32_t> exitCode, ExitDetails const& details) noexcept;

// The status as text, empty when there is nothing to show (a status of 0, a signal without a
// name, an unknown format).
[[nodiscard]] std::string exitStatusText(ExitStatusFormat format,
                                         std::optional<int32_t> exitCode,
                                         ExitDetails const& details);

// "999ms", "59s", "59m 59s", "2h 02m"; negative durations count as 0.
[[nodiscard]] std::string formatDuration(int64_t nanoseconds);

} // namespace vtengine
