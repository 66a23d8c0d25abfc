/*
 * Turns the log of a test program into records and picks from them the lines that state a verdict
 * and the queries the program waited on. parseTranscript comes first, since extractSelfChecks and
 * extractQueries work on its records. It decodes byte-carrying lines to raw bytes through
 * parseSequenceNotation and keeps other payloads as text. renderSequenceNotation makes raw bytes
 * readable, but is no inverse: the parser does not read names like ESC or tokens like <0x0A> back
 * as bytes.
 */
#include <kestrane/Transcript.h>

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <optional>
#include <utility>

namespace kestrane
{

namespace
{
    struct RecordPrefix
    {
        std::string_view prefix; // without its final blank
        TranscriptRecordKind kind;
    };

    constexpr auto RecordPrefixes = std::array {
        RecordPrefix { "Note:", TranscriptRecordKind::Note }, RecordPrefix { "Send:", TranscriptRecordKind::Send },
        RecordPrefix { "Data:", TranscriptRecordKind::Data }, RecordPrefix { "Text:", TranscriptRecordKind::Text },
        RecordPrefix { "Read:", TranscriptRecordKind::Read }, RecordPrefix { "Wait:", TranscriptRecordKind::Wait },
        RecordPrefix { "Done:", TranscriptRecordKind::Done }, RecordPrefix { "Skip:", TranscriptRecordKind::Skip },
    };

    // The text may stand anywhere in a payload, in exactly this case. In the table below the
    // general failure texts come before the "OK" ones, so a line with both "failed" and "-- OK"
    // counts as failed.
    struct SelfCheckPattern
    {
        std::string_view text;
        bool passes;
    };

    // Tried in this order; the first found decides.
    constexpr auto SelfCheckPatterns = std::array {
        SelfCheckPattern { "No communication errors", true },
        SelfCheckPattern { "Not expected", false },
        SelfCheckPattern { "Unknown response", false },
        SelfCheckPattern { "result unknown", false },
        SelfCheckPattern { "failed", false },
        SelfCheckPattern { "Communication errors", false },
        SelfCheckPattern { "-- OK", true },
        SelfCheckPattern { "TERMINAL OK", true },
        SelfCheckPattern { "Autowrap-pending: OK", true },
        SelfCheckPattern { "ok (expect", true },
    };

    constexpr auto NamedBytes = std::array<std::pair<unsigned char, std::string_view>, 5> { {
        { 0x1B, "ESC" },
        { 0x9B, "CSI" },
        { 0x90, "DCS" },
        { 0x9C, "ST" },
        { 0x07, "BEL" },
    } };

    // In these kinds blanks separate bytes and must be dropped. The other kinds hold words, whose
    // blanks have to survive.
    bool carriesBytes(TranscriptRecordKind kind)
    {
        return kind == TranscriptRecordKind::Send || kind == TranscriptRecordKind::Data || kind == TranscriptRecordKind::Read;
    }

    // The byte of "<digits>" at the start of the text and the token's length.
    std::optional<std::pair<char, size_t>> byteToken(std::string_view text)
    {
        // The caller has made sure the text starts with '<', so the search begins behind it. "<>"
        // has no digits and is no token.
        auto const close = text.find('>', 1);
        if (close == std::string_view::npos || close == 1)
            return std::nullopt;
        auto const digits = text.substr(1, close - 1);
        auto value = uint32_t { 0 };
        auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The whole token must be a decimal number that fits a byte: "<27>" gives 0x1B and length
        // 4, while "<12a>", "<-1>" and "<256>" are rejected.
        if (error != std::errc {} || end != digits.data() + digits.size() || value > 255)
            return std::nullopt;
        return std::pair { static_cast<char>(value), close + 1 };
    }
} // namespace

std::vector<TranscriptRecord> parseTranscript(std::string_view text)
{
    auto records = std::vector<TranscriptRecord> {};
    auto lineNumber = uint64_t { 0 };
    while (!text.empty())
    {
        auto const end = text.find('\n');
        // Without a final newline, end is npos and the rest of the text becomes the last line.
        auto const line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
        // Lines without a known prefix yield no record but are counted, so a record's number
        // matches its line in the transcript.
        ++lineNumber;
        for (auto const& [prefix, kind]: RecordPrefixes)
        {
            if (!line.starts_with(prefix))
                continue;
            auto payload = line.substr(prefix.size());
            // Takes off the one separating blank; further blanks belong to the payload.
            if (payload.starts_with(' '))
                payload.remove_prefix(1);
            records.push_back({ kind, carriesBytes(kind) ? parseSequenceNotation(payload) : std::string(payload), lineNumber });
            break;
        }
    }
    return records;
}

std::vector<SelfCheck> extractSelfChecks(std::vector<TranscriptRecord> const& records)
{
    auto checks = std::vector<SelfCheck> {};
    for (auto const& record: records)
    {
        // Notes are mostly remarks, so a note has to begin with "result " to be searched for a
        // verdict.
        auto const candidate = record.kind == TranscriptRecordKind::Text
                               || (record.kind == TranscriptRecordKind::Note && record.payload.starts_with("result "));
        if (!candidate)
            continue;
        for (auto const& [pattern, passes]: SelfCheckPatterns)
        {
            if (record.payload.find(pattern) != std::string::npos)
            {
                checks.push_back({ record.payload, passes, record.line });
                // One record gives at most one check, even if several patterns occur in it.
                break;
            }
        }
    }
    return checks;
}

std::vector<UnansweredQuery> extractQueries(std::vector<TranscriptRecord> const& records)
{
    auto queries = std::vector<UnansweredQuery> {};
    // Starts at 1 because each step looks back at the record before it.
    for (auto i = size_t { 1 }; i < records.size(); ++i)
    {
        if (records[i].kind != TranscriptRecordKind::Wait || records[i - 1].kind != TranscriptRecordKind::Send)
            continue;
        auto reply = std::string {};
        // The first Read before the next Done is the reply. If there is none, the query is listed
        // with an empty reply; answered queries are listed too.
        for (auto j = i + 1; j < records.size() && records[j].kind != TranscriptRecordKind::Done; ++j)
        {
            if (records[j].kind == TranscriptRecordKind::Read)
            {
                reply = records[j].payload;
                break;
            }
        }
        queries.push_back({ records[i - 1].payload, std::move(reply), records[i].line });
    }
    return queries;
}

// For example, "<27> [ c" becomes the three bytes ESC, '[' and 'c'. A blank that is meant as a
// byte must be written "<32>". A '<' that opens no valid token is kept as an ordinary character.
std::string parseSequenceNotation(std::string_view text)
{
    auto bytes = std::string {};
    bytes.reserve(text.size());
    for (auto i = size_t { 0 }; i < text.size();)
    {
        auto const c = text[i];
        if (c == ' ')
        {
            ++i;
            continue;
        }
        if (c == '<')
        {
            if (auto const token = byteToken(text.substr(i)))
            {
                bytes += token->first;
                i += token->second;
                continue;
            }
        }
        bytes += c;
        ++i;
    }
    return bytes;
}

std::string renderSequenceNotation(std::string_view bytes)
{
    auto text = std::string {};
    for (auto const c: bytes)
    {
        // Where char is signed, 0x9B would be negative and match neither the table nor the range
        // test below.
        auto const byte = static_cast<unsigned char>(c);
        auto named = false;
        for (auto const& [value, name]: NamedBytes)
        {
            if (value == byte)
            {
                text += name;
                named = true;
                break;
            }
        }
        if (named)
            continue;
        if (byte < 0x20 || byte > 0x7E)
            text += fmt::format("<0x{:02X}>", byte);
        else
            text += c;
    }
    return text;
}

// Searches the raw text, so the prefix of the line holding the marker does not matter.
bool hasEndMarker(std::string_view transcript)
{
    return transcript.find("That's all, folks!") != std::string_view::npos;
}

} // namespace kestrane
