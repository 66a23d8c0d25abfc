#pragma once

// A parser harness shared by the parser tests and the parser fuzz target: a handler that writes
// every call into a log of lines, a DCS receiver that logs its data string, and the parser and
// builder wired to them.

#include <vtengine/vt/Parser.h>
#include <vtengine/vt/SequenceBuilder.h>
#include <vtengine/vt/SequenceHandler.h>

#include <core/log/MessageBuilder.h>
#include <core/log/Sink.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vtengine::testing
{

// Printable form of bytes for log lines.
inline std::string escapeBytes(std::string_view bytes)
{
    std::string out;
    for (char const ch: bytes)
    {
        auto const byte = static_cast<unsigned char>(ch);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\')
            out += ch;
        else
            out += fmt::format("\\x{:02x}", byte);
    }
    return out;
}

inline std::string describe(Sequence const& sequence)
{
    auto const& parameters = sequence.parameters();
    static constexpr std::string_view Categories[] { "C0", "ESC", "CSI", "OSC", "DCS", "VT52" };
    auto const category = static_cast<size_t>(sequence.category());
    std::string text { category < std::size(Categories) ? Categories[category] : "?" };
    if (sequence.leader() != 0)
        text += fmt::format(" leader={}", sequence.leader());
    text += " [";
    for (size_t i = 0; i < parameters.count; ++i)
    {
        if (i > 0)
            text += parameters.isSubParameter(i) ? ':' : ';';
        text += parameters.isEmpty(i) ? fmt::format("({})", parameters.values[i])
                                       : fmt::format("{}", parameters.values[i]);
    }
    text += fmt::format("] empty={:04x}", parameters.emptyMask);
    if (!sequence.intermediates().empty())
        text += " i=" + escapeBytes(sequence.intermediates());
    if (sequence.finalByte() != 0)
        text += " f=" + escapeBytes(std::string(1, sequence.finalByte()));
    return text;
}

// Log of handler calls. Consecutive text, whichever form delivered it, is merged into one line of
// code points, so that the byte path and the bulk path produce the same log.
class CallLog
{
  public:
    void text(char32_t codepoint) { _pendingText.push_back(codepoint); }

    void text(std::string_view utf8)
    {
        unicode::decode_utf8(utf8, [this](char32_t codepoint) { _pendingText.push_back(codepoint); });
    }

    void add(std::string line)
    {
        flushText();
        _lines.push_back(std::move(line));
    }

    [[nodiscard]] std::vector<std::string> const& lines()
    {
        flushText();
        return _lines;
    }

    void clear()
    {
        _pendingText.clear();
        _lines.clear();
    }

  private:
    void flushText()
    {
        if (_pendingText.empty())
            return;
        std::string line = "text:";
        for (char32_t const cp: _pendingText)
            line += cp >= 0x20 && cp < 0x7F && cp != '\\' ? std::string(1, static_cast<char>(cp))
                                                         : fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(cp));
        _pendingText.clear();
        _lines.push_back(std::move(line));
    }

    std::u32string _pendingText;
    std::vector<std::string> _lines;
};

// Receives a DCS data string and logs it whole when it is finalized or dropped.
class RecordingExtension: public ParserExtension
{
  public:
    explicit RecordingExtension(CallLog& log): _log { log } {}

    ~RecordingExtension() override
    {
        if (!_finalized)
            _log.add("dcs dropped:" + escapeBytes(_data));
    }

    using ParserExtension::pass;
    void pass(char ch) override { _data.push_back(ch); }

    void finalize() override
    {
        _finalized = true;
        _log.add("dcs data:" + escapeBytes(_data));
    }

  private:
    CallLog& _log;
    std::string _data;
    bool _finalized = false;
};

class Recorder: public SequenceHandler
{
  public:
    CallLog log;

    // Cells the bulk text path may write; tests set it, or set a function for varying answers.
    size_t columns = 80;
    std::function<size_t()> columnSource;

    // Called for every sequence after it is logged (DCS hooks, mode switches).
    std::function<void(Sequence const&)> onSequence;

    // Called for every control code after it is logged.
    std::function<void(char)> onControlCode;

    void executeControlCode(char controlCode) override
    {
        log.add(fmt::format("exec {:02x}", static_cast<unsigned char>(controlCode)));
        if (onControlCode)
            onControlCode(controlCode);
    }

    void processSequence(Sequence const& sequence) override
    {
        log.add("seq " + describe(sequence));
        if (onSequence)
            onSequence(sequence);
    }

    void processApplicationProgramCommand(std::string_view payload) override
    {
        log.add("apc:" + escapeBytes(payload));
    }

    // Every text run of the bulk path with its cell count, "text/cells".
    std::vector<std::string> runs;

    // What the parser told of each run.
    std::vector<TextFacts> facts;

    void writeText(std::string_view text, size_t cellCount, TextFacts runFacts) override
    {
        // The runs after one answer to the column query share the cells it gave; more would write
        // past the margin, so the log shows it and differs from the byte path's.
        if (cellCount > _columnsLeft)
            log.add(fmt::format("run of {} cells past the {} given", cellCount, _columnsLeft));
        _columnsLeft -= std::min(cellCount, _columnsLeft);
        runs.push_back(fmt::format("{}/{}", text, cellCount));
        facts.push_back(runFacts);
        log.text(text);
    }
    void writeText(char32_t codepoint) override { log.text(codepoint); }
    void writeTextEnd() override { log.add("end"); }

    [[nodiscard]] size_t remainingColumns()
    {
        _columnsLeft = columnSource ? columnSource() : columns;
        return _columnsLeft;
    }

  private:
    size_t _columnsLeft = 0;
};

// The builder's handler: forwards to a Recorder.
struct RecorderHandler
{
    Recorder* target;

    void executeControlCode(char controlCode) { target->executeControlCode(controlCode); }
    void processSequence(Sequence const& sequence) { target->processSequence(sequence); }
    void processApplicationProgramCommand(std::string_view payload)
    {
        target->processApplicationProgramCommand(payload);
    }
    void writeText(std::string_view text, size_t cells, TextFacts facts) { target->writeText(text, cells, facts); }
    void writeText(char32_t codepoint) { target->writeText(codepoint); }
    void writeTextEnd() { target->writeTextEnd(); }
    [[nodiscard]] size_t remainingColumns() { return target->remainingColumns(); }
};

struct CountingInstructionCounter
{
    uint64_t* total;
    void add(uint64_t n) noexcept { *total += n; }
};

using RecordingBuilder = SequenceBuilder<RecorderHandler, CountingInstructionCounter>;
using RecordingParser = SequenceParser<RecordingBuilder>;

// Routes the parser's log category into a call log while it lives.
class ParserLogCapture
{
  public:
    explicit ParserLogCapture(CallLog& log):
        _sink { true, [&log](std::string_view const& text) { log.add("log:" + std::string(text)); } },
        _savedSink { core::log::VtParserLog.sink },
        _savedFormatter { core::log::VtParserLog.formatter },
        _savedDisabled { core::log::VtParserLog.disabled }
    {
        core::log::VtParserLog.sink = &_sink;
        core::log::VtParserLog.formatter = [](core::log::MessageBuilder const& message) { return message.text; };
        core::log::VtParserLog.disabled = false;
    }

    ~ParserLogCapture()
    {
        core::log::VtParserLog.sink = _savedSink;
        core::log::VtParserLog.formatter = std::move(_savedFormatter);
        core::log::VtParserLog.disabled = _savedDisabled;
    }

    ParserLogCapture(ParserLogCapture const&) = delete;
    ParserLogCapture& operator=(ParserLogCapture const&) = delete;

  private:
    core::log::Sink _sink;
    core::log::Sink* _savedSink;
    core::log::Formatter _savedFormatter;
    bool _savedDisabled;
};

// Recorder, builder and parser wired together the way the terminal wires them: every DCS gets a
// recording receiver, CSI ? 2 l enters VT52 mode, VT52 ESC < leaves it, and REP logs the code
// point it would repeat.
struct ParserRig
{
    explicit ParserRig(bool byteWise = false): builder { RecorderHandler { &recorder }, { &instructions } },
                                               parser { builder, byteWise }
    {
        recorder.onSequence = [this](Sequence const& sequence) {
            auto const category = sequence.category();
            if (category == FunctionCategory::DCS)
                builder.installExtension(std::make_unique<RecordingExtension>(recorder.log));
            else if (category == FunctionCategory::CSI && sequence.finalByte() == 'b')
                recorder.log.add(fmt::format("rep U+{:04X}", static_cast<uint32_t>(parser.lastPrintedCodepoint())));
            else if (category == FunctionCategory::CSI && sequence.finalByte() == 'l' && sequence.leader() == '?'
                     && sequence.parameters().count == 1 && sequence.parameters().values[0] == 2)
                parser.setVT52Mode(true);
            else if (category == FunctionCategory::VT52 && sequence.finalByte() == '<')
                parser.setVT52Mode(false);
        };
    }

    ParserRig(ParserRig const&) = delete;
    ParserRig& operator=(ParserRig const&) = delete;

    void feed(std::string_view bytes) { parser.parseFragment(bytes); }

    [[nodiscard]] std::vector<std::string> const& lines() { return recorder.log.lines(); }

    Recorder recorder;
    ParserLogCapture capture { recorder.log };
    uint64_t instructions = 0;
    RecordingBuilder builder;
    RecordingParser parser;
};

} // namespace vtengine::testing
