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
    // Text past the last run is not written.
    auto total = size_t { 0 };
    for (auto const& run: runs)
        total += run.length;
    auto const n = std::min({ _cellCount - from, text.size(), total });
    auto const plain = !_rare && hyperlink == 0 && !_text.wide()
                       && std::none_of(runs.begin(), runs.end(), [](RenditionRun const& run) {
                              return contains(run.attributes.flags, CellFlag::WideCharContinuation);
                          });
    if (!plain) [[unlikely]]
    {
        // Every other line takes the runs one by one.
        auto at = from;
        for (auto const& run: runs)
        {
            if (at >= from + n)
                break;
            auto const length = std::min<size_t>(run.length, from + n - at);
            writeAsciiRun(ColumnOffset::cast_from(at), text.substr(at - from, length), run.attributes, hyperlink);
            at += length;
        }
        return ColumnCount::cast_from(n);
    }

    detail::copyBytes(_text.narrowData() + from, text.data(), n);
    auto at = from;
    for (auto const& run: runs)
    {
        if (at >= from + n)
            break;
        auto const length = std::min<size_t>(run.length, from + n - at);
        // What writeAsciiRun does with the attributes of one run, in the same order, so that the
        // content kind rises at the same runs.
        if (_attributes.active())
            _attributes.fill(at, length, run.attributes, _cellCount);
        else if (detail::sameAttributes(run.attributes, _fill))
        {
            at += length;
            continue;
        }
        else
            writeAttributesAfresh(at, length, run.attributes);
        if (contentKind() == LineContentKind::Trivial)
            markNonUniformIfCellsDiffer(ColumnOffset::cast_from(at), at == 0 ? ColumnOffset::cast_from(length) : ColumnOffset(0));
        at += length;
    }
    return ColumnCount::cast_from(n);
}

} // namespace vtengine
