#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zuvaro::dmx {

// The frozen scope open on this thread, 0 when none. The engine library is loaded with
// the program, so its thread data is reached directly.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local uint64_t t_frozen_scope;

// The position of a fixture id in a list of ids: the first one, -1 when absent.
// Outside a Frozen scope each lookup walks the list. Inside one, the thread that opened it
// promises that no list changes, so each list is indexed once on first use and looked up
// after; a copy starts without an index.
class FixtureIndex {
public:
    FixtureIndex() = default;
    FixtureIndex(const FixtureIndex&) {}
    FixtureIndex& operator=(const FixtureIndex&) {
        built_for_ = 0;
        return *this;
    }

    int Find(const std::vector<int>& ids, int id) const {
        // The common case inline: an index of this scope over dense ids.
        if (built_for_ != 0 && built_for_ == t_frozen_scope && data_ == ids.data() && size_ == ids.size() &&
            sparse_.empty()) {
            const int64_t slot = static_cast<int64_t>(id) - lowest_;
            if (slot < 0 || slot >= static_cast<int64_t>(dense_.size())) return -1;
            return dense_[static_cast<size_t>(slot)] - 1;
        }
        return FindSlow(ids, id);
    }

    // Rendering many ticks (a show image, a player's tick) over a model that stays as it
    // is meanwhile. Scopes nest; the outermost one ends the promise.
    class Frozen {
    public:
        Frozen();
        ~Frozen();
        Frozen(const Frozen&) = delete;
        Frozen& operator=(const Frozen&) = delete;
    };

private:
    int FindSlow(const std::vector<int>& ids, int id) const;
    void Build(const std::vector<int>& ids, uint64_t scope) const;

    mutable uint64_t built_for_ = 0;  // the scope the index was built in, 0 none
    mutable const int* data_ = nullptr;
    mutable size_t size_ = 0;
    mutable int lowest_ = 0;
    mutable std::vector<int> dense_;                    // id - lowest_ -> position + 1, 0 absent
    mutable std::vector<std::pair<int, int>> sparse_;  // (id, position) by id, when ids spread wide
};

}  // namespace zuvaro::dmx
