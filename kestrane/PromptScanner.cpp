#include <kestrane/PromptScanner.h>

#include <algorithm>
#include <tuple>

namespace kestrane
{

PromptScanner::PromptScanner(std::span<std::string_view const> needles): _needles { needles }
{
    for (auto const needle: _needles)
        _longest = std::max(_longest, needle.size());
}

std::vector<PromptHit> PromptScanner::scan(std::string_view chunk)
{
    auto const carried = _tail.size();
    auto text = std::move(_tail);
    text.append(chunk);
    auto hits = std::vector<PromptHit> {};
    for (auto index = size_t { 0 }; index < _needles.size(); ++index)
    {
        auto const needle = _needles[index];
        if (needle.empty() || needle.size() > text.size())
            continue;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        {
            // A match wholly inside the carried tail was reported with the chunk before.
            if (at + needle.size() > carried)
                hits.push_back({ at + needle.size() - carried, index });
        }
    }
    std::ranges::sort(hits, {}, [](PromptHit const& hit) { return std::tie(hit.end, hit.needle); });
    // Enough to complete any needle that starts in this text.
    auto const keep = _longest < 2 ? size_t { 0 } : std::min(_longest - 1, text.size());
    _tail = text.substr(text.size() - keep);
    return hits;
}

} // namespace kestrane
