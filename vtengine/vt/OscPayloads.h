#pragma once

#include <vtengine/core/PercentDecode.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

// Pure parsers of OSC payload texts (everything after the OSC code and its ';'). None keeps
// state; malformed input gives a small error code, never an exception.
namespace vtengine
{

// OSC 5522, the kitty clipboard protocol.
enum class ClipboardRequestType : uint8_t
{
    Read = 0,
    Write = 1,
    WriteAlias = 2,
    WriteData = 3,
};

struct ClipboardExtensionRequest
{
    ClipboardRequestType type = ClipboardRequestType::Read;
    bool primary = false; // the primary selection rather than the clipboard
    std::string mime;     // already decoded from base64
    std::string id;
    std::string payload; // the text after the first ';', as sent

    bool operator==(ClipboardExtensionRequest const&) const = default;
};

enum class ClipboardRequestError : uint8_t
{
    ItemWithoutEquals = 0,
    UnknownType = 1,
};

[[nodiscard]] std::expected<ClipboardExtensionRequest, ClipboardRequestError> parseClipboardRequest(
    std::string_view payload);

// The MIME types read and written as plain text (the empty type included), compared exactly.
[[nodiscard]] bool isPlainTextMimeType(std::string_view mime) noexcept;

// "write", "walias", "wdata", and "read" for every other value.
[[nodiscard]] std::string_view clipboardRequestTypeText(ClipboardRequestType type) noexcept;

// OSC 133 options: the text after the mark letter and its ';'.
enum class PromptKind : uint8_t
{
    Initial = 0,
    Continuation = 1,
    Right = 2,
};

[[nodiscard]] PromptKind parsePromptKind(std::string_view options) noexcept;
[[nodiscard]] bool parseRedrawOption(std::string_view options) noexcept;

// The command line that the shell reports with "cmdline_url=" (percent-encoded) or "cmdline="
// (a shell word); nothing when it is empty or does not decode.
[[nodiscard]] std::optional<std::string> parseCommandLineOption(std::string_view options);

enum class ShellWordError : uint8_t
{
    TrailingBackslash = 0,
    UnterminatedQuote = 1,
    IncompleteEscape = 2, // \x, \u, \U or an octal escape without digits, or a trailing \c
    Surrogate = 3,
};

// Decodes one word in POSIX shell quoting, with $'...' ANSI-C quoting; the word ends at the
// first unquoted blank.
[[nodiscard]] std::expected<std::string, ShellWordError> unquoteShellWord(std::string_view text);

// OSC 66 text-sizing metadata.
struct TextSizing
{
    uint8_t scale = 1;               // s, 1-7
    uint8_t width = 0;               // w, 0-7
    uint8_t numerator = 0;           // n, 0-15
    uint8_t denominator = 0;         // d, 0-15
    uint8_t verticalAlignment = 0;   // v, 0-2
    uint8_t horizontalAlignment = 0; // h, 0-2
    std::string_view text;           // the text after the first ';'

    bool operator==(TextSizing const&) const = default;
};

enum class TextSizingError : uint8_t
{
    MalformedItem = 0,
    ValueOutOfRange = 1,
    FractionNotProper = 2, // the numerator is not below a non-zero denominator
};

[[nodiscard]] std::expected<TextSizing, TextSizingError> parseTextSizing(std::string_view payload);

// OSC 9;4 progress report.
struct ProgressState
{
    uint8_t state = 0; // 0 none, 1 normal, 2 error, 3 indeterminate, 4 paused
    uint8_t percent = 0;

    bool operator==(ProgressState const&) const = default;
};

enum class ProgressReportError : uint8_t
{
    NotAProgressReport = 0,
    BadState = 1,
    BadPercent = 2,
};

[[nodiscard]] std::expected<ProgressState, ProgressReportError> parseProgressReport(ProgressState previous,
                                                                                    std::string_view payload);

} // namespace vtengine
