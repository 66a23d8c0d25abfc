#pragma once

#include <vtengine/grid/Color.h>
#include <vtengine/grid/Line.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vtengine
{

// Turns grid lines back into VT text: printable text with the SGR sequences that reproduce
// boldness and colours, OSC 66 for scaled or fractional cells, and cursor-forward over the lower
// rows of multi-cell blocks. SGR parameters are collected and sent as one sequence right before
// the next text, and only when they differ from those sent last.
class VTWriter
{
  public:
    using Sink = std::function<void(char const* data, std::size_t size)>;

    // The writer does not own its target; the caller keeps it alive.
    explicit VTWriter(std::ostream& output);
    explicit VTWriter(std::vector<char>& output);

    void write(std::string_view text);
    void write(char32_t codepoint);
    void writeLine(Line const& line);

    void setForeground(Color color);
    void setBackground(Color color);
    void sgrAdd(uint32_t parameter);
    void sgrFlush();

    // The OSC 66 sequence that reproduces the cell's size, or nothing for a cell of natural size.
    [[nodiscard]] static std::optional<std::string> writeTextSizing(Line const& line, ColumnOffset column);

  private:
    // Collects an extended colour (38;5;n or 38;2;r;g;b and their background forms) whole.
    void sgrAddExtended(std::initializer_list<uint32_t> parameters);
    void setColor(Color color, uint32_t base, uint32_t brightBase, uint32_t extended, uint32_t defaultParameter);

    Sink _sink;
    std::vector<uint32_t> _pending;
    std::vector<uint32_t> _lastSent;
    // Whether the last pending parameter ends an extended colour: it is then no SGR item of its
    // own, and a following parameter of equal value must not be collapsed into it.
    bool _pendingEndsInExtendedColor = false;
};

} // namespace vtengine
