/*
 * Compares rendered help with exact expected text, so a changed blank, line break or escape
 * sequence fails a test. The first two tests share one command tree and one plain text: the
 * coloured rendering must give the same layout once its colour escapes are stripped. Markers in
 * the coloured expectation are swapped for the default theme's sequences before comparing. The
 * stylizer, which puts colours and links into a string, is also called directly with short inputs.
 * The remaining tests build small trees of their own for links in synopses, option notation and
 * narrow widths.
 */
#include <core/cli/HelpText.h>
#include <core/tests/CliTestSupport.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace core::cli;
using namespace std::string_literals;
using core::cli::testing::withoutSgr;

namespace
{

// With colours and hyperlinks off, the result can be compared with a plain string literal. The
// style is returned by value, so a test may change its copy, as the Posix test does.
HelpDisplayStyle plainStyle()
{
    return HelpDisplayStyle { .colors = std::nullopt, .hyperlink = false };
}

// Mixes option shapes that the layout treats differently. "depth" has no placeholder, so INT comes
// from the type of its value; "path" is required and therefore has no brackets; "all" is a boolean
// and shows no value word; "exec" takes verbatim arguments. Entries are printed in the order given
// here, so reordering them means changing ToolHelp and the coloured text too.
Command toolTree()
{
    return Command {
        .name = "tool",
        .helpText = "Does things.",
        .children = {
            Command {
                .name = "list",
                .helpText = "Lists the entries of a directory, one per line.",
                .options = {
                    Option { .name = "depth", .value = std::int32_t { 2 }, .helpText = "How deep to descend." },
                    Option { .name = "path",
                             .value = ""s,
                             .helpText = "Directory to list.",
                             .placeholder = "DIR",
                             .presence = Presence::Required },
                    Option { .name = "all", .value = true, .helpText = "Also lists hidden entries." },
                },
            },
            Command {
                .name = "exec",
                .helpText = "Runs a program.",
                .verbatim = Verbatim { .placeholder = "ARGS", .helpText = "Program and its arguments." },
            },
        },
    };
}

// At width 48 the "list" description breaks after "one": 8 columns of indent plus 37 characters
// make 45, and " per" would reach 49. The continuation is indented one column deeper than the
// first line. Option texts start after 25 columns (12 of indent, 11 for "[depth INT]", 2 blanks)
// and continue in that same column. "[default: 2]" moves to its own line because "How deep to
// descend." already ends at column 45.
constexpr auto ToolHelp = std::string_view { R"(Does things.

  Usage:

    tool list [depth INT] path DIR [all]
    tool exec [ARGS]

  Detailed description:

    tool list
        Lists the entries of a directory, one
         per line.

        Options:

            [depth INT]  How deep to descend.
                         [default: 2]
            path DIR     Directory to list.
            [all]        Also lists hidden
                         entries.
                         [default: true]

    tool exec
        Runs a program.

        Options:

            [ARGS]  Program and its arguments.

)" };

// Expected texts spell the theme's sequences as <Element> and the reset as <>.
std::string withTheme(std::string text)
{
    // Reading the sequences from the theme itself keeps the expectations valid when a default
    // colour changes.
    auto const theme = defaultHelpColors();
    // The empty HelpElement beside "<>" only fills the pair: the loop recognises the reset by its
    // name and does not look that element up in the theme.
    auto const names = std::vector<std::pair<std::string, HelpElement>> {
        { "<Header>", HelpElement::Header },         { "<Braces>", HelpElement::Braces },
        { "<Dash>", HelpElement::OptionDash },       { "<Name>", HelpElement::OptionName },
        { "<Equal>", HelpElement::OptionEqual },     { "<Value>", HelpElement::OptionValue },
        { "<Implicit>", HelpElement::ImplicitCommand }, { "<Verbatim>", HelpElement::VerbatimPlaceholder },
        { "<Text>", HelpElement::HelpText },         { "<>", HelpElement {} },
    };
    for (auto const& [name, element]: names)
    {
        auto const replacement = name == "<>" ? "\x1b[m"s : theme.at(element);
        // The search resumes behind the inserted sequence, so replaced text is not scanned again.
        // A marker that does not occur gives npos at once and leaves the text alone.
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + replacement.size()))
            text.replace(at, name.size(), replacement);
    }
    return text;
}

} // namespace

TEST(CliHelpText, WorkedExampleAtWidth48)
{
    EXPECT_EQ(helpText(toolTree(), plainStyle(), 48), ToolHelp);
}

// Beyond the layout, this fixes where colour spans begin and end. Brackets, names and values each
// get their own span, and a wrapped description keeps one span across its line break. The parent
// path is coloured in the detailed headings but stays plain in the usage lines.
TEST(CliHelpText, WorkedExampleInColour)
{
    auto const expected = withTheme(R"(<Text>Does things.<>

  <Header>Usage:<>

    tool list <Braces>[<><Name>depth<> <Value>INT<><Braces>]<> <Name>path<> <Value>DIR<> <Braces>[<><Name>all<><Braces>]<>
    tool exec <Braces>[<><Verbatim>ARGS<><Braces>]<>

  <Header>Detailed description:<>

    <Value>tool<> list
        <Text>Lists the entries of a directory, one
         per line.<>

        <Header>Options:<>

            <Braces>[<><Name>depth<> <Value>INT<><Braces>]<>  <Text>How deep to descend.<>
                         <Braces>[<>default: <Value>2<><Braces>]<>
            <Name>path<> <Value>DIR<>     <Text>Directory to list.<>
            <Braces>[<><Name>all<><Braces>]<>        <Text>Also lists hidden
                         entries.<>
                         <Braces>[<>default: <Value>true<><Braces>]<>

    <Value>tool<> exec
        <Text>Runs a program.<>

        <Header>Options:<>

            <Braces>[<><Verbatim>ARGS<><Braces>]<>  <Text>Program and its arguments.<>

)");
    // A default-constructed style has colours switched on, which is why no theme is passed here.
    auto const coloured = helpText(toolTree(), HelpDisplayStyle {}, 48);
    EXPECT_EQ(coloured, expected);
    EXPECT_EQ(withoutSgr(coloured), ToolHelp); // escapes never count as columns
}

// Runs the same texts through a stylizer with links and one without, then checks one that has
// links but no colours.
TEST(CliHelpText, StylizerLinksWebAddresses)
{
    // The readable "<c>" stands in for a real colour sequence. Only HelpText gets an entry, so
    // Header can serve below as the element without a colour.
    auto const colours = HelpColors { { HelpElement::HelpText, "<c>" } };
    auto const linked = stylizer(HelpDisplayStyle { .colors = colours });
    auto const unlinked = stylizer(HelpDisplayStyle { .colors = colours, .hyperlink = false });
    auto const bare = stylizer(HelpDisplayStyle { .colors = std::nullopt });
    // Builds the terminal hyperlink form (OSC 8): the opening sequence carries the address, the
    // visible label follows, and a sequence with an empty address closes the link.
    auto const link = [](std::string_view url) {
        return fmt::format("\x1b]8;;{}\x1b\\{}\x1b]8;;\x1b\\", url, url);
    };
    auto const cases = std::vector<std::pair<std::string, std::string>> {
        { "see https://x.org/a?b now", "<c>see \x1b[m" + link("https://x.org/a?b") + "<c> now\x1b[m" },
        { "https://x.org", "<c>\x1b[m" + link("https://x.org") + "<c>\x1b[m" },
        { "a+http://h b ftp://g", "<c>a+\x1b[m" + link("http://h") + "<c> b \x1b[m" + link("ftp://g") + "<c>\x1b[m" },
        { "1://x", "<c>1\x1b[m" + link("://x") + "<c>\x1b[m" }, // no letters before: the link starts at "://"
        { "://x.org y", "<c>://x.org y\x1b[m" }, // at index 0: not linked at all
        { "ab", "<c>ab\x1b[m" },
        { "", "<c>\x1b[m" },
        // A line break ends the address, as a blank does.
        { "go to http://h\n   next", "<c>go to \x1b[m" + link("http://h") + "<c>\n   next\x1b[m" },
    };
    for (auto const& [text, expected]: cases)
    {
        EXPECT_EQ(linked(text, HelpElement::HelpText), expected) << text;
        // With links off, the whole text must stay in a single colour span, address included.
        EXPECT_EQ(unlinked(text, HelpElement::HelpText), "<c>" + text + "\x1b[m") << text;
    }
    EXPECT_EQ(linked("x", HelpElement::Header), "x"); // an element without colour gets no reset
    EXPECT_EQ(bare("a http://h", HelpElement::HelpText), "a " + link("http://h"));
}

TEST(CliHelpText, SynopsesAlwaysLinkWhileDescriptionsFollowTheStyle)
{
    auto const tree = Command {
        .name = "t",
        .helpText = "Root http://r",
        .children = { Command { .name = "c",
                                .helpText = "Child.",
                                .options = { Option { .name = "url",
                                                      .value = ""s,
                                                      .helpText = "An http://u address.",
                                                      .placeholder = "s://x" } } } },
    };
    auto const text = helpText(tree, plainStyle(), 80);
    // The placeholder is linked although plainStyle() turns hyperlinks off.
    EXPECT_NE(text.find("\x1b]8;;s://x\x1b\\"), std::string::npos);
    EXPECT_EQ(text.find("\x1b]8;;http://"), std::string::npos);
    // Colour sequences start with ESC and "[", links with ESC and "]", so this rules out colours
    // without tripping over the link found above.
    EXPECT_EQ(text.find("\x1b["), std::string::npos);
}

// Covers short and long names, the "=" before a value word, and a boolean, which shows no value
// word. The required "n" has no brackets and prints no default for its 0, and the empty default of
// "name" is not printed either. The double 0.5 appears with six decimals. Descriptions start after
// 34 columns: 12 of indent, 20 for "[--name=PLACEHOLDER]" and 2 blanks.
TEST(CliHelpText, PosixOptionStyle)
{
    auto const tree = Command {
        .name = "t",
        .helpText = "T.",
        .children = { Command {
            .name = "c",
            .helpText = "C.",
            .options = {
                Option { .shortName = 'n', .name = "n", .value = std::int32_t { 0 }, .helpText = "N.", .presence = Presence::Required },
                Option { .name = "name", .value = ""s, .helpText = "Name.", .placeholder = "PLACEHOLDER" },
                Option { .shortName = 'q', .name = "quiet", .value = false, .helpText = "Quiet." },
                Option { .name = "ratio", .value = 0.5, .helpText = "Ratio." },
                Option { .name = "max", .value = std::uint32_t { 9 }, .helpText = "Max." },
            },
        } },
    };
    auto style = plainStyle();
    style.optionStyle = OptionStyle::Posix;
    EXPECT_EQ(helpText(tree, style, 80), R"(T.

  Usage:

    t c -n, --n=INT [--name=PLACEHOLDER] [-q, --quiet] [--ratio=FLOAT] [--max=UINT]

  Detailed description:

    t c
        C.

        Options:

            -n, --n=INT           N.
            [--name=PLACEHOLDER]  Name.
            [-q, --quiet]         Quiet. [default: false]
            [--ratio=FLOAT]       Ratio. [default: 0.500000]
            [--max=UINT]          Max. [default: 9]

)");
}

// Uses width 40 to force each kind of break. The implicit command "go" is also shown in brackets,
// both in its synopsis and in its heading.
TEST(CliHelpText, NarrowWidthWrapsSynopsesAndDescriptions)
{
    auto const tree = Command {
        .name = "t",
        .helpText = "Root text is never wrapped, however long it is.",
        .children = {
            Command {
                .name = "go",
                .helpText = "Abcdefghijklmnopqrstuvwxyz0123456789 ok",
                .options = {
                    Option { .name = "alpha", .value = ""s, .helpText = "A." },
                    Option { .name = "beta", .value = ""s, .helpText = "B.", .placeholder = "B" },
                    Option { .name = "delta-delta", .value = ""s, .helpText = "D." },
                    Option { .name = "gamma", .value = true, .helpText = "G.", .presence = Presence::Required },
                },
                .select = CommandSelect::Implicit,
                .verbatim = Verbatim { .placeholder = "REST", .helpText = "R." },
            },
            Command { .name = "nl", .helpText = "One two\n\n  three\n" },
        },
    };
    // A synopsis that does not fit moves to a new line indented to the first option's column and
    // leaves its blank behind; a word longer than the line is cut hard; line feeds in a
    // description always break (runs of them collapse, leading blanks stay).
    auto const expected = "Root text is never wrapped, however long it is.\n"
                          "\n"
                          "  Usage:\n"
                          "\n"
                          "    t [go] [alpha STRING] [beta B] \n"
                          "           [delta-delta STRING] gamma\n"
                          "           [REST]\n"
                          "    t nl\n"
                          "\n"
                          "  Detailed description:\n"
                          "\n"
                          "    t [go]\n"
                          "        Abcdefghijklmnopqrstuvwxyz012345\n"
                          "         6789 ok\n"
                          "\n"
                          "        Options:\n"
                          "\n"
                          "            [alpha STRING]        A.\n"
                          "            [beta B]              B.\n"
                          "            [delta-delta STRING]  D.\n"
                          "            gamma                 G.\n"
                          "                                  [default: true]\n"
                          "            [REST]                R.\n"
                          "\n"
                          "    t nl\n"
                          "        One two\n"
                          "           three\n"
                          "         \n"
                          "\n"s;
    // The long word is cut after 32 characters because 8 columns of indent leave exactly that
    // many. "three" is preceded by 11 blanks: 9 of continuation indent and its own 2. The line
    // feed ending that description leaves a line holding only the indent. "[default: true]" is not
    // cut: it starts after 34 columns and runs to 49.
    EXPECT_EQ(helpText(tree, plainStyle(), 40), expected);
}
