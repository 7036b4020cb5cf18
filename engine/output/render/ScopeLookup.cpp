/*
 * Spares the renderers repeated searches in the manager by keeping, per thread, flat tables of its
 * fixtures and of one scene's roles, indexed by id minus the lowest id. Begin decides whether the
 * tables of the last scope still hold; the slow lookups fill them on first need and turn to the
 * manager for what they cannot answer.
 */
#include "output/render/ScopeLookup.h"

#include "core/manager/DmxMng.h"
#include "core/manager/ModelGeneration.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureIndex.h"
#include "core/model/FixtureModel.h"
#include "core/model/PlayerTick.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"

namespace zuvaro::dmx {

namespace {

thread_local ScopeLookup t_lookup;

// Whether ids from lowest to highest lie close enough together for a flat table.
bool FitsTable(int64_t lowest, int64_t highest, size_t count) {
    // Ten ids allow 104 slots: 1 to 104 fits, 1 to 105 does not. This bounds the memory that
    // sparse ids can take.
    return highest - lowest + 1 <= 4 * static_cast<int64_t>(count) + 64;
}

}  // namespace

constinit thread_local ScopeLookup* ScopeLookup::t_current = nullptr;

ScopeLookup* ScopeLookup::Begin(DmxMng& mng) {
    const uint64_t scope = t_frozen_scope;
    if (scope == 0) return nullptr;
    ScopeLookup& lookup = t_lookup;
    t_current = &lookup;
    if (lookup.scope_ != scope || lookup.mng_ != &mng) {
        // Generations are never shared between engines, so an engine made where another
        // one was never finds its tables.
        const uint64_t generation = ModelGeneration(&mng);
        // Tables outlive their scope only from one player tick to another, with the same engine
        // and an unchanged generation; otherwise they are marked unfilled and rebuilt when next
        // needed.
        const bool keep = t_player_tick && lookup.kept_ && lookup.mng_ == &mng && lookup.generation_ == generation;
        lookup.scope_ = scope;
        lookup.mng_ = &mng;
        lookup.generation_ = generation;
        lookup.kept_ = t_player_tick;
        if (!keep) {
            lookup.fixtures_filled_ = false;
            lookup.roles_filled_ = false;
        }
    }
    return &lookup;
}

void ScopeLookup::FillFixtures() {
    fixtures_filled_ = true;
    fixtures_.clear();
    const auto& all = mng_->fixtures;
    // An empty map counts as a table too, one without entries.
    fixtures_table_ = all.empty() || FitsTable(all.begin()->first, all.rbegin()->first, all.size());
    if (!fixtures_table_ || all.empty()) return;
    fixtures_lowest_ = all.begin()->first;
    fixtures_.resize(static_cast<size_t>(all.rbegin()->first - fixtures_lowest_ + 1));
    FixtureModel* model = nullptr;
    int model_id = 0;
    bool have_model = false;
    for (const auto& [id, fixture] : all) {
        if (fixture == nullptr) continue;
        FixtureEntry& entry = fixtures_[static_cast<size_t>(id - fixtures_lowest_)];
        entry.fixture = fixture;
        // Neighbours with the same model share one search, a failed one included. The flag is
        // needed because the initial 0 could be a real model id.
        if (!have_model || fixture->model_id != model_id) {
            model_id = fixture->model_id;
            have_model = true;
            if (mng_->FindFixtureModel(model_id, model) != 0) model = nullptr;
        }
        entry.model = model;
        entry.place = fixture->GetRect();
    }
}

const ScopeLookup::FixtureEntry* ScopeLookup::FindFixtureSlow(int id) {
    if (!fixtures_filled_) {
        FillFixtures();
        // Cannot loop: the filled flag is now set, so another miss goes on to the manager.
        if (fixtures_table_) return FindFixture(id);
    }
    if (mng_->FindFixture(id, found_.fixture) != 0) return nullptr;
    if (mng_->FindFixtureModel(found_.fixture->model_id, found_.model) != 0) found_.model = nullptr;
    found_.place = found_.fixture->GetRect();
    // One shared entry, overwritten by the next lookup that gets this far, so callers must not
    // hold on to it.
    return &found_;
}

void ScopeLookup::FillRoles(int area_id, int scene_id) {
    roles_filled_ = true;
    area_id_ = area_id;
    scene_id_ = scene_id;
    roles_.clear();
    // Cleared first, so each early return below leaves the scene marked as filled but without a
    // table, and later calls go to the manager without trying again.
    roles_table_ = false;
    Scene* scene = nullptr;
    if (mng_->FindScene(area_id, scene_id, scene) != 0 || scene->roles.empty()) return;
    const auto& roles = scene->roles;
    if (!FitsTable(roles.begin()->first, roles.rbegin()->first, roles.size())) return;
    roles_table_ = true;
    roles_lowest_ = roles.begin()->first;
    // Ids missing between the lowest and the highest keep a null slot.
    roles_.assign(static_cast<size_t>(roles.rbegin()->first - roles_lowest_ + 1), nullptr);
    for (const auto& [id, role] : roles) roles_[static_cast<size_t>(id - roles_lowest_)] = role;
}

int ScopeLookup::GetOrAddRoleSlow(int area_id, int scene_id, int fixture_id, Role*& out) {
    // Only one scene's roles are held, so a call for another scene replaces them.
    if (!roles_filled_ || area_id != area_id_ || scene_id != scene_id_) {
        FillRoles(area_id, scene_id);
        if (roles_table_) return GetOrAddRole(area_id, scene_id, fixture_id, out);
    }
    // Missing here, a role added in this scope, or no table: the manager decides.
    return mng_->GetOrAddRole(area_id, scene_id, fixture_id, out);
}

}  // namespace zuvaro::dmx
