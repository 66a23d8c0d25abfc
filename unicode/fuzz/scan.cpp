// Feeds arbitrary bytes to the text scanner, the UTF-8 decoder and the grapheme cluster iterator.
// The first byte chooses the line width and where the input is cut into chunks. Each scan call
// keeps its invariants and hands every accepted byte to the receiver once; the scan and the bulk
// conversions run on the scalar path and on every vector width the CPU has, which must all agree
// exactly, with a receiver and without one (as the parser scans); the scan's shortcut for runs of
// one-code-point clusters agrees with its plain steps.
#include <unicode/grapheme_segmenter.h>
#include <unicode/scan.h>
#include <unicode/simd.h>
#include <unicode/tests/ScanTestSupport.h>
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

    std::vector<std::size_t> cuts;
    for (std::size_t at = chunk; at < text.size(); at += chunk)
        cuts.push_back(at);

    // Every call keeps its invariants and every accepted byte reaches the receiver once, in order.
    unicode::testing::LineScan scalar;
    std::u32string scalar32;
    std::u16string scalar16;
    {
        unicode::detail::scoped_simd_width forced(0);
        scalar = unicode::testing::scanLines(text, cuts, lineWidth);
        scalar32 = unicode::utf8_to_utf32(text);
        scalar16 = toUtf16(text);
    }
    check(scalar.violations.empty() && scalar.received == scalar.accepted);
    check(unicode::testing::scanLines(text, cuts, lineWidth, unicode::detail::scan_text_stepwise) == scalar);
    for (int const width: unicode::testing::machineVectorWidths())
    {
        unicode::detail::scoped_simd_width forced(width);
        check(unicode::testing::scanLines(text, cuts, lineWidth) == scalar);
        check(unicode::testing::sameApartFromReceiver(
            unicode::testing::scanLines(text, cuts, lineWidth, unicode::testing::scanWithoutReceiver), scalar));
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
