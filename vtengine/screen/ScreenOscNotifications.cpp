// Pointer shapes (OSC 22), notifications (OSC 9, OSC 777, OSC 99) and progress reports (OSC 9;4):
// the screen parses, the Terminal keeps the state and tells the host.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/OscPayloads.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace vtengine
{

namespace
{

// The names that can be set or pushed, and for which a query answers 1.
constexpr auto PointerShapeNames = std::array<std::string_view, 4> { "default", "text", "pointer", "none" };

bool isPointerShapeName(std::string_view name) noexcept
{
    return std::ranges::find(PointerShapeNames, name) != PointerShapeNames.end();
}

// Empty text still gives one visit with an empty piece, and "a,,b" gives three, so a query gets
// one answer per position.
template <typename Visit>
void forEachCommaPiece(std::string_view text, Visit&& visit)
{
    while (true)
    {
        auto const end = text.find(',');
        visit(text.substr(0, end));
        if (end == std::string_view::npos)
            return;
        text.remove_prefix(end + 1);
    }
}

} // namespace

// An empty payload resets the shapes. Otherwise the first character may choose the operation;
// without one the payload is a set, so "text" acts like "=text".
ApplyResult Screen::setOrQueryPointerShape(std::string_view payload)
{
    if (payload.empty())
    {
        _terminal.resetPointerShapes();
        return ApplyResult::Ok;
    }
    auto operation = '=';
    // Reading the front is allowed because the empty payload has already returned.
    if (std::string_view("<=>?").find(payload.front()) != std::string_view::npos)
    {
        operation = payload.front();
        payload.remove_prefix(1);
    }
    switch (operation)
    {
        case '=':
        case '>':
            forEachCommaPiece(payload, [&](std::string_view name) {
                // Unknown names are passed over and the others still take effect: "=foo,text" sets
                // "text". The result is Ok even if no name was known.
                if (!isPointerShapeName(name))
                    return;
                if (operation == '=')
                    _terminal.setPointerShape(name);
                else
                    _terminal.pushPointerShape(name);
            });
            break;
        // Whatever follows the '<' is ignored; one call pops once.
        case '<': _terminal.popPointerShape(); break;
        case '?': {
            std::string answers;
            forEachCommaPiece(payload, [&](std::string_view name) {
                if (!answers.empty())
                    answers += ',';
                // Only the current shape is asked of the Terminal; the default and grabbed shapes
                // have the fixed answer "text". So "?__default__,pointer,foo" is answered with
                // "text,1,0".
                if (name == "__current__")
                    answers += _terminal.currentPointerShape();
                else if (name == "__default__" || name == "__grabbed__")
                    answers += "text";
                else
                    answers += isPointerShapeName(name) ? "1" : "0";
            });
            reply(fmt::format("\x1b]22;{}\x1b\\", answers));
            break;
        }
        default: break;
    }
    return ApplyResult::Ok;
}

// Only a first piece of exactly "4" marks a progress report: "4;1;50" goes to the parser, while
// "42 done" is a notification whose whole payload, any ';' included, is the body.
ApplyResult Screen::handleNotificationOrProgress(std::string_view payload)
{
    if (payload.empty())
        return ApplyResult::Invalid;
    if (payload.substr(0, payload.find(';')) == "4")
    {
        // The parser starts from the present state, and its result is stored only on success, so a
        // malformed report leaves the state as it was.
        auto const progress = parseProgressReport(_terminal.progressState(), payload);
        if (!progress)
            return ApplyResult::Invalid;
        _terminal.setProgressState(*progress);
        return ApplyResult::Ok;
    }
    _terminal.notify("ConEmu", payload);
    return ApplyResult::Ok;
}

// Accepts exactly "notify;title;body". A missing part, another command or a third ';' is
// Unsupported, so a body cannot contain ';'.
ApplyResult Screen::handleNotifyCommand(std::string_view payload)
{
    auto const first = payload.find(';');
    // The second search runs only after a first hit: npos + 1 would wrap to 0 and search from the
    // start again.
    auto const second = first == std::string_view::npos ? first : payload.find(';', first + 1);
    if (second == std::string_view::npos || payload.find(';', second + 1) != std::string_view::npos
        || payload.substr(0, first) != "notify")
        return ApplyResult::Unsupported;
    // In "notify;Hi;There" the separators are at 6 and 9, so the title is the 2 characters from 7
    // and the body starts at 10.
    _terminal.notify(payload.substr(first + 1, second - first - 1), payload.substr(second + 1));
    return ApplyResult::Ok;
}

} // namespace vtengine
