/*
 * Drives a TerminalEngine whose child process is replaced by a ScriptedPty, and checks both ends
 * of it. One end is the input the child receives: key presses, raw bytes and the terminal's
 * replies, in their order. The other is the page: its size after window requests, and its content
 * as text and as a dump. The fixture gives the pty to the engine and keeps a plain pointer to it,
 * through which the tests read what was written.
 */
#include <kestrane/TerminalEngine.h>

#include <vtengine/screen/tests/terminal/ScriptedPty.h>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrane;
using vtengine::test::ScriptedPty;

namespace
{
pty::PageSize page(int lines, int columns)
{
    return pty::PageSize { pty::LineCount(lines), pty::ColumnCount(columns) };
}

class TerminalEngineTest: public ::testing::Test
{
  protected:
    explicit TerminalEngineTest(SessionOptions options = {})
    {
        auto scripted = std::make_unique<ScriptedPty>(options.pageSize);
        // The pointer has to be taken before the move below empties `scripted`; it is good only as
        // long as the engine lives.
        child = scripted.get();
        engine = std::make_unique<TerminalEngine>(std::move(scripted), options);
    }

    // Asks the pty, so that a test sees the size on the child's side and not just the terminal's
    // own idea of it.
    [[nodiscard]] pty::PageSize pageSize() { return engine->pty().pageSize(); }

    ScriptedPty* child = nullptr; // owned by the engine's Terminal
    std::unique_ptr<TerminalEngine> engine;
};
} // namespace

TEST_F(TerminalEngineTest, TheClipboardLivesInTheEngineAndAnswersQueries)
{
    auto& screen = engine->terminal().currentScreen();
    EXPECT_EQ(screen.setOrQueryClipboard("c;?"), vtengine::ApplyResult::Ok);
    // The query went straight to the screen, so the test itself has to call afterInput before it
    // looks at what the child received.
    engine->afterInput();
    EXPECT_EQ(child->written(), "\x1b]52;c;\x1b\\"); // nothing copied yet
    EXPECT_EQ(screen.setOrQueryClipboard("c;aGVsbG8="), vtengine::ApplyResult::Ok);
    EXPECT_EQ(screen.setOrQueryClipboard("c;?"), vtengine::ApplyResult::Ok);
    engine->afterInput();
    // written() keeps everything since the start: the empty first answer is still in front of the
    // second one.
    EXPECT_EQ(child->written(), "\x1b]52;c;\x1b\\\x1b]52;c;aGVsbG8=\x1b\\");
    EXPECT_EQ(engine->readClipboard(), "hello");
}

TEST_F(TerminalEngineTest, WindowRequestsResizeThePageAndUndoRestoresIt)
{
    // Cell 9x18 in a 1440x900 window: the window holds 50 lines of 160 columns; the page is 24x80.
    struct Step
    {
        // A plain function pointer is enough because the lambdas capture nothing; the engine comes
        // in as the argument.
        void (*request)(TerminalEngine&);
        pty::PageSize expected;
    };
    struct Case
    {
        char const* name;
        std::vector<Step> steps;
    };
    // The window's 50 by 160 comes from 900 / 18 and 1440 / 9. Maximizing and full screen share
    // one saved size, so either can undo the other, and a second maximize must not replace what
    // the first one saved. The pixel request takes the width first, 720 / 9 = 80 columns and 450 /
    // 18 = 25 lines, while the cell request takes the lines first.
    auto const cases = std::vector<Case> {
        { "maximize, restore",
          { { [](TerminalEngine& e) { e.maximizeWindow(1); }, page(50, 160) }, { [](TerminalEngine& e) { e.maximizeWindow(0); }, page(24, 80) } } },
        { "maximize vertically", { { [](TerminalEngine& e) { e.maximizeWindow(2); }, page(50, 80) } } },
        { "maximize horizontally", { { [](TerminalEngine& e) { e.maximizeWindow(3); }, page(24, 160) } } },
        { "two maximizes, one restore to the first size",
          { { [](TerminalEngine& e) { e.maximizeWindow(2); }, page(50, 80) },
            { [](TerminalEngine& e) { e.maximizeWindow(1); }, page(50, 160) },
            { [](TerminalEngine& e) { e.maximizeWindow(0); }, page(24, 80) } } },
        { "restore without a maximize", { { [](TerminalEngine& e) { e.maximizeWindow(0); }, page(24, 80) } } },
        { "full-screen toggle twice",
          { { [](TerminalEngine& e) { e.setFullScreen(2); }, page(50, 160) }, { [](TerminalEngine& e) { e.setFullScreen(2); }, page(24, 80) } } },
        { "leave full screen without entering", { { [](TerminalEngine& e) { e.setFullScreen(0); }, page(24, 80) } } },
        { "maximize, then leave full screen",
          { { [](TerminalEngine& e) { e.maximizeWindow(1); }, page(50, 160) }, { [](TerminalEngine& e) { e.setFullScreen(0); }, page(24, 80) } } },
        { "resize in pixels", { { [](TerminalEngine& e) { e.resizeWindow(uint32_t { 720 }, uint32_t { 450 }); }, page(25, 80) } } },
        { "resize in cells",
          { { [](TerminalEngine& e) { e.resizeWindow(vtengine::LineCount(30), vtengine::ColumnCount(100)); }, page(30, 100) } } },
    };
    for (auto const& testCase: cases)
    {
        SCOPED_TRACE(testCase.name);
        engine->resizeWindow(vtengine::LineCount(24), vtengine::ColumnCount(80));
        engine->setFullScreen(0); // forget what an earlier case saved
        // All cases use the same engine. Leaving full screen can itself bring back a saved size,
        // so the page is set to 24x80 once more after it.
        engine->resizeWindow(vtengine::LineCount(24), vtengine::ColumnCount(80));
        for (auto const& step: testCase.steps)
        {
            step.request(*engine);
            EXPECT_EQ(pageSize(), step.expected);
            EXPECT_EQ(engine->terminal().totalPageSize(), step.expected);
        }
    }
}

TEST(TerminalEngine, APixelResizeNeedsACellSize)
{
    auto options = SessionOptions {};
    // A cell width of 0 gives nothing to divide the pixels by. The request must then leave the
    // page at 24x80, where cells of 9x18 would have made it 50x160.
    options.cellSize = pty::ImageSize { 0, 18 };
    auto scripted = std::make_unique<ScriptedPty>(options.pageSize);
    auto* child = scripted.get();
    auto engine = TerminalEngine(std::move(scripted), options);
    engine.resizeWindow(uint32_t { 1440 }, uint32_t { 900 });
    EXPECT_EQ(child->pageSize(), page(24, 80));
}

TEST_F(TerminalEngineTest, KeysRepliesAndRawBytesReachTheChildInOrder)
{
    engine->pressKey(vtengine::Key::Enter);
    engine->pressKey(vtengine::Key::Backspace);
    EXPECT_EQ(child->written(), "\r\x7f");

    // A reply the child's full input could not take yet goes before bytes written after it.
    child->setWriteCapacity(0);
    engine->terminal().sendReply("\x1b[1;1R");
    engine->afterInput();
    EXPECT_EQ(child->written(), "\r\x7f");
    // No limit any more: the next write first delivers the reply that was held back, then its own
    // bytes.
    child->setWriteCapacity(std::nullopt);
    engine->writeToPty("0\n");
    EXPECT_EQ(child->written(), "\r\x7f\x1b[1;1R0\n");
}

TEST_F(TerminalEngineTest, DumpAndTextShowTheCurrentScreen)
{
    // Lines and columns count from 1, so two characters written from column 3 leave the cursor in
    // column 5.
    engine->writeToScreen("\x1b[2;3Hhi");
    auto const text = engine->screenText();
    EXPECT_EQ(text.substr(0, 81), std::string(80, ' ') + "\n");
    // The first line takes 80 blanks and a line feed, offsets 0 to 80, so the second line starts
    // at 81.
    EXPECT_EQ(text.substr(81, 6), "  hi  ");
    auto const dump = engine->screenDump(DumpOptions {});
    EXPECT_NE(dump.find("@cursor line=2 column=5"), std::string::npos) << dump;
    EXPECT_NE(dump.find("02|··hi··"), std::string::npos) << dump;
}
