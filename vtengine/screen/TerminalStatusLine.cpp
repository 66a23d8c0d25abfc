// Writing VT text into a one-line status-line screen: a parser of its own feeds the screen, and
// only what fits on the line reaches it.

#include <vtengine/screen/Terminal.h>

#include <unicode/utf8.h>
#include <unicode/width.h>

namespace vtengine
{

namespace
{
    // Hands the parser's calls to one screen; text goes through the single-line rule.
    class SimpleSequenceHandler
    {
      public:
        // The screen is borrowed, not owned, and has to outlive the handler.
        explicit SimpleSequenceHandler(Screen& screen) noexcept: _screen(&screen) {}

        // Control codes and sequences pass straight through in every line state, so they still
        // take effect after text has begun to be dropped.
        void executeControlCode(char controlCode) { _screen->executeControlCode(controlCode); }
        void processSequence(Sequence const& sequence) { _screen->processSequence(sequence); }
        void processApplicationProgramCommand(std::string_view payload) { _screen->processApplicationProgramCommand(payload); }
        void writeTextEnd() { _screen->writeTextEnd(); }
        // Text arrives one code point at a time.
        [[nodiscard]] size_t remainingColumns() const noexcept { return 0; }

        void writeText(std::string_view text, size_t /*cellCount*/, TextFacts /*facts*/)
        {
            for (char const ch: text)
            {
                // The decoder is a member, so a multi-byte character split between two calls is
                // still put together. A malformed sequence writes the replacement character,
                // followed by the code point in then if there is one.
                auto const result = unicode::decode_utf8_byte(_decoder, static_cast<uint8_t>(ch));
                if (auto const* complete = std::get_if<unicode::utf8_complete>(&result))
                    writeText(complete->value);
                else if (auto const* invalid = std::get_if<unicode::utf8_invalid>(&result))
                {
                    writeText(unicode::replacement_character);
                    if (invalid->then)
                        writeText(*invalid->then);
                }
            }
        }

        void writeText(char32_t codepoint)
        {
            switch (_state)
            {
                case LineState::Dropping: return;
                case LineState::Writing: writeWhileRoom(codepoint); return;
                case LineState::Full:
                    // A full line still accepts what belongs to its last character, such as a
                    // combining mark. Anything else ends the text for good.
                    if (!_screen->continuesLastCluster(codepoint))
                    {
                        _state = LineState::Dropping;
                        return;
                    }
                    // Joins the last cell instead of wrapping.
                    auto& cursor = _screen->cursor();
                    auto const wrapPending = cursor.wrapPending;
                    cursor.wrapPending = false;
                    _screen->writeText(codepoint);
                    // Put back so that the screen again knows its line is full; the flag was
                    // cleared only for this one write.
                    _screen->cursor().wrapPending = wrapPending;
                    return;
            }
        }

      private:
        // The state only moves forward, from Writing to Full or Dropping and from Full to
        // Dropping. Moving the cursor back does not reopen the line.
        enum class LineState : uint8_t
        {
            Writing = 0,
            Full = 1,
            Dropping = 2,
        };

        void writeWhileRoom(char32_t codepoint)
        {
            auto const extends = _screen->continuesLastCluster(codepoint);
            auto const width = unicode::codepoint_width(codepoint);
            auto const columnBefore = _screen->cursor().position.column;
            // A wide character must fit whole. On 80 columns, one at column 78 gives 80 and is
            // written; at column 79 it gives 81 and is dropped with all text after it.
            if (!extends && width >= 2 && *columnBefore + width > *_screen->pageSize().columns)
            {
                _state = LineState::Dropping;
                return;
            }
            _screen->writeText(codepoint);
            auto const& cursor = _screen->cursor();
            // There is room left only if no wrap is pending, the cursor moved or the code point
            // joined the previous cell, and the cursor is not on the second half of a wide
            // character. Otherwise the line counts as full, before another write could wrap it.
            if (!cursor.wrapPending && (extends || cursor.position.column != columnBefore)
                && !contains(_screen->currentLine().cellFlagsAt(cursor.position.column), CellFlag::WideCharContinuation))
                return;
            _state = LineState::Full;
        }

        Screen* _screen;
        unicode::utf8_decoder_state _decoder {};
        LineState _state = LineState::Writing;
    };
} // namespace

void Terminal::writeStatusLineText(Screen& screen, std::string_view text)
{
    // Handler, builder and parser are new for each call, so the line state starts at Writing and
    // an unfinished sequence at the end of the text is not carried over. The Terminal's own parser
    // is not involved, so a sequence it has half read stays undisturbed.
    auto builder = SequenceBuilder<SimpleSequenceHandler> { SimpleSequenceHandler { screen } };
    auto parser = SequenceParser<SequenceBuilder<SimpleSequenceHandler>> { builder };
    parser.parseFragment(text);
}

} // namespace vtengine
