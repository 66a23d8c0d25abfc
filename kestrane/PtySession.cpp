/*
 * Runs a child process on a pseudo-terminal and connects it to the terminal engine. After a
 * synchronous start the caller pulls the output itself with readStep, which also looks for
 * prompts; otherwise start launches a thread that feeds the engine, and waitUntilDone waits for it
 * and the child. Both ways read through WatchedPty, whose time of last output is what the silence
 * limit is measured from. The atomic flags and the condition variable link the reader thread to
 * the waiting one, and stop ends both child and thread.
 */
#include <kestrane/PtySession.h>

#include <pty/NativePty.h>
#include <pty/ProcessPlacement.h>

#include <cerrno>
#include <stdexcept>

namespace kestrane
{

namespace
{
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;

    // How often a wait looks at a child whose end no event announces.
    constexpr auto ExitPollInterval = 5ms;
} // namespace

// The child's pseudo-terminal, noting when output last arrived, whoever reads it.
class PtySession::WatchedPty final: public pty::Pty
{
  public:
    explicit WatchedPty(std::unique_ptr<pty::Pty> inner): _inner { std::move(inner) } {}

    [[nodiscard]] Clock::time_point lastOutput() const { return Clock::time_point(Clock::duration(_lastOutput.load())); }

    pty::StartResult start() override
    {
        // Silence is counted from the start for a child that has printed nothing yet. Without this
        // the stored time would still be the clock's zero.
        noteOutput();
        return _inner->start();
    }
    pty::PtySlave& slave() override { return _inner->slave(); }
    void close() override { _inner->close(); }
    void waitForClosed() override { _inner->waitForClosed(); }
    [[nodiscard]] bool isClosed() const override { return _inner->isClosed(); }
    [[nodiscard]] std::optional<ReadResult> read(support::BufferObject<char>& storage,
                                                 std::optional<std::chrono::milliseconds> timeout,
                                                 std::size_t size) override
    {
        auto result = _inner->read(storage, timeout, size);
        // An empty result marks the end of the output and does not count as output.
        if (result && !result->data.empty())
            noteOutput();
        return result;
    }
    void wakeupReader() override { _inner->wakeupReader(); }
    int write(std::string_view bytes) override { return _inner->write(bytes); }
    int tryWrite(std::string_view bytes) override { return _inner->tryWrite(bytes); }
    [[nodiscard]] pty::PageSize pageSize() const noexcept override { return _inner->pageSize(); }
    void resizeScreen(pty::PageSize cells, std::optional<pty::ImageSize> pixels) override { _inner->resizeScreen(cells, pixels); }

  private:
    void noteOutput() { _lastOutput.store(Clock::now().time_since_epoch().count()); }

    std::unique_ptr<pty::Pty> _inner;
    // Kept as a bare tick count in an atomic, because the reader thread stores it while
    // waitUntilDone loads it.
    std::atomic<Clock::rep> _lastOutput { 0 };
};

PtySession::PtySession(pty::ProcessLaunch const& launch, SessionOptions const& options): _options { options }
{
    auto process = std::make_unique<pty::Process>(launch,
                                                  std::make_unique<pty::NativePty>(options.pageSize),
                                                  std::make_shared<pty::NoPlacement>());
    // The engine ends up owning the watched terminal, which owns the process. The two raw pointers
    // kept here are valid only as long as the engine is.
    _process = process.get();
    auto watched = std::make_unique<WatchedPty>(std::move(process));
    _watched = watched.get();
    _engine = std::make_unique<TerminalEngine>(std::move(watched), options);
}

PtySession::~PtySession()
{
    stop();
    // Lets go of the buffer while the pool it came from still exists.
    _buffer.reset();
}

std::string PtySession::start(bool synchronous)
{
    auto started = _engine->pty().start();
    if (!started)
        throw std::runtime_error(fmt::format("Failed to start the terminal device. {}", started.error()));
    // A synchronous session gets no thread, since that thread would take output away from
    // readStep.
    if (!synchronous)
        _reader = std::make_unique<std::thread>([this] { readUntilEnd(); });
    return std::move(started->notice);
}

void PtySession::readUntilEnd()
{
    while (!_stopRequested.load() && _engine->processInputOnce())
    {
    }
    {
        // Setting the flag under the mutex keeps it from falling between the waiter's test of the
        // flag and its sleep, where the notification would be lost.
        auto const lock = std::scoped_lock(_finishedMutex);
        _readerFinished.store(true);
    }
    _finishedCondition.notify_all();
}

void PtySession::setPromptNeedles(std::span<std::string_view const> needles)
{
    // A new scanner starts with no carried bytes. It keeps only a view of the needles, so the
    // caller's list must live as long as readStep is used with it.
    _scanner.emplace(needles);
    _buffer = _bufferPool.allocateBufferObject();
}

ReadStepResult PtySession::readStep()
{
    if (!_buffer || _buffer->bytesAvailable() < ReadChunk)
        _buffer = _bufferPool.allocateBufferObject();
    // Cleared so that a value left by an earlier call is not taken for the reason this read
    // failed.
    errno = 0;
    auto const read = _engine->pty().read(*_buffer, _options.silenceLimit, ReadChunk);
    if (!read)
    {
        auto const error = errno;
        // An interrupted read, or one with nothing available yet, may be tried again; other errors
        // count as the end of the output.
        return ReadStepResult { .ended = error != EINTR && error != EAGAIN };
    }
    if (read->data.empty())
        return ReadStepResult { .ended = true };
    auto hits = _scanner ? _scanner->scan(read->data) : std::vector<PromptHit> {};
    return ReadStepResult { .bytes = read->data, .hits = std::move(hits), .ended = false };
}

bool PtySession::stillRunning() const
{
    return _process != nullptr && _process->alive();
}

bool PtySession::done() const
{
    // The child's exit alone is not enough when a thread reads, as output may still be waiting to
    // reach the engine.
    return !stillRunning() && (!_reader || _readerFinished.load());
}

WaitOutcome PtySession::waitUntilDone(std::chrono::milliseconds limit, std::optional<std::chrono::milliseconds> silence)
{
    auto const deadline = Clock::now() + limit;
    auto const silentSince = [&] { return silence ? std::optional { _watched->lastOutput() + *silence } : std::nullopt; };
    while (!done())
    {
        auto const now = Clock::now();
        if (now >= deadline)
            return WaitOutcome::TimeLimit;
        auto wakeUp = deadline;
        // Worked out anew on each turn because output moves it. With a silence of 2000ms and
        // output last seen at 500ms, the wait wakes at 2500ms; if more came at 2400ms, it goes on
        // until 4400ms. A child that has exited is no longer held to the silence limit.
        if (auto const silent = silentSince(); silent && stillRunning())
        {
            if (now >= *silent)
                return WaitOutcome::Silent;
            wakeUp = std::min(wakeUp, *silent);
        }
        if (_reader && !_readerFinished.load())
        {
            // The reader ends when the child's output does, which is normally when the child exits.
            auto lock = std::unique_lock(_finishedMutex);
            _finishedCondition.wait_until(lock, wakeUp, [this] { return _readerFinished.load(); });
        }
        else
            std::this_thread::sleep_for(std::min<Clock::duration>(ExitPollInterval, wakeUp - now));
    }
    return WaitOutcome::Done;
}

void PtySession::stop()
{
    // Set before the reader is woken, so that its loop sees the request when the read returns.
    _stopRequested.store(true);
    if (stillRunning())
        _process->terminate();
    if (_reader)
    {
        _engine->pty().wakeupReader();
        _reader->join();
        // Makes a second call skip the join, as when the destructor follows an explicit stop.
        _reader.reset();
    }
}

SessionFactory ptySessions()
{
    return [](pty::ProcessLaunch const& launch, SessionOptions const& options) -> std::unique_ptr<ScenarioSession> {
        return std::make_unique<PtySession>(launch, options);
    };
}

} // namespace kestrane
