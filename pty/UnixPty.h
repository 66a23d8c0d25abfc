#pragma once

// The POSIX pseudo-terminal: a stand-in for the Windows pseudo console behind the same
// interface. Only POSIX builds include this header.

#include <pty/Pty.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace pty
{

class UnixPty final: public Pty
{
  public:
    explicit UnixPty(PageSize pageSize);
    ~UnixPty() override;

    UnixPty(UnixPty const&) = delete;
    UnixPty& operator=(UnixPty const&) = delete;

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

    // The child's side, for the process start; -1 before `start` and after `releaseChildSide`.
    [[nodiscard]] int childSide() const noexcept { return _childSide; }
    // Closes this program's copy of the child's side, so that the end of the child's output
    // reaches the reader.
    void releaseChildSide() noexcept;

    // The child has exited: reads hand out what it left behind, then report the end (EPIPE)
    // instead of waiting for output that will not come.
    void markChildEnded() noexcept;
    // Waits until a read has reported the end of the output, the pseudo-terminal is closed, the
    // descriptor `cancel` becomes readable, or the limit passes; false only in the last case.
    bool waitForEndOfOutput(std::chrono::milliseconds limit, int cancel) const noexcept;
    // Whether output waits in the terminal that no read has taken yet.
    [[nodiscard]] bool hasUnreadOutput() const noexcept;

    // After the child has exited, how long a read waits for further output from processes that
    // still hold the terminal open before it reports the end: the kernel delivers the child's
    // own last output at once, so this only bounds what its orphans may add.
    static constexpr auto LingerAfterChildExit = std::chrono::milliseconds(100);
    // How long a read that follows one that brought output asks again before it sleeps.
    static constexpr auto KeepAskingFor = std::chrono::microseconds(50);

  private:
    std::optional<ReadResult> endOfOutput() noexcept;

    mutable std::mutex _stateMutex; // held by close, resize and start
    std::mutex _readMutex;
    std::mutex _writeMutex;
    std::atomic<PageSize> _pageSize;
    int _master = -1;
    int _childSide = -1;
    bool _started = false; // start runs once
    bool _streaming = false; // the last read brought output; under _readMutex
    std::atomic<bool> _live = false;
    std::atomic<bool> _childEnded = false;
    std::atomic<bool> _outputEnded = false;
    std::atomic<bool> _closing = false; // set with _closingEvent
    // Event descriptors: the wake-up is consumed by the wait it ends; the others stay set.
    int _wakeupEvent = -1;
    int _closingEvent = -1;
    int _closedEvent = -1;
    int _childEndedEvent = -1;
    int _outputEndedEvent = -1;
    std::unique_ptr<PtySlave> _slave;
};

} // namespace pty
