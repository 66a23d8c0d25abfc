// Path texts from arbitrary UTF-8: the conversion to a path and back is exact; the generic text
// is the text with '/' for '\'; the normalized text is a fixed point and ignores trailing
// separators; the case-only rename test is symmetric, never true for a path and itself, and true
// exactly when ASCII letters of the last component change case; and a case-only rename through
// a sibling name, whichever of its moves fail, leaves the file where its outcome says.
//
// Input: byte 0 chooses which letters change case (bit i: the i-th letter of the last component,
// and of the part before it, modulo 8), bytes 1-2 which moves of the rename fail (bit i: move i). The rest, split at the first
// NUL byte, is two path texts.

#include <core/platform/NativeFileSystem.h>
#include <core/platform/TextConversion.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;
using namespace core::platform;

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool isAsciiLetter(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

// The normalized text with the case of some letters of its last component (or of the part
// before it) flipped; nothing when no letter changed.
std::optional<std::string> recased(std::string text, uint8_t pattern, bool inParent)
{
    auto const name = text.rfind('/') == std::string::npos ? 0 : text.rfind('/') + 1;
    auto letter = 0;
    auto changed = false;
    for (auto i = inParent ? 0 : name; i < (inParent ? name : text.size()); ++i)
        if (isAsciiLetter(text[i]) && (pattern >> (letter++ % 8) & 1) != 0)
        {
            text[i] = static_cast<char>(text[i] ^ 0x20);
            changed = true;
        }
    return changed ? std::optional { text } : std::nullopt;
}

void checkRecaseRename(fs::path const& source, fs::path const& destination, uint16_t failures)
{
    // The file's place, moved by every rename that succeeds.
    auto location = source;
    auto moves = 0;
    auto const rename = [&](fs::path const& from, fs::path const& to, std::error_code& error) {
        if ((failures >> (moves++ % 16) & 1) != 0)
            error = std::make_error_code(std::errc::permission_denied);
        else if (from == location)
            location = to;
    };
    auto const outcome = recaseRename(source, destination, rename);
    check(moves <= 3 && outcome.success == !outcome.error);
    if (outcome.success)
        check(location == destination && !outcome.leftAt);
    else if (outcome.leftAt)
        check(location == *outcome.leftAt && *outcome.leftAt != source && *outcome.leftAt != destination);
    else
        check(location == source || moves == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 3)
        return 0;
    auto const letters = data[0];
    auto const failures = static_cast<uint16_t>(data[1] | data[2] << 8);
    auto const input = std::string_view(reinterpret_cast<char const*>(data + 3), size - 3);
    auto const nul = std::min(input.find('\0'), input.size());
    auto const firstText = input.substr(0, nul);
    auto const secondText = input.substr(std::min(nul + 1, input.size()));

    auto const first = pathFromUtf8(firstText);
    auto const second = pathFromUtf8(secondText);
    check(first.has_value() == utf8ToUtf16(firstText).has_value());
    if (!first || !second)
        return 0;
    check(pathToUtf8(*first) == firstText);

    auto generic = std::string(firstText);
    std::ranges::replace(generic, '\\', '/');
    check(genericPathText(*first) == generic);
#if !defined(_WIN32)
    // Here a backslash is a file-name character, which the generic text still writes as '/', so
    // normalizing takes the text apart differently the second time.
    if (firstText.find('\\') != std::string_view::npos || secondText.find('\\') != std::string_view::npos)
        return 0;
#endif

    auto const normalized = normalizedPathText(*first);
    auto const normalPath = pathFromUtf8(normalized);
    check(normalPath && normalizedPathText(*normalPath) == normalized);
    if (!firstText.empty())
        check(normalizedPathText(*pathFromUtf8(std::string(firstText) + "/")) == normalized);

    check(!isCaseOnlyRename(*first, *first));
    check(isCaseOnlyRename(*first, *second) == isCaseOnlyRename(*second, *first));
    auto const flipped = recased(normalized, letters, false);
    auto const other = pathFromUtf8(flipped.value_or(normalized));
    check(isCaseOnlyRename(*first, *other) == flipped.has_value());
    // Another parent is another directory, whatever the names.
    if (auto const elsewhere = recased(flipped.value_or(normalized), letters, true))
        check(!isCaseOnlyRename(*first, *pathFromUtf8(*elsewhere)));

    checkRecaseRename(*first, *other, failures);
    return 0;
}
