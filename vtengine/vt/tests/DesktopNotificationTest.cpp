/*
 * Checks how a desktop notification payload is parsed, joined from chunks and turned into calls on
 * a host. A payload is colon-separated key=value metadata, then a semicolon and the text. The
 * manager holds chunks marked d=0 under their identifier until one without that mark completes the
 * notification and it is shown; queries and alive requests are answered with replies instead. The
 * recording host keeps those calls in order, so tests feed payloads first and compare the recorded
 * lists afterwards.
 */
#include <vtengine/vt/DesktopNotification.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using vtengine::DesktopNotification;
using vtengine::DesktopNotificationManager;
using vtengine::NotificationPayloadType;
using vtengine::NotificationUrgency;

namespace
{

// Records what the manager asks of the terminal.
struct RecordingHost final: vtengine::DesktopNotificationHost
{
    std::vector<DesktopNotification> shown;
    std::vector<std::string> closed;
    std::vector<std::string> replies;

    void showDesktopNotification(DesktopNotification const& notification) override { shown.push_back(notification); }
    void desktopNotification(std::string const& identifier) override { closed.push_back(identifier); }
    void sendReply(std::string_view text) override { replies.emplace_back(text); }
};

TEST(DesktopNotification, ParsesMetadata)
{
    // Without p the text lands in the title, and absent keys leave their defaults, such as normal
    // urgency and the focus action.
    auto const defaults = vtengine::parseDesktopNotification("i=1;Hello");
    EXPECT_EQ(defaults, (DesktopNotification { .identifier = "1", .title = "Hello" }));
    EXPECT_EQ(defaults.urgency, NotificationUrgency::Normal);
    EXPECT_TRUE(defaults.focusAction);

    // The a list replaces the default actions instead of adding to them: report is set, bogus is
    // skipped, and focus goes off because it is not named. With e=1 the text is base64, so SGk=
    // becomes Hi, and p=body puts it in the body.
    auto const n = vtengine::parseDesktopNotification("i=x:e=1:w=-5:a=report,bogus:u=2:o=invisible:f=app:c=1:p=body;SGk=");
    EXPECT_EQ(n.body, "Hi");
    EXPECT_EQ(n.title, "");
    EXPECT_EQ(n.expiry, -5);
    EXPECT_FALSE(n.focusAction);
    EXPECT_TRUE(n.reportAction);
    EXPECT_EQ(n.urgency, NotificationUrgency::Critical);
    EXPECT_EQ(n.occasion, vtengine::NotificationOccasion::Invisible);
    EXPECT_EQ(n.applicationName, "app");
    EXPECT_TRUE(n.closeResponseWanted);

    struct ExpiryCase
    {
        std::string_view payload;
        int32_t expiry;
    };
    // Digits are read up to the first other character, so 5x gives 5, while a value without digits
    // or outside the int32_t range leaves the default of -1.
    for (auto const& c: { ExpiryCase { "w=x", -1 }, ExpiryCase { "w=5x", 5 }, ExpiryCase { "w=-", -1 },
                          ExpiryCase { "w=2147483647", 2147483647 }, ExpiryCase { "w=2147483648", -1 },
                          ExpiryCase { "w=-2147483648", -2147483647 - 1 }, ExpiryCase { "w=99999999999999999999", -1 } })
        EXPECT_EQ(vtengine::parseDesktopNotification(c.payload).expiry, c.expiry) << c.payload;

    // Unknown keys, keys longer than one character and unknown values are ignored.
    auto const odd = vtengine::parseDesktopNotification("ii=2:i:u=3:o=never:p=later:e=yes:d=no:zz;x");
    EXPECT_EQ(odd, (DesktopNotification { .title = "x" }));
    EXPECT_EQ(vtengine::parseDesktopNotification("i=1:d=0").done, false);
    // Invalid base64 gives what its valid prefix holds.
    EXPECT_EQ(vtengine::parseDesktopNotification("i=1:e=1;SGk!garbage").title, "Hi");
    EXPECT_EQ(vtengine::parseDesktopNotification("i=1:e=1;*").title, "");
    EXPECT_EQ(vtengine::parseDesktopNotification("i=1:p=?").payloadType, NotificationPayloadType::Query);
}

struct ChunkCase
{
    std::vector<std::string_view> payloads;
    std::vector<std::pair<std::string, std::string>> shown; // title and body of each shown notification
};

TEST(DesktopNotification, MergesChunks)
{
    // In the second row the body chunk has no d=0, so it completes the notification as Hel and x,
    // and the later lo becomes one of its own. In the fourth each chunk is decoded by itself: SGVs
    // gives Hel and bG8= gives lo.
    auto const cases = std::vector<ChunkCase> {
        { { "i=1:d=0;Hel", "i=1:d=1;lo" }, { { "Hello", "" } } },
        { { "i=1:d=0;Hel", "i=1:p=body;x", "i=1;lo" }, { { "Hel", "x" }, { "lo", "" } } },
        { { "i=1:d=0;a", "i=2:d=0;b", "i=1;c", "i=2;d" }, { { "ac", "" }, { "bd", "" } } },
        { { "i=1:d=0:e=1;SGVs", "i=1:e=1;bG8=" }, { { "Hello", "" } } },
        { { "i=1:d=0;a", "i=1:p=close", "i=1;b" }, { { "ab", "" } } }, // a close does not drop pending chunks
    };
    for (auto const& c: cases)
    {
        auto manager = DesktopNotificationManager();
        auto host = RecordingHost();
        for (auto const payload: c.payloads)
            manager.handleDesktopNotification(payload, host);
        // A wrong count must end the test here, because the loop below indexes the recorded list
        // by the expected size.
        ASSERT_EQ(host.shown.size(), c.shown.size()) << c.payloads.front();
        for (auto i = std::size_t { 0 }; i < c.shown.size(); ++i)
        {
            EXPECT_EQ(host.shown[i].title, c.shown[i].first);
            EXPECT_EQ(host.shown[i].body, c.shown[i].second);
            EXPECT_TRUE(host.shown[i].done);
        }
        EXPECT_TRUE(manager.pending().empty());
    }
}

// Metadata of a further d=0 chunk overrides what is pending, so u=0 replaces u=2. The completing
// chunk adds only its text: its u=2, w=9 and f=other are ignored, which leaves urgency Low and
// expiry at -1.
TEST(DesktopNotification, MiddleChunksMergeMetadataTheLastDoesNot)
{
    auto manager = DesktopNotificationManager();
    auto host = RecordingHost();
    manager.handleDesktopNotification("i=2:d=0:u=2;A", host);
    manager.handleDesktopNotification("i=2:d=0:u=0:c=1:f=app;B", host);
    manager.handleDesktopNotification("i=2:u=2:w=9:f=other;C", host);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].title, "ABC");
    EXPECT_EQ(host.shown[0].urgency, NotificationUrgency::Low);
    EXPECT_TRUE(host.shown[0].closeResponseWanted);
    EXPECT_EQ(host.shown[0].applicationName, "app");
    EXPECT_EQ(host.shown[0].expiry, -1);
}

TEST(DesktopNotification, TextsAreCutOnCharacterBoundaries)
{
    // Expects the title to be the given number of leading bytes, with no UTF-8 character split at
    // the end.
    auto const check = [](std::string const& prefix, std::string const& tail, std::size_t expected) {
        auto const n = vtengine::parseDesktopNotification("i=1;" + prefix + tail);
        EXPECT_EQ(n.title.size(), expected) << prefix.size() << " + " << tail.size();
        EXPECT_EQ(n.title, (prefix + tail).substr(0, expected));
    };
    // The limit is 4096 bytes. After 4095 bytes a two-byte character would end at 4097, so it is
    // dropped whole; after 4092 a four-byte one ends exactly at 4096 and stays.
    check(std::string(4100, 'a'), "", 4096);
    check(std::string(4095, 'a'), "\xc3\xa9", 4095);
    check(std::string(4094, 'a'), "\xf0\x9f\x98\x80", 4094);
    check(std::string(4093, 'a'), "\xf0\x9f\x98\x80", 4093);
    check(std::string(4092, 'a'), "\xf0\x9f\x98\x80", 4096);

    // Across chunks as well.
    auto manager = DesktopNotificationManager();
    auto host = RecordingHost();
    manager.handleDesktopNotification("i=1:d=0;" + std::string(3000, 'a'), host);
    // 3000 + 1095 bytes make 4095, and the three-byte character would reach 4098, so it is
    // dropped. One byte is left, which the last chunk fills with a single z.
    manager.handleDesktopNotification("i=1:d=0;" + std::string(1095, 'b') + "\xe2\x82\xac", host);
    manager.handleDesktopNotification("i=1;zzz", host);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].title, std::string(3000, 'a') + std::string(1095, 'b') + "z");
}

TEST(DesktopNotification, QueryAliveAndClose)
{
    auto manager = DesktopNotificationManager();
    auto host = RecordingHost();
    manager.handleDesktopNotification("i=7:p=?;", host);
    manager.handleDesktopNotification("i=7:p=alive;", host);
    // A query without an identifier gets no reply, hence two replies for three requests.
    manager.handleDesktopNotification("p=?", host);
    ASSERT_EQ(host.replies.size(), 2u);
    EXPECT_EQ(host.replies[0],
              "\x1b]99;i=7:p=?;a=focus,report:o=always,unfocused,invisible:u=0,1,2:p=title,body,?,close,alive:c=1:w=1\x1b\\");
    EXPECT_EQ(host.replies[1], "\x1b]99;i=7:p=alive;\x1b\\");

    manager.handleDesktopNotification("i=a;x", host);
    manager.handleDesktopNotification("i=b;x", host);
    manager.handleDesktopNotification("i=c;x", host);
    manager.handleDesktopNotification("i=a;again", host); // moves a to the front
    manager.handleDesktopNotification("i=b:p=close", host);
    manager.handleDesktopNotification("i=q:p=alive", host);
    // Identifiers are listed from the most recently shown: a was shown again after c, and b left
    // the list when it was closed.
    EXPECT_EQ(host.replies.back(), "\x1b]99;i=q:p=alive;a,c\x1b\\");
    EXPECT_EQ(host.closed, (std::vector<std::string> { "b" }));
    EXPECT_EQ(host.shown.size(), 4u);
}

TEST(DesktopNotification, CachesForgetTheLeastRecentlyUsedSilently)
{
    auto manager = DesktopNotificationManager();
    auto host = RecordingHost();
    // Runs 129 times, one more than the 128 pending entries allowed, so identifier 0 is dropped.
    for (auto i = 0; i <= 128; ++i)
        manager.handleDesktopNotification("i=" + std::to_string(i) + ":d=0;first", host);
    EXPECT_EQ(manager.pending().size(), 128u);
    EXPECT_FALSE(manager.pending().contains("0"));
    // With its first chunk gone, 0 shows only "last". It must not take a pending slot on the way,
    // or it would push out 1, now the oldest, and the next payload could not complete "firstlast".
    manager.handleDesktopNotification("i=0;last", host);
    manager.handleDesktopNotification("i=1;last", host);
    ASSERT_EQ(host.shown.size(), 2u);
    EXPECT_EQ(host.shown[0].title, "last");
    EXPECT_EQ(host.shown[1].title, "firstlast");
    EXPECT_TRUE(host.replies.empty());
    EXPECT_TRUE(host.closed.empty());

    for (auto i = 0; i < 200; ++i)
        manager.handleDesktopNotification("i=s" + std::to_string(i) + ";x", host);
    manager.handleDesktopNotification("i=q:p=alive", host);
    auto const& reply = host.replies.back();
    // 127 commas separate 128 identifiers, the limit of the shown list.
    EXPECT_EQ(std::count(reply.begin(), reply.end(), ','), 127);
    EXPECT_TRUE(reply.find(";s199,s198,") != std::string::npos) << reply;
}

// Random chunk streams: nothing crashes, texts stay within their limit, pending stays bounded.
TEST(DesktopNotification, RandomChunksKeepTheLimits)
{
    auto const pieces = std::vector<std::string> { "i=1", "i=2", "i=", ":", ";", "d=0", "d=1", "p=body", "p=close",
                                                   "p=?", "p=alive", "e=1", "a=", "w=-", "u=9", "\xe2\x82\xac",
                                                   std::string(700, 'x'), "SGk=", "=" };
    // The fixed seed gives the same payloads on each run, so a failure can be repeated.
    auto random = std::mt19937(99);
    auto manager = DesktopNotificationManager(4, 4);
    auto host = RecordingHost();
    for (auto round = 0; round < 20000; ++round)
    {
        auto payload = std::string();
        for (auto n = random() % 10; n > 0; --n)
            payload += pieces[random() % pieces.size()];
        manager.handleDesktopNotification(payload, host);
        ASSERT_LE(manager.pending().size(), 4u);
        for (auto const& item: manager.pending())
        {
            ASSERT_LE(item.value.title.size(), vtengine::MaxNotificationTextBytes);
            ASSERT_LE(item.value.body.size(), vtengine::MaxNotificationTextBytes);
        }
    }
    // The pieces also build payloads without an identifier, yet whatever reaches the host must
    // carry one.
    for (auto const& n: host.shown)
    {
        ASSERT_FALSE(n.identifier.empty());
        ASSERT_LE(n.title.size(), vtengine::MaxNotificationTextBytes);
    }
}

} // namespace
