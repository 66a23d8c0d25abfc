/*
 * Validates the parameters of a macro definition and decodes its body, character by character,
 * into a string of limited size. Literal text and decoded hexadecimal pairs both end in append,
 * which enforces the limit. An error takes the place of the body, and everything received after it
 * is ignored, so the first error is what finalize hands to the completion.
 */
#include <vtengine/vt/MacroDefinition.h>

#include <support/Hex.h>
#include <support/Precondition.h>

#include <algorithm>

namespace vtengine
{

std::expected<MacroDefinition, MacroDefinitionError> parseMacroDefinition(unsigned id,
                                                                          unsigned deleteMode,
                                                                          unsigned encoding) noexcept
{
    // The range checks must precede the narrowing casts below: an id of 256 would otherwise turn
    // into 0.
    if (id >= MacroIdCount)
        return std::unexpected(MacroDefinitionError::BadId);
    if (deleteMode > 1)
        return std::unexpected(MacroDefinitionError::BadDeleteMode);
    if (encoding > 1)
        return std::unexpected(MacroDefinitionError::BadEncoding);
    return MacroDefinition { static_cast<uint8_t>(id), static_cast<uint8_t>(deleteMode),
                             static_cast<MacroEncoding>(encoding) };
}

MacroBodyCollector::MacroBodyCollector(MacroEncoding encoding, std::size_t space, Completion completion):
    _encoding(encoding), _space(space), _completion(std::move(completion))
{
    // Tests the member because the parameter has already been moved from.
    KESTRANE_EXPECTS(_completion != nullptr);
}

void MacroBodyCollector::pass(char ch)
{
    // Control characters of the DCS body are not part of a macro.
    if (!_body || static_cast<unsigned char>(ch) < 0x20)
        return;
    if (_encoding == MacroEncoding::Text)
        append(ch);
    else
        passHexadecimal(ch);
}

void MacroBodyCollector::append(char byte)
{
    if (!_body)
        return;
    if (_body->size() >= _space)
        fail(MacroDefinitionError::BodyTooLong);
    else
        _body->push_back(byte);
}

void MacroBodyCollector::passHexadecimal(char ch)
{
    auto const digit = support::hexDigitValue(ch);
    switch (_hexState)
    {
        case HexState::HighDigit:
            if (digit >= 0)
            {
                _highDigit = static_cast<uint8_t>(digit);
                _hexState = HexState::LowDigit;
            }
            else if (ch == '!' && !_groupOpen)
            {
                _countBeingRead = 0;
                _hexState = HexState::RepeatCount;
            }
            else if (ch == ';' && _groupOpen)
                closeRepeatGroup();
            else
                fail(MacroDefinitionError::MalformedHexadecimal);
            break;
        case HexState::LowDigit:
            if (digit >= 0)
            {
                // Digits 4 and 1 give 4 * 16 + 1 = 65, the byte 'A'.
                append(static_cast<char>(_highDigit * 16 + digit));
                _hexState = HexState::HighDigit;
            }
            else
                fail(MacroDefinitionError::MalformedHexadecimal);
            break;
        case HexState::RepeatCount:
            if (ch >= '0' && ch <= '9')
                // More repetitions than the space allows fail anyway; the cap keeps the count from overflowing.
                _countBeingRead = std::min(_countBeingRead * 10 + static_cast<std::size_t>(ch - '0'), _space + 1);
            else if (ch == ';')
            {
                _repeatCount = _countBeingRead;
                // The group is remembered as a position in the decoded body, not in the
                // hexadecimal input.
                _groupStart = _body->size();
                _groupOpen = true;
                _hexState = HexState::HighDigit;
            }
            else
                fail(MacroDefinitionError::MalformedHexadecimal);
            break;
    }
}

void MacroBodyCollector::closeRepeatGroup()
{
    _groupOpen = false;
    // The group already stands in the body once, so rounds start at 1: "!3;41;" adds two more 'A',
    // and a count of 0 or 1 adds none. The end is fixed before the body grows. Both loops test
    // _body because a failed append replaces the string they read from.
    auto const groupEnd = _body->size();
    for (auto round = std::size_t { 1 }; round < _repeatCount && _body; ++round)
        for (auto i = _groupStart; i < groupEnd && _body; ++i)
            append((*_body)[i]);
}

void MacroBodyCollector::finalize()
{
    // The end of the string also closes a group whose final ';' was left out.
    if (_body && _groupOpen)
        closeRepeatGroup();
    _completion(std::move(_body));
}

} // namespace vtengine
