// Modes whose effects reach beyond the page: logging switches, the input generator's mouse and
// key state, and resizing the pseudo-terminal.

#include "TerminalTestSupport.h"

#include <core/log/Category.h>
#include <core/log/ScopedCapture.h>

#include <gtest/gtest.h>

namespace vtengine::test
{
namespace
{

// Puts every category's switch back as it was, whatever the test did to them.
class CategoryStates
{
  public:
    CategoryStates()
    {
        for (auto* category: core::log::categoryRegistry())
            _saved.emplace_back(category, category->disabled.load());
    }
    ~CategoryStates()
    {
        for (auto const& [category, disabled]: _saved)
            category->disabled = disabled;
    }

  private:
    std::vector<std::pair<core::log::Category*, bool>> _saved;
};

TEST(TerminalModes, DebugLoggingNeverSwitchesErrorRawInputOrCapturedCategories)
{
    auto const restore = CategoryStates {};
    auto const terminal = makeTerminal(PageSize { LineCount(4), ColumnCount(10) });
    auto const capture = core::log::ScopedCapture("vt.parser");
    core::log::VtInputLog.disabled = true;
    core::log::PtyInputLog.disabled = true;
    core::log::PtyOutputLog.disabled = true;

    terminal->writeToScreen("\x1b[?46h");
    EXPECT_FALSE(core::log::VtInputLog.disabled);
    EXPECT_TRUE(core::log::PtyInputLog.disabled) << "typed input would reach the log";
    EXPECT_TRUE(core::log::PtyOutputLog.disabled);

    terminal->writeToScreen("\x1b[?46l");
    EXPECT_TRUE(core::log::VtInputLog.disabled);
    EXPECT_FALSE(core::log::ErrorLog.disabled);
    EXPECT_FALSE(core::log::VtParserLog.disabled) << "a capture's category was silenced";
    terminal->writeToScreen("\x1b[1;2;3d");
    EXPECT_EQ(1u, capture.lines().size());
}

TEST(TerminalModes, MouseTransportResetOnlyClearsItsOwnTransport)
{
    auto const terminal = makeTerminal(PageSize { LineCount(4), ColumnCount(10) });
    auto const transport = [&] { return terminal->inputGenerator().mouseTransport(); };
    terminal->writeToScreen("\x1b[?1015h\x1b[?1006l");
    EXPECT_EQ(MouseTransport::URXVT, transport());
    terminal->writeToScreen("\x1b[?1006h");
    EXPECT_EQ(MouseTransport::SGR, transport());
    terminal->writeToScreen("\x1b[?1006l");
    EXPECT_EQ(MouseTransport::Default, transport());
}

TEST(TerminalModes, WheelModeAndInputFlagsFollowTheDisplayedScreenAndTheKeyModes)
{
    auto const terminal = makeTerminal(PageSize { LineCount(4), ColumnCount(10) });
    auto const wheel = [&] { return terminal->inputGenerator().mouseWheelMode(); };
    EXPECT_EQ(MouseWheelMode::Default, wheel());
    EXPECT_EQ(0, terminal->inputModeFlags());

    terminal->writeToScreen("\x1b[?1049h");
    EXPECT_EQ(MouseWheelMode::NormalCursorKeys, wheel());
    EXPECT_EQ(1, terminal->inputModeFlags());
    terminal->writeToScreen("\x1b[?1h\x1b=");
    EXPECT_EQ(MouseWheelMode::ApplicationCursorKeys, wheel());
    EXPECT_EQ(1 | 2 | 4, terminal->inputModeFlags());
    terminal->writeToScreen("\x1b[?1000h");
    EXPECT_EQ(MouseWheelMode::Default, wheel()) << "wheel steps go out as mouse reports";
    terminal->writeToScreen("\x1b[?1000l\x1b[?1007l");
    EXPECT_EQ(MouseWheelMode::Default, wheel());
    terminal->writeToScreen("\x1b[?1007h\x1b[?1049l");
    EXPECT_EQ(MouseWheelMode::Default, wheel());
    EXPECT_EQ(2 | 4, terminal->inputModeFlags());
}

TEST(TerminalModes, ResizeWithPixelsSetsTheCellSizeAndResizesThePseudoTerminal)
{
    auto t = ScriptedTerminal(settingsOfSize(25, 80));
    t.terminal->resizeScreen(PageSize { LineCount(30), ColumnCount(100) }, ImageSize { 1000, 600 });
    EXPECT_EQ((ImageSize { 10, 20 }), t.terminal->cellPixelSize());
    EXPECT_EQ((PageSize { LineCount(30), ColumnCount(100) }), t.pty->pageSize());
    EXPECT_EQ(1, t.events.pageSizeChanges.load());

    t.terminal->writeToScreen("\x1b[?2048h");
    EXPECT_EQ("\x1b[48;30;100;600;1000t", t.pty->written());
    // A resize to the same size tells the host nothing new but reports again.
    t.terminal->resizeScreen(PageSize { LineCount(30), ColumnCount(100) });
    EXPECT_EQ(1, t.events.pageSizeChanges.load());
    EXPECT_EQ("\x1b[48;30;100;600;1000t\x1b[48;30;100;600;1000t", t.pty->written());
}

TEST(TerminalModes, SmoothScrollingNeverWaitsWhenTheHostTurnedItOff)
{
    auto const terminal = makeTerminal(PageSize { LineCount(4), ColumnCount(10) });
    terminal->writeToScreen("\x1b[?4h\x1b[0 p");
    EXPECT_EQ(0, terminal->smoothScrollDelay());

    auto settings = settingsOfSize(4, 10);
    settings.smoothScrollDelay = 100;
    auto const slow = makeTerminal(std::move(settings));
    slow->writeToScreen("\x1b[8 p");
    EXPECT_EQ(1000 / 36, slow->smoothScrollDelay());
}

} // namespace
} // namespace vtengine::test
