/*
 * Checks the cleaning of untrusted text: which characters are kept, replaced by U+FFFD, turned
 * into blanks or dropped in the five sanitizing modes. Tables give the exact result for control
 * characters and ill-formed UTF-8, and a random test then ties sanitizeText and isSanitized
 * together. The trimming of trailing white space by acceptedTextPrefix and the quoting by
 * toJsonString are tested separately, as they treat broken input differently from sanitizeText.
 */
#include <vtengine/vt/TextSanitizer.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

using vtengine::TextSanitizeMode;

namespace
{

constexpr auto Fffd = "\xEF\xBF\xBD";
// The order counts: ActionsByMode uses the index here to pick the expected string from
// ModeCase::byMode.
constexpr auto AllModes = std::array<TextSanitizeMode, 5> {
    TextSanitizeMode::VisibleSingleLine, TextSanitizeMode::MultiLine, TextSanitizeMode::SingleLine,
    TextSanitizeMode::BlankSingleLine, TextSanitizeMode::NormalizedMultiLine,
};

// One input with its expected result in the five modes, in the order of AllModes.
struct ModeCase
{
    std::string text;
    std::array<std::string, 5> byMode; // the result in modes 0 to 4
};

TEST(TextSanitizer, ActionsByMode)
{
    auto const fffd = std::string(Fffd);
    // In "a\r\nb\rc \n" mode 0 shows each control as U+FFFD. Mode 1 turns CR LF into LF and drops
    // the lone CR; mode 2 drops them all. Mode 3 makes each a space, hence two after a, and trims
    // the end; mode 4 also turns the lone CR into LF and trims the end. Bidi controls and line
    // separators become U+FFFD in all modes. Literals are split where a following letter would
    // extend a hex escape.
    auto const cases = std::vector<ModeCase> {
        { "a\ab", { "a" + fffd + "b", "ab", "ab", "ab", "ab" } },
        { "a\tb", { "a" + fffd + "b", "a\tb", "ab", "a b", "a\tb" } },
        { "a\r\nb\rc \n", { "a" + fffd + fffd + "b" + fffd + "c " + fffd, "a\nbc \n", "abc ", "a  b c", "a\nb\nc" } },
        { "a\tb\r\n", { "a" + fffd + "b" + fffd + fffd, "a\tb\n", "ab", "a b", "a\tb" } },
        { "\x7f\xc2\x85x", { fffd + fffd + "x", "x", "x", "x", "x" } },
        { "\xe2\x80\xae" "abc", { fffd + "abc", fffd + "abc", fffd + "abc", fffd + "abc", fffd + "abc" } },
        { "\xe2\x81\xa9\xe2\x80\xa8", { fffd + fffd, fffd + fffd, fffd + fffd, fffd + fffd, fffd + fffd } },
        { "caf\xc3\xa9", { "caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9" } },
        { "\xc3\x28", { fffd + "(", fffd + "(", fffd + "(", fffd + "(", fffd + "(" } },
        { "a\xe2\x82", { "a" + fffd, "a" + fffd, "a" + fffd, "a" + fffd, "a" + fffd } },
        { "   ", { "   ", "   ", "   ", "", "" } },
        { "\r\r\n", { fffd + fffd + fffd, "\n", "", "", "" } },
    };
    for (auto const& c: cases)
        for (auto mode = 0u; mode < 5; ++mode)
            EXPECT_EQ(vtengine::sanitizeText(c.text, AllModes[mode]), c.byMode[mode]) << "mode " << mode << ": " << c.text;
}

// One U+FFFD per maximal ill-formed subsequence; decoding restarts at the byte that broke it.
TEST(TextSanitizer, IllFormedUtf8)
{
    auto const fffd = std::string(Fffd);
    // A lead byte whose next byte is out of range counts alone, and each stray continuation byte
    // after it counts again, so E0 80 80 gives three. F0 9F 98 is a valid start cut short and
    // gives one.
    auto const cases = std::vector<std::pair<std::string, std::string>> {
        { "\x80", fffd },
        { "\xc0\xaf", fffd + fffd },              // overlong lead
        { "\xe0\x80\x80", fffd + fffd + fffd },   // overlong: E0 needs A0-BF
        { "\xed\xa0\x80", fffd + fffd + fffd },   // surrogate: ED needs 80-9F
        { "\xf4\x90\x80\x80", fffd + fffd + fffd + fffd }, // beyond U+10FFFF
        { "\xf5", fffd },
        { "\xe4\xb8\xc3\xa9", fffd + "\xc3\xa9" }, // a broken sequence, then a whole one
        { "\xf0\x9f\x98", fffd },
        { "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80" },
        { "\xef\xbf\xbd", fffd },
    };
    // These inputs hold no control characters or blanks, so the mode must make no difference.
    for (auto const& [text, clean]: cases)
        for (auto const mode: AllModes)
            EXPECT_EQ(vtengine::sanitizeText(text, mode), clean) << text;
}

TEST(TextSanitizer, IsSanitized)
{
    EXPECT_TRUE(vtengine::isSanitized("abc", TextSanitizeMode::BlankSingleLine));
    // The trailing space would be trimmed in this mode, while MultiLine below keeps it.
    EXPECT_FALSE(vtengine::isSanitized("abc ", TextSanitizeMode::BlankSingleLine));
    EXPECT_TRUE(vtengine::isSanitized("abc ", TextSanitizeMode::MultiLine));
    // A tab is not clean in mode 3 either: it would become a space and then be trimmed.
    EXPECT_FALSE(vtengine::isSanitized("abc\t", TextSanitizeMode::BlankSingleLine));
    EXPECT_FALSE(vtengine::isSanitized("abc\t", TextSanitizeMode::NormalizedMultiLine));
    // A tab inside the text survives in mode 4; only at the end is it trimmed.
    EXPECT_TRUE(vtengine::isSanitized("a\tb", TextSanitizeMode::NormalizedMultiLine));
    EXPECT_FALSE(vtengine::isSanitized("a\xc3", TextSanitizeMode::MultiLine));
    // Well-formed UTF-8 is not enough: U+202E would be replaced.
    EXPECT_FALSE(vtengine::isSanitized("a\xe2\x80\xae", TextSanitizeMode::MultiLine));
    EXPECT_TRUE(vtengine::isSanitized("", TextSanitizeMode::NormalizedMultiLine));
}

TEST(TextSanitizer, AcceptedTextPrefix)
{
    // Trailing white space goes beyond ASCII: the space, U+00A0 and the tab are all cut. Leading
    // white space stays, as the third case shows.
    EXPECT_EQ(vtengine::acceptedTextPrefix("ab \xc2\xa0\t"), "ab");
    EXPECT_EQ(vtengine::acceptedTextPrefix("\xe3\x80\x80"), "");
    EXPECT_EQ(vtengine::acceptedTextPrefix(" a\xe2\x80\x8b "), " a\xe2\x80\x8b"); // U+200B is not white space
    EXPECT_EQ(vtengine::acceptedTextPrefix("a \xc3"), "a \xc3");                  // ill-formed is not white space
    EXPECT_EQ(vtengine::acceptedTextPrefix(""), "");
}

TEST(JsonString, Escapes)
{
    auto const cases = std::vector<std::pair<std::string, std::string>> {
        { "", R"("")" },
        { "a\"\t\x01\xc2\x85\xc3\xa9", "\"a\\\"\\t\\u0001\\u0085\xc3\xa9\"" },
        { "\\\b\f\n\r\x7f\x1f/", R"("\\\b\f\n\r\u007f\u001f/")" },
        { "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\"" },
        { "\xc3(", "\"\xef\xbf\xbd(\"" },             // a broken sequence, then the byte that broke it
        { "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"" }, // no surrogates reach the JSON text
        { "ab\xe2\x82", R"("ab")" },                   // cut off at the end: dropped
    };
    for (auto const& [text, json]: cases)
        EXPECT_EQ(vtengine::toJsonString(text), json) << text;
}

// Random bytes: the result is always well-formed and already sanitized, and sanitizing is idempotent.
TEST(TextSanitizer, RandomBytesGiveSanitizedText)
{
    // The fixed seed makes a failing round repeatable.
    auto random = std::mt19937(106);
    auto const interesting = std::string("\r\n\t \x7f\x80\xbf\xc2\xc3\xe0\xe2\xed\xf0\xf4\xff" "a");
    for (auto round = 0; round < 20000; ++round)
    {
        auto text = std::string(random() % 12, '\0');
        // About half the bytes come from the list, since uniform bytes would seldom form line
        // breaks, blanks at the end or partial UTF-8 sequences.
        for (auto& c: text)
            c = random() % 2 ? interesting[random() % interesting.size()] : static_cast<char>(random());
        for (auto const mode: AllModes)
        {
            auto const clean = vtengine::sanitizeText(text, mode);
            ASSERT_TRUE(vtengine::isSanitized(clean, mode)) << "mode " << int(mode);
            ASSERT_EQ(vtengine::sanitizeText(clean, mode), clean);
            // Checked on the raw input, so isSanitized must be true exactly when sanitizing
            // changes nothing, not merely accept cleaned text.
            ASSERT_EQ(vtengine::isSanitized(text, mode), clean == text);
        }
    }
}

} // namespace
