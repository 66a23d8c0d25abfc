// Terminal output through the parser into a screen. The first bytes choose the page and its
// history and whether the rest is raw output or drives the generator of random sequences. After
// every piece the screen's invariants must hold, and at the end the screen must equal the one that
// the parser's code-point-at-a-time path gives.

#include <vtengine/screen/tests/RandomInput.h>
#include <vtengine/screen/tests/ScreenTestSupport.h>

#include <core/log/Category.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace vtengine;

namespace
{

// Reads the fuzz data front to back without owning it. Past the end, byte() gives 0 and bytes()
// gives an empty view, so even a one-byte input decodes into a complete setup.
class Input
{
  public:
    Input(uint8_t const* data, size_t size): _data(data), _size(size) {}
    [[nodiscard]] bool empty() const noexcept { return _position >= _size; }
    uint8_t byte() noexcept { return _position < _size ? _data[_position++] : 0; }
    // A value in [0, n).
    unsigned pick(size_t n) noexcept
    {
        // Returns without consuming a byte, and keeps n == 0 away from the modulo below.
        if (n <= 1)
            return 0;
        auto value = unsigned { byte() };
        // One byte reaches only 0 to 255, so a larger n takes a second, low byte: 1 then 44 makes
        // 300, which for n = 1000 stays 300.
        if (n > 256)
            value = value << 8 | byte();
        return static_cast<unsigned>(value % n);
    }
    std::string_view bytes(size_t count) noexcept
    {
        // Clamps to what is left: at position 7 of 10, a request for 64 yields 3 bytes.
        count = std::min(count, _size - std::min(_position, _size));
        auto const text = std::string_view(reinterpret_cast<char const*>(_data) + _position, count);
        _position += count;
        return text;
    }

  private:
    uint8_t const* _data;
    size_t _size;
    size_t _position = 0;
};

// The two terminals under comparison differ only in byteWise, so a difference between their
// screens comes from the parsing path.
std::unique_ptr<Terminal> terminalFor(PageSize size, LineCount history, bool byteWise)
{
    auto settings = Settings {};
    settings.pageSize = size;
    settings.maxHistoryLineCount = HistoryLimits { history, history };
    settings.smoothScrollDelay = 0;
    settings.byteWiseParsing = byteWise;
    return test::makeTerminal(std::move(settings));
}

void check(Screen const& screen)
{
    if (auto const failure = test::screenInvariantFailure(screen))
    {
        std::fprintf(stderr, "%s\n", failure->c_str());
        screen.failWithInspection(*failure);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // A static initializer runs once per process, so the log is switched off on the first input
    // and not touched again here.
    static bool const quiet = [] {
        core::log::VtParserLog.disabled = true;
        return true;
    }();
    (void) quiet;

    auto input = Input(data, size);
    auto const structured = (input.byte() & 1) != 0;
    // Braces evaluate left to right, so the line count takes its byte before the column count.
    // Adding 1 rules out an empty page: a byte of 40 gives 40 % 40 + 1 = 1 line.
    auto const pageSize = PageSize { LineCount(1 + static_cast<int>(input.pick(40))), ColumnCount(1 + static_cast<int>(input.pick(160))) };
    auto const history = LineCount(static_cast<int>(input.pick(200)));
    auto bulk = terminalFor(pageSize, history, false);
    auto byteWise = terminalFor(pageSize, history, true);

    for (int pieces = 0; !input.empty() && pieces < 2000; ++pieces)
    {
        // The piece is built once because drawing it consumes input; both terminals must get the
        // same bytes, split at the same places.
        auto const output = structured ? test::randomOutput(input) : std::string(input.bytes(1 + input.pick(64)));
        bulk->writeToScreen(output);
        byteWise->writeToScreen(output);
        check(bulk->currentScreen());
    }
    if (test::screenStateText(bulk->currentScreen()) != test::screenStateText(byteWise->currentScreen()))
    {
        std::fprintf(stderr, "text runs and single code points gave different screens\nruns:\n%s\ncode points:\n%s\n",
                     test::screenStateText(bulk->currentScreen()).c_str(), test::screenStateText(byteWise->currentScreen()).c_str());
        // Aborting makes libFuzzer record this input as a crash.
        std::abort();
    }
    return 0;
}
