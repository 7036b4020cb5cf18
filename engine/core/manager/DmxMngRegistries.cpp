// The manager's registries, the containers of its areas, roles and file helpers.

#include <atomic>
#include <iterator>
#include <utility>

#include "DmxLog.h"
#include "core/manager/DmxMng.h"
#include "core/manager/FileReader.h"
#include "core/model/Area.h"

#include "AtomicFile.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/Group.h"
#include "core/model/IdRule.h"
#include "core/model/RectObj.h"
#include "core/model/RectRole.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"
#include "core/model/TimeTrigger.h"
#include "core/model/Trigger.h"
#include "core/model/Universe.h"
#include "core/project/ProjectFile.h"

using namespace zuvaro::dmx;

namespace {

// An entry whose pointer is null counts as missing, just like an absent key. `out` is assigned on
// either path, so the caller never keeps a stale pointer from before the call.
template <class T>
int FindIn(const std::map<int, T*>& map, int id, T*& out) {
    auto it = map.find(id);
    out = it == map.end() ? nullptr : it->second;
    return out != nullptr ? 0 : 1;
}

// Objects are visited in ascending key order until the visitor returns true. The result is 0
// whether the walk was stopped or ran to the end, so a caller that searches must record its hit
// inside the visitor. The visitor must not erase the entry it is looking at, since the loop still
// advances from it.
template <class T>
int WalkIn(const std::map<int, T*>& map, const std::function<bool(T*)>& visit) {
    for (const auto& [key, obj] : map)
        if (visit(obj)) break;
    return 0;
}

// For maps that own their objects. Until clear() runs the map holds pointers to freed objects, so
// no destructor called here may look anything up through the same map.
template <class T>
void DeleteAll(std::map<int, T*>& map) {
    for (auto& [key, obj] : map) delete obj;
    map.clear();
}

// Exchanges the objects of two entries; each object takes its new key as id.
template <class T>
void SwapEntries(typename std::map<int, T*>::iterator a, typename std::map<int, T*>::iterator b) {
    // Only the pointers change places. The keys stay, so both iterators remain valid and their
    // `first` still tells the old and the new id after the call. Neither entry may hold null,
    // because both objects are written to next.
    std::swap(a->second, b->second);
    a->second->id = a->first;
    b->second->id = b->first;
}

}  // namespace

// ---- fixtures, universes, fixture models ----

int DmxMng::AddFixture(Fixture* fixture, int* id) { return InsertById(fixtures, fixture, id); }

int DmxMng::FindFixture(int id, Fixture*& out) const { return FindIn(fixtures, id, out); }

int DmxMng::ForEachFixture(const Visitor<Fixture>& visit) const { return WalkIn(fixtures, visit); }

// Pointers that FindFixture or ForEachFixture gave out earlier dangle after this.
void DmxMng::ClearFixtures() { DeleteAll(fixtures); }

int DmxMng::AddUniverse(Universe* universe, int* id) { return InsertById(universes, universe, id); }

int DmxMng::ForEachUniverse(const Visitor<Universe>& visit) const { return WalkIn(universes, visit); }

void DmxMng::ClearUniverses() { DeleteAll(universes); }

int DmxMng::FindFixtureModel(int id, FixtureModel*& out) const { return FindIn(fixture_models, id, out); }

int DmxMng::ForEachFixtureModel(const Visitor<FixtureModel>& visit) const {
    return WalkIn(fixture_models, visit);
}

void DmxMng::ClearFixtureModels() { DeleteAll(fixture_models); }

// Copies the channel count of the fixture's model into the fixture, so it has to be called again
// when the model or model_id changes. If the fixture is null or its model is not registered the
// result is 1, and the old count stays in place.
int DmxMng::UpdateChannelCount(Fixture* fixture) const {
    if (fixture == nullptr) return 1;
    FixtureModel* model = nullptr;
    if (FindFixtureModel(fixture->model_id, model) != 0) return 1;
    fixture->channel_count = model->ChannelCount();
    return 0;
}

// ---- areas ----

int DmxMng::AddArea(Area* area, int* id) { return InsertById(areas, area, id); }

int DmxMng::FindArea(int id, Area*& out) const { return FindIn(areas, id, out); }

int DmxMng::ForEachArea(const Visitor<Area>& visit) const { return WalkIn(areas, visit); }

void DmxMng::ClearAreas() { DeleteAll(areas); }

// Area 1 is permanent: deleting it is refused before the map is touched. The two move methods
// below keep the same rule.
int DmxMng::DelArea(int id) {
    if (id == 1) return 1;
    return Unlist(areas, id);
}

// An area moves up by trading objects with the entry of the next smaller id, so the set of ids
// stays as it was. With areas 1, 2 and 3, moving 3 gives that area id 2, gives the former 2 id 3,
// and sets *new_id to 2. Moving 2 fails, because its neighbour is area 1.
int DmxMng::MoveUpArea(int id, int* new_id) {
    if (id == 1) return 1;
    auto it = areas.find(id);
    if (it == areas.end()) return 1;
    // Set before the early returns, so that an area that exists but cannot move reports its
    // present id. For an unknown id *new_id is left alone.
    if (new_id != nullptr) *new_id = id;
    // Already first: this counts as success without a change, whereas a neighbour with id 1 is a
    // failure.
    if (it == areas.begin()) return 0;
    auto before = std::prev(it);
    if (before->first == 1) return 1;
    SwapEntries<Area>(it, before);
    // The iterator still stands on the smaller key, which the swap has made the id of the moved
    // area.
    if (new_id != nullptr) *new_id = before->first;
    return 0;
}

// Mirror of MoveUpArea with the next larger id. With areas 1, 2 and 3, moving 2 sets *new_id to 3,
// and moving 3 returns 0 and leaves it where it is.
int DmxMng::MoveDownArea(int id, int* new_id) {
    if (id == 1) return 1;
    auto it = areas.find(id);
    if (it == areas.end()) return 1;
    if (new_id != nullptr) *new_id = id;
    auto after = std::next(it);
    if (after == areas.end()) return 0;
    // Area 1 keeps its id: nothing moves below it.
    if (after->first == 1) return 1;
    SwapEntries<Area>(it, after);
    if (new_id != nullptr) *new_id = after->first;
    return 0;
}

// ---- groups, rectangles, triggers of an area ----

int DmxMng::AddGroupToArea(int area_id, Group* group, int* id) {
    Area* area = nullptr;
    // A missing area ends the call before InsertById sees the group, so the group still belongs to
    // the caller. The other Add methods for areas begin the same way.
    if (FindArea(area_id, area) != 0) return 1;
    return InsertById(area->groups, group, id);
}

int DmxMng::FindGroup(int area_id, int id, Group*& out) const {
    // Cleared here because a missing area returns before FindIn could assign it. The other lookups
    // inside an area do the same.
    out = nullptr;
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return 1;
    return FindIn(area->groups, id, out);
}

int DmxMng::DelGroupOfArea(int area_id, int id) {
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return 1;
    return Unlist(area->groups, id);
}

int DmxMng::ForEachGroupOfArea(int area_id, const Visitor<Group>& visit) const {
    Area* area = nullptr;
    // An unknown area gives 1 without a single visit, while an area with no groups gives 0. This
    // is how a caller tells the two apart.
    if (FindArea(area_id, area) != 0) return 1;
    return WalkIn(area->groups, visit);
}

int DmxMng::AddRectToArea(int area_id, RectObj* rect, int* id) {
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return 1;
    return InsertById(area->rects, rect, id);
}

int DmxMng::FindRect(int area_id, int id, RectObj*& out) const {
    out = nullptr;
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return 1;
    return FindIn(area->rects, id, out);
}

int DmxMng::DelRectOfArea(int area_id, int id) {
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return 1;
    return Unlist(area->rects, id);
}

int DmxMng::ForEachRectOfArea(int area_id, const Visitor<RectObj>& visit) const {
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return 1;
    return WalkIn(area->rects, visit);
}

// Triggers are keyed by port, not by a generated id, so the caller must supply the port and it is
// never altered.
int DmxMng::AddTriggerToArea(int area_id, Trigger* trigger, int* port) {
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return 1;
    if (trigger == nullptr || port == nullptr) return 1;
    // One trigger per port: a taken port is refused, as overwriting the entry would lose the
    // pointer to the trigger already there. On failure the new trigger stays with the caller.
    if (area->triggers.count(*port) != 0) return 1;
    area->triggers[*port] = trigger;
    return 0;
}

int DmxMng::FindTrigger(int area_id, int port, Trigger*& out) const {
    out = nullptr;
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return 1;
    return FindIn(area->triggers, port, out);
}

int DmxMng::DelTriggerOfArea(int area_id, int port) {
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return 1;
    return Unlist(area->triggers, port);
}

int DmxMng::ForEachTriggerOfArea(int area_id, const Visitor<Trigger>& visit) const {
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return 1;
    return WalkIn(area->triggers, visit);
}

int DmxMng::AddTimeTriggerToArea(int area_id, TimeTrigger* trigger, int* id) {
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return 1;
    return InsertById(area->time_triggers, trigger, id);
}

int DmxMng::FindTimeTrigger(int area_id, int id, TimeTrigger*& out) const {
    out = nullptr;
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return 1;
    return FindIn(area->time_triggers, id, out);
}

int DmxMng::DelTimeTriggerOfArea(int area_id, int id) {
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return 1;
    return Unlist(area->time_triggers, id);
}

int DmxMng::ForEachTimeTriggerOfArea(int area_id, const Visitor<TimeTrigger>& visit) const {
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return 1;
    return WalkIn(area->time_triggers, visit);
}

// ---- scenes of an area ----

int DmxMng::AddSceneToArea(int area_id, Scene* scene, int* id, int* next_scene_id, int cycles) {
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return 1;
    if (scene == nullptr) return 1;
    // No id pointer is treated like a requested id of 0; ResolveId then decides whether the key
    // can be used.
    int key = id != nullptr ? *id : 0;
    if (!ResolveId(area->scenes, key)) return 1;
    if (id != nullptr) *id = key;
    int next = next_scene_id != nullptr ? *next_scene_id : -1;
    // For example, a scene stored under key 4 with next -1 gets next_scene_id 4, while an explicit
    // 2 stays 2. This needs the final key, so it has to follow ResolveId.
    if (next == -1) next = key;  // a scene without a successor names itself
    if (next_scene_id != nullptr) *next_scene_id = next;
    // Keeps an existing scene from being overwritten. By now *id and *next_scene_id may have been
    // written, so the caller must go by the result and not by those values.
    if (area->scenes.count(key) != 0) return 1;
    area->scenes[key] = scene;
    scene->id = key;
    scene->next_scene_id = next;
    scene->cycles = cycles;
    return 0;
}

int DmxMng::FindScene(int area_id, int scene_id, Scene*& out) const {
    out = nullptr;
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return 1;
    return FindIn(area->scenes, scene_id, out);
}

int DmxMng::DelSceneOfArea(int area_id, int scene_id) {
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return 1;
    if (Unlist(area->scenes, scene_id) != 0) return 1;
    // Runs only after Unlist succeeded. Links to the deleted id are reset to -1, otherwise they
    // would point at a scene added later under the same id.
    for (auto& [key, scene] : area->scenes)
        if (scene->next_scene_id == scene_id) scene->next_scene_id = -1;
    return 0;
}

int DmxMng::ForEachSceneOfArea(int area_id, const Visitor<Scene>& visit) const {
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return 1;
    return WalkIn(area->scenes, visit);
}

namespace {
// The id that `id` becomes when the scenes of ids a and b exchange them.
int SwappedId(int id, int a, int b) { return id == a ? b : id == b ? a : id; }

// Exchanges a scene with its neighbour. Everything of the area that names a scene follows
// it: the next_scene_id links, the port triggers and the time triggers.
void SwapScenes(Area& area, std::map<int, Scene*>::iterator moved, std::map<int, Scene*>::iterator other) {
    const int old_id = moved->first;
    const int new_id = other->first;
    SwapEntries<Scene>(moved, other);
    // Both directions are handled in one pass. Replacing 3 by 2 and then 2 by 3 would merge the
    // two ids, whereas for a swap of 2 and 3 SwappedId turns 2 into 3, 3 into 2, and leaves 5 or
    // -1 alone. The two swapped scenes are included, so one that named itself still does under its
    // new id.
    for (auto& [key, scene] : area.scenes) scene->next_scene_id = SwappedId(scene->next_scene_id, old_id, new_id);
    for (auto& [port, trigger] : area.triggers)
        if (trigger != nullptr) trigger->scene_id = SwappedId(trigger->scene_id, old_id, new_id);
    for (auto& [key, trigger] : area.time_triggers)
        if (trigger != nullptr) trigger->scene_id = SwappedId(trigger->scene_id, old_id, new_id);
}
}  // namespace

// Trades the scene with its predecessor in id order. With scenes 1, 2 and 3, moving 3 sets *new_id
// to 2, and a link from scene 1 to 2 becomes 3, so it still leads to the same scene. The first
// scene stays put with result 0. Unlike areas, scene 1 has no special standing.
int DmxMng::MoveUpSceneOfArea(int area_id, int scene_id, int* new_id) {
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return 1;
    auto it = area->scenes.find(scene_id);
    if (it == area->scenes.end()) return 1;
    if (new_id != nullptr) *new_id = scene_id;
    if (it == area->scenes.begin()) return 0;
    auto before = std::prev(it);
    SwapScenes(*area, it, before);
    if (new_id != nullptr) *new_id = before->first;
    return 0;
}

int DmxMng::MoveDownSceneOfArea(int area_id, int scene_id, int* new_id) {
    Area* area = nullptr;
    if (FindArea(area_id, area) != 0) return 1;
    auto it = area->scenes.find(scene_id);
    if (it == area->scenes.end()) return 1;
    if (new_id != nullptr) *new_id = scene_id;
    auto after = std::next(it);
    // The last scene has nothing to trade with; the result is 0 and *new_id keeps the present id.
    if (after == area->scenes.end()) return 0;
    SwapScenes(*area, it, after);
    if (new_id != nullptr) *new_id = after->first;
    return 0;
}

// ---- roles ----

int DmxMng::NewRole(int area_id, int scene_id, int fixture_id, Role*& out) {
    out = nullptr;
    if (fixture_id == -1) return 1;
    Scene* scene = nullptr;
    if (int rc = FindScene(area_id, scene_id, scene); rc != 0) return rc;
    Fixture* fixture = nullptr;
    if (FindFixture(fixture_id, fixture) != 0) return 1;
    FixtureModel* model = nullptr;
    if (FindFixtureModel(fixture->model_id, model) != 0) return 1;
    auto* role = new Role(scene);
    role->fixture_id = fixture_id;
    role->model_id = fixture->model_id;
    // The bare index expression creates an empty track for each of the model's metas: three metas
    // give tracks 0, 1 and 2.
    for (int i = 0; i < static_cast<int>(model->metas.size()); ++i) role->tracks[i];
    out = role;
    return 0;
}

int DmxMng::GetOrAddRole(int area_id, int scene_id, int fixture_id, Role*& out) {
    out = nullptr;
    Scene* scene = nullptr;
    if (int rc = FindScene(area_id, scene_id, scene); rc != 0) return rc;
    // An existing role is returned as it is, so repeated calls for one fixture give the same
    // object.
    if (Role* existing = scene->FindRole(fixture_id)) {
        out = existing;
        return 0;
    }
    Role* role = nullptr;
    if (int rc = NewRole(area_id, scene_id, fixture_id, role); rc != 0) return rc;
    // Roles are filed under their fixture's id, the number by which FindRole searched above.
    int key = fixture_id;
    if (scene->AddRole(role, &key) != 0) {
        // The scene did not take the role, so it is still owned here and would leak without the
        // delete.
        delete role;
        return 1;
    }
    out = role;
    return 0;
}

// As with NewRole, the result belongs to the caller and is not yet part of the scene. Here only -1
// is refused as an id; the rectangle itself is not looked up in the area.
int DmxMng::NewRectRole(int area_id, int scene_id, int rect_id, RectRole*& out) {
    out = nullptr;
    if (rect_id == -1) return 1;
    Scene* scene = nullptr;
    if (int rc = FindScene(area_id, scene_id, scene); rc != 0) return rc;
    auto* rect_role = new RectRole(scene);
    rect_role->rect_id = rect_id;
    out = rect_role;
    return 0;
}

int DmxMng::GetOrAddRectRole(int area_id, int scene_id, int rect_id, RectRole*& out) {
    out = nullptr;
    Scene* scene = nullptr;
    if (int rc = FindScene(area_id, scene_id, scene); rc != 0) return rc;
    if (RectRole* existing = scene->FindRectRole(rect_id)) {
        out = existing;
        return 0;
    }
    RectRole* rect_role = nullptr;
    if (int rc = NewRectRole(area_id, scene_id, rect_id, rect_role); rc != 0) return rc;
    // Filed under the rectangle's id, so that the next call finds this object through
    // FindRectRole.
    int key = rect_id;
    if (scene->AddRectRole(rect_role, &key) != 0) {
        delete rect_role;
        return 1;
    }
    out = rect_role;
    return 0;
}

// ---- files ----

int DmxMng::ReadFile(const std::string& path, uint64_t largest, std::string& out) {
    using zuvaro::dmx::FileRead;
    // Every outcome but kRead logs its reason and breaks to the common kFail at the end. ReadWhole
    // leaves `out` empty in those cases.
    switch (zuvaro::dmx::FileReader::ReadWhole(path, largest, out)) {
        case FileRead::kRead: return zu::kOk;
        case FileRead::kUnreadable: DmxLog(kLogError, "DmxMng", "%s cannot be read", path.c_str()); break;
        case FileRead::kTooLarge:
            DmxLog(kLogError, "DmxMng", "%s is larger than %llu bytes", path.c_str(),
                   static_cast<unsigned long long>(largest));
            break;
        case FileRead::kChanged: DmxLog(kLogError, "DmxMng", "%s changed while it was read", path.c_str()); break;
    }
    return zu::kFail;
}

uint64_t DmxMng::LargestProjectFile() { return ProjectFile::LargestFile(); }

bool DmxMng::WriteFile(const std::string& path, const std::string& data) {
    return zu::WriteFileAtomic(path, data) && !data.empty();
}
