#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
        table_.reset();
        return *this;
    }

    int Find(const std::vector<int>& ids, int id) const {
        // The common case inline: an index of this scope over dense ids.
        const Table* t = table_.get();
        if (t != nullptr && t->built_for == t_frozen_scope && t->data == ids.data() && t->size == ids.size() &&
            t->sparse.empty()) {
            const int64_t slot = static_cast<int64_t>(id) - t->lowest;
            if (slot < 0 || slot >= static_cast<int64_t>(t->dense.size())) return -1;
            return t->dense[static_cast<size_t>(slot)] - 1;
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
    // Made on the first lookup inside a Frozen scope and kept for the next scopes: a list
    // that is never looked up there costs one pointer.
    struct Table {
        uint64_t built_for = 0;  // the scope the index was built in
        const int* data = nullptr;
        size_t size = 0;
        int lowest = 0;
        std::vector<int> dense;                    // id - lowest -> position + 1, 0 absent
        std::vector<std::pair<int, int>> sparse;  // (id, position) by id, when ids spread wide
    };

    int FindSlow(const std::vector<int>& ids, int id) const;
    static void Build(Table& t, const std::vector<int>& ids, uint64_t scope);

    mutable std::unique_ptr<Table> table_;
};

}  // namespace zuvaro::dmx
