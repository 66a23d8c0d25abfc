/*
 * Checks the capability table and the replies built from it. StaticDatabase is looked up by
 * terminfo name or by two-letter code, or printed whole as terminfo source, and
 * answerCapabilityQuery turns one lookup into an XTGETTCAP reply with name and value in
 * hexadecimal. The first tests pin exact values and reply bytes, LivePageSize shows what changes
 * when just the lookup by code is overridden, and the last test feeds in random names to confirm
 * that replies stay well formed.
 */
#include <vtengine/vt/Capabilities.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include <random>
#include <regex>
#include <sstream>

using namespace vtengine::capabilities;

namespace
{

// A database that reports a live page size through the lookup by code only, as the screen does.
class LivePageSize: public StaticDatabase
{
  public:
    using StaticDatabase::numericCapability;
    // Declaring this overload hides the inherited ones for calls on this type; the
    // using-declaration above keeps the lookup by name reachable.
    [[nodiscard]] int32_t numericCapability(Code code) const override
    {
        // The parameter hides the function that is also called code, so the call has to be fully
        // qualified.
        if (code == vtengine::capabilities::code("co"))
            return 132;
        if (code == vtengine::capabilities::code("li"))
            return 50;
        return StaticDatabase::numericCapability(code);
    }
};

// getline drops the newline and gives no extra empty entry after a final one, so the size of the
// result is the number of text lines.
std::vector<std::string> lines(std::string const& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

} // namespace

TEST(Capabilities, Lookups)
{
    StaticDatabase const database;
    EXPECT_EQ(database.numericCapability("cols"), 80);
    EXPECT_EQ(database.numericCapability("co"), 80);
    // Case matters: Co is 256 while co is 80.
    EXPECT_EQ(database.numericCapability("Co"), 256);
    EXPECT_EQ(database.numericCapability(code("li")), 24);
    // Names must match exactly; the trailing space is not trimmed, so this counts as unknown.
    EXPECT_EQ(database.numericCapability("lines "), AbsentNumber);
    EXPECT_TRUE(database.booleanCapability("bce"));
    EXPECT_TRUE(database.booleanCapability("ut"));
    EXPECT_TRUE(database.booleanCapability(code("NP")));
    // cols exists but is numeric, and a boolean lookup answers false instead of treating 80 as
    // true.
    EXPECT_FALSE(database.booleanCapability("cols"));
    EXPECT_EQ(database.stringCapability("TN"), "xterm-256color");
    EXPECT_EQ(database.stringCapability(""), "xterm-256color"); // the TN row has no name
    EXPECT_EQ(database.stringCapability("cup"), "\x1b[%i%p1%d;%p2%dH");
    EXPECT_EQ(database.stringCapability("cm"), "\x1b[%i%p1%d;%p2%dH");
    EXPECT_EQ(database.stringCapability(code("k;")), "\x1b[21~");
    EXPECT_EQ(database.stringCapability("bel"), "^G");
    EXPECT_EQ(database.stringCapability("acsc"), "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~");
    // The literal is split because a hexadecimal escape swallows each hex digit after it: written
    // together, \x1bc would be one escape and not ESC followed by the letter c.
    EXPECT_EQ(database.stringCapability("rs1"), "\x1b]\x1b\\\x1b" "c");
    EXPECT_EQ(database.stringCapability("setrgbf"), "\x1b[38:2:%p1%d:%p2%d:%p3%dm");
    // Code 0 finds the first row without a code.
    EXPECT_EQ(database.stringCapability(Code {}), "\x1b[?2026%?%p1%{1}%-%tl%eh");
    EXPECT_EQ(database.stringCapability("nope"), "");

    EXPECT_EQ(database.codeFromName("cols"), code("co"));
    EXPECT_EQ(database.codeFromName("am"), code("am"));
    EXPECT_EQ(database.codeFromName("kf10"), code("k;"));
    // A known name without a code gives Code {}, which callers can tell from the nullopt of an
    // unknown name.
    EXPECT_EQ(database.codeFromName("Sync"), Code {});
    EXPECT_EQ(database.codeFromName("co"), std::nullopt); // names only
    EXPECT_EQ(database.codeFromName("nope"), std::nullopt);
}

TEST(Capabilities, XtGetTcapAnswers)
{
    StaticDatabase const database;
    struct Case
    {
        std::string_view name;
        std::string_view reply;
    };
    // The reply repeats the name that was asked for, so Co and colors differ in the name part but
    // both carry 323536, the digits "256". A boolean such as am has no equals sign at all. The
    // value of bel is the two characters ^ and G, hence 5E47 and not 07. The last name holds a
    // zero byte, so its length is given explicitly.
    for (auto const& [name, reply]: {
             Case { "Co", "\x1bP1+r436F=323536\x1b\\" },
             Case { "colors", "\x1bP1+r636F6C6F7273=323536\x1b\\" },
             Case { "TN", "\x1bP1+r544E=787465726D2D323536636F6C6F72\x1b\\" },
             Case { "am", "\x1bP1+r616D\x1b\\" },
             Case { "kbs", "\x1bP1+r6B6273=7F\x1b\\" },
             Case { "bel", "\x1bP1+r62656C=5E47\x1b\\" },
             Case { "co", "\x1bP1+r636F=3830\x1b\\" },
             Case { "li", "\x1bP1+r6C69=3234\x1b\\" },
             Case { "pairs", "\x1bP1+r7061697273=3635353336\x1b\\" },
             Case { "oc", "\x1bP1+r6F63=1B5D3130341B5C\x1b\\" },
             Case { "nosuchname", "\x1bP0+r\x1b\\" },
             Case { std::string_view("\xff\x00", 2), "\x1bP0+r\x1b\\" },
         })
    {
        EXPECT_EQ(answerCapabilityQuery(database, name), reply) << name;
    }
    // A query by code echoes the two letters of the code as the name, so this equals the reply to
    // the name Co.
    EXPECT_EQ(answerCapabilityQuery(database, code("Co")), "\x1bP1+r436F=323536\x1b\\");
    EXPECT_EQ(answerCapabilityQuery(database, code("ut")), "\x1bP1+r7574\x1b\\");
    EXPECT_EQ(answerCapabilityQuery(database, code("zz")), "\x1bP0+r\x1b\\");
}

TEST(Capabilities, ByNameRequestsIgnoreALivePageSize)
{
    // XTGETTCAP asks by name, so co and li come from the table whatever the page size; only the
    // lookup by code reaches the override.
    LivePageSize const database;
    EXPECT_EQ(answerCapabilityQuery(database, "co"), "\x1bP1+r636F=3830\x1b\\");
    EXPECT_EQ(answerCapabilityQuery(database, "li"), "\x1bP1+r6C69=3234\x1b\\");
    // The override's 132 goes out as its digits, 313332, whereas the query by name above still
    // sends 3830 for 80.
    EXPECT_EQ(answerCapabilityQuery(database, code("co")), "\x1bP1+r636F=313332\x1b\\");
    EXPECT_EQ(answerCapabilityQuery(database, code("li")), "\x1bP1+r6C69=3530\x1b\\");
}

TEST(Capabilities, TerminfoText)
{
    auto const text = StaticDatabase {}.terminfo();
    auto const all = lines(text);
    // One header line, 14 booleans, 5 numbers and 226 strings. The indices below rest on this
    // order: booleans at 1 to 14, numbers at 15 to 19, strings from 20 on.
    ASSERT_EQ(all.size(), 1u + 14 + 5 + 226); // the nameless TN row is left out
    EXPECT_EQ(all[0], "velmark|Velmark Terminal Emulator,");
    EXPECT_EQ(all[1], "    Su,");
    EXPECT_EQ(all[2], "    Tc,");
    EXPECT_EQ(all[3], "    am,");
    EXPECT_EQ(all[14], "    xvpa,");
    std::vector<std::string> const numerics(all.begin() + 15, all.begin() + 20);
    EXPECT_EQ(numerics,
              (std::vector<std::string> {
                  "    colors#256,", "    cols#80,", "    it#8,", "    lines#24,", "    pairs#65536," }));

    // Strings: byte-wise name order, escaped values.
    std::regex const stringLine(R"(    ([A-Za-z0-9]+)=([^,]+),)");
    // Starts empty so that the first name passes. The strict comparison in the loop rejects
    // duplicates as well as wrong order.
    std::string previous;
    for (auto it = all.begin() + 20; it != all.end(); ++it)
    {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(*it, match, stringLine)) << *it;
        EXPECT_LT(previous, match[1].str());
        previous = match[1].str();
        for (unsigned char const ch: match[2].str())
            EXPECT_TRUE(ch >= 0x20 && ch <= 0x7E) << *it;
    }
    // Undoing the C++ escaping, byte 7F is written as octal \177, ESC as \e, and a backslash in
    // the value is doubled, which gives rs1 its run of three before ec.
    for (std::string_view const expected: {
             "    kbs=\\177,",
             "    rs1=\\e]\\e\\\\\\ec,",
             "    bel=^G,",
             "    cup=\\e[%i%p1%d;%p2%dH,",
             "    kf1=\\eOP,",
             "    kDC=\\e[3;2~,",
         })
    {
        EXPECT_NE(std::find(all.begin(), all.end(), expected), all.end()) << expected;
    }
    // Upper-case names sort before lower-case ones, a name before its extensions.
    auto const position = [&all](std::string_view prefix) {
        return std::find_if(all.begin(), all.end(), [prefix](auto const& line) { return line.starts_with(prefix); });
    };
    // The equals sign in the prefix keeps kf1 from matching kf10. Here the second letter decides:
    // e sorts before g.
    EXPECT_LT(position("    setrgbf="), position("    sgr="));
    EXPECT_LT(position("    kf1="), position("    kf10="));
    EXPECT_LT(position("    Sync="), position("    acsc="));
}

TEST(Capabilities, ArbitraryNamesAreAnsweredSafely)
{
    // Names come hex-decoded from the child: any bytes, any length.
    StaticDatabase const database;
    // The fixed seed repeats the same names on each run, so a failure can be reproduced.
    std::mt19937 random(2026);
    for (int iteration = 0; iteration < 3000; ++iteration)
    {
        // Lengths run from 0 to 5. Each character is either any byte or a lower-case letter, so
        // that real short names can turn up among the garbage.
        std::string name(random() % 6, '\0');
        for (auto& ch: name)
            ch = static_cast<char>(random() % 2 ? random() & 0xFF : 'a' + random() % 26);
        auto const reply = answerCapabilityQuery(database, name);
        ASSERT_TRUE(reply.starts_with("\x1bP")) << name;
        ASSERT_TRUE(reply.ends_with("\x1b\\")) << name;
        // Anything but the failure reply means the name was found, and only then is there a name
        // to compare.
        if (reply != "\x1bP0+r\x1b\\")
        {
            // The reply repeats the name in upper-case hexadecimal.
            std::string hex;
            for (unsigned char const ch: name)
                hex += fmt::format("{:02X}", ch);
            EXPECT_TRUE(reply.starts_with("\x1bP1+r" + hex)) << name;
        }
        // Arbitrary names are also packed into a code, whatever their length. The result may or
        // may not hit a row, so just the terminator is checked.
        auto const code = vtengine::capabilities::code(name);
        EXPECT_TRUE(answerCapabilityQuery(database, code).ends_with("\x1b\\"));
    }
}
