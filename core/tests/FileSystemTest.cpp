/*
 * Tests the native file system against real files, together with the path text helpers and the
 * rename fallback for names that differ only in letter case. Tests built on the fixture prepare
 * their input below its scratch directory with standard library calls, run one operation, then
 * check the result on disk or the exact error text. The rename tests pass in a scripted rename
 * function, because the failures they need cannot be produced reliably on a real disk.
 */
#include <core/platform/NativeFileSystem.h>
#include <core/platform/TextConversion.h>
#include <core/tests/ScratchDirectory.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <istream>
#include <ostream>

namespace fs = std::filesystem;
using namespace core::platform;
using core::testing_support::ScratchDirectory;
using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace
{

std::string text(fs::path const& path)
{
    return pathToUtf8(path);
}

// Takes the wording from the error code itself, so expected texts do not depend on the platform's
// phrasing.
std::string message(std::errc code)
{
    return errorMessage(std::make_error_code(code));
}

// GoogleTest builds a new fixture object for each test, so no test sees the files of another.
class FileSystemTest: public ::testing::Test
{
  protected:
    ScratchDirectory _scratch;
    NativeFileSystem const& _fs = nativeFileSystem();

    fs::path file(fs::path const& relative, std::string_view content = {})
    {
        auto const path = _scratch / relative;
        fs::create_directories(path.parent_path());
        // Binary mode keeps line ends as given. The stream is a temporary that closes at the end
        // of this statement, so the content is on disk before the path is returned.
        std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
        return path;
    }

    fs::path directory(fs::path const& relative)
    {
        auto const path = _scratch / relative;
        fs::create_directories(path);
        return path;
    }

    // A failed read turns into a marker text, so a comparison fails with a readable message
    // instead of throwing.
    [[nodiscard]] std::string contentOf(fs::path const& path) const { return _fs.readFile(path).value_or("<unreadable>"); }
};

TEST_F(FileSystemTest, Predicates)
{
    auto const regular = file("file.txt", "x");
    auto const folder = directory("folder");
    auto const missing = _scratch / "missing";
    struct Case
    {
        fs::path path;
        bool exists, isDirectory, isRegularFile, isSymlink, isNonDirectory;
    };
    // The last row has a parent that does not exist either; the predicates must answer false for
    // it just as for a plain missing name.
    for (auto const& c: std::vector<Case> {
             { regular, true, false, true, false, true },
             { folder, true, true, false, false, false },
             { missing, false, false, false, false, false },
             { missing / "below", false, false, false, false, false },
         })
    {
        EXPECT_EQ(_fs.exists(c.path), c.exists) << text(c.path);
        EXPECT_EQ(_fs.isDirectory(c.path), c.isDirectory) << text(c.path);
        EXPECT_EQ(_fs.isRegularFile(c.path), c.isRegularFile) << text(c.path);
        EXPECT_EQ(_fs.isSymlink(c.path), c.isSymlink) << text(c.path);
        EXPECT_EQ(_fs.isNonDirectory(c.path), c.isNonDirectory) << text(c.path);
    }
}

TEST_F(FileSystemTest, LinkToDirectory)
{
    auto const folder = directory("folder");
    auto const link = _scratch / "link";
    auto error = std::error_code {};
    fs::create_directory_symlink(folder, link, error);
    // Some hosts refuse link creation, for example Windows without the needed privilege, and that
    // says nothing about the code under test.
    if (error)
        GTEST_SKIP() << "this host cannot make directory links: " << error.message();
    // isSymlink looks at the link itself, while isDirectory and exists follow it to the folder, so
    // all three are true at once.
    EXPECT_TRUE(_fs.isSymlink(link));
    EXPECT_TRUE(_fs.isDirectory(link));
    EXPECT_TRUE(_fs.exists(link));
    EXPECT_EQ(canonicalPathText(link), canonicalPathText(folder));
}

TEST_F(FileSystemTest, ReadFile)
{
    EXPECT_EQ(_fs.readFile(file("empty")), "");
    // Seven bytes that text mode could change: CR LF may shrink to LF, and on Windows 0x1A can end
    // the input. The length is given because of the NUL.
    EXPECT_EQ(_fs.readFile(file("crlf", std::string("a\r\nb\0\x1a\n", 7))), std::string("a\r\nb\0\x1a\n", 7));
    auto const missing = _scratch / "missing.txt";
    EXPECT_EQ(_fs.readFile(missing).error(), "Cannot open file: " + text(missing));
    // A directory gets the same error as a missing file, even on systems where opening one for
    // reading succeeds.
    EXPECT_EQ(_fs.readFile(_scratch.path()).error(), "Cannot open file: " + text(_scratch.path()));
}

TEST_F(FileSystemTest, WriteAndAppendFile)
{
    auto const path = file("out.txt", "old content");
    // Writing nothing still truncates the file, so the old content must be gone.
    ASSERT_TRUE(_fs.writeFile(path, ""));
    EXPECT_EQ(contentOf(path), "");
    ASSERT_TRUE(_fs.writeFile(path, "a\nb"));
    ASSERT_TRUE(_fs.appendFile(path, "\r\nc"));
    EXPECT_EQ(contentOf(path), "a\nb\r\nc");

    auto const created = _scratch / "created.txt";
    ASSERT_TRUE(_fs.appendFile(created, "new"));
    EXPECT_EQ(contentOf(created), "new");

    // Neither call creates a missing parent directory; each names its own operation in the error.
    auto const orphan = _scratch / "no such directory" / "out.txt";
    EXPECT_EQ(_fs.writeFile(orphan, "x").error(), "Cannot open file for writing: " + text(orphan));
    EXPECT_EQ(_fs.appendFile(orphan, "x").error(), "Cannot open file for appending: " + text(orphan));
}

TEST_F(FileSystemTest, WriteFailureAtCloseIsReported)
{
#if defined(_WIN32)
    GTEST_SKIP() << "needs a device that accepts an open but fails every write (/dev/full)";
#else
    // The content fits the stream's buffer, so the failure only shows when it is flushed.
    EXPECT_EQ(_fs.writeFile("/dev/full", "x").error(), "Error writing file: /dev/full");
    EXPECT_EQ(_fs.appendFile("/dev/full", "x").error(), "Error appending to file: /dev/full");
#endif
}

TEST_F(FileSystemTest, StreamOpeners)
{
    // A directory gives this fixed text with each opener, while a missing path gives the system's
    // text for the error code.
    EXPECT_EQ(_fs.openInputStream(_scratch.path()).error(), "Is a directory");
    EXPECT_EQ(_fs.openOutputStream(_scratch.path(), WriteMode::Append).error(), "Is a directory");
    EXPECT_EQ(_fs.openStream(_scratch.path()).error(), "Is a directory");
    EXPECT_EQ(_fs.openInputStream(_scratch / "missing").error(), message(std::errc::no_such_file_or_directory));
    EXPECT_EQ(_fs.openStream(_scratch / "missing").error(), message(std::errc::no_such_file_or_directory));

    auto const path = file("stream.txt", "0123456789");
    {
        // The inner block destroys the stream, which flushes it, before the file is read back.
        auto stream = _fs.openOutputStream(path, WriteMode::Append);
        ASSERT_TRUE(stream);
        **stream << "ab";
    }
    EXPECT_EQ(contentOf(path), "0123456789ab");
    {
        auto stream = _fs.openOutputStream(path, static_cast<WriteMode>(2)); // any other value truncates
        ASSERT_TRUE(stream);
        **stream << "cd";
    }
    EXPECT_EQ(contentOf(path), "cd");
    {
        // One stream both reads and writes. The seek is required when going from reading to
        // writing, and it also moves back to the start, so 'X' replaces the 'c' of "cd" and the
        // file keeps its length.
        auto stream = _fs.openStream(path);
        ASSERT_TRUE(stream);
        auto first = char {};
        (*stream)->get(first);
        EXPECT_EQ(first, 'c');
        (*stream)->seekp(0);
        **stream << 'X';
    }
    EXPECT_EQ(contentOf(path), "Xd");
    auto input = _fs.openInputStream(path);
    ASSERT_TRUE(input);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(**input), {}), "Xd");
}

TEST_F(FileSystemTest, CreateDirectories)
{
    auto const folder = directory("folder");
    // The single form treats an existing directory as an error; the plural form below accepts it.
    EXPECT_EQ(_fs.createDirectory(folder).error(),
              "Cannot create directory '" + text(folder) + "': " + message(std::errc::file_exists));
    EXPECT_TRUE(_fs.createDirectories(folder));

    auto const deep = _scratch / "a" / "b" / "c";
    // Only the prefix is compared, as the reason that follows it is worded by the system. The call
    // fails because "a/b" is not there yet.
    EXPECT_THAT(_fs.createDirectory(deep).error(), StartsWith("Cannot create directory '" + text(deep) + "': "));
    EXPECT_TRUE(_fs.createDirectories(deep));
    EXPECT_TRUE(_fs.isDirectory(deep));
    EXPECT_TRUE(_fs.createDirectory(deep / "d"));

    // A regular file stands where a parent directory is needed, so even the plural form cannot
    // succeed.
    auto const blocked = file("plain") / "sub";
    EXPECT_THAT(_fs.createDirectories(blocked).error(), StartsWith("Cannot create directories '" + text(blocked) + "': "));
}

TEST_F(FileSystemTest, Remove)
{
    auto const missing = _scratch / "missing";
    // A missing path is no error for either call: they answer that nothing was removed.
    EXPECT_EQ(_fs.remove(missing), false);
    EXPECT_EQ(_fs.removeAll(missing), 0u);
    EXPECT_EQ(_fs.remove(file("one")), true);
    EXPECT_EQ(_fs.removeAll(file("two")), 1u);
    EXPECT_EQ(_fs.removeAll(directory("empty")), 1u);

    file("tree/a");
    file("tree/sub/b");
    // The single form refuses a directory that still has entries and leaves the tree for the next
    // check.
    EXPECT_THAT(_fs.remove(_scratch / "tree").error(), StartsWith("Cannot remove '" + text(_scratch / "tree") + "': "));
    // Counts the directories too: tree, tree/a, tree/sub and tree/sub/b make 4.
    EXPECT_EQ(_fs.removeAll(_scratch / "tree"), 4u);
    EXPECT_FALSE(_fs.exists(_scratch / "tree"));
}

TEST_F(FileSystemTest, Copy)
{
    auto const source = file("source", "new");
    auto const destination = file("destination", "old");
    EXPECT_THAT(_fs.copy(source, destination, CopyMode::FailIfExists).error(),
                StartsWith("Cannot copy '" + text(source) + "' to '" + text(destination) + "': "));
    // A refused copy must not have touched the destination.
    EXPECT_EQ(contentOf(destination), "old");
    EXPECT_TRUE(_fs.copy(source, destination, CopyMode::Overwrite));
    EXPECT_EQ(contentOf(destination), "new");
    EXPECT_TRUE(_fs.copy(source, _scratch / "fresh", CopyMode::FailIfExists));
    EXPECT_EQ(contentOf(_scratch / "fresh"), "new");
}

// Turns entries into lines such as "sub d-- 0": path relative to root, flags for directory, file
// and link, then depth. The lines are sorted because directory order is up to the system. The
// entries are taken by value, so the caller's order is unchanged.
std::vector<std::string> describe(std::vector<DirectoryEntry> entries, fs::path const& root)
{
    auto lines = std::vector<std::string> {};
    for (auto const& entry: entries)
        lines.push_back(fmt::format("{} {}{}{} {}", genericPathText(entry.path.lexically_relative(root)), entry.isDirectory ? 'd' : '-',
                                    entry.isRegularFile ? 'f' : '-', entry.isSymlink ? 'l' : '-', entry.depth));
    std::ranges::sort(lines);
    return lines;
}

TEST_F(FileSystemTest, ListDirectory)
{
    auto const empty = directory("empty");
    EXPECT_THAT(_fs.listDirectory(empty).value(), ElementsAre());
    file("list/a.txt");
    file("list/sub/b.txt");
    // The listing does not descend, so b.txt is absent, and its entries have depth 0.
    EXPECT_THAT(describe(_fs.listDirectory(_scratch / "list").value(), _scratch / "list"), ElementsAre("a.txt -f- 0", "sub d-- 0"));
    auto const missing = _scratch / "missing";
    EXPECT_THAT(_fs.listDirectory(missing).error(), StartsWith("Cannot list directory '" + text(missing) + "': "));
    auto const notDirectory = file("plain");
    EXPECT_THAT(_fs.listDirectory(notDirectory).error(), StartsWith("Cannot list directory '" + text(notDirectory) + "': "));
}

TEST_F(FileSystemTest, WalkDirectory)
{
    file("walk/a.txt");
    file("walk/sub/b.txt");
    file("walk/sub/deeper/c.txt");
    auto error = std::error_code {};
    auto entries = std::vector<DirectoryEntry> {};
    for (auto const& entry: _fs.walkDirectory(_scratch / "walk", &error))
        entries.push_back(entry);
    EXPECT_FALSE(error);
    // Here direct children have depth 1, unlike the 0 of listDirectory, so "sub/deeper/c.txt" is
    // at 3.
    EXPECT_THAT(describe(entries, _scratch / "walk"),
                ElementsAre("a.txt -f- 1", "sub d-- 1", "sub/b.txt -f- 2", "sub/deeper d-- 2", "sub/deeper/c.txt -f- 3"));
    // Pre-order: every directory comes before its contents.
    auto const position = [&](std::string_view name) {
        // A name that is not found gives the position past the end. The list of lines checked
        // above already proves that each name is present.
        return std::ranges::find_if(entries, [&](auto const& e) { return genericPathText(e.path).ends_with(name); }) - entries.begin();
    };
    EXPECT_LT(position("/sub"), position("/sub/b.txt"));
    EXPECT_LT(position("/sub/deeper"), position("/deeper/c.txt"));

    auto generator = _fs.walkDirectory(_scratch / "missing", &error);
    EXPECT_EQ(generator.begin(), generator.end());
    // Checked after begin() has been called on the walk, so the failure has been met by then.
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    // With a null error pointer the failure is not reported; the walk is simply empty.
    auto quiet = _fs.walkDirectory(_scratch / "missing", nullptr);
    EXPECT_EQ(quiet.begin(), quiet.end());

    // Abandoning a walk part-way releases it.
    auto partial = _fs.walkDirectory(_scratch / "walk", nullptr);
    EXPECT_NE(partial.begin(), partial.end());
}

TEST_F(FileSystemTest, SizesTimesAndPermissions)
{
    auto const path = file("sized", "12345");
    EXPECT_EQ(_fs.fileSize(path), 5u);
    EXPECT_TRUE(_fs.lastWriteTime(path).has_value());
    auto const missing = _scratch / "missing";
    EXPECT_THAT(_fs.fileSize(missing).error(), StartsWith("Cannot get file size '" + text(missing) + "': "));
    EXPECT_THAT(_fs.lastWriteTime(missing).error(), StartsWith("Cannot get last write time '" + text(missing) + "': "));
    EXPECT_THAT(_fs.permissions(missing).error(), StartsWith("Cannot get permissions '" + text(missing) + "': "));
    EXPECT_THAT(_fs.setPermissions(missing, fs::perms::owner_read).error(), StartsWith("Cannot set permissions '" + text(missing) + "': "));

    using enum fs::perms;
    // Only write bits are compared afterwards, since Windows keeps little more than a read-only
    // mark and the other bits would differ between platforms.
    ASSERT_TRUE(_fs.setPermissions(path, owner_read | group_read | others_read));
    EXPECT_EQ(_fs.permissions(path).value() & (owner_write | group_write | others_write), none);
    // Giving back write access also lets the file be deleted on systems that refuse to delete
    // read-only files.
    ASSERT_TRUE(_fs.setPermissions(path, owner_read | owner_write));
    EXPECT_NE(_fs.permissions(path).value() & owner_write, none);
}

TEST_F(FileSystemTest, CurrentAndWeaklyCanonicalPaths)
{
    EXPECT_EQ(_fs.currentPath(), fs::current_path());
    // The scratch path may itself run through a link, as temporary directories do on some systems,
    // so the expected value is built from the resolved base.
    auto const base = fs::canonical(_scratch.path());
    // Neither "x" nor "missing" exists: the pair "x/.." cancels out and the rest is kept as
    // written.
    EXPECT_EQ(_fs.weaklyCanonical(base / "x" / ".." / "missing" / "y"), base / "missing" / "y");
}

TEST_F(FileSystemTest, TemporaryFiles)
{
    auto const first = _fs.createTemporaryFile("");
    auto const second = _fs.createTemporaryFile("");
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value()) << second.error();
    // The same prefix twice must give two different files.
    EXPECT_NE(*first, *second);
    for (auto const& path: { *first, *second })
    {
        // Both sides are normalized because the system's temporary path may end in a separator,
        // which parent_path() drops.
        EXPECT_EQ(normalizedPathText(path.parent_path()), normalizedPathText(fs::temp_directory_path()));
        // With an empty prefix the name is "_" and six more characters.
        EXPECT_EQ(pathToUtf8(path.filename()).size(), 7u);
        EXPECT_THAT(pathToUtf8(path.filename()), StartsWith("_"));
        EXPECT_EQ(_fs.fileSize(path), 0u);
        // These files lie outside the scratch directory, so the test has to remove them itself.
        fs::remove(path);
    }
    auto const named = _fs.createTemporaryFile("k\xC3\xA9stane");
    ASSERT_TRUE(named.has_value());
    EXPECT_THAT(pathToUtf8(named->filename()), StartsWith("k\xC3\xA9stane_"));
    fs::remove(*named);

    EXPECT_EQ(_fs.createTemporaryFile("\xFF").error(), "Temporary file prefix is not UTF-8: \\xff");
    // The prefix is escaped in the message: tab, quote and backslash get a backslash form, and the
    // stray byte C3 is shown in hex, so the error text itself stays printable.
    EXPECT_EQ(_fs.createTemporaryFile("a\t\"\\\xC3").error(), "Temporary file prefix is not UTF-8: a\\t\\\"\\\\\\xc3");
    // Separators of both kinds, a drive prefix, ".." and an embedded NUL are refused on each
    // platform, even where a backslash or colon is legal in a name. Otherwise a prefix could place
    // the file in another directory.
    for (auto const prefix: std::vector<std::string_view> { "../escape", "sub/name", "sub\\name", "C:name", "..", std::string_view("a\0b", 3) })
        EXPECT_THAT(_fs.createTemporaryFile(prefix).error(), StartsWith("Temporary file prefix is not a plain file name: "))
            << ::testing::PrintToString(std::string(prefix));
}

TEST_F(FileSystemTest, TemporaryFileInAnUnusableTemporaryDirectory)
{
    ASSERT_TRUE(_fs.writeFile(_scratch / "plain-file", "x"));
    // The first name was never created and the second is a regular file; both must fail with the
    // same opening text.
    for (auto const* name: { "no-such-directory", "plain-file" })
    {
        // Lives for one pass of the loop, so each name gets its own override.
        auto const override = core::testing_support::TemporaryDirectoryOverride { _scratch / name };
        auto const created = _fs.createTemporaryFile("k");
        ASSERT_FALSE(created.has_value()) << pathToUtf8(*created);
        EXPECT_THAT(created.error(), StartsWith("Cannot use the temporary directory: ")) << name;
    }
}

TEST(PathText, NormalizedAndGeneric)
{
    struct Case
    {
        std::string path;
        std::string normalized;
    };
    // Trailing separators go, "." and ".." are resolved by text alone, and a root keeps its slash
    // because without it the path would mean something else.
    for (auto const& [path, normalized]: std::vector<Case> {
             { "dir/a/", "dir/a" },
             { "dir/./b/../a", "dir/a" },
             { "/", "/" },
             { "a//", "a" },
             { "", "" },
#if defined(_WIN32)
             { "dir\\a", "dir/a" },
             { "C:\\", "C:/" },
             { "C:\\x\\", "C:/x" },
#endif
         })
        EXPECT_EQ(normalizedPathText(path), normalized) << path;
    // Backslashes become slashes on POSIX too, where they are ordinary characters in a name.
    EXPECT_EQ(genericPathText(fs::path("a\\b/c")), "a/b/c");
}

TEST(PathText, CaseOnlyRename)
{
    struct Case
    {
        std::string source, destination;
        bool caseOnly;
    };
    // Only the last component may differ, and only in ASCII letter case: "e/A.txt" has another
    // parent, identical paths need no rename, and the two accented letters count as different
    // names. A trailing separator is ignored, so in "d/" the last component is "d".
    for (auto const& [source, destination, caseOnly]: std::vector<Case> {
             { "d/a.txt", "d/A.txt", true },
             { "d/a/", "d/A", true },
             { "README", "readme", true },
             { "d/a.txt", "e/A.txt", false },
             { "d/a.txt", "d/a.txt", false },
             { "d/a.txt", "d/ab.txt", false },
             { "d/\xC3\xA9", "d/\xC3\x89", false },
             { "d/", "D/", true },
         })
        EXPECT_EQ(isCaseOnlyRename(source, destination), caseOnly) << source << " -> " << destination;
}

TEST(PathText, CanonicalPathText)
{
    // An empty path stays empty and does not become the current directory.
    EXPECT_EQ(canonicalPathText({}), "");
    // A path that cannot be resolved still comes back with its separators made uniform.
    EXPECT_EQ(canonicalPathText("no/such\\path"), "no/such/path");
    ScratchDirectory const scratch;
    std::ofstream(scratch / "file").put('x');
    auto const resolved = canonicalPathText(scratch / "." / "file");
    EXPECT_EQ(resolved, genericPathText(fs::canonical(scratch / "file")));
#if defined(_WIN32)
    ASSERT_GE(resolved.size(), 3u);
    // Windows accepts drive letters in either case; the canonical text uses upper case, so equal
    // paths compare equal as text.
    EXPECT_TRUE(resolved[0] >= 'A' && resolved[0] <= 'Z' && resolved.substr(1, 2) == ":/") << resolved;
#endif
}

// A rename that performs real moves but fails the ones a test picks, recording every call.
struct ScriptedRename
{
    // Holds file names without their directories, in call order, failed calls included.
    std::vector<std::pair<std::string, std::string>> calls;
    // Receives the call number counted from 1, as the call is recorded before this is asked. It
    // must be set, since calling an empty std::function throws.
    std::function<bool(std::size_t call)> fails;

    // The returned function keeps a pointer to this object, so the object must stay in place and
    // outlive any file system built from it.
    RenameFunction function()
    {
        return [this](fs::path const& source, fs::path const& destination, std::error_code& error) {
            calls.emplace_back(pathToUtf8(source.filename()), pathToUtf8(destination.filename()));
            if (fails(calls.size()))
                error = std::make_error_code(std::errc::permission_denied);
            else
                fs::rename(source, destination, error);
        };
    }
};

TEST_F(FileSystemTest, CaseOnlyRenameGoesThroughAFreeSiblingName)
{
    // Failing the direct rename is what forces the detour through a sibling name.
    auto scripted = ScriptedRename { .calls = {}, .fails = [](std::size_t call) { return call == 1; } };
    auto const fileSystem = NativeFileSystem { scripted.function() };
    auto const source = file("d/a.txt", "content");
    // A file holds suffix 0 and a directory holds suffix 1. Either kind blocks a name, so the
    // first free one is suffix 2.
    file("d/A.txt.recase-0");
    directory("d/A.txt.recase-1");
    ASSERT_TRUE(fileSystem.rename(source, _scratch / "d" / "A.txt"));
    EXPECT_THAT(scripted.calls, ElementsAre(std::pair { "a.txt", "A.txt" }, std::pair { "a.txt", "A.txt.recase-2" },
                                            std::pair { "A.txt.recase-2", "A.txt" }));
    EXPECT_EQ(contentOf(_scratch / "d" / "A.txt"), "content");
    // The detour must leave no intermediate file behind.
    EXPECT_FALSE(fs::exists(_scratch / "d" / "A.txt.recase-2"));
}

TEST_F(FileSystemTest, SuccessfulDirectRenameTouchesNoSiblingName)
{
    auto scripted = ScriptedRename { .calls = {}, .fails = [](std::size_t) { return false; } };
    auto const source = file("d/a.txt");
    ASSERT_TRUE(NativeFileSystem { scripted.function() }.rename(source, _scratch / "d" / "A.txt"));
    // When the direct rename works, that single call is all that happens.
    EXPECT_THAT(scripted.calls, ElementsAre(std::pair { "a.txt", "A.txt" }));
}

TEST_F(FileSystemTest, FailedRenamesAndRollBack)
{
    auto const denied = message(std::errc::permission_denied);
    auto const cannot = [](fs::path const& from, fs::path const& to) {
        return "Cannot rename '" + text(from) + "' to '" + text(to) + "': ";
    };
    auto const source = file("d/a.txt", "content");
    auto const upper = _scratch / "d" / "A.txt";

    // Not case-only: the first error as it is.
    auto failAll = ScriptedRename { .calls = {}, .fails = [](std::size_t) { return true; } };
    // The parent changes from "d" to "e", so the sibling detour does not apply and one call is
    // made.
    auto const elsewhere = _scratch / "e" / "A.txt";
    EXPECT_EQ(NativeFileSystem { failAll.function() }.rename(source, elsewhere).error(), cannot(source, elsewhere) + denied);
    EXPECT_EQ(failAll.calls.size(), 1u);

    // The second move fails, the roll-back works: the file is back at the source.
    auto failSecond = ScriptedRename { .calls = {}, .fails = [](std::size_t call) { return call == 1 || call == 3; } };
    // Call 1, the direct rename, fails; call 2 moves the file to the sibling name; call 3, from
    // there to the target, fails; call 4 brings it back.
    EXPECT_EQ(NativeFileSystem { failSecond.function() }.rename(source, upper).error(), cannot(source, upper) + denied);
    EXPECT_EQ(contentOf(source), "content");

    // The roll-back fails too: the text says where the file is.
    auto failAllButFirstMove = ScriptedRename { .calls = {}, .fails = [](std::size_t call) { return call != 2; } };
    // Suffix 0 is free again because the roll-back before this moved the file away from it.
    auto const stranded = _scratch / "d" / "A.txt.recase-0";
    // Only call 2 succeeds here, so the file stays under the sibling name, and the error must name
    // that place or the user could not find the content.
    EXPECT_EQ(NativeFileSystem { failAllButFirstMove.function() }.rename(source, upper).error(),
              cannot(source, upper) + denied + "; it is now at '" + text(stranded) + "'");
    EXPECT_EQ(contentOf(stranded), "content");
}

TEST_F(FileSystemTest, AllSiblingNamesTaken)
{
    auto const source = file("d/a.txt", "content");
    // Takes the 1000 suffixes 0 to 999, which is the full range the fallback tries.
    for (auto n = 0; n <= 999; ++n)
        file("d/A.txt.recase-" + std::to_string(n));
    auto scripted = ScriptedRename { .calls = {}, .fails = [](std::size_t call) { return call == 1; } };
    auto const upper = _scratch / "d" / "A.txt";
    // The reason given is that the names exist, not the permission error that started the
    // fallback.
    EXPECT_EQ(NativeFileSystem { scripted.function() }.rename(source, upper).error(),
              "Cannot rename '" + text(source) + "' to '" + text(upper) + "': " + message(std::errc::file_exists));
    // No move was tried after the direct one, so the source is untouched.
    EXPECT_EQ(scripted.calls.size(), 1u);
    EXPECT_EQ(contentOf(source), "content");
}

TEST(NativeRename, ReplacesAnExistingFile)
{
    ScratchDirectory const scratch;
    std::ofstream(scratch / "from") << "new";
    std::ofstream(scratch / "to") << "old";
    auto error = std::error_code {};
    // Replacing the target has to work on each platform, as callers of a rename expect the POSIX
    // behaviour.
    nativeRename()(scratch / "from", scratch / "to", error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(nativeFileSystem().readFile(scratch / "to"), "new");
    // The first call moved the source away, so repeating it must set the error.
    nativeRename()(scratch / "from", scratch / "to", error);
    EXPECT_TRUE(error);
}

} // namespace
