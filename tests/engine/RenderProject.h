#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/model/ChannelStep.h"
#include "core/model/Effect.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMetaDimmer.h"
#include "core/model/FixtureModelMetaRGB.h"
#include "core/model/RectObj.h"
#include "core/model/RectRole.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"

// A project built through the manager's registries: models, fixtures, one scene of
// area 1, effects linked to fixture groups and to rectangles.
class RenderProject {
public:
    explicit RenderProject(DmxMng& mng) : mng_(mng) {
        EXPECT_EQ(mng_.FindArea(1, area), 0);
        auto* s = new zuvaro::dmx::Scene(area);
        int id = 0, next = -1;
        EXPECT_EQ(mng_.AddSceneToArea(1, s, &id, &next, 0), 0);
        scene = s;
    }

    // A model of channel groups: 3 for RGB, 1 for a single channel.
    int AddModel(const std::vector<int>& kinds) {
        auto* model = new zuvaro::dmx::FixtureModel(&mng_);
        model->id = static_cast<int>(mng_.fixture_models.size()) + 1;
        for (int kind : kinds) {
            if (kind == 3)
                model->metas.push_back(new zuvaro::dmx::FixtureModelMetaRGB);
            else
                model->metas.push_back(new zuvaro::dmx::FixtureModelMetaDimmer);
        }
        mng_.fixture_models[model->id] = model;
        return model->id;
    }

    zuvaro::dmx::Fixture* AddFixture(int model_id, int universe_id, int addr, float x = 0, float y = 0) {
        auto* f = new zuvaro::dmx::Fixture(&mng_);
        f->model_id = model_id;
        f->universe_id = universe_id;
        f->addr = addr;
        f->pos_x = x;
        f->pos_y = y;
        int id = 0;
        EXPECT_EQ(mng_.AddFixture(f, &id), 0);
        mng_.UpdateChannelCount(f);
        area->fixture_ids.push_back(id);
        return f;
    }

    template <class E>
    E* AddEffect(int tick_s, int tick_e) {
        auto* e = new E(scene);
        e->tick_s = tick_s;
        e->tick_e = tick_e;
        int id = 0;
        EXPECT_EQ(scene->AddEffect(e, &id), 0);
        return e;
    }

    void Link(const zuvaro::dmx::Fixture* f, int group, zuvaro::dmx::Effect* e) {
        zuvaro::dmx::Role* role = nullptr;
        ASSERT_EQ(mng_.GetOrAddRole(1, scene->id, f->id, role), 0);
        int slot = 0;
        ASSERT_EQ(scene->AddEffectToRole(f->id, group, e, &slot), 0);
    }

    int AddRect(float l, float t, float r, float b) {
        auto* rect = new zuvaro::dmx::RectObj;
        rect->l = l;
        rect->t = t;
        rect->r = r;
        rect->b = b;
        int id = 0;
        EXPECT_EQ(mng_.AddRectToArea(1, rect, &id), 0);
        return id;
    }

    void LinkRect(int rect_id, zuvaro::dmx::Effect* e) {
        zuvaro::dmx::RectRole* role = nullptr;
        ASSERT_EQ(mng_.GetOrAddRectRole(1, scene->id, rect_id, role), 0);
        const int slot = role->track.empty() ? 1 : role->track.rbegin()->first + 1;
        role->track[slot] = e->id;
        ++e->link_count;
    }

    zuvaro::dmx::Area* area = nullptr;
    zuvaro::dmx::Scene* scene = nullptr;

private:
    DmxMng& mng_;
};

// The player's universe table: 257 rows of 513 cells.
using UniverseTable = std::vector<std::vector<ChannelStep>>;
inline UniverseTable MakeUniverseTable() { return UniverseTable(257, std::vector<ChannelStep>(513)); }
