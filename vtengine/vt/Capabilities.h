#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The terminal's built-in description in the manner of terminfo and termcap: boolean, numeric
// and string capabilities, each with its terminfo name and, where one exists, its two-letter
// termcap code. Answers XTGETTCAP requests and produces the terminfo source text.
namespace vtengine::capabilities
{

// A two-letter termcap code, first letter in the high byte ("co" is 0x636F); 0 for none.
struct Code
{
    uint16_t value = 0;

    constexpr bool operator==(Code const&) const = default;
};

[[nodiscard]] constexpr Code code(std::string_view letters) noexcept
{
    if (letters.size() != 2)
        return Code {};
    return Code { static_cast<uint16_t>((static_cast<unsigned char>(letters[0]) << 8)
                                        | static_cast<unsigned char>(letters[1])) };
}

// What the numeric lookups return for a capability the database does not have.
inline constexpr int32_t AbsentNumber = -1;

class Database
{
  public:
    virtual ~Database() = default;

    // Lookups by name accept a terminfo name, or a two-letter termcap code.
    [[nodiscard]] virtual bool booleanCapability(std::string_view name) const = 0;
    [[nodiscard]] virtual bool booleanCapability(Code code) const = 0;
    // AbsentNumber when absent.
    [[nodiscard]] virtual int32_t numericCapability(std::string_view name) const = 0;
    [[nodiscard]] virtual int32_t numericCapability(Code code) const = 0;
    // Empty when absent.
    [[nodiscard]] virtual std::string_view stringCapability(std::string_view name) const = 0;
    [[nodiscard]] virtual std::string_view stringCapability(Code code) const = 0;

    // The termcap code of the capability with this terminfo name (0 when it has none), or
    // nothing when no capability has the name.
    [[nodiscard]] virtual std::optional<Code> codeFromName(std::string_view name) const = 0;

    // The whole description as terminfo source text.
    [[nodiscard]] virtual std::string terminfo() const = 0;
};

// The database over the built-in constant tables. A subclass overriding one overload brings
// the others into scope with `using StaticDatabase::numericCapability;` and so on.
class StaticDatabase: public Database
{
  public:
    [[nodiscard]] bool booleanCapability(std::string_view name) const override;
    [[nodiscard]] bool booleanCapability(Code code) const override;
    [[nodiscard]] int32_t numericCapability(std::string_view name) const override;
    [[nodiscard]] int32_t numericCapability(Code code) const override;
    [[nodiscard]] std::string_view stringCapability(std::string_view name) const override;
    [[nodiscard]] std::string_view stringCapability(Code code) const override;
    [[nodiscard]] std::optional<Code> codeFromName(std::string_view name) const override;
    [[nodiscard]] std::string terminfo() const override;
};

// The XTGETTCAP reply for one capability name, as the program sent it (hex-decoded):
// "\x1bP1+r<hex name>[=<hex value>]\x1b\\", or "\x1bP0+r\x1b\\" when the database lacks it.
[[nodiscard]] std::string answerCapabilityQuery(Database const& database, std::string_view name);

// The same for a termcap code, through the lookups by code.
[[nodiscard]] std::string answerCapabilityQuery(Database const& database, Code code);

} // namespace vtengine::capabilities
