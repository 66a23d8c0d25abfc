/*
 * Checks checkGolden in both modes, together with the whole-file helpers. With bless set it
 * records the text and returns an empty string; otherwise it returns a description of the
 * difference, or an empty string for equal bytes. Write errors go to the separate failures list.
 */
#include <kestrane/GoldenFiles.h>

#include <core/tests/ScratchDirectory.h>

#include <gtest/gtest.h>

using namespace kestrane;

TEST(GoldenFiles, BlessWritesWhateverWasThere)
{
    auto const scratch = core::testing_support::ScratchDirectory {};
    auto const path = scratch / "new/deeper/x.step00.dump";
    auto failures = std::vector<std::string> {};
    EXPECT_EQ(checkGolden(path, "one\n", true, failures), "");
    EXPECT_EQ(readWholeFile(path), "one\n");
    EXPECT_EQ(checkGolden(path, "two\r\n", true, failures), "");
    EXPECT_EQ(readWholeFile(path), "two\r\n");
    EXPECT_TRUE(failures.empty());

    // The parent of this path is the regular file written above, so its directories cannot be
    // created. The result is still empty and only failures tells of the error.
    auto const blocked = scratch / "new/deeper/x.step00.dump/below";
    EXPECT_EQ(checkGolden(blocked, "three\n", true, failures), "");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "Cannot create directories '" + (scratch / "new/deeper/x.step00.dump").string() + "': Not a directory");
}

TEST(GoldenFiles, ComparisonIsByteForByte)
{
    auto const scratch = core::testing_support::ScratchDirectory {};
    auto const path = scratch / "g.dump";
    auto failures = std::vector<std::string> {};
    EXPECT_EQ(checkGolden(path, "a\n", false, failures), "no golden yet at " + path.string() + " \u2014 run with --bless to record one");
    ASSERT_TRUE(writeWholeFile(path, "a\r\nb\n"));
    EXPECT_EQ(checkGolden(path, "a\r\nb\n", false, failures), "");
    // The lines differ only in the carriage return, and the diff keeps it in the removed line.
    EXPECT_EQ(checkGolden(path, "a\nb\n", false, failures), path.string() + "\n@@ line 1\n-a\r\n+a\n");
    EXPECT_EQ(readWholeFile(path), "a\r\nb\n") << "a comparison never writes";
    EXPECT_TRUE(failures.empty());
}

TEST(GoldenFiles, UnreadableFilesReadAsEmpty)
{
    auto const scratch = core::testing_support::ScratchDirectory {};
    EXPECT_EQ(readWholeFile(scratch.path()), "");
    EXPECT_EQ(readWholeFile(scratch / "missing"), "");
}
