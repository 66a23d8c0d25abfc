#include <unicode/ascii_run.h>

#include <gtest/gtest.h>

#include <string>

namespace
{

std::size_t reference(std::string const& text, std::size_t from, bool deleteCounts)
{
    auto k = from;
    while (k < text.size() && static_cast<unsigned char>(text[k]) >= 0x20
           && static_cast<unsigned char>(text[k]) <= (deleteCounts ? 0x7F : 0x7E))
        ++k;
    return k - from;
}

// Every run length up to three blocks, ended by each kind of byte at every place or by the end,
// with and without bytes before the run to read a short last piece from.
TEST(PrintableAsciiRun, MatchesByteByByteCount)
{
    for (char const stop: { '\x1F', '\x7F', '\x80', '\xFF', '\0' })
        for (std::size_t before: { 0u, 3u, 16u })
            for (std::size_t length = 0; length <= 48; ++length)
                for (std::size_t at = 0; at <= length; ++at)
                {
                    auto text = std::string(before, '\x01') + std::string(length, 'a');
                    if (at < length)
                        text[before + at] = stop;
                    auto const* const begin = text.data();
                    auto const* const p = begin + before;
                    auto const* const end = begin + text.size();
                    ASSERT_EQ(unicode::printable_ascii_run<false>(begin, p, end), reference(text, before, false))
                        << "stop " << int(stop) << " before " << before << " length " << length << " at " << at;
                    ASSERT_EQ(unicode::printable_ascii_run<true>(begin, p, end), reference(text, before, true))
                        << "stop " << int(stop) << " before " << before << " length " << length << " at " << at;
                }
}

} // namespace
