// Insertion-ordered map: iteration follows the order in which keys were first
// inserted; assigning to an existing key replaces its value but keeps its place.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

template <class K, class V>
class OrderedMap {
public:
    using value_type = std::pair<K, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    // The value under key, inserted default-constructed at the end when missing.
    V& operator[](const K& key) {
        auto it = index_.find(key);
        if (it != index_.end()) return entries_[it->second].second;
        index_.emplace(key, entries_.size());
        entries_.emplace_back(key, V{});
        return entries_.back().second;
    }

    // Sets key to value; a new key goes to the end, an existing one keeps its place.
    void set(const K& key, V value) { (*this)[key] = std::move(value); }

    V* find(const K& key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    const V* find(const K& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    bool contains(const K& key) const { return index_.count(key) != 0; }

    // The value under key; a missing key is a failure that names the key.
    const V& at(const K& key) const {
        if (const V* v = find(key)) return *v;
        throw std::out_of_range(missing_message(key));
    }
    V& at(const K& key) {
        if (V* v = find(key)) return *v;
        throw std::out_of_range(missing_message(key));
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    static std::string missing_message(const K& key) {
        if constexpr (std::is_convertible_v<const K&, std::string>) {
            return "no entry named \"" + std::string(key) + "\"";
        } else {
            return "no entry for the key " + std::to_string(key);
        }
    }

    std::vector<value_type> entries_;
    std::unordered_map<K, std::size_t> index_;
};
