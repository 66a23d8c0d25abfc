#pragma once

#include <vtengine/input/InputTypes.h>

#include <optional>
#include <string>
#include <string_view>

namespace vtengine
{

// A keyboard encoder. A true result means the encoder took the event and appended its bytes
// (possibly none) to its own pending sequence; false means the event is not one it encodes.
class KeyboardInputGenerator
{
  public:
    virtual ~KeyboardInputGenerator() = default;

    virtual bool generateChar(char32_t ch, KeyIdentity identity, KeyboardModifiers modifiers,
                              KeyboardEventType type) = 0;
    virtual bool generateKey(Key key, KeyboardModifiers modifiers, KeyboardEventType type) = 0;

    [[nodiscard]] std::string_view pendingSequence() const noexcept { return _pendingSequence; }
    // Empties the pending sequence and keeps its storage.
    void clearPendingSequence() noexcept { _pendingSequence.clear(); }

  protected:
    KeyboardInputGenerator() = default;
    KeyboardInputGenerator(KeyboardInputGenerator const&) = default;
    KeyboardInputGenerator& operator=(KeyboardInputGenerator const&) = default;

    std::string _pendingSequence;
};

// The legacy encodings: function and cursor keys in their normal, modified and application forms,
// the numeric keypad, the control-character mapping of characters typed with Control, and the ESC
// prefix of Alt.
class StandardKeyboardInputGenerator: public KeyboardInputGenerator
{
  public:
    bool generateChar(char32_t ch, KeyIdentity identity, KeyboardModifiers modifiers,
                      KeyboardEventType type) override;
    bool generateKey(Key key, KeyboardModifiers modifiers, KeyboardEventType type) override;

    void setCursorKeysMode(KeyMode mode) noexcept { _cursorKeysMode = mode; }
    void setNumpadKeysMode(KeyMode mode) noexcept { _numpadKeysMode = mode; }
    void setAutomaticNewLine(bool enabled) noexcept { _automaticNewLine = enabled; }
    void setBackarrowKeyMode(bool enabled) noexcept { _backarrowKeyMode = enabled; }

    [[nodiscard]] KeyMode cursorKeysMode() const noexcept { return _cursorKeysMode; }
    [[nodiscard]] KeyMode numpadKeysMode() const noexcept { return _numpadKeysMode; }
    [[nodiscard]] bool automaticNewLine() const noexcept { return _automaticNewLine; }
    [[nodiscard]] bool backarrowKeyMode() const noexcept { return _backarrowKeyMode; }

    // The four key modes back to their initial values.
    void resetKeyModes() noexcept;

  private:
    [[nodiscard]] char backspaceByte(bool control) const noexcept;

    KeyMode _cursorKeysMode = KeyMode::Normal;
    KeyMode _numpadKeysMode = KeyMode::Normal;
    bool _automaticNewLine = false;
    bool _backarrowKeyMode = false;
};

// The byte that Control turns a character into: letters to 0x01-0x1A, space, '2' and '@' to NUL,
// and the punctuation and digit rows of the classic keyboard; nothing for other characters.
[[nodiscard]] std::optional<char> controlCharacterOf(char32_t ch) noexcept;

// True for Unicode scalar values: below 0x110000 and not a surrogate.
[[nodiscard]] constexpr bool isScalarValue(char32_t ch) noexcept
{
    return ch < 0xD800 || (ch > 0xDFFF && ch < 0x110000);
}

} // namespace vtengine
