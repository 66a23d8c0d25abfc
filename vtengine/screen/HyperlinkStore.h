#pragma once

// The hyperlinks (OSC 8) of one terminal: a least-recently-used cache from the 16-bit id that cells
// carry to the link's record. Ids are given out by a counter that skips 0 (no link) and every id
// still stored, so a wrapped counter never hands out a live id.

#include <support/LRUCache.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vtengine
{

struct HyperlinkInfo
{
    std::string userId; // the child's id followed by the URI; empty when the child gave no id
    std::string uri;

    bool operator==(HyperlinkInfo const&) const = default;
};

class HyperlinkStore
{
  public:
    static constexpr size_t Capacity = 1024;

    // The link for a child-supplied id text and URI: an entry with the same id and URI is reused
    // (and touched); otherwise a new one is made. No id text always makes a new entry.
    uint16_t open(std::string_view idText, std::string_view uri);

    // The record, touched; null for 0 or an id no longer stored.
    [[nodiscard]] std::shared_ptr<HyperlinkInfo const> byId(uint16_t id);
    // The id of the entry whose userId equals the key, touched; 0 when none.
    [[nodiscard]] uint16_t idByUserId(std::string_view key);

    [[nodiscard]] size_t size() const noexcept { return _links.size(); }
    [[nodiscard]] uint16_t nextId() const noexcept { return _nextId; }
    void clear();

  private:
    uint16_t insert(std::string userId, std::string_view uri);

    support::LRUCache<uint16_t, std::shared_ptr<HyperlinkInfo const>> _links { Capacity };
    // userId -> id for the entries that have one; the keys view the records' own texts.
    std::unordered_map<std::string_view, uint16_t> _byUserId;
    uint16_t _nextId = 1;
};

} // namespace vtengine
