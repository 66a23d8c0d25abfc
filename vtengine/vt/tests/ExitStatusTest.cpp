/*
 * Checks how a finished command's exit is classified and put into words. The inputs are an
 * optional exit code and details that may carry a kind, a signal and a further status; from these
 * come a signal number, a classification and the text for a chosen format. One table runs each
 * input through all of these functions, so their answers have to agree. Separate tests cover the
 * signal name lookup and the duration text.
 */
#include <vtengine/vt/ExitStatus.h>

#include <gtest/gtest.h>

#include <limits>

using vtengine::ExitClassification;
using vtengine::ExitDetails;
using vtengine::ExitKind;
using vtengine::ExitStatusFormat;

namespace
{

struct ExitCase
{
    // Empty when no exit code is known, which differs from a code of 0.
    std::optional<int32_t> code;
    ExitDetails details;
    uint8_t signal;
    ExitClassification classification;
    std::string_view number;
    std::string_view signalName;
};

TEST(ExitStatus, SignalClassificationAndTexts)
{
    auto const none = ExitDetails {};
    // A bare code gives a signal only in some cases: 130 is 128 + 2, but 135, 138 and 159 stay
    // plain failures, and so does 137 once a kind is given. Without a code the number is derived:
    // signal 10 gives 138, Interrupt 130 and Crash 139. A failure status keeps its low byte, so
    // 258 gives 2, while 256 gives 0 and therefore no text. Signal 16 has no name, so only its
    // number 144 appears.
    auto const cases = std::initializer_list<ExitCase> {
        { std::nullopt, none, 0, ExitClassification::Unknown, "", "" },
        { 0, none, 0, ExitClassification::Succeeded, "", "" },
        { 2, none, 0, ExitClassification::Failed, "2", "" },
        { 130, none, 2, ExitClassification::Signalled, "130", "SIGINT" },
        { 137, none, 9, ExitClassification::Signalled, "137", "SIGKILL" },
        { 135, none, 0, ExitClassification::Failed, "135", "" },
        { 138, none, 0, ExitClassification::Failed, "138", "" },
        { 159, none, 0, ExitClassification::Failed, "159", "" },
        { 128, none, 0, ExitClassification::Failed, "128", "" },
        { 137, { ExitKind::Success }, 0, ExitClassification::Failed, "137", "" },
        { 0, { ExitKind::Crash }, 0, ExitClassification::Crashed, "", "" },
        { 1, { ExitKind::Success }, 0, ExitClassification::Failed, "1", "" },
        { std::nullopt, { ExitKind::Success }, 0, ExitClassification::Succeeded, "", "" },
        { 0, { ExitKind::None, 10 }, 10, ExitClassification::Signalled, "", "SIGUSR1" },
        { std::nullopt, { ExitKind::None, 10 }, 10, ExitClassification::Signalled, "138", "SIGUSR1" },
        { std::nullopt, { ExitKind::None, 16 }, 16, ExitClassification::Signalled, "144", "" },
        { std::nullopt, { ExitKind::Interrupt }, 0, ExitClassification::Interrupted, "130", "" },
        { std::nullopt, { ExitKind::Crash }, 0, ExitClassification::Crashed, "139", "" },
        { std::nullopt, { ExitKind::Failure, 0, 258 }, 0, ExitClassification::Failed, "2", "" },
        { std::nullopt, { ExitKind::Failure, 0, 256 }, 0, ExitClassification::Failed, "", "" },
        { std::nullopt, { ExitKind::None, 0, 5 }, 0, ExitClassification::Unknown, "", "" },
        { std::numeric_limits<int32_t>::min(), none, 0, ExitClassification::Failed, "-2147483648", "" },
    };
    for (auto const& c: cases)
    {
        auto const label = testing::Message() << "code " << (c.code ? std::to_string(*c.code) : "none") << " kind "
                                              << int(c.details.kind) << " signal " << int(c.details.signal);
        EXPECT_EQ(vtengine::exitSignal(c.code, c.details), c.signal) << label;
        EXPECT_EQ(vtengine::classifyExit(c.code, c.details), c.classification) << label;
        EXPECT_EQ(vtengine::exitStatusText(ExitStatusFormat::Number, c.code, c.details), c.number) << label;
        EXPECT_EQ(vtengine::exitStatusText(ExitStatusFormat::SignalName, c.code, c.details), c.signalName) << label;
        // A format value of 0 selects no text, whatever the exit was.
        EXPECT_EQ(vtengine::exitStatusText(static_cast<ExitStatusFormat>(0), c.code, c.details), "") << label;
    }
}

TEST(ExitStatus, SignalTable)
{
    EXPECT_EQ(vtengine::signalName(31), "SIGSYS");
    EXPECT_EQ(vtengine::signalName(16), "");
    EXPECT_EQ(vtengine::signalName(0), "");
    EXPECT_EQ(vtengine::signalNumber("SIGXFSZ"), 25);
    // Names must match exactly, so a trailing space is enough to give 0, the result for no signal.
    EXPECT_EQ(vtengine::signalNumber("SIGXFSZ "), 0);
    EXPECT_EQ(vtengine::signalNumber(""), 0);
}

TEST(ExitStatus, DurationText)
{
    constexpr auto second = int64_t { 1'000'000'000 };
    // Values are cut, not rounded, and at most two units appear: 2.5 seconds gives 2s, and 7325
    // seconds gives 2h 02m with the last 5 seconds dropped. Negative input counts as zero. Hours
    // have no larger unit above them, so the maximum shows over two million.
    auto const cases = std::initializer_list<std::pair<int64_t, std::string_view>> {
        { -5, "0ms" },
        { 0, "0ms" },
        { 999'999, "0ms" },
        { second - 1, "999ms" },
        { second, "1s" },
        { 5 * second / 2, "2s" },
        { 60 * second - 1, "59s" },
        { 60 * second, "1m 00s" },
        { 3600 * second - 1, "59m 59s" },
        { 3600 * second, "1h 00m" },
        { (2 * 3600 + 2 * 60 + 5) * second, "2h 02m" },
        { std::numeric_limits<int64_t>::max(), "2562047h 47m" },
    };
    for (auto const& [nanoseconds, text]: cases)
        EXPECT_EQ(vtengine::formatDuration(nanoseconds), text) << nanoseconds;
}

} // namespace
