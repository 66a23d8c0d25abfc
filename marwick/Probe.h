#pragma once

// The probe: a console program that reports, as hexadecimal text of their UTF-8 bytes, the
// arguments, the VELMARK_PROBE_ variables and the working directory that reached it, then writes
// a fixed OSC 133 script, so that the program that started it can check from its output alone
// what passed through the pseudo-terminal between them.
//
// The report and its order live here and in Probe.cpp; what the system gives and how the output
// is written, in ProbePlatform.h. The program links none of the project's libraries.

#include <cstddef>
#include <string>
#include <string_view>

namespace marwick
{

// The argument, compared with the whole argument and case-sensitively, that makes the probe
// linger at the end and outlive the closing of its console by a little.
inline constexpr std::string_view LingerOnCloseFlag = "--linger-on-close";

// Every environment entry that begins with this (case-sensitively) is reported, whole.
inline constexpr std::string_view ProbeVariablePrefix = "VELMARK_PROBE_";

// Prompt start, prompt end, command start with its command line, command end with status 0,
// each mark closed by ESC backslash, and the end marker on a line of its own.
inline constexpr std::string_view Osc133Script = "\x1b]133;A\x1b\\prompt> \x1b]133;B\x1b\\\r\n"
                                                 "\x1b]133;C;cmdline_url=echo%20hi\x1b\\hi\r\n"
                                                 "\x1b]133;D;0\x1b\\velmark-probe-done\r\n";
static_assert(Osc133Script.size() == 94);

// How long the probe stays after its script, so that the pseudo-terminal can deliver the output
// before the child is gone; longer with the linger flag.
inline constexpr unsigned LingerSeconds = 3;
inline constexpr unsigned LongLingerSeconds = 60;
// How long the probe outlives the closing of its console when the linger flag is given.
inline constexpr unsigned CloseLingerSeconds = 2;

// Two upper-case hexadecimal digits per byte, high half first, without separators.
std::string hexEncodeUpper(std::string_view bytes);

// "{label}: [{hexadecimal value}]\r\n".
std::string probeReportLine(std::string_view label, std::string_view value);

// True when a native environment entry (of any character width) begins with the prefix.
template <typename Char>
bool hasProbeVariablePrefix(std::basic_string_view<Char> entry) noexcept
{
    if (entry.size() < ProbeVariablePrefix.size())
        return false;
    for (auto i = std::size_t { 0 }; i < ProbeVariablePrefix.size(); ++i)
        if (entry[i] != static_cast<Char>(ProbeVariablePrefix[i]))
            return false;
    return true;
}

// Runs the probe from start to end; the exit code, always 0.
int runProbe(int argc, char** argv);

} // namespace marwick
