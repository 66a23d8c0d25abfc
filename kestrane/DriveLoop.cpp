/*
 * Plays one scenario against a session by reading the child's output and answering the prompts
 * found in it. Each read brings bytes and the prompt hits within them; the bytes up to a hit go to
 * the screen, the hit is answered, and the rest follows after the last hit. The drive ends when
 * the output ends, or when the time, silence or step limit is reached. A limit that stops a
 * running child leaves a message with the screen text in the result.
 */
#include <kestrane/GoldenFiles.h>
#include <kestrane/Runner.h>

#include <fmt/format.h>

#include <chrono>
#include <deque>

namespace kestrane
{

namespace
{
    using Clock = std::chrono::steady_clock;

    // Sends the reply that the suite's table gives for one prompt. Menu prompts use up the
    // scenario's menu path from the front: with the path "11", "3" the child gets 11, then 3, and
    // 0 at any later menu prompt.
    void answerPrompt(ScenarioSession& session,
                      PromptAnswer const& answer,
                      Scenario const& scenario,
                      RunConfiguration const& configuration,
                      std::deque<std::string_view>& menuKeys,
                      uint64_t step,
                      ScenarioResult& result)
    {
        switch (answer.action)
        {
            case PromptAction::MenuKey:
                if (menuKeys.empty())
                {
                    session.sendRaw("0\n"); // leave the menu
                    return;
                }
                session.sendRaw(fmt::format("{}\n", menuKeys.front()));
                menuKeys.pop_front();
                return;
            case PromptAction::Continue:
                if (scenario.kind == ScenarioKind::Visual)
                {
                    // The step counts all answers so far, menu keys included. After two menu keys,
                    // a Continue prompt is checked against the file ending in ".step02.dump".
                    auto const path = configuration.goldenDirectory / fmt::format("{}.step{:02}.dump", scenario.id, step);
                    auto mismatch = checkGolden(path, session.screenDump(), configuration.bless, result.recordingFailures);
                    if (!mismatch.empty())
                        result.goldenMismatches.push_back(std::move(mismatch));
                }
                session.sendRaw("\n");
                return;
            case PromptAction::SendText: session.sendRaw(answer.text); return;
            case PromptAction::PressKey: session.pressKey(answer.key); return;
        }
    }
} // namespace

DriveSummary driveScenario(ScenarioSession& session,
                           Suite const& suite,
                           Scenario const& scenario,
                           RunConfiguration const& configuration,
                           ScenarioResult& result)
{
    auto menuKeys = std::deque<std::string_view>(scenario.menuPath.begin(), scenario.menuPath.end());
    // The session scans with these only during this drive.
    auto needles = std::vector<std::string_view> {};
    for (auto const& answer: suite.promptAnswers)
        needles.push_back(answer.prompt);
    session.setPromptNeedles(needles);

    auto const silenceLimit = configuration.sessionOptions.silenceLimit;
    auto const start = Clock::now();
    auto lastOutput = start;
    auto steps = uint64_t { 0 };
    while (true)
    {
        // Tested on each turn before reading, so a child that prints without pause is stopped too.
        if (Clock::now() >= start + configuration.timeLimit)
        {
            result.harnessMessage = fmt::format("still running after {}ms and {} step(s). Screen was:\n{}",
                                                configuration.timeLimit.count(),
                                                steps,
                                                session.screenText());
            break;
        }
        auto const read = session.readStep();
        if (read.bytes.empty() && !read.ended)
        {
            // An empty read that is not the end only means nothing came this time. The drive gives
            // up once the time since the last output reaches the limit.
            if (Clock::now() - lastOutput < silenceLimit)
                continue;
            // A child that has already exited is not blocked on a prompt, so the drive ends
            // without a message.
            if (session.stillRunning())
                result.harnessMessage = fmt::format("silent for {}ms after {} step(s) -- blocked on a prompt this suite's table does not "
                                                    "answer. Screen was:\n{}",
                                                    silenceLimit.count(),
                                                    steps,
                                                    session.screenText());
            break;
        }
        lastOutput = Clock::now();
        // Offset of the first byte not yet on the screen. With 50 bytes and hits ending at 20 and
        // 40, bytes 0 to 19 are written before the first answer, 20 to 39 before the second, and
        // 40 to 49 after the loop.
        auto fed = size_t { 0 };
        auto stepLimitReached = false;
        for (auto const& hit: read.hits)
        {
            // With a limit of 100, the answers numbered 0 to 99 are sent and the next hit stops
            // the drive.
            if (steps >= configuration.stepLimit)
            {
                result.harnessMessage = fmt::format("gave up after {} steps -- the driver is most likely answering a prompt the program does "
                                                    "not accept, and being asked it again. Screen was:\n{}",
                                                    steps,
                                                    session.screenText());
                stepLimitReached = true;
                break;
            }
            // The answer sees the screen as it was at its prompt.
            session.writeToScreen(read.bytes.substr(fed, hit.end - fed));
            fed = hit.end;
            answerPrompt(session, suite.promptAnswers[hit.needle], scenario, configuration, menuKeys, steps, result);
            ++steps;
        }
        if (stepLimitReached)
            break;
        session.writeToScreen(read.bytes.substr(fed));
        if (read.ended)
            break;
    }
    // More than zero means the drive ended before the child had asked for the whole menu path.
    return DriveSummary { .menuKeysLeft = menuKeys.size() };
}

} // namespace kestrane
