// Random keys, characters, mouse events, focus changes and pastes in random modes: every
// encoding must read back through the engine's own parser as one well-formed unit.

#include "InputTestSupport.h"

#include <vtengine/vt/tests/RecordingHandler.h>

#include <unicode/utf8.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vtengine::testing
{
namespace
{

    constexpr std::string_view Escape = "\x1b";
    constexpr std::string_view SingleShift3 = "seq ESC [] empty=ffff f=O";

    struct Parsed
    {
        std::vector<std::string> items; // handler calls, text runs merged, "end" marks left out
        bool ground = false;            // the parser ended outside any sequence
    };

    Parsed parse(std::string_view bytes)
    {
        ParserRig rig;
        rig.feed(bytes);
        Parsed parsed;
        for (auto const& line: rig.lines())
            if (line != "end")
                parsed.items.push_back(line);
        parsed.ground = rig.parser.state() == ParserState::Ground;
        return parsed;
    }

    bool startsWith(std::string_view text, std::string_view prefix)
    {
        return text.substr(0, prefix.size()) == prefix;
    }

    // One sequence, one text run, a run of C0 controls, or a single-shift-3 key (ESC O and one
    // printable character); the parser must end outside any sequence. CAN and SUB alone count
    // as controls although the parser takes them as cancelling and reports nothing.
    ::testing::AssertionResult isOneUnit(std::string_view bytes)
    {
        if (bytes == "\x18" || bytes == "\x1a")
            return ::testing::AssertionSuccess();
        auto const parsed = parse(bytes);
        auto const failure = [&](std::string_view why) {
            auto result = ::testing::AssertionFailure() << why << ": " << printable(bytes) << " parsed as";
            for (auto const& item: parsed.items)
                result << " {" << item << "}";
            return result;
        };
        auto const& items = parsed.items;
        if (!parsed.ground)
            return failure("ends inside a sequence");
        if (items.size() == 1 && (startsWith(items[0], "seq ") || startsWith(items[0], "text:")))
            return ::testing::AssertionSuccess();
        if (!items.empty()
            && std::ranges::all_of(items, [](auto const& item) { return startsWith(item, "exec "); }))
            return ::testing::AssertionSuccess();
        if (items.size() == 2 && items[0] == SingleShift3 && items[1].size() == 6 && startsWith(items[1], "text:"))
            return ::testing::AssertionSuccess();
        return failure("not one unit");
    }

    // A key encoding: nothing, a lone ESC (the Escape key), one unit, or either behind the ESC of
    // Alt.
    ::testing::AssertionResult isKeyEncoding(std::string_view bytes)
    {
        if (bytes.empty() || bytes == Escape || bytes == "\x1b\x1b")
            return ::testing::AssertionSuccess();
        if (auto result = isOneUnit(bytes); result || !startsWith(bytes, Escape))
            return result;
        return isOneUnit(bytes.substr(1));
    }

    // A character that goes out as text must be exactly one code point.
    ::testing::AssertionResult isCharacterEncoding(std::string_view bytes)
    {
        if (auto result = isKeyEncoding(bytes); !result || bytes.empty())
            return result;
        auto const isText = [](std::string_view unit) {
            auto const items = parse(unit).items;
            return items.size() == 1 && startsWith(items[0], "text:");
        };
        // Text, or text behind the ESC of Alt when the whole is not one sequence.
        auto text = std::string_view {};
        if (isText(bytes))
            text = bytes;
        else if (startsWith(bytes, Escape) && !isOneUnit(bytes) && isText(bytes.substr(1)))
            text = bytes.substr(1);
        size_t codepoints = 0;
        unicode::decode_utf8(text, [&](char32_t) { ++codepoints; });
        if (text.empty() || codepoints == 1)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << printable(bytes) << " is " << codepoints << " characters";
    }

    // The classic reports: CSI M and three values, each the raw byte (Default) or the UTF-8 form
    // (Extended) of 32 + code, 33 + column, 33 + line. The decoded values must be the event's.
    ::testing::AssertionResult isClassicMouseReport(std::string_view bytes, bool utf8, CellLocation cell)
    {
        constexpr std::string_view Head = "\x1b[M";
        if (!startsWith(bytes, Head) || parse(Head).items != std::vector<std::string> { "seq CSI [] empty=ffff f=M" })
            return ::testing::AssertionFailure() << printable(bytes) << " does not start with CSI M";
        std::vector<uint32_t> values;
        auto const payload = bytes.substr(Head.size());
        if (utf8)
            unicode::decode_utf8(payload, [&](char32_t value) { values.push_back(value); });
        else
            for (char const byte: payload)
                values.push_back(static_cast<uint8_t>(byte));
        auto const column = static_cast<uint32_t>(33 + *cell.column);
        auto const line = static_cast<uint32_t>(33 + *cell.line);
        if (values.size() != 3 || values[0] < 32 || values[0] > 127 || values[1] != column || values[2] != line)
            return ::testing::AssertionFailure() << printable(bytes) << " does not carry " << fmt::format("{}", cell);
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult isBracketedPaste(std::string_view bytes)
    {
        auto const parsed = parse(bytes);
        auto const& items = parsed.items;
        bool const framed = items.size() >= 2 && items.front() == "seq CSI [200] empty=fffe f=~"
                            && items.back() == "seq CSI [201] empty=fffe f=~";
        bool const plainInside = framed && std::all_of(items.begin() + 1, items.end() - 1, [](auto const& item) {
                                     return startsWith(item, "text:") || startsWith(item, "exec ");
                                 });
        if (parsed.ground && plainInside)
            return ::testing::AssertionSuccess();
        auto result = ::testing::AssertionFailure() << printable(bytes) << " parsed as";
        for (auto const& item: items)
            result << " {" << item << "}";
        return result;
    }

    class RandomInput
    {
      public:
        explicit RandomInput(uint32_t seed): _random { seed } {}

        uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t> { 0, n - 1 }(_random); }
        bool chance(uint32_t percent) { return below(100) < percent; }

        void randomModes(InputGenerator& generator)
        {
            KeyboardModes {
                .cursorKeys = static_cast<KeyMode>(below(2)),
                .numpadKeys = static_cast<KeyMode>(below(2)),
                .backarrow = chance(50),
                .automaticNewLine = chance(50),
                .modifyOtherKeys = static_cast<int32_t>(below(3)),
                .enhancementFlags = static_cast<uint8_t>(chance(50) ? 0 : below(32)),
                .win32 = chance(10),
            }
                .applyTo(generator);
            static constexpr uint16_t Protocols[] { 0, 9, 1000, 1001, 1002, 1003 };
            if (auto const protocol = Protocols[below(std::size(Protocols))]; protocol != 0)
                generator.setMouseProtocol(static_cast<MouseProtocol>(protocol), true);
            generator.setMouseTransport(static_cast<MouseTransport>(below(5)));
            generator.setPassiveMouseTracking(chance(20));
            generator.setMouseWheelMode(static_cast<MouseWheelMode>(below(3)));
            generator.setMouseWheelRepeat(below(5));
            generator.setBracketedPaste(chance(50));
            generator.setGenerateFocusEvents(chance(50));
        }

        KeyboardModifiers modifiers()
        {
            return { Modifiers::fromValue(static_cast<uint8_t>(chance(40) ? 0 : below(64))),
                     LockModifiers::fromValue(static_cast<uint8_t>(below(4) << 6)) };
        }

        KeyboardEventType eventType() { return static_cast<KeyboardEventType>(1 + below(3)); }

        char32_t character()
        {
            switch (below(6))
            {
                case 0: return below(0x20);
                case 1:
                case 2: return 0x20 + below(0x60);
                case 3: return 0x80 + below(0x800);
                case 4: return below(0x110000);
                default: return chance(50) ? 0xD800 + below(0x800) : 0x110000 + below(0x1000000);
            }
        }

        int32_t coordinate()
        {
            switch (below(5))
            {
                case 0: return static_cast<int32_t>(below(300));
                case 1: return 218 + static_cast<int32_t>(below(10));
                case 2: return 2010 + static_cast<int32_t>(below(10));
                case 3: return -static_cast<int32_t>(below(3));
                default: return static_cast<int32_t>(below(0x7FFFFFFF));
            }
        }

        CellLocation cell() { return { LineOffset(coordinate()), ColumnOffset(coordinate()) }; }
        PixelCoordinate pixels() { return { coordinate(), coordinate() }; }

        std::string pasteText()
        {
            std::string text(below(12), '\0');
            for (auto& byte: text)
                byte = static_cast<char>(chance(50) ? below(256) : 0x20 + below(0x60));
            return text;
        }

      private:
        std::mt19937 _random;
    };

    TEST(RandomisedEncoding, EveryEncodingIsWellFormed)
    {
        constexpr uint32_t Seeds = 10000;
        constexpr uint32_t EventsPerSeed = 5;
        for (uint32_t seed = 1; seed <= Seeds; ++seed)
        {
            RandomInput random { seed };
            InputGenerator generator;
            random.randomModes(generator);
            for (uint32_t event = 0; event < EventsPerSeed; ++event)
            {
                auto const trace = fmt::format("seed {} event {}", seed, event);
                switch (random.below(7))
                {
                    case 0: {
                        auto const key = static_cast<Key>(random.below(100));
                        auto const modifiers = random.modifiers();
                        auto const type = random.eventType();
                        generator.generate(key, modifiers, type);
                        ASSERT_TRUE(isKeyEncoding(generator.peek()))
                            << trace << ": " << fmt::format("{} {} {}", modifiers, key, type);
                        break;
                    }
                    case 1:
                    case 2: {
                        auto const ch = random.character();
                        auto const identity = KeyIdentity { random.chance(50) ? random.character() : 0,
                                                            random.below(256) };
                        auto const modifiers = random.modifiers();
                        auto const type = random.eventType();
                        generator.generate(ch, identity, modifiers, type);
                        ASSERT_TRUE(isCharacterEncoding(generator.peek()))
                            << trace << ": " << fmt::format("{} U+{:X} {}", modifiers, static_cast<uint32_t>(ch), type);
                        break;
                    }
                    case 3:
                    case 4: {
                        auto const button = static_cast<MouseButton>(random.below(8));
                        auto const modifiers = random.modifiers().modifiers;
                        auto const cell = random.cell();
                        auto const pixels = random.pixels();
                        auto const kind = random.below(3);
                        if (kind == 0)
                            generator.generateMousePress(modifiers, button, cell, pixels, random.chance(50));
                        else if (kind == 1)
                            generator.generateMouseRelease(modifiers, button, cell, pixels, random.chance(50));
                        else
                            generator.generateMouseMove(modifiers, cell, pixels, random.chance(50));
                        auto const bytes = generator.peek();
                        auto const description = fmt::format("{}: mouse {} {} {} at {} ({}:{}) {} {}", trace, kind,
                                                             button, modifiers, cell, pixels.x, pixels.y,
                                                             generator.mouseTransport(),
                                                             static_cast<int>(generator.mouseWheelMode()));
                        if (bytes.empty())
                            break;
                        bool const wheelKeys = kind == 0 && !generator.passiveMouseTracking()
                                               && (button == MouseButton::WheelUp || button == MouseButton::WheelDown)
                                               && generator.mouseWheelMode() != MouseWheelMode::Default;
                        if (wheelKeys)
                        {
                            size_t const repeat = std::max(generator.mouseWheelRepeat(), 1u);
                            ASSERT_EQ(bytes.size() % repeat, 0u) << description;
                            auto const unit = bytes.substr(0, bytes.size() / repeat);
                            for (size_t i = 1; i < repeat; ++i)
                                ASSERT_EQ(bytes.substr(i * unit.size(), unit.size()), unit) << description;
                            ASSERT_TRUE(isKeyEncoding(unit)) << description;
                        }
                        else if (generator.mouseTransport() == MouseTransport::Default
                                 || generator.mouseTransport() == MouseTransport::Extended)
                            ASSERT_TRUE(isClassicMouseReport(
                                bytes, generator.mouseTransport() == MouseTransport::Extended, cell))
                                << description;
                        else
                            ASSERT_TRUE(isOneUnit(bytes) && bytes.starts_with("\x1b[")) << description;
                        break;
                    }
                    case 5: {
                        if (random.chance(50))
                            generator.generateFocusInEvent();
                        else
                            generator.generateFocusOutEvent();
                        ASSERT_TRUE(generator.peek().empty() || isOneUnit(generator.peek())) << trace;
                        break;
                    }
                    default: {
                        auto const text = random.pasteText();
                        generator.generatePaste(text);
                        if (generator.bracketedPaste() && !text.empty())
                            ASSERT_TRUE(isBracketedPaste(generator.peek())) << trace << ": " << printable(text);
                        else
                            ASSERT_EQ(generator.peek(), text) << trace;
                        break;
                    }
                }
                generator.consume(generator.peek().size());
            }
        }
    }

} // namespace
} // namespace vtengine::testing
