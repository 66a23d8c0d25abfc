/*
 * Reads desktop notifications sent as OSC 99 chunks, each made of metadata, a semicolon and a
 * payload. parseDesktopNotification turns a single chunk into a notification, while the manager
 * joins chunks with the same identifier. Unfinished ones wait in the pending container; the chunk
 * marked done moves the result out, records its identifier as active and hands it to the host.
 * Close, query and alive requests are dealt with at once and leave the pending chunks alone.
 */
#include <vtengine/vt/DesktopNotification.h>

#include <support/Base64.h>

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <optional>

namespace vtengine
{

namespace
{

bool isUtf8Continuation(char c) noexcept
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Appends as much of text as fits under the limit, never cutting a UTF-8 sequence of up to four bytes.
void appendLimited(std::string& target, std::string_view text)
{
    // Taking the smaller value first keeps the unsigned subtraction from wrapping when the target
    // is already over the limit.
    auto const room = MaxNotificationTextBytes - std::min(target.size(), MaxNotificationTextBytes);
    auto count = std::min(room, text.size());
    // With room for 5 bytes and a text of "abc" followed by two three-byte characters, the count
    // goes from 5 to 3, the first byte of the character that would be split, and only "abc" is
    // added.
    if (count < text.size())
        for (auto steps = 0; steps < 3 && count > 0 && isUtf8Continuation(text[count]); ++steps)
            --count;
    target.append(text.substr(0, count));
}

// An optional '-' and decimal digits up to the first other byte; nothing without a digit or
// beyond 32 bits.
std::optional<int32_t> parseExpiry(std::string_view value) noexcept
{
    auto const negative = value.starts_with('-');
    auto const digitsBegin = negative ? 1u : 0u;
    auto digitsEnd = digitsBegin;
    while (digitsEnd < value.size() && value[digitsEnd] >= '0' && value[digitsEnd] <= '9')
        ++digitsEnd;
    if (digitsEnd == digitsBegin)
        return std::nullopt;
    // Read as 64 bits so that the 32-bit range can be checked afterwards: "12ab" gives 12, while
    // "3000000000" parses but is refused. A number too long even for 64 bits is caught by the
    // error code.
    auto number = int64_t { 0 };
    auto const text = value.substr(0, digitsEnd);
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(number);
}

// Applies one key, so a key given twice takes its last valid value. Unknown keys are ignored, and
// unknown values of p, u, o and w leave the field as it is. The flags always take a value: e and c
// are true only for "1", d is false only for "0".
void applyMetadata(DesktopNotification& notification, char key, std::string_view value)
{
    switch (key)
    {
        case 'i': notification.identifier = value; break;
        case 'p':
            if (value == "title")
                notification.payloadType = NotificationPayloadType::Title;
            else if (value == "body")
                notification.payloadType = NotificationPayloadType::Body;
            else if (value == "close")
                notification.payloadType = NotificationPayloadType::Close;
            else if (value == "?")
                notification.payloadType = NotificationPayloadType::Query;
            else if (value == "alive")
                notification.payloadType = NotificationPayloadType::Alive;
            break;
        case 'e': notification.payloadInBase64 = value == "1"; break;
        case 'd': notification.done = value != "0"; break;
        case 'u':
            if (value.size() == 1 && value[0] >= '0' && value[0] <= '2')
                notification.urgency = static_cast<NotificationUrgency>(value[0] - '0');
            break;
        case 'o':
            if (value == "always")
                notification.occasion = NotificationOccasion::Always;
            else if (value == "unfocused")
                notification.occasion = NotificationOccasion::Unfocused;
            else if (value == "invisible")
                notification.occasion = NotificationOccasion::Invisible;
            break;
        case 'f': notification.applicationName = value; break;
        case 'w':
            if (auto const expiry = parseExpiry(value))
                notification.expiry = *expiry;
            break;
        case 'c': notification.closeResponseWanted = value == "1"; break;
        case 'a':
            // The list replaces both actions instead of adding to them: "report" alone turns focus
            // off, and an empty value turns both off. Unknown words are skipped.
            notification.focusAction = false;
            notification.reportAction = false;
            while (true)
            {
                auto const comma = value.find(',');
                auto const word = value.substr(0, comma);
                if (word == "focus")
                    notification.focusAction = true;
                else if (word == "report")
                    notification.reportAction = true;
                if (comma == std::string_view::npos)
                    break;
                value.remove_prefix(comma + 1);
            }
            break;
        default: break;
    }
}

// The chunk's payload, decoded, goes to the title or the body by the chunk's payload type.
void appendPayload(DesktopNotification& target, NotificationPayloadType type, std::string_view payload)
{
    if (type == NotificationPayloadType::Title)
        appendLimited(target.title, payload);
    else if (type == NotificationPayloadType::Body)
        appendLimited(target.body, payload);
}

// Metadata of a middle chunk replaces the pending values where it differs from the defaults.
void mergeMetadata(DesktopNotification& pending, DesktopNotification const& chunk)
{
    // A chunk does not record which keys it carried, so a difference from the defaults stands for
    // "given"; a key set to its default value changes nothing.
    auto const defaults = DesktopNotification {};
    if (!chunk.applicationName.empty())
        pending.applicationName = chunk.applicationName;
    if (chunk.urgency != defaults.urgency)
        pending.urgency = chunk.urgency;
    if (chunk.occasion != defaults.occasion)
        pending.occasion = chunk.occasion;
    if (chunk.focusAction != defaults.focusAction)
        pending.focusAction = chunk.focusAction;
    if (chunk.reportAction != defaults.reportAction)
        pending.reportAction = chunk.reportAction;
    if (chunk.expiry != defaults.expiry)
        pending.expiry = chunk.expiry;
    // Once a chunk has asked for the close response, later chunks cannot take that back.
    pending.closeResponseWanted = pending.closeResponseWanted || chunk.closeResponseWanted;
}

struct ParsedChunk
{
    DesktopNotification notification;
    std::string payload; // decoded
};

// Splits at the first semicolon, so the payload may contain more of them. "i=7:d=0;a;b" gives
// identifier 7, done false and the payload "a;b". Without a semicolon all of the text is metadata
// and the payload is empty.
ParsedChunk parseChunk(std::string_view text)
{
    auto const semicolon = text.find(';');
    auto metadata = text.substr(0, semicolon);
    auto const payload = semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);

    auto chunk = ParsedChunk {};
    while (true)
    {
        auto const colon = metadata.find(':');
        auto const item = metadata.substr(0, colon);
        // Only the first equals sign separates, so a value may contain others. An item without one
        // is a key with an empty value, and keys that are not exactly one character long are
        // skipped.
        auto const equals = item.find('=');
        auto const key = item.substr(0, equals);
        auto const value = equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
        if (key.size() == 1)
            applyMetadata(chunk.notification, key[0], value);
        if (colon == std::string_view::npos)
            break;
        metadata.remove_prefix(colon + 1);
    }
    // Decoded after the loop because the e key may stand anywhere in the metadata. Each chunk is
    // decoded by itself, and the text limit later applies to the decoded bytes.
    chunk.payload = chunk.notification.payloadInBase64 ? support::base64::decodeToString(payload) : std::string(payload);
    return chunk;
}

} // namespace

// Takes the text as a complete notification whatever its done flag says. A payload that is neither
// title nor body is dropped.
DesktopNotification parseDesktopNotification(std::string_view payload)
{
    auto chunk = parseChunk(payload);
    appendPayload(chunk.notification, chunk.notification.payloadType, chunk.payload);
    // A member of a local variable is not moved by a plain return, so the move is written out to
    // avoid a copy.
    return std::move(chunk.notification);
}

DesktopNotificationManager::DesktopNotificationManager(std::size_t pendingCapacity, std::size_t activeCapacity):
    _pending(pendingCapacity), _active(activeCapacity)
{
}

// Chunks without an identifier are ignored, since they could not be joined or answered. For
// example, "i=7:d=0:p=title;Disk" is stored, then "i=7:d=1:p=body;Full" completes it, and the host
// is shown title "Disk" with body "Full".
void DesktopNotificationManager::handleDesktopNotification(std::string_view payload, DesktopNotificationHost& host)
{
    auto chunk = parseChunk(payload);
    auto& notification = chunk.notification;
    auto const& id = notification.identifier;
    if (id.empty())
        return;

    switch (notification.payloadType)
    {
        case NotificationPayloadType::Close:
            // The id refers to the chunk's own copy, so it stays valid while the active entry is
            // erased.
            host.desktopNotification(id);
            _active.erase(id);
            return;
        case NotificationPayloadType::Query:
            // The capabilities this terminal supports.
            host.sendReply(fmt::format(
                "\x1b]99;i={}:p=?;a=focus,report:o=always,unfocused,invisible:u=0,1,2:p=title,body,?,close,alive:c=1:w=1\x1b\\",
                id));
            return;
        // Answers with the active identifiers joined by commas, or with an empty list when there
        // are none.
        case NotificationPayloadType::Alive: {
            auto ids = std::string();
            for (auto const& item: _active)
            {
                if (!ids.empty())
                    ids += ',';
                ids += item.key;
            }
            host.sendReply(fmt::format("\x1b]99;i={}:p=alive;{}\x1b\\", id, ids));
            return;
        }
        case NotificationPayloadType::Title:
        case NotificationPayloadType::Body: break;
    }

    // Looked up for middle and last chunks alike: a null result means that this chunk is the first
    // with its identifier.
    auto* const pending = _pending.try_get(id);
    if (!notification.done)
    {
        if (pending)
        {
            appendPayload(*pending, notification.payloadType, chunk.payload);
            mergeMetadata(*pending, notification);
        }
        else
        {
            appendPayload(notification, notification.payloadType, chunk.payload);
            // The key is copied first, because the notification that holds it is moved away in the
            // same call.
            auto key = notification.identifier;
            _pending.emplace(std::move(key), std::move(notification));
        }
        return;
    }

    // The last chunk: its own metadata is not used when earlier chunks are pending.
    auto shown = DesktopNotification();
    if (pending)
    {
        appendPayload(*pending, notification.payloadType, chunk.payload);
        // Moved out before the erase destroys the entry, which is why the erase takes its key from
        // the moved result.
        shown = std::move(*pending);
        // The entry began with a chunk that was not done, and merging does not change that flag.
        shown.done = true;
        _pending.erase(shown.identifier);
    }
    else
    {
        appendPayload(notification, notification.payloadType, chunk.payload);
        shown = std::move(notification);
    }
    // An identifier shown again is already active and gets no second entry; the host is still
    // called with the new content.
    if (!_active.try_get(shown.identifier))
        _active.emplace(shown.identifier, NoValue {});
    host.showDesktopNotification(shown);
}

} // namespace vtengine
