#include <vtengine/vt/tests/RecordingHandler.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <string_view>
#include <vector>

using vtengine::ParserState;
using vtengine::testing::ParserRig;

namespace
{

constexpr auto UnknownPair = "log:Parser error: Unknown action for state/input pair.";
constexpr auto TooManyIntermediates = "log:Parser error: Too many intermediate bytes; the sequence is ignored.";

struct Case
{
    std::string_view name;
    std::string input;
    std::vector<std::string> expected;
};

// Each case runs through the bulk paths (input in one fragment) and through the byte path.
std::vector<Case> const Cases {
    // CSI
    { "sgr truecolour", "\x1b[38;2;1;2;3m", { "end", "seq CSI [38;2;1;2;3] empty=ffe0 f=m" } },
    { "colon right after CSI ignores the sequence", "\x1b[:3mA", { "end", "text:A" } },
    { "colon sub-parameter", "\x1b[4:3m", { "end", "seq CSI [4:3] empty=fffc f=m" } },
    { "colon right after CSI ignores the sequence, after a leader it does not", "\x1b[:3mA\x1b[?:3mB and some more text",
      { "end", "text:A", "end", "seq CSI leader=? [(0):3] empty=fffd f=m", "text:B and some more text" } },
    { "leader after a parameter ignores the sequence", "\x1b[1?hX", { "end", "text:X" } },
    { "intermediate", "\x1b[1 q", { "end", "seq CSI [1] empty=fffe i=  f=q" } },
    { "four intermediates", "\x1b[1 !\"#q", { "end", "seq CSI [1] empty=fffe i= !\"# f=q" } },
    { "a fifth intermediate invalidates the sequence", "\x1b[1     qx", { "end", TooManyIntermediates, "text:x" } },
    { "private leader", "\x1b[?25h", { "end", "seq CSI leader=? [25] empty=fffe f=h" } },
    { "control inside CSI executes", "\x1b[1\n2H", { "end", "exec 0a", "seq CSI [12] empty=fffe f=H" } },
    { "ESC restarts a sequence", "\x1b[1\x1b[2J", { "end", "seq CSI [2] empty=fffe f=J" } },
    { "high byte inside CSI is one error", "\x1b[1\xc3\xa9\xff" "2m",
      { "end", UnknownPair, "seq CSI [12] empty=fffe f=m" } },
    { "8-bit CSI", "\x9b" "2J", { "end", "seq CSI [2] empty=fffe f=J" } },
    // Long enough for the parameters to be read as one block on the bulk path.
    { "parameters of one to nine digits saturate",
      "\x1b[1;22;333;4444;55555;666666m and some text",
      { "end", "seq CSI [1;22;333;4444;55555;65535] empty=ffc0 f=m", "text: and some text" } },
    { "eight and more digits with leading zeros", "\x1b[00000001;000000002m then \x1b[000000003m text after it",
      { "end", "seq CSI [1;2] empty=fffc f=m", "text: then ", "end", "seq CSI [3] empty=fffe f=m", "text: text after it" } },
    { "empty parameters and sub-parameters", "\x1b[;4:3::;m and then some text",
      { "end", "seq CSI [(0);4:3:(0):(0);(0)] empty=fff9 f=m", "text: and then some text" } },
    { "fifteen separators fill one block, sixteen bytes do not", "\x1b[;;;;;;;;;;;;;;;m\x1b[;;;;;;;;;;;;;;;5m some text",
      { "end", "seq CSI [(0);(0);(0);(0);(0);(0);(0);(0);(0);(0);(0);(0);(0);(0);(0);(0)] empty=ffff f=m", "end",
        "seq CSI [(0);(0);(0);(0);(0);(0);(0);(0);(0);(0);(0);(0);(0);(0);(0);5] empty=7fff f=m", "text: some text" } },
    { "parameters running past one block", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18m text",
      { "end", "seq CSI [1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;65535] empty=0000 f=m", "text: text" } },
    { "parameters ended by an intermediate, a leader and a control",
      "\x1b[12;3 q\x1b[4;5?hx\x1b[6;7\n8H and some text",
      { "end", "seq CSI [12;3] empty=fffc i=  f=q", "end", "text:x", "end", "exec 0a", "seq CSI [6;78] empty=fffc f=H",
        "text: and some text" } },
    { "private leader and parameters", "\x1b[?1049;2004h and some more text",
      { "end", "seq CSI leader=? [1049;2004] empty=fffc f=h", "text: and some more text" } },
    { "0x9B inside UTF-8 is a continuation byte", "\xc2\x9b", { "text:\\u{9b}" } },

    // ESC
    { "ESC dispatch", "\x1b" "7\x1b(0", { "end", "seq ESC [] empty=ffff f=7", "end", "seq ESC [] empty=ffff i=( f=0" } },
    { "high bytes after ESC are one error", "\x1b\xc3\xa9x", { "end", UnknownPair, "seq ESC [] empty=ffff f=x" } },
    { "ESC with five intermediates is one error", "\x1b(((((0x", { "end", TooManyIntermediates, "text:x" } },
    { "ST from ground does nothing", "a\x1b\\b", { "text:a", "end", "text:b" } },

    // Text
    { "controls between text", "ab\r\ncd", { "text:ab", "exec 0d", "exec 0a", "text:cd" } },
    { "line ends after sequences", "\x1b[m\r\n\r\rx\n\r\x1b[m\r",
      { "end", "seq CSI [] empty=ffff f=m", "exec 0d", "exec 0a", "exec 0d", "exec 0d", "text:x", "exec 0a", "exec 0d",
        "end", "seq CSI [] empty=ffff f=m", "exec 0d" } },
    { "DEL is printed", "a\x7f" "b", { "text:a\\u{7f}b" } },
    { "UTF-8", "\xe2\x82\xac\xf0\x9f\x98\x80", { "text:\\u{20ac}\\u{1f600}" } },
    { "stray continuation byte", "a\xbf" "b", { "text:a\\u{fffd}b" } },
    { "byte that can never start UTF-8", "\xff\xfe", { "text:\\u{fffd}\\u{fffd}" } },
    { "ASCII ends a truncated sequence", "\xc3\x41", { "text:\\u{fffd}A" } },
    { "ASCII ends a truncated three-byte sequence", "\xe2\x82\x41", { "text:\\u{fffd}A" } },
    { "lead byte restarts a sequence", "\xc3\xc3\xa9", { "text:\\u{fffd}\\u{e9}" } },
    { "0xFF ends a sequence and is invalid itself", "\xc3\xff", { "text:\\u{fffd}\\u{fffd}" } },
    { "C1 control that breaks a sequence still acts", "\xe0\x9b" "2J", { "text:\\u{fffd}", "end", "seq CSI [2] empty=fffe f=J" } },
    { "control inside a UTF-8 sequence ends it", "\xc3\n\xa9", { "text:\\u{fffd}", "exec 0a", "text:\\u{fffd}" } },
    { "ESC inside a UTF-8 sequence ends it", "\xe2\x82\x1b[m\xac", { "text:\\u{fffd}", "end", "seq CSI [] empty=ffff f=m", "text:\\u{fffd}" } },
    { "CAN inside a UTF-8 sequence ends it", "\xe2\x18\xa2\xac", { "text:\\u{fffd}", "end", "text:\\u{fffd}\\u{fffd}" } },
    { "C1 after text", "a\x84" "b", { "text:a", "end", "seq ESC [] empty=ffff f=D", "text:b" } },
    { "CAN and SUB in ground", "a\x18" "b\x1a" "c", { "text:a", "end", "text:b", "end", "text:c" } },

    // OSC
    { "OSC ended by BEL", "\x1b]2;title\x07", { "end", "seq OSC [2] empty=fffe i=title" } },
    { "OSC ended by ESC \\", "\x1b]2;title\x1b\\x", { "end", "seq OSC [2] empty=fffe i=title", "text:x" } },
    { "OSC keeps U+201C; 0x9C outside UTF-8 ends it", "\x1b]2;a\xe2\x80\x9c" "b\x9c",
      { "end", "seq OSC [2] empty=fffe i=a\\xe2\\x80\\x9cb" } },
    { "8-bit OSC", "\x9d" "0;t\x9c", { "end", "seq OSC [] empty=fffe i=t" } },
    { "CAN dispatches the OSC collected so far", "\x1b]0;ti\x18tle", { "end", "seq OSC [] empty=fffe i=ti", "text:tle" } },
    { "controls inside OSC are ignored", "\x1b]2;a\nb\x07", { "end", "seq OSC [2] empty=fffe i=ab" } },
    { "OSC starting with a letter", "\x1b]Lx\x07", { "end", "seq OSC [65460] empty=fffe i=x" } },
    { "OSC 0xCC is not OSC 52", "\x1b]\xcc;c;YQ==\x07", { "end", "seq OSC [65332] empty=fffe i=c;YQ==" } },
    { "OSC 0xFF is not OSC 1", "\x1b]\xff\x07", { "end", "seq OSC [65281] empty=fffe" } },
    { "OSC code wraps modulo 65536", "\x1b]65538;x\x07", { "end", "seq OSC [2] empty=fffe i=x" } },

    // DCS
    { "DCS hook, data and ST", "\x1bP1;2|abc\x1b\\", { "end", "seq DCS [1;2] empty=fffc f=|", "dcs data:abc" } },
    { "8-bit DCS and ST", "\x90q#1\x9c", { "end", "seq DCS [] empty=ffff f=q", "dcs data:#1" } },
    { "CAN finalizes a DCS like ST", "\x1bPqab\x18" "c", { "end", "seq DCS [] empty=ffff f=q", "dcs data:ab", "text:c" } },
    { "SUB finalizes a DCS like ST", "\x1bPqab\x1a", { "end", "seq DCS [] empty=ffff f=q", "dcs data:ab" } },
    { "controls are DCS data", "\x1bPqa\r\nb\x1b\\", { "end", "seq DCS [] empty=ffff f=q", "dcs data:a\\x0d\\x0ab" } },
    { "high bytes inside DCS data are one error", "\x1bPqa\xff\xfe" "b\x1b\\",
      { "end", "seq DCS [] empty=ffff f=q", UnknownPair, "dcs data:ab" } },
    { "DCS leader and intermediate", "\x1bP>1$q\x1b\\", { "end", "seq DCS leader=> [1] empty=fffe i=$ f=q", "dcs data:" } },
    { "controls inside DCS parameters execute", "\x1bP1\n2q\x1b\\",
      { "end", "exec 0a", "seq DCS [12] empty=fffe f=q", "dcs data:" } },
    { "digit after a DCS intermediate is an error", "\x1bP$1q\x1b\\",
      { "end", UnknownPair, "seq DCS [] empty=ffff i=$ f=q", "dcs data:" } },
    { "DCS with five intermediates hooks nothing", "\x1bP$$$$$qab\x1b\\x", { "end", TooManyIntermediates, "text:x" } },
    { "ignored DCS drops everything", "\x1bP1:2qab\xff\x1b\\x", { "end", "text:x" } },

    // APC, PM, SOS
    { "APC ended by ST", "\x1b_Gab\x1b\\", { "end", "apc:Gab" } },
    { "APC ended by BEL", "\x1b_Gx\x07", { "end", "apc:Gx" } },
    { "APC keeps U+201C", "\x1b_Ga\xe2\x80\x9c\x9c", { "end", "apc:Ga\\xe2\\x80\\x9c" } },
    { "control inside APC is one error", "\x1b_a\n\rb\x1b\\", { "end", UnknownPair, "apc:ab" } },
    { "PM ended by BEL", "\x1b^pm\x07z", { "end", "text:z" } },
    { "SOS: BEL ignored, printable bytes one error", "\x1bXab\x07" "c\x1b\\d", { "end", UnknownPair, "text:d" } },

    // REP reads the last printed code point; leaving ground forgets it.
    { "REP after ASCII", "ab\x1b[3b", { "text:ab", "end", "seq CSI [3] empty=fffe f=b", "rep U+0062" } },
    { "REP after non-ASCII text", "a\xc3\xa9\x1b[b", { "text:a\\u{e9}", "end", "seq CSI [] empty=ffff f=b", "rep U+00E9" } },
    { "REP after a control", "\xe4\xb8\x80\n\x1b[b", { "text:\\u{4e00}", "exec 0a", "end", "seq CSI [] empty=ffff f=b", "rep U+4E00" } },
    { "REP after another sequence", "a\x1b[m\x1b[b",
      { "text:a", "end", "seq CSI [] empty=ffff f=m", "end", "seq CSI [] empty=ffff f=b", "rep U+0000" } },

    // VT52
    { "VT52 mode",
      "\x1b[?2l\x1bY\x20\x21\x1bY\x05\x30\x1b(Bx\x1b" "A\x1b<\x1b[m",
      { "end", "seq CSI leader=? [2] empty=fffe f=l", "seq VT52 [1;2] empty=fffc f=Y", "seq VT52 [1;17] empty=fffc f=Y",
        "text:x", "seq VT52 [] empty=ffff f=A", "seq VT52 [] empty=ffff f=<", "end", "seq CSI [] empty=ffff f=m" } },
};

TEST(Parser, CasesGiveTheExpectedCallsOnBothPaths)
{
    for (bool const byteWise: { false, true })
        for (auto const& c: Cases)
        {
            ParserRig rig { byteWise };
            rig.feed(c.input);
            EXPECT_THAT(rig.lines(), ::testing::ElementsAreArray(c.expected))
                << c.name << (byteWise ? " (byte path)" : " (bulk paths)");
            EXPECT_EQ(rig.parser.state(), ParserState::Ground) << c.name;
        }
}

TEST(Parser, ParametersSplitAtAnyByteGiveTheSameCalls)
{
    std::string const input = "\x1b[38;5;196mab\x1b[?25;1:2:3;;65536Hcd\x1b[12345678;9;10mef\x1b[K" + std::string(30, 'z');
    ParserRig reference { true };
    reference.feed(input);
    for (size_t split = 0; split <= input.size(); ++split)
    {
        ParserRig rig;
        rig.feed(std::string_view(input).substr(0, split));
        rig.feed(std::string_view(input).substr(split));
        EXPECT_EQ(rig.lines(), reference.lines()) << "split at " << split;
    }
}

TEST(Parser, UTF8SplitAcrossFragmentsPrintsOneCodepoint)
{
    for (bool const byteWise: { false, true })
    {
        ParserRig rig { byteWise };
        rig.feed("x\xe2\x82");
        rig.feed("\xac" "y");
        EXPECT_THAT(rig.lines(), ::testing::ElementsAre("text:x\\u{20ac}y"));
    }
}

TEST(Parser, BulkTextHonoursTheColumnLimit)
{
    ParserRig rig;
    rig.recorder.columns = 3;
    rig.feed("abcdefg\nab\xe4\xb8\x80" "c");
    EXPECT_THAT(rig.lines(), ::testing::ElementsAre("text:abcdefg", "exec 0a", "text:ab\\u{4e00}c"));
    EXPECT_THAT(rig.recorder.runs, ::testing::ElementsAre("abc/3", "def/3", "g/1", "ab/2", "\xe4\xb8\x80" "c/3"));
    EXPECT_EQ(rig.instructions, 12u);
}

TEST(Parser, TextRunsTellWhatTheScannerFound)
{
    // Each input's first run, at most `columns` cells, with more text after a line feed in the
    // fragment or without. No word of other text in them has ASCII enough after it to share a run
    // with it.
    struct Case
    {
        std::string_view name;
        std::string_view input;
        size_t columns;
        vtengine::TextFacts facts;
    };
    static constexpr Case Cases[] {
        // Printable ASCII: without DEL its characters are simple ones; DEL leaves the run to the
        // scanner, which finds the same and looks for DEL.
        { "ASCII", "abc\n", 80, { U'c', 1, true } },
        { "ASCII to the fragment end", "abcdefghijklmnopqrstu", 80, { U'u', 1, true } },
        { "ASCII with DEL", "ab\x7f" "cd\n", 80, { U'd', 0, false } },
        { "ASCII with DEL after a block", "abcdefghijklmnopqrst\x7f" "cd\n", 80, { U'd', 0, false } },
        { "DEL first", "\x7f" "abc\n", 80, { U'c', 0, false } },
        { "a Latin letter and an ideograph", "a\xc3\xa9\xe6\x97\xa5\n", 80, { U'\u65e5', 2, true } },
        { "cut by the column limit", "\xc3\xa9" "a\xc3\xa9" "bcdefghijk\x7f\n", 10, { U'h', 1, true } },
        { "DEL at the column limit", "\xc3\xa9" "a\xc3\xa9" "bcdefg\x7f" "a\n", 10, { 0x7F, 0, false } },
        { "an emoji", "x\xf0\x9f\x98\x80\n", 80, { U'\U0001F600', 2, true } },
        { "DEL amid other text", "\xc3\xa9\x7f\xc3\xa9" "a\n", 80, { U'a', 0, false } },
        { "a combining mark", "ae\xcc\x81\n", 80, { U'\u0301', 0, false } },
        { "a zero-width joiner", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7\n", 80, { U'\U0001F467', 0, false } },
    };
    for (auto const& c: Cases)
        for (auto const after: { std::string_view(), std::string_view("\n\xc3\xa9" "0123456789abcdefghijklmnop") })
        {
            ParserRig rig;
            rig.recorder.columns = c.columns;
            rig.feed(std::string(c.input) + std::string(after));
            ASSERT_FALSE(rig.recorder.facts.empty()) << c.name;
            auto const& facts = rig.recorder.facts.front();
            EXPECT_EQ(facts.lastCodepoint, c.facts.lastCodepoint) << c.name;
            EXPECT_EQ(facts.lastWidth, c.facts.lastWidth) << c.name;
            EXPECT_EQ(facts.simpleCharacters, c.facts.simpleCharacters) << c.name;
        }
}

TEST(Parser, RunAfterAControlStartsAFreshCluster)
{
    // The first fragment ends with '#' in progress; the ASCII run up to the line feed closes that
    // cluster, so the emoji presentation selector after it widens nothing.
    ParserRig rig;
    rig.feed("a#");
    rig.feed("x\n\xef\xb8\x8f");
    EXPECT_THAT(rig.recorder.runs, ::testing::ElementsAre("a#/2", "x/1", "\xef\xb8\x8f/0"));
}

TEST(Parser, RunThatEndsAtTheFragmentEndOrTheLimitKeepsItsLastByteInProgress)
{
    // '#' ends a run where the fragment ends or the column limit cuts it; the emoji presentation
    // selector that comes next still joins it and widens the cluster, as in one unbroken run.
    auto const cells = [](ParserRig& rig) {
        size_t total = 0;
        for (auto const& run: rig.recorder.runs)
            total += std::stoul(run.substr(run.rfind('/') + 1));
        return total;
    };
    ParserRig whole;
    whole.feed("a#\xef\xb8\x8f");
    ASSERT_GT(cells(whole), 2u) << "the selector widens '#'";

    ParserRig split;
    split.feed("a#");
    split.feed("\xef\xb8\x8f");
    EXPECT_EQ(split.recorder.runs.size(), 2u);
    EXPECT_EQ(cells(split), cells(whole));

    ParserRig limited;
    size_t const answers[] { 2, 80 };
    size_t call = 0;
    limited.recorder.columnSource = [&] { return call < std::size(answers) ? answers[call++] : 80; };
    limited.feed("a#\xef\xb8\x8f");
    EXPECT_EQ(limited.recorder.runs.size(), 2u);
    EXPECT_EQ(cells(limited), cells(whole));

    // The same where the ASCII after a word of other text shares the word's run.
    ParserRig wholeAfterWord;
    wholeAfterWord.feed("x\xe2\x80\xa6 ab#\xef\xb8\x8f");
    ParserRig splitAfterWord;
    splitAfterWord.feed("x\xe2\x80\xa6 ab#");
    splitAfterWord.feed("\xef\xb8\x8f");
    EXPECT_EQ(splitAfterWord.recorder.runs.front(), "x\xe2\x80\xa6 ab#/6");
    EXPECT_EQ(cells(splitAfterWord), cells(wholeAfterWord));

    // A sequence in between ends the cluster.
    ParserRig apart;
    apart.feed("a#");
    apart.feed("\x1b[m\xef\xb8\x8f");
    EXPECT_THAT(apart.recorder.runs, ::testing::ElementsAre("a#/2", "\xef\xb8\x8f/0"));
}

TEST(Parser, ShortWordsAmidASCIIShareOneRunWithItUnlessSomethingJoinsThem)
{
    // A word of one to four code points that are clusters of their own, with ASCII on both sides,
    // is one run with the ASCII before it and the ASCII after it up to a control; whatever may join
    // it (a mark, a joiner, a selector after it, a joiner before it in the fragment before) leaves
    // the text to the scanner, which measures the cluster whole.
    struct Case
    {
        std::string_view name;
        std::vector<std::string_view> fragments;
        size_t columns;
        std::vector<std::string> runs;
    };
    Case const cases[] {
        { "a symbol", { "ab \xe2\x80\xa6 cd\n" }, 80, { "ab \xe2\x80\xa6 cd/7" } },
        { "two ideographs", { "ab \xe6\x97\xa5\xe6\x9c\xac xy\n" }, 80, { "ab \xe6\x97\xa5\xe6\x9c\xac xy/10" } },
        { "a word first", { "\xc3\xa9\xce\xbb abc\n" }, 80, { "\xc3\xa9\xce\xbb abc/6" } },
        // More text of other kinds after the ASCII: that ASCII starts the next step, which looks at
        // the next word.
        { "two words", { "ab \xe2\x80\xa6 cd \xc3\xa9 xy\n" }, 80, { "ab \xe2\x80\xa6/4", " cd \xc3\xa9 xy/8" } },
        { "a combining mark after it", { "ab \xc3\xa9\xcc\x81 cd\n" }, 80, { "ab \xc3\xa9\xcc\x81 cd/7" } },
        { "a joiner after it", { "a \xe2\x9c\x93\xe2\x80\x8d\xe2\x9c\x93 cd\n" }, 80, { "a \xe2\x9c\x93\xe2\x80\x8d\xe2\x9c\x93 cd/7" } },
        { "an emoji selector after it", { "a \xe2\x9d\xa4\xef\xb8\x8f cd\n" }, 80, { "a \xe2\x9d\xa4\xef\xb8\x8f cd/7" } },
        { "a prepended sign, which the ASCII after it joins", { "ab \xd8\x80" "abcd\n" }, 80, { "ab \xd8\x80" "abcd/8" } },
        { "a flag", { "ab \xf0\x9f\x87\xa9\xf0\x9f\x87\xaa cd\n" }, 80, { "ab \xf0\x9f\x87\xa9\xf0\x9f\x87\xaa cd/8" } },
        { "too little ASCII after it", { "a \xe2\x9c\x93 c\xe2\x9c\x93\n" }, 80, { "a \xe2\x9c\x93 c\xe2\x9c\x93/6" } },
        { "a joiner before it, in the fragment before",
          { "\xf0\x9f\x91\xa9\xe2\x80\x8d", "\xf0\x9f\x91\xa7    \n" },
          80,
          { "\xf0\x9f\x91\xa9\xe2\x80\x8d/2", "\xf0\x9f\x91\xa7    /4" } },
        { "a word after a sequence", { "\x1b[m\xc3\xa9 abcd\n" }, 80, { "\xc3\xa9 abcd/6" } },
        { "a joiner, a sequence and a word",
          { "\xf0\x9f\x91\xa9\xe2\x80\x8d", "\x1b[m\xf0\x9f\x91\xa7    \n" },
          80,
          { "\xf0\x9f\x91\xa9\xe2\x80\x8d/2", "\xf0\x9f\x91\xa7    /6" } },
        { "cut across fragments", { "ab \xe2\x80", "\xa6 cd\n" }, 80, { "ab /3", " cd/3" } },
        // The wide character does not fit after "abc"; the next run starts with it, which the
        // scanner takes.
        { "a wide one at the limit", { "abc\xe6\x97\xa5 xyzw\n" }, 4, { "abc/3", "\xe6\x97\xa5 x/4", "yzw/3" } },
        { "a wide one that fills the limit", { "ab\xe6\x97\xa5 xyzw\n" }, 4, { "ab\xe6\x97\xa5/4", " xyz/4", "w/1" } },
        // The ASCII after the word up to the limit, the rest in the next run.
        { "the limit after the word", { "ab\xc3\xa9 xyzw\n" }, 5, { "ab\xc3\xa9 x/5", "yzw/3" } },
    };
    // Each case alone, where the fragment ends a few bytes after the word, and with a line after it
    // in the same fragment.
    std::string_view const nextLine = "0123456789abcdef\n";
    for (auto const& c: cases)
        for (auto const withNextLine: { false, true })
        {
            ParserRig rig;
            rig.recorder.columns = c.columns;
            auto expected = c.runs;
            std::string whole;
            for (size_t i = 0; i < c.fragments.size(); ++i)
            {
                auto fragment = std::string(c.fragments[i]);
                if (withNextLine && i + 1 == c.fragments.size())
                {
                    fragment += nextLine;
                    for (size_t k = 0; k + 1 < nextLine.size(); k += c.columns)
                        expected.push_back(fmt::format("{}/{}", nextLine.substr(k, std::min(c.columns, nextLine.size() - 1 - k)),
                                                       std::min(c.columns, nextLine.size() - 1 - k)));
                }
                rig.feed(fragment);
                whole += fragment;
            }
            EXPECT_EQ(rig.recorder.runs, expected) << c.name << (withNextLine ? ", with a line after it" : "");
            ParserRig byteWise { true };
            byteWise.feed(whole);
            EXPECT_EQ(rig.lines(), byteWise.lines()) << c.name;
        }

    // The facts of the run's last character: the word's where a control follows it, else the
    // ASCII's. Where the word takes no scanner, also where it starts in the run and its bytes, and
    // then the word's last character instead; REP still repeats the run's.
    ParserRig rig;
    rig.feed("ab \xe6\x97\xa5\xe2\x80\xa6\r\n\xe6\x97\xa5 cd\n");
    ASSERT_EQ(rig.recorder.facts.size(), 2u);
    EXPECT_EQ(rig.recorder.facts[0], (vtengine::TextFacts { U'\u2026', 1, true }));
    EXPECT_EQ(rig.recorder.facts[1], (vtengine::TextFacts { U'd', 1, true }));
    ParserRig told;
    told.feed("ab \xe6\x97\xa5\xe2\x80\xa6 cd\r\n\x1b[m\xc3\xa9 abcd\r\n\x1b[m\xc3\xa9\r\nabcd\n");
    ASSERT_EQ(told.recorder.facts.size(), 4u);
    EXPECT_EQ(told.recorder.facts[0], (vtengine::TextFacts { U'\u2026', 1, true, 3, 6 }));
    EXPECT_EQ(told.recorder.facts[1], (vtengine::TextFacts { U'\u00e9', 1, true, 0, 2 }));
    EXPECT_EQ(told.recorder.facts[2], (vtengine::TextFacts { U'\u00e9', 1, true, 0, 2 }));
    told.feed("ab \xe6\x97\xa5 cd\x1b[b\x1b[m\xe6\x97\xa5\x1b[b");
    EXPECT_THAT(told.lines(), ::testing::Contains("rep U+0064"));
    EXPECT_EQ(told.lines().back(), "rep U+65E5");
}

TEST(Parser, ASCIIAtTheLastColumnTakesOneCodepointThenRunsGoOn)
{
    // The column query answers 2, then 0 for the last column and the wrap, then 2 again.
    ParserRig rig;
    size_t const answers[] { 2, 0, 0, 2, 0, 0, 2 };
    size_t call = 0;
    rig.recorder.columnSource = [&] { return call < std::size(answers) ? answers[call++] : 2; };
    rig.feed("abcdefghi\r");
    EXPECT_THAT(rig.lines(), ::testing::ElementsAre("text:abcdefghi", "exec 0d"));
    EXPECT_THAT(rig.recorder.runs, ::testing::ElementsAre("ab/2", "ef/2", "i/1"));
    EXPECT_EQ(rig.instructions, 9u);
}

TEST(Parser, NoColumnsLeftFallsBackToTheBytePath)
{
    ParserRig rig;
    rig.recorder.columns = 0;
    rig.feed("ab\xe4\xb8\x80");
    EXPECT_THAT(rig.lines(), ::testing::ElementsAre("text:ab\\u{4e00}"));
    EXPECT_TRUE(rig.recorder.runs.empty());
    EXPECT_EQ(rig.instructions, 3u);
}

TEST(Parser, LongIgnoredStringCostsOneDiagnostic)
{
    for (bool const byteWise: { false, true })
    {
        ParserRig rig { byteWise };
        rig.feed("\x1bX" + std::string(100000, 'a') + "\x1b\\" + "\x1bPqa" + std::string(5000, '\x80') + "\x9c");
        EXPECT_THAT(rig.lines(), ::testing::ElementsAre("end", UnknownPair, "end", "seq DCS [] empty=ffff f=q", UnknownPair,
                                                        "dcs data:a"));
    }
}

TEST(Parser, ActionCanEndThePassAfterTheCurrentByte)
{
    for (bool const byteWise: { false, true })
    {
        ParserRig rig { byteWise };
        rig.recorder.onControlCode = [&](char) { rig.parser.setFragmentEnd(rig.parser.fragmentBegin()); };
        EXPECT_EQ(rig.parser.parseFragment("ab\r\ncd"), 3u);
        EXPECT_THAT(rig.lines(), ::testing::ElementsAre("text:ab", "exec 0d"));
        // CR LF after a sequence, where the LF would otherwise go with its CR.
        EXPECT_EQ(rig.parser.parseFragment("\x1b[m\r\ncd"), 4u);
        EXPECT_THAT(rig.lines(), ::testing::ElementsAre("text:ab", "exec 0d", "end", "seq CSI [] empty=ffff f=m", "exec 0d"));

        rig.recorder.onControlCode = nullptr;
        rig.recorder.onSequence = [&](vtengine::Sequence const&) {
            rig.parser.setFragmentEnd(rig.parser.fragmentBegin());
        };
        EXPECT_EQ(rig.parser.parseFragment("\x1b[5nXY"), 4u);
    }
}

TEST(Parser, HookedExtensionReceivesPayloadRunsAndIsFinalizedOnce)
{
    ParserRig rig;
    rig.feed("\x1bPq");
    ASSERT_NE(rig.builder.hookedExtension(), nullptr);
    rig.feed("#0;2;0;0;0");
    rig.feed("#0!10~\x1b\\");
    EXPECT_EQ(rig.builder.hookedExtension(), nullptr);
    EXPECT_THAT(rig.lines(),
                ::testing::ElementsAre("end", "seq DCS [] empty=ffff f=q", "dcs data:#0;2;0;0;0#0!10~"));
}

} // namespace

namespace
{

TEST(Parser, TextFedBackDuringAPassLeavesTheOuterPassIntact)
{
    for (bool const byteWise: { false, true })
    {
        ParserRig rig { byteWise };
        std::string const inner = "(inner)";
        rig.recorder.onControlCode = [&](char code) {
            if (code == '\x05')
            {
                EXPECT_EQ(rig.parser.parseFragment(inner), inner.size());
            }
        };
        std::string const outer = "a\x05" "bc";
        EXPECT_EQ(rig.parser.parseFragment(outer), outer.size());
        EXPECT_THAT(rig.lines(), ::testing::ElementsAre("text:a", "exec 05", "text:(inner)bc"));
    }
}

// A sequence's handler may run a pass that ends inside a sequence or a UTF-8 character: the
// bytes after the sequence go on from the state that pass left, as they do after a macro run
// between two passes, on either road and however the input is split. Each inner pass here
// leaves an open CSI or UTF-8 sequence that the outer bytes complete.
TEST(Parser, BytesAfterASequenceGoOnFromTheStateAPassInsideItsHandlerLeft)
{
    struct Case
    {
        std::string_view name;
        std::string_view inner;
        std::string_view outer;
        std::vector<std::string> expected;
    };
    std::vector<Case> const cases {
        { "CSI", "\x1b[", "\x1b[5n1mB", { "end", "seq CSI [5] empty=fffe f=n", "end", "seq CSI [1] empty=fffe f=m", "text:B" } },
        { "CSI, UTF-8 left open", "\xe2\x82", "\x1b[5n\xac" "B", { "end", "seq CSI [5] empty=fffe f=n", "text:\\u{20ac}B" } },
        { "ESC", "\x1b[", "\x1b" "71mB", { "end", "seq ESC [] empty=ffff f=7", "end", "seq CSI [1] empty=fffe f=m", "text:B" } },
        { "OSC, BEL", "\x1b[", "\x1b]2;t\x07" "1mB",
          { "end", "seq OSC [2] empty=fffe i=t", "end", "seq CSI [1] empty=fffe f=m", "text:B" } },
        { "OSC, 8-bit ST", "\x1b[", "\x1b]2;t\x9c" "1mB",
          { "end", "seq OSC [2] empty=fffe i=t", "end", "seq CSI [1] empty=fffe f=m", "text:B" } },
    };
    for (auto const& c: cases)
        for (bool const byteWise: { false, true })
            for (bool const byteByByte: { false, true })
            {
                ParserRig rig { byteWise };
                bool fed = false;
                rig.recorder.onSequence = [&](vtengine::Sequence const&) {
                    if (!std::exchange(fed, true))
                        rig.parser.parseFragment(c.inner);
                };
                if (byteByByte)
                    for (char const byte: c.outer)
                        rig.feed(std::string_view(&byte, 1));
                else
                    rig.feed(c.outer);
                auto const road = fmt::format("{}, {}, {}", c.name, byteWise ? "byte-wise" : "bulk", byteByByte ? "byte by byte" : "whole");
                EXPECT_THAT(rig.lines(), ::testing::ElementsAreArray(c.expected)) << road;
                EXPECT_EQ(rig.parser.state(), ParserState::Ground) << road;
            }
}

} // namespace
