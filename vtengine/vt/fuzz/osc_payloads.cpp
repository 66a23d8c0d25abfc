// Runs every OSC payload parser, the text sanitiser, the notification manager (one chunk per
// line) and the macro body collector over each input; the first byte picks the previous
// progress state and the macro space so that all branches are reached.
#include <vtengine/vt/DesktopNotification.h>
#include <vtengine/vt/MacroDefinition.h>
#include <vtengine/vt/OscPayloads.h>
#include <vtengine/vt/TextSanitizer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace
{

struct NullHost final: vtengine::DesktopNotificationHost
{
    void showDesktopNotification(vtengine::DesktopNotification const& notification) override
    {
        if (notification.identifier.empty() || notification.title.size() > vtengine::MaxNotificationTextBytes
            || notification.body.size() > vtengine::MaxNotificationTextBytes)
            std::abort();
    }
    void desktopNotification(std::string const&) override {}
    void sendReply(std::string_view) override {}
};

} // namespace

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
    (void) vtengine::toJsonString(payload);

    auto manager = vtengine::DesktopNotificationManager(3, 3);
    auto host = NullHost();
    for (auto rest = payload; !rest.empty();)
    {
        auto const end = rest.find('\n');
        manager.handleDesktopNotification(rest.substr(0, end), host);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }

    auto const space = std::size_t { data[0] } * 4;
    for (auto const encoding: { vtengine::MacroEncoding::Text, vtengine::MacroEncoding::Hexadecimal })
    {
        auto calls = 0;
        auto collector = vtengine::MacroBodyCollector(encoding, space, [&](vtengine::MacroBodyCollector::Body body) {
            ++calls;
            if (body && body->size() > space)
                std::abort();
        });
        collector.pass(payload);
        collector.finalize();
        if (calls != 1)
            std::abort();
    }
    return 0;
}
