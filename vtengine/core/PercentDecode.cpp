#include <vtengine/core/PercentDecode.h>

namespace vtengine
{

namespace
{

int hexDigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string percentDecode(std::string_view text)
{
    auto result = std::string();
    result.reserve(text.size());
    for (auto i = std::size_t { 0 }; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 2 < text.size())
        {
            auto const high = hexDigitValue(text[i + 1]);
            auto const low = hexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0)
            {
                result += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}

} // namespace vtengine
