// Feeds arbitrary bytes to the parser and checks that the bulk paths and any split of the input
// produce the same handler calls as the byte path over the whole input; that every text run of
// the bulk path fits the columns offered and occupies as many cells as its clusters are wide;
// and that no OSC payload or APC body passes its cap.
//
// The first input byte chooses how the rest is fed: bit 0 byte-wise parsing, bits 1-2 the split
// (whole, byte by byte, or fragments of 1 to 16 bytes drawn from the upper bits), bits 3-7 the
// answers of the column query. A second byte from 0xF8 repeats the middle third of the rest, when
// it holds no C0 control, into 51196 to 51203 bytes (the low three bits more), so that a
// share of the inputs reaches the OSC and APC caps, which lie far beyond libFuzzer's usual input
// length; the first and last thirds let a payload end on either side of its cap. (Repeated
// controls would only make one more handler call per byte, which costs the search much and finds
// little.)

#include <vtengine/vt/tests/RecordingHandler.h>

#include <unicode/width.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace
{

using vtengine::testing::ParserRig;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool expands(uint8_t control)
{
    return control >= 0xF8;
}

std::string expand(std::string_view input, uint8_t control)
{
    auto const piece = input.substr(input.size() / 3, input.size() / 3);
    auto const isControl = [](char ch) { return static_cast<uint8_t>(ch) < 0x20; };
    if (!expands(control) || piece.empty() || std::ranges::any_of(piece, isControl))
        return std::string(input);
    auto const middle = vtengine::MaxApcBodyLength - 4 + (control & 7u);
    auto text = std::string(input.substr(0, input.size() / 3));
    text.reserve(middle + input.size());
    for (size_t i = 0; i < middle; ++i)
        text += piece[i % piece.size()];
    text += input.substr(2 * (input.size() / 3));
    return text;
}

// The payload caps, seen in what the handler receives.
void watchCaps(ParserRig& rig)
{
    auto const original = rig.recorder.onSequence;
    rig.recorder.onSequence = [original](vtengine::Sequence const& sequence) {
        check(sequence.intermediates().size() <= vtengine::MaxOscPayloadLength);
        original(sequence);
    };
}

void checkApcBodies(std::vector<std::string> const& lines)
{
    for (auto const& line: lines)
        if (line.starts_with("apc:"))
        {
            // Every byte of the body is one character of the line, or a \xHH escape.
            auto const escaped = std::string_view(line).substr(4);
            check(escaped.size() - 3 * static_cast<size_t>(std::ranges::count(escaped, '\\')) <= vtengine::MaxApcBodyLength);
        }
}

std::vector<std::string> parse(std::string_view input, uint8_t mode)
{
    ParserRig rig { (mode & 1) != 0 };
    watchCaps(rig);
    uint32_t state = mode;
    // Each text run goes out in the bulk call that follows a column query, so the runs recorded
    // since the last query answer to that query's columns.
    size_t offered = 0;
    size_t runsChecked = 0;
    auto const checkRunsSinceQuery = [&] {
        for (; runsChecked < rig.recorder.runs.size(); ++runsChecked)
        {
            auto const& run = rig.recorder.runs[runsChecked];
            check(std::stoul(run.substr(run.rfind('/') + 1)) <= offered);
        }
    };
    rig.recorder.columnSource = [&] {
        checkRunsSinceQuery();
        state = state * 1103515245u + 12345u;
        offered = static_cast<size_t>((state >> 16) % 90);
        return offered;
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
    checkRunsSinceQuery();
    return rig.lines();
}

// The cells a run occupies: the sum of its grapheme cluster widths, where printable ASCII after
// non-ASCII text always starts a cluster and DEL takes a cell like a space (the scanner measures
// ASCII one column per byte).
size_t cellsOf(std::string_view run)
{
    auto text = std::string(run);
    std::ranges::replace(text, '\x7f', ' ');
    auto cells = size_t { 0 };
    auto start = size_t { 0 };
    for (size_t i = 1; i <= text.size(); ++i)
    {
        if (i < text.size() && !(static_cast<uint8_t>(text[i]) < 0x80 && static_cast<uint8_t>(text[i - 1]) >= 0x80))
            continue;
        cells += static_cast<size_t>(unicode::string_width(std::string_view(text).substr(start, i - start)));
        start = i;
    }
    return cells;
}

// With the whole input in one fragment and no line limit, every run is one scan from a fresh
// state, so its cell count is that of its text.
void checkRunCells(std::string_view input)
{
    ParserRig rig;
    rig.recorder.columns = size_t { 1 } << 30;
    rig.parser.parseFragment(input);
    for (auto const& run: rig.recorder.runs)
    {
        auto const slash = run.rfind('/');
        check(std::stoul(run.substr(slash + 1)) == cellsOf(std::string_view(run).substr(0, slash)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 2)
        return 0;
    auto const mode = data[0];
    auto const input = expand(std::string_view(reinterpret_cast<char const*>(data + 2), size - 2), data[1]);
    auto const reference = parse(input, 1);
    checkApcBodies(reference);
    if (parse(input, mode) != reference)
        __builtin_trap();
    // The long inputs are there for the caps; measuring their runs too would slow every search.
    if (!expands(data[1]))
        checkRunCells(input);
    return 0;
}
