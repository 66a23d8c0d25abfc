#include <pty/ProcessPlacement.h>

#include <unistd.h>

namespace pty
{

namespace
{
    void closeOnce(int& descriptor) noexcept
    {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
    }
} // namespace

PipePair::PipePair(int32_t value, int first, int second, bool flag) noexcept:
    _value { value }, _first { first }, _second { second }, _flag { flag }
{
}

PipePair::PipePair(PipePair&& other) noexcept:
    _value { other._value },
    _first { std::exchange(other._first, -1) },
    _second { std::exchange(other._second, -1) },
    _flag { other._flag }
{
}

PipePair& PipePair::operator=(PipePair&& other) noexcept
{
    if (this != &other)
    {
        close();
        _value = other._value;
        _first = std::exchange(other._first, -1);
        _second = std::exchange(other._second, -1);
        _flag = other._flag;
    }
    return *this;
}

PipePair::~PipePair()
{
    close();
}

void PipePair::close() noexcept
{
    closeOnce(_second);
    closeOnce(_first);
}

PipePair::Reduced PipePair::release() noexcept
{
    closeOnce(_second);
    return Reduced { .value = _value, .first = std::exchange(_first, -1), .flag = _flag };
}

} // namespace pty
