#include <vtengine/core/FileUrl.h>
#include <vtengine/core/PercentDecode.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

using vtengine::DirectoryLocality;
using vtengine::DirectorySource;
using vtengine::LocalHostIdentity;
using vtengine::ParsedFileUrl;
using vtengine::PathStyle;
using vtengine::WorkingDirectory;

namespace
{

TEST(PercentDecode, DecodesOnlyCompleteEscapes)
{
    auto const cases = std::vector<std::pair<std::string, std::string>> {
        { "a%20b", "a b" },
        { "%2f%2F", "//" },
        { "ls%20-l%zz", "ls -l%zz" },
        { "%", "%" },
        { "%4", "%4" },
        { "a%2", "a%2" },
        { "%%41", "%A" },
        { "%00", std::string(1, '\0') },
        { "%C3%A9", "\xc3\xa9" },
    };
    for (auto const& [text, decoded]: cases)
        EXPECT_EQ(vtengine::percentDecode(text), decoded) << text;
}

struct UrlCase
{
    std::string text;
    std::string host;
    std::string path;
};

TEST(FileUrl, SplitsHostAndPath)
{
    auto const cases = std::vector<UrlCase> {
        { "file:///tmp/x", "", "/tmp/x" },
        { "file://host/tmp/a%20b?q#f", "host", "/tmp/a b" },
        { "file://host/tmp#f?q", "host", "/tmp" },
        { "file:///C:/Users", "", "C:/Users" },
        { "file://C:/Users", "", "C:/Users" },
        { "file://pc/C:/x", "pc", "C:/x" },
        { "file://pc/C", "pc", "/C" },
        { "file://host", "host", "" },
        { "file://", "", "" },
        { "file://?x", "", "" },
        { "/var/log", "", "/var/log" },
        { "FILE:///x", "", "FILE:///x" },
        { "relative%20path", "", "relative%20path" }, // a plain path is not decoded
    };
    for (auto const& c: cases)
    {
        auto const url = vtengine::parseFileUrl(c.text);
        ASSERT_TRUE(url.has_value()) << c.text;
        EXPECT_EQ(*url, (ParsedFileUrl { c.text, c.host, c.path })) << c.text;
    }
}

TEST(FileUrl, RefusesPathsWithNul)
{
    EXPECT_EQ(vtengine::parseFileUrl("file:///tmp/a%00b"), std::nullopt);
    EXPECT_EQ(vtengine::parseFileUrl(std::string("/tmp/a\0b", 8)), std::nullopt);
    EXPECT_TRUE(vtengine::parseFileUrl("file://h%00st/").has_value()); // the host is not decoded
}

TEST(FileUrl, LocalHosts)
{
    struct Case
    {
        std::string_view host;
        std::string_view local;
        bool isLocal;
    };
    auto const cases = std::initializer_list<Case> {
        { "", "box", true },
        { "localhost", "box", true },
        { "LocalHost.lan", "box", true },
        { "BOX.example.org", "box.lan", true },
        { "box", "Box", true },
        { "other", "box", false },
        { "boxer", "box", false },
        { "localhostx", "box", false },
    };
    for (auto const& c: cases)
        EXPECT_EQ(vtengine::isLocalUrlHost(c.host, c.local), c.isLocal) << c.host << " on " << c.local;
}

TEST(FileUrl, LocalPathFollowsTheStyle)
{
    EXPECT_EQ(vtengine::localPathFromFileUrl("file:///C:/x", "box", PathStyle::Posix), std::nullopt);
    EXPECT_EQ(vtengine::localPathFromFileUrl("file:///C:/x", "box", PathStyle::Windows), "C:/x");
    EXPECT_EQ(vtengine::localPathFromFileUrl("file:///tmp/x", "box", PathStyle::Posix), "/tmp/x");
    EXPECT_EQ(vtengine::localPathFromFileUrl("file:///tmp/x", "box", static_cast<PathStyle>(2)), std::nullopt);
    EXPECT_EQ(vtengine::localPathFromFileUrl("file://far/tmp/x", "box", PathStyle::Posix), std::nullopt);
    EXPECT_EQ(vtengine::localPathFromFileUrl("file://box", "box", PathStyle::Posix), std::nullopt);
    EXPECT_EQ(vtengine::localPathFromFileUrl("file:///a%00", "box", PathStyle::Windows), std::nullopt);
}

TEST(FileUrl, ResolveWorkingDirectoryPrefersLocalDirectories)
{
    auto const local = LocalHostIdentity { "", "box" };
    auto const osc7 = *vtengine::parseFileUrl("file:///home/u");
    auto const remoteOsc7 = *vtengine::parseFileUrl("file://far/home/v");

    auto tracker = vtengine::TerminalContextTracker();
    EXPECT_EQ(vtengine::resolveWorkingDirectory(tracker, {}, local, true), std::nullopt);
    EXPECT_EQ(vtengine::resolveWorkingDirectory(tracker, osc7, local, false),
              (WorkingDirectory { "/home/u", DirectorySource::Osc7, DirectoryLocality::Local }));
    EXPECT_EQ(vtengine::resolveWorkingDirectory(tracker, remoteOsc7, local, false), std::nullopt);
    EXPECT_EQ(vtengine::resolveWorkingDirectory(tracker, remoteOsc7, local, true),
              (WorkingDirectory { "/home/v", DirectorySource::Osc7, DirectoryLocality::Remote }));

    auto scratch = std::string();
    tracker.apply(*vtengine::parseContextSignal("start=s;hostname=far;cwd=/srv", scratch));
    EXPECT_EQ(vtengine::resolveWorkingDirectory(tracker, osc7, local, false),
              (WorkingDirectory { "/home/u", DirectorySource::Osc7, DirectoryLocality::Local }));
    EXPECT_EQ(vtengine::resolveWorkingDirectory(tracker, osc7, local, true),
              (WorkingDirectory { "/srv", DirectorySource::Context, DirectoryLocality::Remote }));

    tracker.reset();
    tracker.apply(*vtengine::parseContextSignal("start=s;hostname=box;cwd=/srv", scratch));
    EXPECT_EQ(vtengine::resolveWorkingDirectory(tracker, osc7, local, false),
              (WorkingDirectory { "/srv", DirectorySource::Context, DirectoryLocality::Local }));
}

TEST(FileUrl, AbbreviateHome)
{
    EXPECT_EQ(vtengine::abbreviateHome("/home/u", "/home/u"), "~");
    EXPECT_EQ(vtengine::abbreviateHome("/home/u/src", "/home/u"), "~/src");
    EXPECT_EQ(vtengine::abbreviateHome("/home/user", "/home/u"), "/home/user");
    EXPECT_EQ(vtengine::abbreviateHome("/srv", "/home/u"), "/srv");
    EXPECT_EQ(vtengine::abbreviateHome("/srv", ""), "/srv");
}

TEST(FileUrl, RandomTextsNeverYieldANul)
{
    auto const pieces = std::vector<std::string> { "file://", "/", "%", "%00", "%2", "C:", "?", "#", "h", ".", std::string(1, '\0') };
    auto random = std::mt19937(7);
    for (auto round = 0; round < 20000; ++round)
    {
        auto text = std::string();
        for (auto n = random() % 8; n > 0; --n)
            text += pieces[random() % pieces.size()];
        auto const url = vtengine::parseFileUrl(text);
        if (url)
        {
            ASSERT_EQ(url->path.find('\0'), std::string::npos) << text;
            ASSERT_EQ(url->text, text);
            ASSERT_LE(url->path.size(), text.size());
        }
    }
}

} // namespace
