/*
 * Pins down the registry of log categories and the tag patterns that switch them. The tests read
 * the process-wide registry through categoryRegistry(), apply a selection with selectTags() and
 * compare the categories left enabled. The first test expects the untouched start state, so a test
 * that changes a category has to put it back, as SelectTags does with a LogStateGuard for each
 * case.
 */
#include <core/log/Category.h>
#include <core/tests/LogStateGuard.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace core::log;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

namespace
{

// Sorts the tags so that comparisons do not hang on registry order. The sort goes by character
// code, which puts "BufferObject" before "error".
std::vector<std::string> enabledTags()
{
    auto tags = std::vector<std::string> {};
    for (auto const* category: categoryRegistry())
        if (!category->disabled)
            tags.emplace_back(category->name);
    std::ranges::sort(tags);
    return tags;
}

TEST(LogCategory, RegistryHoldsTheFifteenCategoriesWithTheirStartState)
{
    auto const& registry = categoryRegistry();
    ASSERT_EQ(registry.size(), 15u);
    EXPECT_EQ(enabledTags(), (std::vector<std::string> { "error", "vt.parser" }));

    auto hidden = std::vector<std::string> {};
    for (auto const* category: registry)
    {
        EXPECT_EQ(category->sink, &consoleSink()) << category->name;
        EXPECT_FALSE(category->formatter) << category->name;
        if (category->hidden)
            hidden.emplace_back(category->name);
    }
    EXPECT_THAT(hidden, UnorderedElementsAreArray({ "BufferObject", "vt.parser", "vt.grid", "vt.ext.capturebuffer" }));
    EXPECT_EQ(ErrorLog.description, "Error Logger");
    EXPECT_EQ(PtyPlacementLog.description, "Logs moving session processes into their own systemd scopes.");
}

TEST(LogCategory, SelectTags)
{
    struct Case
    {
        std::string tags;
        std::vector<std::string> enabled;
    };
    auto const everything = std::vector<std::string> {
        "BufferObject", "error", "pty", "pty.input", "pty.output", "pty.placement", "vt.ext.capturebuffer",
        "vt.grid", "vt.input", "vt.parser", "vt.renderbuffer", "vt.session", "vt.statusline", "vt.trace.sequence",
        "vt.viewport",
    };
    // The error category stays on for each selection here, even an empty one. Names match exactly
    // and case counts, so "pty" leaves pty.input off and "ALL" selects nothing more. A star is a
    // wildcard only at the end, so "vt*.grid" matches nothing, and the space in "vt.parser, pty"
    // becomes part of the second pattern.
    auto const cases = std::vector<Case> {
        { "vt.*",
          { "error", "vt.ext.capturebuffer", "vt.grid", "vt.input", "vt.parser", "vt.renderbuffer", "vt.session",
            "vt.statusline", "vt.trace.sequence", "vt.viewport" } },
        { "pty", { "error", "pty" } },
        { "pty*", { "error", "pty", "pty.input", "pty.output", "pty.placement" } },
        { "", { "error" } },
        { "ALL", { "error" } },
        { "all", everything },
        { "*", everything },
        { "vt.parser, pty", { "error", "vt.parser" } },
        { "vt.parser,,", { "error", "vt.parser" } },
        { ",vt.grid", { "error", "vt.grid" } },
        { "BufferObject", { "BufferObject", "error" } },
        { "Error", { "error" } },
        { "vt*.grid", { "error" } },
    };
    for (auto const& [tags, enabled]: cases)
    {
        LogStateGuard const guard;
        PtyLog.disabled = false; // earlier state plays no part
        selectTags(tags);
        EXPECT_EQ(enabledTags(), enabled) << "tags '" << tags << "'";
    }
}

TEST(LogCategory, UnmatchedTagPatterns)
{
    EXPECT_THAT(unmatchedTagPatterns("all"), ElementsAre());
    EXPECT_THAT(unmatchedTagPatterns(""), ElementsAre());
    // Unmatched pieces are reported in order, repeats included.
    EXPECT_THAT(unmatchedTagPatterns("nope,vt.*,nope"), ElementsAre("nope", "nope"));
    EXPECT_THAT(unmatchedTagPatterns("vt.parser, pty"), ElementsAre(" pty"));
    // Empty pieces are skipped, and pty.* counts as matched through categories such as pty.input.
    EXPECT_THAT(unmatchedTagPatterns(",,x*,pty.*"), ElementsAre("x*"));
}

TEST(LogCategory, PatternMatching)
{
    EXPECT_TRUE(tagPatternMatches("*", VtGridLog));
    EXPECT_TRUE(tagPatternMatches("vt.grid", VtGridLog));
    EXPECT_TRUE(tagPatternMatches("vt.grid*", VtGridLog));
    EXPECT_FALSE(tagPatternMatches("", VtGridLog));
    EXPECT_FALSE(tagPatternMatches("vt.gri", VtGridLog));
    // The prefix before the star is "vt.grid." with its dot, which the tag "vt.grid" lacks.
    EXPECT_FALSE(tagPatternMatches("vt.grid.*", VtGridLog));
    EXPECT_FALSE(tagPatternMatches("VT.grid", VtGridLog));
}

TEST(LogCategory, DestroyedCategoryLeavesTheRegistry)
{
    auto const before = categoryRegistry().size();
    {
        // Construction appends the category's own address and destruction takes it out again, so
        // the registry keeps no pointer to a dead object.
        Category const local { "test.local", "A category that lives for one scope.", Category::State::Enabled,
                               Category::Visibility::Listed };
        ASSERT_EQ(categoryRegistry().size(), before + 1);
        EXPECT_EQ(categoryRegistry().back(), &local);
    }
    EXPECT_EQ(categoryRegistry().size(), before);
}

} // namespace
