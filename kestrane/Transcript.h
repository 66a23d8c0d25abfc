#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane
{

// vttest transcripts ("-l FILE"): one record per line, a prefix naming its kind. Bytes in the
// payloads of Send, Data and Read are written with each control byte as "<decimal>".
enum class TranscriptRecordKind : uint8_t
{
    Note = 0,
    Send = 1, // bytes
    Data = 2, // bytes
    Text = 3,
    Read = 4, // bytes
    Wait = 5,
    Done = 6,
    Skip = 7,
};

struct TranscriptRecord
{
    TranscriptRecordKind kind = TranscriptRecordKind::Note;
    std::string payload;
    uint64_t line = 0; // 1 for the first line

    bool operator==(TranscriptRecord const&) const = default;
};

// A line in which vttest judged a reply.
struct SelfCheck
{
    std::string text;
    bool passed = false;
    uint64_t line = 0;

    bool operator==(SelfCheck const&) const = default;
};

// A query of the child and the reply it read; the reply is empty when nothing came.
struct UnansweredQuery
{
    std::string query;
    std::string reply;
    uint64_t line = 0; // of the Wait record

    bool operator==(UnansweredQuery const&) const = default;
};

[[nodiscard]] std::vector<TranscriptRecord> parseTranscript(std::string_view text);
[[nodiscard]] std::vector<SelfCheck> extractSelfChecks(std::vector<TranscriptRecord> const& records);
// Every query followed by a Wait, paired with the first Read before the next Done.
[[nodiscard]] std::vector<UnansweredQuery> extractQueries(std::vector<TranscriptRecord> const& records);

// The bytes of a payload: blanks dropped, "<NNN>" (at most 255) a byte, anything else as it is.
[[nodiscard]] std::string parseSequenceNotation(std::string_view text);
// Bytes as report text: ESC, CSI, DCS, ST and BEL by name, other non-printable bytes as "<0xHH>".
[[nodiscard]] std::string renderSequenceNotation(std::string_view bytes);

// vttest wrote its closing "That's all, folks!", so the transcript is complete.
[[nodiscard]] bool hasEndMarker(std::string_view transcript);

} // namespace kestrane
