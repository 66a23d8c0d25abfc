#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane
{

// The summary esctest ends its log with: "*** N passed, K known bugs, M failed ***", then
// "Failing tests:" and their names.
struct EsctestVerdict
{
    uint64_t passed = 0;
    uint64_t knownBugs = 0;
    uint64_t failed = 0;
    std::vector<std::string> failingTests; // in log order
    std::string note;                      // why there is no verdict; empty when there is one

    bool operator==(EsctestVerdict const&) const = default;
};

[[nodiscard]] EsctestVerdict parseEsctestVerdict(std::string_view log);

} // namespace kestrane
