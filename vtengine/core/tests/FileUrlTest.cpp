/*
 * Checks how directory texts become usable paths: percent escapes are decoded, a file URL is split
 * into host and path, and the host decides whether the path belongs to this machine. The result is
 * then weighed against the directory held by a context tracker to pick one working directory. The
 * local identity used in such comparisons is read through a stub file system that serves one file
 * and counts reads. A random run at the end checks that no accepted path contains a NUL byte.
 */
#include <vtengine/core/FileUrl.h>
#include <vtengine/core/PercentDecode.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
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

namespace fs = std::filesystem;
using core::platform::FileResult;

// A file system that holds at most one readable file; everything else fails.
class OneFileSystem final: public core::platform::FileSystem
{
  public:
    // Without content, even the matching path fails to read, which stands for a missing file. An
    // empty string is different: the read succeeds and returns no text.
    OneFileSystem(fs::path path, std::optional<std::string> content): _path(std::move(path)), _content(std::move(content)) {}

    [[nodiscard]] FileResult<std::string> readFile(fs::path const& path) const override
    {
        // Counted before the path is compared, so failed attempts show up too.
        ++reads;
        if (path == _path && _content)
            return *_content;
        return std::unexpected("Cannot open file: " + path.string());
    }

    // The queries give fixed answers, even for the stored path, so code that tests for existence
    // before reading would not find the file.
    [[nodiscard]] bool exists(fs::path const&) const override { return false; }
    [[nodiscard]] bool isDirectory(fs::path const&) const override { return false; }
    [[nodiscard]] bool isRegularFile(fs::path const&) const override { return false; }
    [[nodiscard]] bool isSymlink(fs::path const&) const override { return false; }
    [[nodiscard]] bool isNonDirectory(fs::path const&) const override { return false; }
    [[nodiscard]] fs::path weaklyCanonical(fs::path const& path) const override { return path; }
    [[nodiscard]] fs::path currentPath() const override { return "/"; }
    [[nodiscard]] FileResult<void> writeFile(fs::path const&, std::string_view) const override { return fail(); }
    [[nodiscard]] FileResult<void> appendFile(fs::path const&, std::string_view) const override { return fail(); }
    [[nodiscard]] FileResult<std::unique_ptr<std::istream>> openInputStream(fs::path const&) const override { return fail(); }
    [[nodiscard]] FileResult<std::unique_ptr<std::ostream>> openOutputStream(fs::path const&, core::platform::WriteMode) const override
    {
        return fail();
    }
    [[nodiscard]] FileResult<std::unique_ptr<std::iostream>> openStream(fs::path const&) const override { return fail(); }
    [[nodiscard]] FileResult<void> createDirectory(fs::path const&) const override { return fail(); }
    [[nodiscard]] FileResult<void> createDirectories(fs::path const&) const override { return fail(); }
    [[nodiscard]] FileResult<bool> remove(fs::path const&) const override { return fail(); }
    [[nodiscard]] FileResult<std::uint64_t> removeAll(fs::path const&) const override { return fail(); }
    [[nodiscard]] FileResult<void> copy(fs::path const&, fs::path const&, core::platform::CopyMode) const override { return fail(); }
    [[nodiscard]] FileResult<void> rename(fs::path const&, fs::path const&) const override { return fail(); }
    [[nodiscard]] FileResult<std::vector<core::platform::DirectoryEntry>> listDirectory(fs::path const&) const override
    {
        return fail();
    }
    [[nodiscard]] core::Generator<core::platform::DirectoryEntry> walkDirectory(fs::path const&, std::error_code*) const override
    {
        // The bare co_return makes this a coroutine, giving a generator that yields no entries.
        co_return;
    }
    [[nodiscard]] FileResult<std::uint64_t> fileSize(fs::path const&) const override { return fail(); }
    [[nodiscard]] FileResult<fs::file_time_type> lastWriteTime(fs::path const&) const override { return fail(); }
    [[nodiscard]] FileResult<fs::perms> permissions(fs::path const&) const override { return fail(); }
    [[nodiscard]] FileResult<void> setPermissions(fs::path const&, fs::perms) const override { return fail(); }
    [[nodiscard]] FileResult<fs::path> createTemporaryFile(std::string_view) const override { return fail(); }

    // Mutable because readFile is const and the tests hold the file system as a const object.
    mutable int reads = 0;

  private:
    // An unexpected value converts to a result of whichever value type the override returns, so
    // one helper serves them all.
    static std::unexpected<std::string> fail() { return std::unexpected<std::string>("unused"); }

    fs::path _path;
    std::optional<std::string> _content;
};

// An escape needs a percent sign and two hexadecimal digits; anything else is kept as written. In
// "%%41" the first sign has no valid digits after it and stays, then "%41" becomes "A". Decoding
// works on bytes, so "%C3%A9" gives two, and "%00" gives a real NUL that callers have to deal
// with.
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

// Holds the input together with the host and path expected from it.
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
        // The parsed result also keeps the input text unchanged, so the whole structure is
        // compared.
        EXPECT_EQ(*url, (ParsedFileUrl { c.text, c.host, c.path })) << c.text;
    }
}

TEST(FileUrl, RefusesPathsWithNul)
{
    EXPECT_EQ(vtengine::parseFileUrl("file:///tmp/a%00b"), std::nullopt);
    // The length is given because a string built from the bare literal would stop at the NUL and
    // hold only "/tmp/a". The eight bytes include the NUL and the "b" after it.
    EXPECT_EQ(vtengine::parseFileUrl(std::string("/tmp/a\0b", 8)), std::nullopt);
    EXPECT_TRUE(vtengine::parseFileUrl("file://h%00st/").has_value()); // the host is not decoded
}

// An empty host and localhost names count as local here, unlike in matchesLocalHost. Other names
// are compared by their first label without regard to case, so "BOX.example.org" matches
// "box.lan", while "boxer" does not match "box".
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
    // A drive path has no meaning under the Posix style, so the same URL gives a path only for
    // Windows.
    EXPECT_EQ(vtengine::localPathFromFileUrl("file:///C:/x", "box", PathStyle::Posix), std::nullopt);
    EXPECT_EQ(vtengine::localPathFromFileUrl("file:///C:/x", "box", PathStyle::Windows), "C:/x");
    EXPECT_EQ(vtengine::localPathFromFileUrl("file:///tmp/x", "box", PathStyle::Posix), "/tmp/x");
    // The path is one that Posix accepts, so the empty result comes from the style value alone.
    EXPECT_EQ(vtengine::localPathFromFileUrl("file:///tmp/x", "box", static_cast<PathStyle>(2)), std::nullopt);
    EXPECT_EQ(vtengine::localPathFromFileUrl("file://far/tmp/x", "box", PathStyle::Posix), std::nullopt);
    // The host is local but there is no path after it, and an empty path is not returned as a
    // directory.
    EXPECT_EQ(vtengine::localPathFromFileUrl("file://box", "box", PathStyle::Posix), std::nullopt);
    EXPECT_EQ(vtengine::localPathFromFileUrl("file:///a%00", "box", PathStyle::Windows), std::nullopt);
}

// The last argument says whether remote directories are acceptable. An acceptable context
// directory comes before the URL; one that is remote while remote is not allowed is passed over,
// and the URL is tried next.
TEST(FileUrl, ResolveWorkingDirectoryPrefersLocalDirectories)
{
    auto const local = LocalHostIdentity { "", "box" };
    auto const osc7 = *vtengine::parseFileUrl("file:///home/u");
    auto const remoteOsc7 = *vtengine::parseFileUrl("file://far/home/v");

    auto tracker = vtengine::TerminalContextTracker();
    EXPECT_EQ(vtengine::resolveWorkingDirectory(tracker, {}, local, true), std::nullopt);
    EXPECT_EQ(vtengine::resolveWorkingDirectory(tracker, osc7, local, false),
              (WorkingDirectory { "/home/u", DirectorySource::Osc7, DirectoryLocality::Local }));
    // The only candidate is on another host and remote is not allowed, so there is no answer
    // rather than a path that would be looked up on the wrong machine.
    EXPECT_EQ(vtengine::resolveWorkingDirectory(tracker, remoteOsc7, local, false), std::nullopt);
    EXPECT_EQ(vtengine::resolveWorkingDirectory(tracker, remoteOsc7, local, true),
              (WorkingDirectory { "/home/v", DirectorySource::Osc7, DirectoryLocality::Remote }));

    auto scratch = std::string();
    tracker.apply(*vtengine::parseContextSignal("start=s;hostname=far;cwd=/srv", scratch));
    EXPECT_EQ(vtengine::resolveWorkingDirectory(tracker, osc7, local, false),
              (WorkingDirectory { "/home/u", DirectorySource::Osc7, DirectoryLocality::Local }));
    // Same inputs as above, but with remote allowed the context's "/srv" wins even though the URL
    // is local.
    EXPECT_EQ(vtengine::resolveWorkingDirectory(tracker, osc7, local, true),
              (WorkingDirectory { "/srv", DirectorySource::Context, DirectoryLocality::Remote }));

    // Clears the remote context first, so the next start begins from an empty stack.
    tracker.reset();
    tracker.apply(*vtengine::parseContextSignal("start=s;hostname=box;cwd=/srv", scratch));
    EXPECT_EQ(vtengine::resolveWorkingDirectory(tracker, osc7, local, false),
              (WorkingDirectory { "/srv", DirectorySource::Context, DirectoryLocality::Local }));
}

TEST(FileUrl, AbbreviateHome)
{
    EXPECT_EQ(vtengine::abbreviateHome("/home/u", "/home/u"), "~");
    EXPECT_EQ(vtengine::abbreviateHome("/home/u/src", "/home/u"), "~/src");
    // The home directory must end at a path separator: "/home/user" begins with "/home/u" but is a
    // different directory.
    EXPECT_EQ(vtengine::abbreviateHome("/home/user", "/home/u"), "/home/user");
    EXPECT_EQ(vtengine::abbreviateHome("/srv", "/home/u"), "/srv");
    // An empty home is a prefix of every path, so it has to be ruled out or "/srv" would become
    // "~/srv".
    EXPECT_EQ(vtengine::abbreviateHome("/srv", ""), "/srv");
}

// The id is the first line of the file without trailing whitespace. It is not validated while
// reading, so "abc" is kept as it is. A file that is blank or cannot be read gives an empty id,
// and the host name is filled in regardless.
TEST(FileUrl, LocalHostIdentityFromTheMachineIdFile)
{
    struct Case
    {
        std::optional<std::string> content;
        std::string machineId;
    };
    auto const cases = std::vector<Case> {
        { "0123456789abcdef0123456789abcdef\n", "0123456789abcdef0123456789abcdef" },
        { "abc \t\r\nsecond line\n", "abc" },
        { " \n", "" },
        { "", "" },
        { std::nullopt, "" },
    };
    for (auto const& c: cases)
    {
        auto const fileSystem = OneFileSystem("/etc/machine-id", c.content);
        auto const identity = vtengine::readLocalHostIdentity(fileSystem, "box");
        EXPECT_EQ(identity.machineId, c.machineId);
        EXPECT_EQ(identity.hostName, "box");
        // One read is enough in each case; a failed one is not retried.
        EXPECT_EQ(fileSystem.reads, 1);
    }
}

TEST(FileUrl, RandomTextsNeverYieldANul)
{
    // The pieces can join into new escapes: "%2" followed by "C:" reads as "%2C" and then ":".
    // NULs come in both forms, raw and as "%00".
    auto const pieces = std::vector<std::string> { "file://", "/", "%", "%00", "%2", "C:", "?", "#", "h", ".", std::string(1, '\0') };
    auto random = std::mt19937(7);
    for (auto round = 0; round < 20000; ++round)
    {
        auto text = std::string();
        for (auto n = random() % 8; n > 0; --n)
            text += pieces[random() % pieces.size()];
        auto const url = vtengine::parseFileUrl(text);
        // A refused text is a valid outcome, since many of these inputs contain a NUL; only
        // accepted ones are checked.
        if (url)
        {
            ASSERT_EQ(url->path.find('\0'), std::string::npos) << text;
            ASSERT_EQ(url->text, text);
            // Decoding turns three characters into one and splitting only removes text, so the
            // path can never be longer than the input.
            ASSERT_LE(url->path.size(), text.size());
        }
    }
}

} // namespace
