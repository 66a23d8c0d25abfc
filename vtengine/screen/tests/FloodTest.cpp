// A child that floods the terminal with titles, hyperlinks, notifications, context signals or
// shell marks leaves every store the terminal keeps for them within its bound.

#include "HostTestSupport.h"

#include <gtest/gtest.h>

using namespace vtengine;

namespace
{

// Far past every store's bound, so a store that keeps everything fails; larger counts only
// lengthen the run.
constexpr int FloodCount = 200'000;

// Writes count sequences, made by make(i), in batches.
template <typename Make>
void flood(Terminal& terminal, Make make)
{
    std::string batch;
    for (int i = 0; i < FloodCount; ++i)
    {
        batch += make(i);
        if (batch.size() >= 1 << 16)
        {
            terminal.writeToScreen(batch);
            batch.clear();
            (void) terminal.takePendingOutput();
        }
    }
    terminal.writeToScreen(batch);
}

// The host hears of every change and keeps nothing.
struct Fixture
{
    Fixture()
    {
        auto settings = test::pageSettings(5, 20, 100);
        settings.smoothScrollDelay = 0;
        terminal = test::makeTerminal(std::move(settings));
    }

    std::unique_ptr<Terminal> terminal;
};

TEST(Flood, TitlesAndTheTitleStack)
{
    Fixture f;
    flood(*f.terminal, [](int i) { return fmt::format("\x1b]2;title {}\x07\x1b[22;0t", i); });
    EXPECT_LE(f.terminal->titleStackSize(), 10u);
    EXPECT_EQ(fmt::format("title {}", FloodCount - 1), f.terminal->windowTitle());
}

TEST(Flood, Hyperlinks)
{
    Fixture f;
    flood(*f.terminal, [](int i) { return fmt::format("\x1b]8;id={};http://h/{}\x1b\\x\x1b]8;;\x1b\\", i % 70000, i); });
    EXPECT_LE(f.terminal->hyperlinks().size(), HyperlinkStore::Capacity);
    EXPECT_GT(f.terminal->hyperlinks().size(), 0u);
}

TEST(Flood, DesktopNotificationsThatNeverFinish)
{
    Fixture f;
    flood(*f.terminal, [](int i) { return fmt::format("\x1b]99;i={}:d=0;part\x1b\\", i); });
    EXPECT_LE(f.terminal->desktopNotifications().pending().size(), NotificationCacheCapacity);
}

TEST(Flood, ContextSignalsThatNeverEnd)
{
    Fixture f;
    flood(*f.terminal, [](int i) { return fmt::format("\x1b]3008;start=c{};type=command;cmdline=x\x1b\\", i); });
    EXPECT_LE(f.terminal->contexts().activeStack().size(), 16u);
    EXPECT_LE(f.terminal->contexts().snapshot().size(), 256u);
}

TEST(Flood, ShellMarksAndCommandBlocks)
{
    Fixture f;
    flood(*f.terminal, [](int i) {
        return fmt::format("\x1b]133;A\x1b\\$\x1b]133;A;k=r\x1b\\\x1b]133;B\x1b\\\r\n\x1b]133;C;cmdline=c{}\x1b\\\x1b]133;D;{}\x1b\\", i, i % 3);
    });
    EXPECT_LE(f.terminal->commandBlocks().blocks().size(), 1000u);
    EXPECT_EQ(fmt::format("c{}", FloodCount - 1), f.terminal->commandBlocks().blocks().back().command);
    EXPECT_LE(f.terminal->page(0).promptLines().size(), 64u);
    EXPECT_LE(f.terminal->lastCommandBlocks().size(), 4096u);
}

} // namespace
