/*
 * Checks the UTF-16 environment block built from UTF-8 entries, and a snapshot of this process's
 * own variables.
 */
#include <pty/ChildEnvironment.h>

#include <gtest/gtest.h>

#include <windows.h>

using namespace pty;

TEST(ChildEnvironment, BlockIsSortedByNameIgnoringCaseAndEndsInTwoNuls)
{
    auto const block = environmentBlock({ "c=3", "B=2", "a=1", "=C:=C:\\w" });
    ASSERT_TRUE(block.has_value());
    // The length is explicit because the literal alone would end at its first NUL: 9 + 4 + 4 + 4
    // units including terminators, plus the closing NUL, make 22.
    EXPECT_EQ(*block, std::wstring(L"=C:=C:\\w\0a=1\0B=2\0c=3\0\0", 22));
    EXPECT_EQ(environmentBlock({}), std::wstring(1, L'\0'));
    EXPECT_EQ(environmentBlock({ "A=1", "BAD=\xc0\xaf" }), std::nullopt);
}

TEST(ChildEnvironment, SnapshotHoldsThisProgramsVariables)
{
    ASSERT_TRUE(::SetEnvironmentVariableW(L"KESTRANE_PTY_SNAPSHOT", L"\u00e9t\u00e9"));
    auto const entries = environmentSnapshot();
    EXPECT_EQ(findVariable(entries, "kestrane_pty_snapshot", true), "\xc3\xa9t\xc3\xa9");
    ::SetEnvironmentVariableW(L"KESTRANE_PTY_SNAPSHOT", nullptr);
}
