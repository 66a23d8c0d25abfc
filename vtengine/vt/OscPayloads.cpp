/*
 * Parses the text payloads of several OSC sequences into request structures, options and states.
 * Most parsers cut the payload into items with forEachItem and split these into key and value; the
 * metadata parsers add a shared rule for stopping at the first error. Quoted command lines go
 * through a small state machine that is fed one character at a time and then asked for its result.
 * The splitting helpers work on views into the caller's text, which must outlive them.
 */
#include <vtengine/vt/OscPayloads.h>

#include <support/Base64.h>
#include <support/Hex.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace vtengine
{

namespace
{

// Calls f(item) for every piece of text between separators, empty pieces included.
template <typename F>
void forEachItem(std::string_view text, char separator, F f)
{
    // The body runs at least once, so an empty text still yields one empty item, and "a::b" yields
    // "a", "" and "b".
    while (true)
    {
        auto const end = text.find(separator);
        f(text.substr(0, end));
        if (end == std::string_view::npos)
            return;
        text.remove_prefix(end + 1);
    }
}

struct KeyValue
{
    // Both views point into the item that was split and own nothing.
    std::string_view key;
    std::string_view value;
};

// Splits an item around its first '='; without one the whole item is the key.
KeyValue splitItem(std::string_view item) noexcept
{
    // Only the first '=' separates, so "a=b=c" gives the key "a" and the value "b=c".
    auto const equals = item.find('=');
    if (equals == std::string_view::npos)
        return { item, {} };
    return { item.substr(0, equals), item.substr(equals + 1) };
}

// The key=value metadata of OSC 5522 and OSC 66: the text before the first ';' holds
// ':'-separated items, the text after it is the rest. handle(key, value) returns an error to
// stop at, or nothing; an item without '=' is error 0 of both parsers.
template <typename Error, typename Handler>
std::optional<Error> forEachMetadataItem(std::string_view metadata, Handler handle)
{
    auto error = std::optional<Error>();
    forEachItem(metadata, ':', [&](std::string_view item) {
        // forEachItem cannot be stopped early, so once an error is set the remaining items are
        // passed over here; this also keeps a later item from overwriting it. Empty items, as in
        // "a=1::b=2", are allowed.
        if (error || item.empty())
            return;
        // Tested before the split, because splitItem gives "key" and "key=" the same empty value.
        if (item.find('=') == std::string_view::npos)
        {
            error = static_cast<Error>(0);
            return;
        }
        auto const [key, value] = splitItem(item);
        error = handle(key, value);
    });
    return error;
}

std::pair<std::string_view, std::string_view> splitAtFirstSemicolon(std::string_view payload) noexcept
{
    // Without a semicolon the whole payload is metadata and the rest is empty. Further semicolons
    // stay in the second part.
    auto const semicolon = payload.find(';');
    if (semicolon == std::string_view::npos)
        return { payload, {} };
    return { payload.substr(0, semicolon), payload.substr(semicolon + 1) };
}

bool isDecimal(std::string_view text) noexcept
{
    // all_of is true for an empty range, hence the separate test. Signs and blanks are refused
    // too.
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<uint32_t> parseUnsigned32(std::string_view text) noexcept
{
    if (!isDecimal(text))
        return std::nullopt;
    auto value = uint32_t { 0 };
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports a value that does not fit: 4294967295 is accepted, 4294967296 gives
    // nothing.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The MIME types the clipboard handlers treat as plain text.
constexpr auto PlainTextMimeTypes =
    std::array<std::string_view, 6> { "", "text/plain", "text/plain;charset=utf-8", "UTF8_STRING", "STRING", "TEXT" };

// The largest code point that an ANSI-C escape may produce.
constexpr uint32_t MaxCodePoint = 0x10FFFF;

int digitValue(char c, unsigned base) noexcept
{
    auto const value = support::hexDigitValue(c);
    // Narrows the hexadecimal digits to the base: '8' has the value 8, which is not below 8, so it
    // is no octal digit. Callers test for a result of at least 0.
    return value < static_cast<int>(base) ? value : -1;
}

// The byte machine behind unquoteShellWord.
class ShellWordDecoder
{
  public:
    // Takes one character and moves the machine on. Only a numeric escape can report an error
    // here; input that stops too early is found by finish.
    std::optional<ShellWordError> feed(char c)
    {
        switch (_state)
        {
            case State::Start:
            case State::Word: feedWord(c); return std::nullopt;
            // Only the first word counts: for "ls -l" all that follows the blank is dropped.
            case State::End: return std::nullopt;
            case State::Escape:
                // The character loses any special meaning, so an escaped blank does not end the
                // word. _afterDollar stays false, so a quote after an escaped '$' opens an
                // ordinary single-quoted part.
                _word += c;
                _state = State::Word;
                return std::nullopt;
            case State::SingleQuoted:
                // A backslash is an ordinary character here; only the closing quote is special.
                if (c == '\'')
                    _state = State::Word;
                else
                    _word += c;
                return std::nullopt;
            case State::DoubleQuoted:
                if (c == '"')
                    _state = State::Word;
                else if (c == '\\')
                    _state = State::DoubleQuotedEscape;
                else
                    _word += c;
                return std::nullopt;
            case State::DoubleQuotedEscape:
                _word += c;
                _state = State::DoubleQuoted;
                return std::nullopt;
            case State::AnsiC: feedAnsiC(c); return std::nullopt;
            case State::AnsiCEscape: feedAnsiCEscape(c); return std::nullopt;
            case State::Control:
                // Keeps the low five bits: '[' is 0x5B and becomes 0x1B, the escape character.
                _word += static_cast<char>(c & 0x1F);
                _state = State::AnsiC;
                return std::nullopt;
            case State::Number: {
                auto const digit = digitValue(c, _base);
                if (digit >= 0)
                {
                    // For \x41 the value goes from 4 to 4 * 16 + 1 = 65. The last permitted digit
                    // emits at once, so a digit after it is plain text: \x412 gives "A2".
                    _value = _value * _base + static_cast<unsigned>(digit);
                    if (++_digits == _maxDigits)
                        return emit();
                    return std::nullopt;
                }
                // A character that is no digit ends the number but still has to be handled itself.
                // emit has already switched back to AnsiC, so feedAnsiC sees it as quoted content;
                // in $'\x9' the second quote thus closes the string.
                if (auto const error = emit())
                    return error;
                feedAnsiC(c);
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Judges the state in which the input ended. The word is moved out, so the decoder is spent
    // after a successful call. Input that is empty or all blanks gives an empty word, not an
    // error.
    std::expected<std::string, ShellWordError> finish()
    {
        switch (_state)
        {
            case State::Start:
            case State::Word:
            case State::End: return std::move(_word);
            case State::Escape:
            case State::DoubleQuotedEscape:
            case State::AnsiCEscape: return std::unexpected(ShellWordError::TrailingBackslash);
            case State::SingleQuoted:
            case State::DoubleQuoted:
            case State::AnsiC: return std::unexpected(ShellWordError::UnterminatedQuote);
            case State::Control: return std::unexpected(ShellWordError::IncompleteEscape);
            case State::Number:
                // A fault of the number itself takes precedence over the missing quote: $'\x
                // reports IncompleteEscape, while $'\x4 reports UnterminatedQuote.
                if (auto const error = emit())
                    return std::unexpected(*error);
                return std::unexpected(ShellWordError::UnterminatedQuote);
        }
        return std::unexpected(ShellWordError::UnterminatedQuote);
    }

  private:
    enum class State : uint8_t
    {
        // Differs from Word only in how blanks are treated: here they are skipped, there they end
        // the word. No transition leads back to it, so a word that begins with '' already counts
        // as begun.
        Start,
        Word,
        End,
        Escape,
        SingleQuoted,
        DoubleQuoted,
        DoubleQuotedEscape,
        AnsiC,
        AnsiCEscape,
        Control,
        Number,
    };

    static bool isBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    void feedWord(char c)
    {
        // Read and cleared on each character, so only a quote directly after an unquoted '$'
        // starts ANSI-C quoting. In "$a'" the flag is gone by the time the quote arrives.
        auto const afterDollar = std::exchange(_afterDollar, false);
        if (isBlank(c))
        {
            if (_state == State::Word)
                _state = State::End;
        }
        else if (c == '"')
            _state = State::DoubleQuoted;
        else if (c == '\'' && afterDollar)
        {
            _word.pop_back(); // $'...' is ANSI-C quoting, the '$' is not part of the word
            _state = State::AnsiC;
        }
        else if (c == '\'')
            _state = State::SingleQuoted;
        else if (c == '\\')
            _state = State::Escape;
        else
        {
            _word += c;
            _afterDollar = c == '$';
            _state = State::Word;
        }
    }

    void feedAnsiC(char c)
    {
        // The closing quote returns to Word, not End, so adjoining parts such as $'a'b form one
        // word.
        if (c == '\'')
            _state = State::Word;
        else if (c == '\\')
            _state = State::AnsiCEscape;
        else
            _word += c;
    }

    void feedAnsiCEscape(char c)
    {
        static constexpr auto Simple = std::array<std::pair<char, char>, 9> { {
            { 'a', '\a' }, { 'b', '\b' }, { 'e', '\x1b' }, { 'E', '\x1b' }, { 'f', '\f' },
            { 'n', '\n' }, { 'r', '\r' }, { 't', '\t' }, { 'v', '\v' },
        } };
        // The default for escapes that one letter completes. It must come first, since the control
        // and numeric branches replace it with their own state.
        _state = State::AnsiC;
        if (auto const i = std::ranges::find(Simple, c, &std::pair<char, char>::first); i != Simple.end())
            _word += i->second;
        else if (c == 'c')
            _state = State::Control;
        else if (c == 'x')
            startNumber(16, 2, 0, 0);
        else if (c == 'u')
            startNumber(16, 4, 0, 0);
        else if (c == 'U')
            startNumber(16, 8, 0, 0);
        else if (c >= '0' && c <= '7')
            startNumber(8, 3, static_cast<unsigned>(c - '0'), 1);
        else
            _word += c;
    }

    void startNumber(unsigned base, unsigned maxDigits, unsigned value, unsigned digits)
    {
        _state = State::Number;
        _base = base;
        _maxDigits = maxDigits;
        _value = value;
        _digits = digits;
    }

    std::optional<ShellWordError> emit()
    {
        // Set before the checks, so each way out leaves the Number state.
        _state = State::AnsiC;
        if (_digits == 0)
            return ShellWordError::IncompleteEscape;
        if (_value >= 0xD800 && _value <= 0xDFFF)
            return ShellWordError::Surrogate;
        // A larger value, which only \U can reach, adds nothing to the word and raises no error.
        if (_value <= MaxCodePoint)
        {
            auto const codepoint = static_cast<char32_t>(_value);
            unicode::appendUtf8(std::span(&codepoint, 1), std::back_inserter(_word));
        }
        return std::nullopt;
    }

    State _state = State::Start;
    std::string _word;
    // Set while the last character of _word is a '$' that came unquoted and unescaped, which is
    // what the pop_back in feedWord relies on.
    bool _afterDollar = false;
    unsigned _base = 0;
    unsigned _maxDigits = 0;
    unsigned _digits = 0;
    uint64_t _value = 0;
};

} // namespace

std::expected<ClipboardExtensionRequest, ClipboardRequestError> parseClipboardRequest(std::string_view payload)
{
    auto const [metadata, rest] = splitAtFirstSemicolon(payload);
    auto request = ClipboardExtensionRequest {};
    auto const error = forEachMetadataItem<ClipboardRequestError>(
        metadata, [&](std::string_view key, std::string_view value) -> std::optional<ClipboardRequestError> {
            if (key == "type")
            {
                // The position in this list is cast to the request type, so its order has to
                // follow the values of ClipboardRequestType. clipboardRequestTypeText holds the
                // same words for the way back.
                static constexpr auto Types = std::array<std::string_view, 4> { "read", "write", "walias", "wdata" };
                auto const type = std::ranges::find(Types, value);
                if (type == Types.end())
                    return ClipboardRequestError::UnknownType;
                request.type = static_cast<ClipboardRequestType>(type - Types.begin());
            }
            else if (key == "mime")
                request.mime = support::base64::decodeToString(value);
            else if (key == "loc")
                request.primary = value == "primary";
            else if (key == "id")
                request.id = value;
            // Unknown keys are accepted and ignored. When a key is repeated, the last one wins.
            return std::nullopt;
        });
    if (error)
        return std::unexpected(*error);
    // The payload is passed on as received; unlike the MIME type it is not decoded here.
    request.payload = rest;
    return request;
}

bool isPlainTextMimeType(std::string_view mime) noexcept
{
    // The comparison is exact, so other letter case or a blank before "charset" does not match.
    return std::ranges::find(PlainTextMimeTypes, mime) != PlainTextMimeTypes.end();
}

std::string_view clipboardRequestTypeText(ClipboardRequestType type) noexcept
{
    switch (type)
    {
        case ClipboardRequestType::Write: return "write";
        case ClipboardRequestType::WriteAlias: return "walias";
        case ClipboardRequestType::WriteData: return "wdata";
        // Read leaves the switch for the final return, which also covers a value outside the
        // enumerators.
        case ClipboardRequestType::Read: break;
    }
    return "read";
}

PromptKind parsePromptKind(std::string_view options) noexcept
{
    auto kind = PromptKind::Initial;
    forEachItem(options, ';', [&](std::string_view item) {
        auto const [key, value] = splitItem(item);
        if (key != "k")
            return;
        // An unknown value keeps the kind found so far, and a later known one replaces it:
        // "k=s;k=x" gives Continuation, "k=s;k=r" gives Right.
        if (value == "i")
            kind = PromptKind::Initial;
        else if (value == "c" || value == "s")
            kind = PromptKind::Continuation;
        else if (value == "r")
            kind = PromptKind::Right;
    });
    return kind;
}

bool parseRedrawOption(std::string_view options) noexcept
{
    auto redraw = false;
    forEachItem(options, ';', [&](std::string_view item) { redraw = redraw || item == "redraw=0"; });
    return redraw;
}

// The first item with either key decides, whatever comes of it. An empty value or a word that
// cannot be unquoted therefore gives no result, even if a usable item follows.
std::optional<std::string> parseCommandLineOption(std::string_view options)
{
    constexpr auto UrlKey = std::string_view("cmdline_url=");
    constexpr auto WordKey = std::string_view("cmdline=");
    auto result = std::optional<std::string>();
    auto decided = false;
    forEachItem(options, ';', [&](std::string_view item) {
        if (decided)
            return;
        auto text = std::optional<std::string>();
        if (item.starts_with(UrlKey))
            text = percentDecode(item.substr(UrlKey.size()));
        else if (item.starts_with(WordKey))
        {
            if (auto word = unquoteShellWord(item.substr(WordKey.size())))
                text = std::move(*word);
            else
                text = std::string();
        }
        else
            return;
        // Set before the test for empty text, so an empty first item still shuts out later ones.
        decided = true;
        if (!text->empty())
            result = std::move(text);
    });
    return result;
}

std::expected<std::string, ShellWordError> unquoteShellWord(std::string_view text)
{
    auto decoder = ShellWordDecoder();
    for (auto const c: text)
        if (auto const error = decoder.feed(c))
            return std::unexpected(*error);
    return decoder.finish();
}

std::expected<TextSizing, TextSizingError> parseTextSizing(std::string_view payload)
{
    struct Key
    {
        char name;
        // The member pointer lets one piece of code check and store the values of all keys; low
        // and high are both inclusive.
        uint8_t TextSizing::*field;
        uint8_t low;
        uint8_t high;
    };
    static constexpr auto Keys = std::array<Key, 6> { {
        { 's', &TextSizing::scale, 1, 7 },
        { 'w', &TextSizing::width, 0, 7 },
        { 'n', &TextSizing::numerator, 0, 15 },
        { 'd', &TextSizing::denominator, 0, 15 },
        { 'v', &TextSizing::verticalAlignment, 0, 2 },
        { 'h', &TextSizing::horizontalAlignment, 0, 2 },
    } };

    auto const [metadata, rest] = splitAtFirstSemicolon(payload);
    auto sizing = TextSizing {};
    auto const error = forEachMetadataItem<TextSizingError>(
        metadata, [&](std::string_view key, std::string_view value) -> std::optional<TextSizingError> {
            if (key.empty())
                return TextSizingError::MalformedItem;
            // Longer keys match no entry. Unknown keys are skipped before their value is looked
            // at, so "x=abc" is no error.
            auto const entry = std::ranges::find_if(Keys, [&](Key const& k) { return key.size() == 1 && key[0] == k.name; });
            if (entry == Keys.end())
                return std::nullopt;
            auto const number = parseUnsigned32(value);
            if (!number)
                return TextSizingError::MalformedItem;
            if (*number < entry->low || *number > entry->high)
                return TextSizingError::ValueOutOfRange;
            // The cast loses nothing, as no upper bound in the table exceeds 15.
            sizing.*entry->field = static_cast<uint8_t>(*number);
            return std::nullopt;
        });
    if (error)
        return std::unexpected(*error);
    // Has to wait until all items are read, because n and d may come in either order. "n=1:d=2"
    // passes and "n=2:d=2" fails; with a denominator of 0 the numerator is not checked.
    if (sizing.denominator != 0 && sizing.numerator >= sizing.denominator)
        return std::unexpected(TextSizingError::FractionNotProper);
    sizing.text = rest;
    return sizing;
}

// Turns a report into the next state. The previous state is needed because some reports carry no
// percent of their own and keep the one shown before.
std::expected<ProgressState, ProgressReportError> parseProgressReport(ProgressState previous, std::string_view payload)
{
    // Three digits are enough for the state (at most 4) and the percent (clamped to 100).
    constexpr auto MaxDigits = std::size_t { 3 };
    constexpr auto MaxState = 4u;
    constexpr auto MaxPercent = 100u;

    if (!payload.starts_with("4;"))
        return std::unexpected(ProgressReportError::NotAProgressReport);
    payload.remove_prefix(2);

    auto const stateEnd = payload.find(';');
    auto const stateText = payload.substr(0, stateEnd);
    // The order matters: the length and digit tests guarantee that parseUnsigned32 has a value to
    // dereference. The length limit also refuses "0001", though its value would fit.
    if (stateText.size() > MaxDigits || !isDecimal(stateText) || *parseUnsigned32(stateText) > MaxState)
        return std::unexpected(ProgressReportError::BadState);
    auto const state = static_cast<uint8_t>(*parseUnsigned32(stateText));

    auto percent = std::optional<uint8_t>();
    if (stateEnd != std::string_view::npos)
    {
        // Everything after the second ';' counts as percent, so another ';' in it gives
        // BadPercent. A missing and an empty percent are treated alike.
        auto const percentText = payload.substr(stateEnd + 1);
        if (!percentText.empty())
        {
            if (percentText.size() > MaxDigits || !isDecimal(percentText))
                return std::unexpected(ProgressReportError::BadPercent);
            // Too large a percent is no error: 250 becomes 100.
            percent = static_cast<uint8_t>(std::min(*parseUnsigned32(percentText), MaxPercent));
        }
    }

    // By now a malformed percent has been refused even for states 0 and 3, which ignore the
    // number. States 2 and 4 fall back to the earlier percent: after 40, "4;2" gives state 2 at
    // 40, whereas "4;1" starts again from 0.
    switch (state)
    {
        case 0: return ProgressState { 0, 0 };
        case 1: return ProgressState { 1, percent.value_or(0) };
        case 3: return ProgressState { 3, previous.percent };
        default: return ProgressState { state, percent.value_or(previous.percent) };
    }
}

} // namespace vtengine
