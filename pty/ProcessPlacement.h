#pragma once

#include <optional>
#include <utility>

namespace pty
{

// The two ends of a pipe handed to a placement (descriptors of the C run time, -1 when closed).
// Each open end is closed exactly once: by `close`, by destruction, or by `release`.
class PipePair
{
  public:
    PipePair() = default;
    PipePair(int readEnd, int writeEnd) noexcept;
    PipePair(PipePair&& other) noexcept;
    PipePair& operator=(PipePair&& other) noexcept;
    PipePair(PipePair const&) = delete;
    PipePair& operator=(PipePair const&) = delete;
    ~PipePair();

    [[nodiscard]] int readEnd() const noexcept { return _readEnd; }
    [[nodiscard]] int writeEnd() const noexcept { return _writeEnd; }

    // Closes the write end, then the read end.
    void close() noexcept;

    // Closes the write end and hands the read end over to the caller, who closes it.
    [[nodiscard]] int release() noexcept;

  private:
    int _readEnd = -1;
    int _writeEnd = -1;
};

// A hook for moving a started child somewhere; only carried along on these platforms.
class ProcessPlacement
{
  public:
    virtual ~ProcessPlacement() = default;
    virtual void place(PipePair pipes) = 0;
    [[nodiscard]] virtual std::optional<int> result() const = 0;
};

class NoPlacement final: public ProcessPlacement
{
  public:
    explicit NoPlacement(std::optional<int> result = std::nullopt) noexcept: _result { result } {}
    void place(PipePair pipes) override { pipes.close(); }
    [[nodiscard]] std::optional<int> result() const override { return _result; }

  private:
    std::optional<int> _result;
};

} // namespace pty
