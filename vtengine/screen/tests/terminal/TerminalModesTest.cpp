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

TEST(TerminalModes, EveryNumberFindsTheModeThatCarriesIt)
{
    for (size_t i = 0; i < DECModeCount; ++i)
    {
        auto const mode = static_cast<DECMode>(i);
        EXPECT_EQ(decModeFromNumber(decModeNumber(mode)), mode) << decModeName(mode);
    }
    // No other number names a mode: around the direct table's end, between and past the large ones.
    size_t found = 0;
    for (unsigned number = 0; number <= 70000; ++number)
        if (auto const mode = decModeFromNumber(number))
        {
            ++found;
            EXPECT_EQ(decModeNumber(*mode), number);
        }
    EXPECT_EQ(found, DECModeCount);
}

// The modes that feed the plain-page flag, or whose step changes the margins, refresh every page's
// flag; a stale one would send line feeds and text past margins and modes they must obey.
TEST(TerminalModes, EveryModeChangeLeavesEveryPagesPlainFlagCurrent)
{
    auto const restore = CategoryStates {};
    // A plain page, where turning a mode off can end plainness, and one whose left and right margins
    // make it not plain, where leaving the margin mode makes it plain again.
    struct Setup
    {
        std::string_view name;
        std::string_view bytes;
    };
    for (auto const setup: { Setup { "a plain page", {} }, Setup { "left and right margins", "\x1b[?69h\x1b[2;5s" } })
        for (size_t i = 0; i < DECModeCount; ++i)
            for (auto const first: { true, false })
            {
                auto const mode = static_cast<DECMode>(i);
                auto const terminal = makeTerminal(PageSize { LineCount(4), ColumnCount(10) });
                terminal->writeToScreen(setup.bytes);
                ASSERT_EQ(terminal->currentScreen().computePlainPage(), setup.bytes.empty()) << setup.name;
                for (auto const enable: { first, !first })
                {
                    terminal->setMode(mode, enable);
                    for (size_t page = 0; page < Terminal::PageCount; ++page)
                        EXPECT_EQ(screenInvariantFailure(terminal->page(page)), std::nullopt)
                            << decModeName(mode) << (enable ? " set" : " reset") << " on " << setup.name << ", page " << page;
                }
            }
}

} // namespace
} // namespace vtengine::test
