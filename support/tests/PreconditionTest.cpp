/*
 * Checks what a failed contract check prints, that it passes its details to an installed handler,
 * and that the process aborts in either case. The failures run as death tests in a child process,
 * so a handler installed there does not reach the other tests.
 */
#include <support/Precondition.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace
{
void failAt318(); // defined last: it renumbers the lines after it
} // namespace

TEST(PreconditionDeathTest, PrintsOneLineAndAborts)
{
    // The anchors allow exactly one line of output. The braces and escaped quotes show that the
    // condition's source text is printed as it stands and not taken for a format string.
    EXPECT_DEATH(failAt318(), R"(^\[.*PreconditionTest\.cpp:318\] Precondition failed\. 1 \+ 1 == 3 && "braces \{\} and \\"quotes\\"")" "\n$");
}

TEST(PreconditionDeathTest, PostconditionKind)
{
    // A string literal counts as true, so it leaves the condition's value alone and merely adds
    // its words to the printed text.
    EXPECT_DEATH(KESTRANE_ENSURES(false && "unreachable branch"),
                 R"(\] Postcondition failed\. false && "unreachable branch")");
}

TEST(PreconditionDeathTest, InstalledHandlerGetsArgumentsInOrderAndProcessStillAborts)
{
    EXPECT_DEATH(
        {
            support::preconditionFailureHandler() =
                [](std::string_view condition, std::string_view kind, std::string_view file, int line) {
                    // Written to stdout-less stderr so the death test can see the handler ran.
                    auto text = std::string("handler:") + std::string(condition) + "|" + std::string(kind) + "|"
                                + (file.ends_with("PreconditionTest.cpp") ? "file" : "?") + "|"
                                + std::to_string(line) + "\n";
                    fputs(text.c_str(), stderr);
                };
            support::reportPreconditionFailure("x > 0", "Precondition failed.", __FILE__, 42);
        },
        R"(^handler:x > 0\|Precondition failed\.\|file\|42)" "\n$");
}

TEST(PreconditionDeathTest, ThrowingHandlerStillAborts)
{
    // The empty pattern demands silence: had the exception reached the catch block, its message
    // would break the match.
    EXPECT_DEATH(
        {
            support::preconditionFailureHandler() = [](auto, auto, auto, int) {
                throw std::runtime_error("boom");
            };
            try
            {
                support::reportPreconditionFailure("c", "Precondition failed.", "f", 1);
            }
            catch (...)
            {
                fputs("caller saw the exception\n", stderr);
            }
        },
        "^$");
}

namespace
{
// The directive gives the very next line the number 318, which the first test expects in the
// output. Nothing, not even a comment, may come between the directive and the check.
void failAt318()
{
    // clang-format off
#line 318
    KESTRANE_EXPECTS(1 + 1 == 3 && "braces {} and \"quotes\"");
    // clang-format on
}
} // namespace
