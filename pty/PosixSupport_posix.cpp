/*
 * Wraps eventfd, poll and close for code that waits on several descriptors at once. An event from
 * makeEvent can be passed to waitReadable beside other descriptors, and consumeEvent then clears
 * it.
 */
#include <pty/PosixSupport.h>

#include <core/platform/TextConversion.h>

#include <sys/eventfd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <unistd.h>

namespace pty::posix
{

int makeEvent() noexcept
{
    return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void setEvent(int event) noexcept
{
    // An eventfd takes exactly eight bytes and adds them to its counter.
    auto const one = std::uint64_t { 1 };
    while (::write(event, &one, sizeof(one)) < 0 && errno == EINTR)
        ;
}

bool consumeEvent(int event) noexcept
{
    auto count = std::uint64_t { 0 };
    auto n = ssize_t { 0 };
    while ((n = ::read(event, &count, sizeof(count))) < 0 && errno == EINTR)
        ;
    // The read takes the whole counter and sets it to zero, so three sets give one true. With
    // nothing set it fails at once, as the descriptor is non-blocking.
    return n == sizeof(count);
}

bool waitReadable(std::initializer_list<int> descriptors, std::optional<std::chrono::milliseconds> limit) noexcept
{
    auto polled = std::array<pollfd, 4> {};
    auto count = nfds_t { 0 };
    for (auto const descriptor: descriptors)
        if (descriptor >= 0 && count < polled.size())
            polled[count++] = pollfd { .fd = descriptor, .events = POLLIN, .revents = 0 };
    using Clock = std::chrono::steady_clock;
    // A fixed deadline keeps interrupted polls from starting the full limit again.
    auto const deadline = limit ? std::optional { Clock::now() + *limit } : std::nullopt;
    for (;;)
    {
        auto wait = -1;
        if (deadline)
        {
            // Rounded up, so the last 0.4 ms become a wait of 1 ms instead of an early time-out.
            auto const left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            wait = static_cast<int>(std::min<std::int64_t>(left, INT_MAX));
        }
        auto const ready = ::poll(polled.data(), count, wait);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
    }
}

void closeDescriptor(int& descriptor) noexcept
{
    if (descriptor >= 0)
    {
        // Linux releases the descriptor even when close reports EINTR: never retry.
        ::close(descriptor);
        descriptor = -1;
    }
}

std::string errorText(int error)
{
    return core::platform::windowsErrorText(static_cast<unsigned>(error));
}

} // namespace pty::posix
