/*
 * Covers the reading of a vttest transcript from single bytes up to whole results. The notation
 * tests turn "<27>" into a byte and bytes into readable names. parseTranscript then makes records
 * of the prefixed lines, and extractSelfChecks and extractQueries work on those records, so their
 * tests go through the parser as well. Line numbers count from 1 and are carried along to the
 * results.
 */
#include <kestrane/Transcript.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrane;

TEST(Transcript, SequenceNotationDecodesByteTokensOnly)
{
    struct Case
    {
        std::string text;
        std::string bytes;
    };
    // A token is '<', decimal digits for a value up to 255, and '>'. Whatever does not fit stays
    // in the text as it is, apart from the blanks.
    auto const cases = std::vector<Case> {
        { "<27> [ 6 n", "\x1b[6n" },     // blanks never survive
        { "<27>[?6c<13>", "\x1b[?6c\r" },
        { "<0><255>", std::string("\0\xff", 2) },
        { "<256>", "<256>" },            // too large for a byte
        { "<>", "<>" },
        { "<2a>", "<2a>" },
        { "<+5>", "<+5>" },
        { "<99999999999>", "<99999999999>" }, // does not fit in 32 bits
        { "a<b", "a<b" },                // no closing '>'
        { "<<27>", "<\x1b" },            // the first '<' starts no token
    };
    for (auto const& [text, bytes]: cases)
        EXPECT_EQ(parseSequenceNotation(text), bytes) << text;
}

TEST(Transcript, ReportNotationNamesAndHexadecimals)
{
    EXPECT_EQ(renderSequenceNotation("\x1b[?6c"), "ESC[?6c");
    // Bytes are judged one by one: 0xC3 0x9B would be a single letter in UTF-8, but here the
    // second byte is a CSI. The literal is split because "\x9b5" would be read as one longer
    // hexadecimal escape.
    EXPECT_EQ(renderSequenceNotation("\r\xc3\x9b" "5n\x90q\x9c\x07"), "<0x0D><0xC3>CSI5nDCSqSTBEL");
    // The length is given because the text begins with a NUL, which would otherwise end it.
    EXPECT_EQ(renderSequenceNotation(std::string("\0\x7f~", 3)), "<0x00><0x7F>~");
}

TEST(Transcript, RecordsByPrefix)
{
    auto const records = parseTranscript("Note: begin\n"
                                         "Send:<27>[c\n"
                                         "garbage line\n"
                                         "Read: <27>[?6c\r\n"
                                         "Send:\n"
                                         "Text:  two blanks\n"
                                         "Skip: x");
    auto const expected = std::vector<TranscriptRecord> {
        { TranscriptRecordKind::Note, "begin", 1 },
        { TranscriptRecordKind::Send, "\x1b[c", 2 },
        { TranscriptRecordKind::Read, "\x1b[?6c\r", 4 }, // the carriage return stays in the line
        { TranscriptRecordKind::Send, "", 5 },
        { TranscriptRecordKind::Text, " two blanks", 6 }, // only one blank goes with the prefix
        { TranscriptRecordKind::Skip, "x", 7 },
    };
    EXPECT_EQ(records, expected);
}

TEST(Transcript, SelfChecksTakeTheFirstPatternInTableOrder)
{
    auto const records = parseTranscript("Text: No communication errors, failed nothing\n"
                                         "Text: Cursor position -- OK\n"
                                         "Note: result unknown\n"
                                         "Note: results are in\n"     // no blank after "result"
                                         "Note: cursor -- OK\n"       // a note that is no result
                                         "Text: Reply Not expected\n"
                                         "Text: nothing to judge\n"
                                         "Data: failed\n");
    auto const expected = std::vector<SelfCheck> {
        { "No communication errors, failed nothing", true, 1 },
        { "Cursor position -- OK", true, 2 },
        { "result unknown", false, 3 },
        { "Reply Not expected", false, 6 },
    };
    EXPECT_EQ(extractSelfChecks(records), expected);
}

TEST(Transcript, QueriesPairWithTheFirstReadBeforeDone)
{
    auto const records = parseTranscript("Send: <27>[6n\n"  // 1: answered, though Done follows later
                                         "Wait: 1\n"
                                         "Read: <27>[1;1R\n"
                                         "Done: x\n"
                                         "Send: <27>[c\n"   // 5: unanswered, Data is passed over
                                         "Wait: 2\n"
                                         "Data: abc\n"
                                         "Done: y\n"
                                         "Read: late\n"
                                         "Note: between\n"
                                         "Wait: 3\n"        // 11: no Send right before it
                                         "Send: <5>\n"
                                         "Wait: 4\n");      // 13: the transcript ends
    auto const expected = std::vector<UnansweredQuery> {
        { "\x1b[6n", "\x1b[1;1R", 2 },
        { "\x1b[c", "", 6 },
        { "\x05", "", 13 },
    };
    EXPECT_EQ(extractQueries(records), expected);
}

TEST(Transcript, EndMarker)
{
    EXPECT_TRUE(hasEndMarker("Text: That's all, folks!\n"));
    // The exclamation mark is part of the marker.
    EXPECT_FALSE(hasEndMarker("That's all, folks"));
    EXPECT_FALSE(hasEndMarker(""));
}
