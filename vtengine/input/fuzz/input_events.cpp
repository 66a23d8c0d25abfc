// Random input events in random modes, the choices drawn from the input bytes: every encoding
// must read back through the engine's parser as one well-formed unit.

#include <vtengine/input/tests/EncodingChecks.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace
{

// Each choice takes the next four bytes; past the end every choice is 0.
class ByteSource final: public vtengine::testing::EventSource
{
  public:
    ByteSource(uint8_t const* data, size_t size): _data { data }, _size { size } {}

    uint32_t next() override
    {
        uint32_t value = 0;
        for (int i = 0; i < 4 && _position < _size; ++i)
            value = value << 8 | _data[_position++];
        return value;
    }

    [[nodiscard]] bool exhausted() const noexcept { return _position >= _size; }

  private:
    uint8_t const* _data;
    size_t _size;
    size_t _position = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    ByteSource source { data, size };
    vtengine::InputGenerator generator;
    source.randomModes(generator);
    while (!source.exhausted())
        if (auto const fault = source.sendRandomEvent(generator); !fault.empty())
        {
            std::fprintf(stderr, "%s\n", fault.c_str());
            __builtin_trap();
        }
    return 0;
}
