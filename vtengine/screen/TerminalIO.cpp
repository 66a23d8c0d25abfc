// The Terminal's road of bytes: the read step, the write pass that parses under the state lock,
// the state lock itself, and the queue of replies and input for the child.

#include <vtengine/screen/Terminal.h>

#include <core/log/Category.h>
#include <core/log/MessageBuilder.h>
#include <core/platform/TextConversion.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <span>
#include <system_error>
#include <utility>

namespace vtengine
{

namespace
{
    using namespace std::chrono_literals;

    // How long a read step waits in Paused mode before it returns, so that a host loop that stops
    // on its own flag is never held by a paused Terminal.
    constexpr auto PausedWaitSlice = 100ms;

    // How long a read waits while bytes for the child stay queued, before the step retries them.
    constexpr auto RetryWriteAfter = 10ms;

    // Parses in progress on this thread: replies raised while it is above zero come from parsing.
    thread_local int parseDepth = 0;

    struct ParseDepthScope
    {
        ParseDepthScope() noexcept { ++parseDepth; }
        ~ParseDepthScope() { --parseDepth; }
        ParseDepthScope(ParseDepthScope const&) = delete;
        ParseDepthScope& operator=(ParseDepthScope const&) = delete;
    };

    // Runs work at the release of the lock: a failure is logged and goes no further.
    template <typename F>
    void runContained(std::string_view name, F&& function) noexcept
    {
        try
        {
            function();
        }
        catch (std::exception const& e)
        {
            if (core::log::ErrorLog.listening())
                core::log::MessageBuilder(core::log::ErrorLog).append("Releasing the terminal lock: {} failed: {}", name, e.what());
        }
        catch (...)
        {
            if (core::log::ErrorLog.listening())
                core::log::MessageBuilder(core::log::ErrorLog).append("Releasing the terminal lock: {} failed.", name);
        }
    }

    std::string errorText(int error)
    {
        return std::generic_category().message(error);
    }

    // ESC Fe (0x40-0x5F) as the one-byte C1 control.
    std::string toEightBitControls(std::string_view text)
    {
        std::string converted;
        converted.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i)
        {
            auto const next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
            if (text[i] == '\x1b' && next >= 0x40 && next <= 0x5F)
            {
                converted.push_back(static_cast<char>(next + 0x40));
                ++i;
            }
            else
                converted.push_back(text[i]);
        }
        return converted;
    }
} // namespace

// One write pass: the write-time stamp of the primary screen, the pass-in-progress mark, and on
// every way out the release of a lock the pass owns.
struct Terminal::WritePass
{
    Terminal& terminal;
    bool ownsLock;

    WritePass(Terminal& t, bool owns): terminal(t), ownsLock(owns)
    {
        terminal._passInProgress = true;
        terminal.primaryScreen().setLineStampTime(terminal.currentWriteTime());
    }

    ~WritePass()
    {
        terminal.primaryScreen().setLineStampTime(0);
        terminal._textBufferObject.reset();
        terminal._passInProgress = false;
        if (ownsLock)
            terminal.releaseOwnState();
    }

    WritePass(WritePass const&) = delete;
    WritePass& operator=(WritePass const&) = delete;
};

uint32_t Terminal::currentWriteTime() const noexcept
{
    auto const now = std::chrono::floor<std::chrono::seconds>(_clocks.steady->now().time_since_epoch()).count();
    return static_cast<uint32_t>(std::clamp<int64_t>(now - _startSecond, 0, 16777214)) + 1;
}

// {{{ the read step

std::optional<std::chrono::milliseconds> Terminal::readTimeout() const
{
    // While bytes for the child wait, a read gives up after a while so that the step can try them
    // again: a child may read its input without writing anything.
    return hasInput() ? std::optional { std::chrono::milliseconds(RetryWriteAfter) } : std::nullopt;
}

std::optional<Terminal::PtyReadResult> Terminal::readFromPty()
{
    pty::keepRoom(_currentBufferObject, _bufferObjectPool, static_cast<size_t>(*totalPageSize().columns));
    auto result = _pty->read(*_currentBufferObject, readTimeout(), _ptyReadBufferSize);
    if (!result)
        return std::nullopt;
    return PtyReadResult { .result = *result, .buffer = _currentBufferObject };
}

bool Terminal::processInputOnce()
{
    if (!_pty)
        return false;
    // A step on another thread may hold the read mutex while it waits for the state lock this
    // thread holds: waiting for the read mutex here would stop both for good.
    auto readLock = std::unique_lock(_readMutex, std::defer_lock);
    if (holdsStateLock() && !readLock.try_lock())
        return true;
    _readerThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    if (runTraceStep())
        return true;

    if (!readLock.owns_lock())
        readLock.lock();
    // Once the reader thread has handed over its last read, the step reads for itself: what
    // is left to learn is that the pseudo-terminal is closed.
    if (_ptyReadAhead == 0 || (_readAhead && _readAhead->finished()))
        return readAndApply(readLock);
    if (!_readAhead)
        _readAhead = std::make_unique<pty::ReadAhead>(
            *_pty,
            pty::ReadAhead::Limits { .readSize = _ptyReadBufferSize,
                                     .inFlight = _ptyReadAhead,
                                     .minimumRoom = static_cast<size_t>(*totalPageSize().columns) });
    return takeAndApply(readLock);
}

bool Terminal::takeAndApply(std::unique_lock<std::mutex>& readLock)
{
    auto read = _readAhead->take(readTimeout());
    if (!read)
        return readFailed(EAGAIN, readLock);
    if (read->error != 0)
        return readFailed(read->error, readLock);
    if (read->result.data.empty())
        return outputEnded();
    auto const fragment = Fragment { read->result.data, read->result.extra };
    auto const ownsLock = !holdsStateLock();
    if (ownsLock)
        acquireOwnState(false);
    return applyRead(std::move(read->buffer), std::span(&fragment, 1), ownsLock, readLock);
}

bool Terminal::readAndApply(std::unique_lock<std::mutex>& readLock)
{
    errno = 0;
    auto read = readFromPty();
    if (!read)
        return readFailed(errno, readLock);
    if (read->result.data.empty())
        return outputEnded();

    // Mostly one fragment; a second one only where the carriage-return flag changes.
    std::array<Fragment, 2> fragments { Fragment { read->result.data, read->result.extra } };
    size_t fragmentCount = 1;

    // A host that holds the lock and runs the step parses under its own hold.
    auto const ownsLock = !holdsStateLock();
    if (ownsLock && !tryAcquireOwnState(false))
    {
        // Someone holds the lock: keep reading without waiting into the same buffer, so that one
        // acquisition parses as much as there is.
        auto& buffer = *read->buffer;
        char const* const first = read->result.data.data();
        buffer.advanceHotEnd(first + read->result.data.size());
        auto gathered = read->result.data.size();
        while (gathered < _ptyReadBufferSize && buffer.bytesAvailable() > 0)
        {
            auto more = _pty->read(buffer, std::chrono::milliseconds(0), _ptyReadBufferSize - gathered);
            if (!more || more->data.empty())
                break;
            auto& last = fragments[fragmentCount - 1];
            auto const extends = more->data.data() == last.bytes.data() + last.bytes.size()
                                 && more->extra == last.implicitCarriageReturn;
            if (extends)
                last.bytes = std::string_view(last.bytes.data(), last.bytes.size() + more->data.size());
            else
                fragments[fragmentCount++] = Fragment { more->data, more->extra };
            buffer.advanceHotEnd(more->data.data() + more->data.size());
            gathered += more->data.size();
            if (!extends)
                break;
        }
        acquireOwnState(false);
        buffer.resetHotEnd(first);
    }
    return applyRead(std::move(read->buffer), std::span(fragments.data(), fragmentCount), ownsLock, readLock);
}

bool Terminal::readFailed(int error, std::unique_lock<std::mutex>& readLock)
{
    if (core::log::VtSessionLog.listening())
        core::log::MessageBuilder(core::log::VtSessionLog).append("PTY read failed. {}", errorText(error));
    if (error == EINTR || error == EAGAIN)
    {
        readLock.unlock();
        flushAfterRead();
        return true;
    }
    _pty->close();
    return false;
}

bool Terminal::outputEnded()
{
    if (core::log::VtSessionLog.listening())
        core::log::MessageBuilder(core::log::VtSessionLog).append("PTY read returned with zero bytes. Closing PTY.");
    _pty->close();
    return false;
}

bool Terminal::applyRead(BufferObjectPtr buffer, std::span<Fragment const> fragments, bool ownsLock,
                         std::unique_lock<std::mutex>& readLock)
{
    if (_passInProgress)
    {
        // Another thread released the lock in the middle of its pass: its pass parses these
        // bytes when it ends, so that no second pass runs inside it.
        for (auto const& fragment: fragments)
            queueBytes(fragment.bytes);
        if (ownsLock)
            releaseOwnState();
    }
    else
    {
        WritePass pass(*this, ownsLock);
        _textBufferObject = std::move(buffer);
        for (auto const& fragment: fragments)
        {
            _implicitCarriageReturn = fragment.implicitCarriageReturn;
            processFragment(fragment.bytes);
        }
        _textBufferObject.reset();
        drainQueuedBytes();
        followOutputIfNeeded();
    }
    readLock.unlock();
    notifyScreenChanged();
    flushAfterRead();
    return true;
}

// Replies raised by the pass go out now, whoever hosts the Terminal; what the child does not
// take yet stays queued and the next step tries again.
void Terminal::flushAfterRead()
{
    if (hasInput())
        flushInput();
}

// Returns true when the step is done: it waited in Paused mode or applied queued trace entries.
bool Terminal::runTraceStep()
{
    auto mode = _executionMode.load();
    if (mode == ExecutionMode::Normal && !_traceHandler.hasPending())
        return false;
    if (mode == ExecutionMode::Paused)
    {
        auto lock = std::unique_lock(_pauseMutex);
        _pauseCondition.wait_for(lock, PausedWaitSlice, [&] { return _executionMode.load() != ExecutionMode::Paused; });
        return true;
    }
    if (mode == ExecutionMode::DrainThenPause)
    {
        // Compare and exchange: a mode the host set meanwhile wins.
        _executionMode.compare_exchange_strong(mode, ExecutionMode::Paused);
        mode = ExecutionMode::Normal;
    }
    if (!_traceHandler.hasPending())
        return false;

    auto const ownsLock = !holdsStateLock();
    if (ownsLock)
        acquireOwnState(false);
    if (_passInProgress)
    {
        if (ownsLock)
            releaseOwnState();
        return true;
    }
    WritePass pass(*this, ownsLock);
    if (mode == ExecutionMode::SingleStep)
    {
        _executionMode.compare_exchange_strong(mode, ExecutionMode::Paused);
        _traceHandler.flushOne();
    }
    else
        _traceHandler.flushAll();
    return true;
}

void Terminal::setExecutionMode(ExecutionMode mode)
{
    {
        auto const lock = std::scoped_lock(_pauseMutex);
        _executionMode.store(mode);
    }
    _pauseCondition.notify_all();
    if (_pty)
        _pty->wakeupReader();
}

// }}}
// {{{ the write pass

void Terminal::writeToScreen(std::string_view bytes)
{
    if (holdsStateLock())
    {
        writeToScreenOwned(bytes, false);
        return;
    }
    acquireOwnState(false);
    writeToScreenOwned(bytes, true);
}

void Terminal::writeToScreenOwned(std::string_view bytes, bool ownsLock)
{
    if (_passInProgress)
    {
        queueBytes(bytes);
        if (ownsLock)
            releaseOwnState();
        return;
    }
    {
        // The host's bytes are parsed where they lie, without a copy: they outlive the call, and
        // nothing the parse leaves behind (parser, builder, screens, trace) keeps a view into them.
        WritePass pass(*this, ownsLock);
        processFragment(bytes);
        drainQueuedBytes();
        followOutputIfNeeded();
    }
    notifyScreenChanged();
}

bool Terminal::insideParsePass() noexcept
{
    return parseDepth > 0;
}

void Terminal::processFragment(std::string_view bytes)
{
    ParseDepthScope const depth;
    while (!bytes.empty())
    {
        auto const consumed = _sequenceParser.parseFragment(bytes);
        if (consumed == 0)
            break;
        bytes.remove_prefix(std::min(consumed, bytes.size()));
        // DECINVM ended the pass after its byte: the macro runs before the bytes after it.
        if (auto pending = std::exchange(_pendingMacro, std::nullopt))
            runMacro(pending->first, std::move(pending->second));
        // A hard reset inside a macro drops the rest of every running macro body.
        if (_macroAbort && !_macroStack.empty())
            return;
    }
}

void Terminal::queueBytes(std::string_view bytes)
{
    auto const lock = std::scoped_lock(_inputMutex);
    _queuedBytes.append(bytes);
}

void Terminal::drainQueuedBytes()
{
    for (;;)
    {
        std::string bytes;
        {
            auto const lock = std::scoped_lock(_inputMutex);
            bytes.swap(_queuedBytes);
        }
        if (bytes.empty())
            return;
        processFragment(bytes);
    }
}

// }}}
// {{{ the state lock

void Terminal::acquireOwnState(bool defer)
{
    // The mutex is not recursive: a second acquisition by its holder would never return.
    KESTRANE_EXPECTS(!holdsStateLock());
    _stateMutex.lock();
    _stateOwner.store(std::this_thread::get_id(), std::memory_order_release);
    _deferOutput = defer;
}

bool Terminal::tryAcquireOwnState(bool defer)
{
    KESTRANE_EXPECTS(!holdsStateLock());
    if (!_stateMutex.try_lock())
        return false;
    _stateOwner.store(std::this_thread::get_id(), std::memory_order_release);
    _deferOutput = defer;
    return true;
}

void Terminal::releaseStateMutex()
{
    KESTRANE_EXPECTS(holdsStateLock());
    _stateOwner.store(std::thread::id {}, std::memory_order_release);
    _stateMutex.unlock();
}

void Terminal::releaseOwnState()
{
    auto const pending = std::exchange(_repliesPending, false);
    releaseStateMutex();
    if (pending)
        runContained("sending the replies raised under it", [this] { flushInput(); });
}

void Terminal::unlock()
{
    auto actions = std::exchange(_deferredActions, {});
    _repliesPending = false;
    releaseStateMutex();
    runContained("sending the input queued under it", [this] { flushInput(); });
    for (auto& action: actions)
        runContained("asking for what it held back", action);
}

void Terminal::runWithOwnStateLockReleased(std::function<void()> const& function)
{
    // A screen driven directly, outside any pass, holds nothing to release.
    if (!holdsStateLock())
    {
        function();
        return;
    }
    releaseOwnState();
    struct Reacquire
    {
        Terminal* terminal;
        ~Reacquire() { terminal->acquireOwnState(false); }
    } const reacquire { this };
    function();
}

void Terminal::runOrDefer(std::function<void()> function)
{
    if (holdsStateLock() && _deferOutput)
        _deferredActions.push_back(std::move(function));
    else
        function();
}

// }}}
// {{{ replies and input for the child

void Terminal::sendReply(std::string_view text)
{
    auto const eightBit = _eightBitControls && _terminalId != VTType::VT100;
    {
        auto const lock = std::scoped_lock(_inputMutex);
        if (eightBit)
            _inputGenerator.generateRaw(toEightBitControls(text));
        else
            _inputGenerator.generateRaw(text);
    }
    if (_syncPtyOutput && parseDepth > 0)
        flushInput();
}

void Terminal::sendRawInput(std::string_view bytes)
{
    if (isModeEnabled(AnsiMode::KeyboardAction) || _inputSuspended.load())
        return;
    if (core::log::VtInputLog.listening())
        core::log::MessageBuilder(core::log::VtInputLog).append("Sending raw input to stdin: {}", core::platform::escapeBytes(bytes));
    {
        auto const lock = std::scoped_lock(_inputMutex);
        _inputGenerator.generateRaw(bytes);
    }
    flushInput();
}

bool Terminal::hasInput() const
{
    auto const lock = std::scoped_lock(_inputMutex);
    return !_inputGenerator.peek().empty();
}

std::string Terminal::pendingOutput() const
{
    auto const lock = std::scoped_lock(_inputMutex);
    return std::string(_inputGenerator.peek());
}

std::string Terminal::takePendingOutput()
{
    auto const lock = std::scoped_lock(_inputMutex);
    auto text = std::string(_inputGenerator.peek());
    _inputGenerator.consume(text.size());
    return text;
}

void Terminal::flushInput()
{
    if (holdsStateLock())
    {
        // Never write under the state lock: the release flushes.
        if (!_deferOutput)
            _repliesPending = true;
        return;
    }
    if (!_pty)
        return;
    if (_settings.ptyOutputMode == 1)
    {
        auto const reader = _readerThread.load(std::memory_order_relaxed);
        if (reader != std::thread::id {} && reader != std::this_thread::get_id())
        {
            _pty->wakeupReader();
            return;
        }
    }

    std::string echo;
    {
        auto const outputLock = std::scoped_lock(_outputMutex);
        auto const echoing = !isModeEnabled(AnsiMode::SendReceive);
        for (;;)
        {
            std::string chunk;
            {
                auto const lock = std::scoped_lock(_inputMutex);
                auto const pending = _inputGenerator.peek();
                chunk.assign(pending.substr(0, std::min(pending.size(), MaxWriteChunk)));
            }
            if (chunk.empty())
                break;
            errno = 0;
            auto const written = _pty->tryWrite(chunk);
            if (written > 0)
            {
                {
                    auto const lock = std::scoped_lock(_inputMutex);
                    _inputGenerator.consume(static_cast<size_t>(written));
                }
                if (echoing)
                    echo.append(chunk, 0, static_cast<size_t>(written));
                if (static_cast<size_t>(written) < chunk.size())
                    break; // the child's input is full; the next flush goes on
                continue;
            }
            auto const error = errno;
            if (written < 0 && error != EAGAIN && error != EINTR)
            {
                // The child is gone: what it never takes is dropped.
                if (core::log::PtyOutputLog.listening())
                    core::log::MessageBuilder(core::log::PtyOutputLog)
                        .append("Dropping {} bytes for the child: {}", chunk.size(), errorText(error));
                auto const lock = std::scoped_lock(_inputMutex);
                _inputGenerator.consume(_inputGenerator.peek().size());
            }
            break;
        }
    }
    if (echo.empty())
        return;
    if (parseDepth > 0)
        queueBytes(echo);
    else
        writeToScreen(echo);
}

// }}}

} // namespace vtengine
