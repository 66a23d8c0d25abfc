/*
 * Keeps each pipe descriptor with a single owner, using -1 for an end that was closed or given
 * away.
 */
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

PipePair::PipePair(int readEnd, int writeEnd) noexcept: _readEnd { readEnd }, _writeEnd { writeEnd }
{
}

PipePair::PipePair(PipePair&& other) noexcept:
    _readEnd { std::exchange(other._readEnd, -1) }, _writeEnd { std::exchange(other._writeEnd, -1) }
{
}

PipePair& PipePair::operator=(PipePair&& other) noexcept
{
    // A self-move would otherwise close both descriptors and keep none.
    if (this != &other)
    {
        close();
        _readEnd = std::exchange(other._readEnd, -1);
        _writeEnd = std::exchange(other._writeEnd, -1);
    }
    return *this;
}

PipePair::~PipePair()
{
    close();
}

void PipePair::close() noexcept
{
    closeOnce(_writeEnd);
    closeOnce(_readEnd);
}

int PipePair::release() noexcept
{
    closeOnce(_writeEnd);
    // Storing -1 keeps the destructor from closing the descriptor the caller now owns.
    return std::exchange(_readEnd, -1);
}

} // namespace pty
