#pragma once

#include <cstdint>
#include <string_view>

namespace vtengine
{

// The verdict that a shell reports when a command context ends.
enum class ExitKind : uint8_t
{
    None = 0,
    Success = 1,
    Failure = 2,
    Crash = 3,
    Interrupt = 4,
};

// Exit facts beyond the plain exit code.
struct ExitDetails
{
    ExitKind kind = ExitKind::None;
    uint8_t signal = 0;  // the signal that ended the command (Linux numbering), 0 for none
    uint64_t status = 0; // as reported with the verdict; only its low 8 bits are ever shown

    [[nodiscard]] bool present() const noexcept { return kind != ExitKind::None || signal != 0 || status != 0; }

    bool operator==(ExitDetails const&) const = default;
};

// Where a working-directory text comes from.
enum class DirectoryLocality : uint8_t
{
    Unknown = 0,
    Local = 1,  // this machine
    Remote = 2, // another host
};

// The name of a signal in Linux numbering ("SIGKILL" for 9); empty for numbers without a name.
[[nodiscard]] std::string_view signalName(unsigned number) noexcept;

// The number of a signal name of the table above (matched exactly); 0 for any other text.
[[nodiscard]] uint8_t signalNumber(std::string_view name) noexcept;

} // namespace vtengine
