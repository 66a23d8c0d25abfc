#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace pty
{

// Two descriptors of the C run time (-1 when closed) with a value and a flag. Each open
// descriptor is closed exactly once: by `close`, by destruction, or by `release`.
class PipePair
{
  public:
    PipePair() = default;
    PipePair(int32_t value, int first, int second, bool flag) noexcept;
    PipePair(PipePair&& other) noexcept;
    PipePair& operator=(PipePair&& other) noexcept;
    PipePair(PipePair const&) = delete;
    PipePair& operator=(PipePair const&) = delete;
    ~PipePair();

    [[nodiscard]] int32_t value() const noexcept { return _value; }
    [[nodiscard]] int first() const noexcept { return _first; }
    [[nodiscard]] int second() const noexcept { return _second; }
    [[nodiscard]] bool flag() const noexcept { return _flag; }

    // Closes the second descriptor, then the first.
    void close() noexcept;

    struct Reduced
    {
        int32_t value;
        int first; // now owned by the caller
        bool flag;
    };
    // Closes the second descriptor and hands the first one over.
    [[nodiscard]] Reduced release() noexcept;

  private:
    int32_t _value = 0;
    int _first = -1;
    int _second = -1;
    bool _flag = false;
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
