// Runs every OSC payload parser and the text sanitiser over each input; the first byte picks
// the previous progress state so that all state branches are reached.
#include <vtengine/vt/OscPayloads.h>
#include <vtengine/vt/TextSanitizer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    auto const payload = std::string_view(reinterpret_cast<char const*>(data) + 1, size - 1);

    (void) vtengine::parseClipboardRequest(payload);
    (void) vtengine::parsePromptKind(payload);
    (void) vtengine::parseRedrawOption(payload);
    (void) vtengine::parseCommandLineOption(payload);
    (void) vtengine::unquoteShellWord(payload);
    if (auto const sizing = vtengine::parseTextSizing(payload))
        if (sizing->scale < 1 || sizing->scale > 7 || (sizing->denominator != 0 && sizing->numerator >= sizing->denominator))
            std::abort();
    auto const previous = vtengine::ProgressState { static_cast<uint8_t>(data[0] % 5), static_cast<uint8_t>(data[0] % 101) };
    if (auto const progress = vtengine::parseProgressReport(previous, payload))
        if (progress->state > 4 || progress->percent > 100)
            std::abort();

    for (auto mode = 0; mode < 5; ++mode)
    {
        auto const m = static_cast<vtengine::TextSanitizeMode>(mode);
        auto const clean = vtengine::sanitizeText(payload, m);
        if (!vtengine::isSanitized(clean, m))
            std::abort();
    }
    (void) vtengine::acceptedTextPrefix(payload);
    return 0;
}
