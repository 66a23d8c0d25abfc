// The text forms of a line: cell text, plain UTF-8 of a column range, trimmed text and text decorated
// with SGR sequences.

#include <vtengine/grid/Line.h>

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <span>

namespace vtengine
{

namespace
{

// Trimming removes the ASCII white space; bytes of multi-byte sequences never count.
constexpr bool isAsciiSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct ClampedRange
{
    int32_t from;
    int32_t to;
};

ClampedRange clampRange(ColumnOffset from, ColumnOffset to, ColumnCount size) noexcept
{
    return { std::clamp(*from, 0, *size), std::clamp(*to, 0, *size) };
}

} // namespace

void Line::cellText(ColumnOffset column, std::string& text) const
{
    std::u32string codepoints;
    appendCodepoints(column, codepoints);
    unicode::appendUtf8(std::span<char32_t const>(codepoints.data(), codepoints.size()), std::back_inserter(text));
}

void Line::appendCodepoints(ColumnOffset column, std::u32string& codepoints) const
{
    auto const count = codepointCountAt(column);
    if (count == 0)
        return;
    codepoints.push_back(codepointAt(column));
    if (count < 2)
        return;
    auto const index = extraIndexAt(column);
    auto const& store = _rare->extraCodepoints;
    for (size_t k = 0; k + 1 < count && index + k < store.size(); ++k)
        codepoints.push_back(store[index + k]);
}

std::string Line::toUtf8(ColumnOffset from, ColumnOffset to) const
{
    auto const range = clampRange(from, to, _width);
    if (range.from >= range.to)
        return {};
    if (isUniform())
        return std::string(static_cast<size_t>(range.to - range.from), ' ');

    std::string text;
    text.reserve(static_cast<size_t>(range.to - range.from));
    auto const end = std::min<int32_t>(range.to, static_cast<int32_t>(_cellCount));
    // Plain one-byte text without clusters: the code points are the bytes.
    auto const simple = !_text.wide() && (!_rare || (!_rare->counts && !_rare->widths));
    int skip = 0;
    for (auto i = range.from; i < end; ++i)
    {
        if (skip > 0)
        {
            --skip;
            continue;
        }
        auto const at = ColumnOffset(i);
        if (simple)
        {
            auto const codepoint = _text.narrowData()[i];
            if (codepoint < 0x80 && codepoint != 0)
            {
                text.push_back(static_cast<char>(codepoint));
                continue;
            }
        }
        if (codepointCountAt(at) != 0)
        {
            cellText(at, text);
            skip = widthAt(at) - 1;
        }
        else if (!containsAny(cellFlagsAt(at), LayoutFlags))
            text.push_back(' ');
    }
    return text;
}

std::string Line::toUtf8() const
{
    return toUtf8(ColumnOffset(0), ColumnOffset::cast_from(_width));
}

std::string Line::toUtf8Trimmed(bool stripLeading, bool stripTrailing) const
{
    auto text = toUtf8();
    if (stripTrailing)
    {
        auto const end = std::find_if_not(text.rbegin(), text.rend(), isAsciiSpace);
        text.erase(end.base(), text.end());
    }
    if (stripLeading)
    {
        auto const begin = std::find_if_not(text.begin(), text.end(), isAsciiSpace);
        text.erase(text.begin(), begin);
    }
    return text;
}

std::string Line::toUtf8WithSgr(ColumnOffset from, ColumnOffset to) const
{
    auto const range = clampRange(from, to, _width);
    if (range.from >= range.to)
        return {};
    if (isUniform())
    {
        auto const spaces = std::string(static_cast<size_t>(range.to - range.from), ' ');
        if (_fill.isDefault())
            return spaces;
        return sgrSequence(_fill) + spaces + "\x1b[m";
    }

    std::string text;
    auto current = GraphicsAttributes {};
    auto const end = std::min<int32_t>(range.to, static_cast<int32_t>(_cellCount));
    int skip = 0;
    for (auto i = range.from; i < end; ++i)
    {
        if (skip > 0)
        {
            --skip;
            continue;
        }
        auto const at = ColumnOffset(i);
        auto const attributes = attributesAt(at);
        auto const empty = codepointCountAt(at) == 0;
        if (empty && containsAny(attributes.flags, LayoutFlags))
            continue;
        if (attributes != current)
        {
            text += sgrSequence(attributes);
            current = attributes;
        }
        if (empty)
            text.push_back(' ');
        else
        {
            cellText(at, text);
            skip = widthAt(at) - 1;
        }
    }
    if (!current.isDefault())
        text += "\x1b[m";
    return text;
}

} // namespace vtengine
