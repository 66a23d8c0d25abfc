#include <vtengine/screen/TerminalClocks.h>

#include <random>

namespace vtengine
{

namespace
{

// One token in 0..65534, evenly: the high half of a 32-bit draw times 65535, drawing again when
// the low half is 0. 65535 never occurs, so a query can tell a token from a missing value.
uint16_t drawToken(std::random_device& device)
{
    while (true)
    {
        auto const product = uint64_t { static_cast<uint32_t>(device()) } * 0xFFFF;
        if (static_cast<uint32_t>(product) != 0)
            return static_cast<uint16_t>(product >> 32);
    }
}

} // namespace

std::array<uint16_t, 4> randomSemanticBlockTokens()
{
    auto device = std::random_device {};
    return { drawToken(device), drawToken(device), drawToken(device), drawToken(device) };
}

} // namespace vtengine
