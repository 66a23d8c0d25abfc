// Feeds arbitrary bytes to the parser and checks that the bulk paths and any split of the input
// produce the same handler calls as the byte path over the whole input.
//
// The first input byte chooses how the rest is fed: bit 0 byte-wise parsing, bits 1-2 the split
// (whole, byte by byte, or fragments of 1 to 16 bytes drawn from the upper bits), bits 3-7 the
// answers of the column query.

#include <vtengine/vt/tests/RecordingHandler.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace
{

std::vector<std::string> parse(std::string_view input, uint8_t mode)
{
    vtengine::testing::ParserRig rig { (mode & 1) != 0 };
    uint32_t state = mode;
    rig.recorder.columnSource = [&state] {
        state = state * 1103515245u + 12345u;
        return static_cast<size_t>((state >> 16) % 90);
    };
    size_t position = 0;
    while (position < input.size())
    {
        size_t length = input.size() - position;
        switch ((mode >> 1) & 3)
        {
            case 1: length = 1; break;
            case 2:
            case 3:
                state = state * 1103515245u + 12345u;
                length = std::min<size_t>(length, 1 + (state >> 16) % 16);
                break;
            default: break;
        }
        rig.parser.parseFragment(input.substr(position, length));
        position += length;
    }
    return rig.lines();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    auto const mode = data[0];
    auto const input = std::string_view(reinterpret_cast<char const*>(data + 1), size - 1);
    auto const reference = parse(input, 1);
    if (parse(input, mode) != reference)
        __builtin_trap();
    return 0;
}
