/*
 * Feeds short esctest logs to parseEsctestVerdict and compares the whole result: passed, known
 * bugs, failed, the failing tests and a note. The note stays empty when a summary line is found.
 * Without one the counts are zero, the list is empty and the note explains why.
 */
#include <kestrane/EsctestVerdict.h>

#include <gtest/gtest.h>

using namespace kestrane;

namespace
{
constexpr auto NoVerdict = "esctest printed no verdict -- it crashed, or never started";
}

TEST(EsctestVerdict, SummaryAndFailingTests)
{
    // The list ends at the first line that is not a test name, here the closing remark, so the
    // ECHTests line after it is not collected.
    auto const verdict = parseEsctestVerdict("Running tests\n"
                                             "*** 700 tests passed, 12 known bugs, 3 TESTS FAILED ***\n"
                                             "Failing tests:\n"
                                             "CUPTests.test_CUP_DefaultParams\n"
                                             "DECSTBMTests.test_DECSTBM_Reset\n"
                                             "some closing remark.\n"
                                             "ECHTests.test_ECH_Basic\n");
    EXPECT_EQ(verdict, (EsctestVerdict { 700, 12, 3, { "CUPTests.test_CUP_DefaultParams", "DECSTBMTests.test_DECSTBM_Reset" }, "" }));
}

TEST(EsctestVerdict, TheLastLineWithThreeNumbersIsTheSummary)
{
    // The last line wins although it holds four numbers: the first three are taken and the 4 is
    // ignored. The failing tests stand before that line, so they do not belong to it and the list
    // is empty.
    auto const verdict = parseEsctestVerdict("*** 5 passed, 0 known bugs, 1 failed ***\n"
                                             "Failing tests:\n"
                                             "A.b\n"
                                             "\n"
                                             "C.d\n"
                                             "*** only 2 numbers: 7 ***\n"
                                             "*** 99999999999999999999 passed, 2, 3 and 4 ***\n");
    EXPECT_EQ(verdict, (EsctestVerdict { 0, 2, 3, {}, "" })); // too long for 64 bits reads as 0

    // The same log without its last line. "only 2 numbers: 7" holds just 2 and 7, so the first
    // line is the summary again, and the blank line ends the list before C.d.
    auto const earlier = parseEsctestVerdict("*** 5 passed, 0 known bugs, 1 failed ***\n"
                                             "Failing tests:\n"
                                             "A.b\n"
                                             "\n"
                                             "C.d\n"
                                             "*** only 2 numbers: 7 ***\n");
    EXPECT_EQ(earlier, (EsctestVerdict { 5, 0, 1, { "A.b" }, "" }));
}

TEST(EsctestVerdict, NoSummaryGivesTheNote)
{
    // The third log has the summary used above, but a carriage return before each line feed keeps
    // it from being recognised.
    for (auto const* log: { "", "Running tests\nCUPTests.test_x passed\n",
                            "*** 5 passed, 0 known bugs, 1 failed ***\r\nFailing tests:\r\nA.b\r\n" })
        EXPECT_EQ(parseEsctestVerdict(log), (EsctestVerdict { 0, 0, 0, {}, NoVerdict })) << log;
}

TEST(EsctestVerdict, FailingTestsNeedTheirExactHeading)
{
    // A carriage return after the heading is enough to make it a different line, so A.b is not
    // collected.
    EXPECT_TRUE(parseEsctestVerdict("*** 1 passed, 0, 1 failed ***\nFailing tests:\r\nA.b\n").failingTests.empty());
    EXPECT_TRUE(parseEsctestVerdict("*** 1 passed, 0, 1 failed ***\nA.b\n").failingTests.empty());
}
