#pragma once

#include <vtengine/input/ExtendedKeyboardInputGenerator.h>
#include <vtengine/input/InputTypes.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vtengine
{

// Turns the host's key, character, mouse, focus and paste events into the bytes the child reads,
// by the modes the child has set, and queues them with everything else bound for the child
// (replies, raw input) in one pending output, in the order of arrival.
//
// The owner sets the modes through the setters as the child changes them, appends through the
// generate operations and drains with peek and consume. Not thread-safe by itself: the owner
// calls it under one lock.
class InputGenerator
{
  public:
    // The most unsent bytes the pending output holds. Appends beyond it are dropped whole, so a
    // child that never reads its input cannot make the queue grow without end.
    static constexpr size_t MaxPendingBytes = size_t { 16 } << 20;

    // Keyboard. Each generate returns whether the event was encoded (possibly into no bytes);
    // false for events the active encoding does not send and when the pending output is full.

    bool generate(Key key, KeyboardModifiers modifiers, KeyboardEventType type);
    bool generate(char32_t ch, KeyIdentity identity, KeyboardModifiers modifiers, KeyboardEventType type);
    // Appends the bytes unchanged; false only when the pending output is full.
    bool generateRaw(std::string_view bytes);

    void setCursorKeysMode(KeyMode mode);
    void setNumpadKeysMode(KeyMode mode);
    void setApplicationKeypadMode(bool enabled);
    void setBackarrowKeyMode(bool enabled);
    void setAutomaticNewLineMode(bool enabled);
    void setModifyOtherKeys(int32_t value) noexcept { _modifyOtherKeys = value; }
    void setWin32InputMode(bool enabled) noexcept { _win32InputMode = enabled; }

    [[nodiscard]] KeyMode cursorKeysMode() const noexcept { return _keyboardInputGenerator.cursorKeysMode(); }
    [[nodiscard]] KeyMode numpadKeysMode() const noexcept { return _keyboardInputGenerator.numpadKeysMode(); }
    [[nodiscard]] bool backarrowKeyMode() const noexcept { return _keyboardInputGenerator.backarrowKeyMode(); }
    [[nodiscard]] bool automaticNewLineMode() const noexcept { return _keyboardInputGenerator.automaticNewLine(); }
    [[nodiscard]] int32_t modifyOtherKeys() const noexcept { return _modifyOtherKeys; }
    [[nodiscard]] bool win32InputMode() const noexcept { return _win32InputMode; }

    // The progressive keyboard protocol's flag stack.
    [[nodiscard]] KeyboardEnhancementFlags currentEnhancementFlags() const noexcept
    {
        return _keyboardInputGenerator.currentEnhancementFlags();
    }
    void pushEnhancementFlags(KeyboardEnhancementFlags flags) noexcept
    {
        _keyboardInputGenerator.pushEnhancementFlags(flags);
    }
    void popEnhancementFlags(size_t count) noexcept { _keyboardInputGenerator.popEnhancementFlags(count); }
    bool setEnhancementFlags(KeyboardEnhancementFlags flags, unsigned mode) noexcept
    {
        return _keyboardInputGenerator.setEnhancementFlags(flags, mode);
    }

    // One win32 input record (virtual-key code, character, key-down flag, control-key state).
    bool generateWin32KeyInput(uint32_t virtualKey, char32_t ch, KeyboardModifiers modifiers, KeyboardEventType type,
                               core::Flags<Win32ControlKeyFlag> controlKeyFlags);

    // Mouse, focus and paste

    // Enabling selects the protocol and turns reporting on (and the wheel mode back to Default);
    // disabling turns reporting off whatever protocol was on.
    void setMouseProtocol(MouseProtocol protocol, bool enabled) noexcept;
    void setMouseTransport(MouseTransport transport) noexcept { _mouseTransport = transport; }
    void setMouseWheelMode(MouseWheelMode mode) noexcept { _mouseWheelMode = mode; }
    void setMouseWheelRepeat(uint32_t count) noexcept { _mouseWheelRepeat = count; }
    void setPassiveMouseTracking(bool enabled) noexcept { _passiveMouseTracking = enabled; }
    void setBracketedPaste(bool enabled) noexcept { _bracketedPaste = enabled; }
    void setGenerateFocusEvents(bool enabled) noexcept { _generateFocusEvents = enabled; }

    [[nodiscard]] std::optional<MouseProtocol> mouseProtocol() const noexcept { return _mouseProtocol; }
    [[nodiscard]] bool mouseReporting() const noexcept { return _mouseProtocol.has_value(); }
    [[nodiscard]] MouseTransport mouseTransport() const noexcept { return _mouseTransport; }
    [[nodiscard]] MouseWheelMode mouseWheelMode() const noexcept { return _mouseWheelMode; }
    [[nodiscard]] uint32_t mouseWheelRepeat() const noexcept { return _mouseWheelRepeat; }
    [[nodiscard]] bool passiveMouseTracking() const noexcept { return _passiveMouseTracking; }
    [[nodiscard]] bool bracketedPaste() const noexcept { return _bracketedPaste; }
    [[nodiscard]] bool generateFocusEvents() const noexcept { return _generateFocusEvents; }

    bool generateMousePress(Modifiers modifiers, MouseButton button, CellLocation cell, PixelCoordinate pixels,
                            bool uiHandledHint);
    bool generateMouseRelease(Modifiers modifiers, MouseButton button, CellLocation cell, PixelCoordinate pixels,
                              bool uiHandledHint);
    bool generateMouseMove(Modifiers modifiers, CellLocation cell, PixelCoordinate pixels, bool uiHandledHint);
    bool generateFocusInEvent();
    bool generateFocusOutEvent();
    void generatePaste(std::string_view text);

    // Pending output

    // The bytes not yet drained.
    [[nodiscard]] std::string_view peek() const noexcept
    {
        return std::string_view { _pendingSequence }.substr(_consumedBytes);
    }
    // Marks the first n pending bytes as drained (at most all of them).
    void consume(size_t count) noexcept;

    // Hard reset: every mode, the key modes and the enhancement flags to their initial values.
    // The pending output, the wheel repeat count and the mouse state stay.
    void reset();

  private:
    enum class MouseEventKind : uint8_t
    {
        Press,
        Motion,
        Release,
    };

    // Whether `extra` more bytes fit into the pending output; logs the drop when not.
    bool reserve(size_t extra);
    // Moves the keyboard encoder's bytes to the pending output; false when they did not fit.
    bool takeKeyboardSequence();
    bool generateMouse(MouseEventKind kind, Modifiers modifiers, MouseButton button, CellLocation cell,
                       PixelCoordinate pixels, bool uiHandledHint);
    void appendMouseReport(MouseEventKind kind, uint32_t code, CellLocation cell, PixelCoordinate pixels,
                           bool uiHandledHint);
    bool generateWin32Key(Key key, KeyboardModifiers modifiers, KeyboardEventType type);

    bool _bracketedPaste = false;
    bool _generateFocusEvents = false;
    bool _win32InputMode = false;
    std::optional<MouseProtocol> _mouseProtocol;
    bool _passiveMouseTracking = false;
    MouseTransport _mouseTransport = MouseTransport::Default;
    MouseWheelMode _mouseWheelMode = MouseWheelMode::Default;
    uint32_t _mouseWheelRepeat = 1;
    int32_t _modifyOtherKeys = 0;
    std::string _pendingSequence;
    size_t _consumedBytes = 0;
    std::set<MouseButton> _pressedButtons;
    CellLocation _lastMousePosition {};
    ExtendedKeyboardInputGenerator _keyboardInputGenerator;
};

} // namespace vtengine
