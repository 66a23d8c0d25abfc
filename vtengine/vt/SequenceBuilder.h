#pragma once

#include <vtengine/vt/ParserExtension.h>
#include <vtengine/vt/Sequence.h>
#include <vtengine/vt/SequenceHandler.h>
#include <vtengine/vt/TextLines.h>

#include <core/log/Category.h>
#include <support/Precondition.h>

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vtengine
{

// OSC payloads (titles, colour specifications, clipboard data) keep at most this many bytes;
// the rest is dropped silently. 50 KiB leaves room for a base64 clipboard of about 37 KiB.
inline constexpr size_t MaxOscPayloadLength = 51199;

// APC bodies (kitty graphics commands) larger than 50 KiB are dropped whole: such payloads are
// expected to arrive in chunks (m=1), each below this size.
inline constexpr size_t MaxApcBodyLength = 51200;

// Intermediate bytes of one ESC, CSI or DCS function. No function in use has more than two
// (ESC $ ( C designates a 94x94 character set); four leave room to log an unknown one whole. A
// sequence with more is invalid and is not dispatched.
inline constexpr size_t MaxIntermediateLength = 4;

// A payload buffer that grew past this many bytes (a long OSC or APC string) is released once
// its sequence is done, instead of being kept for the next one.
inline constexpr size_t RetainedPayloadCapacity = 4096;

static_assert(MaxIntermediateLength < RetainedPayloadCapacity && RetainedPayloadCapacity < MaxOscPayloadLength);

// What the builder needs of its handler: the operations of SequenceHandler, without virtual
// dispatch, plus the number of cells the bulk text path may write on the cursor's line (0 when
// the receiving screen cannot take a run).
template <typename H>
concept SequenceBuilderHandler =
    requires(H& handler, Sequence const& sequence, std::string_view text, size_t cells, TextFacts facts, char byte, char32_t cp) {
        handler.executeControlCode(byte);
        handler.processSequence(sequence);
        handler.processApplicationProgramCommand(text);
        handler.writeText(text, cells, facts);
        handler.writeText(cp);
        handler.writeTextEnd();
        { handler.remainingColumns() } -> std::convertible_to<size_t>;
    };

// Counts executed instructions: one per DCS hook, one per printed code point, the cell count
// of every text run.
template <typename C>
concept SequenceInstructionCounter = requires(C& counter, uint64_t n) { counter.add(n); };

struct NoOpInstructionCounter
{
    constexpr void add(uint64_t) noexcept {}
};

namespace detail
{
    // Reads the OSC code from the front of the payload and removes it (with one ';' after it).
    // Leading digits give the code modulo 65536; a payload starting with any other byte but ';'
    // gets that byte, negated, as its code (so no malformed payload can name a numbered OSC).
    uint16_t takeOscCode(std::string& payload);

    void logParserError(std::string_view text);
    void logApcOverflow();

    // Empties a payload buffer, and releases its storage when a long payload made it grow.
    inline void resetPayload(std::string& buffer) noexcept
    {
        if (buffer.capacity() > RetainedPayloadCapacity)
            std::string().swap(buffer);
        else
            buffer.clear();
    }
} // namespace detail

// The parser's listener: assembles one Sequence at a time from the parser's actions and hands
// complete functions, text, controls and APC bodies to its handler. A hooked DCS data string
// goes to the installed ParserExtension.
template <SequenceBuilderHandler Handler, SequenceInstructionCounter Counter = NoOpInstructionCounter>
class SequenceBuilder
{
  public:
    explicit SequenceBuilder(Handler handler, Counter counter = {}):
        _counter { std::move(counter) }, _handler { std::move(handler) }
    {
        clear();
    }

    SequenceBuilder(SequenceBuilder const&) = delete;
    SequenceBuilder& operator=(SequenceBuilder const&) = delete;

    [[nodiscard]] Handler& handler() noexcept { return _handler; }
    [[nodiscard]] Counter& counter() noexcept { return _counter; }
    [[nodiscard]] Sequence const& sequence() const noexcept { return _sequence; }

    // Installs the receiver of the DCS data string being hooked; a previous receiver is destroyed
    // without being finalized.
    void installExtension(std::unique_ptr<ParserExtension> extension) noexcept
    {
        _hookedExtension = std::move(extension);
    }
    [[nodiscard]] ParserExtension* hookedExtension() const noexcept { return _hookedExtension.get(); }

    // --- sequence assembly

    // Runs at every ESC, CSI and DCS introducer, so it resets only what the next sequence reads:
    // values past the first are zeroed as the separators reach them. A payload string only grows
    // long in an OSC, whose dispatch releases it, so an empty one needs nothing here. The data
    // string is never filled here (a DCS payload goes to the hooked extension): only the
    // intermediates, which also carry the OSC payload, are looked at.
    [[gnu::always_inline]] void clear() noexcept
    {
        _sequence.clearHead();
        auto& parameters = _sequence.parameters();
        // The second value too, though the first separator would zero it: with the head before
        // them, the three stores become one.
        parameters.values[0] = 0;
        parameters.values[1] = 0;
        parameters.subParameterMask = 0;
        parameters.emptyMask = 0xFFFF;
        parameters.count = 0;
        clearIntermediates();
        _index = 0;
    }

    // Past the limit the sequence becomes invalid: reported once, then not dispatched. The first
    // byte past the limit is kept, the rest dropped: the length then tells an invalid sequence, and
    // clear needs no flag of its own to reset at every introducer.
    void collect(char byte)
    {
        auto& intermediates = _sequence.intermediates();
        if (tooManyIntermediates())
            return;
        intermediates.push_back(byte);
        if (tooManyIntermediates())
            error("Too many intermediate bytes; the sequence is ignored.");
    }
    void collectLeader(char byte) noexcept { _sequence.setLeader(byte); }

    // The start of a CSI sequence whose parameters delimitedParams reads whole and
    // dispatchPlainCSI hands over: what clear does that they do not. The values, their masks and
    // the count are all stored on the way; the index stays for the byte reader, whose clear resets
    // it.
    [[gnu::always_inline]] void startDelimitedCSI() noexcept
    {
        _sequence.clearHead();
        clearIntermediates();
    }

    // A DCS parameter byte: the tables deliver only digits, ';' and ':'.
    void param(char byte) noexcept
    {
        if (byte == ';')
            nextParameter();
        else if (byte == ':')
            nextSubParameter();
        else
        {
            KESTRANE_EXPECTS(byte >= '0' && byte <= '9');
            paramDigit(byte);
        }
    }

    void paramDigit(char digit) noexcept
    {
        auto& parameters = _sequence.parameters();
        parameters.emptyMask &= static_cast<uint16_t>(~(1u << _index));
        auto const value = parameters.values[_index] * 10u + static_cast<unsigned>(digit - '0');
        parameters.values[_index] =
            static_cast<uint16_t>(value > SequenceParameters::MaxValue ? SequenceParameters::MaxValue : value);
    }

    // The CSI parameter bytes (digits, ';' and ':') at the front of the text: the same as one
    // paramDigit, nextParameter or nextSubParameter per byte, with the value being built kept in a
    // register. Returns how many bytes it took.
    size_t params(std::string_view text) noexcept
    {
        auto& parameters = _sequence.parameters();
        unsigned index = _index;
        unsigned value = parameters.values[index];
        unsigned empty = parameters.emptyMask;
        unsigned subParameters = parameters.subParameterMask;
        size_t valueStart = 0; // the value being built received a digit when i has moved past this
        auto const digitAt = [&text](size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(text[i])) - '0'; };
        size_t i = 0;
        for (; i < text.size(); ++i)
        {
            // The digits of a value in a loop of their own: a short loop with one exit test.
            auto digit = digitAt(i);
            while (digit <= 9)
            {
                value = std::min(value * 10u + digit, unsigned { SequenceParameters::MaxValue });
                if (++i == text.size())
                    break;
                digit = digitAt(i);
            }
            if (i == text.size() || digit > ';' - '0')
                break;
            if (i > valueStart)
                empty &= ~(1u << index);
            valueStart = i + 1;
            // As nextParameter and nextSubParameter do.
            if (index + 1 < SequenceParameters::MaxCount)
            {
                parameters.values[index] = static_cast<uint16_t>(value);
                ++index;
                value = 0;
                subParameters = (subParameters >> 1) | (digit == ':' - '0' ? 0x8000u : 0u);
            }
        }
        if (i > valueStart)
            empty &= ~(1u << index);
        parameters.values[index] = static_cast<uint16_t>(value);
        parameters.emptyMask = static_cast<uint16_t>(empty);
        parameters.subParameterMask = static_cast<uint16_t>(subParameters);
        _index = index;
        return i;
    }

    // The whole parameter string of a CSI sequence right after clear or startDelimitedCSI (and a
    // leader), its end and separators already found: `length` digits and separators from `text`,
    // ';' where `separators` has a bit, with the four bytes from the start of every value
    // readable. The same as params over those bytes from a cleared sequence, but a value at a time
    // without a test per byte (the branches of a digit loop follow the lengths of the values,
    // which no predictor learns), and the count finish would compute comes back for
    // dispatchPlainCSI. -1 when the string is the byte reader's (an empty value, or one of five
    // digits or more), which must clear the sequence first.
    [[gnu::always_inline]] int delimitedParams(char const* text, uint32_t separators, unsigned length) noexcept
    {
        KESTRANE_DEBUG_EXPECTS(length < 32);
        uint32_t const ends = separators | (1u << length);
        auto& parameters = _sequence.parameters();
        // An empty value (one that starts where it ends) is the byte reader's. Values of one digit
        // or more, each after one separator, number at most 16 in 31 bytes.
        static_assert(SequenceParameters::MaxCount >= 16);
        if ((((separators << 1) | 1u) & ends) != 0)
            return -1;
        unsigned index = 0;
        unsigned start = 0;
        uint32_t rest = ends;
        for (;;)
        {
            if (rest == 0)
                std::unreachable();
            auto const end = static_cast<unsigned>(std::countr_zero(rest));
            auto const digits = end - start;
            // Five digits or more may pass the maximum: the byte reader clamps them.
            if (digits > MaxDelimitedDigits) [[unlikely]]
                return -1;
            auto const value = valueOfDigits(text + start, digits);
            parameters.values[index] = value;
            if (end == length)
            {
                parameters.setParametersUpTo(index);
                // A lone 0 counts as no parameter; the value in hand is the first when it is alone.
                return static_cast<int>(index) + static_cast<int>((index | value) != 0);
            }
            ++index;
            start = end + 1;
            rest &= rest - 1;
        }
    }

    // A CSI sequence right after clear (and `leader`, 0 for none) or startDelimitedCSI and
    // delimitedParams, with `count` values already in place, all parameters, and no intermediate:
    // what dispatchCSI does, without the tests that cannot fail here. A handler that takes such
    // functions apart gets SGR, the most frequent by far, told by the final byte and the leader in
    // hand (the caller's constant where it knows there is none), and the others apart from it.
    [[gnu::always_inline]] void dispatchPlainCSI(char finalByte, uint8_t count, char leader)
    {
        KESTRANE_DEBUG_EXPECTS(_sequence.intermediates().empty());
        KESTRANE_DEBUG_EXPECTS(_sequence.parameters().subParameterMask == 0);
        KESTRANE_DEBUG_EXPECTS(_sequence.leader() == leader);
        _sequence.parameters().count = count;
        _sequence.setCategory(FunctionCategory::CSI);
        _sequence.setFinalByte(finalByte);
        if constexpr (requires { _handler.processPlainSGR(_sequence); _handler.processPlainCSI(_sequence); })
        {
            if (finalByte == 'm' && leader == 0)
                _handler.processPlainSGR(_sequence);
            else
                _handler.processPlainCSI(_sequence);
        }
        else
            _handler.processSequence(_sequence);
    }

    // Past the sixteenth value separators are ignored and digits keep accumulating into it.
    void nextParameter() noexcept
    {
        if (_index + 1 >= SequenceParameters::MaxCount)
            return;
        auto& parameters = _sequence.parameters();
        parameters.values[++_index] = 0;
        parameters.subParameterMask >>= 1;
    }

    void nextSubParameter() noexcept
    {
        if (_index + 1 >= SequenceParameters::MaxCount)
            return;
        auto& parameters = _sequence.parameters();
        parameters.values[++_index] = 0;
        parameters.subParameterMask = static_cast<uint16_t>((parameters.subParameterMask >> 1) | 0x8000u);
    }

    // --- dispatch

    void dispatchESC(char finalByte) { dispatch(FunctionCategory::ESC, finalByte); }
    void dispatchCSI(char finalByte) { dispatch(FunctionCategory::CSI, finalByte); }

    // The handler installs the receiver of the data string while it processes the sequence.
    void hook(char finalByte)
    {
        if (tooManyIntermediates())
            return;
        _counter.add(1);
        dispatch(FunctionCategory::DCS, finalByte);
    }

    void put(char byte)
    {
        if (_hookedExtension)
            _hookedExtension->pass(byte);
    }

    void put(std::string_view run)
    {
        if (_hookedExtension)
            _hookedExtension->pass(run);
    }

    void unhook()
    {
        if (!_hookedExtension)
            return;
        auto extension = std::move(_hookedExtension);
        extension->finalize();
    }

    void dispatchVT52(char finalByte, uint16_t row, uint16_t column)
    {
        clear();
        if (finalByte == 'Y')
        {
            setParameterValue(row);
            nextParameter();
            setParameterValue(column);
        }
        dispatch(FunctionCategory::VT52, finalByte);
    }

    // --- OSC

    void startOSC() noexcept { _sequence.setCategory(FunctionCategory::OSC); }

    void putOSC(char byte)
    {
        if (_sequence.intermediates().size() < MaxOscPayloadLength)
            _sequence.intermediates().push_back(byte);
    }

    void dispatchOSC()
    {
        setParameterValue(detail::takeOscCode(_sequence.intermediates()));
        finish();
        // Taking the code may have emptied a long payload.
        detail::resetPayload(_sequence.intermediates());
        clear();
    }

    // --- APC

    void startAPC() noexcept
    {
        _apcBuffer.clear();
        _apcOverflow = false;
    }

    void putAPC(char byte)
    {
        if (_apcBuffer.size() >= MaxApcBodyLength)
            _apcOverflow = true;
        else
            _apcBuffer.push_back(byte);
    }

    void putAPC(std::string_view run)
    {
        auto const room = MaxApcBodyLength - std::min(_apcBuffer.size(), MaxApcBodyLength);
        if (run.size() > room)
        {
            _apcOverflow = true;
            run = run.substr(0, room);
        }
        _apcBuffer.append(run);
    }

    void dispatchAPC()
    {
        if (_apcOverflow)
            detail::logApcOverflow();
        else
            _handler.processApplicationProgramCommand(_apcBuffer);
        detail::resetPayload(_apcBuffer);
        _apcOverflow = false;
        clear();
    }

    // --- text and controls

    void print(char32_t codepoint)
    {
        _counter.add(1);
        _handler.writeText(codepoint);
    }

    void print(std::string_view text, size_t cellCount, TextFacts facts)
    {
        _counter.add(cellCount);
        _handler.writeText(text, cellCount, facts);
    }

    // Lines of printable ASCII with their line ends, for a handler that takes them so: the first
    // and as many after it as the handler takes (see TextLines).
    void printLines(TextLines& lines)
        requires requires(Handler& handler) { handler.writeTextLines(lines); }
    {
        _handler.writeTextLines(lines);
        _counter.add(lines.cells());
    }
    void printEnd() { _handler.writeTextEnd(); }
    void execute(char controlCode) { _handler.executeControlCode(controlCode); }
    // CR LF (carriageReturn) or LF alone as one line end, for a handler that takes it so.
    void executeLineEnd(bool carriageReturn)
        requires requires(Handler& handler) { handler.executeLineEnd(carriageReturn); }
    {
        _handler.executeLineEnd(carriageReturn);
    }

    [[nodiscard]] size_t remainingColumns() { return _handler.remainingColumns(); }

    void error(std::string_view text)
    {
        if (core::log::VtParserLog.listening())
            detail::logParserError(text);
    }

  private:
    // The digits valueOfDigits takes: four stay below the maximum.
    static constexpr unsigned MaxDelimitedDigits = 4;
    static_assert(SequenceParameters::MaxValue >= 9999);

    // The pair step's multiplier for a value of `digits` digits, with the shift that moves the
    // digits to the top folded in: a shift by 8 * (4 - digits) is a multiplication by 2 to that
    // power, and products modulo 2^32 do not depend on the order of the factors.
    static constexpr uint32_t pairMultiplier(unsigned digits) noexcept
    {
        return uint32_t { 10 * 0x100 + 1 } << ((32 - 8 * digits) % 32);
    }
    static constexpr uint32_t PairMultipliers[MaxDelimitedDigits + 1] = {
        0, pairMultiplier(1), pairMultiplier(2), pairMultiplier(3), pairMultiplier(4),
    };

    // The value of one to four decimal digits at `at`: the four bytes from `at` (the digits and
    // what follows them), the digits moved to the top, then pairs and the whole summed by one
    // multiplication each, without a branch. The first digit is the lowest byte: moved up, the
    // bytes after the digits fall out and zeros lead. The move is part of the first
    // multiplication (a table of four), which spares the computed shift its three instructions.
    static uint16_t valueOfDigits(char const* at, unsigned digits) noexcept
    {
        KESTRANE_DEBUG_EXPECTS(digits >= 1 && digits <= MaxDelimitedDigits);
        uint32_t bytes = 0;
        std::memcpy(&bytes, at, sizeof bytes);
        bytes = (((bytes & 0x0F0F0F0Fu) * PairMultipliers[digits]) >> 8) & 0x00FF00FFu;
        return static_cast<uint16_t>((bytes * (100 * 0x10000 + 1)) >> 16);
    }

    [[nodiscard]] bool tooManyIntermediates() const noexcept
    {
        return _sequence.intermediates().size() > MaxIntermediateLength;
    }

    [[gnu::always_inline]] void clearIntermediates() noexcept
    {
        KESTRANE_DEBUG_EXPECTS(_sequence.dataString().empty());
        if (!_sequence.intermediates().empty()) [[unlikely]]
            clearPayload();
    }

    // Out of line: most sequences have none, and clear is inlined at every introducer.
    [[gnu::noinline]] void clearPayload() noexcept { detail::resetPayload(_sequence.intermediates()); }

    void setParameterValue(uint16_t value) noexcept
    {
        auto& parameters = _sequence.parameters();
        parameters.emptyMask &= static_cast<uint16_t>(~(1u << _index));
        parameters.values[_index] = value;
    }

    [[gnu::always_inline]] void dispatch(FunctionCategory category, char finalByte)
    {
        if (tooManyIntermediates())
            return;
        _sequence.setCategory(category);
        _sequence.setFinalByte(finalByte);
        finish();
    }

    // Fixes the parameter count and aligns the sub-parameter mask with it, then hands the
    // sequence over.
    [[gnu::always_inline]] void finish()
    {
        auto& parameters = _sequence.parameters();
        // Without a branch: whether a lone parameter is 0 (CSI 0 m against CSI 1 m) follows no
        // pattern a predictor could learn. The mask has 16 bits, so a count of 0 shifts it all out.
        auto const count = _index + static_cast<unsigned>((_index | parameters.values[0]) != 0);
        parameters.count = static_cast<uint8_t>(count);
        parameters.subParameterMask = static_cast<uint16_t>(unsigned { parameters.subParameterMask } >> (16 - count));
        _handler.processSequence(_sequence);
    }

    Sequence _sequence;
    std::string _apcBuffer;
    bool _apcOverflow = false;
    // Index of the value that digits go to: the number of accepted separators.
    unsigned _index = 0;
    Counter _counter;
    Handler _handler;
    std::unique_ptr<ParserExtension> _hookedExtension;
};

} // namespace vtengine
