#pragma once

#include <unicode/grapheme_segmenter.h>
#include <unicode/utf8.h>
#include <unicode/width.h>

#include <cstddef>
#include <string_view>

// The text scanner: measures printable UTF-8 text against the columns left on a line. Runs of
// printable ASCII are counted with vector instructions, one column per byte; other text is decoded,
// segmented into grapheme clusters and measured. The state carries a cluster (and a UTF-8 sequence
// whose bytes lie directly before the next text) from one call to the next.
namespace unicode
{

struct scan_state
{
    utf8_decoder_state utf8 {};              // the sequence in progress
    char32_t last_codepoint_hint = 0;        // the last code point accepted; 0 after a reset
    grapheme_cluster_state grapheme_cluster; // the segmenter state of the cluster in progress
    cluster_width_accumulator cluster_width_state {};
    std::size_t cluster_width = 0;           // the width of the cluster in progress
    // Where reading stopped; must be null or the start of the text when a call begins.
    char const* next = nullptr;
};

struct scan_result
{
    std::size_t columns = 0; // columns occupied by the accepted text
    char const* start = nullptr; // the text start, or the first byte of a pending sequence before it
    char const* end = nullptr;   // just after the last accepted code point
};

// Receives what the scanner accepted: every accepted byte exactly once and in order (the bytes
// from `start` to `end` of each call). Bytes given back (a broken sequence, a cluster that does
// not fit, a sequence still incomplete at the end of a call) are not handed over until accepted.
class grapheme_cluster_receiver
{
  public:
    virtual ~grapheme_cluster_receiver() = default;
    // A run of bytes 0x20-0x7F, before it is counted.
    virtual void receive_ascii_run(std::string_view bytes) = 0;
    // Non-ASCII bytes up to a cluster start, a stop or the end of a call, with the width of the
    // cluster the piece ends in as known at that moment.
    virtual void receive_cluster_bytes(std::string_view bytes, std::size_t columns) = 0;
    // Part of the interface for receivers that want invalid input; the scanner never calls it.
    virtual void receive_invalid_bytes(std::string_view bytes) = 0;
};

class null_receiver final: public grapheme_cluster_receiver
{
  public:
    void receive_ascii_run(std::string_view) override {}
    void receive_cluster_bytes(std::string_view, std::size_t) override {}
    void receive_invalid_bytes(std::string_view) override {}

    static null_receiver& get();
};

// Accepts whole grapheme clusters of printable text, as many as fit in max_columns, and stops at a
// C0 control, a byte 0x80-0x9F, ill-formed UTF-8, or before a cluster that does not fit. Never
// throws, allocates nothing.
scan_result scan_text(scan_state& state, std::string_view text, std::size_t max_columns) noexcept;
scan_result scan_text(scan_state& state,
                      std::string_view text,
                      std::size_t max_columns,
                      grapheme_cluster_receiver& receiver) noexcept;

// Whether printable ASCII at the start of the next text may join the cluster in progress: only
// after a Prepend character. Otherwise the scanner breaks before it and takes it one cell a byte.
[[nodiscard]] inline bool ascii_may_join(scan_state const& state) noexcept
{
    return state.last_codepoint_hint != 0
           && state.grapheme_cluster.properties.grapheme_cluster_break == grapheme_cluster_break::Prepend;
}

// Sets the state as the scanner leaves it after accepting a run of printable ASCII (0x20-0x7F)
// whose last byte is `last`: that byte is the cluster in progress, one column wide.
void take_ascii_run(scan_state& state, std::uint8_t last) noexcept;

namespace detail
{
    // Leading bytes in 0x20-0x7F, looking at no more than max_count bytes.
    std::size_t printable_ascii_prefix(std::string_view text, std::size_t max_count) noexcept;

    // scan_text by the plain steps alone, without the shortcut for runs of one-code-point
    // clusters: the reference the shortcut is tested against.
    scan_result scan_text_stepwise(scan_state& state,
                                   std::string_view text,
                                   std::size_t max_columns,
                                   grapheme_cluster_receiver& receiver) noexcept;

    // One run of non-ASCII text.
    scan_result measure_complex_run(scan_state& state,
                                    std::string_view text,
                                    std::size_t max_columns,
                                    grapheme_cluster_receiver& receiver) noexcept;
} // namespace detail

} // namespace unicode
