// Writing a line's worth of printable ASCII in several renditions in one call: the text is copied
// once and each run only sets its cells' attributes, so that a coloured line costs little more
// than a plain one.

#include <vtengine/grid/Line.h>
#include <vtengine/grid/LineStorage.h>
#include <vtengine/grid/RenditionRun.h>

#include <algorithm>

namespace vtengine
{

ColumnCount Line::writeAsciiRuns(ColumnOffset column, std::string_view text, std::span<RenditionRun const> runs, uint16_t hyperlink)
{
    if (*column < 0 || static_cast<size_t>(*column) >= _cellCount)
        return ColumnCount(0);
    auto const from = static_cast<size_t>(*column);
    auto const end = from + std::min(_cellCount - from, text.size());
    auto at = from;
    auto const* run = runs.data();
    auto const* const last = run + runs.size();
    if (!_rare && hyperlink == 0 && !_text.wide()) [[likely]]
    {
        // What writeAsciiRun does with the attributes of each run, in the same order, so that the
        // content kind rises at the same runs; once the cells have attributes of their own and the
        // kind has risen, the table takes the rest of the runs in one pass.
        for (; run != last && at < end; ++run)
        {
            if (contains(run->attributes.flags, CellFlag::WideCharContinuation)) [[unlikely]]
                break;
            if (_attributes.active() && contentKind() != LineContentKind::Trivial)
            {
                run = _attributes.fillRuns(at, std::span(run, last), end, _cellCount);
                break;
            }
            auto const length = std::min<size_t>(run->length, end - at);
            if (_attributes.active())
                _attributes.fill(at, length, run->attributes, _cellCount);
            else if (!detail::sameAttributes(run->attributes, _fill))
                writeAttributesAfresh(at, length, run->attributes);
            else
            {
                at += length; // the cells keep the fill: nothing else changes
                continue;
            }
            markRunIfCellsDiffer(at, length);
            at += length;
        }
        // The text of the runs written, copied once.
        detail::copyBytes(_text.narrowData() + from, text.data(), at - from);
    }
    // Every other line, and the runs from one marking continuation cells, run by run.
    for (; run != last && at < end; ++run)
    {
        auto const length = std::min<size_t>(run->length, end - at);
        writeAsciiRun(ColumnOffset::cast_from(at), text.substr(at - from, length), run->attributes, hyperlink);
        at += length;
    }
    return ColumnCount::cast_from(at - from);
}

} // namespace vtengine
