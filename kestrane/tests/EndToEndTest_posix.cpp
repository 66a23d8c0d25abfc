// The run command on the real engine and a real pseudo-terminal, with a small script in place of
// vttest: it writes a transcript, shows a menu, a screen to compare and says goodbye.

#include <kestrane/ConformanceApp.h>
#include <kestrane/GoldenFiles.h>

#include <core/tests/CliTestSupport.h>
#include <core/tests/LogStateGuard.h>
#include <core/tests/ScratchDirectory.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using core::cli::testing::CapturedOutput;
using core::cli::testing::MapEnvironment;

namespace
{
// vttest's command line: 24x80.132 -l TRANSCRIPT. The menu path of vttest.01 is "1 0".
constexpr auto StandIn = R"(#!/bin/sh
log=$3
printf 'Text: menu\n' > "$log"
printf 'Enter choice number (0-1): '
read choice
printf '\033[2J\033[HHello %s\r\n\033[1mbold\033[m Push <RETURN>' "$choice"
read x
printf '\033[2J\033[HEnter choice number (0-1): '
read choice
printf "That's all, folks!\r\n"
printf "Text: That's all, folks!\n" >> "$log"
)";

class EndToEndTest: public ::testing::Test
{
  protected:
    // Members are initialised before this body runs, so the scratch directory and the script's
    // path are ready here.
    EndToEndTest()
    {
        EXPECT_TRUE(kestrane::writeWholeFile(program, StandIn));
        // The system starts the script through its #! line only if the file has an execute bit,
        // which a newly written file normally lacks.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }

    struct Outcome
    {
        int exitCode;
        std::string out;
        std::string err;
    };

    // Each call builds a fresh app but works in the same scratch directory, so a golden recorded
    // by one call is what the next call in the same test compares with.
    Outcome run(std::vector<std::string> extra)
    {
        auto words = std::vector<std::string> { "kestrane-run",
                                                "run",
                                                "--filter=vttest.01",
                                                "--program=" + program.string(),
                                                "--work-dir=" + (scratch / "work").string(),
                                                "--golden-dir=" + (scratch / "golden").string() };
        words.insert(words.end(), extra.begin(), extra.end());
        // The pointers refer to the strings inside words, so words must be complete before the
        // loop below and stay unchanged until app.run returns.
        auto pointers = std::vector<char const*> {};
        for (auto const& word: words)
            pointers.push_back(word.c_str());
        auto const environment = MapEnvironment {};
        auto app = kestrane::ConformanceApp { environment };
        auto const captured = CapturedOutput {};
        auto const exitCode = app.run(static_cast<int>(pointers.size()), pointers.data());
        return { exitCode, captured.out(), captured.err() };
    }

    core::log::LogStateGuard logState;
    core::testing_support::ScratchDirectory scratch;
    // Built from scratch, like golden below, so both must stay declared after it: members are
    // initialised in declaration order.
    std::filesystem::path program = scratch / "vttest-stand-in";
    std::filesystem::path golden = scratch / "golden" / "vttest.01.cursor-movements.step01.dump";
};
} // namespace

TEST_F(EndToEndTest, BlessThenGateThenAChangedScreenFails)
{
    auto const blessed = run({ "--bless" });
    EXPECT_EQ(blessed.exitCode, 0) << blessed.out << blessed.err;
    auto const dump = kestrane::readWholeFile(golden);
    // The menu path "1 0" makes the script's first read yield 1, hence "Hello 1" in row 01. U+2423
    // stands where the script printed the space.
    EXPECT_NE(dump.find("\n01|Hello\u2423" "1\u00B7"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\n02|AAAA."), std::string::npos) << dump; // "bold" in its own attributes
    EXPECT_NE(dump.find("\nA = Bold\n"), std::string::npos) << dump;
    // The second line is appended only after the script's third read, so it shows that the return
    // key and the final menu answer both arrived.
    EXPECT_EQ(kestrane::readWholeFile(scratch / "work" / "vttest.01.cursor-movements.log"), "Text: menu\nText: That's all, folks!\n");

    auto const gated = run({});
    EXPECT_EQ(gated.exitCode, 0) << gated.out << gated.err;
    EXPECT_NE(gated.out.find("  PASS  vttest.01.cursor-movements"), std::string::npos) << gated.out;

    // The golden is edited, not the screen: the five letters of Hello become Jello and the rest
    // stays. The diff therefore shows Jello with a minus and Hello with a plus.
    ASSERT_TRUE(kestrane::writeWholeFile(golden, dump.substr(0, dump.find("Hello")) + "Jello" + dump.substr(dump.find("Hello") + 5)));
    auto const changed = run({});
    EXPECT_EQ(changed.exitCode, 1);
    EXPECT_NE(changed.out.find("-01|Jello"), std::string::npos) << changed.out;
    EXPECT_NE(changed.out.find("+01|Hello"), std::string::npos) << changed.out;
}

TEST_F(EndToEndTest, AChildThatSaysNothingFailsAPromptedScenario)
{
    // No mode is set again, so this relies on the execute bit from the constructor lasting through
    // the rewrite.
    ASSERT_TRUE(kestrane::writeWholeFile(program, "#!/bin/sh\necho 'usage: vttest [options]'\n"));
    auto const outcome = run({});
    EXPECT_EQ(outcome.exitCode, 1);
    // The two answers are the 1 and the 0 of the menu path; neither is sent, because no menu
    // prompt appears.
    EXPECT_NE(outcome.out.find("the test program ended after 0 of the 2 menu answers"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("usage: vttest [options]"), std::string::npos) << outcome.out;
}
