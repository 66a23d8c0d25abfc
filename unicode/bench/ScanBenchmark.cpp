/*
 * Measures how many bytes per second scan_text and utf8_to_utf32 get through at different SIMD
 * widths. Three large texts are built once at start-up and shared by the benchmarks: plain ASCII,
 * a repeating mixture, and wide characters in random order. Each scan runs either over the whole
 * text with practically no column limit or in lines of 80 columns, which adds the cost of many
 * short calls.
 */
#include <unicode/scan.h>
#include <unicode/simd.h>
#include <unicode/utf8.h>

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace
{

// Far more than any cache holds, as a child's output is.
constexpr std::size_t textSize = 64 * 1024 * 1024;

std::string printableAscii()
{
    std::string text;
    text.reserve(textSize);
    // 0x5F is the number of printable characters, 0x20 to 0x7E. The step 7 shares no factor with
    // 95, so all of them occur before the sequence repeats.
    for (std::size_t i = 0; text.size() < textSize; ++i)
        text += static_cast<char>(0x20 + (i * 7) % 0x5F);
    return text;
}

// ASCII prose with Latin-1, CJK and emoji text mixed in, as a child program might print it.
std::string mixedText()
{
    // One literal is split before an "e" because a hex escape takes in all hex digits that follow,
    // and the letter would become part of it.
    static char const* const pieces[] = {
        "The quick brown fox jumps over the lazy dog. ",
        "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e, na\xC3\xAFve r\xC3\xA9sum\xC3\xA9 ",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 ",
        "status: ok \xE2\x9C\x85 build \xF0\x9F\x9A\x80 team \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 ",
        "ls -la /usr/local/bin | grep kestrane ",
    };
    std::string text;
    // Adds whole pieces, so the text never ends inside a character but may run a little past
    // textSize; the byte counts therefore use text.size().
    for (std::size_t i = 0; text.size() < textSize; ++i)
        text += pieces[i % std::size(pieces)];
    return text;
}

// Ideographs, kana, hangul and emoji, two columns each, with a blank now and then, in random
// order: a fixed pattern lets the branch predictor learn which length comes next, as real text
// does not.
std::string cjkText()
{
    static char const* const pieces[] = {
        "\xE6\xBC\xA2", "\xE5\xAD\x97", "\xE3\x81\x82", "\xE3\x82\xAB", "\xED\x95\x9C", "\xEA\xB8\x80",
        "\xF0\x9F\x98\x80", "\xE4\xB8\xAD", "\xE6\x96\x87", " ",
    };
    // A fixed seed, so that separate runs measure the same text.
    std::mt19937 random(14);
    std::string text;
    // The last piece may go up to three bytes beyond textSize; the margin saves a reallocation for
    // it.
    text.reserve(textSize + 8);
    while (text.size() < textSize)
        text += pieces[random() % std::size(pieces)];
    return text;
}

// The whole text in as few calls as possible: the scanner's raw speed.
void scanWhole(benchmark::State& benchState, std::string const& text, int width)
{
    // Stays in scope for the whole function, so it covers all iterations.
    unicode::detail::scoped_simd_width forced(width);
    std::size_t columns = 0;
    for (auto _: benchState)
    {
        unicode::scan_state state {};
        std::string_view rest = text;
        while (!rest.empty())
        {
            // The rest of the state is carried from call to call; next is cleared and then read
            // back as the place where this call stopped.
            state.next = nullptr;
            // Half the largest size_t is more columns than the text can fill, so the limit never
            // ends a call.
            auto const result = unicode::scan_text(state, rest, static_cast<std::size_t>(-1) / 2);
            columns += result.columns;
            rest.remove_prefix(static_cast<std::size_t>(state.next - rest.data()));
        }
        // Makes the sum count as used, so the compiler cannot drop the scans as having no effect.
        benchmark::DoNotOptimize(columns);
    }
    benchState.SetBytesProcessed(static_cast<std::int64_t>(benchState.iterations() * text.size()));
}

// As a terminal writes it: a call per 80-column line.
void scanLines(benchmark::State& benchState, std::string const& text, int width)
{
    unicode::detail::scoped_simd_width forced(width);
    constexpr std::size_t lineWidth = 80;
    for (auto _: benchState)
    {
        unicode::scan_state state {};
        std::string_view rest = text;
        std::size_t free = lineWidth;
        while (!rest.empty())
        {
            state.next = nullptr;
            auto const result = unicode::scan_text(state, rest, free);
            // free is unsigned, so this relies on scan_text returning no more columns than it was
            // allowed.
            free -= result.columns;
            auto const consumed = static_cast<std::size_t>(state.next - rest.data());
            // A line ends when it is full, or when the next character does not fit: with one
            // column free, a two-column ideograph consumes nothing. Starting a new line then lets
            // the same character be scanned again with 80 columns; without that, the loop would
            // never end.
            if (free == 0 || consumed == 0)
                free = lineWidth;
            rest.remove_prefix(consumed);
        }
        benchmark::DoNotOptimize(state);
    }
    benchState.SetBytesProcessed(static_cast<std::int64_t>(benchState.iterations() * text.size()));
}

void registerAll()
{
    // Static because the benchmarks run after this function has returned; the lambdas capture just
    // the width and use these strings directly.
    static std::string const ascii = printableAscii();
    static std::string const mixed = mixedText();
    static std::string const cjk = cjkText();
    int const best = unicode::detail::detect_simd_width();
    for (int width: { 0, 128, 256, 512 })
    {
        // Widths beyond the detected one are not registered, so the list of benchmarks depends on
        // the machine.
        if (width > best)
            continue;
        auto const suffix = "/simd:" + std::to_string(width);
        benchmark::RegisterBenchmark(("scan_text/ascii/whole" + suffix).c_str(),
                                     [width](benchmark::State& s) { scanWhole(s, ascii, width); });
        benchmark::RegisterBenchmark(("scan_text/ascii/80-column lines" + suffix).c_str(),
                                     [width](benchmark::State& s) { scanLines(s, ascii, width); });
        benchmark::RegisterBenchmark(("scan_text/mixed/whole" + suffix).c_str(),
                                     [width](benchmark::State& s) { scanWhole(s, mixed, width); });
        benchmark::RegisterBenchmark(("scan_text/mixed/80-column lines" + suffix).c_str(),
                                     [width](benchmark::State& s) { scanLines(s, mixed, width); });
        benchmark::RegisterBenchmark(("scan_text/cjk/80-column lines" + suffix).c_str(),
                                     [width](benchmark::State& s) { scanLines(s, cjk, width); });
    }
    for (int width: { 0, best })
        benchmark::RegisterBenchmark(("utf8_to_utf32/mixed/simd:" + std::to_string(width)).c_str(),
                                     [width](benchmark::State& s) {
                                         unicode::detail::scoped_simd_width forced(width);
                                         for (auto _: s)
                                             benchmark::DoNotOptimize(unicode::utf8_to_utf32(mixed));
                                         // Counts the UTF-8 input, not the larger UTF-32 output,
                                         // so the rate compares with that of the scans.
                                         s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * mixed.size()));
                                     });
}

// Initialising this constant registers the benchmarks during program start-up; the comma operator
// discards the void result and supplies the 0.
int const registered = (registerAll(), 0);

} // namespace
