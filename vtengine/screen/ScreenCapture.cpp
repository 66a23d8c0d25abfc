// Buffer capture: the text of the last lines of the screen, sent to the child in chunks (the host's
// answer to XTCAPTURE).

#include <vtengine/grid/GridText.h>
#include <vtengine/screen/Screen.h>
#include <vtengine/vt/TextSanitizer.h>

#include <core/log/Category.h>
#include <core/log/MessageBuilder.h>

#include <fmt/format.h>

#include <algorithm>

namespace vtengine
{

namespace
{

// The chunk stream's number and the most text one chunk carries.
constexpr int CaptureChunkNumber = 314;
constexpr size_t CaptureChunkBytes = 4096;

template <typename... Args>
void logCapture(fmt::format_string<Args...> format, Args&&... args)
{
    if (!core::log::VtCaptureBufferLog.disabled)
        core::log::MessageBuilder(core::log::VtCaptureBufferLog).append(format, std::forward<Args>(args)...);
}

// Sends text in chunks of at most CaptureChunkBytes, opening a chunk on demand.
class ChunkWriter
{
  public:
    explicit ChunkWriter(Screen& screen) noexcept: _screen(screen) {}

    void write(std::string_view text)
    {
        while (!text.empty())
        {
            if (!_open)
                open();
            else if (_bytes >= CaptureChunkBytes)
                reopen();
            auto const piece = text.substr(0, CaptureChunkBytes - _bytes);
            if (_bytes != 0 && _bytes + piece.size() >= CaptureChunkBytes)
                reopen();
            _screen.reply(piece);
            _bytes += piece.size();
            text.remove_prefix(piece.size());
        }
    }

    void finish()
    {
        if (_open)
            _screen.reply("\x1b\\");
        _open = false;
    }

  private:
    void open()
    {
        _screen.reply(fmt::format("\x1b^{};", CaptureChunkNumber));
        _open = true;
        _bytes = 0;
    }

    void reopen()
    {
        logCapture("Transferred chunk of {} bytes.", _bytes);
        _screen.reply("\x1b\\");
        open();
    }

    Screen& _screen;
    bool _open = false;
    size_t _bytes = 0;
};

// The first line of the last n logical lines; the line below the page for none. (The grid's
// logicalLinesTop answers one line higher, the last line of the logical line above.)
LineOffset firstOfLogicalLines(Grid const& grid, int n)
{
    auto first = LineOffset(*grid.pageSize().lines);
    for (; n > 0 && first > grid.addressableTop(); --n)
        first = grid.findLogicalLineStart(first - LineOffset(1));
    return first;
}

} // namespace

void Screen::captureBuffer(int lineCount, bool logicalLines)
{
    logCapture("Capture buffer: {} lines {}", lineCount, logicalLines ? "logical" : "actual");
    auto const pageLines = *pageSize().lines;
    auto first = logicalLines ? *firstOfLogicalLines(_grid, lineCount) : pageLines - lineCount;
    logCapture("Capturing buffer. top: {}, bottom: {}", first, pageLines - 1);
    first = std::clamp(first, *_grid.addressableTop(), pageLines);

    auto writer = ChunkWriter(*this);
    for (auto offset = LineOffset(first); *offset < pageLines; ++offset)
    {
        auto text = lineTextTrimmed(_grid, offset);
        if (text.empty())
        {
            logCapture("Skipping blank line {}", offset);
            continue;
        }
        // The child reads the text back as data: no control it could act on goes with it.
        if (!isSanitized(text, TextSanitizeMode::SingleLine))
            text = sanitizeText(text, TextSanitizeMode::SingleLine);
        writer.write(text);
        logCapture("NL ({} len)", text.size());
        writer.write("\n");
    }
    writer.finish();
    logCapture("Capturing buffer finished.");
    reply(fmt::format("\x1b^{};\x1b\\", CaptureChunkNumber));
}

} // namespace vtengine
