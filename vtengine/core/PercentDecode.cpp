/*
 * Decodes percent escapes in a single left-to-right pass whose output is not scanned again, so
 * "%2541" becomes "%41" and not "A".
 */
#include <vtengine/core/PercentDecode.h>

#include <support/Hex.h>

namespace vtengine
{

std::string percentDecode(std::string_view text)
{
    auto result = std::string();
    result.reserve(text.size());
    for (auto i = std::size_t { 0 }; i < text.size(); ++i)
    {
        // Both digits must lie inside the text: for "%4", i + 2 equals the size.
        if (text[i] == '%' && i + 2 < text.size())
        {
            auto const high = support::hexDigitValue(text[i + 1]);
            auto const low = support::hexDigitValue(text[i + 2]);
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
