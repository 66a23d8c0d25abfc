// Drives a grid with a stream of operations read from the input, each with parameters inside the
// ranges the screen keeps them in, and checks the grid's invariants after every one.

#include <vtengine/grid/Grid.h>
#include <vtengine/grid/GridText.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

using namespace vtengine;

namespace
{

class Input
{
  public:
    Input(uint8_t const* data, size_t size): _data(data), _size(size) {}
    [[nodiscard]] bool empty() const noexcept { return _position >= _size; }
    uint8_t byte() noexcept { return _position < _size ? _data[_position++] : 0; }
    // A value in [low, high].
    int in(int low, int high) noexcept { return high <= low ? low : low + byte() % (high - low + 1); }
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

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkInvariants(Grid const& grid)
{
    auto const page = grid.pageSize();
    check(*page.lines > 0 && *page.columns > 0);
    check(grid.linesUsed() >= page.lines);
    check(unbox<size_t>(grid.linesUsed()) <= grid.ringSize());
    check(grid.addressableTop() == -boxed_cast<LineOffset>(grid.historyLineCount()));
    check(grid.firstRetainedLine() <= grid.topAbsoluteLine());
    for (auto offset = grid.addressableTop(); *offset < *page.lines; ++offset)
    {
        auto const& line = grid.lineAt(offset);
        check(line.size() == page.columns);
        check(line.cellCount() == 0 || line.cellCount() == unbox<size_t>(line.size()));
        check(line.extraCodepointStoreSize() <= MaxExtraCodepoints);
        for (auto column = 0; column < static_cast<int>(line.cellCount()); ++column)
            check(line.codepointCountAt(ColumnOffset(column)) <= MaxCodepointsPerCell);
    }
}

Margin marginOf(Input& input, PageSize page)
{
    auto const top = input.in(0, *page.lines - 1);
    auto const bottom = input.in(top, *page.lines - 1);
    auto const left = input.in(0, *page.columns - 1);
    auto const right = input.in(left, *page.columns - 1);
    return Margin { { LineOffset(top), LineOffset(bottom) }, { ColumnOffset(left), ColumnOffset(right) } };
}

HistoryLimits limitsOf(Input& input)
{
    auto const limit = [&]() -> MaxHistoryLineCount {
        auto const value = input.in(0, 40);
        return value == 40 ? MaxHistoryLineCount(Infinite {}) : MaxHistoryLineCount(LineCount(value));
    };
    auto const soft = limit();
    return HistoryLimits { soft, limit() };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    auto input = Input(data, size);
    auto const reflow = (input.byte() & 1) != 0;
    auto grid = Grid(PageSize { LineCount(input.in(1, 12)), ColumnCount(input.in(1, 40)) }, reflow, limitsOf(input));
    auto cursor = CellLocation {};
    auto const attributes = GraphicsAttributes { Color::indexed(2), DefaultColor, DefaultColor, CellFlag::Bold };

    for (int steps = 0; steps < 200 && !input.empty(); ++steps)
    {
        auto const page = grid.pageSize();
        auto const line = LineOffset(input.in(0, *page.lines - 1));
        auto const column = ColumnOffset(input.in(0, *page.columns - 1));
        switch (input.byte() % 16)
        {
            case 0:
            case 1: {
                auto& target = grid.lineAt(line).markChangedForWrite();
                auto const ascii = (input.byte() & 1) != 0;
                auto text = std::string(input.bytes(static_cast<size_t>(input.in(0, 50))));
                if (ascii)
                    for (auto& c: text)
                        c = static_cast<char>(0x20 + static_cast<uint8_t>(c) % 0x5F);
                target.writeTextRun(column, text, (input.byte() & 1) ? attributes : GraphicsAttributes {}, input.byte() % 3, ascii);
                cursor = CellLocation { line, column };
                break;
            }
            case 2: grid.scrollUp(LineCount(input.in(0, 30)), attributes); break;
            case 3: grid.scrollUp(LineCount(input.in(0, 15)), {}, marginOf(input, page)); break;
            case 4: grid.scrollDown(LineCount(input.in(0, 15)), attributes, marginOf(input, page)); break;
            case 5: grid.scrollLeft({}, marginOf(input, page)); break;
            case 6: grid.unscroll(LineCount(input.in(0, 15)), {}); break;
            case 7: {
                auto const newSize = PageSize { LineCount(input.in(1, 12)), ColumnCount(input.in(1, 40)) };
                cursor.line = std::min(cursor.line, boxed_cast<LineOffset>(page.lines) - LineOffset(1));
                cursor.column = std::min(cursor.column, boxed_cast<ColumnOffset>(page.columns) - ColumnOffset(1));
                cursor = grid.resize(newSize, cursor, (input.byte() & 1) != 0);
                break;
            }
            case 8: grid.clearHistory(); break;
            case 9: (void) grid.moveHeadToTop(LineOffset(input.in(*grid.addressableTop(), *page.lines - 1))); break;
            case 10: {
                auto& target = grid.lineAt(line);
                auto const flags = static_cast<LineFlag>(input.byte() | (input.byte() << 8)) & static_cast<LineFlag>(0x3FF);
                target.setFlags(flags);
                target.setPromptEndOffset(ColumnOffset(input.in(0, 3 * *page.columns)));
                if (!target.isWrapped())
                    target.setCommandEndOffset(ColumnOffset(input.in(0, 3 * *page.columns)));
                target.stamp(input.byte(), input.byte(), input.byte());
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
                std::ostringstream dump;
                grid.dumpGrid(dump);
                break;
            }
            case 12: grid.setMaxHistoryLineCount(limitsOf(input)); break;
            case 13: grid.advanceChangeGeneration(); break;
            case 14: {
                auto& target = grid.lineAt(line).markChangedForWrite();
                auto const kind = input.byte() % 3;
                if (kind == 0 && target.codepointCountAt(column) != 0)
                    target.clusterWidthAfterAppend(column, static_cast<char32_t>(0x300 + input.byte()), (input.byte() & 1) != 0);
                else if (kind == 1)
                    target.writableCellAt(column).setMulticell(static_cast<uint8_t>(input.in(1, 3)), input.byte(), input.byte(), input.byte(), input.byte());
                else
                    target.writableCellAt(column).reset(attributes);
                break;
            }
            default: grid.reset(); break;
        }
        checkInvariants(grid);
    }
    return 0;
}
