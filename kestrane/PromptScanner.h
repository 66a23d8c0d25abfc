#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane
{

// A prompt found in the bytes of one read.
struct PromptHit
{
    size_t end = 0;    // just past the match, counted from the start of the read's bytes (1 or more)
    size_t needle = 0; // index of the prompt text in the scanner's needles

    bool operator==(PromptHit const&) const = default;
};

// Finds prompt texts in a byte stream that arrives in chunks. A text split over two chunks is
// found once, in the chunk where it ends.
class PromptScanner
{
  public:
    // The needles stay in the caller's storage.
    explicit PromptScanner(std::span<std::string_view const> needles);

    // The hits ending in this chunk, sorted by end, then needle.
    [[nodiscard]] std::vector<PromptHit> scan(std::string_view chunk);

  private:
    std::span<std::string_view const> _needles;
    std::string _tail; // the last bytes scanned, carried into the next chunk
    size_t _longest = 0;
};

} // namespace kestrane
