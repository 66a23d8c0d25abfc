#pragma once

#include <support/LRUCache.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Desktop notifications (OSC 99): metadata as ':'-separated key=value pairs, then ';' and a
// payload for the title or the body, possibly spread over chunks that share an identifier.
namespace vtengine
{

enum class NotificationUrgency : uint8_t
{
    Low = 0,
    Normal = 1,
    Critical = 2,
};

// When the host should show the notification.
enum class NotificationOccasion : uint8_t
{
    Always = 0,
    Unfocused = 1,
    Invisible = 2,
};

// What the payload of one chunk is.
enum class NotificationPayloadType : uint8_t
{
    Title = 0,
    Body = 1,
    Close = 2,
    Query = 3,
    Alive = 4,
};

struct DesktopNotification
{
    std::string identifier;      // i
    std::string title;           // the payload of title chunks
    std::string body;            // the payload of body chunks
    std::string applicationName; // f, as sent
    NotificationUrgency urgency = NotificationUrgency::Normal;         // u
    NotificationOccasion occasion = NotificationOccasion::Always;      // o
    int32_t expiry = -1;                                               // w, as sent
    bool closeResponseWanted = false;                                  // c
    bool focusAction = true;                                           // a
    bool reportAction = false;                                         // a
    bool done = true;                                                  // d: the last chunk
    bool payloadInBase64 = false;                                      // e
    NotificationPayloadType payloadType = NotificationPayloadType::Title; // p

    bool operator==(DesktopNotification const&) const = default;
};

// The most bytes a title or a body collects over all its chunks; the rest is cut, never inside
// a UTF-8 sequence.
constexpr std::size_t MaxNotificationTextBytes = 4096;

// How many unfinished notifications and how many shown identifiers are remembered.
constexpr std::size_t NotificationCacheCapacity = 128;

// Parses one OSC 99 payload; malformed metadata is ignored and the defaults stand.
[[nodiscard]] DesktopNotification parseDesktopNotification(std::string_view payload);

// What the manager needs of the terminal.
class DesktopNotificationHost
{
  public:
    virtual ~DesktopNotificationHost() = default;

    // Hands a finished notification to the host.
    virtual void showDesktopNotification(DesktopNotification const& notification) = 0;

    // Asks the host to close the notification with this identifier.
    virtual void desktopNotification(std::string const& identifier) = 0;

    // Queues a reply to the child.
    virtual void sendReply(std::string_view text) = 0;
};

// Collects chunks, shows finished notifications, forwards close requests and answers the
// capability and liveness queries. Both caches forget their least recently used entry silently.
class DesktopNotificationManager
{
  public:
    explicit DesktopNotificationManager(std::size_t pendingCapacity = NotificationCacheCapacity,
                                        std::size_t activeCapacity = NotificationCacheCapacity);

    void handleDesktopNotification(std::string_view payload, DesktopNotificationHost& host);

    [[nodiscard]] support::LRUCache<std::string, DesktopNotification> const& pending() const noexcept { return _pending; }

  private:
    // Notifications whose last chunk has not arrived.
    support::LRUCache<std::string, DesktopNotification> _pending;
    // Identifiers shown and not closed, most recently shown or updated first.
    struct NoValue
    {
    };
    support::LRUCache<std::string, NoValue> _active;
};

} // namespace vtengine
