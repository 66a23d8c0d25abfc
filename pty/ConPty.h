#pragma once

// The Windows pseudo console behind the `pty::Pty` interface. Only Windows builds include this
// header.

#include <pty/Pty.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include <windows.h>

namespace pty
{

class ConPty final: public Pty
{
  public:
    // The pseudo-console functions: from a conpty.dll beside the program or on the library
    // search path when one has all three, else the system's.
    struct ConptyApiImpl;

    explicit ConPty(PageSize pageSize);
    ~ConPty() override;

    ConPty(ConPty const&) = delete;
    ConPty& operator=(ConPty const&) = delete;

    StartResult start() override;
    PtySlave& slave() override;
    void close() override;
    void waitForClosed() override;
    [[nodiscard]] bool isClosed() const override;
    [[nodiscard]] std::optional<ReadResult> read(support::BufferObject<char>& storage,
                                                 std::optional<std::chrono::milliseconds> timeout,
                                                 std::size_t size) override;
    void wakeupReader() override;
    int write(std::string_view bytes) override;
    int tryWrite(std::string_view bytes) override;
    [[nodiscard]] PageSize pageSize() const noexcept override;
    void resizeScreen(PageSize cells, std::optional<ImageSize> pixels = std::nullopt) override;

    // The live pseudo console, for the child's start-up attribute; INVALID_HANDLE_VALUE when none.
    [[nodiscard]] HPCON pseudoConsole() const noexcept { return _pseudoConsole; }

    // The child has exited: closes the pseudo console but not the output pipe, so that the
    // console's last output stays readable and the pipe then breaks, which reads report as the
    // end (EPIPE). `close` still tears down the rest.
    void closePseudoConsoleKeepingOutput();
    // Waits until a read has reported the end of the output, the console is closed, `cancel` is
    // signalled, or the limit passes; false only in the last case.
    bool waitForEndOfOutput(std::chrono::milliseconds limit, HANDLE cancel) const noexcept;
    // Whether output waits in the pipe that no read has taken yet.
    [[nodiscard]] bool hasUnreadOutput() const noexcept;

  private:
    std::optional<ReadResult> endOfOutput() noexcept;

    mutable std::mutex _stateMutex;
    std::mutex _readMutex;
    std::mutex _writeMutex;
    std::atomic<PageSize> _pageSize;
    std::atomic<HPCON> _pseudoConsole = INVALID_HANDLE_VALUE;
    HANDLE _outputRead = INVALID_HANDLE_VALUE;
    HANDLE _inputWrite = INVALID_HANDLE_VALUE;
    HANDLE _readDoneEvent = nullptr; // manual reset: the overlapped read's
    HANDLE _wakeupEvent = nullptr;   // auto reset: consumed by the wait it ends
    HANDLE _closingEvent = nullptr;  // manual reset: set by close before it takes the read mutex
    HANDLE _closedEvent = nullptr;   // manual reset: set at the end of close
    HANDLE _outputEndedEvent = nullptr; // manual reset: a read has reported the end of the output
    // A high-resolution timer that ends a read's time-out on time: the wait's own time-out runs on
    // the system tick (about 15.6 ms), so a 1 ms limit would wait 15. Null where the system has none.
    HANDLE _readTimer = nullptr;
    std::atomic<bool> _outputEnded = false;
    std::atomic<bool> _closing = false; // set with _closingEvent
    std::unique_ptr<PtySlave> _slave;
    std::unique_ptr<ConptyApiImpl> _api;
};

} // namespace pty
