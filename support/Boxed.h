#pragma once

// Strong integer types: a value of one underlying arithmetic type tagged with a type of its own,
// so that a line count cannot be passed where a column offset belongs.

#include <fmt/format.h>

#include <compare>
#include <concepts>
#include <cstddef>
#include <functional>
#include <type_traits>

namespace boxed
{

namespace detail
{

template <typename T, typename Tag>
struct boxed;

template <typename T>
struct is_boxed: std::false_type
{
};

template <typename T, typename Tag>
struct is_boxed<boxed<T, Tag>>: std::true_type
{
};

template <typename T>
concept Boxed = is_boxed<std::remove_cvref_t<T>>::value;

template <typename T>
concept Arithmetic = std::is_arithmetic_v<T>;

template <typename T, typename Tag>
struct boxed
{
    static_assert(std::is_arithmetic_v<T>, "boxed wraps arithmetic types only");

    using inner_type = T;
    using tag_type = Tag;

    T value {};

    constexpr boxed() noexcept = default;
    constexpr explicit boxed(T v) noexcept: value(v) {}

    // Builds an instance from any arithmetic value or any other boxed value.
    template <typename U>
        requires Arithmetic<U>
    [[nodiscard]] static constexpr boxed cast_from(U v) noexcept
    {
        return boxed(static_cast<T>(v));
    }

    template <typename U, typename OtherTag>
    [[nodiscard]] static constexpr boxed cast_from(boxed<U, OtherTag> v) noexcept
    {
        return boxed(static_cast<T>(v.value));
    }

    [[nodiscard]] constexpr T& operator*() noexcept { return value; }
    [[nodiscard]] constexpr T const& operator*() const noexcept { return value; }

    [[nodiscard]] constexpr T as() const noexcept { return value; }

    constexpr auto operator<=>(boxed const&) const noexcept = default;
    constexpr bool operator==(boxed const&) const noexcept = default;

    constexpr boxed& operator+=(boxed other) noexcept
    {
        value = static_cast<T>(value + other.value);
        return *this;
    }

    constexpr boxed& operator-=(boxed other) noexcept
    {
        value = static_cast<T>(value - other.value);
        return *this;
    }

    constexpr boxed& operator++() noexcept
    {
        ++value;
        return *this;
    }

    constexpr boxed& operator--() noexcept
    {
        --value;
        return *this;
    }

    constexpr boxed operator++(int) noexcept
    {
        auto const old = *this;
        ++value;
        return old;
    }

    constexpr boxed operator--(int) noexcept
    {
        auto const old = *this;
        --value;
        return old;
    }

    [[nodiscard]] friend constexpr boxed operator+(boxed a, boxed b) noexcept { return boxed(static_cast<T>(a.value + b.value)); }
    [[nodiscard]] friend constexpr boxed operator-(boxed a, boxed b) noexcept { return boxed(static_cast<T>(a.value - b.value)); }
    [[nodiscard]] friend constexpr boxed operator-(boxed a) noexcept
        requires std::is_signed_v<T>
    {
        return boxed(static_cast<T>(-a.value));
    }
};

} // namespace detail

// The held value.
template <typename T, typename Tag>
[[nodiscard]] constexpr T unbox(detail::boxed<T, Tag> b) noexcept
{
    return b.value;
}

// The held value converted to an arithmetic target type.
template <typename To, typename T, typename Tag>
    requires detail::Arithmetic<To>
[[nodiscard]] constexpr To unbox(detail::boxed<T, Tag> b) noexcept
{
    return static_cast<To>(b.value);
}

// An instance of the boxed target type holding the value converted to the target's underlying type.
template <typename To, typename From>
    requires detail::Boxed<To> && (detail::Boxed<From> || detail::Arithmetic<From>)
[[nodiscard]] constexpr To boxed_cast(From from) noexcept
{
    return To::cast_from(from);
}

} // namespace boxed

template <typename T, typename Tag>
struct std::hash<boxed::detail::boxed<T, Tag>>
{
    std::size_t operator()(boxed::detail::boxed<T, Tag> v) const noexcept { return std::hash<T> {}(v.value); }
};

// Formats the held value with the underlying type's format options.
template <typename T, typename Tag>
struct fmt::formatter<boxed::detail::boxed<T, Tag>>: fmt::formatter<T>
{
    template <typename FormatContext>
    auto format(boxed::detail::boxed<T, Tag> v, FormatContext& ctx) const -> decltype(ctx.out())
    {
        return fmt::formatter<T>::format(v.value, ctx);
    }
};
