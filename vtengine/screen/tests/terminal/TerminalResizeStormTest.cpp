// Resize storms: thousands of random sizes, 1x1 among them, with random output, page moves,
// alternate screens and saved cursors in between. Every page and status line keeps its invariants
// and the size the Terminal gave it.

#include "../RandomInput.h"
#include "TerminalTestSupport.h"

#include <core/log/ScopedCapture.h>

#include <gtest/gtest.h>

#include <random>

namespace vtengine::test
{
namespace
{

struct RandomSource
{
    std::mt19937 engine;
    // Gives a value from 0 to n - 1. For n of 0 or 1 it returns 0 without drawing, which keeps the
    // modulo off zero and leaves the engine's sequence where it was.
    unsigned pick(size_t n) { return n <= 1 ? 0u : static_cast<unsigned>(engine() % n); }
};

// Of sixteen draws one is exactly 1x1 and one takes 0 to 2 on each axis, so zero lines or columns
// are requested as well. The braces evaluate the draws left to right, so a seed repeats the same
// sizes.
PageSize randomSize(RandomSource& source)
{
    switch (source.pick(16))
    {
        case 0: return PageSize { LineCount(1), ColumnCount(1) };
        case 1: return PageSize { LineCount(static_cast<int>(source.pick(3))), ColumnCount(static_cast<int>(source.pick(3))) };
        case 2: return PageSize { LineCount(1 + static_cast<int>(source.pick(200))), ColumnCount(1 + static_cast<int>(source.pick(300))) };
        default: return PageSize { LineCount(1 + static_cast<int>(source.pick(40))), ColumnCount(1 + static_cast<int>(source.pick(120))) };
    }
}

// Output that moves between pages and screens besides the random sequences.
std::string stormOutput(RandomSource& source)
{
    // The two-part literals keep the digit out of the hex escape: "\x1b7" would read as one escape
    // with three digits.
    static constexpr std::array<std::string_view, 12> Moves {
        "\x1b[?1049h", "\x1b[?1049l", "\x1b[?47h", "\x1b[?1047l", "\x1b" "7", "\x1b" "8",
        "\x1b[3 P",    "\x1b[U",      "\x1b[V",    "\x1b[?3h",    "\x1b[?3l", "\x1b[2;5r",
    };
    // About one step in three sends a single move; the others send a random sequence.
    if (source.pick(3) == 0)
        return std::string(Moves[source.pick(Moves.size())]);
    return randomOutput(source);
}

// Every page's full invariants are costly: sizes and cursors always, the grids when deep is set.
std::optional<std::string> terminalInvariantFailure(Terminal& terminal, PageSize requested, bool deep)
{
    auto const total = terminal.totalPageSize();
    // The expected total leaves at least one page line beside the status line. A request of 0x0
    // with a status line one line high must give 2 lines and 1 column.
    if (*total.lines != std::max(*requested.lines, 1 + *terminal.statusLineHeight()) || *total.columns != std::max(*requested.columns, 1))
        return fmt::format("total size {} for a request of {}", total, requested);
    auto const pages = terminal.pagesSize();
    for (size_t index = 0; index < Terminal::PageCount; ++index)
    {
        auto& page = terminal.page(index);
        if (page.pageSize() != pages)
            return fmt::format("page {} has the size {}, not {}", index, page.pageSize(), pages);
        // The displayed page gets the full check at every step, the others only in a deep one.
        if (deep || &page == &terminal.currentScreen())
            if (auto const failure = screenInvariantFailure(page))
                return fmt::format("page {}: {}", index, *failure);
        auto const cursor = page.cursor().position;
        if (*cursor.line < 0 || *cursor.line >= *pages.lines || *cursor.column < 0 || *cursor.column >= *pages.columns)
            return fmt::format("page {}: cursor {} outside the page {}", index, cursor, pages);
        // The saved cursor must follow a shrinking page too, because a later restore, such as the
        // ESC 8 among the moves, would put the live cursor there.
        auto const saved = page.savedCursor().position;
        if (*saved.line < 0 || *saved.line >= *pages.lines || *saved.column < 0 || *saved.column >= *pages.columns)
            return fmt::format("page {}: saved cursor {} outside the page {}", index, saved, pages);
    }
    // Both status lines follow the total width and stay one line high, whether or not they are
    // shown.
    for (auto* statusLine: { &terminal.hostWritableStatusLine(), &terminal.indicatorStatusLine() })
        if (statusLine->pageSize() != PageSize { LineCount(1), total.columns })
            return fmt::format("status line of size {}", statusLine->pageSize());
    if (&terminal.currentScreen() != &terminal.page(terminal.activePage()))
        return std::string("the current screen is not the active page");
    return std::nullopt;
}

TEST(TerminalResizeStorm, KeepsEveryPagesInvariants)
{
    auto const capture = core::log::ScopedCapture("vt.parser");
    auto const session = core::log::ScopedCapture("vt.session");
    for (unsigned seed = 1; seed <= 4; ++seed)
    {
        auto source = RandomSource { std::mt19937(seed) };
        auto settings = settingsOfSize(24, 80, static_cast<int>(source.pick(100)));
        // Seeds 1 and 3 reflow lines on a resize, seeds 2 and 4 do not.
        settings.reflowOnResize = seed % 2 == 1;
        auto t = ScriptedTerminal(std::move(settings));
        // Lets the ?3h and ?3l moves switch between 80 and 132 columns.
        t.terminal->setMode(DECMode::AllowColumns80to132, true);
        std::string sent;
        for (int step = 0; step < 600; ++step)
        {
            auto const output = stormOutput(source);
            sent += output;
            t.terminal->writeToScreen(output);
            auto const size = randomSize(source);
            // One resize in four also gives a pixel size, which may be 0 on either axis.
            if (source.pick(4) == 0)
                t.terminal->resizeScreen(size, ImageSize { source.pick(3000), source.pick(2000) });
            else
                t.terminal->resizeScreen(size);
            // Steps 0, 16, 32 and so on check every page's grid.
            auto const failure = terminalInvariantFailure(*t.terminal, size, step % 16 == 0);
            // The failure is dereferenced only in the failing branch, where there is one. The
            // seed, the step and the last 2000 bytes sent are enough to find the case again.
            ASSERT_FALSE(failure) << "seed " << seed << " step " << step << ": " << *failure << "\nafter "
                                  << escapeBytes(sent.size() > 2000 ? sent.substr(sent.size() - 2000) : sent);
            // The child is told the size of the pages, not the total that includes the status
            // line.
            EXPECT_EQ(t.terminal->pagesSize(), t.pty->pageSize());
        }
    }
}

} // namespace
} // namespace vtengine::test
