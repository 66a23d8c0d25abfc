/*
 * Checks which directories claimWorkDirectory accepts, then that a run without --work-dir applies
 * the same rules to its default place. The first test calls the function directly on a new
 * directory, a link, a file, a missing parent and another user's directory. The second runs the
 * whole app with fake sessions and points TMPDIR at a scratch directory, first with a link in the
 * way and then without it. TMPDIR belongs to the process, so its former state is put back at the
 * end.
 */
#include "FakeSession.h"

#include <kestrane/ConformanceApp.h>
#include <kestrane/WorkDirectory.h>

#include <core/Environment.h>
#include <core/tests/CliTestSupport.h>
#include <core/tests/LogStateGuard.h>
#include <core/tests/ScratchDirectory.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrane;
namespace fs = std::filesystem;

TEST(WorkDirectory, ClaimsOnlyAPrivateDirectoryOfItsOwn)
{
    auto const scratch = core::testing_support::ScratchDirectory {};
    auto const fresh = scratch / "kestrane";
    ASSERT_TRUE(claimWorkDirectory(fresh));
    // Exactly read, write and search for the owner, with nothing for group or others.
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(claimWorkDirectory(fresh)) << "its own directory from an earlier run";

    // The target was accepted a moment ago, so the refusal has to come from looking at the link
    // itself and not through it.
    fs::create_directory_symlink(fresh, scratch / "link");
    EXPECT_EQ(claimWorkDirectory(scratch / "link").error(),
              "The work directory " + (scratch / "link").string() + " is a symbolic link; refusing to use it. Pass --work-dir to choose one.");
    std::ofstream(scratch / "file") << "";
    EXPECT_EQ(claimWorkDirectory(scratch / "file").error(),
              "The work directory " + (scratch / "file").string() + " is not a directory; refusing to use it. Pass --work-dir to choose one.");
    // Only the last level is created; a missing parent is an error.
    EXPECT_FALSE(claimWorkDirectory(scratch / "missing/below"));

    // The skip leaves the test at this point, so checks that need no root belong above it.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a directory to another user needs root";
    auto const foreign = scratch / "foreign";
    fs::create_directory(foreign);
    // The test runs as root here, so an id other than 0 makes the directory foreign.
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_EQ(claimWorkDirectory(foreign).error(),
              "The work directory " + foreign.string() + " belongs to another user; refusing to use it. Pass --work-dir to choose one.");
}

TEST(WorkDirectory, RunWithoutWorkDirectoryUsesItsOwnInTheTemporaryDirectory)
{
    auto const logState = core::log::LogStateGuard {};
    auto const scratch = core::testing_support::ScratchDirectory {};
    auto const savedTemporary = core::processEnvironment().get("TMPDIR");
    // Set in the process itself, whereas the PATH comes from the map that is handed to the app.
    ASSERT_TRUE(core::setEnvironmentVariable("TMPDIR", scratch.path().string()));
    std::ofstream(scratch / "vttest") << "";
    auto const environment = core::cli::testing::MapEnvironment({ { "PATH", scratch.path().string() } });
    auto sessions = kestrane::testing::FakeSessions { .scripts = { { .transcript = "That's all, folks!" } } };
    auto app = kestrane::ConformanceApp { environment, sessions.factory() };
    auto const words = std::array<char const*, 3> { "kestrane-run", "run", "--filter=vttest.06" };

    // Someone else's link in its place is refused before anything runs.
    fs::create_directory_symlink(scratch / "elsewhere", scratch / "kestrane");
    {
        auto const captured = core::cli::testing::CapturedOutput {};
        EXPECT_EQ(app.run(static_cast<int>(words.size()), words.data()), 1);
        // The link's target does not exist, so a check that followed the link would find nothing
        // there.
        EXPECT_EQ(captured.err(), "The work directory " + (scratch / "kestrane").string()
                                      + " is a symbolic link; refusing to use it. Pass --work-dir to choose one.\n");
        EXPECT_TRUE(sessions.records.empty());
    }
    // Removes the link, not what it points to.
    fs::remove(scratch / "kestrane");
    {
        auto const captured = core::cli::testing::CapturedOutput {};
        EXPECT_EQ(app.run(static_cast<int>(words.size()), words.data()), 0);
    }
    EXPECT_EQ(fs::status(scratch / "kestrane").permissions(), fs::perms::owner_all);
    ASSERT_EQ(sessions.records.size(), 1u);
    EXPECT_EQ(sessions.records[0].launch.workingDirectory, scratch / "kestrane");

    // A variable that was not set before is removed, since an empty one would not be the same.
    if (savedTemporary)
        (void) core::setEnvironmentVariable("TMPDIR", *savedTemporary);
    else
        (void) core::unsetEnvironmentVariable("TMPDIR");
}
