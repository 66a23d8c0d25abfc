/*
 * Feeds raw escape sequences through a parser and builder and checks what reaches the handler:
 * parameter values and masks, OSC codes and payloads, APC bodies, DCS data and the instruction
 * count. A test either copies the Sequence out of the handler's callback or compares the
 * recorder's log line by line. Streams far longer than the payload caps check that storage stays
 * bounded while a sequence is open and after it ends. Several cases run both in bulk and byte by
 * byte, since the two ways of parsing must agree.
 */
#include <vtengine/vt/tests/RecordingHandler.h>

#include <support/tests/HeapInUse.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using vtengine::MaxApcBodyLength;
using vtengine::MaxOscPayloadLength;
using vtengine::Sequence;
using vtengine::testing::ParserRig;

namespace
{

// Feeds the input and returns the last sequence the handler saw.
Sequence lastSequence(std::string const& input)
{
    ParserRig rig;
    Sequence last;
    // This replaces the callback the rig installs for itself, so a DCS gets no receiver here and
    // mode switches have no effect. The sequence is copied because the rig is gone when the caller
    // looks at it. Input that dispatches nothing yields a default Sequence.
    rig.recorder.onSequence = [&](Sequence const& sequence) { last = sequence; };
    rig.feed(input);
    return last;
}

// Bit i of each mask belongs to parameter i. A set bit in emptyMask means no digit was given, and
// slots past the last parameter stay set: "5;;7" clears bits 0 and 2, so 0xFFFF becomes 0xFFFA. A
// set bit in subParameterMask means a colon came before that parameter.
struct ParameterCase
{
    std::string input;
    std::vector<uint16_t> values;
    uint16_t subParameterMask;
    uint16_t emptyMask;
};

TEST(SequenceBuilder, Parameters)
{
    // One parameter more than the 16 slots. The last separator is dropped but the digits after it
    // still count, so 16 followed by 17 reads as 1617.
    std::string const seventeen = "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17m";
    std::vector<ParameterCase> const cases {
        { "\x1b[m", {}, 0, 0xFFFF },
        { "\x1b[0J", {}, 0, 0xFFFE }, // count 0, but the 0 was given
        { "\x1b[J", {}, 0, 0xFFFF },
        { "\x1b[99999m", { 65535 }, 0, 0xFFFE },
        { "\x1b[65535;65536;6553m", { 65535, 65535, 6553 }, 0, 0xFFF8 },
        { "\x1b[;5H", { 0, 5 }, 0, 0xFFFD },
        { "\x1b[5;;7H", { 5, 0, 7 }, 0, 0xFFFA },
        { "\x1b[38:2::10:20:30m", { 38, 2, 0, 10, 20, 30 }, 0b111110, 0xFFC4 },
        { "\x1b[4:3;1m", { 4, 3, 1 }, 0b010, 0xFFF8 },
        { seventeen, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1617 }, 0, 0x0000 },
        { "\x1b[1:2:3:4:5:6:7:8:9:10:11:12:13:14:15:16:17m",
          { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1617 }, 0xFFFE, 0x0000 },
        { "\x1bP1;2q", { 1, 2 }, 0, 0xFFFC },
    };
    for (auto const& c: cases)
    {
        auto const sequence = lastSequence(c.input);
        auto const& parameters = sequence.parameters();
        // Only the first count slots are compared. A lone 0 and a missing parameter both give an
        // empty list here, so emptyMask alone tells them apart.
        std::vector<uint16_t> values(parameters.values.begin(), parameters.values.begin() + parameters.count);
        EXPECT_EQ(values, c.values) << vtengine::testing::escapeBytes(c.input);
        EXPECT_EQ(parameters.subParameterMask, c.subParameterMask) << vtengine::testing::escapeBytes(c.input);
        EXPECT_EQ(parameters.emptyMask, c.emptyMask) << vtengine::testing::escapeBytes(c.input);
    }
}

TEST(SequenceBuilder, OscCodeAndPayload)
{
    struct OscCase
    {
        std::string payload;
        uint16_t code;
        // 0 whenever the code is 0, even if it was written out, yet values[0] can still be read
        // and is never marked empty.
        size_t count;
        // What is left after the code and at most one semicolon, so the second semicolon of "8;;"
        // stays. A first byte that is no digit is itself the code, negated in 16 bits: 'L' is 76
        // and gives 65460.
        std::string rest;
    };
    std::vector<OscCase> const cases {
        { "2;title", 2, 1, "title" },
        { "", 0, 0, "" },
        { "0;x", 0, 0, "x" },
        { "8;;https://example.org", 8, 1, ";https://example.org" },
        { "133", 133, 1, "" },
        { ";x", 0, 0, "x" },
        { "Lx", static_cast<uint16_t>(-'L'), 1, "x" },
        { "l;x", static_cast<uint16_t>(-'l'), 1, "x" },
        // A high first byte must not wrap onto a numbered OSC (0xCC as 52, 0xFF as 1).
        { "\xcc;c;YQ==", static_cast<uint16_t>(0x10000 - 0xCC), 1, "c;YQ==" },
        { "\xff", static_cast<uint16_t>(0x10000 - 0xFF), 1, "" },
    };
    for (auto const& c: cases)
    {
        auto const sequence = lastSequence("\x1b]" + c.payload + "\x07");
        EXPECT_EQ(sequence.category(), vtengine::FunctionCategory::OSC);
        EXPECT_EQ(sequence.parameters().values[0], c.code) << c.payload;
        EXPECT_EQ(sequence.parameters().count, c.count) << c.payload;
        EXPECT_FALSE(sequence.parameters().isEmpty(0)) << c.payload;
        EXPECT_EQ(sequence.intermediates(), c.rest) << c.payload;
    }
}

TEST(SequenceBuilder, OscPayloadKeepsItsFirst51199Bytes)
{
    std::string payload = "2;";
    // The repeating alphabet makes a payload that lost bytes at the front differ from one cut at
    // the end.
    for (size_t i = 0; payload.size() < 60000; ++i)
        payload += static_cast<char>('a' + i % 26);
    for (bool const byteWise: { false, true })
    {
        ParserRig rig { byteWise };
        Sequence last;
        rig.recorder.onSequence = [&](Sequence const& sequence) { last = sequence; };
        rig.feed("\x1b]" + payload + "\x1b\\");
        // The cap covers the code and its semicolon too, so two bytes fewer remain for the text.
        EXPECT_EQ(last.intermediates(), payload.substr(2, MaxOscPayloadLength - 2));
    }
}

TEST(SequenceBuilder, ApcBodyLimit)
{
    std::string const body(MaxApcBodyLength, 'G');
    for (bool const byteWise: { false, true })
    {
        ParserRig rig { byteWise };
        rig.feed("\x1b_" + body + "\x1b\\");
        ASSERT_EQ(rig.lines().size(), 2u);
        EXPECT_EQ(rig.lines()[1], "apc:" + body);

        rig.recorder.log.clear();
        // One byte too many, arriving in two fragments: the whole body is dropped with one line.
        rig.feed("\x1b_" + body.substr(0, 100));
        // The first 100 bytes came with the previous fragment, so the x is the first byte over the
        // limit. The 8-bit string terminator 0x9C closes the body.
        rig.feed(body.substr(100) + "x\x9c");
        EXPECT_THAT(rig.lines(),
                    ElementsAre("end", "log:APC body exceeded 51200 bytes and was dropped. Chunked transmission "
                                       "(m=1) is the supported way to send a payload this large."));

        rig.recorder.log.clear();
        // The same rig is used again to show that dropping a body leaves nothing behind for the
        // next one.
        rig.feed("\x1b_Gsmall\x1b\\");
        EXPECT_THAT(rig.lines(), ElementsAre("end", "apc:Gsmall"));
    }
}

// A child can keep a sequence open for ever: the builder's storage must not follow it. (Scaled
// down from a gigabyte; before the limit each of these held the whole stream.)
TEST(SequenceBuilder, HostileStreamsKeepTheBuilderSmall)
{
    constexpr size_t StreamLength = size_t { 1 } << 20;
    std::string const spaces(64 * 1024, ' ');
    std::string const letters(64 * 1024, 'a');
    std::string const zeros(64 * 1024, '0');
    struct HostileCase
    {
        std::string_view name;
        std::string introducer;
        // A reference, so the 64 KiB strings must outlive the cases; a temporary here would
        // dangle.
        std::string const& body;
        std::vector<std::string> expected;
    };
    // Expected once per stream, however many excess bytes follow.
    auto const tooMany = std::string("log:Parser error: Too many intermediate bytes; the sequence is ignored.");
    std::vector<HostileCase> const cases {
        { "ESC intermediates", "\x1b", spaces, { "end", tooMany } },
        { "CSI intermediates", "\x1b[1", spaces, { "end", tooMany } },
        { "DCS intermediates", "\x1bP", spaces, { "end", tooMany } },
        // Capped at 51199 bytes, and released once the OSC is dispatched.
        { "OSC payload", "\x1b]2;", letters, { "end", "seq OSC [2] empty=fffe i=" + std::string(MaxOscPayloadLength - 2, 'a') } },
        // A payload that is all code: taking the code empties it.
        { "OSC code", "\x1b]", zeros, { "end", "seq OSC [] empty=fffe" } },
    };
    for (bool const byteWise: { false, true })
        for (auto const& c: cases)
        {
            ParserRig rig { byteWise };
            rig.feed(c.introducer);
            // Sixteen feeds of 64 KiB with no terminator, about twenty times the OSC cap, so the
            // check below sees the sequence still open.
            for (size_t fed = 0; fed < StreamLength; fed += c.body.size())
                rig.feed(c.body);
            // The string's growth may round the OSC cap up, never towards the stream's length.
            EXPECT_LE(rig.builder.sequence().intermediates().capacity(), 2 * MaxOscPayloadLength) << c.name;
            // CAN ends whatever is open. An OSC is dispatched with what was kept, while the
            // sequences with too many intermediates log nothing further.
            rig.feed("\x18");
            EXPECT_THAT(rig.lines(), ::testing::ElementsAreArray(c.expected)) << c.name;
            EXPECT_LE(rig.builder.sequence().intermediates().capacity(), vtengine::RetainedPayloadCapacity) << c.name;

            // The next sequence is whole again.
            rig.recorder.log.clear();
            // The space before q is a real intermediate. In the expected line one space is that
            // byte and the other separates the fields, so any space left from the stream would
            // show.
            rig.feed("\x1b[1 q");
            EXPECT_THAT(rig.lines(), ElementsAre("end", "seq CSI [1] empty=fffe i=  f=q")) << c.name;
        }
}

// The same kind of streams at 8 MiB each, with the process's heap measured: before the caps each
// of them held the whole stream at least once.
TEST(SequenceBuilder, HostileStreamsKeepTheProcessSmall)
{
    constexpr size_t StreamLength = size_t { 8 } << 20;
    // An eighth of the stream: room for the capped buffers and the log, but not for a copy of the
    // input.
    constexpr size_t Bound = size_t { 1 } << 20;
    std::string const spaces(64 * 1024, ' ');
    std::string const letters(64 * 1024, 'a');
    struct HostileCase
    {
        std::string_view introducer;
        std::string const& body;
    };
    for (auto const& [introducer, body]: std::vector<HostileCase> {
             { "\x1b", spaces }, { "\x1b[1", spaces }, { "\x1bP", spaces }, { "\x1b]2;", letters }, { "\x1b_", letters } })
    {
        auto const label = ::testing::PrintToString(introducer);
        ParserRig rig;
        // Taken after the rig, the label and the input strings exist, so that only memory gained
        // while parsing counts.
        auto const growth = support::testing::HeapGrowth {};
        rig.feed(introducer);
        for (size_t fed = 0; fed < StreamLength; fed += body.size())
            rig.feed(body);
        EXPECT_LT(growth.bytes(), Bound) << label;
        rig.feed("\x18");
        // The log holds the dispatched payload as text, so it is emptied before measuring what
        // remains after the sequence.
        rig.recorder.log.clear();
        EXPECT_LT(growth.bytes(), Bound) << label;
    }
}

TEST(SequenceBuilder, InstructionCounter)
{
    ParserRig rig;
    // Bulk text counts cells (a wide character is 2), single code points 1, a DCS hook 1.
    rig.feed("ab\xe4\xb8\x80\x1bPq\x1b\\");
    EXPECT_EQ(rig.instructions, 5u);
    // With no columns left the same character goes through as a single code point and adds 1
    // instead of 2. The total runs on from 5.
    rig.recorder.columns = 0;
    rig.feed("\xe4\xb8\x80");
    EXPECT_EQ(rig.instructions, 6u);
}

TEST(SequenceBuilder, InstalledExtensionReplacesThePreviousOneWithoutFinalizing)
{
    ParserRig rig;
    rig.feed("\x1bPqab");
    // The rig's callback already installed a receiver at the q, and it holds "ab". Replacing it
    // destroys it unfinalized, which its destructor logs as dropped; "cd" then reaches the new
    // one, finalized by the terminator.
    rig.builder.installExtension(std::make_unique<vtengine::testing::RecordingExtension>(rig.recorder.log));
    rig.feed("cd\x1b\\");
    EXPECT_THAT(rig.lines(), ElementsAre("end", "seq DCS [] empty=ffff f=q", "dcs dropped:ab", "dcs data:cd"));
}

TEST(SequenceBuilder, DcsWithoutExtensionIsDropped)
{
    ParserRig rig;
    // Without the rig's callback nothing installs a receiver, so "ab" has nowhere to go and must
    // not turn up as text. The x after the terminator shows that the parser is back to plain text.
    rig.recorder.onSequence = nullptr;
    rig.feed("\x1bPqab\x1b\\x");
    EXPECT_THAT(rig.lines(), ElementsAre("end", "seq DCS [] empty=ffff f=q", "text:x"));
}

} // namespace
