// UTF-8 -> UTF-16 -> UTF-8 must give the input back whenever the first step accepts it, and the
// forgiving UTF-16 -> UTF-8 step must always give text that the strict step accepts.

#include <core/log/Category.h>
#include <core/platform/TextConversion.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const bytes = std::string_view { reinterpret_cast<char const*>(data), size };

    if (auto const wide = core::platform::utf8ToUtf16(bytes))
    {
        if (core::platform::utf16ToUtf8(*wide) != bytes)
            std::abort();
    }

    auto units = core::platform::Utf16String {};
    for (auto i = std::size_t { 0 }; i + 1 < size; i += 2)
        units.push_back(static_cast<core::platform::Utf16Char>(data[i] | (data[i + 1] << 8)));
    auto const narrow = core::platform::utf16ToUtf8(units);
    if (!core::platform::utf8ToUtf16(narrow))
        std::abort();

    (void) core::platform::escapeBytes(bytes);
    (void) core::log::unmatchedTagPatterns(bytes);
    return 0;
}
