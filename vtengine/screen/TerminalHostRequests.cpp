// What the child asks of the host through the Terminal: titles and the title stack, fonts, the
// clipboard, pointer shapes, notifications and progress. The Terminal keeps what it must report
// again and forwards the rest to its events.

#include <vtengine/screen/Terminal.h>

#include <support/Base64.h>
#include <support/Hex.h>

#include <core/log/Category.h>
#include <core/log/MessageBuilder.h>

#include <fmt/format.h>

namespace vtengine
{

namespace
{

// Passes the child's requests on to the host's event object and keeps only what is needed to
// answer or restore later: titles and their stack, the tab name, the stack of pointer shapes and
// the progress state. State is stored before the host is told, so a handler that reads the
// Terminal back finds the new value. Clipboard access in either direction depends on a setting.
// Notification payloads go through a manager that calls back into the Terminal by way of a small
// adapter. The two stacks overflow differently: a full title stack loses its oldest entry, a full
// pointer stack has its top replaced.
constexpr size_t TitleStackLimit = 10;
constexpr size_t PointerShapeLimit = 16;

// The notification manager's view of the Terminal.
class NotificationHost final: public DesktopNotificationHost
{
  public:
    explicit NotificationHost(Terminal& terminal) noexcept: _terminal(terminal) {}
    void showDesktopNotification(DesktopNotification const& notification) override
    {
        _terminal.showDesktopNotification(notification);
    }
    // Ends in the host's closeDesktopNotification event, so this call withdraws a notification
    // rather than showing one.
    void desktopNotification(std::string const& identifier) override { _terminal.desktopNotification(identifier); }
    void sendReply(std::string_view text) override { _terminal.sendReply(text); }

  private:
    Terminal& _terminal;
};

} // namespace

// {{{ titles

void Terminal::setWindowTitle(std::string_view title)
{
    _windowTitle = title;
    _events.setWindowTitle(_windowTitle);
}

void Terminal::setWindowIconName(std::string_view name)
{
    _iconTitle = name;
    _events.setIconName(_iconTitle);
}

void Terminal::setTabName(std::string_view name)
{
    _tabName = std::string(name);
    _events.setTabName(*_tabName);
}

// A name set explicitly wins; otherwise the window title stands in if the setting is 1, and
// nullopt means there is no name to report.
std::optional<std::string> Terminal::tabName() const
{
    if (_tabName)
        return _tabName;
    if (_settings.useWindowTitleAsTabName == 1)
        return _windowTitle;
    return std::nullopt;
}

std::string Terminal::decodeTitleText(std::string_view text) const
{
    // Text that does not decode as hex pairs falls through and is taken literally.
    if (_titleFlags & 1)
        if (auto decoded = support::decodeHexPairs(text))
            return std::move(*decoded);
    return std::string(text);
}

std::string Terminal::encodeTitleText(std::string_view text) const
{
    if (!(_titleFlags & 2))
        return std::string(text);
    std::string encoded;
    encoded.reserve(text.size() * 2);
    // The cast to unsigned char keeps bytes above 0x7F at two digits: 0xC3 becomes "c3", not a
    // negative number where char is signed.
    for (auto const byte: text)
        encoded += fmt::format("{:02x}", static_cast<unsigned char>(byte));
    return encoded;
}

void Terminal::pushWindowTitles(unsigned which)
{
    // The eleventh push drops the oldest entry, so the stack never holds more than ten.
    if (_titleStack.size() >= TitleStackLimit)
        _titleStack.erase(_titleStack.begin());
    // A part not selected by the mask stays unset, which is how a later pop knows to look further
    // down.
    auto entry = TitleStackEntry {};
    if (which & 1)
        entry.iconTitle = _iconTitle;
    if (which & 2)
        entry.windowTitle = _windowTitle;
    _titleStack.push_back(std::move(entry));
}

void Terminal::popWindowTitles(unsigned which)
{
    if (_titleStack.empty())
        return;
    auto const popped = std::move(_titleStack.back());
    // One entry goes whatever the mask selects. After pushes with masks 3 and 1, a pop with mask 2
    // removes the second entry and restores the window title from the first, which stays on the
    // stack.
    _titleStack.pop_back();
    // A part the popped entry lacks comes from the nearest entry below that has it.
    auto const nearest = [&](auto const& own, auto member) -> std::optional<std::string> {
        if (own)
            return own;
        for (auto entry = _titleStack.rbegin(); entry != _titleStack.rend(); ++entry)
            if ((*entry).*member)
                return (*entry).*member;
        return std::nullopt;
    };
    if (which & 1)
        if (auto const title = nearest(popped.iconTitle, &TitleStackEntry::iconTitle))
            setWindowIconName(*title);
    if (which & 2)
        if (auto const title = nearest(popped.windowTitle, &TitleStackEntry::windowTitle))
            setWindowTitle(*title);
}

// }}}
// {{{ fonts and state dump

FontDef Terminal::getFontDef()
{
    return _events.getFontDef();
}

// Hands the font to the host and keeps no copy, which is why getFontDef asks the host each time.
void Terminal::queryFontDefinition(FontDef const& fontDef)
{
    _events.setFontDef(fontDef);
}

void Terminal::inspect()
{
    _events.inspect();
}

// }}}
// {{{ clipboard

bool Terminal::copyToClipboard(std::string_view text)
{
    if (!_settings.allowClipboardWrite)
    {
        if (!core::log::VtSessionLog.disabled)
            core::log::MessageBuilder(core::log::VtSessionLog).append("Clipboard write of {} bytes refused: not permitted.", text.size());
        return false;
    }
    _events.copyToClipboard(text);
    return true;
}

std::optional<std::string> Terminal::readClipboard()
{
    if (!_settings.allowClipboardRead)
        return std::nullopt;
    return _events.readClipboard();
}

void Terminal::answerClipboardQuery(std::string_view selection)
{
    auto const text = readClipboard();
    // A refused read sends no reply at all, whereas a permitted read of an empty clipboard still
    // answers, with an empty payload.
    if (!text)
        return;
    sendReply(fmt::format("\x1b]52;{};{}\x1b\\", selection.empty() ? "s0" : selection, support::base64::encode(*text)));
}

// }}}
// {{{ pointer shapes

void Terminal::setPointerShape(std::string_view name)
{
    // Only a shape set at the bottom of the stack counts as explicit; one set above it vanishes
    // with its entry.
    if (_pointerShapes.size() == 1)
        _pointerShapeExplicit = true;
    _pointerShapes.back() = name;
    _events.setMouseCursorShape(_pointerShapes.back());
}

void Terminal::pushPointerShape(std::string_view name)
{
    // The limit includes the bottom entry, so 15 pushes fit above it; a further one overwrites the
    // top and leaves the depth at 16.
    if (_pointerShapes.size() >= PointerShapeLimit)
        _pointerShapes.back() = name;
    else
        _pointerShapes.emplace_back(name);
    _events.setMouseCursorShape(_pointerShapes.back());
}

void Terminal::popPointerShape()
{
    if (_pointerShapes.size() >= 2)
        _pointerShapes.pop_back();
    // Back at the bottom with no explicit shape, the host gets the reset instead of a shape name.
    // The bottom entry itself is never popped, so back() stays valid.
    if (_pointerShapes.size() == 1 && !_pointerShapeExplicit)
        resetPointerShapes();
    else
        _events.setMouseCursorShape(_pointerShapes.back());
}

void Terminal::resetPointerShapes()
{
    _pointerShapes.resize(1);
    _pointerShapes.front() = "text";
    _pointerShapeExplicit = false;
    // The stored bottom entry is "text", but the host is sent an empty shape.
    _events.setMouseCursorShape({});
}

// }}}
// {{{ notifications and progress

void Terminal::notify(std::string_view title, std::string_view body)
{
    _events.notify(title, body);
}

void Terminal::setProgressState(ProgressState state)
{
    _progressState = state;
    _events.progressChanged(state);
}

void Terminal::showDesktopNotification(DesktopNotification const& notification)
{
    _events.showDesktopNotification(notification);
}

void Terminal::desktopNotification(std::string_view identifier)
{
    _events.closeDesktopNotification(identifier);
}

void Terminal::handleDesktopNotification(std::string_view payload)
{
    // The adapter lives only for this call, so the manager must not hold on to it.
    auto host = NotificationHost(*this);
    _desktopNotifications.handleDesktopNotification(payload, host);
}

// }}}

} // namespace vtengine
