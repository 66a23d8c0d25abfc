#include <vtengine/screen/TerminalClocks.h>

#include <random>

namespace vtengine
{

std::array<uint16_t, 4> randomSemanticBlockTokens()
{
    auto device = std::random_device {};
    auto distribution = std::uniform_int_distribution<unsigned> { 0, 0xFFFF };
    return { static_cast<uint16_t>(distribution(device)), static_cast<uint16_t>(distribution(device)),
             static_cast<uint16_t>(distribution(device)), static_cast<uint16_t>(distribution(device)) };
}

} // namespace vtengine
