#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace zuvaro::dmx {

// An ordered map from int keys: one array of (key, value) pairs sorted by key, with
// room for the first InlineCount pairs inside the map itself, so that a map that
// never holds more needs no allocation of its own. A large show keeps hundreds of
// thousands of small maps, each of which a tree would allocate entry by entry.
// Adding or erasing an entry moves the entries after it, and growing past the
// room it has moves them all: iterators and references to entries hold only until
// the map changes.
template <class V, unsigned InlineCount = 0>
class FlatMap {
public:
    using key_type = int;
    using mapped_type = V;
    using value_type = std::pair<int, V>;
    using size_type = size_t;
    using iterator = value_type*;
    using const_iterator = const value_type*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    static_assert(std::is_nothrow_move_constructible_v<value_type>, "entries are moved when the map grows");

    FlatMap() noexcept {}
    // The entries in key order; a key given twice keeps its first entry.
    FlatMap(std::initializer_list<value_type> entries) {
        reserve(entries.size());
        for (const value_type& entry : entries) insert(entry);
    }
    FlatMap(const FlatMap& other) {
        reserve(other.size_);
        for (const value_type& entry : other) {
            new (data() + size_) value_type(entry);
            ++size_;
        }
    }
    FlatMap(FlatMap&& other) noexcept { Take(other); }
    FlatMap& operator=(const FlatMap& other) {
        if (this != &other) *this = FlatMap(other);
        return *this;
    }
    FlatMap& operator=(FlatMap&& other) noexcept {
        if (this != &other) {
            Release();
            Take(other);
        }
        return *this;
    }
    ~FlatMap() { Release(); }

    iterator begin() { return data(); }
    iterator end() { return data() + size_; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size_; }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Empties the map; the room it has stays.
    void clear() {
        std::destroy(begin(), end());
        size_ = 0;
    }
    void reserve(size_t count) {
        if (count > capacity_) Reallocate(count);
    }

    iterator lower_bound(int key) { return std::lower_bound(begin(), end(), key, Before); }
    const_iterator lower_bound(int key) const { return std::lower_bound(begin(), end(), key, Before); }
    iterator upper_bound(int key) { return std::upper_bound(begin(), end(), key, After); }
    const_iterator upper_bound(int key) const { return std::upper_bound(begin(), end(), key, After); }
    iterator find(int key) {
        iterator it = lower_bound(key);
        return it != end() && it->first == key ? it : end();
    }
    const_iterator find(int key) const {
        const_iterator it = lower_bound(key);
        return it != end() && it->first == key ? it : end();
    }
    size_t count(int key) const { return find(key) != end() ? 1 : 0; }
    bool contains(int key) const { return find(key) != end(); }
    // The value of the key; std::out_of_range when the key is missing.
    V& at(int key) {
        iterator it = find(key);
        if (it == end()) throw std::out_of_range("FlatMap::at");
        return it->second;
    }
    const V& at(int key) const {
        const_iterator it = find(key);
        if (it == end()) throw std::out_of_range("FlatMap::at");
        return it->second;
    }

    // The value of the key, a value-initialised one added when the key is missing.
    V& operator[](int key) { return emplace(key).first->second; }

    // Adds the entry unless the key is taken; the entry of the key and whether it was
    // added. Adding after the largest key, the common case, searches nothing.
    template <class... Args>
    std::pair<iterator, bool> emplace(int key, Args&&... args) {
        if (size_ != 0 && !(data()[size_ - 1].first < key)) {
            iterator it = lower_bound(key);
            if (it->first == key) return {it, false};
            return {Insert(static_cast<size_t>(it - begin()), key, std::forward<Args>(args)...), true};
        }
        return {Insert(size_, key, std::forward<Args>(args)...), true};
    }
    template <class... Args>
    std::pair<iterator, bool> try_emplace(int key, Args&&... args) {
        return emplace(key, std::forward<Args>(args)...);
    }
    std::pair<iterator, bool> insert(const value_type& entry) { return emplace(entry.first, entry.second); }
    std::pair<iterator, bool> insert(value_type&& entry) { return emplace(entry.first, std::move(entry.second)); }
    // As emplace; the place is found from the key, whatever the hint.
    template <class... Args>
    iterator emplace_hint(const_iterator, int key, Args&&... args) {
        return emplace(key, std::forward<Args>(args)...).first;
    }

    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator first, const_iterator last) {
        const auto from = static_cast<size_t>(first - begin());
        const auto count = static_cast<size_t>(last - first);
        if (count == 0) return begin() + from;
        std::move(begin() + from + count, end(), begin() + from);
        std::destroy(end() - count, end());
        size_ -= static_cast<uint32_t>(count);
        return begin() + from;
    }
    size_t erase(int key) {
        const_iterator it = find(key);
        if (it == end()) return 0;
        erase(it);
        return 1;
    }

    friend bool operator==(const FlatMap& a, const FlatMap& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    static bool Before(const value_type& entry, int key) { return entry.first < key; }
    static bool After(int key, const value_type& entry) { return key < entry.first; }

    bool Local() const { return capacity_ <= InlineCount; }
    // Without inline room an empty map's heap pointer is null, so that no test is needed.
    value_type* data() {
        if constexpr (InlineCount == 0) return heap_;
        return Local() ? reinterpret_cast<value_type*>(local_) : heap_;
    }
    const value_type* data() const {
        if constexpr (InlineCount == 0) return heap_;
        return Local() ? reinterpret_cast<const value_type*>(local_) : heap_;
    }

    // Makes the entry (key, V(args...)) at `index`, moving the entries from there on.
    template <class... Args>
    iterator Insert(size_t index, int key, Args&&... args) {
        // Made first: the arguments may name an entry of this map.
        value_type entry(std::piecewise_construct, std::forward_as_tuple(key),
                         std::forward_as_tuple(std::forward<Args>(args)...));
        if (size_ == capacity_) Reallocate(std::max<size_t>(size_t{capacity_} * 2, size_t{size_} + 1));
        value_type* at = data();
        if (index == size_) {
            new (at + size_) value_type(std::move(entry));
        } else {
            new (at + size_) value_type(std::move(at[size_ - 1]));
            std::move_backward(at + index, at + size_ - 1, at + size_);
            at[index] = std::move(entry);
        }
        ++size_;
        return at + index;
    }

    // Moves the entries into room for `count` of them on the heap.
    void Reallocate(size_t count) {
        if (count > UINT32_MAX) throw std::length_error("FlatMap");
        auto* room = static_cast<value_type*>(::operator new(count * sizeof(value_type)));
        value_type* from = data();
        for (uint32_t i = 0; i < size_; ++i) {
            new (room + i) value_type(std::move(from[i]));
            from[i].~value_type();
        }
        if (!Local()) ::operator delete(heap_);
        heap_ = room;
        capacity_ = static_cast<uint32_t>(count);
    }

    // Takes the entries of `other`, which is left empty; this one holds none.
    void Take(FlatMap& other) noexcept {
        if (other.Local()) {
            value_type* from = other.data();
            for (uint32_t i = 0; i < other.size_; ++i) {
                new (data() + i) value_type(std::move(from[i]));
                from[i].~value_type();
            }
        } else {
            heap_ = other.heap_;
            capacity_ = other.capacity_;
            other.heap_ = nullptr;
            other.capacity_ = InlineCount;
        }
        size_ = other.size_;
        other.size_ = 0;
    }

    void Release() {
        std::destroy(begin(), end());
        if (!Local()) ::operator delete(heap_);
        heap_ = nullptr;
        size_ = 0;
        capacity_ = InlineCount;
    }

    uint32_t size_ = 0;
    uint32_t capacity_ = InlineCount;  // more than InlineCount: the entries are on the heap
    union {
        value_type* heap_ = nullptr;
        alignas(value_type) unsigned char local_[InlineCount == 0 ? 1 : InlineCount * sizeof(value_type)];
    };
};

}  // namespace zuvaro::dmx
