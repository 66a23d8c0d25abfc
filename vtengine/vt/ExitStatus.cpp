/*
 * Judges how a command ended from an optional exit code and the reported ExitDetails, and renders
 * that or a run time as short text. classifyExit() and the signal-name format both go through
 * exitSignal(), so they agree on which exit codes mean a signal. The functions keep no state
 * between calls.
 */
#include <vtengine/vt/ExitStatus.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace vtengine
{

namespace
{

// Shells report a command killed by signal n with the exit code 128 + n; only these signals are
// read back from such codes, since programs use codes like 135 or 152 for their own meanings.
constexpr auto SignalsFromExitCodes = std::array<int32_t, 12> { 1, 2, 3, 4, 5, 6, 8, 9, 11, 13, 14, 15 };

// What shells report as the exit code of a crash (SIGSEGV) and an interrupt (SIGINT).
constexpr int32_t CrashExitCode = 128 + 11;
constexpr int32_t InterruptExitCode = 128 + 2;

} // namespace

uint8_t exitSignal(std::optional<int32_t> exitCode, ExitDetails const& details) noexcept
{
    if (details.signal != 0)
        return details.signal;
    // Any reported kind, even Success, stops the code from being read as a signal. With kind None,
    // 139 gives 11, while 135 gives 7, which is not in the list, and so 0.
    if (details.kind != ExitKind::None || !exitCode)
        return 0;
    auto const n = int64_t { *exitCode } - 128; // no overflow for the lowest codes
    return std::ranges::find(SignalsFromExitCodes, n) != SignalsFromExitCodes.end() ? static_cast<uint8_t>(n) : 0;
}

ExitClassification classifyExit(std::optional<int32_t> exitCode, ExitDetails const& details) noexcept
{
    if (details.signal != 0)
        return ExitClassification::Signalled;
    // The reported kind outranks the exit code, so a Failure that comes with code 0 is still
    // Failed.
    switch (details.kind)
    {
        case ExitKind::Failure: return ExitClassification::Failed;
        case ExitKind::Crash: return ExitClassification::Crashed;
        case ExitKind::Interrupt: return ExitClassification::Interrupted;
        default: break;
    }
    if (exitSignal(exitCode, details) != 0)
        return ExitClassification::Signalled;
    if (exitCode)
        return *exitCode == 0 ? ExitClassification::Succeeded : ExitClassification::Failed;
    // Success counts just when there is no exit code: reported together with code 1 it was already
    // judged Failed above.
    if (details.kind == ExitKind::Success)
        return ExitClassification::Succeeded;
    return ExitClassification::Unknown;
}

std::string exitStatusText(ExitStatusFormat format, std::optional<int32_t> exitCode, ExitDetails const& details)
{
    switch (format)
    {
        case ExitStatusFormat::Number: {
            // An exit code wins even when it is 0, so code 0 together with signal 9 gives an empty
            // text.
            auto value = int64_t { 0 };
            if (exitCode)
                value = *exitCode;
            else if (details.signal != 0)
                value = 128 + details.signal;
            else if (details.kind == ExitKind::Failure)
                value = static_cast<int64_t>(details.status & 0xFF);
            else if (details.kind == ExitKind::Crash)
                value = CrashExitCode;
            else if (details.kind == ExitKind::Interrupt)
                value = InterruptExitCode;
            return value != 0 ? fmt::format("{}", value) : std::string();
        }
        case ExitStatusFormat::SignalName: return std::string(signalName(exitSignal(exitCode, details)));
    }
    return {};
}

std::string formatDuration(int64_t nanoseconds)
{
    constexpr auto NanosecondsPerMillisecond = int64_t { 1'000'000 };
    constexpr auto NanosecondsPerSecond = int64_t { 1'000'000'000 };
    auto const duration = std::max(nanoseconds, int64_t { 0 });
    auto const seconds = duration / NanosecondsPerSecond;
    if (seconds < 1)
        return fmt::format("{}ms", duration / NanosecondsPerMillisecond);
    if (seconds < 60)
        return fmt::format("{}s", seconds);
    if (seconds < 3600)
        return fmt::format("{}m {:02}s", seconds / 60, seconds % 60);
    // For 7,325 s the hours are 2 and the remainder 125 s, which is 2 whole minutes: "2h 02m". The
    // last 5 seconds are dropped, not rounded.
    return fmt::format("{}h {:02}m", seconds / 3600, seconds % 3600 / 60);
}

} // namespace vtengine
