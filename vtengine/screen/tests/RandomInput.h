/*
 * Builds random terminal output piece by piece, drawing each decision from the caller's source, so
 * a seeded source can replay a run. randomOutput picks the kind of piece and hands over to the
 * generator for text, controls, escapes or control sequences; the last builds its parameters from
 * the two helpers at the top. Nothing is kept between calls. Changing the number or order of draws
 * changes what a given seed produces.
 */
#pragma once

// Random terminal output for the randomised tests and the fuzz target: printable text of every
// width, controls, and the escape and control sequences the screen implements with parameters that
// are missing, zero, ordinary, huge or too many. The source is anything with pick(n) -> [0, n).

#include <unicode/utf8.h>

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vtengine::test
{

template <typename Source>
unsigned randomParameter(Source& source)
{
    // Eight equally likely groups that overlap on small numbers, so 0 and 1 come up often, while
    // values up to 299 and the fixed 65535 go past the edges of ordinary pages.
    switch (source.pick(8))
    {
        case 0: return 0;
        case 1: return 1;
        case 2: return 2 + source.pick(4);
        case 3: return source.pick(30);
        case 4: return source.pick(300);
        case 5: return 65535;
        case 6: return 1 + source.pick(12);
        default: return source.pick(10);
    }
}

// "p1;p2;..." with some parameters left empty, sometimes as colon sub-parameters.
template <typename Source>
std::string randomParameters(Source& source, unsigned maximumCount)
{
    // One time in twenty the count is 17 to 20, whatever maximum the caller gave; otherwise it is
    // 0 up to and including that maximum.
    auto const count = source.pick(20) == 0 ? 17 + source.pick(4) : source.pick(maximumCount + 1);
    std::string text;
    for (unsigned i = 0; i < count; ++i)
    {
        // The separator is written even when the parameter after it stays empty, so three
        // parameters can come out as "5;;12" and the later ones keep their positions.
        if (i != 0)
            text += source.pick(12) == 0 ? ':' : ';';
        if (source.pick(6) != 0)
            text += fmt::format("{}", randomParameter(source));
    }
    return text;
}

template <typename Source>
std::string randomText(Source& source)
{
    static constexpr std::array<char32_t, 16> Others {
        0x65E5, 0x672C, 0x4E2D, 0x301,  0x308,  0xFE0F, 0x2764, 0x1F600,
        0x200D, 0x1F1E9, 0xE9,   0x600,  0x915,  0x94D,  0x2500, 0xFFFD,
    };
    std::string text;
    // A quarter of the texts may reach 120 characters, enough to wrap on many pages; the rest stop
    // at 12.
    auto const length = 1 + source.pick(source.pick(4) == 0 ? 120 : 12);
    for (unsigned i = 0; i < length; ++i)
    {
        switch (source.pick(10))
        {
            case 0: text += unicode::to_utf8(Others[source.pick(Others.size())]); break;
            case 1: text += static_cast<char>(source.pick(4) == 0 ? 0x7F : 0x20); break;
            case 2:
                // Gives a byte from 0xC0 to 0xFF. What these generators append next does not start
                // with a continuation byte, so the sequence stays incomplete.
                if (source.pick(8) == 0)
                    text += static_cast<char>(0xC0 + source.pick(0x40)); // a broken sequence
                else
                    text += static_cast<char>('a' + source.pick(26));
                break;
            default: text += static_cast<char>('a' + source.pick(26)); break;
        }
    }
    return text;
}

template <typename Source>
std::string randomControl(Source& source)
{
    static constexpr std::array<char, 10> Controls { '\b', '\t', '\n', '\r', '\x0b', '\x0c', '\x0e', '\x0f', '\x07', '\0' };
    // Built from a count and a character because one of the controls is NUL, which would end a C
    // string at once.
    return std::string(1, Controls[source.pick(Controls.size())]);
}

template <typename Source>
std::string randomEscape(Source& source)
{
    static constexpr std::array<std::string_view, 36> Escapes {
        "7",  "8",  "D",  "E",  "M",  "H",  "N",  "O",  "=",  ">",  "#3", "#4", "#5", "#6", "#8", "(0", "(B", ")0",
        "*A", "+B", "-A", ".A", "/A", "(<", "n",  "o",  "|",  "}",  "~",  "V",  "W",  "6",  "9",  " F", " G", "(%5",
    };
    // A full reset now and then.
    if (source.pick(200) == 0)
        return "\x1b" "c";
    // The array size is written out: an entry too few would leave an empty string here and send a
    // bare ESC.
    return fmt::format("\x1b{}", Escapes[source.pick(Escapes.size())]);
}

template <typename Source>
std::string randomCsi(Source& source)
{
    // `final` also holds the intermediates in front of the final character, and `parameters` is
    // the usual maximum passed to randomParameters, not an exact count.
    struct Shape
    {
        std::string_view leader;
        std::string_view final;
        unsigned parameters;
    };
    static constexpr std::array<Shape, 52> Shapes { {
        { "", "A", 1 },    { "", "B", 1 },    { "", "C", 1 },     { "", "D", 1 },     { "", "E", 1 },     { "", "F", 1 },
        { "", "G", 1 },    { "", "H", 2 },    { "", "I", 1 },     { "", "J", 3 },     { "?", "J", 1 },    { "", "K", 1 },
        { "?", "K", 1 },   { "", "L", 1 },    { "", "M", 1 },     { "", "P", 1 },     { "", "S", 1 },     { "", "T", 1 },
        { "", "X", 1 },    { "", "Z", 1 },    { "", "@", 1 },     { "", " @", 1 },    { "", " A", 1 },    { "", "`", 1 },
        { "", "a", 1 },    { "", "b", 1 },    { "", "d", 1 },     { "", "e", 1 },     { "", "f", 2 },     { "", "g", 1 },
        { "", "m", 8 },    { "", "r", 2 },    { "", "s", 2 },     { "", "u", 0 },     { "", "+T", 1 },    { "", "'}", 1 },
        { "", "'~", 1 },   { "", "\"q", 1 },  { "", "$x", 5 },    { "", "$z", 4 },    { "", "${", 4 },    { "", "$v", 8 },
        { "", "$r", 7 },   { "", "$t", 6 },   { "", "*x", 1 },    { "", "#{", 0 },    { "", "#}", 0 },    { "", " P", 1 },
        { "", " Q", 1 },   { "", " R", 1 },   { "", "U", 1 },     { "", "V", 1 },
    } };
    static constexpr std::array<unsigned, 14> Modes { 6, 7, 45, 69, 1045, 41, 2027, 4, 20, 1048, 2, 95, 3, 9999 };
    switch (source.pick(8))
    {
        case 0: {
            // Modes, both kinds.
            auto const dec = source.pick(3) != 0;
            // Drawn from one list for both kinds. Two times in three the sequence gets the '?', so
            // a number is also tried as the kind it may not belong to.
            auto const mode = Modes[source.pick(Modes.size())];
            // Mode 2 reset enters VT52 mode; leave it to the VT52 escapes below.
            if (dec && mode == 2)
                return "\x1b[?2h";
            return fmt::format("\x1b[{}{}{}", dec ? "?" : "", mode, source.pick(2) == 0 ? 'h' : 'l');
        }
        case 1: {
            // A short stay in VT52 mode.
            static constexpr std::array<std::string_view, 8> Vt52 { "A", "B", "C", "D", "H", "I", "J", "K" };
            // Entering and leaving are in the same piece, with up to three commands between them,
            // so the pieces that follow are read as ANSI sequences again.
            std::string text = "\x1b[?2l";
            for (auto n = source.pick(4); n > 0; --n)
                text += source.pick(3) == 0 ? fmt::format("\x1bY{}{}", static_cast<char>(0x20 + source.pick(40)),
                                                          static_cast<char>(0x20 + source.pick(100)))
                                            : fmt::format("\x1b{}", Vt52[source.pick(Vt52.size())]);
            return text + "\x1b<";
        }
        default: {
            // Reached in six of eight draws, so most control sequences come from the table.
            auto const& shape = Shapes[source.pick(Shapes.size())];
            return fmt::format("\x1b[{}{}{}", shape.leader, randomParameters(source, shape.parameters), shape.final);
        }
    }
}

// One piece of output.
template <typename Source>
std::string randomOutput(Source& source)
{
    // Out of ten pieces, on average two are controls, one is an escape, three are control
    // sequences and four are text.
    switch (source.pick(10))
    {
        case 0:
        case 1: return randomControl(source);
        case 2: return randomEscape(source);
        case 3:
        case 4:
        case 5: return randomCsi(source);
        default: return randomText(source);
    }
}

} // namespace vtengine::test
