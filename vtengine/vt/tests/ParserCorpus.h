#pragma once

// Inputs for the parser's differential test and seeds for its fuzz target: hand-written
// sequences of every category, then byte soup made of pieces that stress the state machine.

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vtengine::testing
{

inline std::vector<std::string> handWrittenParserInputs()
{
    std::string const ascii = "The quick brown fox jumps over the lazy dog. 0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    std::string const longLines = std::string(300, 'x') + "\r\n" + std::string(81, 'y');
    return {
        // Text
        "Hello, world!\r\n" + ascii + "\r\n" + ascii + "\n",
        longLines,
        std::string("a\tb\bc\x07\x0b\x0c\x0e\x0f\x00\x7f\x00", 14) + "end",
        "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97 \xf0\x9f\x98\x80\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd e\xcc\x81 "
        "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 \xe2\x9d\xa4\xef\xb8\x8f "
        "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa",
        "x\xcc\x81\xcc\x82\xcc\x83 \xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8",
        // Broken UTF-8
        "\xc3\x41\xe2\x82\x41\xf0\x9f\x98\x41\xc3\xc3\xa9\xbf\xff\xfe\xf8\x80\x80",
        "\xc3\n\xa9\xe2\x1b[m\x82\xac\xc3\x18\xa9\xf0\x9f\x1b]0;t\x07\x98\x80",
        "\xc0\x80\xc1\xbf\xed\xa0\x80\xf4\x90\x80\x80\xf7\xbf\xbf\xbf",
        "x\xe2\x82", // ends inside a sequence
        // C0 and C1
        std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16)
            + "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1c\x1d\x1e\x1f",
        "a\x80" "b\x81" "c\x84" "d\x85" "e\x88" "f\x8d" "g\x8e" "h\x8f" "i\x96" "j\x97" "k\x99" "l\x9a" "m",
        "\x9b" "1;2H\x9b?25l\x90q#0\x9c\x9d" "2;t\x9c\x9e" "pm\x9c\x9f" "Gapc\x9c\x98sos\x9c" "x",
        // ESC
        "\x1b" "7\x1b" "8\x1b(0lqk\x1b(B\x1b#8\x1b" "c\x1b" "D\x1bM\x1b" "E\x1b=\x1b>\x1b \x46\x1b%G",
        "\x1b\x1b\x1b[m\x1b\x7f" "7\x1b(\x7f" "0\x1b\xc3\xa9x\x1b\x18y",
        // CSI
        "\x1b[m\x1b[0m\x1b[1;31;42m\x1b[38;5;196m\x1b[48;2;10;20;30m\x1b[38:2::1:2:3m\x1b[4:3m\x1b[58:5:1m",
        "\x1b[H\x1b[2J\x1b[10;20H\x1b[A\x1b[5B\x1b[C\x1b[3D\x1b[;5H\x1b[5;;7H\x1b[K\x1b[2K",
        "\x1b[?25l\x1b[?1049h\x1b[?2004h\x1b[>c\x1b[=c\x1b[<1;2M\x1b[1 q\x1b[!p\x1b[\"p\x1b[?1$p",
        "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20m\x1b[1:2:3:4:5:6:7:8:9:10:11:12:13:14:15:16:17:18m",
        "\x1b[99999999999m\x1b[65535;65536m\x1b[0000000001m",
        // Digit runs past what a 64-bit sum holds, alone, after the last value and with leading zeros
        "\x1b[000000000000000000000000001;99999999999999999999999;184467440737095516170m"
        "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;0000000000000000000000017;1844674407370955161700m",
        "\x1b[:3m\x1b[1?h\x1b[1 2m\x1b[1\x7f" "2m\x1b[1\n2H\x1b[1\x1b[2J\x1b[1\xc3\xa9\xff" "2m\x1b[\x18m",
        "ab\x1b[3bc\xc3\xa9\x1b[b\xe4\xb8\x80\n\x1b[2b\x1b[m\x1b[b",
        // OSC
        "\x1b]0;title\x07\x1b]2;title\x1b\\\x1b]1;icon\x9c\x1b]0;ti\x18tle\x1b]2;a\nb\x07",
        "\x1b]8;;https://example.org/\x1b\\link\x1b]8;;\x1b\\\x1b]52;c;YWJj\x07\x1b]133;A\x07",
        "\x1b]2;a\xe2\x80\x9c" "b\x9c\x1b]Lx\x07\x1b]\xcc;c;YQ==\x07\x1b]\xff\x07\x1b]65538;x\x07\x1b];x\x07\x1b]\x07",
        "\x1b]2;" + std::string(60000, 'o') + "\x07",
        // DCS
        "\x1bPq#0;2;0;0;0#0!10~-\x1b\\\x1bP1;2|abc\x1b\\\x1bP$qm\x1b\\\x1bP+q544e\x1b\\",
        "\x1bPqab\x18" "c\x1bPqab\x1a" "d\x1bPqa\r\nb\x1b\\\x1bPqa\xff\xfe" "b\x1b\\\x1bP>1$q\x1b\\",
        "\x1bP1\n2q\x1b\\\x1bP$1q\x1b\\\x1bP1:2qab\xff\x1b\\\x90q\xe2\x80\x9c\x9c\x1bPq\x1bP1q\x1b\\",
        "\x1bPq" + std::string(20000, '~') + "\x1b\\",
        // APC, PM, SOS
        "\x1b_Ga=T,f=100;AAAA\x1b\\\x1b_Gx\x07\x1b_Ga\xe2\x80\x9c\x9c\x1b_a\n\rb\x1b\\",
        "\x1b_" + std::string(51200, 'A') + "\x1b\\\x1b_" + std::string(51201, 'B') + "\x9c",
        "\x1b^privacy\x07\x1b^pm\x1b\\\x1bXsos\x07" "c\x1b\\\x1bX" + std::string(10000, 's') + "\x1b\\",
        // VT52
        "\x1b[?2l\x1bY\x20\x21\x1bY\x05\x30text\x1b(Bx\x1b" "A\x1b" "B\x1bH\x1bJ\x1b=\x1b<\x1b[m",
        "\x1b[?2l\x1bY\x1b\x18\x1b\x1b\x1b[x\x9b" "1m\x1b]0;t\x07\x1b<",
        // Parameter strings of every shape: empty, short, saturating and overlong values, ';' and
        // ':', more values than a sequence keeps, each ended by what may end one.
        [] {
            static constexpr std::string_view Values[] {
                "", "0", "7", "42", "255", "4096", "65535", "65536", "99999999", "123456789", "0000000001",
                "00000000000000000002",
            };
            static constexpr std::string_view Ends[] {
                "m", "H", " q", "?h", "\n2H", "\x1b[m", "\x7f" "1m", "\xff" "m", "<m", "\x18", ":m",
            };
            std::mt19937 random { 5 };
            std::string s;
            for (int i = 0; i < 400; ++i)
            {
                s += random() % 8 == 0 ? "\x1b[?" : "\x1b[";
                auto const count = 1 + random() % (random() % 4 == 0 ? 20 : 4);
                for (size_t k = 0; k < count; ++k)
                {
                    if (k > 0)
                        s += random() % 4 == 0 ? ':' : ';';
                    s += Values[random() % std::size(Values)];
                }
                s += Ends[random() % std::size(Ends)];
                s += std::string_view("abcdefgh").substr(0, random() % 9);
            }
            return s;
        }(),
        // Everyday output
        [] {
            std::string s;
            for (int i = 0; i < 100; ++i)
                s += "\x1b[38;5;" + std::to_string(i) + "mabcdefgh";
            return s;
        }(),
    };
}

// Byte soup: random pieces that keep the parser busy in every state.
inline std::string parserSoup(std::mt19937& random, size_t pieces)
{
    static constexpr std::string_view Pieces[] {
        "\x1b", "[", "]", "P", "_", "^", "X", "\\", "\x07", "\x18", "\x1a", "\x9c", "\x9b", "\x9d", "\x90", "\x9f",
        "\x9e", "\x98", "\x84", ";", ":", "?", ">", "<", "$", " ", "!", "0", "1", "2", "9", "m", "H", "q", "|", "b",
        "\r\n", "\t", "\x7f", "abc", "Hello", "\xc3", "\xa9", "\xe2\x80\x9c", "\xe2\x82", "\xf0\x9f\x98\x80",
        "\xe4\xb8\x80", "e\xcc\x81", "\xff", "\xbf", "\xf8", "\x1b[?2l", "\x1b<", "\x1bY", "\x1b[38;2;1;2;3m",
        "\x1b]8;;x\x1b\\", "\x1bPq", "\x1b_G", "\x1bX", "0123456789",
        // What joins a run of one-code-point clusters or cuts it: ZWJ, VS16, a combining mark, a
        // skin tone, a Prepend sign, Hangul syllables and jamo, a run of ideographs and emoji.
        "\xe2\x80\x8d", "\xef\xb8\x8f", "\xcc\x81", "\xf0\x9f\x8f\xbb", "\xd8\x80", "\xed\x95\x9c", "\xe1\x84\x80",
        "\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\x82 ok\xf0\x9f\x9a\x80\xea\xb8\x80",
    };
    std::string out;
    for (size_t i = 0; i < pieces; ++i)
    {
        auto const pick = random() % (std::size(Pieces) + 8);
        if (pick < std::size(Pieces))
            out += Pieces[pick];
        else if (pick < std::size(Pieces) + 6)
            out += static_cast<char>(random() & 0xFF);
        else
            out += std::string(random() % 3000, static_cast<char>(0x20 + random() % 0x60));
    }
    return out;
}

inline std::vector<std::string> parserCorpus(uint32_t seed)
{
    auto corpus = handWrittenParserInputs();
    std::mt19937 random { seed };
    for (int i = 0; i < 24; ++i)
        corpus.push_back(parserSoup(random, 200 + random() % 400));
    return corpus;
}

} // namespace vtengine::testing
