/*
 * Drives the master end of a POSIX pseudo-terminal pair: output is read from it, input is written
 * to it, and the child's end is kept open until it is released for the child's sake. The master is
 * non-blocking, so a read or write that cannot proceed sleeps in poll, where event descriptors can
 * end the sleep. Reads and writes have a mutex each and may overlap, while closing, resizing and
 * starting share a third. Close takes that third mutex first and the other two after it, so code
 * holding a read or write mutex must not ask for the state mutex.
 */
#include <pty/PosixSupport.h>
#include <pty/UnixPty.h>

#include <core/log/MessageBuilder.h>
#include <core/platform/TextConversion.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace pty
{

namespace
{
    using namespace std::chrono_literals;

    class UnixPtySlave final: public PtySlaveDummy
    {
      public:
        int write(std::string_view) override
        {
            errno = EPIPE;
            return -1;
        }
    };

    static_assert(MaxPageExtent == USHRT_MAX, "the window size holds 16-bit unsigned counts");

    // From a size already clamped to the device's range.
    winsize toWinsize(PageSize size) noexcept
    {
        return winsize { .ws_row = static_cast<unsigned short>(*size.lines),
                         .ws_col = static_cast<unsigned short>(*size.columns),
                         .ws_xpixel = 0,
                         .ws_ypixel = 0 };
    }

    std::unexpected<StartFailure> allocationFailed(std::string message)
    {
        return std::unexpected(StartFailure { .error = StartError::PtyAllocationFailed, .message = std::move(message) });
    }

    // Lets a read set errno and return nothing in one expression. The code is set last, after any
    // call that could overwrite it.
    std::optional<Pty::ReadResult> fail(int error) noexcept
    {
        errno = error;
        return std::nullopt;
    }
} // namespace

// The events exist before the start, so a wake-up or an ended child can be signalled at any time.
// A failed creation shows as a negative descriptor, which is reported by start, since a
// constructor has no result to return.
UnixPty::UnixPty(PageSize pageSize):
    _pageSize { devicePageSize(pageSize) },
    _wakeupEvent { posix::makeEvent() },
    _closingEvent { posix::makeEvent() },
    _closedEvent { posix::makeEvent() },
    _childEndedEvent { posix::makeEvent() },
    _outputEndedEvent { posix::makeEvent() },
    _slave { std::make_unique<UnixPtySlave>() }
{
}

// Close comes before the events are released because it still signals two of them.
UnixPty::~UnixPty()
{
    core::log::MessageBuilder(core::log::PtyLog).append("~UnixPty()");
    close();
    for (auto* event: { &_wakeupEvent, &_closingEvent, &_closedEvent, &_childEndedEvent, &_outputEndedEvent })
        posix::closeDescriptor(*event);
}

StartResult UnixPty::start()
{
    core::log::MessageBuilder(core::log::PtyLog).append("Starting PTY");
    auto const lock = std::scoped_lock(_stateMutex);
    // Set before anything can fail, so a start that failed cannot be repeated on the same object
    // either.
    KESTRANE_EXPECTS(!_started);
    _started = true;
    if (std::ranges::any_of(std::array { _wakeupEvent, _closingEvent, _closedEvent, _childEndedEvent, _outputEndedEvent },
                            [](int event) { return event < 0; }))
        return allocationFailed("Could not create the events this PTY waits on.");

    // Both sides close-on-exec from the start: a child started meanwhile by another thread must
    // not inherit them.
    auto master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return allocationFailed(posix::errorText(errno));
    // Stays -1 if a step before the open fails, so the shared failure path below can tell that
    // there is nothing to close.
    auto childSide = -1;
    auto name = std::array<char, 128> {};
    auto const size = toWinsize(_pageSize.load());
    // The order matters: the child's side can be opened only once it is granted and unlocked. The
    // size is set before any child runs, so the child finds it right from its first query.
    // Non-blocking mode comes last; without it a read would block in the kernel, out of reach of
    // the closing and wake-up events.
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name.data(), name.size()) != 0
        || (childSide = ::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0
        || ::ioctl(master, TIOCSWINSZ, &size) != 0 || ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0)
    {
        // Saved first, because closing the descriptors may change errno.
        auto const error = errno;
        posix::closeDescriptor(childSide);
        posix::closeDescriptor(master);
        return allocationFailed(posix::errorText(error));
    }
    // Stored only when every step has succeeded: elsewhere a non-negative master means a fully set
    // up terminal.
    _master = master;
    _childSide = childSide;
    _live = true;
    return StartOutcome {};
}

PtySlave& UnixPty::slave()
{
    return *_slave;
}

void UnixPty::releaseChildSide() noexcept
{
    auto const lock = std::scoped_lock(_stateMutex);
    posix::closeDescriptor(_childSide);
}

void UnixPty::close()
{
    core::log::MessageBuilder(core::log::PtyLog).append("UnixPty.close()");
    auto const lock = std::scoped_lock(_stateMutex);
    if (_master >= 0)
    {
        // Signal first, so that a waiting read and a blocked write give up their mutexes.
        _closing = true;
        posix::setEvent(_closingEvent);
        // Both mutexes are held while the descriptor is closed, so no read or write is inside a
        // system call on a number the kernel could give to another file.
        auto const io = std::scoped_lock(_readMutex, _writeMutex);
        posix::closeDescriptor(_master);
        _live = false;
    }
    // Reached without a start and on a repeated close too, so whoever waits for the closed event
    // is released in each case.
    posix::closeDescriptor(_childSide);
    if (_closedEvent >= 0)
        posix::setEvent(_closedEvent);
}

void UnixPty::waitForClosed()
{
    // Returns at once before a successful start and after close, as nothing is live then.
    if (_live)
        posix::waitReadable({ _closedEvent }, std::nullopt);
}

bool UnixPty::isClosed() const
{
    return !_live;
}

std::optional<Pty::ReadResult> UnixPty::read(support::BufferObject<char>& storage,
                                             std::optional<std::chrono::milliseconds> timeout,
                                             std::size_t size)
{
    auto const lock = std::scoped_lock(_readMutex);
    // The flag, not the event: a read costs one system call while output flows.
    if (_master < 0 || _outputEnded || _closing)
        return fail(EPIPE);
    auto const wanted = std::min({ size, storage.bytesAvailable(), std::size_t { SSIZE_MAX } });
    // A read of nothing would look like the end of the output to the caller.
    KESTRANE_EXPECTS(wanted > 0);

    using Clock = std::chrono::steady_clock;
    // Fixed once, so interrupted calls and further rounds of the loop do not prolong the caller's
    // timeout.
    auto const deadline = timeout ? std::optional { Clock::now() + *timeout } : std::nullopt;
    auto keepAskingUntil = std::optional<Clock::time_point> {};
    for (;;)
    {
        auto const n = ::read(_master, storage.hotEnd(), wanted);
        if (n > 0)
        {
            _streaming = true;
            auto const data = std::string_view(storage.hotEnd(), static_cast<std::size_t>(n));
            if (core::log::PtyInputLog.listening())
                core::log::MessageBuilder(core::log::PtyInputLog).append("{} received: \"{}\"", "master", core::platform::escapeBytes(data));
            return ReadResult { .data = data, .extra = false };
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EIO (or end of file): every holder of the child's side has closed it.
        if (n == 0 || errno != EAGAIN)
            return endOfOutput();
        // A zero timeout asks the kernel once and returns, without the repeated asking or poll
        // below.
        if (timeout && timeout->count() <= 0)
            return fail(EAGAIN);
        // The kernel hands a stream over a few kilobytes at a time, each piece a few microseconds
        // after the last: a reader that sleeps between them is woken late, and the child waits on
        // it. So after output came, ask again for a short while before sleeping, once per wait.
        if (_streaming)
        {
            if (!keepAskingUntil)
                keepAskingUntil = deadline ? std::min(*deadline, Clock::now() + KeepAskingFor) : Clock::now() + KeepAskingFor;
            // Close needs the mutex held here, so the repeated asking stops as soon as closing
            // begins. The relaxed load is enough: a change missed here is still seen by the poll
            // through its event.
            if (!_closing.load(std::memory_order_relaxed) && Clock::now() < *keepAskingUntil)
                continue;
            _streaming = false;
        }

        // Loaded once per round, so the wait and the watched descriptors agree. A child that ends
        // just after this load still wakes the poll through its event.
        auto const childEnded = _childEnded.load();
        auto wait = std::chrono::milliseconds(-1);
        // Rounded up: with 0.4 ms left the poll waits 1 ms, where rounding down to 0 would spin
        // until the deadline. Without a deadline, -1 makes poll wait without limit.
        if (deadline)
            wait = std::max(0ms, std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()));
        // With the child gone, no timeout or 500 ms is cut to 100 ms, after which silence counts
        // as the end. With 30 ms left the wait stays 30 ms and running out is an ordinary EAGAIN.
        auto const lingering = childEnded && (wait < 0ms || wait >= LingerAfterChildExit);
        if (lingering)
            wait = LingerAfterChildExit;

        auto polled = std::array {
            pollfd { .fd = _master, .events = POLLIN, .revents = 0 },
            pollfd { .fd = _closingEvent, .events = POLLIN, .revents = 0 },
            pollfd { .fd = _wakeupEvent, .events = POLLIN, .revents = 0 },
            // Once the child has ended, this stays set and is not watched any more.
            pollfd { .fd = childEnded ? -1 : _childEndedEvent, .events = POLLIN, .revents = 0 },
        };
        // A wait beyond INT_MAX milliseconds is cut to it; the loop then goes round again until
        // the real deadline.
        auto const ready = ::poll(polled.data(), polled.size(), static_cast<int>(std::min<int64_t>(wait.count(), INT_MAX)));
        if (ready < 0)
            return fail(errno == EINTR ? EINTR : EPIPE);
        // Data that is there wins over a wake-up, which then stays pending.
        if (polled[0].revents != 0)
            continue;
        // This read ends as interrupted; the next one finds the closing flag and reports EPIPE.
        if (polled[1].revents != 0)
            return fail(EINTR);
        if (polled[2].revents != 0)
        {
            posix::consumeEvent(_wakeupEvent);
            return fail(EINTR);
        }
        // The child has just ended: go round again to take what it left, now with the lingering
        // limit.
        if (polled[3].revents != 0)
            continue;
        if (lingering)
            return endOfOutput();
        if (deadline && Clock::now() >= *deadline)
            return fail(EAGAIN);
    }
}

std::optional<Pty::ReadResult> UnixPty::endOfOutput() noexcept
{
    // Final: the flag makes each later read fail with EPIPE before it touches the descriptor.
    _outputEnded = true;
    posix::setEvent(_outputEndedEvent);
    return fail(EPIPE);
}

void UnixPty::wakeupReader()
{
    posix::setEvent(_wakeupEvent);
}

// Sends everything or fails, blocking while the child does not read. After a failure midway the
// result is -1 although earlier pieces have already gone out.
int UnixPty::write(std::string_view bytes)
{
    KESTRANE_EXPECTS(bytes.size() <= static_cast<std::size_t>(INT_MAX));
    auto const lock = std::scoped_lock(_writeMutex);
    auto const failed = [&] {
        core::log::MessageBuilder(core::log::PtyOutputLog).append("PTY write of {} bytes failed.\n", bytes.size());
        // Set after the logging, which may change errno itself.
        errno = EPIPE;
        return -1;
    };
    if (_master < 0 || _closing)
        return failed();

    auto rest = bytes;
    while (!rest.empty())
    {
        auto const n = ::write(_master, rest.data(), rest.size());
        if (n >= 0)
        {
            // The kernel may take only part: of 10 bytes with 4 taken, the next round offers the
            // remaining 6.
            rest.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return failed();
        // The child does not read: wait for room, but give up as soon as close begins. A hang-up
        // (nothing holds the child's side open any more), an error or an invalid descriptor
        // never makes room: the write would retry at once for ever.
        auto polled = std::array {
            pollfd { .fd = _master, .events = POLLOUT, .revents = 0 },
            pollfd { .fd = _closingEvent, .events = POLLIN, .revents = 0 },
        };
        if ((::poll(polled.data(), polled.size(), -1) < 0 && errno != EINTR) || polled[1].revents != 0
            || (polled[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return failed();
    }
    if (core::log::PtyOutputLog.listening())
        core::log::MessageBuilder(core::log::PtyOutputLog).append("Sending bytes: \"{}\"", core::platform::escapeBytes(bytes));
    return static_cast<int>(bytes.size());
}

// Sends what fits now and returns that count without waiting: 4 of 10 bytes when the rest finds no
// room, 0 when the input is already full. The caller keeps the remainder.
int UnixPty::tryWrite(std::string_view bytes)
{
    KESTRANE_EXPECTS(bytes.size() <= static_cast<std::size_t>(INT_MAX));
    auto const lock = std::scoped_lock(_writeMutex);
    if (_master < 0 || _closing)
    {
        errno = EPIPE;
        return -1;
    }
    auto written = std::size_t { 0 };
    while (written < bytes.size())
    {
        auto const n = ::write(_master, bytes.data() + written, bytes.size() - written);
        if (n > 0)
        {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
        {
            core::log::MessageBuilder(core::log::PtyOutputLog).append("PTY write of {} bytes failed.\n", bytes.size());
            errno = EPIPE;
            return -1;
        }
        break; // the child's input is full
    }
    if (written > 0 && core::log::PtyOutputLog.listening())
        core::log::MessageBuilder(core::log::PtyOutputLog).append("Sending bytes: \"{}\"", core::platform::escapeBytes(bytes.substr(0, written)));
    return static_cast<int>(written);
}

PageSize UnixPty::pageSize() const noexcept
{
    return _pageSize.load();
}

// The pixel size is ignored; only cells reach the kernel. Before the start the size is merely
// recorded, and start applies it to the new terminal.
void UnixPty::resizeScreen(PageSize requested, std::optional<ImageSize>)
{
    auto const cells = devicePageSize(requested);
    auto const lock = std::scoped_lock(_stateMutex);
    if (_master < 0)
    {
        core::log::MessageBuilder(core::log::PtyLog)
            .append("Recording terminal size while no PTY is live: {}x{}", *cells.columns, *cells.lines);
        _pageSize = cells;
        return;
    }
    // The kernel sends SIGWINCH to the child's foreground process group.
    auto const size = toWinsize(cells);
    if (::ioctl(_master, TIOCSWINSZ, &size) != 0)
        throw std::runtime_error(posix::errorText(errno));
    // Recorded only after the kernel accepted it, so a failed resize leaves the old size in place.
    _pageSize = cells;
}

void UnixPty::markChildEnded() noexcept
{
    // The flag goes before the event: a read woken by the event loads the flag again and must find
    // it set, or it would keep being woken without starting to linger.
    _childEnded = true;
    posix::setEvent(_childEndedEvent);
}

bool UnixPty::waitForEndOfOutput(std::chrono::milliseconds limit, int cancel) const noexcept
{
    // Neither of the first two events is consumed here, so a call made after the end or the close
    // returns at once.
    return posix::waitReadable({ _outputEndedEvent, _closedEvent, cancel }, limit);
}

bool UnixPty::hasUnreadOutput() const noexcept
{
    // The state mutex keeps close from releasing the descriptor during the query. The read mutex
    // is left alone, since a waiting read may hold it for long.
    auto const lock = std::scoped_lock(_stateMutex);
    auto waiting = 0;
    return _master >= 0 && ::ioctl(_master, FIONREAD, &waiting) == 0 && waiting > 0;
}

} // namespace pty
