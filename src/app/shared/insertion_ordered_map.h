#pragma once

#include <QHash>
#include <QtGlobal>
#include <atomic>
#include <optional>
#include <utility>
#include <vector>

namespace ks::inline shared {

namespace insertion_ordered_map_detail {
inline quint64 nextKeysStamp() {
    static std::atomic<quint64> next{0};
    return ++next;
}
} // namespace insertion_ordered_map_detail

// A map that keeps its keys in the order they were first inserted. Inserting an existing
// key replaces its value and keeps its place.
template <typename K, typename V> class InsertionOrderedMap {
public:
    using Entry = std::pair<K, V>;

    // Returns whether the key is new.
    bool insert(const K& key, V value) {
        auto found = m_index.constFind(key);
        if (found != m_index.constEnd()) {
            m_entries[*found].second = std::move(value);
            return false;
        }
        m_index.insert(key, m_entries.size());
        m_entries.emplace_back(key, std::move(value));
        m_keysStamp = insertion_ordered_map_detail::nextKeysStamp();
        return true;
    }

    // Changes the value of a known key where it stands; false when the key is unknown.
    template <typename Edit> bool edit(const K& key, Edit&& change) {
        auto found = m_index.constFind(key);
        if (found == m_index.constEnd())
            return false;
        change(m_entries[*found].second);
        return true;
    }

    // Equal for two maps only when they hold the same keys in the same order (a copy keeps
    // the stamp, every new key takes a new one): a view can tell "the rows are the same,
    // some values changed" from "rows came or went" without comparing them.
    quint64 keysStamp() const { return m_keysStamp; }

    bool contains(const K& key) const { return m_index.contains(key); }
    const V* find(const K& key) const {
        auto found = m_index.constFind(key);
        return found == m_index.constEnd() ? nullptr : &m_entries[*found].second;
    }
    std::optional<V> value(const K& key) const {
        const V* v = find(key);
        return v ? std::optional<V>(*v) : std::nullopt;
    }

    std::vector<K> keys() const {
        std::vector<K> out;
        out.reserve(m_entries.size());
        for (const auto& e : m_entries)
            out.push_back(e.first);
        return out;
    }
    std::vector<V> values() const {
        std::vector<V> out;
        out.reserve(m_entries.size());
        for (const auto& e : m_entries)
            out.push_back(e.second);
        return out;
    }

    size_t size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.empty(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

    bool operator==(const InsertionOrderedMap& other) const { return m_entries == other.m_entries; }
    // The last entry, or null.
    const Entry* lastEntry() const { return m_entries.empty() ? nullptr : &m_entries.back(); }

private:
    std::vector<Entry> m_entries;
    QHash<K, size_t> m_index;
    quint64 m_keysStamp = 0;
};

} // namespace ks::inline shared
