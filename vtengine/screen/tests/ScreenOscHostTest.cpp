// OSC handlers that reach the host: titles, fonts, the clipboard with its permissions, pointer
// shapes, notifications and progress.

#include "HostTestSupport.h"

#include <support/Base64.h>

#include <gtest/gtest.h>

using namespace vtengine;

namespace
{

// Calls the screen's OSC handlers directly with their payload strings and checks each effect where
// it surfaces: in the calls and values recorded by the host's events, in the state the Terminal
// keeps, and in the reply bytes queued for the application. A Fixture ties the three together, as
// its terminal reports to its events object. Tests also set values in events beforehand, for the
// host to hand back to a query. Both events.take() and output() empty what they return, so an
// expectation covers just what happened since the previous one.
struct Fixture
{
    explicit Fixture(Settings settings = test::pageSettings(3, 10)): terminal(test::makeHostedTerminal(events, std::move(settings))) {}

    Screen& screen() { return terminal->currentScreen(); }
    std::string output() { return terminal->takePendingOutput(); }

    // Must stay declared before terminal: members are constructed in this order and destroyed in
    // reverse, so the events exist when makeHostedTerminal receives them and outlive the terminal
    // that reports to them.
    test::HostEvents events;
    std::unique_ptr<Terminal> terminal;
};

// The two permissions are independent, so a test can grant one and show that the other is still
// refused.
Settings clipboardSettings(bool read, bool write)
{
    auto settings = test::pageSettings(3, 10);
    settings.allowClipboardRead = read;
    settings.allowClipboardWrite = write;
    return settings;
}

using Calls = std::vector<std::string>;

TEST(OscTitles, IconNameFirstThenTitleAndHexTitlesWhenTheModeAsks)
{
    Fixture f;
    EXPECT_EQ(ApplyResult::Ok, f.screen().setTitle(0, "x"));
    EXPECT_EQ((Calls { "icon:x", "title:x" }), f.events.take());
    // Selector 1 reaches only the icon name and 2 only the window title, where 0 above set both.
    f.screen().setTitle(1, "i");
    f.screen().setTitle(2, "t");
    EXPECT_EQ((Calls { "icon:i", "title:t" }), f.events.take());
    EXPECT_EQ("t", f.terminal->windowTitle());
    EXPECT_EQ("i", f.terminal->iconTitle());

    // With flag 1 a title arrives as hex digit pairs: 41 42 43 gives ABC. An odd number of digits
    // or a non-hex digit makes the whole text count as a literal title instead of an error.
    f.terminal->setTitleFlags(1);
    f.screen().setTitle(2, "414243");
    f.screen().setTitle(2, "41424");
    f.screen().setTitle(2, "4g");
    EXPECT_EQ((Calls { "title:ABC", "title:41424", "title:4g" }), f.events.take());
    // Flag 2 concerns the other direction, titles sent to the application: A and B go out as 41
    // and 42.
    f.terminal->setTitleFlags(2);
    EXPECT_EQ("4142", f.terminal->encodeTitleText("AB"));
}

TEST(OscTitles, TheTitleStackKeepsTenEntriesAndFallsBackToOlderOnes)
{
    Fixture f;
    // Eleven pushes into ten places drop the oldest entry, t1. The ten pops below then run from
    // t11 down to t2 and leave the stack empty.
    for (int i = 1; i <= 11; ++i)
    {
        f.terminal->setWindowTitle(fmt::format("t{}", i));
        f.terminal->pushWindowTitles(2);
    }
    EXPECT_EQ(10u, f.terminal->titleStackSize());
    for (int i = 0; i < 10; ++i)
        f.terminal->popWindowTitles(2);
    EXPECT_EQ("t2", f.terminal->windowTitle());
    // Discards the events of the loops above, so that the next take() proves that a pop from an
    // empty stack tells the host nothing.
    f.events.take();
    f.terminal->popWindowTitles(3);
    EXPECT_TRUE(f.events.take().empty());

    // An entry without a window title takes it from the nearest one below.
    f.terminal->setWindowTitle("w");
    f.terminal->pushWindowTitles(2);
    f.terminal->setWindowIconName("i");
    f.terminal->pushWindowTitles(1);
    f.terminal->setWindowTitle("other");
    // The top entry holds only the icon name, so the title comes from the entry below. That entry
    // is read but not removed, which is why one remains.
    f.terminal->popWindowTitles(2);
    EXPECT_EQ("w", f.terminal->windowTitle());
    EXPECT_EQ(1u, f.terminal->titleStackSize());
}

TEST(OscFonts, QueriesAndSettings)
{
    Fixture f;
    f.events.fontDef = FontDef { 10.5, { "Mono", "Bold", "It\x1b[2J", "BI", "Emoji" } };
    EXPECT_EQ(ApplyResult::Ok, f.screen().setOrQueryFont("?"));
    EXPECT_EQ("\x1b]50;Mono\x1b\\", f.output());
    EXPECT_EQ(ApplyResult::Invalid, f.screen().setOrQueryFont("a;b"));
    EXPECT_EQ(ApplyResult::Invalid, f.screen().setOrQueryFont(""));
    // The host's names go back without controls.
    EXPECT_EQ(ApplyResult::Ok, f.screen().setOrQueryFonts(""));
    EXPECT_EQ(ApplyResult::Ok, f.screen().setOrQueryFonts(";"));
    // The size goes out in hundredths, 10.5 as 1050. Only the ESC is dropped from the third name;
    // left in, it would break off the reply's own string. Both the empty request and the lone
    // semicolon count as a query, hence two equal replies.
    EXPECT_EQ("\x1b]60;1050;Mono;Bold;It[2J;BI;Emoji\x1b\\\x1b]60;1050;Mono;Bold;It[2J;BI;Emoji\x1b\\", f.output());

    // A size that is not wholly a number becomes 0.0, while the name behind it still takes effect.
    f.screen().setOrQueryFonts("1x;Mono");
    EXPECT_EQ((FontDef { 0.0, { "Mono", "", "", "", "" } }), f.events.fontDef);
    // A size alone, again in hundredths, leaves all the names empty.
    f.screen().setOrQueryFonts("1200");
    EXPECT_EQ((FontDef { 12.0, {} }), f.events.fontDef);
    f.screen().setOrQueryFont("Sans");
    EXPECT_EQ((FontDef { 0.0, { "Sans", "", "", "", "" } }), f.events.fontDef);
    EXPECT_EQ("", f.output());
}

TEST(OscClipboard, Osc52NeedsPermissionToWriteAndToRead)
{
    struct Case
    {
        std::string_view payload;
        ApplyResult result;
        std::string_view clipboard; // after the request, which starts from "abc"
        std::string_view reply;
    };
    // The payload is a target, one semicolon and Base64 data, where aGk= is "hi" and YWJj is
    // "abc". Decoding stops at the padding and also does without it; a single digit holds too few
    // bits for a byte, so it empties the clipboard. An empty target is accepted and answered as
    // s0. Invalid requests leave the clipboard alone.
    auto const permitted = std::vector<Case> {
        { "c;aGk=", ApplyResult::Ok, "hi", "" },
        { ";aGk=garbage", ApplyResult::Ok, "hi", "" },
        { "c;aGk", ApplyResult::Ok, "hi", "" },
        { "c;a", ApplyResult::Ok, "", "" },
        { "p;aGk=", ApplyResult::Invalid, "abc", "" },
        { "aGk=", ApplyResult::Invalid, "abc", "" },
        { "c;aGk=;x", ApplyResult::Invalid, "abc", "" },
        { ";?", ApplyResult::Ok, "abc", "\x1b]52;s0;YWJj\x1b\\" },
        { "c;?", ApplyResult::Ok, "abc", "\x1b]52;c;YWJj\x1b\\" },
    };
    for (auto const& c: permitted)
    {
        Fixture f(clipboardSettings(true, true));
        f.events.clipboard = "abc";
        EXPECT_EQ(c.result, f.screen().setOrQueryClipboard(c.payload)) << c.payload;
        EXPECT_EQ(c.clipboard, f.events.clipboard) << c.payload;
        EXPECT_EQ(c.reply, f.output()) << c.payload;
    }

    // A refused request is still well formed, so it returns Ok, but the clipboard stays as it is
    // and the application gets no reply at all.
    Fixture f(clipboardSettings(false, false));
    f.events.clipboard = "abc";
    EXPECT_EQ(ApplyResult::Ok, f.screen().setOrQueryClipboard("c;aGk="));
    EXPECT_EQ(ApplyResult::Ok, f.screen().setOrQueryClipboard("c;?"));
    EXPECT_EQ("abc", f.events.clipboard);
    EXPECT_EQ("", f.output());
}

TEST(OscClipboard, Osc5522ReadsInSlicesAndReportsItsStatus)
{
    // The list of wanted types travels as Base64 of a space-separated string, and the reply is
    // taken at once so that each read is judged by itself.
    auto const read = [](Fixture& f, std::string_view mimes) {
        EXPECT_EQ(ApplyResult::Ok, f.screen().handleClipboardExtension("type=read;" + support::base64::encode(mimes)));
        return f.output();
    };
    auto const status = [](std::string_view type, std::string_view word) {
        return fmt::format("\x1b]5522;type={}:status={}\x1b\\", type, word);
    };
    auto const mime = support::base64::encode("text/plain");
    ASSERT_EQ("dGV4dC9wbGFpbg==", mime);

    Fixture f(clipboardSettings(true, false));
    f.events.clipboard = std::string(5000, 'x');
    auto const data = [&](std::string_view slice) {
        return fmt::format("\x1b]5522;type=read:status=DATA:mime={};{}\x1b\\", mime, support::base64::encode(slice));
    };
    // 5000 bytes are cut into 4096 and 904, each encoded on its own with its own padding, between
    // one OK and one DONE.
    auto const expected = status("read", "OK") + data(std::string(4096, 'x')) + data(std::string(904, 'x')) + status("read", "DONE");
    EXPECT_EQ(expected, read(f, "image/png text/plain"));
    // 4096 bytes make 1366 groups of up to three bytes, and 1366 times 4 is 5464 characters.
    EXPECT_EQ(5464u, support::base64::encode(std::string(4096, 'x')).size());
    EXPECT_EQ(status("read", "OK") + data(std::string(4096, 'x')) + data(std::string(904, 'x')) + status("read", "DONE"), read(f, ""));
    EXPECT_EQ(status("read", "ENOSYS"), read(f, "image/png"));
    // A dot asks which types are available: the answer names the type in a DATA packet without
    // content.
    EXPECT_EQ(status("read", "OK") + fmt::format("\x1b]5522;type=read:status=DATA:mime={};\x1b\\", mime) + status("read", "DONE"),
              read(f, "."));
    // An empty clipboard is no failure: OK and DONE follow each other with no DATA between them.
    f.events.clipboard.clear();
    EXPECT_EQ(status("read", "OK") + status("read", "DONE"), read(f, "text/plain"));
    // An unserved location is reported to the application by status and still returns Ok; only an
    // unknown request type is Invalid.
    EXPECT_EQ(ApplyResult::Ok, f.screen().handleClipboardExtension("type=read:loc=primary;"));
    EXPECT_EQ(status("read", "ENOSYS"), f.output());
    EXPECT_EQ(ApplyResult::Invalid, f.screen().handleClipboardExtension("type=bogus;"));

    // Without permission, not even the list of types.
    Fixture denied(clipboardSettings(false, false));
    EXPECT_EQ(status("read", "EPERM"), read(denied, "."));
    EXPECT_EQ(status("read", "EPERM"), read(denied, "text/plain"));
}

TEST(OscClipboard, Osc5522WritesCollectChunksUpToTheLimit)
{
    auto const status = [](std::string_view word) { return fmt::format("\x1b]5522;type=write:status={}\x1b\\", word); };
    auto const wdata = [](std::string_view bytes) { return "type=wdata:mime=dGV4dC9wbGFpbg==;" + support::base64::encode(bytes); };

    Fixture f(clipboardSettings(false, true));
    EXPECT_EQ(ApplyResult::Ok, f.screen().handleClipboardExtension("type=write;"));
    EXPECT_EQ(ApplyResult::Ok, f.screen().handleClipboardExtension(wdata("hello, ")));
    EXPECT_EQ(ApplyResult::Ok, f.screen().handleClipboardExtension(wdata("world")));
    // A wdata without type and content closes the write. The joined chunks are then on the host's
    // clipboard and DONE is sent, after which a further chunk has no write to belong to.
    EXPECT_EQ(ApplyResult::Ok, f.screen().handleClipboardExtension("type=wdata;"));
    EXPECT_EQ("hello, world", f.events.clipboard);
    EXPECT_EQ(status("DONE"), f.output());
    EXPECT_EQ(ApplyResult::Invalid, f.screen().handleClipboardExtension(wdata("late")));

    // Another type than text ends the write.
    f.screen().handleClipboardExtension("type=write;");
    f.screen().handleClipboardExtension("type=wdata:mime=" + support::base64::encode("image/png") + ";AAAA");
    EXPECT_EQ(status("ENOSYS"), f.output());
    EXPECT_FALSE(f.terminal->clipboardWriting());

    // 8 MiB at most: the chunk that would pass it ends the write with EIO.
    f.screen().handleClipboardExtension("type=write;");
    auto const chunk = std::string(1000000, 'z');
    auto chunks = 0;
    while (f.output().empty())
    {
        ASSERT_EQ(ApplyResult::Ok, f.screen().handleClipboardExtension(wdata(chunk)));
        ++chunks;
        ASSERT_LE(f.terminal->pendingClipboardWrite().size(), 0x800000u);
        if (!f.terminal->clipboardWriting())
            break;
    }
    // 0x800000 is 8388608, so eight chunks of 1000000 bytes fit and the ninth would pass the
    // limit. That ninth one still returns Ok, and the count includes it.
    EXPECT_EQ(0x800000 / 1000000 + 1, chunks);
    // The collected bytes are given back, not kept for the next write.
    EXPECT_LT(f.terminal->pendingClipboardWrite().capacity(), 64u);
    EXPECT_EQ(ApplyResult::Invalid, f.screen().handleClipboardExtension(wdata("x")));
    // Neither the write of another type nor the oversized one touched the clipboard, which keeps
    // the text of the last completed write.
    EXPECT_EQ("hello, world", f.events.clipboard);

    // Permission is checked when the write starts, so none is opened and the chunk that follows is
    // Invalid.
    Fixture denied(clipboardSettings(true, false));
    denied.screen().handleClipboardExtension("type=write;");
    EXPECT_EQ(status("EPERM"), denied.output());
    EXPECT_EQ(ApplyResult::Invalid, denied.screen().handleClipboardExtension(wdata("x")));
}

TEST(OscPointerShape, SetPushPopAndQuery)
{
    Fixture f;
    f.screen().setOrQueryPointerShape("pointer");
    // The prefix pushes the listed names in turn, skipping unknown ones, so the last valid name
    // becomes current. Without a prefix, as above, the name replaces the current entry.
    f.screen().setOrQueryPointerShape(">text,bogus,none");
    EXPECT_EQ((Calls { "pointer:pointer", "pointer:text", "pointer:none" }), f.events.take());
    EXPECT_EQ((std::vector<std::string> { "pointer", "text", "none" }), f.terminal->pointerShapes());
    // Each name gets one field in order: the special names give a shape, the others 1 if known and
    // 0 if not.
    f.screen().setOrQueryPointerShape("?__current__,pointer,bogus,__grabbed__,__default__");
    EXPECT_EQ("\x1b]22;none,1,0,text,text\x1b\\", f.output());

    // After an explicit set on the bottom entry, popping down to it announces it.
    f.screen().setOrQueryPointerShape("<");
    f.screen().setOrQueryPointerShape("<");
    // The third pop finds only the bottom entry, which stays and is announced again.
    f.screen().setOrQueryPointerShape("<");
    EXPECT_EQ((Calls { "pointer:text", "pointer:pointer", "pointer:pointer" }), f.events.take());

    // Without one, popping to the bottom entry resets to the host's default.
    f.screen().setOrQueryPointerShape("");
    f.screen().setOrQueryPointerShape(">pointer");
    f.screen().setOrQueryPointerShape("<");
    EXPECT_EQ((Calls { "pointer:", "pointer:pointer", "pointer:" }), f.events.take());

    for (int i = 0; i < 16; ++i)
        f.screen().setOrQueryPointerShape(">pointer");
    // When the stack is full at 16, an earlier entry gives way and the newest shape still becomes
    // current.
    f.screen().setOrQueryPointerShape(">none");
    EXPECT_EQ(16u, f.terminal->pointerShapes().size());
    EXPECT_EQ("none", f.terminal->currentPointerShape());
}

TEST(OscNotifications, NotificationsAndProgress)
{
    Fixture f;
    EXPECT_EQ(ApplyResult::Ok, f.screen().handleNotificationOrProgress("4;1;50"));
    EXPECT_EQ((ProgressState { 1, 50 }), f.terminal->progressState());
    EXPECT_EQ(ApplyResult::Invalid, f.screen().handleNotificationOrProgress("4;7"));
    EXPECT_EQ(ApplyResult::Invalid, f.screen().handleNotificationOrProgress(""));
    // Text that does not have the progress form is taken whole as the body of a notification with
    // a fixed title.
    EXPECT_EQ(ApplyResult::Ok, f.screen().handleNotificationOrProgress("Build done"));
    EXPECT_EQ(ApplyResult::Ok, f.screen().handleNotifyCommand("notify;T;B"));
    // The command needs exactly a title and a body; one field more or less is Unsupported.
    EXPECT_EQ(ApplyResult::Unsupported, f.screen().handleNotifyCommand("notify;T;B;C"));
    EXPECT_EQ(ApplyResult::Unsupported, f.screen().handleNotifyCommand("notify;T"));
    EXPECT_EQ(ApplyResult::Unsupported, f.screen().handleNotifyCommand("other;T;B"));
    // The rejected requests appear nowhere in this list, so they never reached the host.
    EXPECT_EQ((Calls { "progress:1,50", "notify:ConEmu|Build done", "notify:T|B" }), f.events.take());

    f.terminal->handleDesktopNotification("i=1;Hello");
    EXPECT_EQ((Calls { "show:Hello" }), f.events.take());
}

} // namespace
