// Content the child downloads into the Terminal: macros (DECDMAC, run by DECINVM) and soft-font
// glyphs (DECDLD), each within fixed bounds.

#include <vtengine/screen/Terminal.h>

#include <core/log/Category.h>
#include <core/log/MessageBuilder.h>

#include <algorithm>
#include <utility>

namespace vtengine
{

// {{{ macros

void Terminal::defineMacro(unsigned number, bool deleteAll, std::string text)
{
    // The number indexes the macro array directly, so the bound must be checked before anything is
    // touched.
    if (number >= MacroIdCount)
        return;
    if (deleteAll)
        _host.macros = {};
    // The slot is emptied before the size check. An empty text thus deletes the macro, and a text
    // that does not fit leaves it empty rather than with its old content.
    _host.macros[number].clear();
    if (text.empty())
        return;
    if (text.size() > freeMacroSpace())
    {
        if (!core::log::VtParserLog.disabled)
            core::log::MessageBuilder(core::log::VtParserLog)
                .append("DECDMAC: macro {} of {} bytes does not fit into the {} bytes of free macro space.", number, text.size(),
                        freeMacroSpace());
        return;
    }
    _host.macros[number] = std::move(text);
}

void Terminal::invokeMacro(unsigned number)
{
    // The stack holds the macros now running. A macro already on it is not started again, which
    // stops direct and mutual recursion, and its depth is bounded as well.
    if (number >= MacroIdCount || _host.macros[number].empty() || _macroStack.size() >= MaxMacroNesting
        || std::ranges::find(_macroStack, number) != _macroStack.end())
        return;
    // The byte count starts afresh with an outermost macro alone, so nested ones share its budget.
    // Without that, a few macros invoking each other repeatedly could expand to a huge output.
    if (_macroStack.empty())
        _macroBytesInvoked = 0;
    auto const& text = _host.macros[number];
    if (_macroBytesInvoked + text.size() >= MaxMacroOutput)
        return;
    _macroBytesInvoked += text.size();
    if (insideParsePass())
    {
        // Within a parse pass the macro is not run on the spot: its number and a copy of its text
        // are set aside, and the parser's fragment is cut short at its beginning.
        _pendingMacro = std::pair(number, text);
        _sequenceParser.setFragmentEnd(_sequenceParser.fragmentBegin());
        return;
    }
    runMacro(number, text);
}

// Takes the text by value, so a body that redefines or deletes its own macro does not change the
// text being processed.
void Terminal::runMacro(unsigned number, std::string text)
{
    // The body is no read's: currentPtyBuffer answers null while it runs.
    auto read = std::exchange(_textBufferObject, nullptr);
    _macroStack.push_back(number);
    processFragment(text);
    _macroStack.pop_back();
    _textBufferObject = std::move(read);
    // An abort stays in force until the outermost macro has ended, so it reaches through all
    // nesting levels.
    if (_macroStack.empty())
        _macroAbort = false;
}

// }}}
// {{{ soft fonts

void Terminal::defineDownloadableCharacterSet(std::array<unsigned, 8> const& parameters, std::string_view designation,
                                              std::string_view data)
{
    // Pss (4) selects the font's column mode, not a width; Pt (5) and Pcss (7) are not used.
    auto const font = parameters[0];
    auto const firstCode = parameters[1];
    auto const erase = parameters[2];
    auto const width = parameters[3] > 0 ? parameters[3] : 10u;
    auto const height = parameters[6] > 0 ? parameters[6] : 20u;
    // Separators plus one: "a;b;c" holds three glyphs. Empty entries count too, since each takes
    // up a code.
    auto const glyphCount = static_cast<size_t>(std::ranges::count(data, ';')) + 1;
    auto const refuse = [&](std::string_view why) {
        if (!core::log::VtParserLog.disabled)
            core::log::MessageBuilder(core::log::VtParserLog).append("DECDLD refused: {}.", why);
    };
    if (font >= MaxSoftFonts)
        return refuse(fmt::format("font {} is not one of the {} fonts", font, MaxSoftFonts));
    if (width > MaxSoftCharacterWidth || height > MaxSoftCharacterHeight)
        return refuse(fmt::format("glyphs of {}x{} pixels exceed the {}x{} cell", width, height, MaxSoftCharacterWidth,
                                  MaxSoftCharacterHeight));
    if (glyphCount > 96)
        return refuse(fmt::format("{} glyphs exceed the 96 of a character set", glyphCount));

    auto& glyphs = _softFonts[font];
    // With 0 or 2 the whole font is emptied first; other values keep its glyphs, and new ones
    // replace those of the same code. A refused request never gets here, so it erases nothing.
    if (erase == 0 || erase == 2)
        glyphs.clear();
    if (!designation.empty())
        _softFontDesignations[std::string(designation)] = font;
    auto code = firstCode > 0 ? firstCode : 33u;
    while (true)
    {
        auto const end = data.find(';');
        auto const text = data.substr(0, end);
        // An empty entry leaves the glyph of its code as it was, but the code still advances.
        if (!text.empty())
        {
            auto glyph = SoftCharacter { width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, 0) };
            auto column = 0u;
            auto sixelRow = 0u;
            for (auto const ch: text)
            {
                // A slash starts the next band of six pixel rows at the left edge.
                if (ch == '/')
                {
                    column = 0;
                    sixelRow += 6;
                    continue;
                }
                // Characters outside the sixel range are skipped without using up a column.
                if (ch < '?' || ch > '~')
                    continue;
                auto const bits = static_cast<unsigned>(ch - '?');
                // Bit 0 is the topmost row: "B" is 3 above "?", so it sets the first two rows of
                // the band. Pixels beyond the cell are dropped; at height 20, the band starting at
                // row 18 keeps two of its six rows.
                for (auto bit = 0u; bit < 6; ++bit)
                    if ((bits >> bit) & 1u && sixelRow + bit < height && column < width)
                        glyph.pixels[(sixelRow + bit) * width + column] = 1;
                ++column;
            }
            glyphs[code] = std::move(glyph);
        }
        ++code;
        if (end == std::string_view::npos)
            break;
        data.remove_prefix(end + 1);
    }
}

// The pointer leads into the stored font and must not be kept across a later
// defineDownloadableCharacterSet, which may erase the font.
Terminal::SoftCharacter const* Terminal::softCharacter(unsigned font, unsigned code) const
{
    auto const glyphs = _softFonts.find(font);
    if (glyphs == _softFonts.end())
        return nullptr;
    auto const glyph = glyphs->second.find(code);
    return glyph == glyphs->second.end() ? nullptr : &glyph->second;
}

std::optional<unsigned> Terminal::softFontDesignated(std::string_view designation) const
{
    auto const found = _softFontDesignations.find(designation);
    if (found == _softFontDesignations.end())
        return std::nullopt;
    return found->second;
}

// }}}

} // namespace vtengine
