/*
 * Translates between signal numbers and names by linear search in one fixed table, so both
 * directions agree. The returned names view string literals and stay valid for the whole run.
 */
#include <vtengine/core/ExitDetails.h>

#include <array>
#include <utility>

namespace vtengine
{

namespace
{

// The signals a shell reports by name, in Linux numbering; other numbers have no name.
constexpr auto SignalTable = std::array<std::pair<uint8_t, std::string_view>, 18> { {
    { 1, "SIGHUP" },   { 2, "SIGINT" },   { 3, "SIGQUIT" },  { 4, "SIGILL" },   { 5, "SIGTRAP" },
    { 6, "SIGABRT" },  { 7, "SIGBUS" },   { 8, "SIGFPE" },   { 9, "SIGKILL" },  { 10, "SIGUSR1" },
    { 11, "SIGSEGV" }, { 12, "SIGUSR2" }, { 13, "SIGPIPE" }, { 14, "SIGALRM" }, { 15, "SIGTERM" },
    { 24, "SIGXCPU" }, { 25, "SIGXFSZ" }, { 31, "SIGSYS" },
} };

} // namespace

std::string_view signalName(unsigned number) noexcept
{
    // Compared without narrowing number, so 265 is not mistaken for 9.
    for (auto const& [value, name]: SignalTable)
        if (value == number)
            return name;
    return {};
}

uint8_t signalNumber(std::string_view name) noexcept
{
    for (auto const& [value, signalName]: SignalTable)
        if (signalName == name)
            return value;
    // Free to mean "no signal", since the table starts at 1.
    return 0;
}

} // namespace vtengine
