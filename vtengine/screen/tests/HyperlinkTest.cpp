// Hyperlinks: ids stamped on written cells, ids reused by the child's id and URI, eviction, and a
// wrapped id counter that skips the ids still in use.

#include "ScreenTestSupport.h"

#include <gtest/gtest.h>

using namespace vtengine;
using test::at;

namespace
{

TEST(Hyperlink, TextWrittenWhileALinkIsOpenCarriesItsId)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(2), ColumnCount(10) });
    auto& screen = terminal->currentScreen();
    EXPECT_EQ(ApplyResult::Ok, screen.setHyperlink(";https://example.com/"));
    terminal->writeToScreen("ab");
    EXPECT_EQ(ApplyResult::Ok, screen.setHyperlink(";"));
    terminal->writeToScreen("c");
    // The first link opened gets id 1, and 0 means no link, as on the 'c' written after closing.
    EXPECT_EQ(1, screen.hyperlinkIdAt(at(0, 0)));
    EXPECT_EQ(1, screen.hyperlinkIdAt(at(0, 1)));
    EXPECT_EQ(0, screen.hyperlinkIdAt(at(0, 2)));
    ASSERT_NE(nullptr, screen.hyperlinkAt(at(0, 1)));
    EXPECT_EQ((HyperlinkInfo { "", "https://example.com/" }), *screen.hyperlinkAt(at(0, 1)));
    EXPECT_EQ(nullptr, screen.hyperlinkAt(at(0, 2)));
    EXPECT_EQ(nullptr, screen.hyperlinkAt(at(5, 0)));

    // Without a ';' the payload closes the link too.
    screen.setHyperlink("id=1;U");
    EXPECT_NE(0, screen.cursor().hyperlink);
    screen.setHyperlink("id=1");
    EXPECT_EQ(0, screen.cursor().hyperlink);
}

TEST(Hyperlink, TheChildsIdFindsItsLinkAgainOnlyWithTheSameUri)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(2), ColumnCount(10) });
    auto& screen = terminal->currentScreen();
    // Opens the link and returns the id the cursor now carries, which is the id that text written
    // next would be stamped with.
    auto const idOf = [&](std::string_view payload) {
        screen.setHyperlink(payload);
        return screen.cursor().hyperlink;
    };
    auto const first = idOf("id=42;U");
    EXPECT_EQ(first, idOf("foo=bar:id=42;U"));
    EXPECT_NE(first, idOf("id=42;V"));
    EXPECT_NE(first, idOf("id=43;U"));
    // Links without an id are never shared.
    EXPECT_NE(idOf(";U"), idOf(";U"));
    // The lookup key is the child's id followed directly by the URI, "42" and "U". This is why the
    // same id with another URI counts as another link.
    EXPECT_EQ(first, terminal->hyperlinks().idByUserId("42U"));
    EXPECT_EQ(0, terminal->hyperlinks().idByUserId("44U"));
}

TEST(Hyperlink, TheLeastRecentlyUsedLinkIsForgottenAfter1024Others)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(2), ColumnCount(10) });
    auto& screen = terminal->currentScreen();
    screen.setHyperlink("id=first;U");
    terminal->writeToScreen("x");
    screen.setHyperlink(";");
    // With the first link these make 1024, which just fits, so it is still found. The 1024 opened
    // after that leave no room for it.
    for (int i = 0; i < 1023; ++i)
        screen.setHyperlink(fmt::format(";{}", i));
    ASSERT_NE(nullptr, screen.hyperlinkAt(at(0, 0)));
    for (int i = 0; i < 1024; ++i)
        screen.setHyperlink(fmt::format(";{}", i));
    EXPECT_EQ(nullptr, screen.hyperlinkAt(at(0, 0)));
    EXPECT_EQ(HyperlinkStore::Capacity, terminal->hyperlinks().size());
    // Its id text no longer finds it either: a new link is made.
    screen.setHyperlink("id=first;U");
    // The forgotten link had id 1, so a different id proves that this is a new entry.
    EXPECT_NE(1, screen.cursor().hyperlink);
}

TEST(Hyperlink, AWrappedCounterSkipsIdsStillInUse)
{
    auto store = HyperlinkStore {};
    auto const kept = store.open("kept", "K");
    ASSERT_EQ(1, kept);
    // More than twice 65536, so a 16-bit counter wraps twice on the way.
    for (int i = 0; i < 140000; ++i)
    {
        auto const id = store.open({}, "U");
        ASSERT_NE(0, id);
        ASSERT_NE(kept, id);
        // Looking a link up counts as using it. Once per 512 opens is often enough to keep this
        // one among the latest 1024; without the lookup it would be evicted and its id could be
        // given out again.
        if (i % 512 == 0)
        {
            ASSERT_NE(nullptr, store.byId(kept));
        }
    }
    EXPECT_EQ("K", store.byId(kept)->uri);
    EXPECT_EQ(kept, store.open("kept", "K"));
    EXPECT_EQ(HyperlinkStore::Capacity, store.size());
}

} // namespace
