#pragma once

#include <cstdint>
#include <vector>

#include "core/model/ChannelStep.h"
#include "core/model/FixtureIndex.h"
#include "core/model/RectObj.h"

class DmxMng;

namespace zuvaro::dmx {

class Fixture;
class FixtureModel;
class Role;
class Scene;

// What the renderer looked up inside the frozen scope open on this thread: fixtures by
// id with their model and place, and the roles of the last scene asked for by fixture
// id. The model stays as it is inside the scope, so each table is filled once on first
// use. The next scope starts afresh, except in the engine player's ticks (PlayerTick):
// there the tables stay until the engine's model generation changes, which every command
// does. Ids that spread too wide for a table, and anything outside a scope, are looked up
// in the manager as before.
class ScopeLookup {
public:
    struct FixtureEntry {
        Fixture* fixture = nullptr;
        FixtureModel* model = nullptr;  // of the fixture's model id, null when missing
        RectObj place;                  // the fixture's rectangle
    };

    // The lookup of this thread's open scope for the manager, null outside a scope.
    static ScopeLookup* For(DmxMng& mng) {
        ScopeLookup* lookup = t_current;
        if (lookup != nullptr && lookup->scope_ == t_frozen_scope && lookup->scope_ != 0 && lookup->mng_ == &mng)
            return lookup;
        return Begin(mng);
    }

    // The fixture with its model and place; null when there is no such fixture.
    const FixtureEntry* FindFixture(int id) {
        if (fixtures_filled_ && fixtures_table_) {
            const int64_t slot = static_cast<int64_t>(id) - fixtures_lowest_;
            if (slot < 0 || slot >= static_cast<int64_t>(fixtures_.size())) return nullptr;
            const FixtureEntry& entry = fixtures_[static_cast<size_t>(slot)];
            return entry.fixture != nullptr ? &entry : nullptr;
        }
        return FindFixtureSlow(id);
    }

    // As DmxMng::GetOrAddRole.
    int GetOrAddRole(int area_id, int scene_id, int fixture_id, Role*& out) {
        if (roles_filled_ && roles_table_ && area_id == area_id_ && scene_id == scene_id_) {
            const int64_t slot = static_cast<int64_t>(fixture_id) - roles_lowest_;
            if (slot >= 0 && slot < static_cast<int64_t>(roles_.size()) && roles_[static_cast<size_t>(slot)] != nullptr) {
                out = roles_[static_cast<size_t>(slot)];
                return 0;
            }
        }
        return GetOrAddRoleSlow(area_id, scene_id, fixture_id, out);
    }

    // A buffer for one fixture's steps, kept from call to call.
    std::vector<ChannelStep>& Steps() { return steps_; }

private:
    static ScopeLookup* Begin(DmxMng& mng);
    const FixtureEntry* FindFixtureSlow(int id);
    int GetOrAddRoleSlow(int area_id, int scene_id, int fixture_id, Role*& out);
    void FillFixtures();
    void FillRoles(int area_id, int scene_id);

    // This thread's lookup once it has been used.
    [[gnu::tls_model("initial-exec")]] static constinit thread_local ScopeLookup* t_current;

    uint64_t scope_ = 0;
    DmxMng* mng_ = nullptr;
    uint64_t generation_ = 0;  // the manager's model generation the tables were filled at
    bool kept_ = false;        // the tables belong to a tick that keeps them

    bool fixtures_filled_ = false;
    bool fixtures_table_ = false;
    int64_t fixtures_lowest_ = 0;
    std::vector<FixtureEntry> fixtures_;  // id - lowest; a null fixture where none

    bool roles_filled_ = false;
    int area_id_ = 0;
    int scene_id_ = 0;
    bool roles_table_ = false;
    int64_t roles_lowest_ = 0;
    std::vector<Role*> roles_;  // fixture id - lowest; null where none

    FixtureEntry found_;  // what the manager gave when the fixtures have no table
    std::vector<ChannelStep> steps_;
};

}  // namespace zuvaro::dmx
