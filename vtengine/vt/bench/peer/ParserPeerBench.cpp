// This parser against a peer's bare parser (Debian's libvterm, its parser layer alone, no state or
// screen), over the same inputs in one process: both parse each input in 64 KiB fragments, every
// callback reads the data it is handed, and the two take turns, so that a busy machine slows both
// alike. Prints the best rate of each in MB/s and their ratio. The peer's parser does not decode,
// segment or measure text (its state layer does); ours computes clusters and widths as it goes.
//
// usage: vt_parser_peer_benchmark [--rounds=N] [--input=NAME] [--only=ours|peer] [--mixed=FILE] [--simd-width=W]
//   --mixed reads the mixed stream from a file instead of generating it; --only with --rounds=1
//   runs one side once, for instruction counts under a profiler.
//   --simd-width runs the scanner's kernels of a narrower vector width (256: AVX2, as on CPUs
//   without AVX-512; a profiler that hides AVX-512 runs these too).

#include <vtengine/vt/Parser.h>
#include <vtengine/vt/SequenceBuilder.h>
#include <vtengine/vt/bench/ParserBenchInputs.h>
#include <unicode/simd.h>
#include <memory>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
#include <vterm.h>
}

namespace
{

using namespace vtengine::bench;

// Thread CPU time: other work on a shared machine does not count against either side.
double cpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Each side's entry point and the peer's callbacks start on a cache line of their own: otherwise
// where a tight loop falls (inside one 64-byte line or across two) moves with the size of
// unrelated code, and that alone has moved the peer's rate on the wrapping lines by half.
#define PEER_BENCH_HOT [[gnu::noinline, gnu::aligned(64)]]

template <typename T>
void keep(T const& value)
{
    asm volatile("" : : "r,m"(value) : "memory");
}

class Ours
{
  public:
    PEER_BENCH_HOT double run(std::string_view input)
    {
        auto const start = cpuSeconds();
        for (size_t offset = 0; offset < input.size(); offset += ReadSize)
            _parser.parseFragment(input.substr(offset, ReadSize));
        auto const seconds = cpuSeconds() - start;
        keep(_builder.handler().checksum);
        return seconds;
    }

  private:
    using Builder = vtengine::SequenceBuilder<BenchScreen>;
    Builder _builder { BenchScreen {} };
    vtengine::SequenceParser<Builder> _parser { _builder };
};

// libvterm's parser with callbacks that read what they are given, as BenchScreen does.
class Peer
{
  public:
    Peer(): _vt { vterm_new(24, static_cast<int>(PageColumns)) }
    {
        vterm_set_utf8(_vt, 1);
        vterm_parser_set_callbacks(_vt, &Callbacks, this);
    }
    ~Peer() { vterm_free(_vt); }
    Peer(Peer const&) = delete;
    Peer& operator=(Peer const&) = delete;

    PEER_BENCH_HOT double run(std::string_view input)
    {
        auto const start = cpuSeconds();
        for (size_t offset = 0; offset < input.size(); offset += ReadSize)
        {
            auto const fragment = input.substr(offset, ReadSize);
            vterm_input_write(_vt, fragment.data(), fragment.size());
        }
        auto const seconds = cpuSeconds() - start;
        keep(_checksum);
        return seconds;
    }

  private:
    static Peer& self(void* user) { return *static_cast<Peer*>(user); }

    // The parser hands over the rest of the fragment; the callback finds the text up to the next
    // C0 control (bytes 0x80-0x9F are UTF-8 continuation bytes here), which is the parsing the
    // peer leaves to its caller, reads every byte of it as our side's callback does and returns its
    // length.
    PEER_BENCH_HOT static int text(char const* bytes, size_t available, void* user)
    {
        size_t length = 0;
        while (length < available && static_cast<uint8_t>(bytes[length]) >= 0x20)
            ++length;
        self(user)._checksum += sumBytes({ bytes, length }) + length;
        return static_cast<int>(std::max<size_t>(length, 1));
    }
    PEER_BENCH_HOT static int control(unsigned char control, void* user)
    {
        self(user)._checksum += control;
        return 1;
    }
    PEER_BENCH_HOT static int escape(char const* bytes, size_t length, void* user)
    {
        self(user)._checksum += static_cast<uint8_t>(bytes[0]) + length;
        return 1;
    }
    PEER_BENCH_HOT static int csi(char const* leader, long const args[], int argcount, char const* intermediates, char command, void* user)
    {
        auto& checksum = self(user)._checksum;
        for (int i = 0; i < argcount; ++i)
            checksum += static_cast<uint64_t>(CSI_ARG(args[i]));
        checksum += static_cast<uint8_t>(command) + (leader ? 1u : 0u) + (intermediates ? 1u : 0u);
        return 1;
    }
    PEER_BENCH_HOT static int osc(char const* command, size_t length, void* user)
    {
        self(user)._checksum += length + (length ? static_cast<uint8_t>(command[0]) : 0u);
        return 1;
    }
    PEER_BENCH_HOT static int dcs(char const* command, size_t length, void* user) { return osc(command, length, user); }

    static constexpr VTermParserCallbacks Callbacks { text, control, escape, csi, osc, dcs, nullptr };

    VTerm* _vt;
    uint64_t _checksum = 0;
};

struct Input
{
    std::string name;
    std::string (*make)();
};

std::string readFile(std::string const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        fmt::print(stderr, "Cannot read '{}'.\n", path);
        std::exit(1);
    }
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

std::string mixedFile;
std::string mixed() { return mixedFile.empty() ? mixedStream() : readFile(mixedFile); }

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    std::string only;
    std::string selected;
    std::unique_ptr<unicode::detail::scoped_simd_width> forcedWidth;
    for (int i = 1; i < argc; ++i)
    {
        std::string_view const argument = argv[i];
        auto const value = [&](std::string_view prefix) { return std::string(argument.substr(prefix.size())); };
        if (argument.starts_with("--rounds="))
            rounds = std::max(1, std::stoi(value("--rounds=")));
        else if (argument.starts_with("--only="))
            only = value("--only=");
        else if (argument.starts_with("--input="))
            selected = value("--input=");
        else if (argument.starts_with("--simd-width="))
        {
            // The scanner's kernels of a narrower vector width than this CPU's, as on a machine
            // without its widest instructions.
            auto const width = std::stoi(value("--simd-width="));
            if ((width != 0 && width != 128 && width != 256 && width != 512) || width > unicode::detail::detect_simd_width())
            {
                fmt::print(stderr, "--simd-width: 0, 128, 256 or 512, at most {} on this CPU\n", unicode::detail::detect_simd_width());
                return 1;
            }
            forcedWidth = std::make_unique<unicode::detail::scoped_simd_width>(width);
        }
        else if (argument.starts_with("--mixed="))
            mixedFile = value("--mixed=");
        else
        {
            fmt::print(stderr, "usage: {} [--rounds=N] [--input=NAME] [--only=ours|peer] [--mixed=FILE] [--simd-width=0|128|256|512]\n", argv[0]);
            return 1;
        }
    }

    std::vector<Input> const inputs {
        { "mixed", mixed },
        { "sgr", sgrEvery8Chars },
        { "cursor", cursorMovement },
        { "wrapping-ascii", wrappingAsciiLines },
        { "cjk-emoji", cjkAndEmoji },
    };

    fmt::print("{:<16} {:>8} {:>12} {:>12} {:>7}\n", "input", "MB", "ours MB/s", "peer MB/s", "ratio");
    for (auto const& input: inputs)
    {
        if (!selected.empty() && input.name != selected)
            continue;
        auto const text = input.make();
        Ours ours;
        Peer peer;
        double bestOurs = 1e9;
        double bestPeer = 1e9;
        for (int round = 0; round < rounds; ++round)
        {
            // Alternate which side goes first.
            auto const runOurs = [&] {
                if (only != "peer")
                    bestOurs = std::min(bestOurs, ours.run(text));
            };
            auto const runPeer = [&] {
                if (only != "ours")
                    bestPeer = std::min(bestPeer, peer.run(text));
            };
            if (round % 2 == 0)
            {
                runOurs();
                runPeer();
            }
            else
            {
                runPeer();
                runOurs();
            }
        }
        auto const megabytes = static_cast<double>(text.size()) / 1e6;
        auto const oursRate = megabytes / bestOurs;
        auto const peerRate = megabytes / bestPeer;
        fmt::print("{:<16} {:>8.1f} {:>12.0f} {:>12.0f} {:>7.2f}\n", input.name, megabytes, oursRate, peerRate,
                   oursRate / peerRate);
        std::fflush(stdout);
    }
    return 0;
}
