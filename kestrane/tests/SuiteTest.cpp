/*
 * Checks the suite table and the lookups that decide whether a suite can run. The first two tests
 * read the table itself: findSuite hands out an entry by name, and the vttest scenarios must agree
 * with the expected totals and with their own ids. The other two work on scratch directories and
 * made-up environments, so that the result does not hang on what is installed. One of them also
 * moves the current directory of the process and sets it back.
 */
#include <kestrane/Suite.h>

#include <core/platform/TextConversion.h>
#include <core/tests/CliTestSupport.h>
#include <core/tests/ScratchDirectory.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

using namespace kestrane;
using core::cli::testing::MapEnvironment;

namespace
{
#if defined(_WIN32)
constexpr auto PathSeparator = ";";
#else
constexpr auto PathSeparator = ":";
#endif
} // namespace

TEST(Suite, LookupIsExact)
{
    ASSERT_NE(findSuite("vttest"), nullptr);
    ASSERT_NE(findSuite("esctest"), nullptr);
    EXPECT_EQ(findSuite("vttest"), findSuite("vttest"));
    // Other case, a trailing blank, the empty name and the mere beginning of a name all have to
    // miss.
    for (auto const* name: { "VTTEST", "vttest ", "", "esc" })
        EXPECT_EQ(findSuite(name), nullptr) << name;
}

TEST(Suite, VttestTableTotals)
{
    auto const& suite = *findSuite("vttest");
    ASSERT_EQ(suite.scenarios.size(), 42u);
    auto const count = [&](auto predicate) { return std::ranges::count_if(suite.scenarios, predicate); };
    EXPECT_EQ(count([](Scenario const& s) { return s.kind == ScenarioKind::Visual; }), 18);
    EXPECT_EQ(count([](Scenario const& s) { return s.kind == ScenarioKind::Interactive; }), 5);
    EXPECT_EQ(count([](Scenario const& s) { return s.kind == ScenarioKind::Visual && !s.gating; }), 0);
    EXPECT_EQ(count([](Scenario const& s) { return s.kind == ScenarioKind::Interactive && s.gating; }), 0);
    EXPECT_EQ(count([](Scenario const& s) { return s.mode == DriveMode::Replayed; }), 4);
    // The 18 visual scenarios all gate and the 5 interactive ones do not, so 6 of the other 19
    // must gate to reach 24.
    EXPECT_EQ(count([](Scenario const& s) { return s.gating; }), 24);
    auto ids = std::set<std::string_view> {};
    for (auto const& scenario: suite.scenarios)
    {
        EXPECT_TRUE(ids.insert(scenario.id).second) << scenario.id;
        // Every path leaves vttest through its menus: it ends in "0".
        ASSERT_FALSE(scenario.menuPath.empty()) << scenario.id;
        EXPECT_EQ(scenario.menuPath.back(), "0") << scenario.id;
        // The numbers of the id are the first choices of the path.
        auto numbers = std::string_view(scenario.id).substr(std::string_view("vttest.").size());
        // For an id that goes on with "06.x", the first round takes "06", drops one leading zero
        // and compares "6" with menuPath[0]; "x" begins with no digit and ends the loop. Each
        // number needs a dot and a further part after it.
        for (auto i = size_t { 0 }; !numbers.empty() && numbers[0] >= '0' && numbers[0] <= '9'; ++i)
        {
            auto const dot = numbers.find('.');
            auto const number = numbers.substr(0, dot);
            ASSERT_LT(i, scenario.menuPath.size()) << scenario.id;
            EXPECT_EQ(number.starts_with('0') ? number.substr(1) : number, scenario.menuPath[i]) << scenario.id;
            numbers.remove_prefix(dot + 1);
        }
    }
    EXPECT_EQ(suite.promptAnswers.size(), 12u);
}

TEST(Suite, ProgramOnPath)
{
    auto const scratch = core::testing_support::ScratchDirectory {};
    std::filesystem::create_directories(scratch / "bin");
    std::filesystem::create_directories(scratch / "other/tool"); // a directory counts as the program
    // An empty file without execute permission: that it exists is enough.
    std::ofstream(scratch / "bin/vttest") << "";
    // With ':' this gives ":nowhere:other::bin" in full paths: neither the empty entries nor the
    // missing directory may end the search before "bin".
    auto const path = fmt::format("{0}{1}{0}{2}{0}{0}{3}", PathSeparator, (scratch / "nowhere").string(), (scratch / "other").string(),
                                  (scratch / "bin").string());
    auto const environment = MapEnvironment({ { "PATH", path } });
    EXPECT_TRUE(programOnPath("vttest", environment));
    EXPECT_TRUE(programOnPath("tool", environment));
    EXPECT_FALSE(programOnPath("esctest", environment));
    EXPECT_FALSE(programOnPath("vttest", MapEnvironment {})) << "no PATH, no program";
    // A text with a '/' is a path and is never looked up.
    EXPECT_TRUE(programOnPath((scratch / "bin/vttest").string(), MapEnvironment {}));
    EXPECT_FALSE(programOnPath("bin/vttest", environment));
    // The PATH entry "bin" does hold vttest, so joining the two would have found it.
    EXPECT_FALSE(programOnPath("./vttest", environment));
}

TEST(Suite, ScriptSuitesNeedTheirScript)
{
    auto const scratch = core::testing_support::ScratchDirectory {};
    auto const& esctest = *findSuite("esctest");
    // Takes the place of the PATH lookup and knows python3 alone.
    auto const present = [](std::string const& program) { return program == "python3"; };
    auto configuration = RunConfiguration { .suiteDirectory = scratch.path() };
    EXPECT_FALSE(programAvailable(esctest, configuration, present));
    std::ofstream(scratch / "esctest.py") << "";
    EXPECT_TRUE(programAvailable(esctest, configuration, present));
    configuration.program = "python4";
    EXPECT_FALSE(programAvailable(esctest, configuration, present)) << "the program override is what is tested";
    EXPECT_EQ(programFor(esctest, configuration), "python4");

    // Without a suite directory the script is looked for in the current directory.
    configuration = {};
    // The current directory belongs to the whole process, so it is kept here and put back for the
    // tests that follow.
    auto const cwd = std::filesystem::current_path();
    std::filesystem::current_path(scratch.path());
    EXPECT_TRUE(programAvailable(esctest, configuration, present));
    std::filesystem::current_path(cwd);
    EXPECT_FALSE(programAvailable(esctest, configuration, present));
}
