#pragma once

// What the probe's tests share: the arguments and variables they give it, with the report lines
// they must come back as, and the script that ends every report.

#include <pty/ChildEnvironment.h>
#include <pty/Process.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace marwick::test
{

// An argument and its hexadecimal UTF-8 form, written out here rather than computed.
struct ArgumentCase
{
    std::string argument;
    std::string_view hex;
};

// Blanks, quotes, backslashes, an empty argument, two- three- and four-byte characters (the last
// a surrogate pair in UTF-16), and the linger flag in the wrong case, which is reported but
// does not make the probe linger.
inline std::vector<ArgumentCase> const ArgumentCases = {
    { "ab", "6162" },
    { "two words", "74776F20776F726473" },
    { "", "" },
    { "quote\"d", "71756F74652264" },
    { R"(back\slash\)", "6261636B5C736C6173685C" },
    { "grüße", "6772C3BCC39F65" },
    { "日本", "E697A5E69CAC" },
    { "🙂", "F09F9982" },
    { "--LINGER-ON-CLOSE", "2D2D4C494E4745522D4F4E2D434C4F5345" },
};

// Variables given to the probe. Those with the prefix come back whole, in the order of the
// child's environment, which sorts them by name; the others, a lower-case name among them, do
// not. The lower-case name differs in more than case: Windows names ignore case.
inline std::vector<std::pair<std::string, std::string>> const Variables = {
    { "VELMARK_PROBE_X", "1" },
    { "VELMARK_PROBE_", "bare prefix" },
    { "VELMARK_PROBE_SPACE", "a b=c ü" },
    { "velmark_probe_lower", "not reported" },
    { "VELMARK_PROBEX", "not reported" },
    { "XVELMARK_PROBE_Y", "not reported" },
};
inline std::vector<std::string_view> const VariableLines = {
    "environment: [56454C4D41524B5F50524F42455F3D6261726520707265666978]\r\n", // VELMARK_PROBE_=bare prefix
    "environment: [56454C4D41524B5F50524F42455F53504143453D6120623D6320C3BC]\r\n", // VELMARK_PROBE_SPACE=a b=c ü
    "environment: [56454C4D41524B5F50524F42455F583D31]\r\n", // VELMARK_PROBE_X=1
};

inline constexpr std::string_view Script = "\x1b]133;A\x1b\\prompt> \x1b]133;B\x1b\\\r\n"
                                           "\x1b]133;C;cmdline_url=echo%20hi\x1b\\hi\r\n"
                                           "\x1b]133;D;0\x1b\\velmark-probe-done\r\n";
static_assert(Script.size() == 94);

// The last line of every report.
inline constexpr std::string_view EndMarker = "velmark-probe-done\r\n";

// Two upper-case digits per byte: the tests' own form, for values only known at run time.
inline std::string hex(std::string_view bytes)
{
    auto text = std::string {};
    for (auto const byte: bytes)
        text += fmt::format("{:02X}", static_cast<unsigned char>(byte));
    return text;
}

inline std::string directoryLine(std::string_view directory)
{
    return fmt::format("directory: [{}]\r\n", hex(directory));
}

// Probe variables this test program may have inherited, so that a child's report holds only
// those a test gives it.
inline std::vector<std::string> inheritedProbeVariables()
{
    auto names = std::vector<std::string> {};
    for (auto const& entry: pty::environmentSnapshot())
        if (entry.starts_with("VELMARK_PROBE_"))
            names.emplace_back(pty::variableName(entry));
    return names;
}

// The built probe: defined by each platform's tests.
std::string probeProgram();

inline pty::ProcessLaunch probeLaunch(std::vector<std::string> arguments = {})
{
    return pty::ProcessLaunch { .program = probeProgram(),
                                .arguments = std::move(arguments),
                                .removedVariables = inheritedProbeVariables() };
}

// Every argument and variable case, run in the directory; and the report it must give, which
// the directory line and the script end.
struct FullLaunch
{
    pty::ProcessLaunch launch;
    std::string report;
};

inline FullLaunch fullLaunch(std::filesystem::path const& directory, std::string const& directoryText)
{
    auto full = FullLaunch { .launch = probeLaunch() };
    for (auto const& [argument, hex]: ArgumentCases)
    {
        full.launch.arguments.push_back(argument);
        full.report += fmt::format("argument: [{}]\r\n", hex);
    }
    for (auto const& [name, value]: Variables)
        full.launch.environment.emplace(name, value);
    for (auto const line: VariableLines)
        full.report += line;
    full.launch.workingDirectory = directory;
    full.report += directoryLine(directoryText);
    full.report += Script;
    return full;
}

// A directory made for one test and removed after it.
class ScratchDirectory
{
  public:
    explicit ScratchDirectory(std::filesystem::path const& inside):
        _root(std::filesystem::temp_directory_path()
              / fmt::format("marwick-test-{}", std::chrono::steady_clock::now().time_since_epoch().count()))
    {
        std::filesystem::create_directories(_root / inside);
        // As the system keeps it, without symbolic links: so the probe reads it.
        _path = std::filesystem::canonical(_root / inside);
    }
    ~ScratchDirectory()
    {
        auto error = std::error_code {};
        std::filesystem::remove_all(_root, error);
    }
    ScratchDirectory(ScratchDirectory const&) = delete;
    ScratchDirectory& operator=(ScratchDirectory const&) = delete;

    [[nodiscard]] std::filesystem::path const& path() const { return _path; }

  private:
    std::filesystem::path _root;
    std::filesystem::path _path;
};

// True when the process ended within the limit.
inline bool waitForExit(pty::Process& process, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    for (auto const deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;)
    {
        if (!process.alive())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace marwick::test
