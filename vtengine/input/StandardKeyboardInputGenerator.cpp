#include <vtengine/input/InputLog.h>
#include <vtengine/input/KeyboardInputGenerator.h>

#include <core/platform/TextConversion.h>
#include <unicode/utf8.h>

#include <array>

namespace vtengine
{

namespace
{

    // The forms of one key: without modifiers, with modifiers (head, the modifier number, the
    // final byte), in cursor application mode and in keypad application mode. An empty form is
    // missing.
    struct Record
    {
        std::string_view normal;
        std::string_view modifiedHead {};
        char modifiedFinal = 0;
        std::string_view cursorApplication {};
        std::string_view keypadApplication {};
    };

    constexpr char Escape = '\x1b';

    // F1 to F35, then DownArrow to PageDown in the order of Key.
    // clang-format off
    constexpr std::array<Record, 35> FunctionKeys { {
        { "\x1bOP", "\x1b[1;", 'P' },    { "\x1bOQ", "\x1b[1;", 'Q' },    { "\x1bOR", "\x1b[13;", '~' },
        { "\x1bOS", "\x1b[1;", 'S' },    { "\x1b[15~", "\x1b[15;", '~' }, { "\x1b[17~", "\x1b[17;", '~' },
        { "\x1b[18~", "\x1b[18;", '~' }, { "\x1b[19~", "\x1b[19;", '~' }, { "\x1b[20~", "\x1b[20;", '~' },
        { "\x1b[21~", "\x1b[21;", '~' }, { "\x1b[23~", "\x1b[23;", '~' }, { "\x1b[24~", "\x1b[24;", '~' },
        { "\x1b[25~", "\x1b[25;", '~' }, { "\x1b[26~", "\x1b[26;", '~' }, { "\x1b[28~", "\x1b[28;", '~' },
        { "\x1b[29~", "\x1b[29;", '~' }, { "\x1b[31~", "\x1b[31;", '~' }, { "\x1b[32~", "\x1b[32;", '~' },
        { "\x1b[33~", "\x1b[33;", '~' }, { "\x1b[34~", "\x1b[34;", '~' }, { "\x1b[35~", "\x1b[35;", '~' },
        { "\x1b[36~", "\x1b[36;", '~' }, { "\x1b[37~", "\x1b[37;", '~' }, { "\x1b[38~", "\x1b[38;", '~' },
        { "\x1b[39~", "\x1b[39;", '~' }, { "\x1b[40~", "\x1b[40;", '~' }, { "\x1b[41~", "\x1b[41;", '~' },
        { "\x1b[42~", "\x1b[42;", '~' }, { "\x1b[43~", "\x1b[43;", '~' }, { "\x1b[44~", "\x1b[44;", '~' },
        { "\x1b[45~", "\x1b[45;", '~' }, { "\x1b[46~", "\x1b[46;", '~' }, { "\x1b[47~", "\x1b[47;", '~' },
        { "\x1b[48~", "\x1b[48;", '~' }, { "\x1b[49~", "\x1b[49;", '~' },
    } };

    constexpr std::array<Record, 10> EditingKeys { {
        { "\x1b[B", "\x1b[1;", 'B', "\x1bOB" }, // DownArrow
        { "\x1b[D", "\x1b[1;", 'D', "\x1bOD" }, // LeftArrow
        { "\x1b[C", "\x1b[1;", 'C', "\x1bOC" }, // RightArrow
        { "\x1b[A", "\x1b[1;", 'A', "\x1bOA" }, // UpArrow
        { "\x1b[2~", "\x1b[2;", '~' },          // Insert
        { "\x1b[3~", "\x1b[3;", '~' },          // Delete
        { "\x1b[H", "\x1b[1;", 'H', "\x1bOH" }, // Home
        { "\x1b[F", "\x1b[1;", 'F', "\x1bOF" }, // End
        { "\x1b[5~", "\x1b[5;", '~', {}, "\x1b[5~" }, // PageUp
        { "\x1b[6~", "\x1b[6;", '~', {}, "\x1b[6~" }, // PageDown
    } };

    // Numpad_Divide to Numpad_9 in the order of Key: plain character, keypad application form.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 17> NumpadKeys { {
        { "/", "\x1bOo" }, { "*", "\x1bOj" }, { "-", "\x1bOm" }, { "+", "\x1bOk" }, { ".", "\x1b[3~" },
        { "\r", "\x1bOM" }, { "=", "\x1bOX" },
        { "0", "\x1b[2~" }, { "1", "\x1bOF" }, { "2", "\x1b[B" }, { "3", "\x1b[6~" }, { "4", "\x1b[D" },
        { "5", "\x1b[E" }, { "6", "\x1b[C" }, { "7", "\x1bOH" }, { "8", "\x1b[A" }, { "9", "\x1b[5~" },
    } };
    // clang-format on

    constexpr size_t indexFrom(Key key, Key first) noexcept
    {
        return static_cast<size_t>(key) - static_cast<size_t>(first);
    }

    // The selection rule: the modified form whenever a modifier is held and the key has one (Alt
    // then shows only in the number); else an ESC for Alt and the form of the active mode.
    void appendSelected(std::string& out, Record const& record, Modifiers modifiers, KeyMode cursorKeys,
                        KeyMode numpadKeys)
    {
        if (modifiers.any() && !record.modifiedHead.empty())
        {
            out += record.modifiedHead;
            fmt::format_to(std::back_inserter(out), "{}", modifiers.value() + 1);
            out += record.modifiedFinal;
            return;
        }
        if (modifiers.contains(Modifier::Alt))
            out += Escape;
        if (cursorKeys == KeyMode::Application && !record.cursorApplication.empty())
            out += record.cursorApplication;
        else if (numpadKeys == KeyMode::Application && !record.keypadApplication.empty())
            out += record.keypadApplication;
        else
            out += record.normal;
    }

    void appendCodepoint(std::string& out, char32_t ch)
    {
        if (ch < 0x80)
            out += static_cast<char>(ch);
        else
            out += unicode::to_utf8(ch);
    }

} // namespace

std::optional<char> controlCharacterOf(char32_t ch) noexcept
{
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))
        return static_cast<char>((ch & 0x1F));
    switch (ch)
    {
        case ' ':
        case '2':
        case '@': return '\x00';
        case '3':
        case '[': return '\x1b';
        case '4':
        case '\\': return '\x1c';
        case '5':
        case ']': return '\x1d';
        case '6':
        case '^':
        case '~': return '\x1e';
        case '/':
        case '7':
        case '?':
        case '_': return '\x1f';
        case '8': return '\x7f';
        case '\t': return '\t';
        case '0':
        case '1':
        case '9': return static_cast<char>(ch);
        default: return std::nullopt;
    }
}

void StandardKeyboardInputGenerator::resetKeyModes() noexcept
{
    _cursorKeysMode = KeyMode::Normal;
    _numpadKeysMode = KeyMode::Normal;
    _automaticNewLine = false;
    _backarrowKeyMode = false;
}

char StandardKeyboardInputGenerator::backspaceByte(bool control) const noexcept
{
    // Control swaps the two; the backarrow key mode swaps them back.
    return control != _backarrowKeyMode ? '\x08' : '\x7f';
}

bool StandardKeyboardInputGenerator::generateKey(Key key, KeyboardModifiers modifiers, KeyboardEventType type)
{
    if (type == KeyboardEventType::Release)
        return false;

    auto const m = modifiers.modifiers;
    bool const alt = m.contains(Modifier::Alt);
    auto const select = [&](Record const& record) {
        appendSelected(_pendingSequence, record, m, _cursorKeysMode, _numpadKeysMode);
    };

    if (key <= Key::F35)
    {
        select(FunctionKeys[indexFrom(key, Key::F1)]);
        return true;
    }
    if (key >= Key::DownArrow && key <= Key::PageDown)
    {
        select(EditingKeys[indexFrom(key, Key::DownArrow)]);
        return true;
    }
    if (isNumpadKey(key))
    {
        auto const& [plain, application] = NumpadKeys[indexFrom(key, Key::Numpad_Divide)];
        if (modifiers.locks.contains(LockModifier::NumLock))
            _pendingSequence += plain;
        else
            select(Record { .normal = plain, .keypadApplication = application });
        return true;
    }

    switch (key)
    {
        case Key::Escape:
            if (alt)
                _pendingSequence += Escape;
            _pendingSequence += Escape;
            return true;
        case Key::Tab:
            if (alt)
                _pendingSequence += Escape;
            _pendingSequence += m.contains(Modifier::Shift) ? std::string_view { "\x1b[Z" } : std::string_view { "\t" };
            return true;
        case Key::Enter:
            select(Record { .normal = _automaticNewLine ? "\r\n" : "\r" });
            return true;
        case Key::Backspace: {
            char const bytes[1] { backspaceByte(m.contains(Modifier::Control)) };
            select(Record { .normal = std::string_view { bytes, 1 } });
            return true;
        }
        default: break;
    }

    // Media, volume, modifier and lock keys, PrintScreen, Pause and Menu have no legacy form;
    // values past the last key are taken and dropped.
    return static_cast<unsigned>(key) >= KeyCount;
}

bool StandardKeyboardInputGenerator::generateChar(char32_t ch, KeyIdentity, KeyboardModifiers modifiers,
                                                  KeyboardEventType type)
{
    if (type == KeyboardEventType::Release)
        return false;
    // A value that is not a character has no UTF-8 form; its wrapped bits could make a control.
    if (!isScalarValue(ch))
        return false;

    auto m = modifiers.modifiers;
    bool const alt = m.contains(Modifier::Alt);

    if (ch == 0x08)
    {
        _pendingSequence += backspaceByte(m.contains(Modifier::Control));
        return true;
    }
    if (ch == '\t' && m.contains(Modifier::Shift))
    {
        if (alt)
            _pendingSequence += Escape;
        _pendingSequence += "\x1b[Z";
        return true;
    }
    if (m == Modifier::Control && ch < 0x20)
    {
        _pendingSequence += static_cast<char>(ch);
        return true;
    }

    // The host has applied Shift to the character already, except for Control with a letter.
    bool const asciiLetter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    if (!(m.contains(Modifier::Control) && asciiLetter))
        m = m.without(Modifier::Shift);

    if (m == Modifier::Control || m == Modifiers { Modifier::Control, Modifier::Alt })
    {
        if (auto const control = controlCharacterOf(ch))
        {
            if (alt)
                _pendingSequence += Escape;
            _pendingSequence += *control;
            return true;
        }
    }

    if (m.without(Modifier::Alt).any())
    {
        appendCodepoint(_pendingSequence, ch);
        if (detail::inputLogEnabled())
            detail::logInput("Sending {} \"{}\".", modifiers, core::platform::escapeBytes(unicode::to_utf8(ch)));
        return true;
    }

    if (alt)
        _pendingSequence += Escape;
    appendCodepoint(_pendingSequence, ch);
    return true;
}

} // namespace vtengine
