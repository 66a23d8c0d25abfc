/*
 * Pins how traceForm writes controls, quotes, backslashes, non-ASCII bytes, a final zero byte and
 * empty text.
 */
#include <pty/Pty.h>

#include <gtest/gtest.h>

TEST(Pty, TraceFormEscapesControlsQuotesAndNonAscii)
{
    using namespace std::string_view_literals;
    EXPECT_EQ(pty::traceForm("\t\n\r\x1b[1m\"q\" \\ ~\x7f\x01\xc3\xa9\0"sv),
              R"(\t\n\r\e[1m\"q\" \\ ~\x7f\x01\xc3\xa9\x00)");
    EXPECT_EQ(pty::traceForm(""), "");
}
