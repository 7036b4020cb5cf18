// Fixture commands: patching fixtures one at a time or as a run of addresses,
// placing them on the layout grid, editing, listing and removing them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/commands/RequestKeys.h"
#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/model/Effect.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/Group.h"
#include "core/model/RectObj.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"

using namespace zuvaro::dmx;
namespace keys = zuvaro::dmx::request_keys;

namespace {

// A batch never runs past the universe: at most this many fixtures, none starting
// after this channel.
constexpr int kUniverseChannels = 512;

// The grid on which new fixtures are placed: candidates 10, 20, ... 990 on each axis.
constexpr int kGridFirst = 10;
constexpr int kGridLast = 990;
constexpr int kGridStep = 10;
// A placed fixture counts as 30 units wide and high, with a margin of 2 on each side.
constexpr double kCell = 30.0;
constexpr double kMargin = 2.0;

struct Span {
    double x1, x2, y1, y2;
};

// The area another fixture takes for placement: its size is always taken as 30.
Span OccupiedBy(const Fixture& f) {
    return {std::trunc(static_cast<double>(f.pos_x)) - kMargin,
            std::trunc(static_cast<double>(f.pos_x + static_cast<float>(kCell))) + kMargin,
            std::trunc(static_cast<double>(f.pos_y)) - kMargin,
            std::trunc(static_cast<double>(f.pos_y + static_cast<float>(kCell))) + kMargin};
}

bool Overlap(double a1, double a2, double b1, double b2) { return a1 < b2 && a2 > b1; }

// Moves the fixture to the first grid spot (row by row) that no other fixture takes;
// it keeps its position when every spot is taken.
void PlaceOnGrid(Fixture& fixture, const std::map<int, Fixture*>& fixtures) {
    std::vector<Span> taken;
    for (const auto& [id, other] : fixtures)
        if (other != &fixture && id != fixture.id) taken.push_back(OccupiedBy(*other));

    for (int cy = kGridFirst; cy <= kGridLast; cy += kGridStep) {
        const double y1 = cy - kMargin, y2 = cy + kCell + kMargin;
        for (int cx = kGridFirst; cx <= kGridLast; cx += kGridStep) {
            const double x1 = cx - kMargin, x2 = cx + kCell + kMargin;
            const Span* blocker = nullptr;
            for (const Span& s : taken) {
                if (Overlap(x1, x2, s.x1, s.x2) && Overlap(y1, y2, s.y1, s.y2)) {
                    blocker = &s;
                    break;
                }
            }
            if (blocker == nullptr) {
                fixture.pos_x = static_cast<float>(cx);
                fixture.pos_y = static_cast<float>(cy);
                return;
            }
            // Further spots of this row whose left edge is still inside the blocker collide too.
            while (cx + kGridStep <= kGridLast && cx + kGridStep - kMargin < blocker->x2) cx += kGridStep;
        }
    }
}

}  // namespace

int DmxMng::AddFixtureToProject(Fixture* fixture, int* id) {
    if (fixture == nullptr) return zu::kFail;
    // Area 1 lists every fixture: without it nothing is registered.
    Area* global = nullptr;
    if (FindArea(1, global) != 0) return zu::kFail;
    if (int rc = AddFixture(fixture, id); rc != 0) return rc;

    global->fixture_ids.clear();
    for (const auto& [fid, f] : fixtures) global->fixture_ids.push_back(fid);

    PlaceOnGrid(*fixture, fixtures);
    return zu::kOk;
}

bool DmxMng::IsChannelRangeTaken(int universe_id, int addr, int count) const {
    const int64_t a = addr;
    const int64_t a2 = a + count;
    for (const auto& [id, f] : fixtures) {
        if (f->universe_id != universe_id) continue;
        const int64_t b = f->addr;
        const int64_t b2 = b + f->channel_count;
        if (b == a2 || b2 == a) continue;
        if ((a <= b && b < a2) || (a <= b2 && b2 < a2) || (b <= a && a < b2) || (b <= a2 && a2 < b2))
            return true;
    }
    return false;
}

RectObj DmxMng::GetOtherFixturesBounds(const std::vector<int>& ids) const {
    RectObj box;  // starts at the origin
    for (const auto& [id, f] : fixtures) {
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
        const RectObj r = f->GetRect();
        box.l = std::min(box.l, r.l);
        box.t = std::min(box.t, r.t);
        box.r = std::max(box.r, r.r);
        box.b = std::max(box.b, r.b);
    }
    return box;
}

void DmxMng::ReleaseTrackLinks(Scene* scene, const Track& track) {
    if (scene == nullptr) return;
    for (const auto& [slot, effect_id] : track) {
        Effect* effect = nullptr;
        if (scene->FindEffect(effect_id, effect) != 0) continue;
        if (--effect->link_count <= 0) {
            effect->link_count = 0;
            scene->DelEffect(effect_id);
        }
    }
}

int DmxMng::OnAddFixture(EventData* ed) {
    if (ed == nullptr) return zu::kFail;
    auto* fixture = new Fixture(this);
    fixture->FromJson(ed->doc);
    if (UpdateChannelCount(fixture) != 0) {
        delete fixture;
        return zu::kFail;
    }
    int id = keys::IntOr(ed, "id", -1);
    if (int rc = AddFixtureToProject(fixture, &id); rc != 0) {
        delete fixture;
        return rc;
    }
    JsonReply reply;
    reply.AddInt("id", id);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnAddFixtureBatch(EventData* ed) {
    if (!keys::HasInts(ed, {"universe_id", "first_dmx_channel", "model_id", "count"})) return zu::kFail;
    const int universe_id = ed->GetInt("universe_id");
    const int model_id = ed->GetInt("model_id");
    const int count = std::min(ed->GetInt("count"), kUniverseChannels);
    FixtureModel* model = nullptr;
    if (FindFixtureModel(model_id, model) != 0) return zu::kFail;
    const int n = model->ChannelCount();

    std::vector<int> ids;
    int result = zu::kOk;
    int64_t addr = ed->GetInt("first_dmx_channel");
    for (int i = 0; i < count; ++i) {
        if (addr > kUniverseChannels) break;
        if (IsChannelRangeTaken(universe_id, static_cast<int>(addr), n)) break;
        auto* fixture = new Fixture(this);
        fixture->addr = static_cast<int>(addr);
        fixture->model_id = model_id;
        fixture->channel_count = n;
        fixture->universe_id = universe_id;
        UpdateChannelCount(fixture);
        int id = -1;
        if (int rc = AddFixtureToProject(fixture, &id); rc != 0) {
            delete fixture;
            result = rc;
            break;
        }
        ids.push_back(id);
        addr += n;
    }

    // The batch stands as a block to the right of every other fixture; its width comes
    // from the count asked for.
    const RectObj box = GetOtherFixturesBounds(ids);
    const int cols = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(std::max(count, 0))))));
    for (size_t j = 0; j < ids.size(); ++j) {
        Fixture* f = nullptr;
        if (FindFixture(ids[j], f) != 0) continue;
        const int col = static_cast<int>(j) % cols;
        const int row = static_cast<int>(j) / cols;
        f->pos_x = (box.r + 10.0f) + 40.0f * static_cast<float>(col);
        f->pos_y = 10.0f + 40.0f * static_cast<float>(row);
    }

    JsonReply reply;
    reply.AddIntArray("ids", ids);
    Reply(ed, reply);
    return result;
}

int DmxMng::OnUpdateFixture(EventData* ed) {
    if (!keys::HasInts(ed, {"id"})) return zu::kFail;
    Fixture* fixture = nullptr;
    if (FindFixture(ed->GetInt("id"), fixture) != 0) return zu::kFail;
    // The model is checked before anything changes. A fixture whose model is not registered
    // here keeps the channel count it has and may be moved or edited; only a change of model
    // needs the new model.
    const int model_id = keys::IntOr(ed, "model_id", fixture->model_id);
    FixtureModel* model = nullptr;
    if (FindFixtureModel(model_id, model) != 0 && model_id != fixture->model_id) return zu::kFail;
    fixture->FromJson(ed->doc);
    if (model != nullptr) fixture->channel_count = model->ChannelCount();
    return zu::kOk;
}

int DmxMng::OnGetFixture(EventData* ed) {
    Fixture* fixture = nullptr;
    if (FindFixture(keys::IntOr(ed, "id", 0), fixture) != 0) return zu::kFail;
    JsonReply reply;
    fixture->ToJson(reply);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnDelFixture(EventData* ed) {
    // The fixture is only unlisted: the GUI may still hold its address.
    return Unlist(fixtures, keys::IntOr(ed, "id", 0)) == 0 ? zu::kOk : zu::kFail;
}

int DmxMng::OnForEachFixture(EventData* ed) {
    for (auto& [id, fixture] : fixtures) {
        JsonReply reply;
        fixture->ToJson(reply);
        reply.AddPointer("obj", fixture);
        if (ReplyWalk(ed, reply)) break;
    }
    return zu::kOk;
}

int DmxMng::OnGetCountOfFixture(EventData* ed) {
    JsonReply reply;
    reply.AddInt("count", static_cast<int>(fixtures.size()));
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnDelteFixtureFromProject(EventData* ed) {
    if (!keys::HasInts(ed, {"id"})) return zu::kFail;
    const int fixture_id = ed->GetInt("id");
    for (auto& [area_id, area] : areas) {
        auto& list = area->fixture_ids;
        if (auto it = std::find(list.begin(), list.end(), fixture_id); it != list.end()) list.erase(it);
        // Fixture ids are reused: a group keeping the id would take in the next fixture patched.
        for (auto& [group_id, group] : area->groups)
            std::erase(group->fixture_ids, fixture_id);
        for (auto& [scene_id, scene] : area->scenes) {
            Role* role = scene->FindRole(fixture_id);
            if (role == nullptr) continue;
            // The role's links go with it, so its effects are freed and stop counting
            // towards the scene's length.
            for (const auto& [group, track] : role->tracks) ReleaseTrackLinks(scene, track);
            scene->DelRole(fixture_id);
            scene->UpdateDuration();
        }
        // Effects that stay (linked to other fixtures too) no longer name it.
        for (auto& [scene_id, scene] : area->scenes)
            for (auto& [effect_id, effect] : scene->effects)
                if (effect != nullptr) effect->ForgetFixture(fixture_id);
    }
    return zu::kOk;
}
