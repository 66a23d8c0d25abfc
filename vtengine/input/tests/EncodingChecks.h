#pragma once

// Random input events in random modes, and checks that each encoding reads back through the
// engine's own parser as one well-formed unit. Shared by the randomised test and the fuzz target.

#include <vtengine/input/InputGenerator.h>
#include <vtengine/input/tests/InputTestSupport.h>
#include <vtengine/vt/tests/RecordingHandler.h>

#include <unicode/utf8.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vtengine::testing
{

namespace detail
{

    constexpr std::string_view Escape = "\x1b";
    constexpr std::string_view SingleShift3 = "seq ESC [] empty=ffff f=O";

    struct Parsed
    {
        std::vector<std::string> items; // handler calls, text runs merged, "end" marks left out
        bool ground = false;            // the parser ended outside any sequence
    };

    inline Parsed parse(std::string_view bytes)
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

    inline bool startsWith(std::string_view text, std::string_view prefix)
    {
        return text.substr(0, prefix.size()) == prefix;
    }

    inline std::string describe(std::string_view bytes, Parsed const& parsed, std::string_view why)
    {
        auto text = fmt::format("{}: {} parsed as", why, printable(bytes));
        for (auto const& item: parsed.items)
            text += fmt::format(" {{{}}}", item);
        return text;
    }

} // namespace detail

// The checks return empty text for a well-formed encoding, else what is wrong.

// One sequence, one character, a run of C0 controls, or a single-shift-3 key (ESC O and one
// printable character); the parser must end outside any sequence. CAN and SUB alone count as
// controls although the parser takes them as cancelling and reports nothing.
inline std::string oneUnitFault(std::string_view bytes)
{
    using namespace detail;
    if (bytes == "\x18" || bytes == "\x1a")
        return {};
    auto const parsed = parse(bytes);
    auto const& items = parsed.items;
    if (!parsed.ground)
        return describe(bytes, parsed, "ends inside a sequence");
    if (items.size() == 1 && startsWith(items[0], "seq "))
        return {};
    if (items.size() == 1 && startsWith(items[0], "text:"))
    {
        size_t codepoints = 0;
        unicode::decode_utf8(bytes, [&](char32_t) { ++codepoints; });
        return codepoints == 1 ? "" : describe(bytes, parsed, "not one character");
    }
    if (!items.empty() && std::ranges::all_of(items, [](auto const& item) { return startsWith(item, "exec "); }))
        return {};
    if (items.size() == 2 && items[0] == SingleShift3 && items[1].size() == 6 && startsWith(items[1], "text:"))
        return {};
    return describe(bytes, parsed, "not one unit");
}

// A key or character encoding: nothing, a lone ESC (the Escape key), one unit, or either behind
// the ESC of Alt.
inline std::string keyEncodingFault(std::string_view bytes)
{
    using namespace detail;
    if (bytes.empty() || bytes == Escape || bytes == "\x1b\x1b")
        return {};
    auto fault = oneUnitFault(bytes);
    if (!fault.empty() && startsWith(bytes, Escape) && oneUnitFault(bytes.substr(1)).empty())
        return {};
    return fault;
}

// The classic reports: CSI M and three values, each the raw byte (Default) or the UTF-8 form
// (Extended) of 32 + code, 33 + column, 33 + line. The decoded values must be the event's: a
// position that does not fit must not wrap.
inline std::string classicMouseReportFault(std::string_view bytes, bool utf8, CellLocation cell)
{
    using namespace detail;
    constexpr std::string_view Head = "\x1b[M";
    if (!startsWith(bytes, Head) || parse(Head).items != std::vector<std::string> { "seq CSI [] empty=ffff f=M" })
        return fmt::format("{} does not start with CSI M", printable(bytes));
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
        return fmt::format("{} does not carry {}", printable(bytes), cell);
    return {};
}

// The opening bracket, then only text and C0 controls, then the closing bracket. The parser
// takes C1 controls in UTF-8 as text, so the text is also checked for them.
inline std::string bracketedPasteFault(std::string_view bytes)
{
    using namespace detail;
    constexpr size_t BracketSize = 6;
    if (bytes.size() >= 2 * BracketSize)
    {
        bool c1 = false;
        unicode::decode_utf8(bytes.substr(BracketSize, bytes.size() - 2 * BracketSize),
                             [&](char32_t ch) { c1 = c1 || (ch >= 0x80 && ch < 0xA0); });
        if (c1)
            return fmt::format("{} holds a C1 control", printable(bytes));
    }
    auto const parsed = parse(bytes);
    auto const& items = parsed.items;
    bool const framed = items.size() >= 2 && items.front() == "seq CSI [200] empty=fffe f=~"
                        && items.back() == "seq CSI [201] empty=fffe f=~";
    bool const plainInside = framed && std::all_of(items.begin() + 1, items.end() - 1, [](auto const& item) {
                                 return startsWith(item, "text:") || startsWith(item, "exec ");
                             });
    if (parsed.ground && plainInside)
        return {};
    return describe(bytes, parsed, "not a bracketed paste");
}

// Choices drawn from some source of numbers.
class EventSource
{
  public:
    virtual ~EventSource() = default;
    virtual uint32_t next() = 0;

    uint32_t below(uint32_t n) { return next() % n; }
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

    std::string pasteText()
    {
        std::string text(below(12), '\0');
        for (auto& byte: text)
            byte = static_cast<char>(chance(50) ? below(256) : 0x20 + below(0x60));
        return text;
    }

    // Sends one random event and checks what it produced; drains the output. Returns empty text,
    // or the event and what is wrong with its encoding.
    std::string sendRandomEvent(InputGenerator& generator)
    {
        auto const fault = sendAndCheck(generator);
        generator.consume(generator.peek().size());
        return fault;
    }

  private:
    std::string sendAndCheck(InputGenerator& generator)
    {
        // The fault, behind a description of the event.
        auto const failed = [](std::string const& fault, auto const& describeEvent) {
            return fault.empty() ? fault : describeEvent() + ": " + fault;
        };
        switch (below(7))
        {
            case 0: {
                auto const key = static_cast<Key>(below(100));
                auto const modifiers = this->modifiers();
                auto const type = eventType();
                generator.generate(key, modifiers, type);
                return failed(keyEncodingFault(generator.peek()),
                              [&] { return fmt::format("key {} {} {}", modifiers, key, type); });
            }
            case 1:
            case 2: {
                auto const ch = character();
                auto const identity = KeyIdentity { chance(50) ? character() : 0, below(256) };
                auto const modifiers = this->modifiers();
                auto const type = eventType();
                generator.generate(ch, identity, modifiers, type);
                return failed(keyEncodingFault(generator.peek()), [&] {
                    return fmt::format("character {} U+{:X} {}", modifiers, static_cast<uint32_t>(ch), type);
                });
            }
            case 3:
            case 4: return sendMouseEvent(generator);
            case 5: {
                if (chance(50))
                    generator.generateFocusInEvent();
                else
                    generator.generateFocusOutEvent();
                return failed(generator.peek().empty() ? "" : oneUnitFault(generator.peek()),
                              [] { return std::string { "focus" }; });
            }
            default: {
                auto const text = pasteText();
                generator.generatePaste(text);
                if (generator.bracketedPaste() && !text.empty())
                    return failed(bracketedPasteFault(generator.peek()),
                                  [&] { return fmt::format("paste {}", printable(text)); });
                return generator.peek() == text ? "" : fmt::format("paste {} changed", printable(text));
            }
        }
    }

    std::string sendMouseEvent(InputGenerator& generator)
    {
        auto const button = static_cast<MouseButton>(below(8));
        auto const modifiers = this->modifiers().modifiers;
        auto const cell = CellLocation { LineOffset(coordinate()), ColumnOffset(coordinate()) };
        auto const pixels = PixelCoordinate { coordinate(), coordinate() };
        auto const kind = below(3);
        if (kind == 0)
            generator.generateMousePress(modifiers, button, cell, pixels, chance(50));
        else if (kind == 1)
            generator.generateMouseRelease(modifiers, button, cell, pixels, chance(50));
        else
            generator.generateMouseMove(modifiers, cell, pixels, chance(50));

        auto const bytes = generator.peek();
        auto const transport = generator.mouseTransport();
        auto const fault = [&]() -> std::string {
            if (bytes.empty())
                return {};
            bool const wheelKeys = kind == 0 && !generator.passiveMouseTracking()
                                   && (button == MouseButton::WheelUp || button == MouseButton::WheelDown)
                                   && generator.mouseWheelMode() != MouseWheelMode::Default;
            if (wheelKeys)
            {
                // The same cursor key, repeated.
                size_t const repeat = std::max(generator.mouseWheelRepeat(), 1u);
                auto const unit = bytes.substr(0, bytes.size() / repeat);
                for (size_t i = 0; i < repeat; ++i)
                    if (bytes.size() % repeat != 0 || bytes.substr(i * unit.size(), unit.size()) != unit)
                        return fmt::format("{} is not {} times one key", printable(bytes), repeat);
                return keyEncodingFault(unit);
            }
            if (transport == MouseTransport::Default || transport == MouseTransport::Extended)
                return classicMouseReportFault(bytes, transport == MouseTransport::Extended, cell);
            if (!detail::startsWith(bytes, "\x1b["))
                return fmt::format("{} is not a CSI", printable(bytes));
            return oneUnitFault(bytes);
        }();
        if (fault.empty())
            return {};
        return fmt::format("mouse {} {} {} at {} ({}:{}) {}: {}", kind, button, modifiers, cell, pixels.x, pixels.y,
                           transport, fault);
    }
};

} // namespace vtengine::testing
