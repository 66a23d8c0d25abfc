/*
 * Looks up terminal capabilities in three constant tables and turns the results into XTGETTCAP
 * replies or terminfo source text. A query runs through the boolean, numeric and string lookups of
 * a Database, and answer() makes the reply from the first of the three that has something. The
 * lookups scan their table from the top, so row order decides when two rows could match. The
 * terminfo text and codeFromName read the tables directly instead of calling the virtual lookups,
 * so a subclass that overrides a lookup changes the replies but not these two.
 */
#include <vtengine/vt/Capabilities.h>

#include <core/platform/TextConversion.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

namespace vtengine::capabilities
{

namespace
{

    // A row whose value is false would read the same as a missing row: the lookups return false
    // for both, and terminfo() leaves it out.
    struct BooleanRow
    {
        Code code;
        std::string_view name;
        bool value;
    };

    // A value must not be -1, since that is AbsentNumber and would be reported as a missing
    // capability. The 65536 of "pairs" needs more than 16 bits.
    struct NumericRow
    {
        Code code;
        std::string_view name;
        int32_t value;
    };

    // Parameter markup such as %p1%d is kept as it is; nothing here expands it. A row may lack a
    // code (Code {}, found by name only) or a name ("TN", found by its code and left out of the
    // terminfo text). In the literals an octal escape ends after three digits, so "\0338" is ESC
    // followed by the character 8.
    struct StringRow
    {
        Code code;
        std::string_view name;
        std::string_view value;
    };

    // Code and name often differ: "ut" and "bce" are the same capability. When adding a row, raise
    // the array size too. Too small a size does not compile, while too large a size compiles and
    // leaves a trailing row with no code and an empty name.
    constexpr std::array<BooleanRow, 14> Booleans { {
        { code("Su"), "Su", true },   { code("am"), "am", true },     { code("hs"), "hs", true },
        { code("es"), "eslok", true }, { code("ut"), "bce", true },   { code("cc"), "ccc", true },
        { code("xn"), "xenl", true }, { code("km"), "km", true },     { code("mi"), "mir", true },
        { code("ms"), "msgr", true }, { code("NP"), "npc", true },    { code("5i"), "mc5i", true },
        { code("YD"), "xvpa", true }, { code("Tc"), "Tc", true },
    } };

    // These are fixed values: "cols" gives 80 and "lines" gives 24 whatever the real page size is,
    // unless a Database overrides the numeric lookups.
    constexpr std::array<NumericRow, 5> Numerics { {
        { code("co"), "cols", 80 },
        { code("it"), "it", 8 },
        { code("Co"), "colors", 256 },
        { code("pa"), "pairs", 65536 },
        { code("li"), "lines", 24 },
    } };

    // ESC is written \033 and DEL \177; "^G" and the like are two characters, a caret and a
    // letter, as terminfo source writes them.
    constexpr std::array<StringRow, 227> Strings { {
    { code("TN"), "", "xterm-256color" },
    { code("ac"), "acsc", "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~" },
    { code("bl"), "bel", "^G" },
    { code("md"), "bold", "\033[1m" },
    { code("bt"), "cbt", "\033[Z" },
    { code("kB"), "kcbt", "\033[Z" },
    { code("vi"), "civis", "\033[?25l" },
    { code("cl"), "clear", "\033[H\033[2J" },
    { code("ve"), "cnorm", "\033[?12l\033[?25h" },
    { code("cr"), "cr", "^M" },
    { code("cs"), "csr", "\033[%i%p1%d;%p2%dr" },
    { code("LE"), "cub", "\033[%p1%dD" },
    { code("le"), "cub1", "^H" },
    { code("DO"), "cud", "\033[%p1%dB" },
    { code("do"), "cud1", "^J" },
    { code("RI"), "cuf", "\033[%p1%dC" },
    { code("nd"), "cuf1", "\033[C" },
    { code("UP"), "cuu", "\033[%p1%dA" },
    { code("up"), "cuu1", "\033[A" },
    { code("cm"), "cup", "\033[%i%p1%d;%p2%dH" },
    { code("vs"), "cvvis", "\033[?12;25h" },
    { code("DC"), "dch", "\033[%p1%dP" },
    { code("dc"), "dch1", "\033[P" },
    { code("mh"), "dim", "\033[2m" },
    { code("DL"), "dl", "\033[%p1%dM" },
    { code("dl"), "dl1", "\033[M" },
    { code("ec"), "ech", "\033[%p1%dX" },
    { code("cd"), "ed", "\033[J" },
    { code("E3"), "E3", "\033[3J" },
    { code("ce"), "el", "\033[K" },
    { code("cb"), "el1", "\033[1K" },
    { code("vb"), "flash", "\033[?5h$<100/>\033[?5l" },
    { code("ho"), "home", "\033[H" },
    { code("ch"), "hpa", "\033[%i%p1%dG" },
    { code("ht"), "ht", "^I" },
    { code("st"), "hts", "\033H" },
    { code("IC"), "ich", "\033[%p1%d@" },
    { code("AL"), "il", "\033[%p1%dL" },
    { code("al"), "il1", "\033[L" },
    { code("sf"), "ind", "^J" },
    { code("SF"), "indn", "\033[%p1%dS" },
    { code("Ic"), "initc", "\033]4;%p1%d;rgb:%p2%{255}%*%{1000}%/%2.2X/%p3%{255}%*%{1000}%/%2.2X/%p4%{255}%*%{1000}%/%2.2X\033\\" },
    { code("oc"), "oc", "\033]104\033\\" },
    { code("mk"), "invis", "\033[8m" },
    { code("kb"), "kbs", "\177" },
    { code("Km"), "kmous", "\033[M" },
    { code("kR"), "kri", "\033[1;2A" },
    { code("kF"), "kind", "\033[1;2B" },
    { code("rc"), "rc", "\0338" },
    { code("rp"), "rep", "%p1%c\033[%p2%{1}%-%db" },
    { code("mr"), "rev", "\033[7m" },
    { code("sr"), "ri", "\033M" },
    { code("SR"), "rin", "\033[%p1%dT" },
    { code("RA"), "rmam", "\033[?7l" },
    { code("te"), "rmcup", "\033[?1049l" },
    { code("ei"), "rmir", "\033[4l" },
    { code("ke"), "rmkx", "\033[?1l" },
    { code("se"), "rmso", "\033[27m" },
    { code("ue"), "rmul", "\033[24m" },
    { code("Te"), "rmxx", "\033[29m" },
    { code("r1"), "rs1", "\033]\033\\\033c" },
    { code("sc"), "sc", "\0337" },
    { code("AB"), "setab", "\033[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m" },
    { code("AF"), "setaf", "\033[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m" },
    { code("sa"), "sgr", "%?%p9%t\033(0%e\033(B%;\033[0%?%p6%t;1%;%?%p2%t;4%;%?%p1%p3%|%t;7%;%?%p4%t;5%;%?%p7%t;8%;m" },
    { code("me"), "sgr0", "\033(B\033[m" },
    { code("op"), "op", "\033[39;49m" },
    { code("SA"), "smam", "\033[?7h" },
    { code("ti"), "smcup", "\033[?1049h" },
    { code("im"), "smir", "\033[4h" },
    { code("ks"), "smkx", "\033[?1h" },
    { code("so"), "smso", "\033[7m" },
    { code("us"), "smul", "\033[4m" },
    { code("Ts"), "smxx", "\033[9m" },
    { code("ct"), "tbc", "\033[3g" },
    { code("cv"), "vpa", "\033[%i%p1%dd" },
    { code("ZH"), "sitm", "\033[3m" },
    { code("ZR"), "ritm", "\033[23m" },
    { code("as"), "smacs", "\033(0" },
    { code("ae"), "rmacs", "\033(B" },
    { code("ts"), "tsl", "\033[2$~\033[1$}\033[H\033[2J" },
    { code("fs"), "fsl", "\033[$}" },
    { code("ds"), "dsl", "\033[$~" },
    { Code {}, "Sync", "\033[?2026%?%p1%{1}%-%tl%eh" },
    { Code {}, "setrgbf", "\033[38:2:%p1%d:%p2%d:%p3%dm" },
    { Code {}, "setrgbb", "\033[48:2:%p1%d:%p2%d:%p3%dm" },
    { code("*4"), "kDC", "\033[3;2~" },
    { Code {}, "kDC3", "\033[3;3~" },
    { Code {}, "kDC4", "\033[3;4~" },
    { Code {}, "kDC5", "\033[3;5~" },
    { Code {}, "kDC6", "\033[3;6~" },
    { Code {}, "kDC7", "\033[3;7~" },
    { Code {}, "kDN", "\033[1;2B" },
    { Code {}, "kDN3", "\033[1;3B" },
    { Code {}, "kDN4", "\033[1;4B" },
    { Code {}, "kDN5", "\033[1;5B" },
    { Code {}, "kDN6", "\033[1;6B" },
    { Code {}, "kDN7", "\033[1;7B" },
    { code("*7"), "kEND", "\033[1;2F" },
    { Code {}, "kEND3", "\033[1;3F" },
    { Code {}, "kEND4", "\033[1;4F" },
    { Code {}, "kEND5", "\033[1;5F" },
    { Code {}, "kEND6", "\033[1;6F" },
    { Code {}, "kEND7", "\033[1;7F" },
    { code("#2"), "kHOM", "\033[1;2H" },
    { Code {}, "kHOM3", "\033[1;3H" },
    { Code {}, "kHOM4", "\033[1;4H" },
    { Code {}, "kHOM5", "\033[1;5H" },
    { Code {}, "kHOM6", "\033[1;6H" },
    { Code {}, "kHOM7", "\033[1;7H" },
    { code("#3"), "kIC", "\033[2;2~" },
    { Code {}, "kIC3", "\033[2;3~" },
    { Code {}, "kIC4", "\033[2;4~" },
    { Code {}, "kIC5", "\033[2;5~" },
    { Code {}, "kIC6", "\033[2;6~" },
    { Code {}, "kIC7", "\033[2;7~" },
    { code("#4"), "kLFT", "\033[1;2D" },
    { Code {}, "kLFT3", "\033[1;3D" },
    { Code {}, "kLFT4", "\033[1;4D" },
    { Code {}, "kLFT5", "\033[1;5D" },
    { Code {}, "kLFT6", "\033[1;6D" },
    { Code {}, "kLFT7", "\033[1;7D" },
    { code("%c"), "kNXT", "\033[6;2~" },
    { Code {}, "kNXT3", "\033[6;3~" },
    { Code {}, "kNXT4", "\033[6;4~" },
    { Code {}, "kNXT5", "\033[6;5~" },
    { Code {}, "kNXT6", "\033[6;6~" },
    { Code {}, "kNXT7", "\033[6;7~" },
    { code("%e"), "kPRV", "\033[5;2~" },
    { Code {}, "kPRV3", "\033[5;3~" },
    { Code {}, "kPRV4", "\033[5;4~" },
    { Code {}, "kPRV5", "\033[5;5~" },
    { Code {}, "kPRV6", "\033[5;6~" },
    { Code {}, "kPRV7", "\033[5;7~" },
    { code("%i"), "kRIT", "\033[1;2C" },
    { Code {}, "kRIT3", "\033[1;3C" },
    { Code {}, "kRIT4", "\033[1;4C" },
    { Code {}, "kRIT5", "\033[1;5C" },
    { Code {}, "kRIT6", "\033[1;6C" },
    { Code {}, "kRIT7", "\033[1;7C" },
    { Code {}, "kUP", "\033[1;2A" },
    { Code {}, "kUP3", "\033[1;3A" },
    { Code {}, "kUP4", "\033[1;4A" },
    { Code {}, "kUP5", "\033[1;5A" },
    { Code {}, "kUP6", "\033[1;6A" },
    { Code {}, "kUP7", "\033[1;7A" },
    { code("kl"), "kcub1", "\033OD" },
    { code("kd"), "kcud1", "\033OB" },
    { code("kr"), "kcuf1", "\033OC" },
    { code("ku"), "kcuu1", "\033OA" },
    { code("kD"), "kdch1", "\033[3~" },
    { code("@7"), "kend", "\033OF" },
    { code("k1"), "kf1", "\033OP" },
    { code("k;"), "kf10", "\033[21~" },
    { code("F1"), "kf11", "\033[23~" },
    { code("F2"), "kf12", "\033[24~" },
    { code("F3"), "kf13", "\033[1;2P" },
    { code("F4"), "kf14", "\033[1;2Q" },
    { code("F5"), "kf15", "\033[1;2R" },
    { code("F6"), "kf16", "\033[1;2S" },
    { code("F7"), "kf17", "\033[15;2~" },
    { code("F8"), "kf18", "\033[17;2~" },
    { code("F9"), "kf19", "\033[18;2~" },
    { code("k2"), "kf2", "\033OQ" },
    { code("FA"), "kf20", "\033[19;2~" },
    { code("FB"), "kf21", "\033[20;2~" },
    { code("FC"), "kf22", "\033[21;2~" },
    { code("FD"), "kf23", "\033[23;2~" },
    { code("FE"), "kf24", "\033[24;2~" },
    { code("FF"), "kf25", "\033[1;5P" },
    { code("FG"), "kf26", "\033[1;5Q" },
    { code("FH"), "kf27", "\033[1;5R" },
    { code("FI"), "kf28", "\033[1;5S" },
    { code("FJ"), "kf29", "\033[15;5~" },
    { code("k3"), "kf3", "\033OR" },
    { code("FK"), "kf30", "\033[17;5~" },
    { code("FL"), "kf31", "\033[18;5~" },
    { code("FM"), "kf32", "\033[19;5~" },
    { code("FN"), "kf33", "\033[20;5~" },
    { code("FO"), "kf34", "\033[21;5~" },
    { code("FP"), "kf35", "\033[23;5~" },
    { code("FQ"), "kf36", "\033[24;5~" },
    { code("FR"), "kf37", "\033[1;6P" },
    { code("FS"), "kf38", "\033[1;6Q" },
    { code("FT"), "kf39", "\033[1;6R" },
    { code("k4"), "kf4", "\033OS" },
    { code("FU"), "kf40", "\033[1;6S" },
    { code("FV"), "kf41", "\033[15;6~" },
    { code("FW"), "kf42", "\033[17;6~" },
    { code("FX"), "kf43", "\033[18;6~" },
    { code("FY"), "kf44", "\033[19;6~" },
    { code("FZ"), "kf45", "\033[20;6~" },
    { code("Fa"), "kf46", "\033[21;6~" },
    { code("Fb"), "kf47", "\033[23;6~" },
    { code("Fc"), "kf48", "\033[24;6~" },
    { code("Fd"), "kf49", "\033[1;3P" },
    { code("k5"), "kf5", "\033[15~" },
    { code("Fe"), "kf50", "\033[1;3Q" },
    { code("Ff"), "kf51", "\033[1;3R" },
    { code("Fg"), "kf52", "\033[1;3S" },
    { code("Fh"), "kf53", "\033[15;3~" },
    { code("Fi"), "kf54", "\033[17;3~" },
    { code("Fj"), "kf55", "\033[18;3~" },
    { code("Fk"), "kf56", "\033[19;3~" },
    { code("Fl"), "kf57", "\033[20;3~" },
    { code("Fm"), "kf58", "\033[21;3~" },
    { code("Fn"), "kf59", "\033[23;3~" },
    { code("k6"), "kf6", "\033[17~" },
    { code("Fo"), "kf60", "\033[24;3~" },
    { code("Fp"), "kf61", "\033[1;4P" },
    { code("Fq"), "kf62", "\033[1;4Q" },
    { code("Fr"), "kf63", "\033[1;4R" },
    { code("k7"), "kf7", "\033[18~" },
    { code("k8"), "kf8", "\033[19~" },
    { code("k9"), "kf9", "\033[20~" },
    { code("kh"), "khome", "\033OH" },
    { code("kI"), "kich1", "\033[2~" },
    { code("kN"), "knp", "\033[6~" },
    { code("kP"), "kpp", "\033[5~" },
    { code("Ss"), "Ss", "\033[%p1%d q" },
    { code("Se"), "Se", "\033[ q" },
    { code("Cs"), "Cs", "\033]12;%p1%s\033\\" },
    { Code {}, "Smol", "\033[53m" },
    { Code {}, "Rmol", "\033[55m" },
    { Code {}, "Smulx", "\033[4:%p1%dm" },
    { Code {}, "Setulc", "\033[58:2:%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%d%;m" },
    { Code {}, "RGB", "8/8/8" },
    } };

    // The first row whose name is the given text, or, for a two-letter text, whose code it is.
    template <typename Row>
    Row const* findByName(std::span<Row const> rows, std::string_view name) noexcept
    {
        // The length test guards the code comparison. Without it, an unknown name of another
        // length would be compared as Code {} and match the first row that has no code, "Sync"
        // among the strings. A two-letter text can fit two rows, and the earlier one wins: "dl"
        // finds the row named "dl" (\033[%p1%dM) before the row "dl1" whose code is "dl" (\033[M).
        // The lookup by code gives the second of these.
        auto const asCode = name.size() == 2 ? code(name) : Code {};
        for (auto const& row: rows)
            if (row.name == name || (name.size() == 2 && row.code == asCode))
                return &row;
        return nullptr;
    }

    // Names are ignored here, so code("dl") reaches "dl1" and not the row named "dl". The result
    // points into a constant table and stays valid for the whole run.
    template <typename Row>
    Row const* findByCode(std::span<Row const> rows, Code wanted) noexcept
    {
        for (auto const& row: rows)
            if (row.code == wanted)
                return &row;
        return nullptr;
    }

    // Unlike findByName, this does not accept codes: "cols" is found, "co" is not.
    template <typename Row>
    Row const* findByTerminfoName(std::span<Row const> rows, std::string_view name) noexcept
    {
        for (auto const& row: rows)
            if (row.name == name)
                return &row;
        return nullptr;
    }

    template <typename Row>
    std::vector<Row> sortedByName(std::span<Row const> rows)
    {
        // The tables are constant, so a copy is sorted. Copying is cheap, as the rows hold only
        // views of literals. The order is by character value, which puts capitals first: "Tc"
        // comes before "am".
        std::vector<Row> sorted(rows.begin(), rows.end());
        std::ranges::sort(sorted, {}, &Row::name);
        return sorted;
    }

    void appendHex(std::string& out, std::string_view bytes)
    {
        // The cast matters where char is signed: a byte from 0x80 up would otherwise be formatted
        // as a negative number. Two digits per byte, zero-padded, keep the result decodable:
        // "\033[" becomes 1B5B.
        for (char const ch: bytes)
            fmt::format_to(std::back_inserter(out), "{:02X}", static_cast<unsigned char>(ch));
    }

    std::string hexEncoded(std::string_view bytes)
    {
        std::string out;
        appendHex(out, bytes);
        return out;
    }

    // The answer once the lookups are done.
    std::string answer(std::string_view hexName, bool isBoolean, int32_t number, std::string_view text)
    {
        // A boolean has no value part, its presence is the answer: "bce" gives P1+r626365 between
        // ESC and the closing ESC backslash. The \x1b escape ends at the P because P is not a hex
        // digit; a hex digit in that place would be taken into the escape.
        if (isBoolean)
            return fmt::format("\x1bP1+r{}\x1b\\", hexName);
        // The number is written in decimal first, and those digits are then hex-encoded as text.
        // For "Co" with 256 the reply holds 436F=323536, not 436F=0100.
        if (number != AbsentNumber)
            return fmt::format("\x1bP1+r{}={}\x1b\\", hexName, hexEncoded(fmt::format("{}", number)));
        // An empty string means absent, so a capability with an empty value cannot be reported as
        // present.
        if (!text.empty())
            return fmt::format("\x1bP1+r{}={}\x1b\\", hexName, hexEncoded(text));
        // The failure reply does not repeat the requested name.
        return "\x1bP0+r\x1b\\";
    }

} // namespace

bool StaticDatabase::booleanCapability(std::string_view name) const
{
    // The row type is spelled out because the compiler cannot deduce a span's element type from a
    // std::array argument. The other lookups do the same.
    auto const* row = findByName<BooleanRow>(Booleans, name);
    return row && row->value;
}

bool StaticDatabase::booleanCapability(Code code) const
{
    auto const* row = findByCode<BooleanRow>(Booleans, code);
    return row && row->value;
}

int32_t StaticDatabase::numericCapability(std::string_view name) const
{
    auto const* row = findByName<NumericRow>(Numerics, name);
    // A missing row must give AbsentNumber and not 0, because answer() would send 0 as a real
    // value.
    return row ? row->value : AbsentNumber;
}

int32_t StaticDatabase::numericCapability(Code code) const
{
    auto const* row = findByCode<NumericRow>(Numerics, code);
    return row ? row->value : AbsentNumber;
}

std::string_view StaticDatabase::stringCapability(std::string_view name) const
{
    auto const* row = findByName<StringRow>(Strings, name);
    // The view refers to a string literal, so it stays valid after the call and needs no copy.
    return row ? row->value : std::string_view {};
}

std::string_view StaticDatabase::stringCapability(Code code) const
{
    auto const* row = findByCode<StringRow>(Strings, code);
    return row ? row->value : std::string_view {};
}

std::optional<Code> StaticDatabase::codeFromName(std::string_view name) const
{
    // The tables are tried in turn and the first match wins. A capability that exists without a
    // code, such as "Sync", returns an optional holding Code {}, so test the optional for
    // existence and the code for 0 separately. The text "co" returns nothing, since it is a code
    // and not a terminfo name.
    if (auto const* row = findByTerminfoName<NumericRow>(Numerics, name))
        return row->code;
    if (auto const* row = findByTerminfoName<BooleanRow>(Booleans, name))
        return row->code;
    if (auto const* row = findByTerminfoName<StringRow>(Strings, name))
        return row->code;
    return std::nullopt;
}

std::string StaticDatabase::terminfo() const
{
    // The first line carries the terminal's names and starts in the first column. The capability
    // lines after it are indented, which is how terminfo source marks them as belonging to the
    // same entry.
    std::string out = "velmark|Velmark Terminal Emulator,\n";
    // The three kinds are written as separate blocks, each sorted on its own, in their terminfo
    // forms: "am," for a boolean, "cols#80," for a number and "bel=^G," for a string.
    for (auto const& row: sortedByName<BooleanRow>(Booleans))
        if (row.value && !row.name.empty())
            fmt::format_to(std::back_inserter(out), "    {},\n", row.name);
    for (auto const& row: sortedByName<NumericRow>(Numerics))
        if (!row.name.empty())
            fmt::format_to(std::back_inserter(out), "    {}#{},\n", row.name, row.value);
    for (auto const& row: sortedByName<StringRow>(Strings))
    {
        // "TN" is dropped here because it has no terminfo name to write. Rows without a termcap
        // code are kept, as the text uses names alone.
        if (row.name.empty() || row.value.empty())
            continue;
        fmt::format_to(std::back_inserter(out), "    {}=", row.name);
        // Values hold real control bytes such as ESC, which are asked for in octal because
        // terminfo source reads a backslash and three digits as one byte. "^G" is already in
        // source form, a plain caret and letter.
        core::platform::appendEscapedBytes(out, row.value, core::platform::ByteEscape::Octal);
        out += ",\n";
    }
    return out;
}

std::string answerCapabilityQuery(Database const& database, std::string_view name)
{
    // All three lookups run before answer() chooses, with a boolean going before a number and a
    // number before a string. They are virtual calls on the given database, so overridden values
    // reach the reply. The name is sent back in the form it was asked for: "Co" and "colors" give
    // the same value under different hex names.
    return answer(hexEncoded(name),
                  database.booleanCapability(name),
                  database.numericCapability(name),
                  database.stringCapability(name));
}

std::string answerCapabilityQuery(Database const& database, Code code)
{
    // Splits the code into its two letters, high byte first: "co" is 0x636F and gives "636F", the
    // same hex name that the text "co" gives in the overload by name. Each byte is padded to two
    // digits, so the name always has four.
    auto const hexName = fmt::format("{:02X}{:02X}", code.value >> 8, code.value & 0xFF);
    return answer(hexName, database.booleanCapability(code), database.numericCapability(code), database.stringCapability(code));
}

} // namespace vtengine::capabilities
