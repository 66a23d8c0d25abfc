/*
 * Checks the parsers for OSC payload texts: clipboard requests, shell integration options, shell
 * words, text sizing and progress reports. Most tests are tables of an input and its expected
 * value or error, with extra rows where two problems meet, to fix which one is reported. Command
 * line options build on shell word decoding, so a word error there appears as a missing command.
 * The last test feeds random texts to the parsers and checks the value ranges of what they accept.
 */
#include <vtengine/vt/OscPayloads.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace std::string_literals;
using vtengine::ClipboardExtensionRequest;
using vtengine::ClipboardRequestError;
using vtengine::ClipboardRequestType;
using vtengine::ProgressReportError;
using vtengine::ProgressState;
using vtengine::PromptKind;
using vtengine::ShellWordError;
using vtengine::TextSizing;
using vtengine::TextSizingError;

namespace
{

// Metadata items are separated by colons and end at the first semicolon; the rest is the payload,
// later semicolons included.
TEST(ClipboardRequest, ParsesMetadataAndPayload)
{
    // The MIME type is delivered decoded from Base64, while the payload stays encoded. The padding
    // shows that an item is split at its first equals sign, since the value contains more of them.
    auto const request = vtengine::parseClipboardRequest("type=write:mime=dGV4dC9wbGFpbg==;aGk=");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(*request, (ClipboardExtensionRequest { ClipboardRequestType::Write, false, "text/plain", "", "aGk=" }));

    EXPECT_EQ(vtengine::parseClipboardRequest(""), ClipboardExtensionRequest {});
    // The value is case-sensitive: Primary is accepted without an error but doesn't select the
    // primary selection.
    EXPECT_EQ(vtengine::parseClipboardRequest("loc=Primary:id=42")->primary, false);
    EXPECT_EQ(vtengine::parseClipboardRequest("loc=Primary:id=42")->id, "42");
    // Empty items, an item with an empty key and an unknown key are skipped without an error.
    EXPECT_EQ(vtengine::parseClipboardRequest("::loc=primary:=x:zz=1;a;b")->primary, true);
    EXPECT_EQ(vtengine::parseClipboardRequest("loc=primary;a;b")->payload, "a;b");
    // When a key is repeated, the later item wins.
    EXPECT_EQ(vtengine::parseClipboardRequest("type=wdata:type=walias")->type, ClipboardRequestType::WriteAlias);
    // Invalid Base64 leaves the MIME type empty and doesn't reject the request.
    EXPECT_EQ(vtengine::parseClipboardRequest("mime=%%%")->mime, "");
}

// Items are checked from left to right, so swapping the same two bad items changes the error. An
// unknown key is tolerated, but an item without an equals sign or with an unknown type is not.
TEST(ClipboardRequest, TheFirstFailingItemDecides)
{
    auto const cases = std::initializer_list<std::pair<std::string_view, ClipboardRequestError>> {
        { "foo", ClipboardRequestError::ItemWithoutEquals },
        { "type=copy", ClipboardRequestError::UnknownType },
        { "type=Read", ClipboardRequestError::UnknownType },
        { "foo:type=copy", ClipboardRequestError::ItemWithoutEquals },
        { "type=copy:foo", ClipboardRequestError::UnknownType },
    };
    for (auto const& [payload, error]: cases)
        EXPECT_EQ(vtengine::parseClipboardRequest(payload), std::unexpected(error)) << payload;
    // The payload part is never parsed as metadata.
    EXPECT_TRUE(vtengine::parseClipboardRequest(";foo").has_value());
}

TEST(ClipboardRequest, TypeTextsAndPlainTextTypes)
{
    EXPECT_EQ(vtengine::clipboardRequestTypeText(ClipboardRequestType::Read), "read");
    EXPECT_EQ(vtengine::clipboardRequestTypeText(ClipboardRequestType::WriteData), "wdata");
    // A value outside the enumerators falls back to the text for reading.
    EXPECT_EQ(vtengine::clipboardRequestTypeText(static_cast<ClipboardRequestType>(7)), "read");
    // An empty type counts as plain text, so a request without a MIME type is treated as one. The
    // comparison is case-sensitive, as the rejected text/PLAIN shows.
    for (auto const* mime: { "", "text/plain", "text/plain;charset=utf-8", "UTF8_STRING", "STRING", "TEXT" })
        EXPECT_TRUE(vtengine::isPlainTextMimeType(mime)) << mime;
    for (auto const* mime: { "text/PLAIN", "text/html", "text" })
        EXPECT_FALSE(vtengine::isPlainTextMimeType(mime)) << mime;
}

// Options are separated by semicolons and keys must match whole, so kk=r is not a prompt kind. An
// unknown value such as k=x leaves the kind found before it in place.
TEST(ShellIntegrationOptions, PromptKindAndRedraw)
{
    EXPECT_EQ(vtengine::parsePromptKind("k=r;k=x"), PromptKind::Right);
    EXPECT_EQ(vtengine::parsePromptKind(""), PromptKind::Initial);
    EXPECT_EQ(vtengine::parsePromptKind("k=s"), PromptKind::Continuation);
    EXPECT_EQ(vtengine::parsePromptKind("k=c;k=i"), PromptKind::Initial);
    EXPECT_EQ(vtengine::parsePromptKind("kk=r;k"), PromptKind::Initial);
    // The result is true just for the exact value 0, so it reports that redrawing was switched
    // off. Neither 1 nor 00 counts.
    EXPECT_FALSE(vtengine::parseRedrawOption("redraw=1"));
    EXPECT_TRUE(vtengine::parseRedrawOption("k=i;redraw=0"));
    EXPECT_FALSE(vtengine::parseRedrawOption("redraw=00"));
}

TEST(ShellIntegrationOptions, CommandLine)
{
    struct Case
    {
        std::string options;
        // Empty when no usable command was given, which covers a missing option, an empty value
        // and a value that fails to decode.
        std::optional<std::string> command;
    };
    // The value of cmdline_url is percent-decoded, and an invalid escape such as %zz is kept as it
    // stands. The value of cmdline is decoded as one shell word, so an unquoted space ends it and
    // ls -l gives ls. Options are split at semicolons before quotes are considered, which leaves
    // the quote in 'abc unterminated.
    auto const cases = std::vector<Case> {
        { "cmdline_url=ls%20-l%zz", "ls -l%zz" },
        { "cmdline=ls\\ -l", "ls -l" },
        { "cmdline=$'a\\tb'", "a\tb" },
        { "cmdline=$'\\u00e9'", "\xc3\xa9" },
        { "cmdline='abc;cmdline=ok", std::nullopt }, // the first candidate decides, even when it fails
        { "cmdline=;cmdline=ok", std::nullopt },
        { "cmdline=ls -l", "ls" },
        { "k=i;aid=3;cmdline=vi", "vi" },
        { "cmdlinex=ls", std::nullopt },
        { "cmdline=$'\\ud800'", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c: cases)
        EXPECT_EQ(vtengine::parseCommandLineOption(c.options), c.command) << c.options;
}

// Decodes the first word of a text: leading blanks are skipped, adjacent quoted parts are joined,
// and an unquoted blank ends the word.
TEST(ShellWord, Decodes)
{
    // The pairs hold std::string because one result contains a zero byte, which a plain literal
    // would cut off. Octal 101 is 65, the letter A. A control escape keeps the low five bits of
    // its character: A, 0x41, becomes 0x01 and the bracket, 0x5B, becomes 0x1B. An unknown escape
    // such as \q loses its backslash.
    auto const cases = std::vector<std::pair<std::string, std::string>> {
        { "  plain", "plain" },
        { "a b", "a" },
        { "'it''s'", "its" },
        { "\"a\\\"b\"", "a\"b" },
        { "\"a\\nb\"", "anb" },                  // the backslash is dropped in double quotes
        { "x$'\\e[1m'", "x\x1b[1m" },
        { "$'\\E\\a\\b\\f\\n\\r\\t\\v'", "\x1b\a\b\f\n\r\t\v" },
        { "$'\\cA\\c['", "\x01\x1b" },
        { "$'\\x41\\x4a2'", "AJ2" },             // at most two hex digits
        { "$'\\x4g'", "\x04g" },                 // a non-digit ends the number
        { "$'\\101\\0'", "A"s + '\0' },
        { "$'\\U0001F600'", "\xf0\x9f\x98\x80" },
        { "$'\\U00110000'", "" },                // beyond Unicode: dropped
        { "$'\\q\\''", "q'" },
        { "'$'x", "$x" },                        // a quoted '$' does not start ANSI-C quoting
        { "\\$'x'", "$x" },                      // nor does an escaped one
        { "a$b", "a$b" },
        { "", "" },
    };
    for (auto const& [text, word]: cases)
        EXPECT_EQ(vtengine::unquoteShellWord(text), word) << text;
}

// Fixes which error is reported when a text is broken in more than one way. A bad escape is found
// while scanning, before the end of the text can reveal that the quote was left open.
TEST(ShellWord, Errors)
{
    // A trailing backslash gives the same error unquoted, in double quotes and in ANSI-C quotes.
    // The surrogate cases use both ends of the range, D800 and DFFF, and the second also lacks its
    // closing quote.
    auto const cases = std::initializer_list<std::pair<std::string_view, ShellWordError>> {
        { "abc\\", ShellWordError::TrailingBackslash },
        { "\"abc\\", ShellWordError::TrailingBackslash },
        { "$'abc\\", ShellWordError::TrailingBackslash },
        { "'abc", ShellWordError::UnterminatedQuote },
        { "\"abc", ShellWordError::UnterminatedQuote },
        { "$'abc", ShellWordError::UnterminatedQuote },
        { "$'\\x41", ShellWordError::UnterminatedQuote },   // the number is emitted, the quote stays open
        { "$'\\x", ShellWordError::IncompleteEscape },
        { "$'\\xg'", ShellWordError::IncompleteEscape },
        { "$'\\u'", ShellWordError::IncompleteEscape },
        { "$'\\c", ShellWordError::IncompleteEscape },
        { "$'\\ud800'", ShellWordError::Surrogate },
        { "$'\\udfff", ShellWordError::Surrogate },
    };
    for (auto const& [text, error]: cases)
        EXPECT_EQ(vtengine::unquoteShellWord(text), std::unexpected(error)) << text;
}

TEST(TextSizing, ParsesItems)
{
    auto const sizing = vtengine::parseTextSizing("s=2:w=3;hi");
    ASSERT_TRUE(sizing.has_value());
    // The members are scale, width, numerator, denominator, vertical and horizontal alignment, and
    // the text. Without an s item the scale is 1; the other numbers start at 0.
    EXPECT_EQ(*sizing, (TextSizing { 2, 3, 0, 0, 0, 0, "hi" }));
    EXPECT_EQ(vtengine::parseTextSizing("n=1:d=2:v=2:h=1;x;y"), (TextSizing { 1, 0, 1, 2, 2, 1, "x;y" }));
    // Unknown keys are skipped whatever their value, as are empty items. Of two items with the
    // same key the later one wins, but the earlier one still has to be valid.
    EXPECT_EQ(vtengine::parseTextSizing("z=5:zz=x::s=7:s=3"), (TextSizing { 3, 0, 0, 0, 0, 0, "" }));
    // The largest accepted width and numerator. With denominator 0 there is no fraction, so a
    // numerator of 15 passes.
    EXPECT_EQ(vtengine::parseTextSizing("w=7:n=15"), (TextSizing { 1, 7, 15, 0, 0, 0, "" }));
}

// Separates a value that isn't a number from one that is out of range. 4294967295 still fits into
// 32 bits and is out of range, while one more can't be read at all. A plus sign is not accepted
// either.
TEST(TextSizing, Errors)
{
    // A fraction must be less than one, so 2/2 is rejected like 3/2. This test relates two items
    // and therefore runs after they have been read one by one.
    auto const cases = std::initializer_list<std::pair<std::string_view, TextSizingError>> {
        { "s=0", TextSizingError::ValueOutOfRange },
        { "s=8", TextSizingError::ValueOutOfRange },
        { "v=3", TextSizingError::ValueOutOfRange },
        { "n=16", TextSizingError::ValueOutOfRange },
        { "w=4294967295", TextSizingError::ValueOutOfRange },
        { "w=4294967296", TextSizingError::MalformedItem }, // beyond 32 bits
        { "s=x", TextSizingError::MalformedItem },
        { "s=", TextSizingError::MalformedItem },
        { "s=+1", TextSizingError::MalformedItem },
        { "=1", TextSizingError::MalformedItem },
        { "s", TextSizingError::MalformedItem },
        { "n=3:d=2", TextSizingError::FractionNotProper },
        { "n=2:d=2", TextSizingError::FractionNotProper },
        { "s=0:x", TextSizingError::ValueOutOfRange },      // the first failing item decides
        { "x:s=0", TextSizingError::MalformedItem },
        { "n=3:d=2:s=9", TextSizingError::ValueOutOfRange }, // item errors come before the fraction test
    };
    for (auto const& [payload, error]: cases)
        EXPECT_EQ(vtengine::parseTextSizing(payload), std::unexpected(error)) << payload;
}

TEST(ProgressReport, States)
{
    struct Case
    {
        std::string_view payload;
        // The report in force before this one; a report without a percentage may take its value
        // over from here.
        ProgressState previous;
        std::expected<ProgressState, ProgressReportError> result;
    };
    // State 1 without a percentage starts at 0, whereas states 2 and 4 keep the previous one.
    // State 3 ignores a given percentage and keeps the previous one, and state 0 clears it.
    // Numbers have at most three digits: 250 is limited to 100, but 1000 is an error, and 004 is a
    // valid state while 0004 is not.
    auto const cases = std::initializer_list<Case> {
        { "4;1;50", {}, ProgressState { 1, 50 } },
        { "4;1;250", {}, ProgressState { 1, 100 } },
        { "4;1", { 1, 30 }, ProgressState { 1, 0 } },
        { "4;2", { 1, 30 }, ProgressState { 2, 30 } },
        { "4;4;", { 1, 30 }, ProgressState { 4, 30 } },
        { "4;2;7", { 1, 30 }, ProgressState { 2, 7 } },
        { "4;3;80", { 1, 30 }, ProgressState { 3, 30 } },
        { "4;0;77", { 1, 30 }, ProgressState { 0, 0 } },
        { "4;004;1", {}, ProgressState { 4, 1 } },
        { "4;5", {}, std::unexpected(ProgressReportError::BadState) },
        { "4;", {}, std::unexpected(ProgressReportError::BadState) },
        { "4;0004", {}, std::unexpected(ProgressReportError::BadState) },
        { "4;x;1", {}, std::unexpected(ProgressReportError::BadState) },
        { "4;1;1000", {}, std::unexpected(ProgressReportError::BadPercent) },
        { "4;1;5;6", {}, std::unexpected(ProgressReportError::BadPercent) },
        { "4;1;-1", {}, std::unexpected(ProgressReportError::BadPercent) },
        { "5;1", {}, std::unexpected(ProgressReportError::NotAProgressReport) },
        { "4", {}, std::unexpected(ProgressReportError::NotAProgressReport) },
        { "", {}, std::unexpected(ProgressReportError::NotAProgressReport) },
    };
    for (auto const& c: cases)
        EXPECT_EQ(vtengine::parseProgressReport(c.previous, c.payload), c.result) << c.payload;
}

// Random texts built from the grammars' own pieces: no parser may crash or read out of bounds.
TEST(OscPayloads, RandomPayloadsNeverCrash)
{
    auto const pieces = std::vector<std::string> {
        ";", ":", "=", "'", "\"", "\\", "$", "$'", "\\x", "\\u", "\\U", "\\c", "\\0", "d8", "00", "F", "9",
        "type", "write", "mime", "s", "w", "n", "d", "4;", "1", "cmdline=", "cmdline_url=", "%", "%4", " ",
        "\xff", "\xc3",
    };
    // The fixed seed repeats the same 20000 texts in each run, so a failing one can be reproduced.
    auto random = std::mt19937(105);
    for (auto round = 0; round < 20000; ++round)
    {
        auto text = std::string();
        // Draws the number of pieces once, from 0 to 11, so the empty text is tested as well.
        for (auto n = random() % 12; n > 0; --n)
            text += pieces[random() % pieces.size()];
        (void) vtengine::parseClipboardRequest(text);
        (void) vtengine::parsePromptKind(text);
        (void) vtengine::parseCommandLineOption(text);
        auto const word = vtengine::unquoteShellWord(text);
        // An error is as valid as a word here; just a decoded word has a size to check.
        if (word)
        {
            // Decoding never lengthens a word by more than escapes can: \U00xxxxxx gives 4 bytes for 10.
            ASSERT_LE(word->size(), text.size()) << text;
        }
        auto const sizing = vtengine::parseTextSizing(text);
        if (sizing)
        {
            // The scale must be at least 1 even when the text has no s item, which checks the
            // default together with parsed values.
            ASSERT_GE(sizing->scale, 1);
            ASSERT_LE(sizing->scale, 7);
            // Denominator 0 means no fraction; otherwise the numerator must be the smaller, as the
            // parser promises for any accepted text.
            ASSERT_TRUE(sizing->denominator == 0 || sizing->numerator < sizing->denominator) << text;
        }
        // The previous report is itself within the limits, so a percentage taken over from it must
        // pass the same checks as a parsed one.
        auto const progress = vtengine::parseProgressReport({ 2, 40 }, text);
        if (progress)
        {
            ASSERT_LE(progress->state, 4);
            ASSERT_LE(progress->percent, 100);
        }
    }
}

} // namespace
