#pragma once

#include <support/PageSize.h>

#include <support/BufferObject.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace pty
{

// Why a start failed.
enum class StartError : uint8_t
{
    PtyAllocationFailed = 0,   // the pseudo-terminal itself could not be made
    ProcessCreationFailed = 1, // the child could not be created
    ConnectionFailed = 2,      // no producer in this system
};

struct StartOutcome
{
    std::string notice; // the fallback a process start had to take; empty when none
};

struct StartFailure
{
    StartError error {};
    std::string message; // detail text; may be empty
};

using StartResult = std::expected<StartOutcome, StartFailure>;

// The largest line or column count the terminal device holds: the POSIX window size keeps
// 16-bit unsigned counts, the Windows pseudo console 16-bit signed coordinates.
#if defined(_WIN32)
inline constexpr int32_t MaxPageExtent = 32767;
#else
inline constexpr int32_t MaxPageExtent = 65535;
#endif

// The size as the terminal device takes it, each count clamped to 0..MaxPageExtent: what a
// pseudo-terminal records is what its child sees.
constexpr PageSize devicePageSize(PageSize size) noexcept
{
    auto const clamp = [](int32_t value) { return value < 0 ? 0 : value > MaxPageExtent ? MaxPageExtent : value; };
    return PageSize { .lines = LineCount(clamp(*size.lines)), .columns = ColumnCount(clamp(*size.columns)) };
}

// The child's side of a pseudo-terminal. Nothing calls its operations; it exists so that
// `Pty::slave` has something to return.
class PtySlave
{
  public:
    virtual ~PtySlave() = default;
    virtual void close() = 0;
    [[nodiscard]] virtual bool isClosed() const = 0;
    virtual bool setup() = 0;
    virtual bool activate() = 0;
    virtual int write(std::string_view bytes) = 0;
};

class PtySlaveDummy: public PtySlave
{
  public:
    void close() override {}
    [[nodiscard]] bool isClosed() const override { return false; }
    bool setup() override { return true; }
    bool activate() override { return true; }
    int write(std::string_view) override { return 0; }
};

// The seam between a terminal engine and the program whose output it interprets.
//
// Failures of `read` and `write` are reported through errno: EPIPE (gone or broken; the end of
// the child's output), EAGAIN (nothing arrived in time), EINTR (woken by `wakeupReader`, or
// cancelled by `close`). A read loop carries on after the last two and stops otherwise.
class Pty
{
  public:
    struct ReadResult
    {
        std::string_view data; // inside the caller's buffer object
        bool extra = false;    // always false; kept for the reader's implicit-carriage-return flag
    };

    virtual ~Pty() = default;

    // Called once, before any read or write.
    virtual StartResult start() = 0;
    virtual PtySlave& slave() = 0;
    // Idempotent, and safe from any thread: a waiting read returns, a blocked write gives up.
    virtual void close() = 0;
    virtual void waitForClosed() = 0;
    [[nodiscard]] virtual bool isClosed() const = 0;
    // Reads at most the smaller of `size` and the storage's free bytes into the free region,
    // without moving its hot end. No time-out waits without limit; zero polls.
    [[nodiscard]] virtual std::optional<ReadResult> read(support::BufferObject<char>& storage,
                                                         std::optional<std::chrono::milliseconds> timeout,
                                                         std::size_t size) = 0;
    // Makes a waiting read return with EINTR; given while no read waits, it ends the next read
    // that has to wait.
    virtual void wakeupReader() = 0;
    // Writes every byte; the count written, or -1 with errno EPIPE.
    virtual int write(std::string_view bytes) = 0;
    // Writes what the child's input takes now, without waiting: the count written (0 when it
    // is full), or -1 with errno EPIPE.
    virtual int tryWrite(std::string_view bytes) { return write(bytes); }
    // The size the child sees: what the constructor or `resizeScreen` was given, clamped as the
    // device clamps it.
    [[nodiscard]] virtual PageSize pageSize() const noexcept = 0;
    // The pixel size is accepted and not used.
    virtual void resizeScreen(PageSize cells, std::optional<ImageSize> pixels = std::nullopt) = 0;
};

} // namespace pty
