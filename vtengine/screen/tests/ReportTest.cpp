// Every reply the screen sends, byte for byte: one table of request bytes through the real parser
// and the bytes queued for the child, in 7-bit and 8-bit form; then the mode reports of every mode,
// and the diagnostics of refused requests.

#include "ScreenTestSupport.h"

#include <vtengine/screen/SimpleStringCollector.h>

#include <core/log/ScopedCapture.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

using namespace vtengine;

namespace
{

// Feeds request bytes to a terminal and compares everything it queues for the child with the
// expected reply. A table row first passes through terminalFor, which builds a fresh terminal,
// brings it to the row's starting state and throws away what that produced; the two parameterised
// tests then send the request, one with 7-bit and one with 8-bit controls. Queued output stays in
// the terminal until it is taken, so it has to be emptied before the request for the comparison to
// be exact. The separate tests cover a capability request cut by the collector, the DEC mode
// reports and the stacks of saved modes.
struct ReportCase
{
    // Also the source of the test's name: caseName turns it into an identifier, so two rows must
    // still differ once their punctuation and spaces have become underscores.
    std::string_view name;
    // The views point into string literals, which outlive the tests. A literal is split, as in
    // "\x1b" "c", where the next character is a hexadecimal digit and would otherwise be read as
    // part of the \x escape.
    std::string_view request;
    // The whole output expected after the request, replies joined in order when there are several.
    // An empty reply means the terminal must stay silent, not that its answer is ignored.
    std::string_view reply;
    // Bytes sent before the request, their replies dropped.
    std::string_view setup = {};
    // The conformance level set on the finished terminal. The model comes from
    // Settings::terminalId instead, so "DA1 at VT420" still opens with 65, while "DA1 of a VT420"
    // changes both and opens with 64.
    VTType level = VTType::VT525;
    std::function<void(Settings&)> configure = {};
    // Runs on the built terminal, after the level is set and before the setup bytes, for state
    // that the rows give through calls instead of bytes: titles and the cell size in pixels.
    std::function<void(Terminal&)> prepare = {};
    // The reply with 8-bit controls on, when it says more than its 7-bit form in C1 controls.
    std::optional<std::string_view> eightBitReply = {};
};

// Order matters here: configure, construction, level, prepare, setup bytes, then the queue is
// emptied. The caller owns the terminal and gets it with no output pending, so whatever it takes
// next answers its own bytes.
std::unique_ptr<Terminal> terminalFor(ReportCase const& row)
{
    auto settings = Settings {};
    settings.smoothScrollDelay = 0;
    if (row.configure)
        row.configure(settings);
    auto terminal = test::makeTerminal(std::move(settings));
    terminal->setTerminalId(row.level);
    if (row.prepare)
        row.prepare(*terminal);
    // Setup bytes can answer too: \x1b[?1;3;16S, the setup of "colour registers reset", queues
    // \x1b[?1;0;16S. Taking the output right after keeps such a reply out of the comparison.
    terminal->writeToScreen(row.setup);
    (void) terminal->takePendingOutput();
    return terminal;
}

// The reply with every 7-bit introducer ESC 0x40-0x5F as its C1 byte.
std::string eightBitForm(std::string_view text)
{
    // One pass over the bytes folds each pair it finds; all other bytes, a BEL terminator
    // included, are copied. \x1b[0n becomes \x9b followed by 0n.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // The cast keeps a byte from 0x80 up from turning negative where char is signed. Past the
        // end the value is 0, which fails the range test, so a final ESC is copied as it is.
        auto const next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (text[i] == '\x1b' && next >= 0x40 && next <= 0x5F)
        {
            // The C1 byte lies 0x40 above the second byte of the pair: [ is 0x5B and gives 0x9B, P
            // is 0x50 and gives 0x90, the backslash is 0x5C and gives 0x9C.
            out += static_cast<char>(next + 0x40);
            // Skips the second byte, which the C1 byte already stands for; otherwise \x1b[ would
            // come out as \x9b[.
            ++i;
        }
        else
            out += text[i];
    }
    return out;
}

// Width 10, height 20. On the page of 25 lines and 80 columns this makes 800 by 500 pixels, which
// the window reports give height first, as 4;500;800, and the Sixel geometry width first, as
// 2;0;800;500.
auto const withCellSize = [](Terminal& terminal) { terminal.setCellPixelSize(ImageSize { 10, 20 }); };

// Page 25 x 80, VT525 unless a row says otherwise.
std::vector<ReportCase> const& reportCases()
{
    // Values in a row are given in member order, so {} fills the places before a later one.
    // Checksums follow from the cell contents: a bold A is 0x41 plus 0x80, or 00C1, and negating
    // that in 16 bits gives FF3F. With bold, underline, blink, inverse, invisible and protected
    // on, the attributes together add 0xFC, and 0x41 + 0xFC is 013D. Capability names and values
    // travel as hexadecimal pairs: 636F is co, and 3830 is its value 80.
    static auto const cases = std::vector<ReportCase> {
        // Device status and cursor position.
        { "operating status", "\x1b[5n", "\x1b[0n" },
        { "cursor position", "\x1b[7;12H\x1b[6n", "\x1b[7;12R" },
        { "cursor position in origin mode counts from the margins", "\x1b[3;3H\x1b[6n", "\x1b[3;3R",
          "\x1b[?69h\x1b[5;20r\x1b[10;40s\x1b[?6h" },
        { "cursor position after origin mode is left is absolute", "\x1b[?6l\x1b[7;12H\x1b[6n", "\x1b[7;12R",
          "\x1b[?69h\x1b[5;20r\x1b[10;40s\x1b[?6h" },
        { "extended cursor position names the page", "\x1b[2;3H\x1b[?6n", "\x1b[?2;3;1R" },
        { "extended cursor position on the third page", "\x1b[3 P\x1b[2;3H\x1b[?6n", "\x1b[?2;3;3R" },
        { "extended cursor position in origin mode", "\x1b[3;3H\x1b[?6n", "\x1b[?3;3;1R",
          "\x1b[?69h\x1b[5;20r\x1b[10;40s\x1b[?6h" },
        { "macro space of an empty store", "\x1b[?62n", "\x1b[384*{", {}, VTType::VT420 },
        { "memory checksum of an empty store", "\x1b[?63;7n", "\x1bP7!~0000\x1b\\" },
        { "memory checksum without an id", "\x1b[?63n", "\x1bP0!~0000\x1b\\" },
        { "colour scheme of a light foreground is dark", "\x1b[?996n", "\x1b[?997;1n" },
        { "colour scheme of a dark foreground is light", "\x1b[?996n", "\x1b[?997;2n", {}, VTType::VT525,
          [](Settings& settings) { settings.colorPalette.defaultForeground = RGBColor(100, 100, 100); } },
        { "printer status", "\x1b[?15n", "\x1b[?13n" },
        { "user-defined keys status", "\x1b[?25n", "\x1b[?20n" },
        { "keyboard status", "\x1b[?26n", "\x1b[?27;0;0;5n" },
        { "locator status", "\x1b[?53n", "\x1b[?50n" },
        { "locator status, DEC form", "\x1b[?55n", "\x1b[?50n" },
        { "locator type", "\x1b[?56n", "\x1b[?57;0n" },
        { "data integrity", "\x1b[?75n", "\x1b[?70n" },
        { "multiple sessions", "\x1b[?85n", "\x1b[?83n" },

        // Device attributes by conformance level (the model stays a VT525) and by model.
        { "DA1 at VT525", "\x1b[c", "\x1b[?65;1;3;4;7;9;18;21;22;29;52;90;314c" },
        { "DA1 with an explicit 0", "\x1b[0c", "\x1b[?65;1;3;4;7;9;18;21;22;29;52;90;314c" },
        { "DA1 without the image protocol", "\x1b[c", "\x1b[?65;1;3;4;7;9;18;21;22;29;52;314c", {}, VTType::VT525,
          [](Settings& settings) { settings.imageMessageProtocol = false; } },
        { "DA1 at VT420", "\x1b[c", "\x1b[?65;1;3;4;6;7;8;9;15;18;21;22;29;32;52;90;314c", {}, VTType::VT420 },
        { "DA1 at VT320", "\x1b[c", "\x1b[?65;1;3;4;6;7;8;9;15;18;21;22;28;29;32;52;90;314c", {}, VTType::VT320 },
        { "DA1 at VT220", "\x1b[c", "\x1b[?65;1;3;4;6;7;8;9;11;15;18;21;22;28;29;32;52;90;314c", {}, VTType::VT220 },
        { "DA1 of a VT100", "\x1b[c", "\x1b[?1;1;3;4;6;7;8;9;11;15;18;21;22;28;29;32;52;90;314c", {}, VTType::VT100,
          [](Settings& settings) { settings.terminalId = VTType::VT100; } },
        { "DA1 of a VT420", "\x1b[c", "\x1b[?64;1;3;4;6;7;8;9;15;18;21;22;29;32;52;90;314c", {}, VTType::VT420,
          [](Settings& settings) { settings.terminalId = VTType::VT420; } },
        { "DA1 of a VT340", "\x1b[c", "\x1b[?63;1;3;4;6;7;8;9;15;18;21;22;28;29;32;52;90;314c", {}, VTType::VT340,
          [](Settings& settings) { settings.terminalId = VTType::VT340; } },
        { "DA1 of a VT240", "\x1b[c", "\x1b[?62;1;3;4;6;7;8;9;11;15;18;21;22;28;29;32;52;90;314c", {}, VTType::VT240,
          [](Settings& settings) { settings.terminalId = VTType::VT240; } },
        { "DECID answers as DA1", "\x1b" "Z", "\x1b[?65;1;3;4;7;9;18;21;22;29;52;90;314c" },
        { "DA2 of a VT525", "\x1b[>c", "\x1b[>65;800;0c" },
        { "DA2 keeps the model at a lower level", "\x1b[>c", "\x1b[>65;800;0c", {}, VTType::VT220 },
        { "DA2 of a VT420", "\x1b[>c", "\x1b[>41;800;0c", {}, VTType::VT420,
          [](Settings& settings) { settings.terminalId = VTType::VT420; } },
        { "DA3", "\x1b[=c", "\x1bP!|C0000000\x1b\\" },
        { "VT52 identify", "\x1bZ", "\x1b/Z", "\x1b[?2l" },
        { "version", "\x1b[>q", "\x1bP>|velmark 0.8.0.9335\x1b\\" },
        { "terminal parameters, unsolicited", "\x1b[x", "\x1b[2;1;1;128;128;1;0x" },
        { "terminal parameters, solicited", "\x1b[1x", "\x1b[3;1;1;128;128;1;0x" },
        { "terminal parameters of an unknown kind", "\x1b[2x", "" },
        { "keyboard flags at start", "\x1b[?u", "\x1b[?0u" },
        { "keyboard flags after a push", "\x1b[>5u\x1b[?u", "\x1b[?5u" },
        { "keyboard flags after an edit", "\x1b[>5u\x1b[=4;3u\x1b[?u", "\x1b[?1u" },
        { "capability list", "\x1b]1337;Capabilities\x1b\\", "\x1b]1337;Capabilities=T2CwLrMSc7UUw17Ts3BFGsGoSyHNoSx\x07" },
        { "capability list only for the exact word", "\x1b]1337;capabilities\x1b\\", "" },

        // ANSI mode reports; DEC modes are reported by ModeReports below.
        { "keyboard action mode reset", "\x1b[2$p", "\x1b[2;2$y" },
        { "insert mode set", "\x1b[4h\x1b[4$p", "\x1b[4;1$y" },
        { "send/receive mode set at start", "\x1b[12$p", "\x1b[12;1$y" },
        { "automatic new line reset", "\x1b[20$p", "\x1b[20;2$y" },
        { "automatic new line set", "\x1b[20h\x1b[20$p", "\x1b[20;1$y" },
        { "permanently reset ANSI mode", "\x1b[5$p", "\x1b[5;4$y" },
        { "unknown ANSI mode", "\x1b[3$p", "\x1b[3;0$y" },
        { "permanently reset DEC mode", "\x1b[?60$p", "\x1b[?60;4$y" },
        { "unknown DEC mode", "\x1b[?9999$p", "\x1b[?9999;0$y" },
        { "a mode beyond the level is not recognised", "\x1b[?69$p", "\x1b[?69;0$y", {}, VTType::VT320 },
        { "left/right margin mode at VT420", "\x1b[?69h\x1b[?69$p", "\x1b[?69;1$y", {}, VTType::VT420 },
        { "mode 95 beyond the level", "\x1b[?95h\x1b[?95$p", "\x1b[?95;0$y", {}, VTType::VT420 },
        { "mode 95 at VT510", "\x1b[?95h\x1b[?95$p", "\x1b[?95;1$y", {}, VTType::VT510 },
        { "a mode request with two modes is refused", "\x1b[?1;2$p", "" },

        // Status strings.
        { "status string SGR", "\x1bP$qm\x1b\\", "\x1bP1$r0;1;4m\x1b\\", "\x1b[1;4m" },
        { "status string SGR with colours", "\x1bP$qm\x1b\\", "\x1bP1$r0;31;48;5;100m\x1b\\", "\x1b[31;48;5;100m" },
        { .name = "status string DECSCL",
          .request = "\x1bP$q\"p\x1b\\",
          .reply = "\x1bP1$r65;1\"p\x1b\\",
          .eightBitReply = "\x90" "1$r65;0\"p\x9c" },
        { .name = "status string DECSCL at VT420",
          .request = "\x1bP$q\"p\x1b\\",
          .reply = "\x1bP1$r64;1\"p\x1b\\",
          .level = VTType::VT420,
          .eightBitReply = "\x90" "1$r64;0\"p\x9c" },
        { "status string DECSCUSR at start", "\x1bP$q q\x1b\\", "\x1bP1$r2 q\x1b\\" },
        { "status string DECSCUSR steady underscore", "\x1bP$q q\x1b\\", "\x1bP1$r4 q\x1b\\", "\x1b[4 q" },
        { "status string DECSCUSR blinking bar", "\x1bP$q q\x1b\\", "\x1bP1$r5 q\x1b\\", "\x1b[5 q" },
        { "status string DECSCA", "\x1bP$q\"q\x1b\\", "\x1bP1$r1\"q\x1b\\", "\x1b[1\"q" },
        { "status string DECSCA unprotected", "\x1bP$q\"q\x1b\\", "\x1bP1$r2\"q\x1b\\" },
        { "status string DECSACE", "\x1bP$q*x\x1b\\", "\x1bP1$r0*x\x1b\\", "\x1b[0*x" },
        { "status string DECSACE rectangle", "\x1bP$q*x\x1b\\", "\x1bP1$r2*x\x1b\\" },
        { "status string DECELF", "\x1bP$q+q\x1b\\", "\x1bP1$r3+q\x1b\\", "\x1b[3+q" },
        { "status string DECLFKC", "\x1bP$q*}\x1b\\", "\x1bP1$r0*}\x1b\\" },
        { "status string DECSMKR", "\x1bP$q+r\x1b\\", "\x1bP1$r2+r\x1b\\", "\x1b[2+r" },
        { "status string DECSTBM", "\x1bP$qr\x1b\\", "\x1bP1$r5;20r\x1b\\", "\x1b[5;20r" },
        { "status string DECSTBM of the whole page", "\x1bP$qr\x1b\\", "\x1bP1$r1;25r\x1b\\" },
        { "status string DECSLRM", "\x1bP$qs\x1b\\", "\x1bP1$r3;40s\x1b\\", "\x1b[?69h\x1b[3;40s" },
        { "status string DECSLPP", "\x1bP$qt\x1b\\", "\x1bP1$r25t\x1b\\" },
        { "status string DECSLPP below 24 lines", "\x1bP$qt\x1b\\", "\x1bP0$r\x1b\\", {}, VTType::VT525,
          [](Settings& settings) { settings.pageSize.lines = LineCount(20); } },
        { "status string DECSCPP", "\x1bP$q$|\x1b\\", "\x1bP1$r80$|\x1b\\" },
        { "status string DECSNLS", "\x1bP$q*|\x1b\\", "\x1bP1$r25*|\x1b\\" },
        { "status string DECSASD", "\x1bP$q$}\x1b\\", "\x1bP1$r0$}\x1b\\" },
        { "status string DECSSDT", "\x1bP$q$~\x1b\\", "\x1bP1$r0$~\x1b\\" },
        { "status string of an unknown selector", "\x1bP$qxyz\x1b\\", "" },
        { "status string of a selector with more bytes", "\x1bP$qmm\x1b\\", "" },

        // Presentation state and the supplemental set.
        { "cursor information after a reset", "\x1b[1$w", "\x1bP1$u1;1;1;@;@;@;0;2;@;BBBB\x1b\\", "\x1b" "c" },
        { "cursor information with rendition, flags and sets", "\x1b[1$w", "\x1bP1$u1;80;1;K;A;H;1;3;D;B0A<\x1b\\",
          "\x1b[1;4;7m\x1b[1\"q\x1b)0\x1b.A\x1b+<\x0e\x1b|\x1b[1;80Hx" },
        { "cursor information in origin mode with a single shift pending", "\x1b[1$w",
          "\x1bP1$u5;1;1;@;@;C;0;2;@;BBBB\x1b\\", "\x1b[?6h\x1b[5;20r\x1bN" },
        { "tab stops by default", "\x1b[2$w", "\x1bP2$u9/17/25/33/41/49/57/65/73\x1b\\" },
        { "explicit tab stops", "\x1b[2$w", "\x1bP2$u1/5/30\x1b\\", "\x1b[3g\x1b[5G\x1bH\x1b[30G\x1bH\x1b[1G\x1bH" },
        { "an unknown presentation state", "\x1b[3$w", "" },
        { "user-preferred supplemental set", "\x1b[&u", "\x1bP0!u%5\x1b\\" },
        { "user-preferred supplemental set assigned a 96-character set", "\x1b[&u", "\x1bP1!uA\x1b\\", "\x1bP1!uA\x1b\\",
          VTType::VT320 },
        { "user-preferred supplemental set assigned an intermediate and a final", "\x1b[&u", "\x1bP0!u\"?\x1b\\",
          "\x1bP0!u\"?\x1b\\" },
        { "user-preferred supplemental set newer than the level in force", "\x1b[&u", "\x1bP0!u%5\x1b\\",
          "\x1bP1!uB\x1b\\", VTType::VT420 },
        { "user-preferred supplemental set of an unknown designator or size", "\x1b[&u", "\x1bP0!u%5\x1b\\",
          "\x1bP0!uZ\x1b\\\x1bP1!u>\x1b\\\x1bP0!u%55\x1b\\" },

        // Rectangle checksums: mask 0 negates and skips empty cells.
        { "checksum of an empty page", "\x1b[1;1;1;1;25;80*y", "\x1bP1!~0000\x1b\\" },
        { "checksum of a bold letter", "\x1b[5;1;1;1;1;1*y", "\x1bP5!~FF3F\x1b\\", "\x1b[1mA" },
        { "checksum of a bold letter, not negated", "\x1b[5;1;1;1;1;1*y", "\x1bP5!~00C1\x1b\\", "\x1b[1#y\x1b[1mA" },
        { "checksum without attributes", "\x1b[1;1;1;1;1;1*y", "\x1bP1!~0041\x1b\\", "\x1b[3#y\x1b[1;4;5;7;8mA" },
        { "checksum of every attribute weight", "\x1b[1;1;1;1;1;1*y", "\x1bP1!~013D\x1b\\",
          "\x1b[1#y\x1b[1;4;5;7;8m\x1b[1\"qA" },
        { "checksum counting unwritten cells as blanks", "\x1b[1;1;1;1;1;3*y", "\x1bP1!~0061\x1b\\", "\x1b[9#y\x1b[1;2HA" },
        { "checksum counting every blank", "\x1b[1;1;1;1;1;3*y", "\x1bP1!~0081\x1b\\", "\x1b[5#yA" },
        { "checksum of esctest's flags", "\x1b[1;1;1;1;1;1*y", "\x1bP1!~FFE0\x1b\\", "\x1b[10#y" },
        { "checksum of a letter under esctest's flags", "\x1b[1;1;1;1;1;1*y", "\x1bP1!~FFBF\x1b\\", "\x1b[10#yA" },
        { "checksum of a wide character", "\x1b[1;1;1;1;1;2*y", "\x1bP1!~001B\x1b\\", "\x1b[1#y\xe4\xb8\x80" },
        { "checksum of a wide character's code point", "\x1b[1;1;1;1;1;2*y", "\x1bP1!~4E00\x1b\\",
          "\x1b[17#y\xe4\xb8\x80" },
        { "checksum of a wide character with its continuation as a blank", "\x1b[1;1;1;1;1;2*y", "\x1bP1!~003B\x1b\\",
          "\x1b[13#y\xe4\xb8\x80" },
        { "checksum of a cluster counts the extra code points in the full sum", "\x1b[1;1;1;1;1;1*y",
          "\x1bP1!~0366\x1b\\", "\x1b[5#ye\xcc\x81" },
        { "checksum of a cluster without blanks counts only the first", "\x1b[1;1;1;1;1;1*y", "\x1bP1!~0065\x1b\\",
          "\x1b[1#ye\xcc\x81" },
        { "checksum of a Latin-1 letter", "\x1b[1;1;1;1;1;1*y", "\x1bP1!~0069\x1b\\", "\x1b[1#y\xc3\xa9" },
        // DECERA and DECSERA leave spaces, which count as written text; ED leaves empty cells, which
        // count nothing here. esctest expects the empty cells of ED after both, so it lists them.
        { "checksum of cells erased by DECERA and DECSERA counts their spaces", "\x1b[1;1;1;1;1;3*y",
          "\x1bP1!~00A2\x1b\\", "\x1b[3#yabc\x1b[1;1;1;1$z\x1b[1;3;1;3${" },
        { "checksum of a line erased by ED counts nothing", "\x1b[1;1;1;1;1;3*y", "\x1bP1!~0000\x1b\\",
          "\x1b[3#yabc\x1b[2J" },
        { "checksum in origin mode counts from the margins", "\x1b[1;1;1;5;1;5*y", "\x1bP1!~0042\x1b\\",
          "\x1b[1#y\x1b[3;5HB\x1b[3;10r\x1b[?6h" },

        // Capabilities by name.
        { "capability by name", "\x1bP+q636F\x1b\\", "\x1bP1+r636F=3830\x1b\\" },
        { "capability co whatever the page width", "\x1bP+q636F\x1b\\", "\x1bP1+r636F=3830\x1b\\", {}, VTType::VT525,
          [](Settings& settings) { settings.pageSize.columns = ColumnCount(132); } },
        { "two capabilities", "\x1bP+q636F;6C69\x1b\\", "\x1bP1+r636F=3830\x1b\\\x1bP1+r6C69=3234\x1b\\" },
        { "an unknown capability", "\x1bP+q787878\x1b\\", "\x1bP0+r\x1b\\" },
        { "a piece of odd length is skipped", "\x1bP+q6;636F\x1b\\", "\x1bP1+r636F=3830\x1b\\" },
        { "a piece with a non-hexadecimal digit is skipped", "\x1bP+q6G\x1b\\", "" },

        // Window reports.
        { "text area in pixels", "\x1b[14t", "\x1b[4;500;800t", {}, VTType::VT525, {}, withCellSize },
        { "text area in pixels, the window form", "\x1b[14;2t", "\x1b[4;500;800t", {}, VTType::VT525, {}, withCellSize },
        { "screen in pixels while unknown", "\x1b[15t", "\x1b[5;500;800t", {}, VTType::VT525, {}, withCellSize },
        { "cell size in pixels", "\x1b[16t", "\x1b[6;20;10t", {}, VTType::VT525, {}, withCellSize },
        { "text area in cells", "\x1b[18t", "\x1b[8;25;80t" },
        { "screen in cells", "\x1b[19t", "\x1b[9;25;80t" },
        { "window state", "\x1b[11t", "\x1b[1t" },
        { "window state when iconified", "\x1b[2t\x1b[11t", "\x1b[2t" },
        { "window position", "\x1b[3;40;50t\x1b[13t", "\x1b[3;40;50t" },
        { "icon name", "\x1b[20t", "\x1b]Lshell\x1b\\", {}, VTType::VT525, {},
          [](Terminal& terminal) { terminal.setWindowIconName("shell"); } },
        { "window title", "\x1b[21t", "\x1b]ltitle\x1b\\", {}, VTType::VT525, {},
          [](Terminal& terminal) { terminal.setWindowTitle("title"); } },
        { "window title without its control bytes", "\x1b[21t", "\x1b]la[6nb\x1b\\", {}, VTType::VT525, {},
          [](Terminal& terminal) { terminal.setWindowTitle("a\x1b[6n\x07\nb"); } },
        { "window title with control bytes in hexadecimal", "\x1b[>1t\x1b[21t", "\x1b]l1b07\x1b\\", {}, VTType::VT525, {},
          [](Terminal& terminal) { terminal.setWindowTitle("\x1b\x07"); } },
        { "window title in hexadecimal", "\x1b[>1t\x1b[21t", "\x1b]l415a\x1b\\", {}, VTType::VT525, {},
          [](Terminal& terminal) { terminal.setWindowTitle("AZ"); } },
        { "window title as it is after the title modes are cleared", "\x1b[>1t\x1b[>T\x1b[21t", "\x1b]lAZ\x1b\\", {},
          VTType::VT525, {}, [](Terminal& terminal) { terminal.setWindowTitle("AZ"); } },
        { "displayed extent", "\x1b[\"v", "\x1b[25;80;1;1;1\"w" },

        // Graphics attributes.
        { "colour registers", "\x1b[?1;1S", "\x1b[?1;0;256S" },
        { "colour registers set beyond the maximum answer the number in force", "\x1b[?1;3;4096S\x1b[?1;1S",
          "\x1b[?1;0;256S\x1b[?1;0;256S" },
        { "colour registers set", "\x1b[?1;3;16S\x1b[?1;1S", "\x1b[?1;0;16S\x1b[?1;0;16S" },
        { "colour registers reset", "\x1b[?1;2S", "\x1b[?1;0;256S", "\x1b[?1;3;16S" },
        { "colour registers maximum", "\x1b[?1;4S", "\x1b[?1;0;256S" },
        { "Sixel geometry", "\x1b[?2;1S", "\x1b[?2;0;800;500S", {}, VTType::VT525, {}, withCellSize },
        { "Sixel geometry set", "\x1b[?2;3;100;50S", "\x1b[?2;0;100;50S" },
        { "Sixel geometry limited by a set geometry", "\x1b[?2;1S", "\x1b[?2;0;100;50S", "\x1b[?2;3;100;50S",
          VTType::VT525, {}, withCellSize },
        { "Sixel geometry reset", "\x1b[?2;2S\x1b[?2;1S", "\x1b[?2;0;800;600S\x1b[?2;0;800;500S", "\x1b[?2;3;100;50S",
          VTType::VT525, {}, withCellSize },
        { "Sixel geometry maximum", "\x1b[?2;4S", "\x1b[?2;0;800;600S" },
        { "Sixel geometry set beyond the maximum", "\x1b[?2;3;1000;1000S", "\x1b[?2;0;800;600S" },
        { "ReGIS geometry", "\x1b[?3;1S", "\x1b[?3;0;800;480S" },
        { "ReGIS geometry maximum", "\x1b[?3;4S", "\x1b[?3;0;800;480S" },
        { "ReGIS geometry cannot be set", "\x1b[?3;3;640;480S", "\x1b[?3;3;0S" },
        { "graphics attribute of an unknown item", "\x1b[?4;1S", "" },
        { "graphics attribute with an unknown action", "\x1b[?1;5S", "" },
        { "Sixel geometry set without a height", "\x1b[?2;3;100S", "" },
    };
    return cases;
}

// Holds no state of its own: each test builds its terminal from its row, so rows can run in any
// order or alone.
class Reports: public ::testing::TestWithParam<ReportCase>
{
};

TEST_P(Reports, SevenBit)
{
    auto const& row = GetParam();
    auto terminal = terminalFor(row);
    terminal->writeToScreen(row.request);
    // Compares the complete output, so an extra or doubled reply fails as well as a missing one.
    EXPECT_EQ(escapeBytes(row.reply), escapeBytes(terminal->takePendingOutput()));
}

// With 8-bit controls on, every reply opens with C1 controls instead of ESC pairs.
TEST_P(Reports, EightBit)
{
    auto const& row = GetParam();
    auto terminal = terminalFor(row);
    // Two rows have no 8-bit form to test: the one at level VT100, and the one whose setup resets
    // mode 2 and so enters VT52 mode. It is the level that counts here, not the model in the
    // settings.
    if (row.level == VTType::VT100 || row.setup.find("\x1b[?2l") != std::string_view::npos)
        GTEST_SKIP() << "8-bit controls need a level above VT100";
    // ESC SP G turns 8-bit controls on. It follows the setup, so a reset in there, as in the first
    // cursor information row, cannot come after it.
    terminal->writeToScreen("\x1b G");
    terminal->writeToScreen(row.request);
    // Folding the introducers is enough unless the reply itself states the width of the controls.
    // The DECSCL rows do: 65;1 in 7-bit form becomes 65;0 here, so they bring their own bytes.
    auto const expected = row.eightBitReply ? std::string(*row.eightBitReply) : eightBitForm(row.reply);
    EXPECT_EQ(escapeBytes(expected), escapeBytes(terminal->takePendingOutput()));
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReportCase. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(ReportCase const& row, std::ostream* out)
{
    *out << row.name;
}

// Names of parameterised tests must be unique, not empty and made of letters, digits and
// underscores. "left/right margin mode at VT420" becomes left_right_margin_mode_at_VT420.
std::string caseName(::testing::TestParamInfo<ReportCase> const& info)
{
    std::string name(info.param.name);
    std::ranges::replace_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

// Registers two tests for each row, for example Table/Reports.SevenBit/DA3 and
// Table/Reports.EightBit/DA3.
INSTANTIATE_TEST_SUITE_P(Table, Reports, ::testing::ValuesIn(reportCases()), caseName);

// A capability request longer than the collector keeps: the pieces before the cut are answered,
// the piece the cut went through is not, and the request is logged once.
TEST(CapabilityReports, ACutRequestAnswersOnlyWholePieces)
{
    auto capture = core::log::ScopedCapture("vt.parser");
    auto terminal = test::makeTerminal(PageSize { LineCount(25), ColumnCount(80) });
    // Whole pieces for "co", a filler piece that is not hexadecimal, and "li" (6C69) cut after
    // its first two digits, where it would name "l", an unknown capability.
    constexpr auto Kept = SimpleStringCollector::DefaultMaxLength;
    // A piece "636F;" takes 5 bytes. Holding back 4 leaves room for at least one filler byte and
    // the 3 bytes ";6C". With a limit of 100, for instance, 19 pieces take 95 bytes, the filler 2,
    // and ";6C" ends exactly at byte 100.
    auto const pieces = (Kept - 4) / 5;
    auto payload = std::string();
    for (size_t i = 0; i < pieces; ++i)
        payload += "636F;";
    // The filler takes up the rounding of the division, 1 to 5 bytes, so that the cut falls
    // between 6C and 69 whatever the limit is. An x is not a hexadecimal digit, so this piece gets
    // no answer whether its length is odd or even.
    payload += std::string(Kept - 3 - payload.size(), 'x') + ";6C69";
    // The two bytes too many are the 69 that must be lost. Any other length would move the cut and
    // test something else, so the test stops here.
    ASSERT_EQ(payload.size(), Kept + 2);
    terminal->writeToScreen("\x1bP+q" + payload + "\x1b\\");

    auto const output = terminal->takePendingOutput();
    auto const answer = std::string_view("\x1bP1+r636F=3830\x1b\\");
    // Counting bytes is enough: one reply per "636F" piece and nothing for the filler or the cut
    // piece.
    EXPECT_EQ(output.size(), pieces * answer.size());
    // Read as a whole piece, 6C would name an unknown capability and be answered with P0+r, as the
    // table row for 787878 is.
    EXPECT_EQ(output.find("\x1bP0+r"), std::string::npos) << "the cut piece was answered";
    EXPECT_EQ(capture.lines().size(), 1u);
}

// The DEC mode numbers of the mode table.
constexpr unsigned DECModeNumbers[] = {
    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   12,   18,   19,   25,   30,   34,   35,   36,   40,
    41,   42,   45,   46,   47,   57,   60,   61,   64,   66,   67,   68,   69,   73,   80,   81,   95,   96,   97,
    98,   99,   100,  101,  102,  103,  104,  106,  1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1015, 1016, 1045,
    1047, 1048, 1049, 1070, 2004, 2026, 2027, 2028, 2029, 2030, 2031, 2034, 2048, 5522, 8452, 9001,
};
// A mode added to the table breaks the build until its number is listed here. This compares the
// count only; a number the terminal does not know shows up in the test below, because its report
// ends in 0 instead of 1.
static_assert(std::size(DECModeNumbers) == DECModeCount);

// Every DEC mode reports its state after DECSM and DECRM; 60 is permanently reset. Mode 2 reset
// switches to VT52 mode, where no mode report exists; setting mode 2048 reports the page size first,
// setting mode 2034 the tokens of a new semantic-block grant.
TEST(ModeReports, EveryDECModeReportsWhatWasSet)
{
    for (auto const number: DECModeNumbers)
    {
        SCOPED_TRACE(number);
        // A new terminal for every number: a mode left set or reset would carry over into the
        // reports of the next ones.
        auto terminal = test::makeTerminal(PageSize { LineCount(25), ColumnCount(80) });
        auto const request = fmt::format("\x1b[?{}$p", number);
        // Change and request go in one write, so the output holds whatever setting the mode sends
        // by itself, followed by the mode report.
        terminal->writeToScreen(fmt::format("\x1b[?{}h", number) + request);
        auto output = terminal->takePendingOutput();
        // The grant is not compared byte for byte: it is cut off through its closing ST, the 2
        // being the length of ST. What is left has to be the mode report alone.
        if (number == 2034 && output.starts_with("\x1bP>2034;1b"))
            output.erase(0, output.find("\x1b\\") + 2);
        // Lines and columns of the page, then its size in pixels, which is 0 by 0 since this test
        // sets no cell size.
        auto const sizeReport = number == 2048 ? std::string("\x1b[48;25;80;0;0t") : std::string();
        // In a mode report 1 means set, 2 reset and 4 permanently reset, so 60 answers 4 even
        // right after it was asked to be set.
        EXPECT_EQ(sizeReport + fmt::format("\x1b[?{};{}$y", number, number == 60 ? 4 : 1), output);
        if (number == 2)
            continue;
        // The same terminal goes from set to reset, so the 2 shows a real change. The comparison
        // has no allowance for other output: resetting a mode, 2048 and 2034 included, must queue
        // nothing but the report.
        terminal->writeToScreen(fmt::format("\x1b[?{}l", number) + request);
        EXPECT_EQ(fmt::format("\x1b[?{};{}$y", number, number == 60 ? 4 : 2), terminal->takePendingOutput());
    }
}

// XTSAVE and XTRESTORE keep one stack per mode; restoring changes the stored value only.
TEST(ModeReports, SavedModesComeBackInOrder)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(25), ColumnCount(80) });
    auto const autoWrap = [&] { return terminal->isModeEnabled(DECMode::AutoWrap); };
    // Saves on, resets, saves off, sets: the stack holds on below off, and the mode itself is on.
    // The mode has to start on for this, as it does in a new terminal.
    terminal->writeToScreen("\x1b[?7s\x1b[?7l\x1b[?7s\x1b[?7h");
    // Takes off, the newer value, from the stack; the next restore takes on and leaves the stack
    // empty.
    terminal->writeToScreen("\x1b[?7r");
    EXPECT_FALSE(autoWrap());
    terminal->writeToScreen("\x1b[?7r");
    EXPECT_TRUE(autoWrap());
    terminal->writeToScreen("\x1b[?7l\x1b[?7r");
    EXPECT_FALSE(autoWrap()) << "an empty stack leaves the mode as it is";

    terminal->writeToScreen("\x1b[?1049s\x1b[?1049h");
    // Taken after mode 1049 was set, so it is the address of the alternate screen.
    auto const* screen = &terminal->currentScreen();
    terminal->writeToScreen("\x1b[?1049r");
    EXPECT_FALSE(terminal->isModeEnabled(DECMode::ExtendedAltScreen));
    // The mode now reads reset while the alternate screen is still the current one: a restore does
    // not switch back.
    EXPECT_EQ(screen, &terminal->currentScreen()) << "restoring a mode runs none of its side effects";
}

// A program that saves in a loop keeps only the newest values.
TEST(ModeReports, SavedValuesAreBounded)
{
    auto terminal = test::makeTerminal(PageSize { LineCount(25), ColumnCount(80) });
    // The value off goes in first and is the one that has to fall out.
    terminal->writeToScreen("\x1b[?7l\x1b[?7s");
    for (size_t i = 0; i < MaxSavedModeValues; ++i)
        terminal->writeToScreen("\x1b[?7h\x1b[?7s");
    // Off now, so that on at the end can only have come from a restore.
    terminal->writeToScreen("\x1b[?7l");
    // One restore more than the stack holds. With a limit of 3, the values off, on, on, on are cut
    // to on, on, on; three restores give on and the fourth finds nothing. Had off been kept, the
    // fourth would apply it and the check would fail.
    for (size_t i = 0; i <= MaxSavedModeValues; ++i)
        terminal->writeToScreen("\x1b[?7r");
    EXPECT_TRUE(terminal->isModeEnabled(DECMode::AutoWrap)) << "the oldest saved value was dropped";
}

} // namespace
