// Program search by POSIX rules: ':' between directories, execute permission, no suffixes.

#include <pty/ProgramSearch.h>

#include "FakeFileSystem.h"

#include <gtest/gtest.h>

using namespace pty;
using pty::test::FakeFileSystem;
using Perms = std::filesystem::perms;

TEST(ProgramSearch, BareNamesAreSearchedOnThePathListForExecutables)
{
    auto fs = FakeFileSystem {};
    // Sets up one obstacle for each directory: /a has the name without execute permission, /c has
    // a directory of that name, and only /b has a file to run. Execute permission for others alone
    // is enough.
    fs.file("/a/vttest", Perms::owner_read).file("/b/vttest", Perms::others_exec).directory("/c/vttest").file("/d/tool");
    struct Case
    {
        std::string_view name;
        std::string_view pathList;
        std::optional<std::string> found;
    };
    for (auto const& c: std::vector<Case> {
             // Not executable and a directory are passed over.
             { "vttest", "/a:/c:/b", "/b/vttest" },
             // Empty pieces would mean the current directory: they are skipped.
             { "tool", "::/d:", "/d/tool" },
             { "tool", "", std::nullopt },
             { "vttest", "/a:/c", std::nullopt },
             { "", "/d", std::nullopt },
         })
    {
        auto const search = ProgramSearch { .pathList = c.pathList, .baseDirectory = {}, .fileSystem = fs };
        // For "/a:/c:/b" the search passes the first two directories and returns "/b/vttest";
        // without /b in the list it finds nothing.
        EXPECT_EQ(findProgram(c.name, search), c.found) << c.name << " in " << c.pathList;
    }
}

TEST(ProgramSearch, NamesWithADirectoryAreTriedInOnePlace)
{
    auto fs = FakeFileSystem {};
    // /x, the only directory on the path list, holds the bare name too, so a wrong search there
    // would have something to find.
    fs.file("tools/vttest").file("/base/tools/vttest").file("/x/vttest");
    auto const relative = ProgramSearch { .pathList = "/x", .baseDirectory = {}, .fileSystem = fs };
    // With an empty base directory the relative name comes back as given and is not made absolute.
    EXPECT_EQ(findProgram("tools/vttest", relative), "tools/vttest");
    auto const based = ProgramSearch { .pathList = "/x", .baseDirectory = "/base", .fileSystem = fs };
    EXPECT_EQ(findProgram("tools/vttest", based), "/base/tools/vttest");
    // An absolute name leaves the base directory out.
    EXPECT_EQ(findProgram("/x/vttest", based), "/x/vttest");
    EXPECT_EQ(findProgram("other/vttest", based), std::nullopt) << "never searched on the path list";
    EXPECT_TRUE(hasDirectoryPart("./vttest"));
    EXPECT_FALSE(hasDirectoryPart("vttest"));
}

TEST(ProgramSearch, RunnableTestsAndResolving)
{
    auto fs = FakeFileSystem {};
    fs.file("/bin/runner").file("/bin/data", Perms::owner_read);
    auto const search = ProgramSearch { .pathList = "/bin", .baseDirectory = {}, .fileSystem = fs };
    auto const runnable = programsIn(search);
    EXPECT_TRUE(runnable("runner"));
    EXPECT_FALSE(runnable("data"));
    // The same name is found locally just above, yet for a remote host the answer is no.
    EXPECT_FALSE(programsFor(ProgramHost::Remote, search)("runner"));

    EXPECT_EQ(resolveExecutablePath("data", "/bin", fs), "/bin/data") << "existence is enough here";
    // What can't be resolved comes back unchanged, so the caller gets a name in every case and not
    // an empty optional.
    EXPECT_EQ(resolveExecutablePath("nosuch", "/bin", fs), "nosuch");
    // "/bin/data" exists, but a name with a directory part is returned as it is.
    EXPECT_EQ(resolveExecutablePath("x/data", "/bin", fs), "x/data");
}
