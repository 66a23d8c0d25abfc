#include <vtengine/vt/Sequence.h>

#include <core/platform/TextConversion.h>
#include <vtengine/vt/FunctionTable.h>

#include <fmt/format.h>

#include <array>
#include <bit>

namespace vtengine
{

namespace
{

    constexpr std::array<std::string_view, FunctionCategoryCount> CategoryTexts {
        "C0", "ESC", "CSI", "OSC", "DCS", "VT52",
    };

    constexpr std::array<std::string_view, 33> C0Mnemonics {
        "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
        "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
        "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",  "SP",
    };

    std::string_view c0Mnemonic(unsigned char code) noexcept
    {
        if (code < C0Mnemonics.size())
            return C0Mnemonics[code];
        if (code == 0x7F)
            return "DEL";
        return "?";
    }

    // Values joined by ';' and ':'; `allDigits` writes every value, 0 included, as digits.
    void appendParameters(std::string& out, SequenceParameters const& parameters, bool allDigits)
    {
        for (size_t i = 0; i < parameters.count; ++i)
        {
            if (i > 0)
                out += parameters.isSubParameter(i) ? ':' : ';';
            if (allDigits || !parameters.isSubParameter(i) || parameters.values[i] != 0)
                fmt::format_to(std::back_inserter(out), "{}", parameters.values[i]);
        }
    }

} // namespace

std::string_view categoryText(FunctionCategory category) noexcept
{
    auto const index = static_cast<size_t>(category);
    return index < CategoryTexts.size() ? CategoryTexts[index] : std::string_view {};
}

std::string SequenceParameters::text() const
{
    std::string out;
    appendParameters(out, *this, false);
    return out;
}

FunctionSelector Sequence::selector() const noexcept
{
    if (_head.category == FunctionCategory::OSC)
        return FunctionSelector { .category = FunctionCategory::OSC,
                                  .leader = 0,
                                  .argc = _parameters.count > 0 ? int32_t { _parameters.values[0] } : 0,
                                  .intermediate = 0,
                                  .finalByte = 0 };

    return FunctionSelector { .category = _head.category,
                              .leader = _head.leader,
                              .argc = _parameters.count,
                              .intermediate = selectingIntermediate(),
                              .finalByte = _head.finalByte };
}

Function const* Sequence::functionDefinition(FunctionTable const& table) const noexcept
{
    // OSC selects by its code, among the 39 records of one index entry: the search's case.
    if (_head.category == FunctionCategory::OSC) [[unlikely]]
        return selectFunction(table, selector());
    auto const intermediate = selectingIntermediate();
    // The head word with the intermediate in its spare byte: lookupKey without taking the word
    // apart and putting it together again.
    auto key = _head;
    key.spare = static_cast<uint8_t>(intermediate);
    return table.find(_head.category, _head.finalByte, std::bit_cast<uint32_t>(key), _parameters.count);
}

std::string Sequence::text() const
{
    if (_head.category == FunctionCategory::C0)
        return std::string(c0Mnemonic(static_cast<unsigned char>(_head.finalByte)));

    std::string out(categoryText(_head.category));
    auto const appendElement = [&out](std::string_view element) {
        if (!out.empty())
            out += ' ';
        out += element;
    };

    if (_head.leader != 0)
        appendElement(std::string_view(&_head.leader, 1));
    if (_parameters.count > 1 || (_parameters.count == 1 && _parameters.values[0] != 0))
        appendElement(_parameters.text());
    if (!_intermediates.empty())
    {
        // An OSC payload is the child's own text: escaped, so that no byte of it can end the line
        // the text goes into and forge another.
        if (_head.category == FunctionCategory::OSC)
        {
            appendElement({});
            core::platform::appendEscapedBytes(out, _intermediates);
        }
        else
            appendElement(_intermediates);
    }
    if (_head.finalByte != 0)
        appendElement(std::string_view(&_head.finalByte, 1));
    if (!_dataString.empty())
    {
        out += " \"";
        core::platform::appendEscapedBytes(out, _dataString);
        out += "\" ST";
    }
    return out;
}

std::string Sequence::raw() const
{
    std::string out;
    switch (_head.category)
    {
        case FunctionCategory::C0: break;
        case FunctionCategory::ESC:
        case FunctionCategory::VT52: out += "\x1b"; break;
        case FunctionCategory::CSI: out += "\x1b["; break;
        case FunctionCategory::OSC: out += "\x1b]"; break;
        case FunctionCategory::DCS: out += "\x1bP"; break;
    }

    if (_head.category == FunctionCategory::OSC)
    {
        // The parser drops the ';' after the code and the terminator; both belong to the bytes.
        fmt::format_to(std::back_inserter(out), "{}", _parameters.values[0]);
        if (!_intermediates.empty())
        {
            out += ';';
            out += _intermediates;
        }
        out += "\x1b\\";
        return out;
    }

    // The leader selects a different function (CSI ? 25 h is not CSI 25 h), so it is kept.
    if (_head.leader != 0)
        out += _head.leader;
    appendParameters(out, _parameters, true);
    out += _intermediates;
    if (_head.finalByte != 0)
        out += _head.finalByte;
    if (!_dataString.empty())
    {
        out += _dataString;
        out += "\x1b\\";
    }
    return out;
}

} // namespace vtengine
