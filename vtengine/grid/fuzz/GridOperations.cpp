// Drives a grid with a stream of operations read from the input, each with parameters inside the
// ranges the screen keeps them in; checks the grid's invariants after every one, and that a reflowing
// change of width keeps the text of every logical line. One input in four gets a large grid (pages of
// up to 60x300 and thousands of history lines); the operations per input are bounded.

#include <vtengine/grid/Grid.h>
#include <vtengine/grid/GridInvariants.h>
#include <vtengine/grid/GridText.h>
#include <vtengine/grid/RenditionRun.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace vtengine;

namespace
{

class Input
{
  public:
    Input(uint8_t const* data, size_t size): _data(data), _size(size) {}
    [[nodiscard]] bool empty() const noexcept { return _position >= _size; }
    uint8_t byte() noexcept { return _position < _size ? _data[_position++] : 0; }
    // A value in [low, high], from one byte for small ranges and two for larger ones.
    int in(int low, int high) noexcept
    {
        if (high <= low)
            return low;
        auto const span = static_cast<unsigned>(high - low) + 1;
        auto value = unsigned { byte() };
        if (span > 256)
            value = value << 8 | byte();
        return low + static_cast<int>(value % span);
    }
    std::string_view bytes(size_t count) noexcept
    {
        count = std::min(count, _size - std::min(_position, _size));
        auto const text = std::string_view(reinterpret_cast<char const*>(_data) + _position, count);
        _position += count;
        return text;
    }

  private:
    uint8_t const* _data;
    size_t _size;
    size_t _position = 0;
};

struct Sizes
{
    int lines;
    int columns;
    int history;
    int scroll;
};
constexpr auto Small = Sizes { 12, 40, 40, 30 };
constexpr auto Large = Sizes { 60, 300, 5000, 2000 };
constexpr int MaxSteps = 200;

[[noreturn]] void fail(std::string const& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// Mostly the two renditions of the run; now and then one of thousands, so that lines outgrow a
// one-byte table of their renditions.
GraphicsAttributes renditionOf(Input& input, GraphicsAttributes const& attributes)
{
    auto const pick = input.byte();
    if (pick < 0xC0)
        return (pick & 1) != 0 ? attributes : GraphicsAttributes {};
    return GraphicsAttributes { Color::indexed(input.byte()), Color::indexed(pick), DefaultColor, CellFlag::Italic };
}

void checkInvariants(Grid const& grid)
{
    if (auto const failure = checkGridInvariants(grid))
        fail(*failure);
}

// Whether the cells a wide character covers on its line are all its continuations. Raw cell writes can
// leave a wide character followed by ordinary cells (or cut at the line's end); the text of a line
// skips the cells a character covers whatever they hold, so such a line's text depends on where the
// line is broken even though reflow moves every cell over.
bool wideCharacterWhole(Line const& line, ColumnOffset column)
{
    auto const width = int { line.widthAt(column) };
    if (width < 2 || line.codepointCountAt(column) == 0)
        return true;
    if (*column + width > static_cast<int>(line.cellCount()))
        return false;
    for (auto k = 1; k < width; ++k)
        if (!line.isWideCharContinuationAt(column + ColumnOffset(k)))
            return false;
    return true;
}

// Text that reflow re-breaks without loss: every retained line wraps (a line that does not is cut when
// narrowed), no character is wider than the new width or spans several lines (those are dropped or
// lifted out and put back), every wide character covers its own continuations only, and every
// continuation belongs to the character before it (a raw reset of a wide character's cell leaves its
// continuations behind, which the text skips wherever the line is broken).
bool reflowKeepsText(Grid const& grid, ColumnCount newWidth)
{
    for (auto offset = grid.addressableTop(); offset < boxed_cast<LineOffset>(grid.pageSize().lines); ++offset)
    {
        auto const& line = grid.lineAt(offset);
        if (!line.isWrappable())
            return false;
        auto coveredUntil = 0;
        for (auto column = ColumnOffset(0); *column < static_cast<int>(line.cellCount()); ++column)
        {
            if (line.scaleAt(column) >= 2 || contains(line.cellFlagsAt(column), CellFlag::MulticellContinuation)
                || line.widthAt(column) > *newWidth || !wideCharacterWhole(line, column))
                return false;
            if (line.codepointCountAt(column) != 0)
                coveredUntil = *column + std::max(1, int { line.widthAt(column) });
            else if (line.isWideCharContinuationAt(column) && *column >= coveredUntil)
                return false;
        }
    }
    return true;
}

// After a reflow: the same logical lines, or, when the history limit dropped lines, the last ones of
// them, the first possibly without its start.
void checkTextKept(std::vector<std::string> const& before, std::vector<std::string> const& after, bool dropped)
{
    if (after == before)
        return;
    auto const describe = [&] {
        std::string text = "reflow changed the text; before:\n";
        for (auto const& line: before)
            text += "  [" + line + "]\n";
        text += "after:\n";
        for (auto const& line: after)
            text += "  [" + line + "]\n";
        return text;
    };
    if (!dropped || after.size() > before.size())
        fail(describe());
    if (after.empty())
        return;
    auto const skipped = before.size() - after.size();
    if (!before[skipped].ends_with(after.front()) || !std::equal(after.begin() + 1, after.end(), before.begin() + static_cast<ptrdiff_t>(skipped) + 1))
        fail(describe());
}

Margin marginOf(Input& input, PageSize page)
{
    auto const top = input.in(0, *page.lines - 1);
    auto const bottom = input.in(top, *page.lines - 1);
    auto const left = input.in(0, *page.columns - 1);
    auto const right = input.in(left, *page.columns - 1);
    return Margin { { LineOffset(top), LineOffset(bottom) }, { ColumnOffset(left), ColumnOffset(right) } };
}

HistoryLimits limitsOf(Input& input, Sizes sizes)
{
    auto const limit = [&]() -> MaxHistoryLineCount {
        auto const value = input.in(0, sizes.history);
        return value == sizes.history ? MaxHistoryLineCount(Infinite {}) : MaxHistoryLineCount(LineCount(value));
    };
    auto const soft = limit();
    return HistoryLimits { soft, limit() };
}

PageSize pageOf(Input& input, Sizes sizes)
{
    return PageSize { LineCount(input.in(1, sizes.lines)), ColumnCount(input.in(1, sizes.columns)) };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    auto input = Input(data, size);
    auto const setup = input.byte();
    auto const reflow = (setup & 1) != 0;
    auto const sizes = (setup & 6) == 6 ? Large : Small;
    auto grid = Grid(pageOf(input, sizes), reflow, limitsOf(input, sizes));
    auto cursor = CellLocation {};
    auto const attributes = GraphicsAttributes { Color::indexed(2), DefaultColor, DefaultColor, CellFlag::Bold };

    for (int steps = 0; steps < MaxSteps && !input.empty(); ++steps)
    {
        auto const page = grid.pageSize();
        auto const line = LineOffset(input.in(0, *page.lines - 1));
        auto const column = ColumnOffset(input.in(0, *page.columns - 1));
        switch (input.byte() % 19)
        {
            case 0:
            case 1: {
                auto& target = grid.lineAt(line);
                target.markChanged();
                auto const blank = target.isUniform();
                auto const ascii = (input.byte() & 1) != 0;
                auto text = std::string(input.bytes(static_cast<size_t>(input.in(0, 50))));
                if (ascii)
                    for (auto& c: text)
                        c = static_cast<char>(0x20 + static_cast<uint8_t>(c) % 0x5F);
                auto const rendition = renditionOf(input, attributes);
                auto const hyperlink = static_cast<uint16_t>(input.byte() % 3);
                // An ASCII run into a blank line the way the screen writes it, without its cells first: a
                // copy given them first must write the same cells.
                if (ascii && blank && rendition.flags != CellFlag::Italic)
                {
                    auto reference = target;
                    reference.materializeCells(reference.size(), reference.fillAttributes());
                    if (target.writeAsciiRun(column, text, rendition, hyperlink) != reference.writeAsciiRun(column, text, rendition, hyperlink))
                        fail("a run into a blank line advanced otherwise than into its cells");
                    if (auto const difference = compareLineCells(target, reference))
                        fail("a run into a blank line wrote otherwise than into its cells: " + *difference);
                    cursor = CellLocation { line, column };
                    break;
                }
                if (blank)
                    target.markChangedForWrite();
                if (ascii && rendition.flags == CellFlag::Italic)
                {
                    // Every cell in a rendition of its own; the same runs in one call on a copy must
                    // write the same cells.
                    auto const first = rendition.foregroundColor.index();
                    auto reference = target;
                    std::vector<RenditionRun> runs;
                    for (size_t k = 0; k < text.size(); ++k)
                    {
                        auto each = rendition;
                        each.foregroundColor = Color::indexed(static_cast<uint8_t>(first + k));
                        (void) target.writeTextRun(column + ColumnOffset::cast_from(k), text.substr(k, 1), each, hyperlink, true);
                        runs.push_back(RenditionRun { 1, each });
                    }
                    (void) reference.writeAsciiRuns(column, text, runs, hyperlink);
                    if (auto const difference = compareLineCells(target, reference))
                        fail("several runs in one call wrote otherwise than run by run: " + *difference);
                    cursor = CellLocation { line, column };
                    break;
                }
                // UTF-8 takes shortcuts: the plain steps on a copy must write the same cells.
                auto reference = ascii ? Line() : target;
                // As the screen's lines do before wide text: a record of the rarer arrays from the
                // spares must leave the cells as the copy's, which has none.
                if (!ascii)
                    target.takeRareCells(grid.lineSpares());
                auto const written = target.writeTextRun(column, text, rendition, hyperlink, ascii);
                if (!ascii)
                {
                    if (reference.writeUtf8RunStepwise(column, text, rendition, hyperlink) != written)
                        fail("the UTF-8 shortcut advanced otherwise than the plain steps");
                    if (auto const difference = compareLineCells(target, reference))
                        fail("the UTF-8 shortcut wrote otherwise than the plain steps: " + *difference);
                }
                cursor = CellLocation { line, column };
                break;
            }
            case 2: grid.scrollUp(LineCount(input.in(0, sizes.scroll)), attributes); break;
            case 3: {
                auto const n = LineCount(input.in(0, 15));
                grid.scrollUp(n, {}, marginOf(input, page));
                break;
            }
            case 4: {
                auto const n = LineCount(input.in(0, 15));
                grid.scrollDown(n, attributes, marginOf(input, page));
                break;
            }
            case 5: grid.scrollLeft({}, marginOf(input, page)); break;
            case 6: grid.unscroll(LineCount(input.in(0, 15)), {}); break;
            case 7: {
                auto const newSize = pageOf(input, sizes);
                auto const mode = input.byte();
                auto wrapPending = (mode & 1) != 0;
                cursor.line = std::min(cursor.line, boxed_cast<LineOffset>(page.lines) - LineOffset(1));
                cursor.column = std::min(cursor.column, boxed_cast<ColumnOffset>(page.columns) - ColumnOffset(1));
                if ((mode & 6) == 6)
                {
                    // A saved cursor beside the cursor, and the lines from a prompt down kept unreflowed.
                    CellLocation cursors[2] = { cursor, CellLocation { line, column } };
                    auto const unreflowedFrom = LineOffset(input.in(*grid.addressableTop(), *page.lines - 1));
                    grid.resize(newSize, std::span<CellLocation>(cursors), (mode & 8) != 0 ? std::optional(unreflowedFrom) : std::nullopt);
                    cursor = cursors[0];
                    break;
                }
                if (reflow && newSize.columns != page.columns)
                {
                    // The width first, at the same height (a change of height drops lines below the
                    // cursor by design): every logical line's text must survive.
                    auto const checked = reflowKeepsText(grid, newSize.columns);
                    auto const before = checked ? logicalLineTexts(grid) : std::vector<std::string> {};
                    auto const discarded = grid.discardedLineCount();
                    cursor = grid.resize(PageSize { page.lines, newSize.columns }, cursor, wrapPending);
                    wrapPending = false;
                    checkInvariants(grid);
                    if (checked)
                        checkTextKept(before, logicalLineTexts(grid), grid.discardedLineCount() != discarded);
                    cursor.column = std::min(cursor.column, boxed_cast<ColumnOffset>(newSize.columns) - ColumnOffset(1));
                }
                cursor = grid.resize(newSize, cursor, wrapPending);
                break;
            }
            case 8: grid.clearHistory(); break;
            case 9: (void) grid.moveHeadToTop(LineOffset(input.in(*grid.addressableTop(), *page.lines - 1))); break;
            case 10: {
                auto& target = grid.lineAt(line);
                auto const low = input.byte();
                auto flags = static_cast<LineFlag>(low | (input.byte() << 8)) & static_cast<LineFlag>(0x3FF);
                // Mostly the grid's own Wrappable setting, as on the lines the grid makes.
                if ((input.byte() & 7) != 0)
                    flags = reflow ? (flags | LineFlag::Wrappable) : without(flags, LineFlag::Wrappable);
                target.setFlags(flags);
                target.setPromptEndOffset(ColumnOffset(input.in(0, 3 * *page.columns)));
                if (!target.isWrapped())
                    target.setCommandEndOffset(ColumnOffset(input.in(0, 3 * *page.columns)));
                auto const context = input.byte();
                auto const block = input.byte();
                target.stamp(context, block, input.byte());
                break;
            }
            case 11: {
                auto const& target = grid.lineAt(line);
                auto const range = LogicalRange { line, line, input.in(0, 10), input.in(0, 1) ? std::optional<int32_t>(input.in(0, 80)) : std::nullopt };
                (void) extractText(grid, range, input.byte() & 1, 100);
                (void) splitIntoLogicalLines(grid, LogicalRange { grid.addressableTop(), line, 0, std::nullopt });
                (void) wordRangeAt(grid, CellLocation { line, column }, std::u32string_view(U" "));
                (void) matchTextAt(grid, U"ab", CellLocation { line, column }, false);
                (void) extractCodepoints(grid, CellLocation { grid.addressableTop(), ColumnOffset(0) }, CellLocation { line, column });
                (void) grid.logicalLinesTop(LineCount(input.in(0, 5)));
                (void) toUtf8WithSgr(target, ColumnOffset(-3), ColumnOffset(100));
                (void) lineTextTrimmed(grid, line);
                auto const decorated = (input.byte() & 1) != 0;
                (void) linesText(grid, grid.addressableTop(), line, decorated, (input.byte() & 1) != 0);
                (void) isDelimiterAt(grid, CellLocation { line, column }, std::u32string_view(U" ,"));
                (void) grid.locationOfLogicalOffset(grid.findLogicalLineStart(line), grid.logicalColumnOffset(CellLocation { line, column }) + input.in(0, 300), line);
                (void) grid.offsetOfAbsoluteLine(grid.absoluteLineOf(line) - input.in(0, 100));
                auto const up = LineCount(input.in(0, 15));
                (void) grid.scrollUpShift(up, marginOf(input, page));
                auto const down = LineCount(input.in(0, 15));
                (void) grid.scrollDownShift(down, marginOf(input, page));
                (void) grid.pageBottomShift(LineCount(input.in(0, 15)));
                std::u32string buffer;
                (void) target.trivialBuffer(buffer);
                (void) target.contentLength();
                (void) target.storageBytes();
                (void) grid.allLinesText();
                std::ostringstream dump;
                grid.dumpGrid(dump);
                // A copy is the same line.
                auto const copy = target;
                if (toUtf8WithSgr(copy, ColumnOffset(0), ColumnOffset::cast_from(page.columns))
                        != toUtf8WithSgr(target, ColumnOffset(0), ColumnOffset::cast_from(page.columns))
                    || checkLineInvariants(copy))
                    fail("a copied line differs from its original");
                break;
            }
            case 12: grid.setMaxHistoryLineCount(limitsOf(input, sizes)); break;
            case 13: grid.advanceChangeGeneration(); break;
            case 14: {
                auto const kind = input.byte() % 4;
                if (kind == 3)
                {
                    // A character several rows tall, as sized text writes it: its anchor row, and the
                    // rows below continuing it, that a width change lifts out and puts back.
                    auto const scale = input.in(2, 4);
                    auto const width = input.in(1, 2 * scale);
                    if (*line + scale > *page.lines || *column + width > *page.columns)
                        break;
                    auto below = attributes;
                    below.flags |= MulticellRowFlags;
                    for (auto l = line; l < line + LineOffset(scale); ++l)
                        grid.lineAt(l).markChangedForWrite().clearCells(column, ColumnCount(width), attributes);
                    auto& anchor = grid.lineAt(line);
                    anchor.setCell(column, static_cast<char32_t>(0x41 + input.byte() % 26), static_cast<uint8_t>(width), attributes, 0);
                    if (width > 1)
                        anchor.fillWideContinuation(column + ColumnOffset(1), ColumnCount(width - 1), attributes, 0);
                    for (auto k = ColumnOffset(0); *k < width; ++k)
                        anchor.writableCellAt(column + k).setMulticell(static_cast<uint8_t>(scale), 0, 0, 0, 0);
                    anchor.raiseContentKind(LineContentKind::Wide);
                    for (auto l = line + LineOffset(1); l < line + LineOffset(scale); ++l)
                    {
                        auto& row = grid.lineAt(l);
                        for (auto k = ColumnOffset(0); *k < width; ++k)
                        {
                            row.setCell(column + k, 0, 1, below, 0);
                            row.writableCellAt(column + k).setMulticell(static_cast<uint8_t>(scale), 0, 0, 0, 0);
                        }
                    }
                    break;
                }
                auto& target = grid.lineAt(line).markChangedForWrite();
                if (kind == 0 && target.codepointCountAt(column) != 0)
                {
                    auto const codepoint = static_cast<char32_t>(0x300 + input.byte());
                    // A cluster that grows wider covers the cells after it, as a text run does.
                    auto const growth = target.clusterWidthAfterAppend(column, codepoint, (input.byte() & 1) != 0);
                    if (growth > 0)
                        target.fillWideContinuation(column + ColumnOffset(target.widthAt(column) - growth),
                                                    ColumnCount(growth),
                                                    target.attributesAt(column),
                                                    target.hyperlinkAt(column));
                }
                else if (kind == 1)
                {
                    uint8_t fields[5] = { static_cast<uint8_t>(input.in(1, 3)), input.byte(), input.byte(), input.byte(), input.byte() };
                    target.writableCellAt(column).setMulticell(fields[0], fields[1], fields[2], fields[3], fields[4]);
                }
                else
                    target.writableCellAt(column).reset(renditionOf(input, attributes));
                break;
            }
            case 15: {
                // One logical line of many full rows written at the bottom, the way wrapping output is,
                // or of rows with the text at the start and a blank end.
                auto const rows = input.in(1, sizes.lines * 4);
                auto const text = std::string(input.bytes(static_cast<size_t>(input.in(1, 16))));
                auto const mode = input.byte();
                auto const ascii = (mode & 1) != 0;
                auto const blankEnd = (mode & 2) != 0;
                auto const bottom = boxed_cast<LineOffset>(page.lines) - LineOffset(1);
                for (int row = 0; row < rows; ++row)
                {
                    grid.scrollUp(LineCount(1), {});
                    auto& target = grid.lineAt(bottom).markChangedForWrite();
                    if (row != 0)
                        target.setFlag(LineFlag::Wrapped, true);
                    std::string fill;
                    while (!text.empty() && fill.size() < unbox<size_t>(page.columns) && (fill.empty() || !blankEnd))
                        fill += text;
                    if (ascii)
                        for (auto& c: fill)
                            c = static_cast<char>(0x21 + static_cast<uint8_t>(c) % 0x5E);
                    target.writeTextRun(ColumnOffset(0), fill, {}, 0, ascii);
                }
                cursor = CellLocation { bottom, ColumnOffset(0) };
                break;
            }
            case 16: {
                // Single cells the way the screen changes them.
                auto cell = grid.writableCellAt(line, column);
                switch (input.byte() % 6)
                {
                    case 0: cell.setAttributes(renditionOf(input, attributes)); break;
                    case 1: cell.setHyperlink(input.byte()); break;
                    case 2: {
                        auto const low = input.byte();
                        cell.setFlags(without(static_cast<CellFlag>(low | input.byte() << 8), LayoutFlags));
                        break;
                    }
                    case 3: {
                        auto const codepoint = static_cast<char32_t>(0x21 + input.byte());
                        cell.write(codepoint, 1, attributes, input.byte() % 2);
                        break;
                    }
                    case 4: {
                        auto image = std::make_shared<RasterizedImage>();
                        image->layer = static_cast<ImageLayer>(input.byte() % 3);
                        cell.setImageFragment(std::move(image), CellLocation {});
                        break;
                    }
                    default: (void) cell.text(); break;
                }
                break;
            }
            case 17: grid.setLineText(line, input.bytes(static_cast<size_t>(input.in(0, 40)))); break;
            default: grid.reset(); break;
        }
        checkInvariants(grid);
    }
    return 0;
}
