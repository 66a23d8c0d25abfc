/*
 * Holds the two shared clocks as function-local statics, so concurrent first calls still construct
 * each just once.
 */
#include <core/platform/Clock.h>

namespace core::platform
{

SteadyClock& steadyClock()
{
    static SteadyClock clock;
    return clock;
}

SystemWallClock& systemWallClock()
{
    static SystemWallClock clock;
    return clock;
}

} // namespace core::platform
