/*
 * Checks that ratchet files are read and written in a stable form. Reading drops comments and
 * blank lines, trims the rest and merges duplicates; writing puts a comment header before the
 * sorted entries, so a written file reads back as the same set.
 */
#include <kestrane/Ratchet.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace kestrane;

namespace
{
std::string readTestFile(std::string const& name)
{
    // Binary mode keeps line ends as they are, which a byte-exact comparison needs.
    auto stream = std::ifstream(std::string(KESTRANE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    auto text = std::ostringstream {};
    text << stream.rdbuf();
    return text.str();
}
} // namespace

TEST(Ratchet, EntriesAreTrimmedLinesWithoutComments)
{
    auto const entries = readRatchet("# comment\n"
                                     "   # indented comment\n"
                                     "\n"
                                     "  unknown: CSI 5 i  \r\n"
                                     " \r \n"
                                     "\tinvalid: tab kept\n"
                                     "unknown: CSI 5 i\n"
                                     "inner  blanks stay\r\r"); // no final line end
    // Blanks and carriage returns are trimmed at the ends, but a tab is kept, and it sorts first.
    // The two CSI 5 i lines become one entry.
    EXPECT_EQ(entries, (RatchetEntries { "\tinvalid: tab kept", "inner  blanks stay", "unknown: CSI 5 i" }));
    EXPECT_TRUE(readRatchet("").empty());
}

TEST(Ratchet, WrittenFileIsByteExactAndReadsBack)
{
    auto const entries = RatchetEntries { "unknown: OSC 777", "parser-error: x", "invalid: CSI 99 m", "Unknown: upper case first" };
    auto const text = writeRatchet(entries, knownGapsHeader("kestrane-run run --suite=vttest --known-gaps=gaps.txt --update-known-gaps"));
    EXPECT_EQ(text, readTestFile("known-gaps.txt"));
    // The header must consist of comment or blank lines, or its text would come back as entries.
    EXPECT_EQ(readRatchet(text), entries);

    auto const failures = writeRatchet({ "CUPTests.test_CUP_RowOnly" }, knownFailuresHeader("REGENERATE"));
    EXPECT_EQ(failures, readTestFile("known-failures.txt"));
}
