// Checks the sequence model against independent oracles.
//
// The function lookup: whatever sequence the input builds, the table's binary search at an
// arbitrary level and margin mode finds what a linear scan of the active records finds, the
// active records are exactly those the level keeps, and every definition is found by the
// sequences its own selector describes, also after their bytes (raw()) pass through the parser.
//
// The capability database: the terminfo text is well formed, and every answer, by name or by
// termcap code, is the one that text (with the code of each name) implies.
//
// Input: byte 0 the conformance level; byte 1 bit 0 the left/right margin mode, bits 1-3 the
// category, bit 4 whether the sequence is built from a definition (bytes 2-3 pick it, byte 4 the
// parameter count within its range) or from the bytes (2 leader, 3 final, 4 count, 5-7 masks);
// then two bytes per parameter value, a length byte and that many intermediates, and the data
// string, which is also the capability name asked for. Bytes 2-3 are also a termcap code, and
// byte 5 picks a listed capability whose name and code letters are asked for too.

#include <vtengine/vt/Capabilities.h>
#include <vtengine/vt/FunctionTable.h>
#include <vtengine/vt/Sequence.h>
#include <vtengine/vt/tests/RecordingHandler.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace vtengine;

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The first two bytes as a little-endian number.
uint16_t word(std::string_view bytes)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8);
}

// --- function lookup

// The lookup rule, record by record: same selecting bytes, and the parameter count in range (the
// code for OSC). Final bytes from 0x80 and categories from 6 select nothing.
bool matches(FunctionSelector const& selector, Function const& record)
{
    if (static_cast<unsigned char>(selector.finalByte) >= FunctionTable::FinalByteCount
        || static_cast<size_t>(selector.category) >= FunctionCategoryCount)
        return false;
    if (selector.category != record.category || selector.finalByte != record.finalByte
        || selector.leader != record.leader || selector.intermediate != record.intermediate)
        return false;
    if (record.category == FunctionCategory::OSC)
        return selector.argc == int32_t { record.oscCode() };
    return selector.argc >= int32_t { record.minimumParameters } && selector.argc <= int32_t { record.maximumParameters };
}

Function const* linearFind(std::span<Function const> records, FunctionSelector const& selector)
{
    for (auto const& record: records)
        if (matches(selector, record))
            return &record;
    return nullptr;
}

bool keptAt(Function const& function, VTType level, bool leftRightMarginMode)
{
    if (leftRightMarginMode && function.id() == functions::SCOSC.id())
        return false;
    return function.id() == functions::DECSCL.id() || function.id() == functions::DECRQCRA.id()
           || function.conformanceLevel <= level;
}

// The active records are the kept definitions in key order, and each index entry covers exactly
// the active records of its category and final byte.
void checkTable(FunctionTable const& table, VTType level, bool leftRightMarginMode)
{
    auto const active = table.active();
    auto expected = size_t { 0 };
    for (auto const& definition: functionDefinitions)
        if (keptAt(definition, level, leftRightMarginMode))
        {
            check(expected < active.size() && active[expected].id() == definition.id());
            ++expected;
        }
    check(expected == active.size());

    auto index = std::array<FunctionTable::IndexEntry, FunctionCategoryCount * FunctionTable::FinalByteCount> {};
    for (size_t i = 0; i < active.size(); ++i)
    {
        auto& entry = index[static_cast<size_t>(active[i].category) * FunctionTable::FinalByteCount
                            + static_cast<unsigned char>(active[i].finalByte)];
        check(entry.count == 0 || size_t { entry.first } + entry.count == i); // one run per pair
        if (entry.count++ == 0)
            entry.first = static_cast<uint16_t>(i);
    }
    for (size_t i = 0; i < index.size(); ++i)
    {
        auto const entry = table.indexEntry(static_cast<FunctionCategory>(i / FunctionTable::FinalByteCount),
                                            static_cast<char>(i % FunctionTable::FinalByteCount));
        check(entry.count == index[i].count && (entry.count == 0 || entry.first == index[i].first));
    }
}

// The sequence the parser would build for these bytes; only fields the parser can produce.
struct Shape
{
    FunctionCategory category;
    char leader = 0;
    std::vector<uint16_t> values;
    uint16_t subParameters = 0; // bit i: value i follows a ':'
    std::string intermediates;  // the OSC payload for OSC
    char finalByte = 0;
    std::string dataString; // DCS only
};

Sequence sequenceOf(Shape const& shape)
{
    auto sequence = Sequence {};
    sequence.setCategory(shape.category);
    sequence.setLeader(shape.leader);
    auto& parameters = sequence.parameters();
    parameters.count = static_cast<uint8_t>(shape.values.size());
    parameters.emptyMask = static_cast<uint16_t>(0xFFFF << shape.values.size());
    parameters.subParameterMask = shape.subParameters;
    std::ranges::copy(shape.values, parameters.values.begin());
    sequence.intermediates() = shape.intermediates;
    sequence.setFinalByte(shape.finalByte);
    sequence.dataString() = shape.dataString;
    return sequence;
}

// Parses the sequence's bytes and checks that the parser hands back the same sequence: a C0
// control is executed, every other category dispatched once with the same fields (a lone 0
// parameter counts as none), and a DCS data string reaches the hooked receiver.
void checkRawRoundTrip(Sequence const& sequence)
{
    auto rig = testing::ParserRig {};
    auto dispatched = std::vector<Sequence> {};
    auto const original = rig.recorder.onSequence;
    rig.recorder.onSequence = [&](Sequence const& s) {
        dispatched.push_back(s);
        original(s);
    };
    auto bytes = sequence.raw();
    if (sequence.category() == FunctionCategory::VT52)
    {
        rig.parser.setVT52Mode(true);
        // VT52 has no parameter syntax: the cursor address travels as two bytes, 31 above the
        // values.
        if (sequence.finalByte() == 'Y')
            bytes = fmt::format("\x1bY{}{}", static_cast<char>(sequence.param(0) + 31),
                                static_cast<char>(sequence.param(1) + 31));
    }
    // A DCS without a data string is still open; ST ends it.
    if (sequence.category() == FunctionCategory::DCS && sequence.dataString().empty())
        bytes += "\x1b\\";
    rig.feed(bytes);
    auto const& lines = rig.lines();

    if (sequence.category() == FunctionCategory::C0)
    {
        check(dispatched.empty() && lines.size() == 1
              && lines[0] == fmt::format("exec {:02x}", static_cast<unsigned char>(sequence.finalByte())));
        return;
    }
    check(dispatched.size() == 1);
    auto const& parsed = dispatched.front();
    auto const& want = sequence.parameters();
    auto const& got = parsed.parameters();
    auto const wantCount = want.count == 1 && want.values[0] == 0 ? 0u : want.count;
    check(parsed.category() == sequence.category() && parsed.leader() == sequence.leader()
          && parsed.finalByte() == sequence.finalByte() && parsed.intermediates() == sequence.intermediates());
    check(got.count == wantCount);
    for (size_t i = 0; i < wantCount; ++i)
        check(got.values[i] == want.values[i] && !got.isEmpty(i)
              && (i == 0 || got.isSubParameter(i) == want.isSubParameter(i)));
    if (sequence.category() == FunctionCategory::DCS)
        check(lines.back() == "dcs data:" + testing::escapeBytes(sequence.dataString()));
}

// Bytes the parser passes through unchanged in each position.
char inRange(uint8_t byte, char low, char high)
{
    return static_cast<char>(low + byte % (high - low + 1));
}

std::string printable(std::string_view bytes)
{
    auto text = std::string {};
    for (auto const byte: bytes)
        text += inRange(static_cast<uint8_t>(byte), 0x20, 0x7E);
    return text;
}

// A parseable shape of the category from arbitrary bytes.
Shape shapeFromBytes(FunctionCategory category, uint8_t const* head, std::string_view values, std::string_view intermediates,
                     std::string_view data)
{
    auto shape = Shape { .category = category };
    auto const count = size_t { head[2] } % (SequenceParameters::MaxCount + 1);
    for (size_t i = 0; i < count && values.size() >= 2; ++i, values.remove_prefix(2))
        shape.values.push_back(word(values));
    static constexpr char Leaders[] = { 0, '<', '=', '>', '?' };
    switch (category)
    {
        case FunctionCategory::C0: {
            // Neither NUL (raw() writes no final byte 0) nor CAN, SUB and ESC, which the parser
            // consumes.
            static constexpr char Controls[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                                 17, 18, 19, 20, 21, 22, 23, 25, 28, 29, 30, 31 };
            shape.finalByte = Controls[head[1] % std::size(Controls)];
            shape.values.clear();
            return shape;
        }
        case FunctionCategory::ESC:
            // No parameters, and a final byte that does not open a string or a CSI.
            shape.values.clear();
            shape.intermediates = intermediates.substr(0, 2);
            for (auto& ch: shape.intermediates)
                ch = inRange(static_cast<uint8_t>(ch), 0x20, 0x2F);
            shape.finalByte = inRange(head[1], 0x30, 0x7E);
            if (shape.intermediates.empty() && std::string_view("PX[\\]^_").find(shape.finalByte) != std::string_view::npos)
                shape.finalByte = 'c';
            return shape;
        case FunctionCategory::CSI:
        case FunctionCategory::DCS:
            shape.leader = Leaders[head[0] % std::size(Leaders)];
            // A DCS parameter string cannot hold ':'.
            shape.subParameters = category == FunctionCategory::CSI ? static_cast<uint16_t>(head[3] | head[4] << 8) : 0;
            shape.subParameters &= static_cast<uint16_t>(((1u << shape.values.size()) - 1) & ~1u);
            shape.intermediates = intermediates.substr(0, 2);
            for (auto& ch: shape.intermediates)
                ch = inRange(static_cast<uint8_t>(ch), 0x20, 0x2F);
            shape.finalByte = inRange(head[1], 0x40, 0x7E);
            if (category == FunctionCategory::DCS)
                shape.dataString = printable(data);
            return shape;
        case FunctionCategory::OSC: {
            auto const code = shape.values.empty() ? uint16_t { 0 } : shape.values.front();
            shape.values.clear();
            if (code != 0)
                shape.values.push_back(code);
            for (auto const byte: data)
            {
                // Controls and 0x80-0x9F end or drop out of an OSC string.
                auto const b = static_cast<uint8_t>(byte);
                shape.intermediates += b >= 0x20 && b != 0x7F && (b < 0x80 || b >= 0xA0) ? byte : 'x';
            }
            return shape;
        }
        case FunctionCategory::VT52:
            shape.values.clear();
            shape.finalByte = inRange(head[1], 0x30, 0x7E);
            if (shape.finalByte == 'Y')
                shape.finalByte = 'A';
            return shape;
    }
    return shape;
}

// The shape of a sequence that the definition's own selector describes, with `pick` choosing
// the parameter count within its range.
Shape shapeFromDefinition(Function const& definition, uint8_t pick, std::string_view values)
{
    auto shape = Shape { .category = definition.category, .leader = definition.leader, .finalByte = definition.finalByte };
    if (definition.intermediate != 0)
        shape.intermediates = std::string(1, definition.intermediate);
    if (definition.category == FunctionCategory::OSC)
    {
        if (definition.oscCode() != 0)
            shape.values.push_back(definition.oscCode());
        return shape;
    }
    auto const most = std::min<size_t>(definition.maximumParameters, SequenceParameters::MaxCount);
    auto const count = definition.minimumParameters + pick % (most - definition.minimumParameters + 1);
    for (size_t i = 0; i < count; ++i)
    {
        auto const value = values.size() >= 2 ? word(values) : uint16_t { 1 };
        if (values.size() >= 2)
            values.remove_prefix(2);
        shape.values.push_back(value);
    }
    // A lone 0 is no parameter at all.
    if (count == 1 && shape.values[0] == 0)
        shape.values[0] = 1;
    // The VT52 cursor address carries each coordinate in one byte above 31.
    if (definition.category == FunctionCategory::VT52)
        for (auto& value: shape.values)
            value = static_cast<uint16_t>(1 + value % 224);
    return shape;
}

bool sameDefinition(Function const* a, Function const* b)
{
    return a == b || (a && b && a->id() == b->id());
}

void checkLookup(FunctionTable const& table, Sequence const& sequence)
{
    auto const selector = sequence.selector();
    check(sequence.functionDefinition(table) == linearFind(table.active(), selector));
    check(sameDefinition(findFunctionDefinition(selector), linearFind(functionDefinitions, selector)));
}

// --- capabilities

// One capability as the terminfo text lists it, with the code of its name.
struct Capability
{
    enum Kind
    {
        Boolean,
        Numeric,
        String
    } kind;
    std::string name;
    int32_t number = capabilities::AbsentNumber;
    std::string text;
    capabilities::Code code;
};

std::string unescapeTerminfo(std::string_view escaped)
{
    auto value = std::string {};
    for (size_t i = 0; i < escaped.size(); ++i)
    {
        auto const ch = escaped[i];
        check(ch >= 0x20 && ch <= 0x7E && ch != ','); // a bare comma would end the capability
        if (ch != '\\')
        {
            value += ch;
            continue;
        }
        check(++i < escaped.size());
        switch (escaped[i])
        {
            case 't': value += '\t'; break;
            case 'n': value += '\n'; break;
            case 'r': value += '\r'; break;
            case 'e': value += '\x1b'; break;
            case '"': value += '"'; break;
            case '\\': value += '\\'; break;
            default: {
                check(i + 2 < escaped.size());
                auto const digits = escaped.substr(i, 3);
                check(std::ranges::all_of(digits, [](char d) { return d >= '0' && d <= '7'; }));
                auto const byte = (digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0');
                check(byte < 0x20 || byte > 0x7E); // printable bytes stand for themselves
                value += static_cast<char>(byte);
                i += 2;
            }
        }
    }
    return value;
}

// Reads the terminfo text: the header, then the booleans, numbers and strings, each section
// sorted by name, one capability per line.
std::vector<Capability> readTerminfo(capabilities::Database const& database)
{
    auto const text = database.terminfo();
    constexpr auto Header = std::string_view("velmark|Velmark Terminal Emulator,\n");
    check(text.starts_with(Header) && text.ends_with('\n'));
    auto capabilitiesRead = std::vector<Capability> {};
    auto rest = std::string_view(text).substr(Header.size());
    while (!rest.empty())
    {
        auto const end = rest.find('\n');
        auto const line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        check(line.starts_with("    ") && line.ends_with(',') && line.size() > 5);
        auto const entry = line.substr(4, line.size() - 5);
        auto capability = Capability { .kind = Capability::Boolean };
        if (auto const equals = entry.find('='); equals != std::string_view::npos)
        {
            capability = { .kind = Capability::String, .name = std::string(entry.substr(0, equals)),
                           .text = unescapeTerminfo(entry.substr(equals + 1)) };
            check(!capability.text.empty());
        }
        else if (auto const hash = entry.find('#'); hash != std::string_view::npos)
        {
            auto const digits = entry.substr(hash + 1);
            check(!digits.empty() && digits.size() < 10
                  && std::ranges::all_of(digits, [](char d) { return d >= '0' && d <= '9'; }));
            capability = { .kind = Capability::Numeric,
                           .name = std::string(entry.substr(0, hash)),
                           .number = std::stoi(std::string(digits)) };
        }
        else
            capability.name = entry;
        check(!capability.name.empty() && capability.name.find_first_of(" ,=#") == std::string::npos);
        if (!capabilitiesRead.empty())
        {
            auto const& previous = capabilitiesRead.back();
            check(previous.kind < capability.kind || (previous.kind == capability.kind && previous.name < capability.name));
        }
        auto const code = database.codeFromName(capability.name);
        check(code.has_value());
        capability.code = *code;
        capabilitiesRead.push_back(std::move(capability));
    }
    // The one string without a name, which terminfo cannot list.
    auto const nameless = database.codeFromName("");
    check(nameless.has_value() && !database.stringCapability(*nameless).empty());
    capabilitiesRead.push_back({ .kind = Capability::String,
                                 .name = {},
                                 .text = std::string(database.stringCapability(*nameless)),
                                 .code = *nameless });
    return capabilitiesRead;
}

std::string hex(std::string_view bytes)
{
    auto out = std::string {};
    for (auto const byte: bytes)
        out += fmt::format("{:02X}", static_cast<unsigned char>(byte));
    return out;
}

// The answers the capabilities give: the first kind with a match decides; a kind with several
// different matches may answer any of them.
std::vector<std::string> expectedAnswers(std::vector<Capability> const& model, std::string_view hexName,
                                         auto const& selects)
{
    for (auto const kind: { Capability::Boolean, Capability::Numeric, Capability::String })
    {
        auto answers = std::vector<std::string> {};
        for (auto const& capability: model)
        {
            if (capability.kind != kind || !selects(capability))
                continue;
            switch (kind)
            {
                case Capability::Boolean: answers.push_back(fmt::format("\x1bP1+r{}\x1b\\", hexName)); break;
                case Capability::Numeric:
                    answers.push_back(fmt::format("\x1bP1+r{}={}\x1b\\", hexName, hex(std::to_string(capability.number))));
                    break;
                case Capability::String:
                    answers.push_back(fmt::format("\x1bP1+r{}={}\x1b\\", hexName, hex(capability.text)));
                    break;
            }
        }
        if (!answers.empty())
            return answers;
    }
    return { "\x1bP0+r\x1b\\" };
}

void checkCapabilities(std::string_view name, capabilities::Code code, uint8_t pick)
{
    static auto const database = capabilities::StaticDatabase {};
    static auto const model = [] {
        auto read = readTerminfo(database);
        // Every listed name answers what terminfo lists for it.
        for (auto const& capability: read)
        {
            switch (capability.kind)
            {
                case Capability::Boolean: check(database.booleanCapability(capability.name)); break;
                case Capability::Numeric: check(database.numericCapability(capability.name) == capability.number); break;
                case Capability::String: check(database.stringCapability(capability.name) == capability.text); break;
            }
        }
        return read;
    }();

    // The name asked for, and the name and the code letters of a listed capability, which the
    // fuzzer would seldom guess.
    auto const& listed = model[pick % model.size()];
    auto const letters = std::string { static_cast<char>(listed.code.value >> 8), static_cast<char>(listed.code.value & 0xFF) };
    for (auto const asked: { name, std::string_view(listed.name), std::string_view(letters) })
    {
        auto const byName = expectedAnswers(model, hex(asked), [&](Capability const& c) {
            return c.name == asked || (asked.size() == 2 && c.code == capabilities::code(asked));
        });
        check(std::ranges::count(byName, capabilities::answerCapabilityQuery(database, asked)) > 0);
    }

    auto const hexCode = fmt::format("{:02X}{:02X}", code.value >> 8, code.value & 0xFF);
    auto const byCode = expectedAnswers(model, hexCode, [&](Capability const& c) { return c.code == code; });
    check(std::ranges::count(byCode, capabilities::answerCapabilityQuery(database, code)) > 0);

    // The code of a name: numbers first, then booleans, then strings.
    auto expectedCode = std::optional<capabilities::Code> {};
    for (auto const kind: { Capability::Numeric, Capability::Boolean, Capability::String })
        for (auto const& capability: model)
            if (!expectedCode && capability.kind == kind && capability.name == name)
                expectedCode = capability.code;
    check(database.codeFromName(name) == expectedCode);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 8)
        return 0;
    static FunctionTable table;
    auto const level = static_cast<VTType>(data[0] % 70);
    auto const leftRightMarginMode = (data[1] & 1) != 0;
    table.restrictToLevel(level);
    table.setLeftRightMarginMode(leftRightMarginMode);
    checkTable(table, level, leftRightMarginMode);

    // The sequence as given, fields the parser never produces included.
    auto sequence = Sequence {};
    sequence.setCategory(static_cast<FunctionCategory>(data[1] >> 1 & 7));
    sequence.setLeader(static_cast<char>(data[2]));
    sequence.setFinalByte(static_cast<char>(data[3]));
    auto& parameters = sequence.parameters();
    parameters.count = static_cast<uint8_t>(data[4] % (SequenceParameters::MaxCount + 1));
    parameters.subParameterMask = static_cast<uint16_t>(data[5] | data[6] << 8);
    parameters.emptyMask = static_cast<uint16_t>(data[7] | data[5] << 8);
    auto rest = std::string_view(reinterpret_cast<char const*>(data + 8), size - 8);
    auto const values = rest.substr(0, std::min<size_t>(rest.size(), 2 * parameters.count));
    for (size_t i = 0; i + 1 < values.size(); i += 2)
        parameters.values[i / 2] = word(values.substr(i));
    rest.remove_prefix(values.size());
    auto const intermediateCount = rest.empty() ? size_t { 0 } : static_cast<uint8_t>(rest[0]) % 4u;
    auto const intermediates = rest.substr(rest.empty() ? 0 : 1, intermediateCount);
    rest.remove_prefix(std::min(rest.size(), 1 + intermediates.size()));
    sequence.intermediates() = intermediates;
    sequence.dataString() = rest;
    (void) sequence.text();
    checkLookup(table, sequence);

    // A sequence the parser can produce: from a definition, or from the bytes.
    auto const category = static_cast<FunctionCategory>((data[1] >> 1 & 7) % FunctionCategoryCount);
    auto const fromDefinition = (data[1] & 0x10) != 0;
    auto const& definition = functionDefinitions[(data[2] | data[3] << 8) % FunctionDefinitionCount];
    auto const shape = fromDefinition ? shapeFromDefinition(definition, data[4], values)
                                      : shapeFromBytes(category, data + 2, values, intermediates, rest);
    auto const parseable = sequenceOf(shape);
    checkLookup(table, parseable);
    if (fromDefinition)
    {
        // Found by its own selector; only a narrower definition of the same bytes (SCOSC before
        // DECSLRM) may come first.
        auto const* found = findFunctionDefinition(parseable.selector());
        check(found && (found->id() == definition.id() || compareKeys(*found, definition) < 0));
        check(parseable.functionDefinition(table) == linearFind(table.active(), parseable.selector()));
        if (parseable.parameterCount() == definition.minimumParameters || definition.category == FunctionCategory::OSC)
            check(parseable.selector() == definition.selector());
    }
    checkRawRoundTrip(parseable);

    checkCapabilities(sequence.dataString(), capabilities::Code { static_cast<uint16_t>(data[2] << 8 | data[3]) }, data[5]);
    return 0;
}
