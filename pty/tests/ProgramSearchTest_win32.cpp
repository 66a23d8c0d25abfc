// Program search by Windows rules: ';' between directories, ".exe" added to a name without an
// extension, drive letters and backslashes.

#include <pty/ProgramSearch.h>

#include "FakeFileSystem.h"

#include <gtest/gtest.h>

using namespace pty;
using pty::test::FakeFileSystem;

TEST(ProgramSearch, BareNamesAreSearchedOnThePathListWithExeAdded)
{
    auto fs = FakeFileSystem {};
    // C:\b holds esctest.py.exe as a decoy, so a search for "esctest.py" that added .exe would
    // stop there and not reach C:\c. The last file has no backslash after its drive, which is the
    // name that joining "D:" and "tool.exe" directly must give.
    fs.file(R"(C:\b\vttest.exe)").file(R"(C:\b\esctest.py.exe)").file(R"(C:\c\esctest.py)").file(R"(D:tool.exe)");
    struct Case
    {
        std::string_view name;
        std::string_view pathList;
        std::optional<std::string> found;
    };
    // The last name is a single byte that is not valid UTF-8; it has to end as not found, like the
    // empty name.
    for (auto const& c: std::vector<Case> {
             // Empty pieces, also after a final ';', are skipped.
             { "vttest", R"(C:\a;;C:\b;)", R"(C:\b\vttest.exe)" },
             { "vttest.exe", R"(C:\b)", R"(C:\b\vttest.exe)" },
             // A name with an extension is tried as it stands only.
             { "esctest.py", R"(C:\b;C:\c)", R"(C:\c\esctest.py)" },
             // A directory ending in a separator, and a bare drive, take the name directly.
             { "vttest", R"(C:\b\)", R"(C:\b\vttest.exe)" },
             { "tool", "D:", R"(D:tool.exe)" },
             { "vttest", R"(C:\a)", std::nullopt },
             { "vttest", "", std::nullopt },
             { "", R"(C:\b)", std::nullopt },
             { "\xff", R"(C:\b)", std::nullopt },
         })
    {
        auto const search = ProgramSearch { .pathList = c.pathList, .baseDirectory = {}, .fileSystem = fs };
        // With "C:\a;;C:\b;" the first directory has no match, the empty piece is skipped and C:\b
        // gives vttest.exe.
        EXPECT_EQ(findProgram(c.name, search), c.found) << c.name << " in " << c.pathList;
    }
}

TEST(ProgramSearch, NamesWithADirectoryAreTriedInOnePlace)
{
    auto fs = FakeFileSystem {};
    fs.file(R"(tools\vttest.exe)").file(R"(C:\base\tools\vttest.exe)").file(R"(C:\x\vttest.exe)");
    // This directory holds a vttest.exe, so the last check below would find one if names with a
    // directory were searched on the list.
    auto const everywhere = std::string_view(R"(C:\x)");
    auto const relative = ProgramSearch { .pathList = everywhere, .baseDirectory = {}, .fileSystem = fs };
    // The .exe is added to a name with a directory part too, and the result stays relative while
    // the base is empty.
    EXPECT_EQ(findProgram(R"(tools\vttest)", relative), R"(tools\vttest.exe)");
    auto const based = ProgramSearch { .pathList = everywhere, .baseDirectory = R"(C:\base)", .fileSystem = fs };
    EXPECT_EQ(findProgram(R"(tools\vttest)", based), R"(C:\base\tools\vttest.exe)");
    // A name with a drive and a root ignores the base directory.
    EXPECT_EQ(findProgram(R"(C:\x\vttest)", based), R"(C:\x\vttest.exe)");
    EXPECT_EQ(findProgram(R"(other\vttest)", based), std::nullopt) << "never searched on the path list";
}

TEST(ProgramSearch, ExtensionRules)
{
    auto fs = FakeFileSystem {};
    // Each file tests one reading of the dot: at the end of a name, at its start and before a real
    // extension.
    fs.file(R"(C:\d\run.)").file(R"(C:\d\.profile.exe)").file(R"(C:\d\data.txt)");
    auto const search = ProgramSearch { .pathList = R"(C:\d)", .baseDirectory = {}, .fileSystem = fs };
    EXPECT_EQ(findProgram("run.", search), R"(C:\d\run.)") << "a final '.' is an extension";
    // Because ".profile" counts as having no extension, .exe is added and the file ".profile.exe"
    // is found.
    EXPECT_EQ(findProgram(".profile", search), R"(C:\d\.profile.exe)") << "a leading '.' starts no extension";
    EXPECT_EQ(findProgram("data.txt", search), R"(C:\d\data.txt)");
    // "data" is tried with .exe, and the data.txt that does exist is not offered in its place.
    EXPECT_EQ(findProgram("data", search), std::nullopt) << "only .exe is ever added";
}

TEST(ProgramSearch, RunnableTestsAndResolvingWithoutExe)
{
    auto fs = FakeFileSystem {};
    fs.file(R"(C:\bin\runner.exe)").file(R"(C:\bin\script)");
    auto const search = ProgramSearch { .pathList = R"(C:\bin)", .baseDirectory = {}, .fileSystem = fs };
    auto const runnable = programsIn(search);
    EXPECT_TRUE(runnable("runner"));
    EXPECT_FALSE(runnable("nosuch"));
    EXPECT_FALSE(programsFor(ProgramHost::Remote, search)("runner"));
    // Local gives the same answer as programsIn() above, so only the host makes the difference.
    EXPECT_TRUE(programsFor(ProgramHost::Local, search)("runner"));

    // The first word names a program that can be run, so the text is split after it. The rest is
    // kept raw, with its leading blank, and is not cut into arguments.
    auto const invocation = invocationToRun("runner esctest.py --x", {}, runnable);
    EXPECT_EQ(invocation.program, "runner");
    EXPECT_EQ(invocation.rawArguments, " esctest.py --x");

    // The file has no extension and is found under its exact name, whereas findProgram would add
    // .exe to it.
    EXPECT_EQ(resolveExecutablePath("script", R"(C:\bin)", fs), R"(C:\bin\script)");
    // Only runner.exe exists, so the exact name isn't found and comes back unchanged.
    EXPECT_EQ(resolveExecutablePath("runner", R"(C:\bin)", fs), "runner") << "no .exe is added here";
    EXPECT_EQ(resolveExecutablePath(R"(x\script)", R"(C:\bin)", fs), R"(x\script)");
}
