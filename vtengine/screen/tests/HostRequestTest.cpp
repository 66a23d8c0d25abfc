// The rows that change the Terminal or ask its host for something: window requests, the title
// stack, resets and the conformance level, cursor style and bells, key reporting, colour tables,
// status displays and the capture request; with the diagnostics of refused requests.

#include "ScreenTestSupport.h"

#include <core/log/ScopedCapture.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

using namespace vtengine;

namespace
{

// Every host request, as one line of text.
class RecordingEvents final: public TerminalEvents
{
  public:
    // Leaves no trace in `requests`, so no row can notice this call.
    void openDocument(std::string_view) override {}
    // The two overloads write different prefixes, so a row shows whether the size was asked for in
    // pixels or in cells.
    void resizeWindow(uint32_t width, uint32_t height) override { record("pixels {}x{}", width, height); }
    void resizeWindow(LineCount lines, ColumnCount columns) override { record("cells {}x{}", lines, columns); }
    void setWindowState(bool iconified) override { record("iconified {}", iconified); }
    void moveWindow(int32_t x, int32_t y) override { record("move {},{}", x, y); }
    void maximizeWindow(uint8_t how) override { record("maximize {}", how); }
    void setFullScreen(uint8_t how) override { record("full screen {}", how); }
    void setWindowTitle(std::string_view title) override { record("title {}", title); }
    void setIconName(std::string_view name) override { record("icon {}", name); }
    void setWindowFrameColor(Color foreground, Color background) override
    {
        // Both colours are printed as six hex digits. CSI 2;1;4,| takes palette entries 1 and 4,
        // hence "frame c63939 4d79ff" in the table; CSI 2,| without colours goes to the reset call
        // below instead.
        record("frame {:06x} {:06x}", foreground.rgb().value(), background.rgb().value());
    }
    void resetWindowFrameColor() override { record("frame reset"); }
    void playSound(std::span<uint16_t const> parameters, Sequence const&) override
    {
        // Joined with the separator the child used, so the parameters of CSI 3;5;1,~ read back as
        // "3;5;1". The sequence itself is left out of the text.
        record("sound {}", fmt::join(parameters, ";"));
    }
    void requestCaptureBuffer(int lines, bool logical) override { record("capture {} {}", lines, logical); }

    // In call order. Rows compare the whole list, so an extra, missing or swapped request fails as
    // much as a wrong one.
    std::vector<std::string> requests;

  private:
    // The format string is checked against the argument types at compile time, so a new override
    // can only pass types that fmt can format.
    template <typename... Args>
    void record(fmt::format_string<Args...> format, Args&&... args)
    {
        requests.push_back(fmt::format(format, std::forward<Args>(args)...));
    }
};

// A Terminal together with the objects it was built on. The terminal keeps reporting to this
// `events` object, so a Host has to stay where it was constructed. The terminal is declared last
// and therefore destroyed first, while the other two still exist.
struct Host
{
    RecordingEvents events;
    test::EmptyEnvironment environment;
    std::unique_ptr<Terminal> terminal;

    explicit Host(Settings settings = {})
    {
        // Overwrites the caller's page size and scroll delay. The numbers in the tables below rest
        // on this page of 25 lines by 80 columns: change it and the expected sizes, margins and
        // row lengths change too.
        settings.pageSize = PageSize { LineCount(25), ColumnCount(80) };
        settings.smoothScrollDelay = 0;
        terminal = std::make_unique<Terminal>(events, environment, core::platform::nativeFileSystem(), nullptr,
                                              std::move(settings), TerminalClocks {});
        // With cells 10 wide and 20 high the text area is 80 * 10 = 800 by 25 * 20 = 500 pixels,
        // the "800x500" that the pixel resize rows expect.
        terminal->setCellPixelSize(ImageSize { 10, 20 });
    }
};

// Bytes from the child, with the host calls and parser messages they must cause. A row that leaves
// out `log` still asserts something: that the parser logged nothing.
struct RequestCase
{
    std::string_view bytes;
    std::vector<std::string> requests;
    std::vector<std::string> log = {};
};

TEST(HostRequests, WindowRequestsReachTheHost)
{
    // The sizes follow from the page of 25x80, cells of 10x20 pixels and a window of 1000x700
    // pixels. CSI 4;;800t lacks the height and takes 500 from the text area; CSI 8;0;0t asks for
    // what fits the window, 700 / 20 = 35 lines and 1000 / 10 = 100 columns. A request does not
    // resize the page by itself: after CSI 132$| has asked for 132 columns, the rows still count
    // 25 lines. CSI >,t without a line count captures the 25 lines of the page.
    auto const cases = std::vector<RequestCase> {
        { "\x1b[1t\x1b[2t", { "iconified false", "iconified true" } },
        { "\x1b[3;10;20t\x1b[3t", { "move 10,20", "move 0,0" } },
        // Resize in pixels: a missing value is the text area, 0 the window as it is.
        { "\x1b[4;;800t", { "pixels 800x500" } },
        { "\x1b[4;0;0t", { "pixels 1000x700" } },
        { "\x1b[4t", { "pixels 800x500" } },
        // Resize in cells: a missing value is the page as it is, 0 what the window holds.
        { "\x1b[8;40t", { "cells 40x80" } },
        { "\x1b[8;0;0t", { "cells 35x100" } },
        { "\x1b[30t\x1b[24t", { "cells 30x80", "cells 24x80" } },
        { "\x1b[9;1t\x1b[9t\x1b[10;2t", { "maximize 1", "maximize 0", "full screen 2" } },
        { "\x1b[9;4t\x1b[10;3t\x1b[22;3t",
          {},
          { "Invalid VT sequence: CSI 9;4 t", "Invalid VT sequence: CSI 10;3 t", "Invalid VT sequence: CSI 22;3 t" } },
        { "\x1b[5t\x1b[12t\x1b[;2t",
          {},
          { "Unsupported VT sequence: CSI 5 t", "Unsupported VT sequence: CSI 12 t", "Unsupported VT sequence: CSI 0;2 t" } },
        // Page width and length.
        { "\x1b[132$|\x1b[$|\x1b[100$|", { "cells 25x132", "cells 25x80" }, { "Invalid VT sequence: CSI 100 $ |" } },
        { "\x1b[30*|\x1b[0*|\x1b[300*|", { "cells 30x80" }, { "Invalid VT sequence: CSI 300 * |" } },
        // Frame colours from palette entries, sounds and screen captures.
        { "\x1b[2;1;4,|\x1b[2,|", { "frame c63939 4d79ff", "frame reset" } },
        { "\x1b[2;1,|\x1b[3,|", {}, { "Invalid VT sequence: CSI 2;1 , |", "Invalid VT sequence: CSI 3 , |" } },
        { "\x1b[3;5;1,~", { "sound 3;5;1" } },
        { "\x1b[>1;5,t\x1b[>,t\x1b[>2,t", { "capture 5 true", "capture 25 false" }, { "Invalid VT sequence: CSI > 2 , t" } },
    };
    for (auto const& row: cases)
    {
        SCOPED_TRACE(escapeBytes(row.bytes));
        // Created anew in each round, as is the host, so neither messages nor terminal state carry
        // over from one row to the next.
        auto capture = core::log::ScopedCapture("vt.parser");
        auto host = Host {};
        // Larger than the 800x500 text area on purpose: with equal sizes a row could not tell a
        // value taken from the window from one taken from the text area.
        host.terminal->setWindowPixelSize(ImageSize { 1000, 700 });
        host.terminal->writeToScreen(row.bytes);
        EXPECT_EQ(row.requests, host.events.requests);
        EXPECT_EQ(row.log, capture.lines());
        // Pending output is what the terminal would send back to the child. It stays empty for
        // refused sequences as well, which show up in the log alone.
        EXPECT_EQ("", host.terminal->takePendingOutput()) << "a request is not answered";
    }
}

// Ten titles at most; a part an entry lacks comes from the nearest entry below that has it.
TEST(HostRequests, TitleStack)
{
    auto host = Host {};
    auto& terminal = *host.terminal;
    // CSI 22;2t pushes the window title without the icon title. The eleventh push exceeds the ten
    // entries and drops the oldest, "title 1", leaving "title 2" to "title 11".
    for (int i = 1; i <= 11; ++i)
    {
        terminal.setWindowTitle(fmt::format("title {}", i));
        terminal.writeToScreen("\x1b[22;2t");
    }
    // Differs from the title on top of the stack, so the first pop below has to change something
    // to pass.
    terminal.setWindowTitle("current");
    // Ten pops bring the titles back newest first, from 11 down to 2, and empty the stack.
    for (int i = 11; i >= 2; --i)
    {
        terminal.writeToScreen("\x1b[23;2t");
        EXPECT_EQ(terminal.windowTitle(), fmt::format("title {}", i));
    }
    // A pop from the empty stack leaves the title as it is. Had the first entry survived, this
    // would bring back "title 1".
    terminal.writeToScreen("\x1b[23;2t");
    EXPECT_EQ(terminal.windowTitle(), "title 2") << "the first title pushed was dropped";

    terminal.setWindowIconName("icon below");
    // Without a second parameter both parts are pushed: this entry holds "title 2" and "icon
    // below". The next push, 22;1, lays an entry with only "icon above" over it.
    terminal.writeToScreen("\x1b[22t");
    terminal.setWindowIconName("icon above");
    terminal.writeToScreen("\x1b[22;1t");
    // Both current titles are replaced so that neither expected value can simply be left over from
    // before the pop.
    terminal.setWindowTitle("changed");
    terminal.setWindowIconName("changed");
    // Pops both parts. The top entry supplies "icon above" but has no window title, so that is
    // read from the entry below without removing it; the last pop still finds "icon below" there.
    terminal.writeToScreen("\x1b[23t");
    EXPECT_EQ(terminal.iconTitle(), "icon above");
    EXPECT_EQ(terminal.windowTitle(), "title 2") << "taken from the entry below, which stays";
    terminal.writeToScreen("\x1b[23;1t");
    EXPECT_EQ(terminal.iconTitle(), "icon below");
}

// A named row whose `check` looks at the terminal after `bytes`. The check may also write to the
// terminal itself, as the keyboard flags row does with empty `bytes`. `level` is the conformance
// level set before anything is written.
struct StateCase
{
    std::string_view name;
    std::string_view bytes;
    std::function<void(Terminal&)> check;
    std::vector<std::string> log = {};
    VTType level = VTType::VT525;
};

TEST(HostRequests, DeviceSettings)
{
    auto const cases = std::vector<StateCase> {
        { "DECSCL 61 selects VT100 with 7-bit controls whatever P2 says", "\x1b G\x1b[61;0\"p",
          [](Terminal& t) {
              // ESC SP G switched to 8-bit controls first, so the 7-bit result below comes from
              // the level change and is not just the initial state.
              EXPECT_EQ(t.terminalId(), VTType::VT100);
              EXPECT_FALSE(t.eightBitControls());
          } },
        { "DECSCL 62;1 selects VT220 with 7-bit controls", "\x1b[62;1\"p",
          [](Terminal& t) {
              EXPECT_EQ(t.terminalId(), VTType::VT220);
              EXPECT_FALSE(t.eightBitControls());
          } },
        { "DECSCL 62 selects VT220 with 8-bit controls", "\x1b[62\"p",
          [](Terminal& t) {
              // The same level as the row before but without the second parameter: 1 there selects
              // 7-bit controls, leaving it out selects 8-bit ones.
              EXPECT_EQ(t.terminalId(), VTType::VT220);
              EXPECT_TRUE(t.eightBitControls());
          } },
        { "DECSCL clears the page and resets the saved cursor and insert mode", "x\x1b[5;5H\x1b" "7\x1b[4h\x1b[64;1\"p",
          [](Terminal& t) {
              EXPECT_EQ(test::pageRows(t.currentScreen())[0], std::string(80, ' '));
              EXPECT_EQ(t.currentScreen().savedCursor().position, CellLocation {});
              EXPECT_FALSE(t.isModeEnabled(AnsiMode::Insert));
          } },
        { "DECSCL with an unknown level changes nothing", "x\x1b[66\"p",
          [](Terminal& t) {
              EXPECT_EQ(t.terminalId(), VTType::VT525);
              // An accepted level change clears the page, so the surviving 'x' shows that the
              // refused one stopped before touching anything.
              EXPECT_EQ(test::pageRows(t.currentScreen())[0][0], 'x');
          },
          { "Invalid VT sequence: CSI 66 \" p" } },
        { "DECSTR resets rendition, margins and modes", "\x1b[1;31m\x1b[5;10r\x1b[?6h\x1b[?7l\x1b[!p",
          [](Terminal& t) {
              EXPECT_EQ(t.currentScreen().cursor().graphicsRendition, GraphicsAttributes {});
              // Offsets count from zero, so 24 is the last of the 25 lines; the 5;10 region set
              // before the reset is gone.
              EXPECT_EQ(t.currentScreen().margin().vertical.to, LineOffset(24));
              EXPECT_FALSE(t.isModeEnabled(DECMode::Origin));
              EXPECT_TRUE(t.isModeEnabled(DECMode::AutoWrap));
          } },
        { "DECSTR is refused at VT100", "\x1b[!p", [](Terminal&) {}, { "Invalid VT sequence: CSI ! p" }, VTType::VT100 },
        { "DECTST with the power-up test resets", "x\x1b[2;1y",
          [](Terminal& t) { EXPECT_EQ(test::pageRows(t.currentScreen())[0][0], ' '); } },
        { "DECTST without a reset test does nothing", "x\x1b[4;2y\x1b[2y",
          [](Terminal& t) { EXPECT_EQ(test::pageRows(t.currentScreen())[0][0], 'x'); } },
        { "DECTST of an unknown kind or test is refused", "x\x1b[3;1y\x1b[2;10;1y",
          [](Terminal& t) { EXPECT_EQ(test::pageRows(t.currentScreen())[0][0], 'x'); },
          { "Invalid VT sequence: CSI 3;1 y", "Invalid VT sequence: CSI 2;10;1 y" } },
        { "DECSCUSR 7 is refused; no parameter restores the configured style", "\x1b[5 q\x1b[7 q\x1b[ q",
          [](Terminal& t) {
              // Host starts from default Settings, so the configured style is 0 for both fields;
              // the 5 sent first makes the restore visible. In the log entry the parts are
              // separated by spaces and the intermediate is itself a space, hence three of them
              // before the q.
              EXPECT_EQ(t.settings().cursorShape, 0);
              EXPECT_EQ(t.settings().cursorDisplay, 0);
          },
          { "Invalid VT sequence: CSI 7   q" } },
        { "bell volumes", "\x1b[0 t\x1b[3 u",
          [](Terminal& t) {
              // Parameters are mapped to volumes, not stored as they come: 0 sets the warning bell
              // to 2, and 3 sets the margin bell to 1.
              EXPECT_EQ(t.settings().warningBellVolume, 2);
              EXPECT_EQ(t.settings().marginBellVolume, 1);
          } },
        { "bell volumes off", "\x1b[1 t\x1b[ u",
          [](Terminal& t) {
              EXPECT_EQ(t.settings().warningBellVolume, 0);
              EXPECT_EQ(t.settings().marginBellVolume, 0);
          } },
        { "modifyOtherKeys set", "\x1b[>4;2m", [](Terminal& t) { EXPECT_EQ(t.inputGenerator().modifyOtherKeys(), 2); } },
        { "modifyOtherKeys reset by both forms", "\x1b[>4;2m\x1b[>m\x1b[>4;1m\x1b[>4n\x1b[>n",
          [](Terminal& t) { EXPECT_EQ(t.inputGenerator().modifyOtherKeys(), 0); } },
        { "an unknown key modifier resource", "\x1b[>5m", [](Terminal&) {}, { "Unsupported VT sequence: CSI > 5 m" } },
        { "keyboard flags push no further than the stack", std::string_view {},
          [](Terminal& t) {
              // Thirty-one pushes of flags 1 fill the stack. The push of flags 2 that follows has
              // no effect, so the query still answers 1, and the empty `log` of this row means it
              // is dropped without a message.
              for (int i = 0; i < 31; ++i)
                  t.writeToScreen("\x1b[>1u");
              t.writeToScreen("\x1b[>2u\x1b[?u");
              EXPECT_EQ(t.takePendingOutput(), "\x1b[?1u");
              // Asks to pop 100 entries, more than were pushed: the pop stops at the bottom, where
              // the flags are 0.
              t.writeToScreen("\x1b[<100u\x1b[?u");
              EXPECT_EQ(t.takePendingOutput(), "\x1b[?0u");
          } },
        { "keyboard flags with an unknown mode", "\x1b[=5;4u", [](Terminal&) {}, { "Invalid VT sequence: CSI = 5;4 u" } },
        { "colour stack pushed at its top", "\x1b[#P\x1b[#P\x1b[#R",
          [](Terminal& t) { EXPECT_EQ(t.takePendingOutput(), "\x1b[1;0#Q"); } },
        { "colour stack pushed into a numbered slot", "\x1b[3#P\x1b[#R",
          [](Terminal& t) { EXPECT_EQ(t.takePendingOutput(), "\x1b[3;3#Q"); } },
        { "colour stack popped restores the palette", "\x1b[#P\x1b[1;2;5,|\x1b[#Q",
          [](Terminal& t) { EXPECT_EQ(t.colorPalette(), t.defaultColorPalette()); } },
        { "default colours from palette entries", "\x1b[1;1;4,|",
          [](Terminal& t) {
              // The first parameter picks the target. 1 sets the default colours here, from
              // entries 1 and 4, while 2 sets the window frame in the requests test.
              EXPECT_EQ(t.colorPalette().defaultForeground, t.colorPalette().entries[1]);
              EXPECT_EQ(t.colorPalette().defaultBackground, t.colorPalette().entries[4]);
          } },
        { "attribute colours set and cleared", "\x1b[3;1;2,}\x1b[5;1;2,}\x1b[5,}",
          [](Terminal& t) {
              // Index 3 gets entries 1 and 2 as its pair. Index 5 is given the same pair and then
              // named alone, which clears it. The next row has the refusals: index 16, a single
              // colour, and colour 256.
              EXPECT_EQ(t.colorPalette().alternateTextColors[3],
                        (ColorPair { t.colorPalette().entries[1], t.colorPalette().entries[2] }));
              EXPECT_FALSE(t.colorPalette().alternateTextColors[5]);
          } },
        { "attribute colours refused", "\x1b[16,}\x1b[1;2,}\x1b[1;2;256,}", [](Terminal&) {},
          { "Invalid VT sequence: CSI 16 , }", "Invalid VT sequence: CSI 1;2 , }", "Invalid VT sequence: CSI 1;2;256 , }" } },
        { "colour table selection", "\x1b[1){",
          [](Terminal& t) { EXPECT_FALSE(t.colorPalette().ansiColorTable); } },
        { "locator position while no pointer is known", "\x1b[1;1'z\x1b['|",
          [](Terminal& t) { EXPECT_EQ(t.takePendingOutput(), "\x1b[0&w"); } },
        { "status display of the host", "\x1b[2$~\x1b[1$}",
          [](Terminal& t) {
              // The request is remembered at once and the line can already be made the active
              // display, although the type stays None because this host only records.
              EXPECT_TRUE(t.hostWritableStatusLineRequestedOrShown());
              EXPECT_EQ(t.statusDisplayType(), StatusDisplayType::None) << "shown only when the host answers";
              EXPECT_EQ(t.activeStatusDisplay(), ActiveStatusDisplay::StatusLine);
          } },
        { "margins are not set while the status line is the display", "\x1b[?69h\x1b[2$~\x1b[1$}\x1b[5;10r\x1b[3;9s\x1b[0$}",
          [](Terminal& t) {
              // CSI 0$} returns to the main display before the check, so these are the page's own
              // margins. Mode 69 is on, which makes CSI 3;9s a margin request; it and CSI 5;10r
              // were ignored, leaving 0 to 24 and 0 to 79.
              EXPECT_EQ(t.currentScreen().margin().vertical, (Margin::Vertical { LineOffset(0), LineOffset(24) }));
              EXPECT_EQ(t.currentScreen().margin().horizontal, (Margin::Horizontal { ColumnOffset(0), ColumnOffset(79) }));
          } },
        { "status display left when the type changes", "\x1b[2$~\x1b[1$}\x1b[1$~",
          [](Terminal& t) { EXPECT_EQ(t.activeStatusDisplay(), ActiveStatusDisplay::Main); } },
        { "the host-writable line needs its type", "\x1b[1$}",
          [](Terminal& t) { EXPECT_EQ(t.activeStatusDisplay(), ActiveStatusDisplay::Main); } },
        { "unknown status displays", "\x1b[3$~\x1b[2$}", [](Terminal&) {},
          { "Invalid VT sequence: CSI 3 $ ~", "Invalid VT sequence: CSI 2 $ }" } },
    };
    for (auto const& row: cases)
    {
        SCOPED_TRACE(row.name);
        auto capture = core::log::ScopedCapture("vt.parser");
        auto host = Host {};
        // Has to come before the write: the row that expects DECSTR to be refused depends on VT100
        // being in force when the bytes are parsed.
        host.terminal->setTerminalId(row.level);
        host.terminal->writeToScreen(row.bytes);
        // Runs before the log is compared, so messages caused by what a check writes count towards
        // the row's `log` too.
        row.check(*host.terminal);
        EXPECT_EQ(row.log, capture.lines());
    }
}

} // namespace
