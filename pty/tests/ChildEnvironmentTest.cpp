/*
 * Checks how a child's environment is assembled from inherited entries, configured variables and a
 * removal list, and which attempts are made to spawn a program. The Windows and POSIX tests pass
 * their rows to one checker that takes the rule set as an argument, so both sets are exercised in
 * the same program. The remaining tests call the name, lookup and spawn helpers directly.
 */
#include <pty/ChildEnvironment.h>

#include <gtest/gtest.h>

using namespace pty;

namespace
{

struct EnvironmentCase
{
    char const* what;
    std::vector<std::string_view> inherited;
    std::map<std::string, std::string> configured;
    std::vector<std::string> removed;
    // Compared as a whole vector, so order counts: inherited entries that survive keep their
    // places, and configured ones follow in map order.
    std::vector<std::string> expected;
};

void check(std::vector<EnvironmentCase> const& cases, EnvironmentRules rules)
{
    for (auto const& c: cases)
        EXPECT_EQ(childEnvironment(c.inherited, c.configured, c.removed, rules), c.expected) << c.what;
}

} // namespace

TEST(ChildEnvironment, WindowsRulesIgnoreCaseAndPrependPathWithSemicolon)
{
    // In the first row the inherited Path entry loses its place, and its value goes behind the
    // configured one in a new last entry spelled PATH. In the last row B precedes c although c is
    // written first, because std::map orders the names by byte and capitals come first.
    check({
             { "configured PATH goes before the inherited Path, which is gone",
               { "Path=C:\\Windows", "A=1" }, { { "PATH", "C:\\tools" } }, {},
               { "A=1", "PATH=C:\\tools;C:\\Windows" } },
             { "configured PATH with nothing inherited", { "A=1" }, { { "PATH", "C:\\tools" } }, {},
               { "A=1", "PATH=C:\\tools" } },
             { "an empty value removes whatever the case and adds nothing",
               { "foo=1", "FOO=2", "Bar=3" }, { { "Foo", "" } }, {}, { "Bar=3" } },
             { "a configured TERM has no effect either way",
               { "TERM=inherited" }, { { "term", "xterm-256color" }, { "TERM", "" } }, {}, { "TERM=inherited" } },
             { "drive and exit-code entries pass unchanged",
               { "=C:=C:\\work", "=ExitCode=00000000" }, { { "X", "1" } }, {},
               { "=C:=C:\\work", "=ExitCode=00000000", "X=1" } },
             { "removal list and overrides drop every case variant; overrides in map order",
               { "keep=1", "gone=2", "GONE=3", "b=old" }, { { "c", "3" }, { "B", "new" } }, { "Gone" },
               { "keep=1", "B=new", "c=3" } },
          },
          WindowsEnvironmentRules);
}

TEST(ChildEnvironment, PosixRulesCompareNamesExactlyAndPrependPathWithColon)
{
    // In the removal row the configured Foo matches neither inherited name, so only the removal
    // list acts, and it takes foo=1 alone. The bare PATH entry is replaced without a trailing
    // colon, which would add an empty element that POSIX reads as the current directory.
    check({
             { "PATH prepended with a colon; Path is another variable",
               { "Path=/x", "PATH=/usr/bin" }, { { "PATH", "/opt/bin" } }, {},
               { "Path=/x", "PATH=/opt/bin:/usr/bin" } },
             { "removal matches the exact name only", { "foo=1", "FOO=2" }, { { "Foo", "" } }, { "foo" }, { "FOO=2" } },
             { "TERM ignored, term is an ordinary variable",
               { "TERM=dumb" }, { { "TERM", "xterm" }, { "term", "x" } }, {}, { "TERM=dumb", "term=x" } },
             { "an inherited PATH without a value is not one to extend", { "PATH" }, { { "PATH", "/opt/bin" } }, {},
               { "PATH=/opt/bin" } },
             // "=P" and "A=B=x" would read back as the variables "=P" and "A".
             { "names no entry can carry are ignored", { "A=1", "=P" }, { { "", "P" }, { "A=B", "x" } },
               {}, { "A=1", "=P" } },
          },
          PosixEnvironmentRules);
}

TEST(ChildEnvironment, NamesAndLookups)
{
    // A leading equals sign belongs to the name, so the separator counts only from the second
    // character on.
    EXPECT_EQ(variableName("=C:=C:\\work"), "=C:");
    EXPECT_EQ(variableName("A=b=c"), "A");
    EXPECT_EQ(variableName("NOVALUE"), "NOVALUE");
    EXPECT_EQ(variableName("="), "=");

    auto const entries = std::vector<std::string> { "Path=C:\\a", "NOVALUE", "path=second", "=C:=C:\\w", "EMPTY=" };
    EXPECT_EQ(findVariable(entries, "PATH", true), "C:\\a");
    EXPECT_EQ(findVariable(entries, "path", false), "second");
    EXPECT_EQ(findVariable(entries, "PATH", false), std::nullopt);
    // An entry without a separator has no value, which is kept apart from the empty value of
    // EMPTY= below.
    EXPECT_EQ(findVariable(entries, "NOVALUE", true), std::nullopt);
    EXPECT_EQ(findVariable(entries, "EMPTY", true), "");
    EXPECT_EQ(findVariable(entries, "=c:", true), "C:\\w");
}

TEST(ChildEnvironment, SpawnAttemptsAndTheirNotices)
{
    struct Case
    {
        std::string commandLine;
        std::string directory;
        std::string shell;
        std::vector<SpawnAttempt> attempts;
    };
    // The order is the given directory, then the current one, then the shell. An empty directory
    // leaves out the second step; an empty shell, or one equal to the command line, leaves out the
    // last. The first attempt carries no notice because nothing has failed yet.
    for (auto const& c: std::vector<Case> {
             { "vttest", "C:\\work", "powershell.exe",
               { { "vttest", "C:\\work", "" },
                 { "vttest", "", "Failed to start in \"C:\\work\". Using the current directory instead." },
                 { "powershell.exe", "",
                   "Failed to spawn vttest in \"C:\\work\". Using login shell powershell.exe in the current directory instead." } } },
             { "vttest", "", "powershell.exe",
               { { "vttest", "", "" },
                 { "powershell.exe", "", "Failed to spawn vttest. Using login shell powershell.exe instead." } } },
             { "powershell.exe", "", "powershell.exe", { { "powershell.exe", "", "" } } },
             { "vttest", "D:\\x", "", { { "vttest", "D:\\x", "" }, { "vttest", "", "Failed to start in \"D:\\x\". Using the current directory instead." } } },
         })
        EXPECT_EQ(spawnAttempts(c.commandLine, c.directory, c.shell), c.attempts) << c.commandLine << " in " << c.directory;
}
