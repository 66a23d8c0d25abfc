/*
 * Runs a Windows pseudo console over two pipes and offers it as a Pty. start creates the pipes,
 * hands the far ends to the console and keeps the near ones for read and write. The state mutex
 * guards the handles' lifetime, while the read and write mutexes each admit one transfer at a
 * time; close takes the state mutex first, then the others in turn. As read holds its mutex while
 * it waits, events must end that wait before close can go on. The console can also be closed
 * alone, so that its last output can still be read.
 */
#include <pty/ConPty.h>

#include <core/log/MessageBuilder.h>
#include <core/platform/TextConversion.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <stdexcept>
#include <utility>

namespace pty
{

namespace
{
    // Both ends of the output pipe buffer this much.
    constexpr DWORD OutputPipeBufferSize = 131072;
    // The longest path GetModuleFileNameW is given room for.
    constexpr DWORD ModulePathCapacity = 260;

    // CreateWaitableTimerExW's flag for a timer on the fine clock (Windows 10 1803 and later);
    // older systems refuse it, and reads keep the wait's own, coarser limit.
    constexpr DWORD CreateWaitableTimerHighResolution = 0x00000002;

    // Ten thousand units make a millisecond, so 15 ms becomes -150'000; a positive value would
    // mean an absolute time. The period of 0 makes the timer fire once.
    bool armReadTimer(HANDLE timer, DWORD milliseconds) noexcept
    {
        auto due = LARGE_INTEGER {};
        due.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10'000; // relative, in 100 ns
        return ::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) != FALSE;
    }

    using CreatePseudoConsoleFunction = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, HPCON*);
    using ResizePseudoConsoleFunction = HRESULT(WINAPI*)(HPCON, COORD);
    using ClosePseudoConsoleFunction = void(WINAPI*)(HPCON);

    // The child is attached through the pseudo console's handle, not through this object, so a
    // write here reports a broken pipe.
    class ConPtySlave final: public PtySlaveDummy
    {
      public:
        int write(std::string_view) override
        {
            errno = EPIPE;
            return -1;
        }
    };

    // The text goes in as an argument, not as the format, so braces in it are printed as they are.
    void log(std::string_view text)
    {
        core::log::MessageBuilder(core::log::PtyLog).append("{}", text);
    }

    // The unsigned cast makes a failure code, which is negative as an HRESULT, print as eight hex
    // digits, such as 0x80070057.
    std::string hresultText(HRESULT result)
    {
        auto const code = static_cast<std::uint32_t>(result);
        return fmt::format("{} (HRESULT 0x{:08X})", core::platform::windowsErrorText(code), code);
    }

    // toCoord's narrowing casts rest on this: with a larger limit a clamped size could still wrap
    // to a negative coordinate.
    static_assert(MaxPageExtent == SHRT_MAX, "the console's coordinates are 16-bit signed");

    // From a size already clamped to the device's range.
    COORD toCoord(PageSize size) noexcept
    {
        return COORD { .X = static_cast<SHORT>(*size.columns), .Y = static_cast<SHORT>(*size.lines) };
    }

    std::unexpected<StartFailure> allocationFailed(std::string message)
    {
        return std::unexpected(StartFailure { .error = StartError::PtyAllocationFailed, .message = std::move(message) });
    }

    // Gives read one way to report that it has no data: EAGAIN when the limit passed, EINTR when
    // it was interrupted, EPIPE when nothing more can be read.
    std::optional<Pty::ReadResult> fail(int error) noexcept
    {
        errno = error;
        return std::nullopt;
    }

    // Resets the caller's variable, so a second call does nothing. Both markers are tested because
    // Win32 calls report a missing handle as either null or INVALID_HANDLE_VALUE.
    void closeHandle(HANDLE& handle) noexcept
    {
        if (handle != INVALID_HANDLE_VALUE && handle != nullptr)
            ::CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }

    // Both handles belong to the caller: start keeps the server end for reading and closes the
    // client end once the console has its copy.
    struct PipeEnds
    {
        HANDLE server;
        HANDLE client;
    };

    // The named, overlapped output pipe; the counter gives each pseudo console its own name.
    std::expected<PipeEnds, DWORD> createOutputPipe()
    {
        static auto counter = std::atomic<unsigned> { 0 };
        auto const number = counter.fetch_add(1);
        auto const name = core::platform::utf8ToUtf16(
                              fmt::format(R"(\\.\pipe\velmark-conpty-{}-{})", ::GetCurrentProcessId(), number))
                              .value();
        // Anonymous pipes do not support overlapped reads, which read needs to wait for data and
        // events together, hence a named pipe. The first-instance flag makes the call fail if the
        // name is already in use.
        auto const server = ::CreateNamedPipeW(name.c_str(),
                                               PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                               1,
                                               OutputPipeBufferSize,
                                               OutputPipeBufferSize,
                                               0,
                                               nullptr);
        if (server == INVALID_HANDLE_VALUE)
            return std::unexpected(::GetLastError());
        auto const client = ::CreateFileW(
            name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (client == INVALID_HANDLE_VALUE)
        {
            // Saved first, since closing the server end may overwrite the thread's last error.
            auto const error = ::GetLastError();
            ::CloseHandle(server);
            return std::unexpected(error);
        }
        return PipeEnds { .server = server, .client = client };
    }
} // namespace

// The three functions come from one source, either the library or the system: a console made by
// one implementation must be resized and closed by the same one. After construction none of them
// is null.
struct ConPty::ConptyApiImpl
{
    CreatePseudoConsoleFunction createPseudoConsole = nullptr;
    ResizePseudoConsoleFunction resizePseudoConsole = nullptr;
    ClosePseudoConsoleFunction closePseudoConsole = nullptr;

    ConptyApiImpl()
    {
        auto library = loadBesideProgram();
        if (!library)
        {
            library = ::LoadLibraryW(L"conpty.dll");
            if (library)
                log("Found conpty.dll in system PATH");
        }
        if (library)
        {
            createPseudoConsole = reinterpret_cast<CreatePseudoConsoleFunction>(
                reinterpret_cast<void*>(::GetProcAddress(library, "CreatePseudoConsole")));
            resizePseudoConsole = reinterpret_cast<ResizePseudoConsoleFunction>(
                reinterpret_cast<void*>(::GetProcAddress(library, "ResizePseudoConsole")));
            closePseudoConsole = reinterpret_cast<ClosePseudoConsoleFunction>(
                reinterpret_cast<void*>(::GetProcAddress(library, "ClosePseudoConsole")));
            if (createPseudoConsole && resizePseudoConsole && closePseudoConsole)
            {
                // The library stays loaded for the life of the program.
                log("Using conpty.dll for pseudoconsole - this should improve mouse input handling on Windows 10");
                return;
            }
            // A partial library is given up as a whole; the pointers it did fill are overwritten
            // below.
            log("conpty.dll was found but missing required functions, falling back to system implementation");
            ::FreeLibrary(library);
        }
        log("Using Windows system API for pseudoconsole");
        createPseudoConsole = &::CreatePseudoConsole;
        resizePseudoConsole = &::ResizePseudoConsole;
        closePseudoConsole = &::ClosePseudoConsole;
    }

    static HMODULE loadBesideProgram()
    {
        wchar_t path[ModulePathCapacity] = {};
        auto const length = ::GetModuleFileNameW(nullptr, path, ModulePathCapacity);
        // A path that does not fit is cut off and its length reported as the full capacity, so
        // that value counts as a failure.
        if (length == 0 || length >= ModulePathCapacity)
            return nullptr;
        auto const program = std::wstring_view(path, length);
        auto const lastBackslash = program.rfind(L'\\');
        // The name has 10 characters and needs a NUL, so the folder with its trailing backslash
        // may take up to 249 of the 260.
        constexpr auto fileName = std::wstring_view(L"conpty.dll");
        // The whole path and its terminating NUL must fit in the same room.
        if (lastBackslash == std::wstring_view::npos || lastBackslash + 1 + fileName.size() + 1 > ModulePathCapacity)
            return nullptr;
        auto const beside = std::wstring(program.substr(0, lastBackslash + 1)) + std::wstring(fileName);
        auto* const library = ::LoadLibraryW(beside.c_str());
        if (library)
            core::log::MessageBuilder(core::log::PtyLog)
                .append("Found conpty.dll in executable directory: {}", core::platform::utf16ToUtf8(beside));
        return library;
    }
};

// Failed creations leave null handles and are not reported here: start refuses to run without the
// events, and read copes without the timer. The timer is created without the manual-reset flag, so
// a wait that it ends also clears it.
ConPty::ConPty(PageSize pageSize):
    _pageSize { devicePageSize(pageSize) },
    _readDoneEvent { ::CreateEventW(nullptr, TRUE, FALSE, nullptr) },
    _wakeupEvent { ::CreateEventW(nullptr, FALSE, FALSE, nullptr) },
    _closingEvent { ::CreateEventW(nullptr, TRUE, FALSE, nullptr) },
    _closedEvent { ::CreateEventW(nullptr, TRUE, FALSE, nullptr) },
    _outputEndedEvent { ::CreateEventW(nullptr, TRUE, FALSE, nullptr) },
    _readTimer { ::CreateWaitableTimerExW(nullptr, nullptr, CreateWaitableTimerHighResolution, TIMER_ALL_ACCESS) },
    _slave { std::make_unique<ConPtySlave>() },
    _api { std::make_unique<ConptyApiImpl>() }
{
}

// close comes first because it still signals two of these events. No other thread may be inside
// read or one of the waits by now, as they use the same handles.
ConPty::~ConPty()
{
    log("~ConPty()");
    close();
    for (auto* event: { &_readDoneEvent, &_wakeupEvent, &_closingEvent, &_closedEvent, &_outputEndedEvent, &_readTimer })
        if (*event)
            ::CloseHandle(std::exchange(*event, nullptr));
}

// When a later step fails, the pipe ends already stored in the members stay there until close
// releases them.
StartResult ConPty::start()
{
    log("Starting ConPTY");
    auto const lock = std::scoped_lock(_stateMutex);
    // The timer is not tested, because read can fall back on the wait's own limit.
    if (!_readDoneEvent || !_wakeupEvent || !_closingEvent || !_closedEvent || !_outputEndedEvent)
        return allocationFailed("Could not create the events this PTY waits on.");

    auto inputRead = HANDLE { INVALID_HANDLE_VALUE };
    if (!::CreatePipe(&inputRead, &_inputWrite, nullptr, 0))
    {
        // The other methods take this value to mean that there is no pipe.
        _inputWrite = INVALID_HANDLE_VALUE;
        return allocationFailed(core::platform::windowsErrorText(::GetLastError()));
    }
    auto const output = createOutputPipe();
    if (!output)
    {
        ::CloseHandle(inputRead);
        return allocationFailed(core::platform::windowsErrorText(output.error()));
    }
    _outputRead = output->server;

    auto console = HPCON { INVALID_HANDLE_VALUE };
    auto const result = _api->createPseudoConsole(toCoord(_pageSize.load()), inputRead, output->client, 0, &console);
    // The console holds its own copies of both ends now.
    ::CloseHandle(inputRead);
    ::CloseHandle(output->client);
    // With the local copy of the client end closed, no writer is left in this process. Otherwise
    // the output pipe would not break when the console goes away, and read would never see the
    // end.
    if (result != S_OK)
        return allocationFailed(hresultText(result));
    // Stored only after success, so isClosed stays true when start fails.
    _pseudoConsole = console;
    return StartOutcome {};
}

PtySlave& ConPty::slave()
{
    return *_slave;
}

// Can be called again, or after a failed start, because each handle is tested and then marked as
// gone.
void ConPty::close()
{
    log("ConPty.close()");
    auto const lock = std::scoped_lock(_stateMutex);
    if (_outputRead != INVALID_HANDLE_VALUE)
    {
        // Signal first, so that a waiting read cancels and gives up the read mutex.
        _closing = true;
        ::SetEvent(_closingEvent);
        // Flag and event cover different moments: a read that has not begun its transfer sees the
        // flag and fails with EPIPE, while one already waiting wakes on the event, cancels, and
        // returns EINTR or the data it got.
        auto const readLock = std::scoped_lock(_readMutex);
        closeHandle(_outputRead);
    }
    // The output end is closed before the console, whose closing may otherwise wait on it.
    if (auto const console = _pseudoConsole.exchange(INVALID_HANDLE_VALUE); console != INVALID_HANDLE_VALUE)
        _api->closePseudoConsole(console);
    // The console is closed before the write mutex is taken: a write stuck on a full pipe holds
    // that mutex, and can end once the console lets go of the reading end.
    if (_inputWrite != INVALID_HANDLE_VALUE)
    {
        auto const writeLock = std::scoped_lock(_writeMutex);
        closeHandle(_inputWrite);
    }
    // Set last, so a thread blocked on the event resumes after the pipe ends are closed.
    if (_closedEvent)
        ::SetEvent(_closedEvent);
}

// The exchange hands the console to one caller, so this method and close cannot both close it.
// Call it from a thread other than the reading one, since it may wait for the output to be
// drained.
void ConPty::closePseudoConsoleKeepingOutput()
{
    // Taken under the state mutex, closed outside it: closing the console may wait until its
    // last output is read, and `close` must stay free to close the output end meanwhile.
    auto console = HPCON { INVALID_HANDLE_VALUE };
    {
        auto const lock = std::scoped_lock(_stateMutex);
        console = _pseudoConsole.exchange(INVALID_HANDLE_VALUE);
    }
    if (console != INVALID_HANDLE_VALUE)
        _api->closePseudoConsole(console);
}

bool ConPty::waitForEndOfOutput(std::chrono::milliseconds limit, HANDLE cancel) const noexcept
{
    HANDLE events[3] = { _outputEndedEvent, _closedEvent, cancel };
    // A null handle would make the whole wait fail, so without a cancel event only the first two
    // are passed.
    auto const count = cancel ? DWORD { 3 } : DWORD { 2 };
    // A negative limit becomes 0, and a huge one stops just below INFINITE so that it cannot turn
    // into an endless wait. A failed wait also gives true, as only a time-out gives false.
    return ::WaitForMultipleObjects(count, events, FALSE, static_cast<DWORD>(std::clamp<std::int64_t>(limit.count(), 0, INFINITE - 1)))
           != WAIT_TIMEOUT;
}

// Peeking leaves the bytes in the pipe. The state mutex keeps close from closing the handle
// meanwhile, and the read mutex is left alone so that a waiting read does not hold this up. A
// broken pipe counts as having no output.
bool ConPty::hasUnreadOutput() const noexcept
{
    auto const lock = std::scoped_lock(_stateMutex);
    auto waiting = DWORD { 0 };
    return _outputRead != INVALID_HANDLE_VALUE && ::PeekNamedPipe(_outputRead, nullptr, 0, nullptr, &waiting, nullptr)
           && waiting > 0;
}

void ConPty::waitForClosed()
{
    // Holds whenever no console is live: before start, and also after
    // closePseudoConsoleKeepingOutput, which does not set the event waited on below.
    if (isClosed())
        return;
    if (::WaitForSingleObject(_closedEvent, INFINITE) == WAIT_FAILED)
        core::log::MessageBuilder(core::log::PtyLog)
            .append("Waiting for the ConPTY to close failed: {}", core::platform::windowsErrorText(::GetLastError()));
}

// Speaks of the console only: read may still deliver buffered output after this turns true.
bool ConPty::isClosed() const
{
    return _pseudoConsole.load() == INVALID_HANDLE_VALUE;
}

// The flag makes later reads fail at once without touching the pipe, and the event releases
// waitForEndOfOutput. Neither is ever reset, so the end is final.
std::optional<Pty::ReadResult> ConPty::endOfOutput() noexcept
{
    _outputEnded = true;
    ::SetEvent(_outputEndedEvent);
    return fail(EPIPE);
}

// The returned data is a view into the storage at its hot end, not a copy, and this method does
// not move that end. The read mutex is held throughout, as the one completion event can serve only
// one transfer.
std::optional<Pty::ReadResult> ConPty::read(support::BufferObject<char>& storage,
                                            std::optional<std::chrono::milliseconds> timeout,
                                            std::size_t size)
{
    auto const lock = std::scoped_lock(_readMutex);
    // The flag, not the event: a read costs no wait while output flows.
    if (_outputRead == INVALID_HANDLE_VALUE || _outputEnded || _closing)
        return fail(EPIPE);
    // The smallest bound wins: a request for 4096 bytes with 1000 free reads at most 1000.
    auto const wanted = static_cast<DWORD>(std::min({ size, storage.bytesAvailable(), std::size_t { ULONG_MAX } }));
    // A read of nothing would look like the end of the output to the caller.
    KESTRANE_EXPECTS(wanted > 0);

    // A zero limit only polls. An empty pipe is reported without starting a transfer that would
    // have to be cancelled; with bytes waiting, the normal path below picks them up.
    if (timeout && timeout->count() == 0)
    {
        auto waiting = DWORD { 0 };
        if (!::PeekNamedPipe(_outputRead, nullptr, 0, nullptr, &waiting, nullptr))
            return ::GetLastError() == ERROR_BROKEN_PIPE ? endOfOutput() : fail(EPIPE);
        if (waiting == 0)
            return fail(EAGAIN);
    }

    auto overlapped = OVERLAPPED {};
    // ReadFile clears this event when it begins, so the signal of the previous read needs no reset
    // here.
    overlapped.hEvent = _readDoneEvent;
    // A transfer that completes at once takes the same path as a pending one: its event is already
    // set, so the wait below returns immediately.
    if (!::ReadFile(_outputRead, storage.hotEnd(), wanted, nullptr, &overlapped) && ::GetLastError() != ERROR_IO_PENDING)
        return ::GetLastError() == ERROR_BROKEN_PIPE ? endOfOutput() : fail(EPIPE);

    // If several are signalled the lowest index is reported, so finished data wins over a wake-up,
    // the closing and the timer. A wake-up passed over this way stays set for the next read.
    HANDLE const events[4] = { _readDoneEvent, _wakeupEvent, _closingEvent, _readTimer };
    auto const limit = timeout ? static_cast<DWORD>(std::clamp<std::int64_t>(timeout->count(), 0, INFINITE - 1)) : INFINITE;
    // Setting the timer also clears a signal left from a read that ended before it. The wait's own
    // limit stays as the fallback should the timer fail.
    auto const timed = limit != INFINITE && _readTimer && armReadTimer(_readTimer, limit);
    auto waited = ::WaitForMultipleObjects(timed ? 4 : 3, events, FALSE, limit);
    // The timer's slot is mapped to the ordinary time-out, so both ways of running out of time are
    // handled alike below.
    if (waited == WAIT_OBJECT_0 + 3)
        waited = WAIT_TIMEOUT;
    else if (timed)
    {
        // A timer that fired after the wait ended keeps its signal through the cancel: taken here,
        // or the next read would end at once, long before its limit.
        ::CancelWaitableTimer(_readTimer);
        ::WaitForSingleObject(_readTimer, 0);
    }
    // The transfer still refers to the local structure and the caller's storage, so it must be
    // ended before this method returns.
    if (waited != WAIT_OBJECT_0)
        ::CancelIoEx(_outputRead, &overlapped);

    // A read that completed before the cancellation keeps its data.
    auto count = DWORD { 0 };
    // The last argument makes the call wait until the transfer, cancelled or not, is really over.
    if (::GetOverlappedResult(_outputRead, &overlapped, &count, TRUE))
    {
        auto const data = std::string_view(storage.hotEnd(), count);
        if (core::log::PtyInputLog.listening())
            core::log::MessageBuilder(core::log::PtyInputLog).append("{} received: \"{}\"", "master", core::platform::escapeBytes(data));
        return ReadResult { .data = data, .extra = false };
    }
    switch (::GetLastError())
    {
        // Only the wait's result tells the reasons apart: the limit gives EAGAIN, a wake-up or the
        // closing gives EINTR.
        case ERROR_OPERATION_ABORTED: return fail(waited == WAIT_TIMEOUT ? EAGAIN : EINTR);
        // Every writer is gone: the console has closed after its last output.
        case ERROR_BROKEN_PIPE: return endOfOutput();
        // Other errors also give EPIPE, but do not mark the output as ended, so waitForEndOfOutput
        // is not released by them.
        default: return fail(EPIPE);
    }
}

// With no read waiting, the signal is kept and ends the next read that finds no data at once.
// Several calls before that read still count as one.
void ConPty::wakeupReader()
{
    ::SetEvent(_wakeupEvent);
}

// Waits while the pipe is full, holding the write mutex, so a tryWrite on another thread waits as
// well.
int ConPty::write(std::string_view bytes)
{
    // The count of bytes is returned as an int, so a longer text could not be reported.
    KESTRANE_EXPECTS(bytes.size() <= static_cast<std::size_t>(INT_MAX));
    auto const lock = std::scoped_lock(_writeMutex);
    if (_inputWrite == INVALID_HANDLE_VALUE)
    {
        errno = EPIPE;
        return -1;
    }
    auto written = DWORD { 0 };
    if (!::WriteFile(_inputWrite, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
    {
        core::log::MessageBuilder(core::log::PtyOutputLog).append("PTY write of {} bytes failed.\n", bytes.size());
        // Set after logging, which might change errno itself.
        errno = EPIPE;
        return -1;
    }
    if (core::log::PtyOutputLog.listening())
        core::log::MessageBuilder(core::log::PtyOutputLog)
            .append("Sending bytes: \"{}\"", core::platform::escapeBytes(bytes.substr(0, std::min<std::size_t>(written, bytes.size()))));
    return static_cast<int>(written);
}

// May take only part of the text: with room for 4 of 10 bytes it returns 4, and with a full pipe
// 0, which is no error. The caller has to send the rest.
int ConPty::tryWrite(std::string_view bytes)
{
    KESTRANE_EXPECTS(bytes.size() <= static_cast<std::size_t>(INT_MAX));
    auto const lock = std::scoped_lock(_writeMutex);
    if (_inputWrite == INVALID_HANDLE_VALUE)
    {
        errno = EPIPE;
        return -1;
    }
    // In no-wait mode a write to a full pipe takes what fits and returns at once. The mode is
    // the handle's, so it is set for this write only; where it cannot be set the write waits.
    auto noWait = DWORD { PIPE_READMODE_BYTE | PIPE_NOWAIT };
    // The write mutex keeps a plain write from running while the handle is in this mode.
    auto const switched = ::SetNamedPipeHandleState(_inputWrite, &noWait, nullptr, nullptr) != FALSE;
    auto written = DWORD { 0 };
    auto const ok = ::WriteFile(_inputWrite, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // Restored before the result is looked at, so a failed write leaves the handle in waiting mode
    // too.
    if (switched)
    {
        auto wait = DWORD { PIPE_READMODE_BYTE | PIPE_WAIT };
        ::SetNamedPipeHandleState(_inputWrite, &wait, nullptr, nullptr);
    }
    if (!ok)
    {
        core::log::MessageBuilder(core::log::PtyOutputLog).append("PTY write of {} bytes failed.\n", bytes.size());
        errno = EPIPE;
        return -1;
    }
    if (written > 0 && core::log::PtyOutputLog.listening())
        core::log::MessageBuilder(core::log::PtyOutputLog)
            .append("Sending bytes: \"{}\"", core::platform::escapeBytes(bytes.substr(0, std::min<std::size_t>(written, bytes.size()))));
    return static_cast<int>(written);
}

// The size is atomic, so this does not wait for the state mutex, which close may hold for long.
PageSize ConPty::pageSize() const noexcept
{
    return _pageSize.load();
}

// The pixel size is not used. The state mutex keeps the console from being taken away and closed
// during the resize.
void ConPty::resizeScreen(PageSize requested, std::optional<ImageSize>)
{
    auto const cells = devicePageSize(requested);
    auto const lock = std::scoped_lock(_stateMutex);
    auto const console = _pseudoConsole.load();
    if (console == INVALID_HANDLE_VALUE)
    {
        core::log::MessageBuilder(core::log::PtyLog)
            .append("Recording terminal size while no pseudoconsole is live: {}x{}", *cells.columns, *cells.lines);
        // start creates the console with this size, so a resize made before it is not lost.
        _pageSize = cells;
        return;
    }
    if (auto const result = _api->resizePseudoConsole(console, toCoord(cells)); result != S_OK)
        throw std::runtime_error(hresultText(result));
    // Reached only after success: when the resize throws, the recorded size still matches the
    // console.
    _pageSize = cells;
}

} // namespace pty
