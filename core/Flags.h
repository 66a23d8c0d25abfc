#pragma once

#include <support/WholeTextFormatter.h>

#include <fmt/format.h>

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace core
{

// A set of flags of one enumeration whose enumerators are bit values, held in the enumeration's
// own width and passed by value.
template <typename E>
    requires std::is_enum_v<E>
class Flags
{
  public:
    using value_type = std::underlying_type_t<E>;

    constexpr Flags() noexcept = default;
    constexpr Flags(E flag) noexcept: _value { static_cast<value_type>(flag) } {}
    constexpr Flags(std::initializer_list<E> flags) noexcept
    {
        for (E const flag: flags)
            _value = static_cast<value_type>(_value | static_cast<value_type>(flag));
    }

    // A set from its bits, unknown bits included.
    [[nodiscard]] static constexpr Flags fromValue(value_type value) noexcept
    {
        Flags flags;
        flags._value = value;
        return flags;
    }

    [[nodiscard]] constexpr value_type value() const noexcept { return _value; }
    [[nodiscard]] constexpr bool none() const noexcept { return _value == 0; }
    [[nodiscard]] constexpr bool any() const noexcept { return _value != 0; }

    // True when every bit of `flags` is set.
    [[nodiscard]] constexpr bool contains(Flags flags) const noexcept
    {
        return (_value & flags._value) == flags._value;
    }
    // True when any bit of `flags` is set.
    [[nodiscard]] constexpr bool intersects(Flags flags) const noexcept { return (_value & flags._value) != 0; }

    [[nodiscard]] constexpr Flags with(Flags flags) const noexcept { return fromValue(_value | flags._value); }
    [[nodiscard]] constexpr Flags without(Flags flags) const noexcept
    {
        return fromValue(static_cast<value_type>(_value & ~flags._value));
    }

    constexpr Flags& operator|=(Flags flags) noexcept { return *this = with(flags); }

    [[nodiscard]] friend constexpr Flags operator|(Flags a, Flags b) noexcept { return a.with(b); }
    [[nodiscard]] friend constexpr Flags operator&(Flags a, Flags b) noexcept
    {
        return fromValue(static_cast<value_type>(a._value & b._value));
    }
    friend constexpr bool operator==(Flags, Flags) noexcept = default;

  private:
    value_type _value = 0;
};

} // namespace core

// The text of each set bit, lowest first, joined by "|"; bits whose single value prints as empty
// text are left out, and an empty set prints as empty text.
template <typename E>
    requires fmt::is_formattable<E>::value
struct fmt::formatter<core::Flags<E>>: support::WholeTextFormatter
{
    template <typename FormatContext>
    auto format(core::Flags<E> flags, FormatContext& ctx) const -> decltype(ctx.out())
    {
        using Value = typename core::Flags<E>::value_type;
        std::string text;
        for (size_t bit = 0; bit < sizeof(Value) * 8; ++bit)
        {
            auto const single = static_cast<Value>(Value { 1 } << bit);
            if ((flags.value() & single) == 0)
                continue;
            auto const item = fmt::format("{}", static_cast<E>(single));
            if (item.empty())
                continue;
            if (!text.empty())
                text += '|';
            text += item;
        }
        return fmt::formatter<std::string_view>::format(text, ctx);
    }
};
