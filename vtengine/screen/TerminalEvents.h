#pragma once

// What a Terminal tells its host: `vtengine::Terminal::Events`. Every operation but
// `openDocument` does nothing by default, so a host overrides only what it uses.
//
// Operations run on the thread that runs the Terminal operation that raised them, as a rule with
// the Terminal's state lock held: an implementation must not wait for another thread that needs
// that lock.

#include <vtengine/grid/Color.h>
#include <vtengine/grid/ImageFragment.h>
#include <vtengine/grid/Primitives.h>
#include <vtengine/input/ViMode.h>
#include <vtengine/links/LinkTarget.h>
#include <vtengine/vt/CommandBlock.h>
#include <vtengine/vt/DesktopNotification.h>
#include <vtengine/vt/OscPayloads.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vtengine
{

class Screen;
class Sequence;

// The font record of OSC 50 and OSC 60: a size and five font names in the order the OSC 60
// report lists them; the first is the regular font.
struct FontDef
{
    double size = 0.0;
    std::array<std::string, 5> names {};

    bool operator==(FontDef const&) const = default;
};

// A range of cells the host highlights: linear (reading order) or rectangular.
struct LinearHighlight
{
    CellLocation from {};
    CellLocation to {};
    bool operator==(LinearHighlight const&) const = default;
};
struct RectangularHighlight
{
    CellLocation from {};
    CellLocation to {};
    bool operator==(RectangularHighlight const&) const = default;
};
using HighlightRange = std::variant<LinearHighlight, RectangularHighlight>;

class TerminalEvents
{
  public:
    virtual ~TerminalEvents() = default;

    // XTCAPTURE: the host wants that many lines of the screen (logical lines when set).
    virtual void requestCaptureBuffer(int /*lines*/, bool /*logicalLines*/) {}
    virtual void bell() {}
    // The displayed page changed its kind: 0 primary, 1 alternate.
    virtual void bufferChanged(uint8_t /*screenType*/) {}
    // Something the host side changed wants a new frame.
    virtual void refreshRequested() {}
    // The child's output changed the screen.
    virtual void screenUpdated() {}
    virtual void pageSizeChanged() {}
    [[nodiscard]] virtual FontDef getFontDef() { return {}; }
    virtual void setFontDef(FontDef const& /*fontDef*/) {}
    virtual void copyToClipboard(std::string_view /*text*/) {}
    virtual void setMouseCursorShape(std::string_view /*shape*/) {}
    [[nodiscard]] virtual std::string readClipboard() { return {}; }
    virtual void openDocument(std::string_view text) = 0;
    virtual void openUrl(LinkTarget const& target) { openDocument(target.text); }
    virtual void followLink(CellLocation /*cell*/) {}
    // OSC 888: dump the internal state.
    virtual void inspect() {}
    virtual void notify(std::string_view /*title*/, std::string_view /*body*/) {}
    virtual void showDesktopNotification(DesktopNotification const& /*notification*/) {}
    virtual void closeDesktopNotification(std::string_view /*identifier*/) {}
    virtual void progressChanged(ProgressState /*progress*/) {}
    // The active context's identifier, 0 when none is open.
    virtual void hierarchicalContextChanged(uint16_t /*contextId*/) {}
    virtual void commandBlockFinished(FinishedCommandBlock const& /*block*/) {}
    virtual void commandBlockChanged(CommandBlockChange const& /*change*/) {}
    // The identity of this machine: its machine id and its host name.
    [[nodiscard]] virtual std::pair<std::string_view, std::string_view> queryHostIdentity() { return {}; }
    // Whether the view should follow new output on the displayed screen to the bottom.
    [[nodiscard]] virtual bool shouldFollowOutput(Screen const& /*screen*/, uint64_t /*contentMarker*/) { return false; }
    virtual void requestPasteFromClipboard(unsigned /*count*/, bool /*strip*/) {}
    virtual void onSelectionCompleted() {}
    // In pixels, then in cells.
    virtual void resizeWindow(uint32_t /*width*/, uint32_t /*height*/) {}
    virtual void resizeWindow(LineCount /*lines*/, ColumnCount /*columns*/) {}
    virtual void setWindowState(bool /*iconified*/) {}
    virtual void moveWindow(int32_t /*x*/, int32_t /*y*/) {}
    // 0 restore, 1 both, 2 vertically, 3 horizontally.
    virtual void maximizeWindow(uint8_t /*how*/) {}
    // 0 leave, 1 enter, 2 toggle.
    virtual void setFullScreen(uint8_t /*how*/) {}
    virtual void requestHostWritableStatusLine() {}
    virtual void setWindowTitle(std::string_view /*title*/) {}
    virtual void setIconName(std::string_view /*name*/) {}
    virtual void setTabName(std::string_view /*name*/) {}
    virtual void setWindowFrameColor(Color /*foreground*/, Color /*background*/) {}
    virtual void resetWindowFrameColor() {}
    virtual void setTerminalProfile(std::string const& /*profile*/) {}
    virtual void discardImage(Image const& /*image*/) {}
    virtual void inputModeChanged(ViMode /*mode*/) {}
    virtual void searchCleared() {}
    virtual void searchStart() {}
    virtual void highlightRangeChanged(HighlightRange const& /*range*/) {}
    // DECPS: the parameters as received and the whole sequence.
    virtual void playSound(std::span<uint16_t const> /*parameters*/, Sequence const& /*sequence*/) {}
    virtual void renderedCursorChanged() {}
    virtual void scrollOffsetChanged(unsigned /*offset*/) {}
};

// Ignores everything.
class NullTerminalEvents: public TerminalEvents
{
  public:
    void openDocument(std::string_view) override {}
};

} // namespace vtengine
