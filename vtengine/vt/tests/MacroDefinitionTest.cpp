/*
 * Checks the two steps of defining a macro: validating its numeric parameters, then collecting its
 * body as text or hexadecimal within a given space. Body tests run through collect(), which feeds
 * a MacroBodyCollector via its ParserExtension interface, finalizes it and returns the body or
 * error handed to the completion callback. A table of bodies fixes the decoding rules, and random
 * bodies check the size limit and that the callback runs exactly once.
 */
#include <vtengine/vt/MacroDefinition.h>

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

using vtengine::MacroBodyCollector;
using vtengine::MacroDefinition;
using vtengine::MacroDefinitionError;
using vtengine::MacroEncoding;

namespace
{

// The arguments are id, delete mode and encoding, checked in that order: 64, 2, 2 reports the id
// and 1, 2, 2 the delete mode. The highest valid id is 63.
TEST(MacroDefinition, ValidatesParameters)
{
    EXPECT_EQ(vtengine::parseMacroDefinition(63, 1, 1), (MacroDefinition { 63, 1, MacroEncoding::Hexadecimal }));
    EXPECT_EQ(vtengine::parseMacroDefinition(0, 0, 0), (MacroDefinition { 0, 0, MacroEncoding::Text }));
    EXPECT_EQ(vtengine::parseMacroDefinition(64, 0, 0), std::unexpected(MacroDefinitionError::BadId));
    EXPECT_EQ(vtengine::parseMacroDefinition(64, 2, 2), std::unexpected(MacroDefinitionError::BadId));
    EXPECT_EQ(vtengine::parseMacroDefinition(1, 2, 0), std::unexpected(MacroDefinitionError::BadDeleteMode));
    EXPECT_EQ(vtengine::parseMacroDefinition(1, 0, 2), std::unexpected(MacroDefinitionError::BadEncoding));
    EXPECT_EQ(vtengine::parseMacroDefinition(1, 2, 2), std::unexpected(MacroDefinitionError::BadDeleteMode));
    EXPECT_EQ(vtengine::parseMacroDefinition(65535, 65535, 65535), std::unexpected(MacroDefinitionError::BadId));
}

// Runs a body through a collector, byte by byte as the parser does, and returns what finalize delivers.
MacroBodyCollector::Body collect(MacroEncoding encoding, std::size_t space, std::string_view body)
{
    // Stays empty until the callback runs, so a missing completion can be told from a delivered
    // error.
    auto result = std::optional<MacroBodyCollector::Body>();
    auto calls = 0;
    {
        // The inner scope destroys the collector before the calls are counted, so a second
        // delivery from its destructor would be noticed as well.
        auto collector = MacroBodyCollector(encoding, space, [&](MacroBodyCollector::Body b) {
            ++calls;
            result = std::move(b);
        });
        vtengine::ParserExtension& extension = collector;
        extension.pass(body);
        extension.finalize();
    }
    // Non-fatal because the fatal form can't be used in a function that returns a value.
    EXPECT_EQ(calls, 1);
    // BadId stands in for a missing completion. No body case expects it, so such a case fails its
    // own comparison too.
    return result.value_or(std::unexpected(MacroDefinitionError::BadId));
}

// The space limits the decoded bytes, not the length of the body text: 41 repeated four times fits
// into 4 although the text is longer.
struct BodyCase
{
    MacroEncoding encoding;
    std::size_t space;
    std::string_view body;
    MacroBodyCollector::Body result;
};

TEST(MacroBodyCollector, DecodesBodies)
{
    constexpr auto Text = MacroEncoding::Text;
    constexpr auto Hex = MacroEncoding::Hexadecimal;
    // Text bodies lose control characters such as line feed and escape but keep 0x7F and higher
    // bytes. In hexadecimal, !3;43; repeats a group three times, so 4142!3;43; gives ABCCC; a
    // count of 0 or none acts as 1. Groups can't be nested, and line breaks between digits are
    // skipped while a space is an error. A count too large for any integer reports BodyTooLong and
    // must not wrap round.
    auto const cases = std::initializer_list<BodyCase> {
        { Text, 6144, "AB\nC", "ABC" },
        { Text, 6144, "\x1b[1m\x7f\xc3\xa9", "[1m\x7f\xc3\xa9" },
        { Text, 6144, "", "" },
        { Hex, 6144, "414243", "ABC" },
        { Hex, 6144, "4a4B", "JK" },
        { Hex, 6144, "41\r\n42", "AB" },
        { Hex, 6144, "4142!3;43;", "ABCCC" },
        { Hex, 6144, "!2;4142;", "ABAB" },
        { Hex, 6144, "!0;41;", "A" },
        { Hex, 6144, "!1;41;", "A" },
        { Hex, 6144, "!;41;", "A" },
        { Hex, 6144, "41!2;42", "ABB" },            // the group is closed at finalize
        { Hex, 6144, "!2;;42", "B" },              // an empty group
        { Hex, 6144, "4", "" },                     // a dangling high digit is dropped
        { Hex, 6144, "4G", std::unexpected(MacroDefinitionError::MalformedHexadecimal) },
        { Hex, 6144, ";", std::unexpected(MacroDefinitionError::MalformedHexadecimal) },
        { Hex, 6144, "!2;!3;", std::unexpected(MacroDefinitionError::MalformedHexadecimal) },
        { Hex, 6144, "!2x;", std::unexpected(MacroDefinitionError::MalformedHexadecimal) },
        { Hex, 6144, "41 42", std::unexpected(MacroDefinitionError::MalformedHexadecimal) },
        { Hex, 6144, "4G41!x", std::unexpected(MacroDefinitionError::MalformedHexadecimal) }, // the first error stays
        { Text, 4, "ABCD", "ABCD" },
        { Text, 4, "ABCDE", std::unexpected(MacroDefinitionError::BodyTooLong) },
        { Hex, 4, "!9;41;", std::unexpected(MacroDefinitionError::BodyTooLong) },
        { Hex, 4, "!4;41;", "AAAA" },
        { Hex, 4, "!2;41424344;", std::unexpected(MacroDefinitionError::BodyTooLong) },
        { Hex, 4, "!99999999999999999999999;41;", std::unexpected(MacroDefinitionError::BodyTooLong) },
        { Hex, 4, "!5;41", std::unexpected(MacroDefinitionError::BodyTooLong) }, // at finalize
        { Hex, 0, "41", std::unexpected(MacroDefinitionError::BodyTooLong) },
    };
    for (auto const& c: cases)
        EXPECT_EQ(collect(c.encoding, c.space, c.body), c.result) << c.body << " in " << c.space;
}

// A collector without a callback could not deliver its result, so construction itself must
// terminate with the precondition message.
TEST(MacroBodyCollectorDeathTest, NeedsACompletion)
{
    EXPECT_DEATH(MacroBodyCollector(MacroEncoding::Text, 10, nullptr), "Precondition failed");
}

// Random hexadecimal bodies: never more than the space, never a crash, exactly one completion.
TEST(MacroBodyCollector, RandomBodiesStayWithinTheSpace)
{
    // Semicolons, exclamation marks and nines are repeated to make groups with large counts
    // likely. G, the space and the escape character provoke errors in hexadecimal bodies.
    auto const pieces = std::string("0123456789abcdefG!;;!!99\x1b ");
    auto random = std::mt19937(108);
    for (auto round = 0; round < 20000; ++round)
    {
        auto body = std::string(random() % 20, '\0');
        for (auto& c: body)
            c = pieces[random() % pieces.size()];
        // Ranges from 0 to 63, so a body such as !99;41; exceeds the space whatever value is
        // drawn.
        auto const space = std::size_t { random() % 64 };
        auto const result = collect(random() % 2 ? MacroEncoding::Text : MacroEncoding::Hexadecimal, space, body);
        // An error is a valid outcome for a random body; just a delivered one has to respect the
        // limit. The single completion is checked inside collect().
        if (result)
        {
            ASSERT_LE(result->size(), space) << body;
        }
    }
}

} // namespace
