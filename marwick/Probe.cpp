/*
 * Builds the probe's report and runs it from the first argument to the final wait, leaving
 * everything that depends on the system to the platform functions.
 */
#include "Probe.h"
#include "ProbePlatform.h"

namespace marwick
{

std::string hexEncodeUpper(std::string_view bytes)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    auto text = std::string {};
    text.reserve(bytes.size() * 2);
    for (auto const ch: bytes)
    {
        // Where char is signed, 0xC3 would be negative and index before the table; as unsigned it
        // gives 'C' and '3'.
        auto const byte = static_cast<unsigned char>(ch);
        text += Digits[byte >> 4];
        text += Digits[byte & 0x0F];
    }
    return text;
}

std::string probeReportLine(std::string_view label, std::string_view value)
{
    // An empty value still makes a line, "label: []".
    auto line = std::string(label);
    line += ": [";
    line += hexEncodeUpper(value);
    line += "]\r\n";
    return line;
}

int runProbe(int argc, char** argv)
{
    auto linger = false;
    {
        // Lives only in this block, so the terminal has its former modes back before the long
        // wait.
        auto const output = platform::StandardOutput();

        for (auto const& argument: platform::arguments(argc, argv))
        {
            output.write(probeReportLine("argument", argument));
            if (argument == LingerOnCloseFlag)
                linger = true;
        }
        if (linger)
            platform::installLingerCloseHandler();

        for (auto const& entry: platform::probeVariables())
            output.write(probeReportLine("environment", entry));

        output.write(probeReportLine("directory", platform::currentDirectory()));

        // One write, so that the marks arrive together.
        output.write(Osc133Script);
    }
    platform::sleepSeconds(linger ? LongLingerSeconds : LingerSeconds);
    return 0;
}

} // namespace marwick
