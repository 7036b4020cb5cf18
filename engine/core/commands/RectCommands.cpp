// Rectangle commands: the matrix rectangles of an area's layout, and which of them
// a set of fixtures falls into.
#include <algorithm>

#include "core/commands/RequestKeys.h"
#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/model/Fixture.h"
#include "core/model/RectObj.h"
#include "core/model/RectRole.h"
#include "core/model/Scene.h"

using namespace zuvaro::dmx;
namespace keys = zuvaro::dmx::request_keys;

namespace {
void RectToJson(const RectObj& rect, JsonReply& reply) {
    reply.AddPointer("object", &rect);
    reply.AddInt("id", rect.id);
    rect.ToJson(reply);
}

// One axis: an edge of the rectangle strictly inside the fixture's span, or the
// fixture's span within the rectangle's, ends included.
bool AxisMeets(float f1, float f2, float r1, float r2) {
    return (f1 < r1 && r1 < f2) || (f1 < r2 && r2 < f2) || (r1 <= f1 && f2 <= r2);
}
}  // namespace

bool DmxMng::FixtureIntersectsRect(const Fixture& fixture, const RectObj& rect) {
    const RectObj f = fixture.GetRect();
    const float rl = std::min(rect.l, rect.r), rr = std::max(rect.l, rect.r);
    const float rt = std::min(rect.t, rect.b), rb = std::max(rect.t, rect.b);
    return AxisMeets(f.l, f.r, rl, rr) && AxisMeets(f.t, f.b, rt, rb);
}

int DmxMng::OnAddRect(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id"}) || !keys::HasNumbers(ed, {"l", "t", "r", "b"})) return zu::kFail;
    auto* rect = new RectObj();
    int id = keys::IntOr(ed, "id", -1);
    if (AddRectToArea(ed->GetInt("area_id"), rect, &id) != 0) {
        delete rect;
        return zu::kFail;
    }
    // Stored as given: a rectangle with l > r or t > b is ordered only where tested.
    rect->FromJson(ed->doc);
    JsonReply reply;
    reply.AddInt("id", id);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnUpdateRect(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "id"})) return zu::kFail;
    RectObj* rect = nullptr;
    if (FindRect(ed->GetInt("area_id"), ed->GetInt("id"), rect) != 0) return zu::kFail;
    rect->FromJson(ed->doc);
    return zu::kOk;
}

int DmxMng::OnGetRect(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "id"})) return zu::kFail;
    RectObj* rect = nullptr;
    if (FindRect(ed->GetInt("area_id"), ed->GetInt("id"), rect) != 0) return zu::kFail;
    JsonReply reply;
    RectToJson(*rect, reply);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnDelRect(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id", "scene_id", "id"})) return zu::kFail;
    const int area_id = ed->GetInt("area_id");
    const int rect_id = ed->GetInt("id");
    Scene* scene = nullptr;
    if (FindScene(area_id, ed->GetInt("scene_id"), scene) != 0) return zu::kFail;
    // Nothing changes unless both the rectangle and the scene's role of it exist.
    RectObj* rect = nullptr;
    if (FindRect(area_id, rect_id, rect) != 0) return zu::kFail;
    RectRole* rect_role = scene->FindRectRole(rect_id);
    if (rect_role == nullptr) return zu::kFail;
    // The role's links go with it, so its effects are freed and stop counting towards
    // the scene's length.
    ReleaseTrackLinks(scene, rect_role->track);
    scene->DelRectRole(rect_id);
    scene->UpdateDuration();
    return DelRectOfArea(area_id, rect_id);
}

int DmxMng::OnForEachRect(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id"})) return zu::kFail;
    return ForEachRectOfArea(ed->GetInt("area_id"), [&](RectObj* rect) {
        JsonReply reply;
        RectToJson(*rect, reply);
        return ReplyWalk(ed, reply);
    });
}

int DmxMng::OnGetCountOfRect(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id"})) return zu::kFail;
    Area* area = nullptr;
    const int rc = FindArea(ed->GetInt("area_id"), area);
    JsonReply reply;
    reply.AddInt("count", area != nullptr ? static_cast<int>(area->rects.size()) : 0);
    Reply(ed, reply);
    return rc;
}

int DmxMng::OnGetFixtureIntersectRect(EventData* ed) {
    if (!keys::HasInts(ed, {"area_id"}) || !keys::HasArray(ed, "fixture_ids")) return zu::kFail;
    Area* area = nullptr;
    if (FindArea(ed->GetInt("area_id"), area) != 0) return zu::kFail;
    std::vector<int> fixture_ids;
    keys::ReadIntArray(ed, "fixture_ids", fixture_ids);
    // Fixture-major, in the request's order; a rectangle met by several fixtures is
    // listed once for each.
    std::vector<int> rect_ids;
    for (int fixture_id : fixture_ids) {
        Fixture* fixture = nullptr;
        if (FindFixture(fixture_id, fixture) != 0) continue;
        for (const auto& [id, rect] : area->rects)
            if (FixtureIntersectsRect(*fixture, *rect)) rect_ids.push_back(id);
    }
    JsonReply reply;
    reply.AddIntArray("rect_ids", rect_ids);
    Reply(ed, reply);
    return zu::kOk;
}
