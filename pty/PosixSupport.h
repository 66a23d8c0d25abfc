#pragma once

// Descriptor helpers shared by the POSIX pseudo-terminal and process code.

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>

namespace pty::posix
{

// An event on an eventfd: close-on-exec and non-blocking; -1 when it could not be made.
int makeEvent() noexcept;
void setEvent(int event) noexcept;
// Resets the event; true when it was set.
bool consumeEvent(int event) noexcept;

// Waits until one of the descriptors (negative ones are skipped) is readable, or the limit
// passes; no limit waits for good. False only when the limit passed (a failed wait ends it too).
bool waitReadable(std::initializer_list<int> descriptors, std::optional<std::chrono::milliseconds> limit) noexcept;

// Closes an open descriptor once and marks it closed.
void closeDescriptor(int& descriptor) noexcept;

// The system's text for an error number.
std::string errorText(int error);

} // namespace pty::posix
