// Buffer capture: the chunk stream byte for byte, the first line in both forms, and the text of the
// child filtered of controls.

#include "ScreenTestSupport.h"

#include <gtest/gtest.h>

using namespace vtengine;

namespace
{

constexpr std::string_view Open = "\x1b^314;";
constexpr std::string_view Close = "\x1b\\";
constexpr std::string_view End = "\x1b^314;\x1b\\";

std::string capture(Terminal& terminal, int lines, bool logical)
{
    (void) terminal.takePendingOutput();
    terminal.currentScreen().captureBuffer(lines, logical);
    return terminal.takePendingOutput();
}

TEST(Capture, BlankLinesSendNothingAndAnEmptyCaptureOnlyTheTerminator)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(3), ColumnCount(10) });
    terminal->writeToScreen("top\r\na   ");
    EXPECT_EQ(fmt::format("{}a\n{}{}", Open, Close, End), capture(*terminal, 2, false));
    EXPECT_EQ(End, capture(*terminal, 0, false));
    EXPECT_EQ(fmt::format("{}top\na\n{}{}", Open, Close, End), capture(*terminal, 3, false));
}

TEST(Capture, ChunksCarryAtMost4096Bytes)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(1), ColumnCount(5000) });
    terminal->writeToScreen(std::string(5000, 'x'));
    auto const expected = fmt::format("{}{}{}{}{}\n{}{}", Open, std::string(4096, 'x'), Close, Open, std::string(904, 'x'), Close, End);
    EXPECT_EQ(expected, capture(*terminal, 1, false));

    // Text before a line that would fill the chunk ends that chunk first.
    auto two = test::makeTerminal(PageSize { LineCount(2), ColumnCount(5000) });
    two->writeToScreen("abc\r\n" + std::string(5000, 'y'));
    auto const out = capture(*two, 2, false);
    EXPECT_EQ(fmt::format("{}abc\n{}", Open, Close), out.substr(0, Open.size() + 4 + Close.size()));
    auto const body = out.substr(Open.size() + 4 + Close.size());
    EXPECT_EQ(fmt::format("{}{}{}", Open, std::string(4092, 'y'), Close), body.substr(0, Open.size() + 4092 + Close.size()));
    EXPECT_TRUE(body.ends_with(fmt::format("\n{}{}", Close, End)));
    // Every chunk stays within the limit and the text arrives whole.
    std::string text;
    for (size_t at = 0; (at = out.find(Open, at)) != std::string::npos;)
    {
        auto const start = at + Open.size();
        auto const close = out.find(Close, start);
        EXPECT_LE(close - start, 4096u);
        text += out.substr(start, close - start);
        at = close;
    }
    EXPECT_EQ("abc\n" + std::string(5000, 'y') + "\n", text);
}

TEST(Capture, FirstLineIsClampedToTheHistoryAndLogicalLinesCountOnce)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(2), ColumnCount(4) }, LineCount(10));
    // "one" scrolls into the history; "abcdefgh" wraps from the history onto the page.
    terminal->writeToScreen("one\r\nabcdefghij");
    auto const& grid = terminal->currentScreen().grid();
    ASSERT_EQ(LineOffset(-2), grid.addressableTop());
    EXPECT_EQ(fmt::format("{}one\nabcd\nefgh\nij\n{}{}", Open, Close, End), capture(*terminal, 100, false));
    EXPECT_EQ(fmt::format("{}efgh\nij\n{}{}", Open, Close, End), capture(*terminal, 2, false));
    EXPECT_EQ(fmt::format("{}abcd\nefgh\nij\n{}{}", Open, Close, End), capture(*terminal, 1, true));
    EXPECT_EQ(fmt::format("{}one\nabcd\nefgh\nij\n{}{}", Open, Close, End), capture(*terminal, 2, true));
    EXPECT_EQ(fmt::format("{}one\nabcd\nefgh\nij\n{}{}", Open, Close, End), capture(*terminal, 9, true));
    EXPECT_EQ(End, capture(*terminal, 0, true));
}

TEST(Capture, ControlsInTheTextDoNotReachTheChild)
{
    // The screen never writes controls into cells; a cell that holds one anyway is not sent.
    auto terminal = test::makeTerminal(PageSize { LineCount(1), ColumnCount(10) });
    terminal->writeToScreen("abc  d");
    auto& line = terminal->currentScreen().grid().lineAt(LineOffset(0));
    line.setCell(ColumnOffset(3), U'\x1b', 1, {}, 0);
    line.setCell(ColumnOffset(4), U'\x9b', 1, {}, 0);
    EXPECT_EQ(fmt::format("{}abcd\n{}{}", Open, Close, End), capture(*terminal, 1, false));
}

} // namespace
