#pragma once

// Inputs of the parser benchmarks, each 64 MiB (the mixed stream about 50 MB) so that no run fits
// in a cache, and the screen model they are parsed into.

#include <vtengine/vt/Sequence.h>
#include <vtengine/vt/SequenceHandler.h>

#include <unicode/width.h>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>

namespace vtengine::bench
{

inline constexpr size_t InputSize = 64 * 1024 * 1024;
inline constexpr size_t ReadSize = 64 * 1024; // one pty read
inline constexpr size_t PageColumns = 80;

// Generates lines until the input holds `size` bytes.
template <typename LineMaker>
std::string makeInput(LineMaker makeLine, size_t size = InputSize)
{
    std::mt19937 random { 42 };
    std::string input;
    input.reserve(size + 4096);
    while (input.size() < size)
        makeLine(random, input);
    input.resize(size);
    return input;
}

inline std::string word(std::mt19937& random, size_t maxLength = 9)
{
    std::string text(1 + random() % maxLength, ' ');
    for (auto& ch: text)
        ch = static_cast<char>('a' + random() % 26);
    return text;
}

// Words separated by blanks, filled up to `width` bytes.
inline std::string wordsOfWidth(std::mt19937& random, size_t width)
{
    std::string line;
    while (line.size() < width)
        line += word(random) + ' ';
    line.resize(width);
    return line;
}

// ASCII lines of 40-78 characters ending in CR LF: never reach the margin.
inline std::string asciiLines()
{
    return makeInput([](std::mt19937& random, std::string& out) {
        out += wordsOfWidth(random, 40 + random() % 39);
        out += "\r\n";
    });
}

// ASCII lines of 20-120 characters ending in LF only, as a program writes them to a terminal in
// raw mode: the column carries on from line to line, so the text wraps at the margin.
inline std::string wrappingAsciiLines()
{
    return makeInput([](std::mt19937& random, std::string& out) {
        out += wordsOfWidth(random, 20 + random() % 101);
        out += '\n';
    });
}

// A 256-colour SGR change every eight characters.
inline std::string sgrEvery8Chars()
{
    return makeInput([](std::mt19937& random, std::string& out) {
        for (int chunk = 0; chunk < 9; ++chunk)
        {
            out += fmt::format("\x1b[38;5;{}m", random() % 256);
            for (int i = 0; i < 8; ++i)
                out += static_cast<char>('a' + random() % 26);
        }
        out += "\x1b[m\r\n";
    });
}

// Short words between CSI sequences: a prompt, a listing or a status line in colour.
inline std::string shortWordsBetweenCsi()
{
    static constexpr std::string_view Sequences[] {
        "\x1b[1m", "\x1b[0m", "\x1b[32m", "\x1b[1;34m", "\x1b[K", "\x1b[7m", "\x1b[27m", "\x1b[39m",
    };
    return makeInput([](std::mt19937& random, std::string& out) {
        for (int i = 0; i < 10; ++i)
        {
            out += Sequences[random() % std::size(Sequences)];
            out += word(random, 5);
            out += ' ';
        }
        out += "\x1b[m\r\n";
    });
}

// Cursor movement heavy: CUP, CUU, CUF, EL, cursor visibility and erase with short words between.
inline std::string cursorMovement()
{
    return makeInput([](std::mt19937& random, std::string& out) {
        switch (random() % 6)
        {
            case 0: out += fmt::format("\x1b[{};{}H", 1 + random() % 24, 1 + random() % 70); break;
            case 1: out += fmt::format("\x1b[{}A", 1 + random() % 5); break;
            case 2: out += fmt::format("\x1b[{}C", 1 + random() % 5); break;
            case 3: out += "\x1b[K"; break;
            case 4: out += "\x1b[?25l\x1b[?25h"; break;
            default: out += "\x1b[H\x1b[2J"; break;
        }
        out += word(random);
    });
}

// CJK ideographs, kana, hangul and emoji (two cells each), some with ASCII between, in lines of
// about 70 cells ending in CR LF.
inline std::string cjkAndEmoji()
{
    static constexpr std::string_view Pieces[] {
        "\xe6\xbc\xa2", "\xe5\xad\x97", "\xe3\x81\x82", "\xe3\x82\xab", "\xed\x95\x9c", "\xea\xb8\x80",
        "\xf0\x9f\x98\x80", "\xf0\x9f\x9a\x80", "\xf0\x9f\x8c\x8d", "\xe4\xb8\xad", "\xe6\x96\x87", " ", "ok",
    };
    return makeInput([](std::mt19937& random, std::string& out) {
        size_t cells = 0;
        while (cells < 70)
        {
            auto const piece = Pieces[random() % std::size(Pieces)];
            out += piece;
            cells += piece.size() > 2 ? 2 : piece.size();
        }
        out += "\r\n";
    });
}

// The mixed stream: words with an SGR change about every 28 bytes (reset, bold and friends,
// 16-colour, 256-colour and true colour), about 1 % multi-byte UTF-8 including wide CJK, CR LF
// lines of 10 to 200 columns, so some wrap on an 80-column page; about 50 MB.
inline std::string mixedStream(size_t size = 50'000'000)
{
    static constexpr std::string_view Words[] {
        "the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "lorem", "ipsum", "dolor", "sit",
        "amet", "terminal", "escape", "sequence", "parser", "screen", "scrollback", "cursor", "margin",
        "render", "glyph", "cell", "int", "main", "return", "void", "struct", "const", "static", "unsigned",
        "char", "buffer", "0x1b", "42", "1337",
    };
    // Multi-byte text with its column count.
    static constexpr std::pair<std::string_view, size_t> Unicode[] {
        { "\xc3\xa9", 1 }, { "\xc3\xbc", 1 }, { "\xe2\x80\x94", 1 }, { "\xe2\x80\xa6", 1 }, { "\xe2\x9c\x93", 1 },
        { "\xce\xbb", 1 }, { "\xe2\x86\x92", 1 }, { "\xe6\x97\xa5\xe6\x9c\xac", 2 }, { "\xe4\xb8\xad\xe6\x96\x87", 2 },
    };
    static constexpr int Widths[] { 10, 40, 60, 79, 80, 120, 200 };
    static constexpr int Attributes[] { 1, 2, 3, 4, 7, 22, 23, 24, 27 };

    std::mt19937_64 random { 1 };
    auto const uniform = [&random] { return static_cast<double>(random() >> 11) * 0x1.0p-53; };
    auto const sgr = [&]() -> std::string {
        auto const r = uniform();
        if (r < 0.30)
            return "\x1b[0m";
        if (r < 0.45)
            return fmt::format("\x1b[{}m", Attributes[random() % std::size(Attributes)]);
        if (r < 0.65)
        {
            auto const pick = static_cast<int>(random() % 24);
            return fmt::format("\x1b[{}m", pick < 8 ? 30 + pick : pick < 16 ? 82 + pick : 24 + pick);
        }
        auto const layer = random() % 2 == 0 ? 38 : 48;
        if (r < 0.85)
            return fmt::format("\x1b[{};5;{}m", layer, random() % 256);
        return fmt::format("\x1b[{};2;{};{};{}m", layer, random() % 256, random() % 256, random() % 256);
    };

    std::string out;
    out.reserve(size + 4096);
    for (size_t lineNumber = 1; out.size() < size; ++lineNumber)
    {
        auto const width = static_cast<size_t>(Widths[random() % std::size(Widths)]);
        out += fmt::format("{:08} ", lineNumber);
        size_t length = 0;
        while (length < width)
        {
            if (uniform() < 0.25)
                out += sgr();
            if (uniform() < 0.97)
            {
                auto const w = Words[random() % std::size(Words)];
                out += w;
                length += w.size() + 1;
            }
            else
            {
                auto const& [text, codepoints] = Unicode[random() % std::size(Unicode)];
                out += text;
                length += codepoints + 1;
            }
            out += ' ';
        }
        out += "\x1b[0m\r\n";
    }
    out.resize(size);
    out.resize(out.rfind("\r\n") + 2); // end on a whole line
    return out;
}

// Reads every byte of a text: what a benchmark's text callback does with the text it is handed.
// Both sides of the peer benchmark read their text through this one function, so that neither reads
// it with a cheaper kind of loop than the other. By blocks of 16 bytes, the first two and the
// last without a branch: a byte loop, or a block loop with a byte tail, takes its exit by the
// length of the text, which no predictor learns, and the mispredicts it cost were half of what the
// benchmark measured of either parser.
#if defined(__SSE2__)
    // Bytes outside the text are read but not summed (see sumBytes), which the address checker
    // would report. Elsewhere the function is inlined into both sides' callbacks, as the byte
    // loop before it was.
    #if defined(__SANITIZE_ADDRESS__)
        #define KESTRANE_BENCH_SUM_BYTES [[gnu::no_sanitize_address]] inline
    #else
        #define KESTRANE_BENCH_SUM_BYTES [[gnu::always_inline]] inline
    #endif

// 16 bytes from `at`, some of which may lie outside the text.
KESTRANE_BENCH_SUM_BYTES __m128i loadAround(uint8_t const* at) noexcept
{
    return _mm_loadu_si128(reinterpret_cast<__m128i const*>(at));
}

// The first two blocks are summed when they are whole and not the last, or zeros in their place,
// chosen by a mask rather than a branch; a loop takes the blocks of longer texts. The last block
// is the 16 bytes that end with the text (over the blocks before it, or, in a short text, the
// bytes before the text on its page), masked to the bytes not yet summed. Where those 16 bytes
// would start on an earlier page than the text's last byte, the 16 from the text's start are
// read instead: they stay on that byte's page.
KESTRANE_BENCH_SUM_BYTES uint64_t sumBytes(std::string_view text) noexcept
{
    // 16 zeros, 16 ones, 16 zeros: the 16 bytes from `Keep + k` keep the last k of a block,
    // those from `Keep + 32 - k` the first k.
    alignas(16) static constexpr uint8_t Keep[48] = {
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    };
    auto const n = text.size();
    if (n == 0)
        return 0;
    auto const* const p = reinterpret_cast<uint8_t const*>(text.data());
    auto const sum = [](__m128i bytes) { return _mm_sad_epu8(bytes, _mm_setzero_si128()); };
    // Block k from the text when the text goes on past it, else the zeros of `Keep`.
    auto const wholeBlock = [&](size_t k) {
        auto const inside = uintptr_t { 0 } - uintptr_t { n > 16 * (k + 1) };
        auto const at = ((reinterpret_cast<uintptr_t>(p) + 16 * k) & inside) | (reinterpret_cast<uintptr_t>(Keep) & ~inside);
        return sum(loadAround(reinterpret_cast<uint8_t const*>(at)));
    };
    auto total = _mm_add_epi64(wholeBlock(0), wholeBlock(1));
    size_t done = 16 * (size_t { n > 16 } + size_t { n > 32 });
    for (; n - done > 16; done += 16)
        total = _mm_add_epi64(total, sum(loadAround(p + done)));
    auto const rest = n - done; // 1 to 16
    // One test on the hot road: whether the 16 bytes ending with the text stay on its last page.
    __m128i last;
    if ((reinterpret_cast<uintptr_t>(p + n - 1) & 4095) >= 15 || n >= 16) [[likely]]
        last = _mm_and_si128(loadAround(p + n - 16), loadAround(Keep + rest));
    else
        last = _mm_and_si128(loadAround(p), loadAround(Keep + 32 - rest)); // n < 16: the first n
    total = _mm_add_epi64(total, sum(last));
    total = _mm_add_epi64(total, _mm_unpackhi_epi64(total, total));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(total));
}
#else
inline uint64_t sumBytes(std::string_view text) noexcept
{
    uint32_t sum = 0;
    for (auto const byte: std::span(reinterpret_cast<uint8_t const*>(text.data()), text.size()))
        sum += byte;
    return sum;
}
#endif

// The screen a parser benchmark writes into: it keeps the cursor column of an 80-column page with
// automatic wrapping, answers the column query the way the terminal does (the cells up to the
// margin's last column, none while a wrap is pending) and folds everything it is given, every
// byte of text included, into a checksum, so that no call's data goes unread.
struct BenchScreen
{
    size_t column = 0;
    bool wrapPending = false;
    uint64_t checksum = 0;

    void executeControlCode(char code) noexcept
    {
        checksum += static_cast<uint8_t>(code);
        switch (code)
        {
            case '\r': column = 0; wrapPending = false; break;
            case '\n': wrapPending = false; break;
            case '\b': column -= column > 0 ? 1 : 0; wrapPending = false; break;
            case '\t': column = std::min(PageColumns - 1, (column / 8 + 1) * 8); break;
            default: break;
        }
    }
    void processSequence(Sequence const& sequence) noexcept
    {
        auto const& parameters = sequence.parameters();
        // The first value unconditionally, as the peer's callback reads its first argument (it
        // never gets none): a count of 0 (no parameter, or a lone 0) leaves 0 there. A loop from
        // the first would branch on whether a lone parameter is 0, which no predictor learns and
        // which the peer's loop never asks.
        checksum += parameters.values[0];
        for (size_t i = 1; i < parameters.count; ++i)
            checksum += parameters.values[i];
        checksum += static_cast<uint8_t>(sequence.finalByte()) + sequence.intermediates().size();
        if (sequence.category() != FunctionCategory::CSI)
            return;
        // A count of 0 leaves the first value 0.
        auto const first = std::max(unsigned { parameters.values[0] }, 1u);
        switch (sequence.finalByte())
        {
            case 'H':
                column = std::min<size_t>(PageColumns, parameters.count > 1 && parameters.values[1] != 0 ? parameters.values[1] : 1) - 1;
                wrapPending = false;
                break;
            case 'C': column = std::min(PageColumns - 1, column + first); wrapPending = false; break;
            case 'D': column -= std::min(column, size_t { first }); wrapPending = false; break;
            case 'G': column = std::min<size_t>(PageColumns, first) - 1; wrapPending = false; break;
            default: break;
        }
    }
    void processApplicationProgramCommand(std::string_view payload) noexcept { checksum += payload.size(); }
    void writeText(std::string_view text, size_t cells, TextFacts /*facts*/) noexcept
    {
        checksum += sumBytes(text) + text.size();
        column += cells;
    }
    void writeText(char32_t codepoint) noexcept
    {
        checksum += codepoint;
        if (wrapPending)
        {
            column = 0;
            wrapPending = false;
        }
        auto const width = codepoint < 0x300 ? size_t { 1 } : static_cast<size_t>(unicode::codepoint_width(codepoint));
        if (width == 0)
            return;
        if (width == 2 && column + 1 >= PageColumns)
            column = 0;
        if (column + width < PageColumns)
            column += width;
        else
            wrapPending = true;
    }
    void writeTextEnd() noexcept {}
    [[nodiscard]] size_t remainingColumns() const noexcept
    {
        return wrapPending || column >= PageColumns - 1 ? 0 : PageColumns - 1 - column;
    }
};

} // namespace vtengine::bench
