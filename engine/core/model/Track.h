#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zuvaro::dmx {

// The effects linked to one channel group or rectangle: slot number -> effect id,
// walked in ascending slot order. One sorted array of pairs, used as an ordered map:
// a track holds a few entries, links are added after its last slot nearly always, and a
// large show holds millions of them, each of which a tree would allocate on its own.
// Adding or erasing an entry moves the entries after it.
class Track {
public:
    using value_type = std::pair<int, int>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;
    using reverse_iterator = std::vector<value_type>::reverse_iterator;
    using const_reverse_iterator = std::vector<value_type>::const_reverse_iterator;

    Track() = default;
    // The entries in slot order; a slot given twice keeps its first entry.
    Track(std::initializer_list<value_type> entries) {
        for (const value_type& entry : entries) insert(entry);
    }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    reverse_iterator rbegin() { return entries_.rbegin(); }
    reverse_iterator rend() { return entries_.rend(); }
    const_reverse_iterator rbegin() const { return entries_.rbegin(); }
    const_reverse_iterator rend() const { return entries_.rend(); }

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }
    void reserve(size_t count) { entries_.reserve(count); }

    iterator lower_bound(int slot) { return std::lower_bound(begin(), end(), slot, Before); }
    const_iterator lower_bound(int slot) const { return std::lower_bound(begin(), end(), slot, Before); }
    iterator upper_bound(int slot) { return std::upper_bound(begin(), end(), slot, After); }
    const_iterator upper_bound(int slot) const { return std::upper_bound(begin(), end(), slot, After); }
    iterator find(int slot) {
        auto it = lower_bound(slot);
        return it != end() && it->first == slot ? it : end();
    }
    const_iterator find(int slot) const {
        auto it = lower_bound(slot);
        return it != end() && it->first == slot ? it : end();
    }
    size_t count(int slot) const { return find(slot) != end() ? 1 : 0; }
    // The effect id of the slot; std::out_of_range when the slot is free.
    int at(int slot) const {
        auto it = find(slot);
        if (it == end()) throw std::out_of_range("Track::at");
        return it->second;
    }

    // The effect id of the slot, an entry of id 0 added when the slot is free.
    int& operator[](int slot) { return emplace(slot, 0).first->second; }

    // Adds the entry unless the slot is taken; the entry of the slot and whether it was added.
    std::pair<iterator, bool> emplace(int slot, int effect_id) {
        if (entries_.empty() || entries_.back().first < slot) {
            entries_.emplace_back(slot, effect_id);
            return {end() - 1, true};
        }
        auto it = lower_bound(slot);
        if (it != end() && it->first == slot) return {it, false};
        return {entries_.emplace(it, slot, effect_id), true};
    }
    std::pair<iterator, bool> insert(const value_type& entry) { return emplace(entry.first, entry.second); }
    // As emplace; the place is found from the slot, whatever the hint.
    iterator emplace_hint(const_iterator, int slot, int effect_id) { return emplace(slot, effect_id).first; }

    iterator erase(const_iterator at) { return entries_.erase(at); }
    iterator erase(const_iterator first, const_iterator last) { return entries_.erase(first, last); }
    size_t erase(int slot) {
        auto it = find(slot);
        if (it == end()) return 0;
        entries_.erase(it);
        return 1;
    }

    bool operator==(const Track& other) const = default;

private:
    static bool Before(const value_type& entry, int slot) { return entry.first < slot; }
    static bool After(int slot, const value_type& entry) { return slot < entry.first; }

    std::vector<value_type> entries_;
};

}  // namespace zuvaro::dmx
