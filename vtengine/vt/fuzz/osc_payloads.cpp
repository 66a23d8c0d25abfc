// Runs every OSC payload parser, the text sanitiser, the notification manager (one chunk per
// line) and the macro body collector over each input, and checks the round trips the formats
// allow: base64, shell quoting and percent encoding decode back to their input; a parsed
// clipboard request, text sizing, progress report, prompt kind or command line, written out
// again, parses to the same value; a notification payload reads the same in base64; a JSON
// string decodes back to its (well-formed) text; a macro body in hexadecimal decodes back to its
// bytes. The first byte picks the previous progress state, the macro space and the quoting form.
#include <vtengine/vt/DesktopNotification.h>
#include <vtengine/vt/MacroDefinition.h>
#include <vtengine/vt/OscPayloads.h>
#include <vtengine/vt/TextSanitizer.h>

#include <support/Base64.h>
#include <support/Hex.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace
{

// Ends the process through abort(), which libFuzzer reports as a crash and keeps the input for.
// Unlike assert, it still works when NDEBUG is defined.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The receiving end for the manager's calls. It drops replies and plain reports, but holds each
// notification to be shown to the limits below.
struct NullHost final: vtengine::DesktopNotificationHost
{
    void showDesktopNotification(vtengine::DesktopNotification const& notification) override
    {
        // Both limits count bytes, not characters. The identifier must be filled in whatever the
        // input line said.
        check(!notification.identifier.empty() && notification.title.size() <= vtengine::MaxNotificationTextBytes
              && notification.body.size() <= vtengine::MaxNotificationTextBytes);
    }
    void desktopNotification(std::string const&) override {}
    void sendReply(std::string_view) override {}
};

// Runs the decoder byte by byte with one shared state, and stops at the first byte that cannot
// continue or start a sequence.
bool isWellFormedUtf8(std::string_view text)
{
    auto state = unicode::utf8_decoder_state {};
    for (auto const ch: text)
        if (std::holds_alternative<unicode::utf8_invalid>(unicode::decode_utf8_byte(state, static_cast<uint8_t>(ch))))
            return false;
    // Catches text cut off inside a character: E2 82 has no invalid byte, yet leaves a three-byte
    // sequence open.
    return !state.in_sequence();
}

// --- encoders the parsers must read back

enum class Quoting
{
    Single,    // 'it'\''s'
    Double,    // "say \"hi\""
    Backslash, // it\'s\ here
    AnsiC,     // $'tab\x09'
};

// Writes the word so that unquoteShellWord must return exactly these bytes. The word may hold any
// bytes, NUL and line breaks included.
std::string quoteShellWord(std::string_view word, Quoting quoting)
{
    auto out = std::string {};
    switch (quoting)
    {
        case Quoting::Single:
            out += '\'';
            // A single quote cannot be escaped inside single quotes, so it closes the quotes, adds
            // an escaped quote and opens them again.
            for (auto const ch: word)
                out += ch == '\'' ? std::string_view("'\\''") : std::string_view(&ch, 1);
            out += '\'';
            break;
        case Quoting::Double:
            out += '"';
            for (auto const ch: word)
            {
                // Other characters, '$' among them, go out bare, so the round trip holds only if
                // the reader takes them literally within double quotes.
                if (ch == '"' || ch == '\\')
                    out += '\\';
                out += ch;
            }
            out += '"';
            break;
        case Quoting::Backslash:
            // An empty word comes out as empty text here, without even a pair of quotes, and
            // checkShellQuoting still expects an empty word back rather than nothing.
            for (auto const ch: word)
            {
                if (std::string_view(" \t\n\r\"'\\$").find(ch) != std::string_view::npos)
                    out += '\\';
                out += ch;
            }
            break;
        case Quoting::AnsiC:
            // Controls and ';' (which would end a cmdline= item) as two hexadecimal digits.
            out += "$'";
            for (auto const ch: word)
            {
                auto const byte = static_cast<uint8_t>(ch);
                // The digits are always two, so a tab followed by '1' becomes \x091 and the reader
                // has to stop after 09. Bytes from 0x80 up stay as they are.
                if (byte < 0x20 || byte == 0x7F || ch == ';')
                    out += fmt::format("\\x{:02x}", byte);
                else if (ch == '\'' || ch == '\\')
                    out += std::string { '\\', ch };
                else
                    out += ch;
            }
            out += '\'';
            break;
    }
    return out;
}

// Escapes all but ASCII letters and digits, so neither '%' nor the ';' between options survives
// bare: "a;b" becomes "a%3Bb".
std::string percentEncode(std::string_view text)
{
    auto out = std::string {};
    for (auto const ch: text)
    {
        auto const byte = static_cast<uint8_t>(ch);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'))
            out += ch;
        else
            out += fmt::format("%{:02X}", byte);
    }
    return out;
}

// The text of a JSON string literal, or nothing when it is not one.
std::optional<std::string> decodeJsonString(std::string_view literal)
{
    // The length test keeps a lone quote, which is both first and last character, from passing as
    // a complete literal.
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"')
        return std::nullopt;
    literal = literal.substr(1, literal.size() - 2);
    auto text = std::string {};
    // Reads four hexadecimal digits starting at the given offset into the unquoted literal, or
    // gives nothing when fewer remain or one is not a digit. 00e9 gives 14 * 16 + 9 = 233.
    auto const hex4 = [&](size_t at) -> std::optional<char32_t> {
        if (at + 4 > literal.size())
            return std::nullopt;
        auto value = char32_t { 0 };
        for (auto const ch: literal.substr(at, 4))
        {
            if (!support::isHexDigit(ch))
                return std::nullopt;
            value = value * 16 + static_cast<char32_t>(support::hexDigitValue(ch));
        }
        return value;
    };
    for (size_t i = 0; i < literal.size(); ++i)
    {
        auto const ch = literal[i];
        // JSON allows neither a raw control nor an unescaped quote inside a string, so the writer
        // must have escaped both.
        if (static_cast<uint8_t>(ch) < 0x20 || ch == '"')
            return std::nullopt;
        if (ch != '\\')
        {
            text += ch;
            continue;
        }
        // Steps onto the character after the backslash. A backslash in last place has escaped the
        // closing quote, so the literal is not complete.
        if (++i == literal.size())
            return std::nullopt;
        switch (literal[i])
        {
            case '"': text += '"'; break;
            case '\\': text += '\\'; break;
            case '/': text += '/'; break;
            case 'b': text += '\b'; break;
            case 'f': text += '\f'; break;
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 't': text += '\t'; break;
            case 'u': {
                auto codepoint = hex4(i + 1);
                if (!codepoint || (*codepoint >= 0xD800 && *codepoint <= 0xDFFF))
                    return std::nullopt; // this writer has no reason to write surrogates
                unicode::appendUtf8(std::span(&*codepoint, 1), std::back_inserter(text));
                // The index stands on 'u'. This moves it to the last digit, and the loop's own
                // increment then passes that.
                i += 4;
                break;
            }
            default: return std::nullopt;
        }
    }
    return text;
}

// --- checks

void checkBase64(std::string_view bytes)
{
    auto const encoded = support::base64::encode(bytes);
    // Padding rounds each started group of three bytes up to four characters: 1 byte gives 4, 4
    // bytes give 8, and none gives 0.
    check(encoded.size() == (bytes.size() + 2) / 3 * 4);
    check(support::base64::decodeToString(encoded) == bytes);

    // Any text decodes to what its canonical encoding decodes to, within the promised size.
    auto const decoded = support::base64::decodeToString(bytes);
    check(decoded.size() <= support::base64::decodedSize(bytes));
    check(support::base64::decodeToString(support::base64::encode(decoded)) == decoded);
}

void checkShellQuoting(std::string_view bytes, Quoting quoting)
{
    auto const word = vtengine::unquoteShellWord(quoteShellWord(bytes, quoting));
    check(word && *word == bytes);
}

void checkClipboardRequest(std::string_view payload)
{
    auto const request = vtengine::parseClipboardRequest(payload);
    if (!request)
        return;
    // The parsed request holds the MIME type decoded, so it is encoded again here, while id and
    // payload are written as they stand. The id must therefore hold no ':' or ';', or the second
    // parse would split it.
    auto const written = fmt::format("type={}:mime={}:loc={}:id={};{}",
                                     vtengine::clipboardRequestTypeText(request->type),
                                     support::base64::encode(request->mime),
                                     request->primary ? "primary" : "clipboard",
                                     request->id,
                                     request->payload);
    check(vtengine::parseClipboardRequest(written) == request);
}

void checkTextSizing(std::string_view payload)
{
    auto const sizing = vtengine::parseTextSizing(payload);
    if (!sizing)
        return;
    // A denominator of 0 stands for no fraction and leaves the numerator free. Otherwise the
    // fraction must be below one: 1/2 passes, 2/2 does not.
    check(sizing->scale >= 1 && sizing->scale <= 7 && sizing->width <= 7 && sizing->verticalAlignment <= 2
          && sizing->horizontalAlignment <= 2 && (sizing->denominator == 0 || sizing->numerator < sizing->denominator));
    // Writes all six keys, also those the payload left out, so a default given explicitly has to
    // parse like an omitted one.
    auto const written = fmt::format("s={}:w={}:n={}:d={}:v={}:h={};{}", sizing->scale, sizing->width, sizing->numerator,
                                     sizing->denominator, sizing->verticalAlignment, sizing->horizontalAlignment,
                                     sizing->text);
    check(vtengine::parseTextSizing(written) == sizing);
}

void checkProgressReport(vtengine::ProgressState previous, std::string_view payload)
{
    auto const progress = vtengine::parseProgressReport(previous, payload);
    if (!progress)
        return;
    check(progress->state <= 4 && progress->percent <= 100);
    auto const written = fmt::format("4;{};{}", progress->state, progress->percent);
    // The result itself serves as the previous state, so whatever the parser might carry over from
    // it is already equal.
    check(vtengine::parseProgressReport(*progress, written) == progress);
}

void checkPromptOptions(std::string_view options)
{
    // Indexed by the numeric value of the prompt kind, so the order must follow the enumerators.
    // The check on the size comes before the first lookup.
    static constexpr std::string_view Letters[] = { "i", "c", "r" };
    auto const kind = vtengine::parsePromptKind(options);
    check(static_cast<size_t>(kind) < std::size(Letters));
    check(vtengine::parsePromptKind(fmt::format("k={}", Letters[static_cast<size_t>(kind)])) == kind);
    (void) vtengine::parseRedrawOption(options);

    auto const commandLine = vtengine::parseCommandLineOption(options);
    if (!commandLine)
        return;
    // An option without a command has to come back as nothing, not as an empty string.
    check(!commandLine->empty());
    check(vtengine::parseCommandLineOption("cmdline_url=" + percentEncode(*commandLine)) == commandLine);
    check(vtengine::parseCommandLineOption("cmdline=" + quoteShellWord(*commandLine, Quoting::AnsiC)) == commandLine);
}

void checkJsonString(std::string_view text)
{
    auto const decoded = decodeJsonString(vtengine::toJsonString(text));
    // Ill-formed input must still give well-formed text. Only for well-formed input can the result
    // be compared with the original, since anything else has to be altered.
    check(decoded && isWellFormedUtf8(*decoded));
    if (isWellFormedUtf8(text))
        check(*decoded == text);
}

// The payload after the first ';' reads the same in base64 (metadata e=1).
void checkNotificationBase64(std::string_view payload)
{
    auto const semicolon = payload.find(';');
    if (semicolon == std::string_view::npos)
        return;
    auto const metadata = payload.substr(0, semicolon);
    auto const text = payload.substr(semicolon + 1);
    // The e= key goes last because the fuzzed metadata may hold one of its own, and the later one
    // has to win. Empty metadata leaves a leading ':', which the parser must accept too.
    auto const plain = vtengine::parseDesktopNotification(fmt::format("{}:e=0;{}", metadata, text));
    auto encoded = vtengine::parseDesktopNotification(fmt::format("{}:e=1;{}", metadata, support::base64::encode(text)));
    check(encoded.payloadInBase64);
    // The flag is the one field meant to differ between the two results, so it is cleared before
    // they are compared as a whole.
    encoded.payloadInBase64 = false;
    check(encoded == plain);
}

void checkMacroBodies(std::string_view payload, std::size_t space, uint8_t repeat)
{
    // Runs one body through a fresh collector and returns the text or error it reports. The
    // callback must run exactly once: the check inside it refuses a second call, the one after
    // finalize() a missing one.
    auto const collect = [space](vtengine::MacroEncoding encoding, std::string_view body) {
        auto result = std::optional<vtengine::MacroBodyCollector::Body> {};
        auto collector = vtengine::MacroBodyCollector(encoding, space, [&](vtengine::MacroBodyCollector::Body b) {
            check(!result);
            result = std::move(b);
        });
        collector.pass(body);
        collector.finalize();
        check(result && (!*result || (*result)->size() <= space));
        return std::move(*result);
    };
    (void) collect(vtengine::MacroEncoding::Text, payload);
    (void) collect(vtengine::MacroEncoding::Hexadecimal, payload);

    // Text keeps every byte but the controls; hexadecimal pairs of either case, in one repeat
    // group, give the bytes as often as the group says (at least once).
    auto text = std::string {};
    for (auto const ch: payload)
        if (static_cast<uint8_t>(ch) >= 0x20)
            text += ch;
    auto const plain = collect(vtengine::MacroEncoding::Text, payload);
    // A body of exactly the given space still fits; one byte more must give the error and no
    // shortened text. DEL counts as text here, as only bytes below 0x20 are dropped.
    check(text.size() > space ? plain == std::unexpected(vtengine::MacroDefinitionError::BodyTooLong) : plain == text);

    // The low two bits give the repeat count and bit 2 the case of the digits. With repeat 6 and
    // payload "J" the body is "!2;4a;", which must decode to "JJ".
    auto const count = repeat % 4u;
    auto hex = fmt::format("!{};", count);
    for (auto const ch: payload)
        hex += (repeat & 4) != 0 ? fmt::format("{:02x}", static_cast<uint8_t>(ch)) : fmt::format("{:02X}", static_cast<uint8_t>(ch));
    hex += ';';
    auto repeated = std::string {};
    // A count of 0 still gives the bytes once, so the expected text is built with at least one
    // round.
    for (auto round = 0u; round < std::max(count, 1u); ++round)
        repeated += payload;
    auto const decoded = collect(vtengine::MacroEncoding::Hexadecimal, hex);
    check(repeated.size() > space ? decoded == std::unexpected(vtengine::MacroDefinitionError::BodyTooLong)
                                  : decoded == repeated);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    // libFuzzer may pass an empty input, which has no first byte to read. A single byte is enough
    // and gives an empty payload.
    if (size == 0)
        return 0;
    auto const payload = std::string_view(reinterpret_cast<char const*>(data) + 1, size - 1);

    checkBase64(payload);
    checkShellQuoting(payload, static_cast<Quoting>(data[0] % 4));
    (void) vtengine::unquoteShellWord(payload);
    checkClipboardRequest(payload);
    checkTextSizing(payload);
    // Keeps the previous state within the ranges checkProgressReport demands of a result, states 0
    // to 4 and 0 to 100 percent. A first byte of 7 gives state 2 at 7 percent.
    checkProgressReport(vtengine::ProgressState { static_cast<uint8_t>(data[0] % 5), static_cast<uint8_t>(data[0] % 101) },
                        payload);
    checkPromptOptions(payload);
    checkJsonString(payload);

    // The modes are walked by number, so one numbered 5 or higher is reached only once this bound
    // is raised.
    for (auto mode = 0; mode < 5; ++mode)
    {
        auto const m = static_cast<vtengine::TextSanitizeMode>(mode);
        auto const clean = vtengine::sanitizeText(payload, m);
        check(vtengine::isSanitized(clean, m) && isWellFormedUtf8(clean));
    }
    auto const accepted = vtengine::acceptedTextPrefix(payload);
    check(payload.starts_with(accepted));

    checkNotificationBase64(payload);
    // One manager takes all lines of an input, so what an earlier line leaves behind meets the
    // later ones. It is new for each input, so a failure depends on that input alone.
    auto manager = vtengine::DesktopNotificationManager(3, 3);
    auto host = NullHost();
    for (auto rest = payload; !rest.empty();)
    {
        auto const end = rest.find('\n');
        manager.handleDesktopNotification(rest.substr(0, end), host);
        // The last line has no newline after it and ends the loop. Empty lines in between still
        // reach the manager as empty payloads.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }

    // The space runs from 0 to 1020 bytes, small enough for ordinary inputs to fall on both sides
    // of it. At 0 only an empty body fits.
    checkMacroBodies(payload, std::size_t { data[0] } * 4, data[0]);
    return 0;
}
