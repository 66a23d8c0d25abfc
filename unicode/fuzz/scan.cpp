// Feeds arbitrary bytes to the text scanner, the UTF-8 decoder and the grapheme cluster iterator.
// The first byte chooses the line width and where the input is cut into chunks. The scan and the
// bulk conversions run on the scalar path and on every vector width the CPU has, which must all
// agree exactly.
#include <unicode/grapheme_segmenter.h>
#include <unicode/scan.h>
#include <unicode/simd.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Collector final: unicode::grapheme_cluster_receiver
{
    std::string bytes;
    void receive_ascii_run(std::string_view run) override { bytes += run; }
    void receive_cluster_bytes(std::string_view piece, std::size_t columns) override
    {
        bytes += piece;
        bytes += static_cast<char>(columns);
    }
    void receive_invalid_bytes(std::string_view) override { check(false); }
};

// Scans the whole text as a line writer would; returns a transcript of everything observed.
std::string scanAll(std::string_view text, std::size_t lineWidth, std::size_t chunk)
{
    std::string transcript;
    Collector receiver;
    unicode::scan_state state {};
    std::size_t used = 0;
    char const* pos = text.data();
    char const* const textEnd = text.data() + text.size();
    while (pos < textEnd)
    {
        char const* const chunkEnd = pos + std::min<std::size_t>(chunk, static_cast<std::size_t>(textEnd - pos));
        while (pos < chunkEnd)
        {
            state.next = nullptr;
            auto const result = unicode::scan_text(state, std::string_view(pos, static_cast<std::size_t>(chunkEnd - pos)),
                                                   lineWidth - used, receiver);
            check(result.columns <= lineWidth - used);
            check(result.start <= result.end && result.end <= state.next && state.next <= chunkEnd);
            for (char32_t c: unicode::utf8_to_utf32(std::string_view(result.start, static_cast<std::size_t>(result.end - result.start))))
                check(c != unicode::replacement_character);
            transcript.append(result.start, result.end);
            transcript += '|';
            used += result.columns;
            bool const progress = state.next != pos || result.end != result.start;
            pos = state.next;
            if (pos == chunkEnd)
                break;
            if (used == lineWidth || (!progress && used > 0))
                used = 0;
            else if (!progress)
            {
                state = {};
                ++pos;
            }
        }
    }
    transcript += receiver.bytes;
    return transcript;
}

// The vector widths this CPU runs, narrowest first.
std::vector<int> const& vectorWidths()
{
    static auto const widths = [] {
        auto result = std::vector<int> {};
        for (auto const width: { 128, 256, 512 })
            if (width <= unicode::detail::detect_simd_width())
                result.push_back(width);
        return result;
    }();
    return widths;
}

std::u16string toUtf16(std::string_view text)
{
    std::u16string units(text.size(), u'\0');
    units.resize(unicode::convert_utf8_to_utf16(text.data(), text.size(), units.data()));
    return units;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::size_t const lineWidth = 1 + data[0] % 64;
    std::size_t const chunk = 1 + data[0] / 4;
    std::string_view const text(reinterpret_cast<char const*>(data + 1), size - 1);

    std::string scalar;
    std::u32string scalar32;
    std::u16string scalar16;
    {
        unicode::detail::scoped_simd_width forced(0);
        scalar = scanAll(text, lineWidth, chunk);
        scalar32 = unicode::utf8_to_utf32(text);
        scalar16 = toUtf16(text);
    }
    for (int const width: vectorWidths())
    {
        unicode::detail::scoped_simd_width forced(width);
        check(scanAll(text, lineWidth, chunk) == scalar);
        check(unicode::utf8_to_utf32(text) == scalar32);
        check(toUtf16(text) == scalar16);
    }

    // Bulk conversion, byte-wise decoding and the cluster iterator agree.
    std::u32string decoded;
    unicode::decode_utf8(text, [&](char32_t c) { decoded += c; });
    check(scalar32 == decoded);
    std::u32string clusters;
    unicode::grapheme_cluster_iterator const end(text.data() + text.size(), text.data() + text.size());
    std::size_t count = 0;
    for (unicode::grapheme_cluster_iterator i(text.data(), text.data() + text.size()); i != end; ++i)
    {
        check(!i.cluster().empty() && ++count <= text.size());
        clusters += i.cluster();
    }
    check(clusters == decoded);
    return 0;
}
