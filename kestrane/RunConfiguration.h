#pragma once

#include <vtengine/grid/Primitives.h>
#include <vtengine/vt/Function.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrane
{

// What every PTY session and terminal engine of a run is built with.
struct SessionOptions
{
    pty::PageSize pageSize { pty::LineCount(24), pty::ColumnCount(80) }; // replaced by the suite's
    vtengine::VTType terminalType = vtengine::VTType::VT525;
    uint8_t terminalFlags = 0; // the Terminal's default checksum flags; replaced by the suite's
    pty::ImageSize cellSize { 9, 18 };
    pty::ImageSize windowSize { 1440, 900 };
    // The longest wait of one synchronous read, and the silence that ends a prompted scenario.
    std::chrono::milliseconds silenceLimit { 10000 };
};

// The run command's options, as the scenario runner reads them. An empty path means that the
// option was not given.
struct RunConfiguration
{
    std::filesystem::path goldenDirectory;
    bool bless = false;
    std::filesystem::path knownGapsFile;
    bool updateKnownGaps = false;
    std::string program;
    std::optional<std::string> scenarioFilter;
    std::string testFilter;
    SessionOptions sessionOptions;
    std::chrono::milliseconds timeLimit { 900000 }; // bounds every scenario
    uint64_t stepLimit = 400;                       // prompts answered in one prompted scenario
    std::filesystem::path workDirectory;
    std::filesystem::path suiteDirectory;
    std::filesystem::path knownFailuresFile;
    bool updateKnownFailures = false;
    std::filesystem::path commandDirectory;
    bool blessCommandFiles = false;

    // Goldens, ratchets or command files are being recorded: such a run never fails the gate.
    [[nodiscard]] bool records() const noexcept { return bless || updateKnownGaps || updateKnownFailures || blessCommandFiles; }
};

} // namespace kestrane
