#pragma once

// Helpers shared by the scanner's tests and its fuzz target (no test framework here): a receiver
// that records what it is handed, a line writer that scans a text chunk by chunk the way the
// parser does, and the vector widths this machine runs.

#include <unicode/scan.h>
#include <unicode/simd.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace unicode::testing
{

// Records what the scanner hands over.
struct RecordingReceiver final: grapheme_cluster_receiver
{
    std::string bytes;               // everything handed over, in order
    std::vector<std::string> events; // "A:<bytes>" for ASCII runs, "C<columns>:<bytes>" for cluster pieces
    std::size_t invalidCalls = 0;    // the scanner never reports invalid bytes

    void receive_ascii_run(std::string_view run) override
    {
        bytes += run;
        events.push_back("A:" + std::string(run));
    }
    void receive_cluster_bytes(std::string_view piece, std::size_t columns) override
    {
        bytes += piece;
        events.push_back(fmt::format("C{}:{}", columns, piece));
    }
    void receive_invalid_bytes(std::string_view) override { ++invalidCalls; }
};

// What a line writer saw while it scanned a text.
struct LineScan
{
    std::string accepted; // accepted bytes in order
    std::string received; // bytes handed to the receiver
    std::vector<std::string> events;
    std::string aside; // the bytes taken aside, with their offsets
    std::size_t columns = 0;
    std::vector<std::size_t> lines; // columns of each line
    std::vector<std::string> states; // the cluster in progress after each call
    // Broken invariants of single calls, described; empty when every call kept them.
    std::vector<std::string> violations;

    bool operator==(LineScan const&) const = default;
};

using ScanFunction = scan_result (*)(scan_state&, std::string_view, std::size_t, grapheme_cluster_receiver&) noexcept;

inline scan_result scanWithShortcuts(scan_state& state, std::string_view text, std::size_t maxColumns,
                                     grapheme_cluster_receiver& receiver) noexcept
{
    return scan_text(state, text, maxColumns, receiver);
}

// A scan without a receiver, as the parser runs it.
inline scan_result scanWithoutReceiver(scan_state& state, std::string_view text, std::size_t maxColumns,
                                       grapheme_cluster_receiver&) noexcept
{
    return scan_text(state, text, maxColumns);
}

// Scans `text` as a terminal line writer would, with scan_text unless told otherwise. `cuts` (ascending offsets) split the text into
// chunks; the state is kept across them and across calls. When a scan stops short of the chunk end
// with room left on the line, the writer scans again from there; when that makes no progress it
// starts a new line if the current one holds something (the cluster may fit there), and otherwise
// takes one byte aside (a control or ill-formed input) and starts afresh after it.
inline LineScan scanLines(std::string_view text,
                          std::vector<std::size_t> const& cuts,
                          std::size_t lineWidth,
                          ScanFunction scan = scanWithShortcuts)
{
    LineScan outcome;
    RecordingReceiver receiver;
    scan_state state {};
    std::size_t used = 0;
    char const* const base = text.data();
    char const* pos = base;
    auto const violated = [&](bool broken, std::string_view what) {
        if (broken)
            outcome.violations.push_back(fmt::format("{} (call at offset {})", what, pos - base));
    };
    for (std::size_t chunk = 0; chunk <= cuts.size(); ++chunk)
    {
        char const* const chunkEnd = base + (chunk < cuts.size() ? cuts[chunk] : text.size());
        while (pos < chunkEnd)
        {
            std::size_t const free = lineWidth - used;
            state.next = nullptr;
            auto const result = scan(state, std::string_view(pos, static_cast<std::size_t>(chunkEnd - pos)), free, receiver);
            outcome.states.push_back(fmt::format("hint {:X} cluster {:X} width {}/{} utf8 {}/{}",
                                                 static_cast<std::uint32_t>(state.last_codepoint_hint),
                                                 static_cast<std::uint32_t>(state.grapheme_cluster.codepoint),
                                                 state.cluster_width, state.cluster_width_state.width(),
                                                 state.utf8.length, state.utf8.expected_length));
            violated(result.columns > free, "more columns than the line has free");
            violated(result.start > pos || result.start > result.end || result.end > state.next
                         || state.next > chunkEnd,
                     "result or next out of order");
            // Accepted text holds whole code points only.
            auto const accepted = std::string(result.start, result.end);
            violated(utf8_to_utf32(accepted).find(replacement_character) != std::u32string::npos,
                     "accepted text holds a broken code point");
            if (result.last_codepoint != 0)
            {
                auto const codepoints = utf8_to_utf32(accepted);
                auto const last = codepoints.empty() ? char32_t { 0 } : codepoints.back();
                violated(result.last_codepoint != last, "the last code point told wrong");
                violated(result.last_width != (last < 0x80 ? 1 : codepoint_properties::get(last).char_width),
                         "the last width told wrong");
            }
            outcome.accepted += accepted;
            outcome.columns += result.columns;
            used += result.columns;
            bool const progress = state.next != pos || result.end != result.start;
            pos = state.next;
            if (pos == chunkEnd)
                break;
            if (used == lineWidth || (!progress && used > 0))
            {
                outcome.lines.push_back(used);
                used = 0;
            }
            else if (!progress)
            {
                outcome.aside += fmt::format("{:02X}@{} ", static_cast<unsigned char>(*pos), pos - base);
                state = {};
                ++pos;
            }
        }
    }
    outcome.lines.push_back(used);
    outcome.received = receiver.bytes;
    outcome.events = receiver.events;
    if (receiver.invalidCalls != 0)
        outcome.violations.emplace_back("invalid bytes reported");
    return outcome;
}

// Two line writers' scans agree in everything but what a receiver saw.
inline bool sameApartFromReceiver(LineScan const& a, LineScan const& b)
{
    return a.accepted == b.accepted && a.aside == b.aside && a.columns == b.columns && a.lines == b.lines
           && a.states == b.states && a.violations == b.violations;
}

// The vector widths this CPU runs (128, 256, 512), narrowest first; 0, the scalar path, is not
// among them.
inline std::vector<int> const& machineVectorWidths()
{
    static auto const widths = [] {
        auto result = std::vector<int> {};
        for (auto const width: { 128, 256, 512 })
            if (width <= detail::detect_simd_width())
                result.push_back(width);
        return result;
    }();
    return widths;
}

} // namespace unicode::testing
