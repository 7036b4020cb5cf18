/*
 * Checks the map behind Role::Tracks, which keeps its entries sorted by key, against what std::map
 * does. One test drives both with the same random operations and compares them after each step.
 * The other follows a few fixed entries through growth, copies, moves and a range erase, and
 * checks that a copy never changes with its source.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/model/Role.h"
#include "core/model/Track.h"

using namespace zuvaro::dmx;

namespace {

// Copies the entries in iteration order into a vector, so that two different map types can be
// compared, order included.
template <class Map>
std::vector<std::pair<int, Track>> Entries(const Map& map) {
    return {map.begin(), map.end()};
}

}  // namespace

// A role's tracks against an ordered map driven by the same random inserts and erases,
// in the middle and at both ends, with copies and moves on the way.
TEST(FlatMap, FollowsAnOrderedMapThroughInsertsAndErases) {
    // The fixed seed repeats the same operations on every run, so a reported step can be reached
    // again.
    std::mt19937 random(7);
    Role::Tracks flat;
    std::map<int, Track> tree;
    for (int step = 0; step < 3000; ++step) {
        // With only 12 keys, inserts often meet a key that exists and erases often find one.
        const int key = static_cast<int>(random() % 12);
        const Track track{{step, key}};
        switch (random() % 6) {
            case 0:
            case 1: {
                // For a key that exists, emplace must change nothing and return the old entry. The
                // track holds the step number, so an overwritten value would show.
                const auto [at, added] = flat.emplace(key, track);
                EXPECT_EQ(added, tree.emplace(key, track).second);
                EXPECT_EQ(at->first, key);
                EXPECT_EQ(at->second, tree.at(key));
                break;
            }
            case 2:
                // A missing key gets an empty track first, an existing one gains an entry.
                flat[key][step] = key;
                tree[key][step] = key;
                break;
            case 3: EXPECT_EQ(flat.erase(key), tree.erase(key)); break;
            case 4: {
                // The key may be absent, and the next higher one is then erased. The returned
                // iterator must point to the entry after it.
                auto it = flat.lower_bound(key);
                auto ref = tree.lower_bound(key);
                ASSERT_EQ(it == flat.end(), ref == tree.end());
                if (it == flat.end()) break;
                EXPECT_EQ(it->first, ref->first);
                it = flat.erase(it);
                ref = tree.erase(ref);
                EXPECT_EQ(it == flat.end() ? -1 : it->first, ref == tree.end() ? -1 : ref->first);
                break;
            }
            case 5:
                if (step % 7 == 0) {
                    // The only copy of the entries goes out and back by move, so any entry lost on
                    // the way shows in the comparison below.
                    Role::Tracks copy(flat);
                    flat.clear();
                    flat = std::move(copy);
                    EXPECT_TRUE(copy.empty());
                } else if (step % 11 == 0) {
                    Role::Tracks moved(std::move(flat));
                    flat = moved;
                    EXPECT_EQ(flat, moved);
                }
                break;
        }
        ASSERT_EQ(Entries(flat), Entries(tree)) << "step " << step;
        // -1 and 12 lie just outside the keys, which covers both ends.
        for (int probe = -1; probe <= 12; ++probe) {
            ASSERT_EQ(flat.count(probe), tree.count(probe));
            ASSERT_EQ(flat.upper_bound(probe) - flat.begin(), std::distance(tree.begin(), tree.upper_bound(probe)));
        }
    }
}

// Entries past the room inside the map move to the heap with what they own; copies and
// moves of either kind keep them, and a missing key is an error, not a new entry.
TEST(FlatMap, GrowingPastItsRoomKeepsTheEntries) {
    Role::Tracks tracks;
    tracks[4] = Track{{1, 40}, {2, 41}};
    tracks[0] = Track{{1, 10}};
    const Role::Tracks inline_copy = tracks;
    Track& kept = tracks.at(4);
    // The reference is used before the next insert, which may move the entries elsewhere.
    kept[3] = 42;
    EXPECT_EQ(tracks.at(4), (Track{{1, 40}, {2, 41}, {3, 42}}));

    tracks[2] = Track{{5, 20}};  // the third entry, in the middle
    tracks.emplace(1, Track{{6, 11}});
    EXPECT_EQ(tracks, (Role::Tracks{{0, {{1, 10}}}, {1, {{6, 11}}}, {2, {{5, 20}}}, {4, {{1, 40}, {2, 41}, {3, 42}}}}));
    EXPECT_EQ(inline_copy, (Role::Tracks{{0, {{1, 10}}}, {4, {{1, 40}, {2, 41}}}}));
    EXPECT_FALSE(tracks.emplace(2, Track{{9, 9}}).second);
    EXPECT_EQ(tracks.at(2), (Track{{5, 20}}));

    Role::Tracks moved(std::move(tracks));
    EXPECT_TRUE(tracks.empty());
    EXPECT_EQ(moved.size(), 4u);
    EXPECT_EQ(moved.rbegin()->second.at(3), 42);
    tracks = moved;
    // The end is exclusive, so positions 1 and 2 go, which are keys 1 and 2.
    moved.erase(moved.begin() + 1, moved.begin() + 3);
    EXPECT_EQ(moved, (Role::Tracks{{0, {{1, 10}}}, {4, {{1, 40}, {2, 41}, {3, 42}}}}));
    EXPECT_EQ(tracks.size(), 4u);

    // The same move with two entries, before any growth.
    Role::Tracks small = inline_copy;
    Role::Tracks taken(std::move(small));
    EXPECT_EQ(taken, inline_copy);
    EXPECT_TRUE(small.empty());

    // Both overloads of at() are called, and the size afterwards shows that neither added key 3.
    EXPECT_THROW(taken.at(3), std::out_of_range);
    EXPECT_THROW(std::as_const(taken).at(3), std::out_of_range);
    EXPECT_EQ(taken.size(), 2u);
}
