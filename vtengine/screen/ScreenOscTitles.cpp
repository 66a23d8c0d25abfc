// OSC title and font handlers: window title and icon name (OSC 0, 1, 2) and the font definition
// (OSC 50, OSC 60). The working directory (OSC 7), the tab name (OSC 30) and the state dump
// (OSC 888) go to the Terminal unchanged.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/TextSanitizer.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace vtengine
{

namespace
{

std::vector<std::string_view> splitPieces(std::string_view payload)
{
    std::vector<std::string_view> pieces;
    if (payload.empty())
        return pieces;
    while (true)
    {
        auto const end = payload.find(';');
        pieces.push_back(payload.substr(0, end));
        if (end == std::string_view::npos)
            return pieces;
        payload.remove_prefix(end + 1);
    }
}

// Text the child may have set, made safe to send back: no control goes with it.
std::string replyText(std::string_view text)
{
    return isSanitized(text, TextSanitizeMode::SingleLine) ? std::string(text) : sanitizeText(text, TextSanitizeMode::SingleLine);
}

// A font size of OSC 60: a decimal count of hundredths of a point; anything else counts as 0.
double fontSizeOf(std::string_view piece) noexcept
{
    if (piece.empty() || piece.find_first_not_of("0123456789") != std::string_view::npos)
        return 0.0;
    uint64_t value = 0;
    auto const [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc {})
        return 0.0;
    return static_cast<double>(value) / 100.0;
}

// The size in hundredths of a point, as the report gives it; 0 for a size no integer holds.
int64_t reportedFontSize(double size) noexcept
{
    auto const hundredths = size * 100.0;
    if (!std::isfinite(hundredths) || hundredths <= -9.2e18 || hundredths >= 9.2e18)
        return 0;
    return static_cast<int64_t>(hundredths);
}

} // namespace

ApplyResult Screen::setTitle(unsigned code, std::string_view payload)
{
    auto const text = _terminal.decodeTitleText(payload);
    if (code == 0 || code == 1)
        _terminal.setWindowIconName(text);
    if (code == 0 || code == 2)
        _terminal.setWindowTitle(text);
    return ApplyResult::Ok;
}

ApplyResult Screen::setOrQueryFont(std::string_view payload)
{
    auto const pieces = splitPieces(payload);
    if (pieces.size() != 1)
        return ApplyResult::Invalid;
    if (pieces.front() == "?")
    {
        reply(fmt::format("\x1b]50;{}\x1b\\", replyText(_terminal.getFontDef().names[0])));
        return ApplyResult::Ok;
    }
    auto fontDef = FontDef {};
    fontDef.names[0] = pieces.front();
    _terminal.queryFontDefinition(fontDef);
    return ApplyResult::Ok;
}

ApplyResult Screen::setOrQueryFonts(std::string_view payload)
{
    auto const pieces = splitPieces(payload);
    if (std::ranges::all_of(pieces, [](auto piece) { return piece.empty(); }))
    {
        auto const fontDef = _terminal.getFontDef();
        reply(fmt::format("\x1b]60;{};{};{};{};{};{}\x1b\\", reportedFontSize(fontDef.size), replyText(fontDef.names[0]),
                          replyText(fontDef.names[1]), replyText(fontDef.names[2]), replyText(fontDef.names[3]),
                          replyText(fontDef.names[4])));
        return ApplyResult::Ok;
    }
    auto fontDef = FontDef {};
    fontDef.size = fontSizeOf(pieces.front());
    for (size_t i = 1; i < pieces.size() && i <= fontDef.names.size(); ++i)
        fontDef.names[i - 1] = pieces[i];
    _terminal.queryFontDefinition(fontDef);
    return ApplyResult::Ok;
}

} // namespace vtengine
