/*
 * Interns hyperlinks under 16-bit ids, with a second index that finds a link again by its id text
 * and URI. Opening a link consults that index before inserting. The index's keys point into the
 * cached records, so both containers must change together, the index first when removing.
 */
#include <vtengine/screen/HyperlinkStore.h>

#include <iterator>

namespace vtengine
{

uint16_t HyperlinkStore::open(std::string_view idText, std::string_view uri)
{
    if (uri.empty())
        return 0;
    if (idText.empty())
        return insert({}, uri);
    auto key = std::string(idText);
    key += uri;
    if (auto const id = idByUserId(key); id != 0)
        return id;
    return insert(std::move(key), uri);
}

std::shared_ptr<HyperlinkInfo const> HyperlinkStore::byId(uint16_t id)
{
    if (id == 0)
        return nullptr;
    auto const* link = _links.try_get(id);
    return link ? *link : nullptr;
}

uint16_t HyperlinkStore::idByUserId(std::string_view key)
{
    auto const entry = _byUserId.find(key);
    if (entry == _byUserId.end())
        return 0;
    (void) _links.try_get(entry->second);
    return entry->second;
}

void HyperlinkStore::clear()
{
    _byUserId.clear();
    _links.clear();
}

uint16_t HyperlinkStore::insert(std::string userId, std::string_view uri)
{
    // The cache drops its least recently used entry when full: drop it here first, so that the
    // index by userId forgets it too.
    if (_links.size() >= _links.capacity())
    {
        auto const oldest = std::prev(_links.end());
        if (auto const& info = oldest->value; !info->userId.empty())
            _byUserId.erase(info->userId);
        // The index entry goes first because its key views text in the record that this may free.
        _links.remove(oldest);
    }
    // After 65535 the counter wraps to 0, which is skipped. With at most 1024 ids stored, the
    // search ends.
    while (_nextId == 0 || _links.contains(_nextId))
        ++_nextId;
    auto const id = _nextId++;
    auto info = std::make_shared<HyperlinkInfo const>(HyperlinkInfo { std::move(userId), std::string(uri) });
    if (!info->userId.empty())
        _byUserId.emplace(info->userId, id);
    _links.emplace(id, std::move(info));
    return id;
}

} // namespace vtengine
