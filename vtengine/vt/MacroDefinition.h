#pragma once

#include <vtengine/vt/ParserExtension.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

// Macro definitions (DECDMAC, DCS Pid ; Pdt ; Pen ! z D...D ST): the validated parameters and
// the receiver that decodes the body.
namespace vtengine
{

enum class MacroEncoding : uint8_t
{
    Text = 0,
    Hexadecimal = 1,
};

// The macro ids the terminal stores, 0 to 63.
constexpr unsigned MacroIdCount = 64;

struct MacroDefinition
{
    uint8_t id = 0;
    uint8_t deleteMode = 0; // 0 deletes this id's old definition, 1 all macros first
    MacroEncoding encoding = MacroEncoding::Text;

    bool operator==(MacroDefinition const&) const = default;
};

enum class MacroDefinitionError : uint8_t
{
    BadId = 0,
    BadDeleteMode = 1,
    BadEncoding = 2,
    BodyTooLong = 3,
    MalformedHexadecimal = 4,
};

[[nodiscard]] std::expected<MacroDefinition, MacroDefinitionError> parseMacroDefinition(unsigned id,
                                                                                        unsigned deleteMode,
                                                                                        unsigned encoding) noexcept;

// Receives the body byte by byte: plain text, or hexadecimal pairs with repeat groups
// "!count;...;". Errors do not stop the string; the first one is delivered at finalize().
class MacroBodyCollector final: public ParserExtension
{
  public:
    using Body = std::expected<std::string, MacroDefinitionError>;
    using Completion = std::function<void(Body)>;

    // space: the largest body in bytes.
    MacroBodyCollector(MacroEncoding encoding, std::size_t space, Completion completion);

    using ParserExtension::pass;
    void pass(char ch) override;
    void finalize() override;

  private:
    enum class HexState : uint8_t
    {
        HighDigit, // a high digit or a repeat mark
        LowDigit,
        RepeatCount,
    };

    void passHexadecimal(char ch);
    void append(char byte);
    void closeRepeatGroup();
    void fail(MacroDefinitionError error) { _body = std::unexpected(error); }

    MacroEncoding _encoding;
    std::size_t _space;
    Completion _completion;
    Body _body;
    HexState _hexState = HexState::HighDigit;
    uint8_t _highDigit = 0;
    std::size_t _countBeingRead = 0;
    std::size_t _repeatCount = 0;
    std::size_t _groupStart = 0;
    bool _groupOpen = false;
};

} // namespace vtengine
