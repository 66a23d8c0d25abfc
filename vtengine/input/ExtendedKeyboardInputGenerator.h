#pragma once

#include <vtengine/input/KeyboardInputGenerator.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace vtengine
{

// The progressive keyboard protocol's enhancement flags, with the protocol's bit values.
enum class KeyboardEnhancementFlag : uint8_t
{
    DisambiguateEscapeCodes = 1,
    ReportEventTypes = 2,
    ReportAlternateKeys = 4,
    ReportAllKeysAsEscapeCodes = 8,
    ReportAssociatedText = 16,
};

using KeyboardEnhancementFlags = core::Flags<KeyboardEnhancementFlag>;

// The keyboard encoder of the progressive keyboard protocol: a bounded stack of enhancement flags
// that the child pushes, pops and edits, and CSI u reports of keys and characters while the flags
// on top ask for them. With none of the flags that change the encoding, the legacy encodings of
// the base class apply.
class ExtendedKeyboardInputGenerator: public StandardKeyboardInputGenerator
{
  public:
    static constexpr size_t StackDepth = 32;

    bool generateChar(char32_t ch, KeyIdentity identity, KeyboardModifiers modifiers,
                      KeyboardEventType type) override;
    bool generateKey(Key key, KeyboardModifiers modifiers, KeyboardEventType type) override;

    [[nodiscard]] KeyboardEnhancementFlags currentEnhancementFlags() const noexcept
    {
        return _enhancementFlags[_enhancementLevel];
    }
    [[nodiscard]] size_t enhancementLevel() const noexcept { return _enhancementLevel; }

    // One level up with the given flags; ignored at the top level.
    void pushEnhancementFlags(KeyboardEnhancementFlags flags) noexcept;
    // Down by `count` levels, stopping at the bottom. The levels above keep their flags until a
    // push overwrites them.
    void popEnhancementFlags(size_t count) noexcept;
    // Mode 1 replaces the current flags, 2 adds to them, 3 removes from them; any other mode
    // changes nothing and gives false.
    bool setEnhancementFlags(KeyboardEnhancementFlags flags, unsigned mode) noexcept;
    // The bottom level with no flags.
    void resetEnhancementFlags() noexcept;

  private:
    std::array<KeyboardEnhancementFlags, StackDepth> _enhancementFlags {};
    size_t _enhancementLevel = 0;
};

} // namespace vtengine
