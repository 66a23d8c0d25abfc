/*
 * Runs the fetch-esctest.sh script through the shell and checks the suite directory it leaves
 * behind. The helpers quote the paths, collect the exit code and standard output, and pick the
 * last line, where the script prints its destination. The tests give it a local checkout, a file
 * URL and sources or destinations it must refuse. Each test works in its own scratch directory, so
 * the checkout in the test data is only read.
 */
#include <kestrane/GoldenFiles.h>

#include <core/tests/ScratchDirectory.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace
{
namespace fs = std::filesystem;

struct ScriptRun
{
    // Stays -1 when the pipe cannot be opened, and is also -1 when the shell did not exit
    // normally, so neither case looks like a real exit code.
    int exitCode = -1;
    std::string out;
};

// Makes one shell word of any text. Nothing is special inside single quotes except the quote
// itself, which is written by closing the quotes, adding an escaped quote and opening them again:
// it's becomes 'it'\''s'.
std::string quoted(std::string const& text)
{
    auto result = std::string("'");
    for (auto const c: text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Runs a command line through the shell; standard error is dropped.
ScriptRun shell(std::string const& command)
{
    auto run = ScriptRun {};
    auto* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return run;
    auto buffer = std::array<char, 4096> {};
    // Reads until the output ends before closing the pipe, so the command can neither block on a
    // full pipe nor lose its reader. The buffer has no terminating zero, so exactly n bytes are
    // appended.
    for (auto n = size_t { 0 }; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        run.out.append(buffer.data(), n);
    // pclose waits for the command and returns a wait status, not an exit code; the macros below
    // take it apart.
    auto const status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

ScriptRun fetch(std::string const& source, fs::path const& dest)
{
    return shell(quoted(std::string(KESTRANE_SOURCE_DIR) + "/scripts/fetch-esctest.sh") + " " + quoted(source) + " " + quoted(dest.string()));
}

std::string lastLine(std::string text)
{
    while (text.ends_with('\n'))
        text.pop_back();
    // For text of a single line rfind gives npos, and npos + 1 wraps to 0, so the whole text is
    // returned.
    return text.substr(text.rfind('\n') + 1);
}

fs::path const checkout = fs::path(KESTRANE_TEST_DATA_DIR) / "esctest-checkout";
constexpr auto PatchedChoices = R"(choices=("iTerm2beta", "iTerm2", "xterm", "velmark"))";
} // namespace

TEST(FetchEsctest, PreparesASuiteThatAcceptsTheHarnessTerminal)
{
    auto const scratch = core::testing_support::ScratchDirectory {};
    auto const dest = scratch / "suite";
    // The source may be the checkout's top directory or the esctest directory inside it. The
    // second round also meets the suite left by the first and has to replace it.
    for (auto const& source: { checkout, checkout / "esctest" })
    {
        auto const run = fetch(source.string(), dest);
        ASSERT_EQ(run.exitCode, 0) << source;
        EXPECT_EQ(lastLine(run.out), dest.string());
        // esctest.py is copied unchanged; the extra terminal name goes into escargs.py.
        EXPECT_EQ(kestrane::readWholeFile(dest / "esctest.py"), kestrane::readWholeFile(checkout / "esctest/esctest.py"));
        EXPECT_NE(kestrane::readWholeFile(dest / "escargs.py").find(PatchedChoices), std::string::npos);
    }
    EXPECT_EQ(kestrane::readWholeFile(checkout / "esctest/escargs.py").find("velmark"), std::string::npos) << "the source is not changed";

    // The prepared suite runs the way the harness starts it.
    if (shell("command -v python3").exitCode == 0)
    {
        auto const log = scratch / "esctest.log";
        auto const run = shell("cd " + quoted(dest.string()) + " && python3 esctest.py --expected-terminal=velmark --xterm-reverse-wrap=406 "
                               "--no-print-logs --logfile " + quoted(log.string()));
        // The exit code is 0 although the log names a failing test, so a caller has to read the
        // log to learn the verdict.
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(kestrane::readWholeFile(log).find("Failing tests:\nFixtureTests.test_fails\n"), std::string::npos);
    }
}

TEST(FetchEsctest, ClonesAUrl)
{
    if (shell("command -v git").exitCode != 0)
        GTEST_SKIP() << "git is not installed";
    auto const scratch = core::testing_support::ScratchDirectory {};
    auto const repository = scratch / "repository";
    // The repository is made from a copy, so no .git directory appears in the test data.
    fs::copy(checkout, repository, fs::copy_options::recursive);
    // A commit needs a name and an address; passing them here makes the test independent of the
    // machine's git configuration.
    auto const git = "git -C " + quoted(repository.string()) + " -c user.name=t -c user.email=t@example.invalid ";
    ASSERT_EQ(shell(git + "init -q && " + git + "add -A && " + git + "commit -qm fixture").exitCode, 0);

    auto const run = fetch("file://" + repository.string(), scratch / "suite");
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(lastLine(run.out), (scratch / "suite").string());
    EXPECT_NE(kestrane::readWholeFile(scratch / "suite/escargs.py").find(PatchedChoices), std::string::npos);
    EXPECT_FALSE(fs::exists(scratch / "suite/.git"));
}

TEST(FetchEsctest, RefusesWhatItCannotPrepareOrMayNotReplace)
{
    auto const scratch = core::testing_support::ScratchDirectory {};
    // A destination with other contents is left alone.
    ASSERT_TRUE(kestrane::writeWholeFile(scratch / "busy/keep.txt", "mine"));
    EXPECT_EQ(fetch(checkout.string(), scratch / "busy").exitCode, 1);
    EXPECT_EQ(kestrane::readWholeFile(scratch / "busy/keep.txt"), "mine");

    // A source that is no esctest checkout.
    EXPECT_EQ(fetch((scratch / "busy").string(), scratch / "suite").exitCode, 1);
    // The first source exists but holds no suite, the second does not exist at all; both end with
    // exit code 1.
    EXPECT_EQ(fetch((scratch / "missing").string(), scratch / "suite").exitCode, 1);

    // An option table that does not look like the expected one: nothing is prepared.
    auto const odd = scratch / "odd";
    // The whole checkout is copied and one file overwritten, so the option table is the only
    // reason for the refusal.
    fs::copy(checkout, odd, fs::copy_options::recursive);
    ASSERT_TRUE(kestrane::writeWholeFile(odd / "esctest/escargs.py", "choices=(\"xterm\",)\n"));
    EXPECT_EQ(fetch(odd.string(), scratch / "suite").exitCode, 1);
    // This also covers the two refused sources above, which named the same destination.
    EXPECT_FALSE(fs::exists(scratch / "suite"));

    // A suite it prepared before is replaced.
    ASSERT_EQ(fetch(checkout.string(), scratch / "suite").exitCode, 0);
    // The extra file tells replacing from copying over: a plain copy would leave it in place.
    ASSERT_TRUE(kestrane::writeWholeFile(scratch / "suite/stale.py", "old"));
    ASSERT_EQ(fetch(checkout.string(), scratch / "suite").exitCode, 0);
    EXPECT_FALSE(fs::exists(scratch / "suite/stale.py"));
}
