#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "core/model/FixtureIndex.h"

using namespace zuvaro::dmx;

namespace {

// The position a plain walk of the list gives: the first one, -1 when absent.
int Walk(const std::vector<int>& ids, int id) {
    auto it = std::find(ids.begin(), ids.end(), id);
    return it == ids.end() ? -1 : static_cast<int>(it - ids.begin());
}

// Every id from below the list's lowest to above its highest, and some far away.
std::vector<int> Probes(const std::vector<int>& ids) {
    std::vector<int> probes = {-1000000, -1, 0, 1, 2, 1000000, 2000000000};
    for (int id : ids)
        for (int d = -2; d <= 2; ++d) probes.push_back(id + d);
    return probes;
}

void ExpectSameAsWalk(const FixtureIndex& index, const std::vector<int>& ids, const char* what) {
    for (int id : Probes(ids)) EXPECT_EQ(index.Find(ids, id), Walk(ids, id)) << what << " id " << id;
}

struct Lists {
    const char* name;
    std::vector<int> ids;
};

const Lists kLists[] = {
    {"empty", {}},
    {"dense", {5, 6, 7, 8, 9, 10}},
    {"dense with gaps and repeats", {12, 3, 7, 3, 12, 20}},
    {"wide", {1, 100000, 2000000, 7, 100000}},
    {"negative and wide", {-5000000, 4, -3, 9000000}},
};

}  // namespace

// Inside and outside a frozen scope, an index and its copies find what a walk finds.
TEST(FixtureIndex, FindsTheFirstPositionInAndOutOfFrozenScopes) {
    for (const Lists& list : kLists) {
        SCOPED_TRACE(list.name);
        FixtureIndex index;
        ExpectSameAsWalk(index, list.ids, "no scope");
        {
            const FixtureIndex::Frozen frozen;
            ExpectSameAsWalk(index, list.ids, "frozen");
            ExpectSameAsWalk(index, list.ids, "frozen, again");
            // Copies made inside the scope, after the original was indexed.
            const FixtureIndex copy(index);
            ExpectSameAsWalk(copy, list.ids, "copy");
            FixtureIndex assigned;
            ExpectSameAsWalk(assigned, {1, 2, 3}, "other list");
            assigned = index;
            ExpectSameAsWalk(assigned, list.ids, "assigned");
            // A copy of the list: another place in memory, the same positions.
            const std::vector<int> other(list.ids);
            ExpectSameAsWalk(copy, other, "copied list");
        }
        ExpectSameAsWalk(index, list.ids, "after the scope");
    }
}

// A list changed in place between two scopes (same size, same storage) is looked up
// as it is now, and nested scopes keep the outer scope's index.
TEST(FixtureIndex, ChangedListIsIndexedAgainInTheNextScope) {
    std::vector<int> ids = {10, 11, 12, 13};
    FixtureIndex index;
    std::optional<FixtureIndex::Frozen> scope;
    scope.emplace();
    EXPECT_EQ(index.Find(ids, 12), 2);
    {
        const FixtureIndex::Frozen inner;
        EXPECT_EQ(index.Find(ids, 13), 3);
    }
    EXPECT_EQ(index.Find(ids, 11), 1);
    scope.reset();

    ids[2] = 40;
    ids[0] = 12;
    EXPECT_EQ(index.Find(ids, 12), 0);
    scope.emplace();
    EXPECT_EQ(index.Find(ids, 12), 0);
    EXPECT_EQ(index.Find(ids, 40), 2);
    EXPECT_EQ(index.Find(ids, 10), -1);
    ids.assign({500000, 3});  // spread wide now
    scope.reset();
    scope.emplace();
    EXPECT_EQ(index.Find(ids, 3), 1);
    EXPECT_EQ(index.Find(ids, 12), -1);
}
