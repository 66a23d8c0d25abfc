/*
 * Checks the stored state of lines and grids without changing it, and compares two lines by what
 * they read as. The grid check settles the page and ring numbers first, since its walk over the
 * lines relies on them, then hands each line to the line check and puts the line's offset in front
 * of a failure. The line check likewise goes from array sizes to contents, because its loop
 * indexes the arrays directly. The comparison uses the lines' reading methods instead, so lines
 * that store the same cells differently can still match.
 */
#include <vtengine/grid/GridInvariants.h>

#include <fmt/format.h>

namespace vtengine
{

std::optional<std::string> checkLineInvariants(Line const& line)
{
    auto const cells = line.cellCount();
    if (cells != 0 && cells != unbox<size_t>(line.size()))
        return fmt::format("the line of width {} holds {} cells", line.size(), cells);
    // Must hold before the loop below, which indexes the per-cell arrays up to the cell count.
    if (line._capacity < cells)
        return fmt::format("{} cells in arrays of {}", cells, line._capacity);
    // Tested ahead of the return for lines without cells, which a sound recycled blank would take.
    if (line.isRecycledBlank() && (cells != 0 || !line.holdsOnlyNarrowTextArrayFor(unbox<size_t>(line.size()))))
        return std::string("the line is marked blank as recycled but holds cells or lacks its text array");
    auto const store = line.extraCodepointStoreSize();
    if (store > MaxExtraCodepoints)
        return fmt::format("the extra code point store holds {} entries", store);
    // Code points alone: a count is 1 exactly for a cell with a code point, nothing else differs
    // from the fill.
    if (cells == 0 || (!line._attributes.active() && !line._rare))
        return std::nullopt;
    // Settles the attribute storage before the loop reads single cells from it.
    if (line._attributes.active())
    {
        if (auto failure = line._attributes.check(line._capacity, cells))
            return failure;
    }

    using namespace detail;
    // Each of these arrays may be absent (null); the loop then uses a default that stands for
    // every cell, such as the fill for attributes or no continuation for widths.
    auto const* counts = line.rareArray<CodepointCounts>();
    auto const* indices = line.rareArray<ExtraIndices>();
    auto const* hyperlinks = line.rareArray<CellHyperlinks>();
    auto const* scales = line.rareArray<CellScales>();
    auto const& attributes = line._attributes;
    auto const fill = line.cellFill();
    auto const attributesOf = [&](size_t i) { return attributes.active() ? attributes.get(i) : fill; };
    auto const* widths = line.rareArray<CellWidths>();
    auto const continuation = [&](size_t i) { return widths && (widths[i] & CellWidths::ContinuationBit) != 0; };
    auto const kind = line.contentKind();
    size_t fragments = 0;
    for (size_t i = 0; i < cells; ++i)
    {
        auto const codepoint = line._text.get(i);
        // Without a count array no cell can hold a cluster, so the count follows from the code
        // point: 1 if there is one, else 0.
        auto const count = counts ? counts[i] : uint8_t { codepoint != 0 };
        if (count > MaxCodepointsPerCell)
            return fmt::format("cell {} counts {} code points", i, count);
        if ((count == 0) != (codepoint == 0))
            return fmt::format("cell {} has code point U+{:04X} and count {}", i, static_cast<uint32_t>(codepoint), count);
        auto const index = indices ? indices[i] : uint16_t { 0 };
        // The cell's first code point lies in the text array, so a cluster takes count - 1 entries
        // of the store. With index 10 and count 3 it uses entries 10 and 11, and the store needs
        // at least 12.
        if (count >= 2 && index + count - 1u > store)
            return fmt::format("the cluster of cell {} ({} code points from {}) passes the extra store's {} entries", i, count, index, store);
        auto const fragment = line.hasImageFragments() && line.imageFragmentAt(ColumnOffset::cast_from(i)) != nullptr;
        fragments += fragment ? 1 : 0;
        if (attributes.active() && contains(attributes.get(i).flags, CellFlag::WideCharContinuation))
            return fmt::format("cell {} keeps the continuation flag in its attributes, not its width", i);
        // Comparing with cell 0 alone is enough, as cells that all equal it also equal each other.
        if (kind == LineContentKind::Trivial
            && (count >= 2 || attributesOf(i) != attributesOf(0) || continuation(i) != continuation(0)
                || (hyperlinks && hyperlinks[i] != hyperlinks[0])))
            return fmt::format("cell {} differs from cell 0 or holds a cluster in a line of trivial content", i);
        // Checked one way only: a line of kind Wide that holds no such cell passes.
        if (kind != LineContentKind::Wide
            && (containsAny(attributesOf(i).flags, MulticellRowFlags) || continuation(i) || (scales && scales[i] >= 2) || fragment))
            return fmt::format("cell {} is a continuation, scaled or an image fragment in a line without wide content", i);
    }
    // The loop counted only fragments found on existing cells, so a smaller number means that some
    // are keyed outside them.
    if (fragments != line.imageFragmentCount())
        return fmt::format("{} image fragments, {} of them on the line's cells", line.imageFragmentCount(), fragments);
    return std::nullopt;
}

std::optional<std::string> compareLineCells(Line const& a, Line const& b)
{
    // Equal widths let the loop below ask both lines for the same columns. Cell counts must match
    // too, so a line without cells differs from one whose cells are all blank.
    if (a.size() != b.size() || a.cellCount() != b.cellCount())
        return fmt::format("{} cells of width {} against {} of width {}", a.cellCount(), a.size(), b.cellCount(), b.size());
    if (a.contentKind() != b.contentKind())
        return fmt::format("content kind {} against {}", static_cast<int>(a.contentKind()), static_cast<int>(b.contentKind()));
    std::u32string left;
    std::u32string right;
    // Runs over the width, not the cell count, so lines without cells are compared through their
    // fill as well.
    for (auto column = ColumnOffset(0); *column < *a.size(); ++column)
    {
        // Code points are appended, so the reused buffers must be emptied for each column.
        left.clear();
        right.clear();
        a.appendCodepoints(column, left);
        b.appendCodepoints(column, right);
        if (left != right || a.widthAt(column) != b.widthAt(column) || a.attributesAt(column) != b.attributesAt(column)
            || a.hyperlinkAt(column) != b.hyperlinkAt(column) || a.scaleAt(column) != b.scaleAt(column)
            || a.fractionAt(column) != b.fractionAt(column))
            return fmt::format("column {} differs", column);
    }
    return std::nullopt;
}

std::optional<std::string> checkGridInvariants(Grid const& grid)
{
    auto const page = grid.pageSize();
    if (*page.lines <= 0 || *page.columns <= 0)
        return fmt::format("page size {}", page);
    auto const used = unbox<size_t>(grid.linesUsed());
    if (used < unbox<size_t>(page.lines) || used > grid.ringSize())
        return fmt::format("{} lines in use for a page of {} lines and a ring of {}", used, page.lines, grid.ringSize());
    // Any other kind of limit leaves the ring size unbounded here. With 24 page lines and a limit
    // of 100, a ring of 124 passes and one of 125 fails.
    if (auto const* limit = std::get_if<LineCount>(&grid.historyLimits().hard))
    {
        if (grid.ringSize() > unbox<size_t>(page.lines + *limit))
            return fmt::format("a ring of {} lines for a page of {} lines and a history limit of {}", grid.ringSize(), page.lines, *limit);
    }
    // A size of 0 stands for a grid that does not recycle on a scroll.
    if (grid.recyclingRingSize() != (grid.recyclesOnScroll() ? grid.ringSize() : 0))
        return fmt::format("the recycling ring size is {} for a ring of {} lines that {} on a scroll", grid.recyclingRingSize(),
                           grid.ringSize(), grid.recyclesOnScroll() ? "recycles" : "does not recycle");
    if (grid.zeroIndex() >= grid.ringSize())
        return fmt::format("zero index {} in a ring of {}", grid.zeroIndex(), grid.ringSize());
    if (grid.firstRetainedLine() != grid.topAbsoluteLine() - *grid.historyLineCount())
        return fmt::format("first retained line {} with top line {} and {} history lines",
                           grid.firstRetainedLine(), grid.topAbsoluteLine(), grid.historyLineCount());
    // Covers history and page alike: history lines have negative offsets, and the page starts at
    // 0.
    for (auto offset = grid.addressableTop(); offset < boxed_cast<LineOffset>(page.lines); ++offset)
    {
        auto const& line = grid.lineAt(offset);
        if (line.size() != page.columns)
            return fmt::format("line {} has width {} on a page of {} columns", offset, line.size(), page.columns);
        if (auto failure = checkLineInvariants(line))
            return fmt::format("line {}: {}", offset, *failure);
    }
    return std::nullopt;
}

} // namespace vtengine
