// The mixed 50 MB stream written by a child (`cat` of a file) through a real pseudo-terminal:
// once into a Terminal, once read and dropped, in the same run, and the two in pairs back to back;
// and the same bytes written into a fresh Terminal from memory, in pieces of one read's size, for
// what the engine alone takes. The file is the one named by
// KESTRANE_MIXED_STREAM, else one made at start from the shared generator script, else from the
// parser benchmarks' own mixed stream. The Terminal's run fails when its final screen differs
// from the in-memory run's over the same bytes.

#include "../tests/ScreenTestSupport.h"

#include <vtengine/vt/bench/ParserBenchInputs.h>

#include <core/platform/NativeFileSystem.h>
#include <pty/Process.h>
#include <pty/ProcessPlacement.h>
#include <pty/ReadAhead.h>
#include <pty/UnixPty.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vtengine
{
namespace
{

struct StreamFile
{
    std::filesystem::path path;
    std::string bytes;
    std::string error;
};

StreamFile makeStreamFile()
{
    auto file = StreamFile {};
    if (auto const* given = std::getenv("KESTRANE_MIXED_STREAM"); given && *given)
        file.path = given;
    else
    {
        file.path = std::filesystem::temp_directory_path() / fmt::format("kestrane-mixed-{}.bin", ::getpid());
        auto const script = std::filesystem::path(KESTRANE_SOURCE_DIR) / ".." / "shared" / "bench" / "gen_mixed.py";
        auto const command = fmt::format("python3 '{}' '{}' 50 1 >/dev/null 2>&1", script.string(), file.path.string());
        if (!std::filesystem::exists(script) || std::system(command.c_str()) != 0)
        {
            auto out = std::ofstream(file.path, std::ios::binary);
            auto const stream = bench::mixedStream();
            out.write(stream.data(), static_cast<std::streamsize>(stream.size()));
        }
    }
    auto in = std::ifstream(file.path, std::ios::binary);
    file.bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (file.bytes.empty())
        file.error = fmt::format("no stream in {}", file.path.string());
    return file;
}

StreamFile const& streamFile()
{
    static auto const file = makeStreamFile();
    return file;
}

// The stream, or nothing when it is missing, with the benchmark marked skipped for it.
StreamFile const* streamFileFor(benchmark::State& state)
{
    auto const& file = streamFile();
    if (file.error.empty())
        return &file;
    state.SkipWithError(file.error.c_str());
    return nullptr;
}

// What the reading costs, for the counters: CPU time, voluntary context switches (a thread that
// went to sleep), involuntary ones (a runnable thread that lost its processor), page faults and
// read system calls (the kernel's own count), of the process and of the thread that runs the
// benchmark. The process's figures take in threads that have ended; the child's are not in them.
// For the benchmark's thread alone, the scheduler's own account splits its wall time into time on
// a processor, time runnable in the run queue (a loaded machine) and the rest, asleep (waiting for
// output): a Terminal slower than the pseudo-terminal alone tells by these which one held it.
struct Usage
{
    double cpuSeconds = 0;
    double sleeps = 0;
    double preempted = 0;
    double readCalls = 0;
    double pageFaults = 0;
    double runningSeconds = 0; // the benchmark's thread only, as are the two below
    double queuedSeconds = 0;
    std::chrono::steady_clock::time_point when {};

    static Usage of(bool process)
    {
        auto usage = rusage {};
        ::getrusage(process ? RUSAGE_SELF : RUSAGE_THREAD, &usage);
        auto const seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
        auto result = Usage { .cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime),
                              .sleeps = static_cast<double>(usage.ru_nvcsw),
                              .preempted = static_cast<double>(usage.ru_nivcsw),
                              .readCalls = 0,
                              .pageFaults = static_cast<double>(usage.ru_minflt + usage.ru_majflt) };
        auto io = std::ifstream(process ? "/proc/self/io" : "/proc/thread-self/io");
        for (auto line = std::string {}; std::getline(io, line);)
            if (line.starts_with("syscr:"))
                result.readCalls = std::stod(line.substr(6));
        if (!process)
        {
            // Nanoseconds on a processor, nanoseconds runnable in the run queue, time slices.
            auto schedstat = std::ifstream("/proc/thread-self/schedstat");
            auto running = 0.0;
            auto queued = 0.0;
            if (schedstat >> running >> queued)
                result.runningSeconds = running / 1e9, result.queuedSeconds = queued / 1e9;
            result.when = std::chrono::steady_clock::now();
        }
        return result;
    }
};

// Counters per iteration: the whole process's cost, and what of it the benchmark's own thread
// (the consumer) spent; the difference is the reader thread's where one reads ahead.
class UsageCounters
{
  public:
    UsageCounters(): _process { Usage::of(true) }, _thread { Usage::of(false) } {}

    void report(benchmark::State& state) const
    {
        auto const process = Usage::of(true);
        auto const thread = Usage::of(false);
        auto const perIteration = [&](char const* name, double value) {
            state.counters[name] = benchmark::Counter(value, benchmark::Counter::kAvgIterations);
        };
        perIteration("cpu_ms", (process.cpuSeconds - _process.cpuSeconds) * 1e3);
        perIteration("cpu_ms_main", (thread.cpuSeconds - _thread.cpuSeconds) * 1e3);
        perIteration("sleeps", process.sleeps - _process.sleeps);
        perIteration("sleeps_main", thread.sleeps - _thread.sleeps);
        perIteration("preempted", process.preempted - _process.preempted);
        perIteration("preempted_main", thread.preempted - _thread.preempted);
        perIteration("read_calls", process.readCalls - _process.readCalls);
        perIteration("read_calls_main", thread.readCalls - _thread.readCalls);
        perIteration("faults", process.pageFaults - _process.pageFaults);
        // Without the scheduler's account (no /proc) the two are left out rather than made up.
        if (thread.runningSeconds == 0)
            return;
        auto const wall = std::chrono::duration<double>(thread.when - _thread.when).count();
        auto const running = thread.runningSeconds - _thread.runningSeconds;
        auto const queued = thread.queuedSeconds - _thread.queuedSeconds;
        perIteration("queued_ms_main", queued * 1e3);
        perIteration("asleep_ms_main", std::max(0.0, wall - running - queued) * 1e3);
    }

  private:
    Usage _process;
    Usage _thread;
};

// The consuming thread's wall time over several runs into a Terminal, split as the scheduler
// accounts it; the split is left out where the account is missing. Each run's wall time takes in
// the check of its final screen, which is short beside it.
class ConsumerTimes
{
  public:
    void add(Usage const& before, Usage const& after)
    {
        if (after.runningSeconds == 0)
        {
            _accounted = false;
            return;
        }
        auto const running = after.runningSeconds - before.runningSeconds;
        auto const queued = after.queuedSeconds - before.queuedSeconds;
        _running += running;
        _queued += queued;
        _asleep += std::max(0.0, std::chrono::duration<double>(after.when - before.when).count() - running - queued);
    }

    void report(benchmark::State& state) const
    {
        if (!_accounted)
            return;
        auto const perIteration = [&](char const* name, double seconds) {
            state.counters[name] = benchmark::Counter(seconds * 1e3, benchmark::Counter::kAvgIterations);
        };
        perIteration("running_ms_main", _running);
        perIteration("queued_ms_main", _queued);
        perIteration("asleep_ms_main", _asleep);
    }

  private:
    bool _accounted = true;
    double _running = 0;
    double _queued = 0;
    double _asleep = 0;
};

// The argument is the settings' ptyReadAhead: 0 reads in the step, as the pseudo-terminal alone
// then reads in its loop.
Settings benchSettings(uint32_t readAhead = DefaultPtyReadAhead)
{
    auto settings = Settings {};
    settings.pageSize = PageSize { LineCount(24), ColumnCount(80) };
    settings.maxHistoryLineCount = HistoryLimits { LineCount(1000), LineCount(1000) };
    settings.ptyReadAhead = readAhead;
    return settings;
}

// The settings for the benchmark's argument, or nothing with the benchmark marked skipped when
// the Terminal would refuse them (a read-ahead past its limit).
std::optional<Settings> argumentSettings(benchmark::State& state)
{
    auto settings = benchSettings(static_cast<uint32_t>(state.range(0)));
    if (auto const problem = settingsProblem(settings))
    {
        state.SkipWithError(problem->c_str());
        return std::nullopt;
    }
    return settings;
}

std::unique_ptr<pty::Process> catProcess(std::filesystem::path const& path)
{
    // Raw: the bytes pass unchanged, as they do through the in-memory run.
    auto process = std::make_unique<pty::Process>(
        pty::ProcessLaunch { .program = "/bin/sh", .arguments = { "-c", fmt::format("stty raw -echo; exec cat '{}'", path.string()) } },
        std::make_unique<pty::UnixPty>(benchSettings().pageSize), std::make_shared<pty::NoPlacement>());
    if (!process->start())
        return nullptr;
    return process;
}

// Arithmetic that depends on each step, `steps` long: a consumer's work with no memory traffic.
void spendSteps(size_t steps)
{
    auto x = uint64_t { 1 };
    for (size_t i = 0; i < steps; ++i)
        x = x * 6364136223846793005u + 1442695040888963407u;
    benchmark::DoNotOptimize(x);
}

// The child's whole output read the way the Terminal's read step does with the same settings,
// and dropped: the bytes read, or nothing when the child did not start. Counts the reads. With a
// read-ahead, the consumer spends `stepsPerByte` steps of arithmetic on each byte it takes.
std::optional<size_t> readAndDrop(StreamFile const& file, Settings const& settings, support::BufferObjectPool<char>& pool,
                                  size_t& reads, size_t stepsPerByte = 0)
{
    auto process = catProcess(file.path);
    if (!process)
        return std::nullopt;
    auto const readSize = static_cast<size_t>(settings.ptyReadBufferSize);
    size_t bytes = 0;
    if (settings.ptyReadAhead == 0)
    {
        auto buffer = pool.allocateBufferObject();
        while (auto const read = process->read(*buffer, std::nullopt, readSize))
            bytes += read->data.size(), ++reads;
    }
    else
    {
        auto reader = pty::ReadAhead(*process,
                                     pty::ReadAhead::Limits { .readSize = readSize,
                                                              .inFlight = settings.ptyReadAhead,
                                                              .minimumRoom = static_cast<size_t>(*settings.pageSize.columns) });
        while (auto const read = reader.take(std::nullopt))
        {
            bytes += read->result.data.size(), ++reads;
            spendSteps(stepsPerByte * read->result.data.size());
        }
    }
    return bytes;
}

// The screen the whole stream leaves when written from memory, for the runs through a child to
// compare with.
std::vector<std::string> const& expectedRows(StreamFile const& file)
{
    static auto const rows = [&] {
        auto const terminal = test::makeTerminal(benchSettings());
        terminal->writeToScreen(file.bytes);
        return test::pageRows(terminal->primaryScreen());
    }();
    return rows;
}

// The child's whole output read into a fresh Terminal; `atEnd` gets the Terminal before it goes.
// False when the child did not start.
template <typename AtEnd>
bool readIntoTerminal(StreamFile const& file, Settings const& settings, AtEnd&& atEnd)
{
    auto events = Terminal::NullEvents {};
    auto const environment = test::EmptyEnvironment {};
    auto process = catProcess(file.path);
    if (!process)
        return false;
    auto terminal = Terminal { events, environment, core::platform::nativeFileSystem(), std::move(process), settings,
                               TerminalClocks {} };
    while (terminal.processInputOnce())
        ;
    atEnd(terminal);
    return true;
}

void PtyAlone(benchmark::State& state)
{
    auto const* const found = streamFileFor(state);
    if (!found)
        return;
    auto const& file = *found;
    auto const checked = argumentSettings(state);
    if (!checked)
        return;
    auto const& settings = *checked;
    auto pool = support::BufferObjectPool<char>(settings.ptyBufferObjectSize);
    size_t total = 0;
    size_t reads = 0;
    auto const usage = UsageCounters {};
    for (auto _: state)
    {
        auto const bytes = readAndDrop(file, settings, pool, reads);
        if (!bytes)
        {
            state.SkipWithError("the child did not start");
            return;
        }
        if (*bytes != file.bytes.size())
        {
            state.SkipWithError("bytes were lost");
            return;
        }
        total += *bytes;
    }
    usage.report(state);
    state.SetBytesProcessed(static_cast<int64_t>(total));
    state.counters["reads"] = static_cast<double>(reads);
}

// The pseudo-terminal read ahead, with a consumer that does as many steps of arithmetic per byte
// as the argument says (a step is a few nanoseconds) instead of the engine's work: how much a
// consumer of a known cost, with no memory traffic, slows the read road on this machine. Beside
// PtyAlone/64 and PtyIntoTerminal/64 it tells the machine's share of a low ratio from the engine's.
void PtyAloneWithWork(benchmark::State& state)
{
    auto const* const found = streamFileFor(state);
    if (!found)
        return;
    auto const& file = *found;
    auto const settings = benchSettings();
    auto pool = support::BufferObjectPool<char>(settings.ptyBufferObjectSize);
    size_t reads = 0;
    for (auto _: state)
    {
        auto const bytes = readAndDrop(file, settings, pool, reads, static_cast<size_t>(state.range(0)));
        if (bytes != file.bytes.size())
        {
            state.SkipWithError("the child did not start, or bytes were lost");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(file.bytes.size() * static_cast<size_t>(state.iterations())));
}

void PtyIntoTerminal(benchmark::State& state)
{
    auto const* const found = streamFileFor(state);
    if (!found)
        return;
    auto const& file = *found;
    auto const checked = argumentSettings(state);
    if (!checked)
        return;
    auto const& settings = *checked;
    auto const& expected = expectedRows(file);
    auto const usage = UsageCounters {};
    for (auto _: state)
    {
        auto same = false;
        auto const started = readIntoTerminal(file, settings, [&](Terminal& terminal) {
            state.PauseTiming();
            same = test::pageRows(terminal.primaryScreen()) == expected;
            state.ResumeTiming();
        });
        if (!started)
        {
            state.SkipWithError("the child did not start");
            return;
        }
        if (!same)
        {
            state.SkipWithError("the final screen differs from the in-memory run's: bytes were lost");
            return;
        }
    }
    usage.report(state);
    state.SetBytesProcessed(static_cast<int64_t>(file.bytes.size() * static_cast<size_t>(state.iterations())));
}

// The two above in pairs, back to back and in turns which goes first: the machine's speed drifts
// over seconds, so that the ratio of one pair tells more than the ratio of two separate series.
// The time is the Terminal's (read-ahead as the argument); `ratio` is the Terminal's speed over
// the pseudo-terminal read alone in one thread (PtyAlone/0), the mean of the pairs, with the
// lowest and highest pair beside it. Beside the ratio, what held the Terminal's consuming thread
// in its runs (on a processor, runnable in the run queue, asleep waiting for output) and the
// machine's load at the start: a low ratio with much time queued is a loaded machine, with much
// time asleep the read road.
void PtyPaired(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    auto const* const found = streamFileFor(state);
    if (!found)
        return;
    auto const& file = *found;
    auto const aloneSettings = benchSettings(0);
    auto const checked = argumentSettings(state);
    if (!checked)
        return;
    auto const& settings = *checked;
    auto pool = support::BufferObjectPool<char>(aloneSettings.ptyBufferObjectSize);
    auto const& expected = expectedRows(file);
    auto ratios = std::vector<double> {};
    size_t reads = 0;
    auto load = std::array<double, 1> {};
    auto const loadKnown = ::getloadavg(load.data(), 1) == 1;
    auto consumer = ConsumerTimes {};
    for (auto _: state)
    {
        auto const alone = [&] {
            auto const start = Clock::now();
            auto const bytes = readAndDrop(file, aloneSettings, pool, reads);
            auto const seconds = std::chrono::duration<double>(Clock::now() - start).count();
            return bytes == file.bytes.size() ? std::optional { seconds } : std::nullopt;
        };
        auto const intoTerminal = [&] {
            auto checking = Clock::duration {};
            auto same = false;
            auto const before = Usage::of(false);
            auto const start = Clock::now();
            auto const started = readIntoTerminal(file, settings, [&](Terminal& terminal) {
                auto const checkStart = Clock::now();
                same = test::pageRows(terminal.primaryScreen()) == expected;
                checking = Clock::now() - checkStart;
            });
            auto const seconds = std::chrono::duration<double>(Clock::now() - start - checking).count();
            consumer.add(before, Usage::of(false));
            return started && same ? std::optional { seconds } : std::nullopt;
        };
        auto aloneSeconds = std::optional<double> {};
        auto terminalSeconds = std::optional<double> {};
        if (ratios.size() % 2 == 0)
            aloneSeconds = alone(), terminalSeconds = intoTerminal();
        else
            terminalSeconds = intoTerminal(), aloneSeconds = alone();
        if (!aloneSeconds || !terminalSeconds)
        {
            state.SkipWithError("a child did not start, or bytes were lost");
            return;
        }
        ratios.push_back(*aloneSeconds / *terminalSeconds);
        state.SetIterationTime(*terminalSeconds);
    }
    auto sum = 0.0;
    for (auto const ratio: ratios)
        sum += ratio;
    state.counters["ratio"] = sum / static_cast<double>(ratios.size());
    state.counters["ratio_min"] = *std::ranges::min_element(ratios);
    state.counters["ratio_max"] = *std::ranges::max_element(ratios);
    consumer.report(state);
    if (loadKnown)
        state.counters["load"] = load[0];
    state.SetBytesProcessed(static_cast<int64_t>(file.bytes.size() * static_cast<size_t>(state.iterations())));
}

// The ceiling of PtyIntoTerminal: no pseudo-terminal, no second thread.
void InMemory(benchmark::State& state)
{
    auto const* const found = streamFileFor(state);
    if (!found)
        return;
    auto const& file = *found;
    auto const settings = benchSettings();
    auto const readSize = static_cast<size_t>(settings.ptyReadBufferSize);
    auto const bytes = std::string_view(file.bytes);
    for (auto _: state)
    {
        auto const terminal = test::makeTerminal(settings);
        for (size_t offset = 0; offset < bytes.size(); offset += readSize)
            terminal->writeToScreen(bytes.substr(offset, readSize));
        benchmark::DoNotOptimize(terminal->primaryScreen().cursor().position);
    }
    state.SetBytesProcessed(static_cast<int64_t>(file.bytes.size() * static_cast<size_t>(state.iterations())));
}

BENCHMARK(PtyAlone)->Arg(0)->Arg(4)->Arg(DefaultPtyReadAhead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(PtyAloneWithWork)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(PtyIntoTerminal)->Arg(0)->Arg(4)->Arg(DefaultPtyReadAhead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(PtyPaired)->Arg(DefaultPtyReadAhead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
BENCHMARK(InMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
} // namespace vtengine
