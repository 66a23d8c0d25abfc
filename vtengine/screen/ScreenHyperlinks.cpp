// Hyperlinks (OSC 8): text written while a link is open carries the link's id in its cells; the
// records live in the Terminal's hyperlink store.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>

namespace vtengine
{

namespace
{

// The value of the "id" item of ':'-separated key=value params; empty when there is none.
std::string_view hyperlinkIdText(std::string_view params) noexcept
{
    while (!params.empty())
    {
        auto const end = params.find(':');
        auto const item = params.substr(0, end);
        if (auto const equals = item.find('='); equals != std::string_view::npos && item.substr(0, equals) == "id")
            return item.substr(equals + 1);
        if (end == std::string_view::npos)
            break;
        params.remove_prefix(end + 1);
    }
    return {};
}

} // namespace

ApplyResult Screen::setHyperlink(std::string_view payload)
{
    auto const separator = payload.find(';');
    if (separator == std::string_view::npos)
    {
        openHyperlink({}, {});
        return ApplyResult::Ok;
    }
    openHyperlink(hyperlinkIdText(payload.substr(0, separator)), payload.substr(separator + 1));
    return ApplyResult::Ok;
}

void Screen::openHyperlink(std::string_view idText, std::string_view uri)
{
    _cursor.hyperlink = _terminal.hyperlinks().open(idText, uri);
}

std::shared_ptr<HyperlinkInfo const> Screen::hyperlinkAt(CellLocation position)
{
    return _terminal.hyperlinks().byId(hyperlinkIdAt(position));
}

uint16_t Screen::hyperlinkIdAt(CellLocation position) const noexcept
{
    if (position.line < _grid.addressableTop() || *position.line >= *pageSize().lines || *position.column < 0
        || *position.column >= *pageSize().columns)
        return 0;
    return _grid.lineAt(position.line).hyperlinkAt(position.column);
}

} // namespace vtengine
