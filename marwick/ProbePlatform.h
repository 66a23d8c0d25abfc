#pragma once

// What the probe needs of the system it runs on: ProbePlatform_win32.cpp and
// ProbePlatform_posix.cpp.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace marwick::platform
{

// The standard output, set up while this lives so that control sequences and line ends reach
// the terminal as written; what was changed is put back at destruction. Failures are ignored.
class StandardOutput
{
  public:
    StandardOutput();
    ~StandardOutput();

    StandardOutput(StandardOutput const&) = delete;
    StandardOutput& operator=(StandardOutput const&) = delete;

    // Writes the bytes as they are; failures are ignored.
    void write(std::string_view bytes) const;

  private:
    struct Private;
    struct PrivateDeleter
    {
        void operator()(Private* d) const noexcept;
    };
    std::unique_ptr<Private, PrivateDeleter> _d;
};

// The arguments after the program itself, in UTF-8 where the system gives UTF-16 (an argument
// that does not convert is empty).
std::vector<std::string> arguments(int argc, char** argv);

// The environment entries ("NAME=value") that begin with the probe prefix, in the order of the
// environment; the prefix is tested on the system's own text.
std::vector<std::string> probeVariables();

// The working directory; empty when it cannot be read.
std::string currentDirectory();

// Makes the closing of the console (Windows) or the hang-up of the terminal (POSIX) end the
// probe only `CloseLingerSeconds` later.
void installLingerCloseHandler();

void sleepSeconds(unsigned seconds);

} // namespace marwick::platform
