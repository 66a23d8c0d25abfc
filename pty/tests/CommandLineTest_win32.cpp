/*
 * Joins awkward arguments into one command line, passes it as UTF-16 to the shell API's parser and
 * compares the pieces as UTF-8.
 */
#include <pty/CommandLine.h>

#include <core/platform/TextConversion.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

using namespace pty;

// The system's own splitter reads the command line back into the same arguments.
TEST(CommandLine, CommandLineToArgvReadsTheArgumentsBack)
{
    auto const arguments = std::vector<std::string> {
        "plain", "", "two words", "quote\"d", R"(C:\dir\)", R"(a\\"b)", R"(\\server\share)", "tab\there", "\"", R"(\)", "\xc3\xa9",
    };
    auto const line = commandLineOf({ .program = R"(C:\Program Files\x.exe)", .rawArguments = {}, .arguments = arguments });
    auto count = 0;
    // The returned block holds both the pointers and the strings, so one LocalFree releases it,
    // after the loop has copied the arguments out.
    auto** const argv = ::CommandLineToArgvW(core::platform::utf8ToUtf16(line).value().c_str(), &count);
    ASSERT_NE(argv, nullptr);
    auto parsed = std::vector<std::string> {};
    for (auto i = 0; i < count; ++i)
        parsed.push_back(core::platform::utf16ToUtf8(std::wstring_view(argv[i])));
    ::LocalFree(argv);
    // front() and begin() + 1 below need at least one element.
    ASSERT_FALSE(parsed.empty());
    EXPECT_EQ(parsed.front(), R"(C:\Program Files\x.exe)");
    EXPECT_EQ(std::vector(parsed.begin() + 1, parsed.end()), arguments) << line;
}
