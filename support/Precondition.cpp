/*
 * Ends the process after a failed check, first passing the details to a replaceable handler or, if
 * none is set, to standard error.
 */
#include <support/Precondition.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace support
{

PreconditionFailureHandler& preconditionFailureHandler()
{
    // Constructed on the first call, so checks that run during static initialization can already
    // use it.
    static PreconditionFailureHandler handler;
    return handler;
}

void reportPreconditionFailure(std::string_view condition,
                               std::string_view kind,
                               std::string_view file,
                               int line) noexcept
{
    try
    {
        if (auto const& handler = preconditionFailureHandler(); handler)
            handler(condition, kind, file, line);
        else
        {
            // One write, so concurrent failures do not interleave within a line.
            auto text = std::string("[");
            text.append(file).append(":").append(std::to_string(line)).append("] ");
            text.append(kind).append(" ").append(condition).append("\n");
            std::fwrite(text.data(), 1, text.size(), stderr);
            std::fflush(stderr);
        }
    }
    catch (...)
    {
    }
    // Also reached when the handler returns or throws, since the catch-all swallows the exception.
    std::abort();
}

} // namespace support
