/*
 * Finds the first position of a fixture id, by walking the list outside a Frozen scope and through
 * a cached table inside one. Each outermost scope takes a new number, and a table built under
 * another number is rebuilt, so changes made between scopes are picked up.
 */
#include "core/model/FixtureIndex.h"

#include <algorithm>
#include <atomic>

namespace zuvaro::dmx {

namespace {
std::atomic<uint64_t> g_scopes{0};
[[gnu::tls_model("initial-exec")]] constinit thread_local int t_depth = 0;
}  // namespace

[[gnu::tls_model("initial-exec")]] constinit thread_local uint64_t t_frozen_scope = 0;

FixtureIndex::Frozen::Frozen() {
    // Counting up before use keeps 0 free to mean that no scope is open.
    if (t_depth++ == 0) t_frozen_scope = ++g_scopes;
}

FixtureIndex::Frozen::~Frozen() {
    if (--t_depth == 0) t_frozen_scope = 0;
}

int FixtureIndex::FindSlow(const std::vector<int>& ids, int id) const {
    const uint64_t scope = t_frozen_scope;
    if (scope == 0) {
        auto it = std::find(ids.begin(), ids.end(), id);
        return it == ids.end() ? -1 : static_cast<int>(it - ids.begin());
    }
    if (!table_) table_ = std::make_unique<Table>();
    Table& t = *table_;
    if (t.built_for != scope || t.data != ids.data() || t.size != ids.size()) Build(t, ids, scope);
    if (!t.sparse.empty()) {
        // Position -1 sorts before the real ones, so the search lands on the id's first pair.
        auto it = std::lower_bound(t.sparse.begin(), t.sparse.end(), std::make_pair(id, -1));
        return it != t.sparse.end() && it->first == id ? it->second : -1;
    }
    const int64_t slot = static_cast<int64_t>(id) - t.lowest;
    if (slot < 0 || slot >= static_cast<int64_t>(t.dense.size())) return -1;
    return t.dense[static_cast<size_t>(slot)] - 1;
}

void FixtureIndex::Build(Table& t, const std::vector<int>& ids, uint64_t scope) {
    t.built_for = scope;
    t.data = ids.data();
    t.size = ids.size();
    t.dense.clear();
    t.sparse.clear();
    if (ids.empty()) return;
    const auto [lo, hi] = std::minmax_element(ids.begin(), ids.end());
    const int64_t span = static_cast<int64_t>(*hi) - *lo + 1;
    // Dense slots are capped at four per id plus 64: ids 10, 12 and 500 span 491, over their limit
    // of 76, and go to the sorted pairs.
    if (span <= 4 * static_cast<int64_t>(ids.size()) + 64) {
        t.lowest = *lo;
        t.dense.assign(static_cast<size_t>(span), 0);
        // Backwards, so that the first of repeated ids wins.
        for (size_t i = ids.size(); i-- > 0;)
            t.dense[static_cast<size_t>(static_cast<int64_t>(ids[i]) - t.lowest)] = static_cast<int>(i) + 1;
        return;
    }
    t.sparse.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) t.sparse.emplace_back(ids[i], static_cast<int>(i));
    // Sorted by id, then position: the first of repeated ids comes first.
    std::sort(t.sparse.begin(), t.sparse.end());
}

}  // namespace zuvaro::dmx
