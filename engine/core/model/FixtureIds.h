#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace zuvaro::dmx {

// A list of fixture ids. Copies share one list until one of them changes, so an effect
// and the curves or pattern that read the same ids hold them once.
class FixtureIds {
public:
    using value_type = int;
    using const_iterator = std::vector<int>::const_iterator;
    using iterator = const_iterator;

    FixtureIds() = default;
    // From a plain list, and read as one: the model's code and tests use these lists as
    // they used vectors.
    FixtureIds(std::vector<int> ids) {
        if (!ids.empty()) ids_ = std::make_shared<std::vector<int>>(std::move(ids));
    }
    FixtureIds(std::initializer_list<int> ids) : FixtureIds(std::vector<int>(ids)) {}

    const std::vector<int>& list() const { return ids_ ? *ids_ : kEmpty; }
    operator const std::vector<int>&() const { return list(); }

    const_iterator begin() const { return list().begin(); }
    const_iterator end() const { return list().end(); }
    size_t size() const { return ids_ ? ids_->size() : 0; }
    bool empty() const { return size() == 0; }
    int operator[](size_t i) const { return (*ids_)[i]; }

    void push_back(int id) { Own().push_back(id); }
    // Takes every copy of the id out of this list; the copies sharing it keep theirs.
    void Erase(int id);
    // Holds the other's list when the two are equal, and frees its own.
    void ShareIfEqual(const FixtureIds& other) {
        if (ids_ != other.ids_ && *this == other) ids_ = other.ids_;
    }

    friend bool operator==(const FixtureIds& a, const FixtureIds& b) { return a.list() == b.list(); }
    friend bool operator==(const FixtureIds& a, const std::vector<int>& b) { return a.list() == b; }

private:
    static const std::vector<int> kEmpty;

    // The list, made this object's own first.
    std::vector<int>& Own();

    std::shared_ptr<std::vector<int>> ids_;  // null while empty
};

}  // namespace zuvaro::dmx
