#pragma once

// A cache of fixed capacity ordered by recency: a list of items, most recently used first, and a hash
// map from key to list place. Inserting into a full cache silently recycles the least recently used item.

#include <support/Precondition.h>

#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace support
{

template <typename Key, typename Value, typename Hash = std::hash<Key>, typename KeyEqual = std::equal_to<Key>>
class LRUCache
{
  public:
    struct Item
    {
        Key key;
        Value value;
    };

    using ItemList = std::list<Item>;
    using iterator = typename ItemList::iterator;
    using const_iterator = typename ItemList::const_iterator;

    explicit LRUCache(size_t capacity): _capacity(capacity) { KESTRANE_EXPECTS(capacity > 0); }

    [[nodiscard]] size_t size() const noexcept { return _items.size(); }
    [[nodiscard]] size_t capacity() const noexcept { return _capacity; }
    [[nodiscard]] bool empty() const noexcept { return _items.empty(); }

    [[nodiscard]] iterator begin() noexcept { return _items.begin(); }
    [[nodiscard]] iterator end() noexcept { return _items.end(); }
    [[nodiscard]] const_iterator begin() const noexcept { return _items.begin(); }
    [[nodiscard]] const_iterator end() const noexcept { return _items.end(); }

    [[nodiscard]] bool contains(Key const& key) const { return _itemByKeyMapping.contains(key); }

    // The item's place without changing the order; end() when absent.
    [[nodiscard]] iterator find(Key const& key)
    {
        auto const mapping = _itemByKeyMapping.find(key);
        return mapping == _itemByKeyMapping.end() ? _items.end() : mapping->second;
    }

    // The value, which becomes the most recently used; null when absent.
    [[nodiscard]] Value* try_get(Key const& key)
    {
        auto const item = find(key);
        if (item == _items.end())
            return nullptr;
        moveToFront(item);
        return &item->value;
    }

    // The value without touching the order; null when absent.
    [[nodiscard]] Value const* peek(Key const& key) const
    {
        auto const mapping = _itemByKeyMapping.find(key);
        return mapping == _itemByKeyMapping.end() ? nullptr : &mapping->second->value;
    }

    // Inserts a key that is not present, as the most recently used item.
    Value& emplace(Key key, Value value) { return pushFront(std::move(key), std::move(value))->value; }

    void moveToFront(iterator item) { _items.splice(_items.begin(), _items, item); }

    iterator pushFront(Key key, Value value)
    {
        KESTRANE_EXPECTS(!contains(key));
        if (_items.size() >= _capacity)
        {
            auto const last = std::prev(_items.end());
            auto const keyMappingIterator = _itemByKeyMapping.find(last->key);
            KESTRANE_EXPECTS(keyMappingIterator != _itemByKeyMapping.end());
            _itemByKeyMapping.erase(keyMappingIterator);
            moveToFront(last);
            last->key = std::move(key);
            last->value = std::move(value);
            _itemByKeyMapping.emplace(last->key, last);
            return last;
        }
        _items.push_front(Item { std::move(key), std::move(value) });
        _itemByKeyMapping.emplace(_items.front().key, _items.begin());
        return _items.begin();
    }

    // Removes the item and returns the following place.
    iterator remove(iterator item)
    {
        _itemByKeyMapping.erase(item->key);
        return _items.erase(item);
    }

    bool erase(Key const& key)
    {
        auto const item = find(key);
        if (item == _items.end())
            return false;
        remove(item);
        return true;
    }

    void clear() noexcept
    {
        _itemByKeyMapping.clear();
        _items.clear();
    }

  private:
    ItemList _items;
    std::unordered_map<Key, iterator, Hash, KeyEqual> _itemByKeyMapping;
    size_t _capacity;
};

} // namespace support
