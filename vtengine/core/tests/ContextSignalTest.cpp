/*
 * Checks parseContextSignal with tables of payloads and expected results, then fillFromStartSignal
 * and a run of random payloads. A parsed signal is read before its scratch string is used for
 * another parse, because its views point into that string. Accepted fields are compared as
 * presence bits, so a refused field shows as a missing bit while the parse itself succeeds.
 */
#include <vtengine/core/TerminalContext.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace std::string_literals;
using vtengine::ContextField::CommandLine;
using vtengine::ContextField::ProcessId;
using vtengine::ContextField::Type;
using vtengine::ContextField::User;
using vtengine::ContextField::WorkingDirectory;
using vtengine::ContextSignalError;
using vtengine::ContextType;
using vtengine::ExitKind;
using vtengine::parseContextSignal;

namespace
{

struct ErrorCase
{
    std::string payload;
    ContextSignalError error;
};

// Verbs need their exact case and their '=', so "Start=x" and "end" both fail. The long cases lie
// one past a limit: 65 identifier bytes, and 6 + 16379 = 16385 payload bytes. The last one decodes
// to 62 bytes before its lone backslash, so only the escape is at fault.
TEST(ContextSignal, RefusesMalformedPayloadsWithTheirError)
{
    auto const cases = std::vector<ErrorCase> {
        { "", ContextSignalError::MissingVerb },
        { "end", ContextSignalError::MissingVerb },
        { "start", ContextSignalError::MissingVerb },
        { "stop=x", ContextSignalError::MissingVerb },
        { "Start=x", ContextSignalError::MissingVerb },
        { "start=", ContextSignalError::EmptyIdentifier },
        { "end=", ContextSignalError::EmptyIdentifier },
        { "start=;type=shell", ContextSignalError::EmptyIdentifier },
        { "start=a\\qb", ContextSignalError::MalformedIdentifier },
        { "start=a\\x3", ContextSignalError::MalformedIdentifier },   // escape cut short
        { "start=a\\x3C", ContextSignalError::MalformedIdentifier },  // only ';' and '\' may be escaped
        { "start=a\x01", ContextSignalError::MalformedIdentifier },
        { "start=a\x7f", ContextSignalError::MalformedIdentifier },
        { "end=" + std::string(65, 'i'), ContextSignalError::IdentifierTooLong },
        { "start=" + std::string(16379, 'i'), ContextSignalError::PayloadTooLong },
        { "start=\\x3B" + std::string(61, 'i') + "\\", ContextSignalError::MalformedIdentifier },
    };
    for (auto const& c: cases)
    {
        auto scratch = std::string();
        auto const result = parseContextSignal(c.payload, scratch);
        // Must stop the test here, since calling error() on a result that holds a value is
        // undefined.
        ASSERT_FALSE(result.has_value()) << c.payload;
        EXPECT_EQ(result.error(), c.error) << c.payload;
    }
}

TEST(ContextSignal, ErrorNames)
{
    EXPECT_EQ(vtengine::errorName(ContextSignalError::MissingVerb), "MissingVerb");
    EXPECT_EQ(vtengine::errorName(ContextSignalError::PayloadTooLong), "PayloadTooLong");
    // 9 names no enumerator but fits the underlying uint8_t, so the cast itself is well defined.
    EXPECT_EQ(vtengine::errorName(static_cast<ContextSignalError>(9)), "Unknown");
}

TEST(ContextSignal, LimitsAreInclusive)
{
    auto scratch = std::string();
    // The text before the value takes 16 bytes, which makes the payload exactly as long as
    // allowed. The value is far above the field limit; that drops the field but does not fail the
    // parse.
    auto const longest = "start=x;cmdline=" + std::string(16384 - 16, 'c');
    ASSERT_EQ(longest.size(), 16384u);
    EXPECT_TRUE(parseContextSignal(longest, scratch).has_value());

    auto const id64 = parseContextSignal("start=" + std::string(64, 'i'), scratch);
    ASSERT_TRUE(id64.has_value());
    EXPECT_EQ(id64->identifier.size(), 64u);

    // The limit applies after unescaping: 65 bytes written, 62 meant.
    auto const escaped = parseContextSignal("end=\\x3B" + std::string(61, 'i'), scratch);
    ASSERT_TRUE(escaped.has_value());
    EXPECT_EQ(escaped->identifier, ";" + std::string(61, 'i'));
}

// The 'x' and the hexadecimal letter count in either case. The last payload holds raw UTF-8 bytes,
// which are copied without an escape.
TEST(ContextSignal, IdentifierEscapes)
{
    auto scratch = std::string();
    auto const cases = std::vector<std::pair<std::string, std::string>> {
        { "start=a\\x3Bb", "a;b" },
        { "start=a\\X3bb", "a;b" },
        { "start=a\\x5cb", "a\\b" },
        { "start=\xc3\xa9", "\xc3\xa9" },
    };
    for (auto const& [payload, identifier]: cases)
    {
        auto const signal = parseContextSignal(payload, scratch);
        ASSERT_TRUE(signal.has_value()) << payload;
        EXPECT_EQ(signal->identifier, identifier);
        EXPECT_FALSE(signal->end);
    }
}

// "bogus" has no '=' and is skipped without disturbing the fields after it.
TEST(ContextSignal, StartFields)
{
    auto scratch = std::string();
    auto const signal = parseContextSignal("start=x;user=root;cwd=/tmp;bogus;type=shell;pid=12", scratch);
    ASSERT_TRUE(signal.has_value());
    EXPECT_EQ(signal->identifier, "x");
    EXPECT_EQ(signal->user, "root");
    EXPECT_EQ(signal->workingDirectory, "/tmp");
    EXPECT_EQ(signal->type, ContextType::Shell);
    EXPECT_EQ(signal->processId, 12u);
    EXPECT_EQ(signal->presentFields, Type | User | ProcessId | WorkingDirectory);
}

// Fields to put after "start=x;" and the presence bits they should leave; 0 means that they were
// refused or ignored.
struct FieldCase
{
    std::string fields;
    uint16_t presentFields;
};

TEST(ContextSignal, FieldValidation)
{
    auto const machineId = "0123456789abcdefABCDEF0123456789"s;
    // Several cases come in pairs around a limit: 255 and 256 bytes, the largest 64-bit number and
    // one more, 32 and 31 digits. The dashed boot id has the full 36 characters, and the added 'g'
    // is both one too many and not hexadecimal. "type=Shell" fails because keywords are matched by
    // exact case.
    auto const cases = std::vector<FieldCase> {
        { "user=", 0 },                                   // an empty user is refused
        { "cmdline=", CommandLine },                      // an empty command line is not
        { "user=" + std::string(255, 'u'), User },
        { "user=" + std::string(256, 'u'), 0 },
        { "cmdline=" + std::string(256, 'c'), 0 },
        { "pid=18446744073709551615", ProcessId },
        { "pid=18446744073709551616", 0 },
        { "pid=", 0 },
        { "pid=-1", 0 },
        { "pid=+1", 0 },
        { "pid=000000000000000000001", 0 },               // 21 digits
        { "machineid=" + machineId, vtengine::ContextField::MachineId },
        { "machineid=" + machineId.substr(1), 0 },
        { "bootid=01234567-89ab-cdef-0123-456789abcdef", vtengine::ContextField::BootId },
        { "bootid=01234567-89ab-cdef-0123-456789abcdefg", 0 },
        { "type=Shell", 0 },
        { "type=app", Type },
        { "user=a\\qb", 0 },                              // a bad escape drops the field
        { "exit=failure;status=2", 0 },                   // end keys mean nothing in a start
    };
    for (auto const& c: cases)
    {
        auto scratch = std::string();
        auto const signal = parseContextSignal("start=x;" + c.fields, scratch);
        ASSERT_TRUE(signal.has_value()) << c.fields;
        EXPECT_EQ(signal->presentFields, c.presentFields) << c.fields;
        EXPECT_EQ(signal->exitDetails, vtengine::ExitDetails {}) << c.fields;
    }
}

// The second user is empty and the third has a bad escape, so "a" stays. The fields after them
// show that later values are still read from the right place once the partial "b" is cut off.
TEST(ContextSignal, LastAcceptedValueWinsAndBadFieldsLeaveNoTrace)
{
    auto scratch = std::string();
    auto const signal = parseContextSignal("start=x;user=a;user=;user=b\\q;cwd=/a\\x3Bb;comm=sh", scratch);
    ASSERT_TRUE(signal.has_value());
    EXPECT_EQ(signal->user, "a");
    EXPECT_EQ(signal->workingDirectory, "/a;b");
    EXPECT_EQ(signal->commandName, "sh");
}

// The identifier and nine values of 255 bytes fill 64 + 2295 = 2359 bytes of scratch. Had the
// string been reallocated on the way, the early views would dangle. Its old content shows that it
// is emptied first.
TEST(ContextSignal, ViewsSurviveManyLongFields)
{
    auto payload = "start=" + std::string(64, 'k');
    auto const names = { "user", "hostname", "comm", "cwd", "vm", "container", "targetuser", "targethost", "sessionid" };
    auto letter = 'a';
    // Each field gets its own letter, from 'a' for user to 'i' for sessionid, so a mixed-up view
    // shows as the wrong letter.
    for (auto const* name: names)
        payload += ";"s + name + "=" + std::string(255, letter++);
    auto scratch = std::string("old content that must go");
    auto const signal = parseContextSignal(payload, scratch);
    ASSERT_TRUE(signal.has_value());
    EXPECT_EQ(signal->identifier, std::string(64, 'k'));
    EXPECT_EQ(signal->user, std::string(255, 'a'));
    EXPECT_EQ(signal->sessionId, std::string(255, 'i'));
    EXPECT_EQ(signal->workingDirectory, std::string(255, 'd'));
}

TEST(ContextSignal, EndFields)
{
    auto scratch = std::string();
    auto const signal = parseContextSignal("end=x;exit=failure;status=2;signal=SIGTERM;user=root", scratch);
    ASSERT_TRUE(signal.has_value());
    EXPECT_TRUE(signal->end);
    // SIGTERM is number 15, which ExitDetails holds between the kind and the status. The user key
    // belongs to start signals and sets no bit here.
    EXPECT_EQ(signal->exitDetails, (vtengine::ExitDetails { ExitKind::Failure, 15, 2 }));
    EXPECT_EQ(signal->presentFields, 0);

    // An exit keyword or signal name in the wrong case and a status that is no number all leave
    // the defaults.
    auto const capital = parseContextSignal("end=x;exit=Failure;signal=sigterm;status=x", scratch);
    ASSERT_TRUE(capital.has_value());
    EXPECT_EQ(capital->exitDetails, vtengine::ExitDetails {});
}

TEST(ContextSignal, FillFromStartSignal)
{
    auto scratch = std::string();
    // The record begins with a directory and exit details of its own, so that the test can tell
    // cleared fields from ones that were never set.
    auto record = vtengine::TerminalContext { .id = 3, .parentId = 1, .key = "x" };
    record.workingDirectory = "/old";
    record.presentFields = WorkingDirectory;
    record.exitDetails.kind = ExitKind::Success;

    auto const signal = parseContextSignal("start=x;type=command;cmdline=ls", scratch);
    ASSERT_TRUE(signal.has_value());
    EXPECT_TRUE(vtengine::fillFromStartSignal(record, *signal));
    EXPECT_EQ(record.workingDirectory, "");  // omitted, so cleared
    EXPECT_EQ(record.commandLine, "ls");
    EXPECT_EQ(record.type, ContextType::Command);
    EXPECT_EQ(record.presentFields, Type | CommandLine);
    EXPECT_EQ(record.exitDetails, vtengine::ExitDetails {});
    EXPECT_EQ(record.id, 3);
    EXPECT_EQ(record.parentId, 1);
    EXPECT_EQ(record.key, "x");
    // Filling again from the same signal reports no change, which apply() needs to keep its change
    // count still on a repeated start.
    EXPECT_FALSE(vtengine::fillFromStartSignal(record, *signal));

    // Clearing exit details alone counts as a change.
    record.exitDetails.status = 1;
    EXPECT_TRUE(vtengine::fillFromStartSignal(record, *signal));
}

// Random payloads built from the grammar's own pieces: the parser must never crash, and
// whatever it accepts must respect the limits.
TEST(ContextSignal, RandomPayloadsNeverBreakTheLimits)
{
    // Some pieces aim at one check: twenty nines pass the digit count but overflow 64 bits, 70
    // letters exceed the identifier limit, and "\x01" is a control byte.
    auto const pieces = std::vector<std::string> {
        "start=", "end=", ";", "=", "\\x3B", "\\x5c", "\\", "\\x", "user", "cwd", "type", "shell", "pid",
        "99999999999999999999", "machineid", "0123456789abcdef", "-", "exit", "failure", "signal", "SIGKILL",
        "cmdline", "a", "\x01", "\xff", std::string(70, 'z'),
    };
    // The fixed seed gives the same sequence on every run, so a failing payload can be reproduced.
    auto random = std::mt19937(3008);
    auto scratch = std::string();
    for (auto round = 0; round < 20000; ++round)
    {
        auto payload = std::string();
        // At most 23 pieces of up to 70 bytes make 1610 bytes, so the payload limit is not reached
        // here.
        for (auto n = random() % 24; n > 0; --n)
            payload += pieces[random() % pieces.size()];
        auto const signal = parseContextSignal(payload, scratch);
        // Refusals are expected; only accepted signals have limits to check.
        if (!signal)
            continue;
        ASSERT_FALSE(signal->identifier.empty()) << payload;
        ASSERT_LE(signal->identifier.size(), vtengine::MaxContextIdentifierBytes) << payload;
        ASSERT_LE(signal->user.size(), vtengine::MaxContextFieldBytes) << payload;
        ASSERT_EQ(signal->identifier.find('\x01'), std::string_view::npos) << payload;
    }
}

} // namespace
