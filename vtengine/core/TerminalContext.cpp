/*
 * Turns context signal payloads into views over a caller's scratch string, then applies them to a
 * tracker that holds a stack of open contexts and a bounded map of recent ones. Parsing and record
 * filling share the tables TextFields and NumberFields, so one row drives both. Stack and map
 * point to the same records, so a change made through one is seen through the other. A new record
 * goes onto the stack before it is retained, because eviction spares only ids found on the stack.
 * The directory queries walk that stack to judge which machine a context runs on.
 */
#include <vtengine/core/TerminalContext.h>

#include <support/Hex.h>
#include <support/Precondition.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace vtengine
{

namespace
{

constexpr std::string_view StartVerb = "start=";
constexpr std::string_view EndVerb = "end=";

// The most decimal digits of a 64-bit unsigned number.
constexpr std::size_t MaxDecimalDigits = 20;

// Machine and boot ids: 32 hexadecimal digits, optionally with the four dashes of a UUID.
constexpr std::size_t MinIdTextLength = 32;
constexpr std::size_t MaxIdTextLength = 36;

// The "type" keywords, indexed by their ContextType code; code 0 has none.
constexpr auto ContextTypeKeywords = std::array<std::string_view, 13> {
    "", "service", "session", "shell", "command", "vm", "container", "elevate", "chpriv", "subcontext", "remote", "boot", "app",
};

// Independent of the locale; bytes outside 'A' to 'Z', UTF-8 ones included, come back unchanged.
char asciiLower(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept
{
    return std::ranges::equal(a, b, [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// Without a dot, find returns npos and substr yields the whole name.
std::string_view firstLabel(std::string_view hostName) noexcept
{
    return hostName.substr(0, hostName.find('.'));
}

// Copies text onto the end of out, decoding the escapes "\x3B" (';') and "\x5C" ('\'), with
// the 'x' and the letter in either case. Control bytes, ';', DEL and any other backslash make
// the text invalid; out may then hold a partial copy, which the caller cuts back.
bool unescapeOnto(std::string_view text, std::string& out)
{
    for (auto i = std::size_t { 0 }; i < text.size(); ++i)
    {
        // The unsigned type matters: where char is signed, a UTF-8 byte such as 0xC3 would be
        // negative and fail the control-byte test.
        auto const c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == ';' || c == 0x7F)
            return false;
        if (c != '\\')
        {
            out += static_cast<char>(c);
            continue;
        }
        // An escape takes four bytes, so i + 4 may equal the size but not exceed it. In "a\x3" the
        // backslash is at 1 and 5 > 4, so the text is refused before anything past its end is
        // read.
        if (i + 4 > text.size() || asciiLower(text[i + 1]) != 'x')
            return false;
        // Only the second digit can be a letter, so only that one is folded to lower case.
        auto const high = text[i + 2];
        auto const low = asciiLower(text[i + 3]);
        if (high == '3' && low == 'b')
            out += ';';
        else if (high == '5' && low == 'c')
            out += '\\';
        else
            return false;
        // Three bytes here and one from the loop's own step move past the escape.
        i += 3;
    }
    return true;
}

std::optional<uint64_t> parseDecimal(std::string_view text) noexcept
{
    // The digit test refuses signs and spaces. The length test counts leading zeros too, so 21
    // digits are refused even if their value is 1.
    if (text.empty() || text.size() > MaxDecimalDigits || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    auto value = uint64_t { 0 };
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Twenty digits can still overflow: 18446744073709551616 passes the checks above, and
    // from_chars then reports it as out of range.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The sizes count bytes after unescaping, because satisfies() sees the decoded value.
enum class TextRule : uint8_t
{
    NonEmpty,   // 1 to 255 bytes
    MayBeEmpty, // 0 to 255 bytes
    IdText,     // 32 to 36 hexadecimal digits or '-'
};

// Ties a key to its presence bit, its rule and the matching members of both structures, so the
// parser and fillFromStartSignal cannot disagree about where a field belongs.
struct TextField
{
    std::string_view key;
    uint16_t bit;
    TextRule rule;
    std::string_view ContextSignal::*signal;
    std::string TerminalContext::*record;
};

// Keys must be unique, as the lookup stops at the first match. The array size must equal the
// number of rows: spare rows would hold null member pointers, which fillFromStartSignal would go
// through.
constexpr auto TextFields = std::array<TextField, 12> { {
    { "user", ContextField::User, TextRule::NonEmpty, &ContextSignal::user, &TerminalContext::user },
    { "hostname", ContextField::HostName, TextRule::NonEmpty, &ContextSignal::hostName, &TerminalContext::hostName },
    { "machineid", ContextField::MachineId, TextRule::IdText, &ContextSignal::machineId, &TerminalContext::machineId },
    { "bootid", ContextField::BootId, TextRule::IdText, &ContextSignal::bootId, &TerminalContext::bootId },
    { "comm", ContextField::CommandName, TextRule::NonEmpty, &ContextSignal::commandName, &TerminalContext::commandName },
    { "cwd", ContextField::WorkingDirectory, TextRule::NonEmpty, &ContextSignal::workingDirectory,
      &TerminalContext::workingDirectory },
    { "cmdline", ContextField::CommandLine, TextRule::MayBeEmpty, &ContextSignal::commandLine,
      &TerminalContext::commandLine },
    { "vm", ContextField::VirtualMachine, TextRule::NonEmpty, &ContextSignal::virtualMachine,
      &TerminalContext::virtualMachine },
    { "container", ContextField::Container, TextRule::NonEmpty, &ContextSignal::container, &TerminalContext::container },
    { "targetuser", ContextField::TargetUser, TextRule::NonEmpty, &ContextSignal::targetUser, &TerminalContext::targetUser },
    { "targethost", ContextField::TargetHost, TextRule::NonEmpty, &ContextSignal::targetHost, &TerminalContext::targetHost },
    { "sessionid", ContextField::SessionId, TextRule::NonEmpty, &ContextSignal::sessionId, &TerminalContext::sessionId },
} };

struct NumberField
{
    std::string_view key;
    uint16_t bit;
    uint64_t ContextSignal::*signal;
    uint64_t TerminalContext::*record;
};

// The presence bit is what tells "pid=0" from a missing pid, since the value is 0 in both cases.
constexpr auto NumberFields = std::array<NumberField, 2> { {
    { "pid", ContextField::ProcessId, &ContextSignal::processId, &TerminalContext::processId },
    { "pidfdid", ContextField::ProcessFdId, &ContextSignal::processFdId, &TerminalContext::processFdId },
} };

bool satisfies(TextRule rule, std::string_view value) noexcept
{
    switch (rule)
    {
        case TextRule::NonEmpty: return !value.empty() && value.size() <= MaxContextFieldBytes;
        case TextRule::MayBeEmpty: return value.size() <= MaxContextFieldBytes;
        // Only length and characters are checked, not where the dashes stand. matchesLocalHost
        // later takes just the form of 32 plain digits as a machine id.
        case TextRule::IdText:
            return value.size() >= MinIdTextLength && value.size() <= MaxIdTextLength
                   && std::ranges::all_of(value, [](char c) { return support::isHexDigit(c) || c == '-'; });
    }
    return false;
}

// A bad value leaves the field as it was.
void applyStartField(ContextSignal& signal, std::string_view key, std::string_view value)
{
    if (key == "type")
    {
        // The search begins at 1 so that an empty value does not match the entry of code 0. The
        // code is still counted from the start of the array: "shell" is at index 3, which is
        // ContextType::Shell. Table and enumeration must therefore keep the same order.
        auto const keyword = std::ranges::find(ContextTypeKeywords.begin() + 1, ContextTypeKeywords.end(), value);
        if (keyword != ContextTypeKeywords.end())
        {
            signal.type = static_cast<ContextType>(keyword - ContextTypeKeywords.begin());
            signal.presentFields |= ContextField::Type;
        }
        return;
    }
    for (auto const& field: TextFields)
    {
        if (field.key != key)
            continue;
        if (satisfies(field.rule, value))
        {
            // A repeated key overwrites the earlier view, so the last accepted value wins.
            signal.*field.signal = value;
            signal.presentFields |= field.bit;
        }
        return;
    }
    for (auto const& field: NumberFields)
    {
        if (field.key != key)
            continue;
        if (auto const number = parseDecimal(value))
        {
            signal.*field.signal = *number;
            signal.presentFields |= field.bit;
        }
        return;
    }
}

// Keywords are matched by exact case, and an unknown key or a refused value changes nothing.
// presentFields is left alone, so it stays 0 for an end signal.
void applyEndField(ContextSignal& signal, std::string_view key, std::string_view value)
{
    if (key == "exit")
    {
        if (value == "success")
            signal.exitDetails.kind = ExitKind::Success;
        else if (value == "failure")
            signal.exitDetails.kind = ExitKind::Failure;
        else if (value == "crash")
            signal.exitDetails.kind = ExitKind::Crash;
        else if (value == "interrupt")
            signal.exitDetails.kind = ExitKind::Interrupt;
    }
    else if (key == "status")
    {
        if (auto const number = parseDecimal(value))
            signal.exitDetails.status = *number;
    }
    else if (key == "signal")
    {
        if (auto const number = signalNumber(value))
            signal.exitDetails.signal = number;
    }
}

// Sets changed on a difference but never clears it, so one flag can gather the result of many
// calls. Both values must have the same type T, or deduction fails.
template <typename T>
void assignTracked(T& field, T const& value, bool& changed)
{
    if (field == value)
        return;
    field = value;
    changed = true;
}

} // namespace

std::string_view errorName(ContextSignalError error) noexcept
{
    switch (error)
    {
        case ContextSignalError::MissingVerb: return "MissingVerb";
        case ContextSignalError::EmptyIdentifier: return "EmptyIdentifier";
        case ContextSignalError::IdentifierTooLong: return "IdentifierTooLong";
        case ContextSignalError::MalformedIdentifier: return "MalformedIdentifier";
        case ContextSignalError::PayloadTooLong: return "PayloadTooLong";
    }
    return "Unknown";
}

// Reads the verb, the identifier up to the first ';' and then the fields one by one. A fault in
// the verb or identifier fails the whole parse, while a bad field is merely skipped. The text is
// split at ';' before it is unescaped, so a written "\x3B" becomes part of a value instead of
// ending it.
std::expected<ContextSignal, ContextSignalError> parseContextSignal(std::string_view payload, std::string& scratch)
{
    // Tested before the verb, so an oversized payload gets this error whatever it starts with.
    if (payload.size() > MaxContextPayloadBytes)
        return std::unexpected(ContextSignalError::PayloadTooLong);

    auto signal = ContextSignal {};
    if (payload.starts_with(StartVerb))
        payload.remove_prefix(StartVerb.size());
    else if (payload.starts_with(EndVerb))
    {
        signal.end = true;
        payload.remove_prefix(EndVerb.size());
    }
    else
        return std::unexpected(ContextSignalError::MissingVerb);

    // Unescaping never lengthens a text, so the views appended below never move.
    scratch.clear();
    scratch.reserve(payload.size());

    auto const identifierEnd = payload.find(';');
    auto const identifier = payload.substr(0, identifierEnd);
    if (identifier.empty())
        return std::unexpected(ContextSignalError::EmptyIdentifier);
    if (!unescapeOnto(identifier, scratch))
        return std::unexpected(ContextSignalError::MalformedIdentifier);
    // Measured after unescaping, because the limit counts decoded bytes: the four bytes "\x3B"
    // count as one. An identifier that is both malformed and too long is thus reported as
    // malformed.
    if (scratch.size() > MaxContextIdentifierBytes)
        return std::unexpected(ContextSignalError::IdentifierTooLong);
    // Taken before any field is appended, so the view ends with the identifier's last byte.
    signal.identifier = std::string_view(scratch);

    if (identifierEnd == std::string_view::npos)
        return signal;

    auto rest = payload.substr(identifierEnd + 1);
    while (true)
    {
        auto const fieldEnd = rest.find(';');
        auto const field = rest.substr(0, fieldEnd);
        // The first '=' splits the field, so a value may contain more of them.
        if (auto const equals = field.find('='); equals != std::string_view::npos)
        {
            auto const start = scratch.size();
            // On failure the partial copy is cut off again; no view refers to it yet.
            if (unescapeOnto(field.substr(equals + 1), scratch))
            {
                // Keys are compared as written; only values are unescaped.
                auto const key = field.substr(0, equals);
                // Each value begins where scratch ended before it: after the identifier "x", the
                // value of "user=root" is bytes 1 to 4.
                auto const value = std::string_view(scratch).substr(start);
                if (signal.end)
                    applyEndField(signal, key, value);
                else
                    applyStartField(signal, key, value);
            }
            else
                scratch.resize(start);
        }
        // A trailing ';' leaves an empty rest, which gives one more round with an empty field and
        // then ends the loop.
        if (fieldEnd == std::string_view::npos)
            break;
        rest.remove_prefix(fieldEnd + 1);
    }
    return signal;
}

// Walks both tables in full and not just the fields present, which is how values from an earlier
// start get cleared.
bool fillFromStartSignal(TerminalContext& record, ContextSignal const& signal)
{
    auto changed = false;
    auto const has = [&](uint16_t bit) { return (signal.presentFields & bit) != 0; };
    assignTracked(record.type, has(ContextField::Type) ? signal.type : ContextType::None, changed);
    for (auto const& field: TextFields)
    {
        auto& target = record.*field.record;
        auto const value = has(field.bit) ? signal.*field.signal : std::string_view();
        // Compared as string against view, so an unchanged text is not copied. assignTracked does
        // not fit here because the two types differ.
        if (target != value)
        {
            target.assign(value);
            changed = true;
        }
    }
    for (auto const& field: NumberFields)
        assignTracked(record.*field.record, has(field.bit) ? signal.*field.signal : uint64_t { 0 }, changed);
    assignTracked(record.presentFields, signal.presentFields, changed);
    assignTracked(record.exitDetails, ExitDetails {}, changed);
    return changed;
}

bool matchesLocalHost(std::string_view machineId, std::string_view hostName, LocalHostIdentity const& local) noexcept
{
    auto const isMachineId = [](std::string_view text) {
        return text.size() == 32 && std::ranges::all_of(text, support::isHexDigit);
    };
    // A reported id of 32 digits settles the answer here: if the local id is empty or malformed
    // the result is false, even when the host names agree.
    if (isMachineId(machineId))
        return isMachineId(local.machineId) && equalsIgnoringAsciiCase(machineId, local.machineId);

    // Looks at the first label only, so "localhost.localdomain" is refused as well. The comparison
    // below uses full names, so "box" does not match "box.lan".
    auto const namesAHost = [](std::string_view name) {
        return !name.empty() && !equalsIgnoringAsciiCase(firstLabel(name), "localhost");
    };
    return namesAHost(hostName) && namesAHost(local.hostName) && equalsIgnoringAsciiCase(hostName, local.hostName);
}

// Open contexts are never evicted, so maxRetained has to cover maxDepth. The upper bound on the
// depth matches the 65535 ids there are and the uint16_t counts that cutStack returns.
TerminalContextTracker::TerminalContextTracker(ContextLimits limits): _limits(limits)
{
    KESTRANE_EXPECTS(limits.maxRetained >= limits.maxDepth);
    KESTRANE_EXPECTS(limits.maxDepth >= 1);
    KESTRANE_EXPECTS(limits.maxDepth <= 0xFFFF);
}

// Searches from the innermost context outward. The counter runs one ahead of the index, so the
// unsigned value can stop at 0 without wrapping.
std::optional<std::size_t> TerminalContextTracker::findOnStack(std::string_view key) const noexcept
{
    for (auto i = _stack.size(); i > 0; --i)
        if (_stack[i - 1]->key == key)
            return i - 1;
    return std::nullopt;
}

bool TerminalContextTracker::isActive(uint16_t id) const noexcept
{
    return std::ranges::any_of(_stack, [id](Record const& record) { return record->id == id; });
}

// Keeps the outermost length records and returns how many it dropped; a length beyond the stack
// drops none. Dropped records stay in _retained and can still be found by id.
uint16_t TerminalContextTracker::cutStack(std::size_t length)
{
    auto const removed = _stack.size() - std::min(length, _stack.size());
    _stack.resize(_stack.size() - removed);
    return static_cast<uint16_t>(removed);
}

// Wraps from 65535 to 1, because 0 stands for no context.
void TerminalContextTracker::advanceNextIdPast(uint16_t id) noexcept
{
    _nextId = id == 0xFFFF ? 1 : static_cast<uint16_t>(id + 1);
}

// Ids are handed out in turn, skipping those still retained: reusing one would replace the
// record of a context that may still be open, and lines stamped with that id would then point
// to another context. When every id is taken, the oldest inactive record gives its id up.
uint16_t TerminalContextTracker::allocateId()
{
    // This many attempts visit each id from 1 to 65535 once, starting at _nextId.
    for (auto attempt = 0; attempt < 0xFFFF; ++attempt)
    {
        auto const id = _nextId;
        advanceNextIdPast(id);
        if (!_retained.contains(id))
            return id;
    }
    auto const oldest = std::ranges::find_if(_retentionOrder, [this](uint16_t id) { return !isActive(id); });
    // Every retained id is on the stack; apply() turns the 0 into a refusal.
    if (oldest == _retentionOrder.end())
        return 0;
    auto const id = *oldest;
    // Both containers must lose the id together. If it stayed in the order, retain() would append
    // it a second time and snapshot() would list the new record twice.
    _retentionOrder.erase(oldest);
    _retained.erase(id);
    return id;
}

// The id must not be in _retentionOrder yet, since it is appended without a search: apply() passes
// a free id, and update() calls this only for an unknown one.
void TerminalContextTracker::retain(Record record)
{
    // Read first, because the move below leaves record null.
    auto const id = record->id;
    _retained.insert_or_assign(id, std::move(record));
    _retentionOrder.push_back(id);
    // Active contexts are never evicted: their ids go to the back of the order.
    for (auto remaining = _retentionOrder.size(); _retained.size() > _limits.maxRetained && remaining > 0; --remaining)
    {
        // With a limit of 2, the order 1, 2, 3 and context 1 open, 1 moves to the back and 2 is
        // erased, leaving 3, 1. The counter allows one turn through the order, so the loop ends
        // even if all are open.
        auto const oldest = _retentionOrder.front();
        _retentionOrder.pop_front();
        if (isActive(oldest))
            _retentionOrder.push_back(oldest);
        else
            _retained.erase(oldest);
    }
}

// Finds the identifier on the stack and acts on the result. An end removes the match with
// everything inside it, a start of an open context updates or returns to it, and a start of an
// unknown one pushes a new record. An end without a match changes nothing.
ContextChange TerminalContextTracker::apply(ContextSignal const& signal)
{
    auto const position = findOnStack(signal.identifier);
    if (signal.end)
    {
        if (!position)
            return {};
        // Holds its own shared pointer, because cutStack removes the stack's slot.
        auto const record = _stack[*position];
        record->exitDetails = signal.exitDetails;
        auto const removed = cutStack(*position);
        ++_changeCount;
        // The count includes the ended context itself, hence the minus one: ending the outermost
        // of three open contexts removes 3 and reports 2.
        return { ContextChangeKind::Ended, record->id, record->type, true, static_cast<uint16_t>(removed - 1) };
    }

    if (position)
    {
        auto const record = _stack[*position];
        // The context itself stays, hence + 1. With a, b and c open, a start of a closes two and
        // gives Returned; a start of c closes none and gives Updated.
        auto const closed = cutStack(*position + 1);
        // The fill must stand first: after a true closed > 0 the || would skip it, and the record
        // would keep its old fields.
        auto const changed = fillFromStartSignal(*record, signal) || closed > 0;
        if (changed)
            ++_changeCount;
        return { closed > 0 ? ContextChangeKind::Returned : ContextChangeKind::Updated,
                 record->id,
                 record->type,
                 changed,
                 closed };
    }

    // The depth is tested before an id is requested, since allocateId() may discard a retained
    // record.
    auto const id = _stack.size() < _limits.maxDepth ? allocateId() : uint16_t { 0 };
    if (id == 0)
    {
        // A refusal leaves the stack, the retained records and _changeCount as they were.
        ++_refusedCount;
        return { ContextChangeKind::TooDeep, 0, ContextType::None, false, 0 };
    }
    auto record = std::make_shared<TerminalContext>();
    record->id = id;
    // Read before the push below; afterwards it would name the new context itself.
    record->parentId = innermostId();
    record->key = std::string(signal.identifier);
    fillFromStartSignal(*record, signal);
    _stack.push_back(record);
    retain(record);
    ++_changeCount;
    return { ContextChangeKind::Started, id, record->type, true, 0 };
}

TerminalContext const* TerminalContextTracker::find(uint16_t id) const
{
    if (id == 0)
        return nullptr;
    auto const i = _retained.find(id);
    return i != _retained.end() ? i->second.get() : nullptr;
}

void TerminalContextTracker::update(TerminalContext record)
{
    KESTRANE_EXPECTS(!!record.id);
    if (auto const i = _retained.find(record.id); i != _retained.end())
    {
        // Overwritten in place, so the active stack sees the new values.
        if (*i->second != record)
        {
            *i->second = std::move(record);
            ++_changeCount;
        }
        return;
    }
    auto const id = record.id;
    retain(std::make_shared<TerminalContext>(std::move(record)));
    ++_changeCount;
    // Keeps the counter ahead of records put in by number: storing id 7 while the next id is 1
    // makes it 8. A lower id leaves the counter alone.
    if (id >= _nextId)
        advanceNextIdPast(id);
}

// Ids are looked up in _retained, so the records must be stored with update() first. The order
// given becomes the stack order, outermost first.
void TerminalContextTracker::restoreActive(std::span<uint16_t const> ids)
{
    auto stack = std::vector<Record>();
    for (auto const id: ids)
        if (auto const i = _retained.find(id); i != _retained.end())
            stack.push_back(i->second);
    // Compares the shared pointers and not the contents, so only a different choice or order of
    // contexts counts as a change.
    if (stack == _stack)
        return;
    _stack = std::move(stack);
    ++_changeCount;
}

void TerminalContextTracker::reset()
{
    _stack.clear();
    _retained.clear();
    _retentionOrder.clear();
    _nextId = 1;
    _refusedCount = 0;
    // Goes up instead of back to 0, so that a caller comparing it with an earlier value notices
    // the reset.
    ++_changeCount;
}

std::vector<TerminalContext> TerminalContextTracker::snapshot() const
{
    auto records = std::vector<TerminalContext>();
    records.reserve(_retained.size());
    // Follows _retentionOrder because the unordered map has no order of its own.
    for (auto const id: _retentionOrder)
        if (auto const i = _retained.find(id); i != _retained.end())
            records.push_back(*i->second);
    return records;
}

// Walks outward from the innermost context and stops at the first that has a directory. Locality
// is judged for that context, not for the innermost one.
std::optional<ContextWorkingDirectory> TerminalContextTracker::activeWorkingDirectory(
    LocalHostIdentity const& local) const
{
    for (auto i = _stack.rbegin(); i != _stack.rend(); ++i)
    {
        auto const& context = **i;
        // Bit and text are both tested, as update() accepts records in which they disagree.
        if ((context.presentFields & ContextField::WorkingDirectory) && !context.workingDirectory.empty())
            return ContextWorkingDirectory { context.workingDirectory, context.id, localityOf(context.id, local) };
    }
    return std::nullopt;
}

// Walks from the outermost context towards the one asked for and answers Remote at the first sign
// of another machine, since what runs inside that context is there too. Local needs at least one
// positive match on the way.
DirectoryLocality TerminalContextTracker::localityOf(uint16_t id, LocalHostIdentity const& local) const
{
    if (id == 0)
        return DirectoryLocality::Unknown;
    auto seenThisMachine = false;
    for (auto const& record: _stack)
    {
        switch (record->type)
        {
            case ContextType::Vm:
            case ContextType::Container:
            case ContextType::Remote:
            case ContextType::Boot: return DirectoryLocality::Remote;
            default: break;
        }
        // A context that gives neither is passed over, so a shell without them inside a session
        // that matches this machine still counts as Local.
        if (!record->hostName.empty() || !record->machineId.empty())
        {
            if (!matchesLocalHost(record->machineId, record->hostName, local))
                return DirectoryLocality::Remote;
            seenThisMachine = true;
        }
        // Tested last, so that the requested context's own type and host are judged too.
        if (record->id == id)
            return seenThisMachine ? DirectoryLocality::Local : DirectoryLocality::Unknown;
    }
    // Reached when the id is not on the stack, for instance because the context has ended.
    return DirectoryLocality::Unknown;
}

} // namespace vtengine
