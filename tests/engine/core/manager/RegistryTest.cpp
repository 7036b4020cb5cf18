/*
 * Exercises the containers of a running DMX engine: how ids are given out, how objects are found,
 * moved, linked and removed, and who owns them at each point. A test builds its own TestEngine,
 * reaches the DmxMng through handle(), and starts from an engine that already holds area 1. Small
 * helpers insert objects and turn a container's contents into vectors or strings, so that whole
 * layouts can be compared at once. Registry calls mostly answer 0 for done and 1 for refused, and
 * write ids or pointers back through their arguments. Tables of steps run in order on shared
 * state, so a row depends on the rows before it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "EngineHarness.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/model/Area.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMetaDimmer.h"
#include "core/model/FixtureModelMetaRGB.h"
#include "core/model/Group.h"
#include "core/model/RectObj.h"
#include "core/model/RectRole.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"
#include "core/model/SplitAtDots.h"
#include "core/model/TimeTrigger.h"
#include "core/model/Trigger.h"
#include "core/model/Universe.h"
#include "TempFolder.h"

using namespace zuvaro::dmx;

namespace {

// An insertion into one of the maps: (requested id in, id written back out) -> result.
using Adder = std::function<int(int* id)>;

// One insertion in a running sequence. The expected result depends on what the earlier steps left
// in the map, so steps cannot be reordered on their own.
struct IdStep {
    // 0 and -1 both ask for the next id; other values, negative ones included, are taken
    // literally.
    int requested;
    int result;
    int id_after;  // the caller's id variable after the call
};

// Every map of the model follows the same id rule.
void CheckIdRule(const std::string& name, const Adder& add, const std::function<std::vector<int>()>& keys) {
    // The next id is the largest key plus one, not the first gap: once 7 is in the map, a request
    // of 0 gives 8 although 3 to 6 are free. A refused step leaves the caller's variable alone, so
    // the second 7 stays 7 and the 0 after INT_MAX stays 0. The last step shows that a full upper
    // end still lets an explicit free id such as 3 in. The map must be empty at the start, or the
    // first step would not give 1.
    const IdStep steps[] = {
        {0, 0, 1},       {-1, 0, 2},  {7, 0, 7},   {7, 1, 7},  {-5, 0, -5},
        {0, 0, 8},       {INT_MAX, 0, INT_MAX},    {0, 1, 0},  // no id after INT_MAX
        {-1, 1, -1},     {3, 0, 3},
    };
    for (const IdStep& s : steps) {
        int id = s.requested;
        EXPECT_EQ(add(&id), s.result) << name << " asked " << s.requested;
        EXPECT_EQ(id, s.id_after) << name << " asked " << s.requested;
    }
    // Ten steps, three of them refused, leave seven keys. The refused ones must not have added or
    // replaced an entry.
    EXPECT_EQ(keys(), (std::vector<int>{-5, 1, 2, 3, 7, 8, INT_MAX})) << name;
}

// Collects the keys in map order and checks on the way that the id stored in each object agrees
// with its key, so callers get that check without asking for it.
template <class Map>
std::vector<int> Keys(const Map& map) {
    std::vector<int> keys;
    for (const auto& [key, obj] : map) {
        keys.push_back(key);
        EXPECT_EQ(obj->id, key);
    }
    return keys;
}

// A freshly made object is deleted when the map refuses it.
template <class T, class Insert>
int AddNew(T* obj, int* id, Insert insert) {
    // On success the map owns the object, and only a refusal leaves it with the caller. Deleting
    // it in the other case would leave a dangling pointer in the map.
    int rc = insert(obj, id);
    if (rc != 0) delete obj;
    return rc;
}

// Renders the areas as "id:name" in walk order, so one comparison covers ids, names and order
// together.
std::vector<std::string> AreaNames(DmxMng& mng) {
    std::vector<std::string> names;
    mng.ForEachArea([&](Area* a) {
        names.push_back(std::to_string(a->id) + ":" + a->name);
        // Returning true would end the walk after the first area.
        return false;
    });
    return names;
}

// Puts the model straight into the map, without an Add call, so the id must be set by hand to
// match the key.
FixtureModel* AddModel(DmxMng& mng, int id, std::vector<FixtureModelMeta*> metas) {
    auto* model = new FixtureModel(&mng);
    model->id = id;
    model->metas = std::move(metas);
    mng.fixture_models[id] = model;
    return model;
}

// The id is a by-value copy, so an id chosen by the registry would not reach the caller; pass the
// literal id that is wanted. The model need not exist: some tests rely on a fixture whose model_id
// names nothing.
Fixture* AddFixture(DmxMng& mng, int id, int model_id) {
    auto* fixture = new Fixture(&mng);
    fixture->model_id = model_id;
    EXPECT_EQ(mng.AddFixture(fixture, &id), 0);
    return fixture;
}

}  // namespace

// Runs the same ten steps against seven maps. Each lambda creates a fresh object per step, since
// an object accepted by one step belongs to the map afterwards.
TEST(Registry, EveryMapFollowsTheIdRule) {
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    Area* area = nullptr;
    ASSERT_EQ(mng.FindArea(1, area), 0);
    // A scene on the stack, in no area, is enough for the effect and role maps. It is declared
    // after the engine and therefore destroyed before it.
    Scene scene(nullptr);

    CheckIdRule("fixtures", [&](int* id) { return AddNew(new Fixture(&mng), id, [&](auto* o, int* i) { return mng.AddFixture(o, i); }); },
                [&] { return Keys(mng.fixtures); });
    CheckIdRule("universes", [&](int* id) { return AddNew(new Universe(&mng), id, [&](auto* o, int* i) { return mng.AddUniverse(o, i); }); },
                [&] { return Keys(mng.universes); });
    CheckIdRule("groups", [&](int* id) { return AddNew(new Group, id, [&](auto* o, int* i) { return mng.AddGroupToArea(1, o, i); }); },
                [&] { return Keys(area->groups); });
    CheckIdRule("rects", [&](int* id) { return AddNew(new RectObj, id, [&](auto* o, int* i) { return mng.AddRectToArea(1, o, i); }); },
                [&] { return Keys(area->rects); });
    CheckIdRule("time triggers", [&](int* id) { return AddNew(new TimeTrigger, id, [&](auto* o, int* i) { return mng.AddTimeTriggerToArea(1, o, i); }); },
                [&] { return Keys(area->time_triggers); });
    CheckIdRule("effects", [&](int* id) { return AddNew(new EffectStaticForRGB(&scene), id, [&](auto* o, int* i) { return scene.AddEffect(o, i); }); },
                [&] { return Keys(scene.effects); });
    CheckIdRule("roles", [&](int* id) { return AddNew(new Role(&scene), id, [&](auto* o, int* i) { return scene.AddRole(o, i); }); },
                [&] { return Keys(scene.roles); });

    // Areas: area 1 already holds the first id.
    int id = 0;
    // The shared sequence expects an empty map, so areas are checked separately: with area 1
    // present, a request of 0 gives 2.
    ASSERT_EQ(mng.AddArea(new Area(&mng), &id), 0);
    EXPECT_EQ(id, 2);
    id = 2;
    auto* twin = new Area(&mng);
    EXPECT_EQ(mng.AddArea(twin, &id), 1);
    delete twin;
    // A null object is refused like a duplicate id, and the final key list shows that neither
    // attempt left an entry.
    EXPECT_EQ(mng.AddArea(nullptr, &id), 1);
    EXPECT_EQ(Keys(mng.areas), (std::vector<int>{1, 2}));
}

TEST(Registry, AreaOfAKnownIdIsGlobalAfterStart) {
    TestEngine engine;
    Area* area = nullptr;
    ASSERT_EQ(engine->FindArea(1, area), 0);
    EXPECT_EQ(area->name, "Global area");
    EXPECT_EQ(area->GetOwner(), engine.handle());
    // A failed lookup also clears the output pointer. It still pointed to area 1 from the call
    // above, so a caller never keeps a stale result.
    EXPECT_EQ(engine->FindArea(2, area), 1);
    EXPECT_EQ(area, nullptr);
}

// Unlike the id maps, the trigger map takes 0 and -1 as ordinary keys: no next number is chosen,
// and the caller's variable comes back unchanged. Only a port already in use is refused.
TEST(Registry, PortTriggersAreKeyedByThePortAsGiven) {
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    const std::pair<int, int> adds[] = {{0, 0}, {-1, 0}, {5, 0}, {5, 1}, {INT_MAX, 0}};
    for (const auto& [port, result] : adds) {
        auto* trigger = new Trigger;
        trigger->id = 77;
        int p = port;
        EXPECT_EQ(mng.AddTriggerToArea(1, trigger, &p), result) << port;
        EXPECT_EQ(p, port);
        if (result != 0) {
            delete trigger;
        } else {
            EXPECT_EQ(trigger->id, 77);  // the record keeps its own id
        }
    }
    Trigger* found = nullptr;
    EXPECT_EQ(mng.FindTrigger(1, -1, found), 0);
    EXPECT_EQ(mng.DelTriggerOfArea(1, -1), 0);
    EXPECT_EQ(mng.DelTriggerOfArea(1, -1), 1);
    std::vector<int> ports;
    // Ports 0, 5 and INT_MAX remain after -1 is deleted. The callback pushes a placeholder,
    // because only the number of visits matters.
    EXPECT_EQ(mng.ForEachTriggerOfArea(1, [&](Trigger*) { ports.push_back(0); return false; }), 0);
    EXPECT_EQ(ports.size(), 3u);
}

// Area 9 does not exist, so the calls on it must answer 1 before touching their other arguments'
// targets. The last two rows use the existing area 1 with a scene or rectangle it lacks, which
// gives the same answer.
TEST(Registry, ContainerOperationsOfAMissingAreaGiveOne) {
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    Group* group = nullptr;
    RectObj* rect = nullptr;
    Scene* scene = nullptr;
    Trigger* trigger = nullptr;
    TimeTrigger* time_trigger = nullptr;
    int id = 0;
    // The Add rows can pass objects from the stack only because the call is refused; an accepted
    // object would pass into the container's ownership.
    const std::pair<const char*, std::function<int()>> ops[] = {
        {"AddGroupToArea", [&] { Group g; return mng.AddGroupToArea(9, &g, &id); }},
        {"FindGroup", [&] { return mng.FindGroup(9, 1, group); }},
        {"DelGroupOfArea", [&] { return mng.DelGroupOfArea(9, 1); }},
        {"ForEachGroupOfArea", [&] { return mng.ForEachGroupOfArea(9, [](Group*) { return false; }); }},
        {"FindRect", [&] { return mng.FindRect(9, 1, rect); }},
        {"ForEachRectOfArea", [&] { return mng.ForEachRectOfArea(9, [](RectObj*) { return false; }); }},
        {"AddSceneToArea", [&] { Scene s(nullptr); int next = -1; return mng.AddSceneToArea(9, &s, &id, &next, 0); }},
        {"FindScene", [&] { return mng.FindScene(9, 1, scene); }},
        {"DelSceneOfArea", [&] { return mng.DelSceneOfArea(9, 1); }},
        {"MoveUpSceneOfArea", [&] { return mng.MoveUpSceneOfArea(9, 1, &id); }},
        {"FindTrigger", [&] { return mng.FindTrigger(9, 1, trigger); }},
        {"FindTimeTrigger", [&] { return mng.FindTimeTrigger(9, 1, time_trigger); }},
        {"DelTimeTriggerOfArea", [&] { return mng.DelTimeTriggerOfArea(9, 1); }},
        {"FindScene of a missing scene", [&] { return mng.FindScene(1, 3, scene); }},
        {"DelRectOfArea of a missing rect", [&] { return mng.DelRectOfArea(1, 3); }},
    };
    for (const auto& [name, op] : ops) EXPECT_EQ(op(), 1) << name;
}

// A move exchanges the ids of two neighbouring areas and reports the id the moved area ends up
// with. Area 1 neither moves nor gives up its place.
TEST(Registry, AreasMoveByExchangingPlaces) {
    struct Move {
        const char* what;
        std::function<int(DmxMng&, int*)> op;
        int result;
        int new_id;
        std::vector<std::string> after;
    };
    // Each row starts from the layout left by the one before. Moving the last area down succeeds
    // and reports its own id, while moving area 2 up is refused because area 1 is above it, yet
    // still reports 2. Neighbours are found by order and not by id plus one: after 3 is deleted,
    // moving 2 down exchanges it with 4, giving 2:D and 4:B, and the gap at 3 stays.
    const std::vector<Move> moves = {
        {"up 2 under area 1", [](DmxMng& m, int* n) { return m.MoveUpArea(2, n); }, 1, 2, {"1:Global area", "2:B", "3:C", "4:D"}},
        {"up 3", [](DmxMng& m, int* n) { return m.MoveUpArea(3, n); }, 0, 2, {"1:Global area", "2:C", "3:B", "4:D"}},
        {"down 4, the last", [](DmxMng& m, int* n) { return m.MoveDownArea(4, n); }, 0, 4, {"1:Global area", "2:C", "3:B", "4:D"}},
        {"down 2", [](DmxMng& m, int* n) { return m.MoveDownArea(2, n); }, 0, 3, {"1:Global area", "2:B", "3:C", "4:D"}},
        {"up area 1", [](DmxMng& m, int* n) { return m.MoveUpArea(1, n); }, 1, -7, {"1:Global area", "2:B", "3:C", "4:D"}},
        {"down area 1", [](DmxMng& m, int* n) { return m.MoveDownArea(1, n); }, 1, -7, {"1:Global area", "2:B", "3:C", "4:D"}},
        {"up a missing area", [](DmxMng& m, int* n) { return m.MoveUpArea(9, n); }, 1, -7, {"1:Global area", "2:B", "3:C", "4:D"}},
        {"delete area 1", [](DmxMng& m, int*) { return m.DelArea(1); }, 1, -7, {"1:Global area", "2:B", "3:C", "4:D"}},
        {"delete 3", [](DmxMng& m, int*) { return m.DelArea(3); }, 0, -7, {"1:Global area", "2:B", "4:D"}},
        {"delete 3 again", [](DmxMng& m, int*) { return m.DelArea(3); }, 1, -7, {"1:Global area", "2:B", "4:D"}},
        {"down 2 across the gap", [](DmxMng& m, int* n) { return m.MoveDownArea(2, n); }, 0, 4, {"1:Global area", "2:D", "4:B"}},
    };
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    for (const char* name : {"B", "C", "D"}) {
        auto* area = new Area(&mng);
        area->name = name;
        int id = 0;
        ASSERT_EQ(mng.AddArea(area, &id), 0);
    }
    // Taken before the moves. C goes from 3 to 2, returns to 3, and is then deleted there, so this
    // pointer refers to the area that gets removed.
    Area* removed = mng.areas.at(3);
    for (const Move& m : moves) {
        // -7 is no id in this test, so finding it afterwards proves that the call wrote nothing.
        int new_id = -7;
        EXPECT_EQ(m.op(mng, &new_id), m.result) << m.what;
        EXPECT_EQ(new_id, m.new_id) << m.what;
        EXPECT_EQ(AreaNames(mng), m.after) << m.what;
    }
    EXPECT_EQ(removed->name, "C");  // unlisted, still readable
}

// An area with a literal id of -5 sorts before area 1, so the protected place is now reached by
// moving down. That move is refused too, while moving up succeeds without effect because nothing
// comes before it.
TEST(Registry, NoAreaMovesIntoThePlaceOfAreaOne) {
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    auto* low = new Area(&mng);
    low->name = "Low";
    int id = -5;
    ASSERT_EQ(mng.AddArea(low, &id), 0);
    int new_id = 0;
    EXPECT_EQ(mng.MoveDownArea(-5, &new_id), 1);
    EXPECT_EQ(mng.MoveUpArea(-5, &new_id), 0);  // already first
    EXPECT_EQ(new_id, -5);
    EXPECT_EQ(AreaNames(mng), (std::vector<std::string>{"-5:Low", "1:Global area"}));
}

namespace {
// Counts its own destruction.
template <class T>
struct Counted : T {
    Counted(DMXObj* owner, int* freed) : T(owner), freed(freed) {}
    ~Counted() override { ++*freed; }
    int* freed;
};
}  // namespace

// Removal takes an object out of its map but does not free it, so pointers held elsewhere stay
// valid until the engine goes away. The area is removed by a direct call, the fixture and universe
// by engine commands, and the rule holds for both ways.
TEST(Registry, RemovedObjectsStayReadableUntilTheEngineIsTornDownAndAreFreedThen) {
    auto engine = std::make_unique<TestEngine>();
    DmxMng& mng = *engine->handle();
    int freed = 0;
    auto* area = new Counted<Area>(&mng, &freed);
    auto* fixture = new Counted<Fixture>(&mng, &freed);
    auto* universe = new Counted<Universe>(&mng, &freed);
    int area_id = 0, fixture_id = 0, universe_id = 0;
    ASSERT_EQ(mng.AddArea(area, &area_id), 0);
    ASSERT_EQ(mng.AddFixture(fixture, &fixture_id), 0);
    ASSERT_EQ(mng.AddUniverse(universe, &universe_id), 0);
    area->name = "kept";

    EXPECT_EQ(mng.DelArea(area_id), 0);
    EXPECT_EQ(engine->Run("DelFixture", "{\"id\":" + std::to_string(fixture_id) + "}").code, 0);
    EXPECT_EQ(engine->Run("DelUniverse", "{\"id\":" + std::to_string(universe_id) + "}").code, 0);
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(area->name, "kept");

    // After this, mng and the three object pointers dangle; only the counter may be read. A count
    // of 3 means that each object was freed exactly once.
    engine.reset();
    EXPECT_EQ(freed, 3);
}

// Scenes refer to their successor by id, so exchanging two ids must also rewrite the references in
// all scenes of the area, not just in the two that move.
TEST(Registry, ScenesMoveAndTheirLinksFollow) {
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    // Scenes A..D under ids 1..4, each followed by the next, D by A.
    std::map<std::string, Scene*> by_name;
    for (const char* name : {"A", "B", "C", "D"}) {
        auto* scene = new Scene(mng.areas.at(1));
        scene->name = name;
        int id = 0, next = 0;
        ASSERT_EQ(mng.AddSceneToArea(1, scene, &id, &next, 0), 0);
        by_name[name] = scene;
    }
    // Links are set after all four scenes exist, because D needs A's id and the others need ids
    // handed out later than their own.
    for (auto [a, b] : {std::pair{"A", "B"}, {"B", "C"}, {"C", "D"}, {"D", "A"}})
        by_name[a]->next_scene_id = by_name[b]->id;

    // Order of names by id, each with the name of its successor.
    auto layout = [&] {
        std::string text;
        Area* area = mng.areas.at(1);
        for (const auto& [id, scene] : area->scenes) {
            // The successor is shown by name, so the text stays the same for a link that was
            // rewritten correctly. An id that names no scene prints as "-".
            Scene* next = area->FindScene(scene->next_scene_id);
            text += std::to_string(id) + scene->name + ">" + (next ? next->name : "-") + " ";
        }
        return text;
    };
    struct Move {
        bool up;
        int scene_id;
        int result;
        int new_id;
        std::string after;
    };
    // In the first row C and B exchange ids 3 and 2. A pointed to B as 2 and must now hold 3, and
    // B pointed to C as 3 and must now hold 2. Unlike area 1, scene 1 may be moved; at either end
    // of the list the call succeeds and reports the unchanged id. A missing scene gives 1 and
    // leaves the id variable alone.
    const Move moves[] = {
        {true, 3, 0, 2, "1A>B 2C>D 3B>C 4D>A "},
        {false, 1, 0, 2, "1C>D 2A>B 3B>C 4D>A "},
        {true, 1, 0, 1, "1C>D 2A>B 3B>C 4D>A "},   // first: nothing moves
        {false, 4, 0, 4, "1C>D 2A>B 3B>C 4D>A "},  // last: nothing moves
        {false, 3, 0, 4, "1C>D 2A>B 3D>A 4B>C "},
        {true, 9, 1, -7, "1C>D 2A>B 3D>A 4B>C "},
    };
    for (const Move& m : moves) {
        int new_id = -7;
        int rc = m.up ? mng.MoveUpSceneOfArea(1, m.scene_id, &new_id) : mng.MoveDownSceneOfArea(1, m.scene_id, &new_id);
        EXPECT_EQ(rc, m.result) << m.up << m.scene_id;
        EXPECT_EQ(new_id, m.new_id) << m.up << m.scene_id;
        EXPECT_EQ(layout(), m.after) << m.up << m.scene_id;
    }

    // Two neighbours that name each other keep doing so.
    by_name["C"]->next_scene_id = by_name["A"]->id;
    // C has id 1 and A has id 2 here, so the move must turn every 1 into 2 and every 2 into 1 in a
    // single pass. Two replacements in a row would merge them: after 1 becomes 2, changing 2 to 1
    // would leave both links at 1.
    by_name["A"]->next_scene_id = by_name["C"]->id;
    int new_id = 0;
    ASSERT_EQ(mng.MoveDownSceneOfArea(1, 1, &new_id), 0);
    EXPECT_EQ(layout(), "1A>C 2C>A 3D>A 4B>C ");
}

// A successor of -1 on insertion means the scene itself, so the scene added as 5 gets successor 5.
// After deletion, -1 is stored as a real value and means that there is no successor.
TEST(Registry, SceneWithoutSuccessorNamesItselfAndDeletionUnlinks) {
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    // Takes id and next by value, so the values written back by the call can be returned together
    // with the result code.
    auto add = [&](int id, int next, int cycles) {
        auto* scene = new Scene(mng.areas.at(1));
        int rc = mng.AddSceneToArea(1, scene, &id, &next, cycles);
        if (rc != 0) delete scene;
        return std::tuple{rc, id, next};
    };
    // Successor 2 names no scene and is accepted as given.
    EXPECT_EQ(add(4, 2, 1), std::tuple(0, 4, 2));
    EXPECT_EQ(add(0, -1, 3), std::tuple(0, 5, 5));
    EXPECT_EQ(add(-1, 5, 0), std::tuple(0, 6, 5));
    EXPECT_EQ(add(4, -1, 0), std::tuple(1, 4, 4));  // taken; the id and successor are still written back
    Scene* scene = nullptr;
    ASSERT_EQ(mng.FindScene(1, 5, scene), 0);
    EXPECT_EQ(scene->next_scene_id, 5);
    EXPECT_EQ(scene->cycles, 3);
    EXPECT_EQ(scene->id, 5);

    ASSERT_EQ(mng.DelSceneOfArea(1, 5), 0);
    // Scene 6 pointed to the deleted 5 and is reset to -1. Scene 4 keeps its 2, although no such
    // scene exists: only links to the deleted id are touched.
    EXPECT_EQ(mng.areas.at(1)->scenes.at(6)->next_scene_id, -1);
    EXPECT_EQ(mng.areas.at(1)->scenes.at(4)->next_scene_id, 2);
    EXPECT_EQ(mng.DelSceneOfArea(1, 5), 1);
}

// A new role takes its shape from the fixture's model, with one empty track per entry in metas,
// keyed from 0. The second request for the same fixture returns the same object instead of a new
// one.
TEST(Registry, RolesGetOneTrackPerChannelGroup) {
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    AddModel(mng, 1, {new FixtureModelMetaRGB, new FixtureModelMetaDimmer});
    AddFixture(mng, 10, 1);
    AddFixture(mng, 11, 42);  // its model is not registered
    auto* scene = new Scene(mng.areas.at(1));
    int scene_id = 0, next = -1;
    ASSERT_EQ(mng.AddSceneToArea(1, scene, &scene_id, &next, 0), 0);

    Role* role = nullptr;
    ASSERT_EQ(mng.GetOrAddRole(1, scene_id, 10, role), 0);
    EXPECT_EQ(role->id, 10);
    EXPECT_EQ(role->fixture_id, 10);
    EXPECT_EQ(role->model_id, 1);
    EXPECT_EQ(role->scene(), scene);
    EXPECT_EQ(role->tracks, (Role::Tracks{{0, {}}, {1, {}}}));
    Role* again = nullptr;
    ASSERT_EQ(mng.GetOrAddRole(1, scene_id, 10, again), 0);
    EXPECT_EQ(again, role);

    // In order: a fixture whose model is unknown, a missing fixture, an id of -1, a missing scene
    // and a missing area. In each case the output pointer stays null, and the role count below
    // shows that no half-built role was left behind.
    for (auto [area_id, sid, fixture_id] : {std::tuple{1, scene_id, 11}, {1, scene_id, 99}, {1, scene_id, -1},
                                            {1, 42, 10}, {8, scene_id, 10}}) {
        Role* none = nullptr;
        EXPECT_EQ(mng.GetOrAddRole(area_id, sid, fixture_id, none), 1) << area_id << sid << fixture_id;
        EXPECT_EQ(none, nullptr);
    }
    EXPECT_EQ(scene->roles.size(), 1u);

    RectRole* rect_role = nullptr;
    ASSERT_EQ(mng.GetOrAddRectRole(1, scene_id, 3, rect_role), 0);  // no rectangle 3 needed
    EXPECT_EQ(rect_role->id, 3);
    EXPECT_EQ(rect_role->rect_id, 3);
    EXPECT_TRUE(rect_role->track.empty());
    RectRole* same = nullptr;
    ASSERT_EQ(mng.GetOrAddRectRole(1, scene_id, 3, same), 0);
    EXPECT_EQ(same, rect_role);
    // A rectangle role does not need its rectangle to exist, but a negative id of -1 is still
    // refused, as is a missing scene.
    EXPECT_EQ(mng.GetOrAddRectRole(1, scene_id, -1, same), 1);
    EXPECT_EQ(mng.GetOrAddRectRole(1, 42, 3, same), 1);

    EXPECT_EQ(scene->DelRole(10), 0);
    EXPECT_EQ(scene->DelRole(10), 1);
    EXPECT_EQ(scene->DelRectRole(3), 0);
    EXPECT_EQ(scene->DelRectRole(3), 1);
}

// Follows effects from creation through linking to removal. link_count decides what deletion does:
// an unlinked effect is destroyed, while a linked one is only taken off the scene's list.
TEST(Registry, LinkingEffectsToTracks) {
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    AddModel(mng, 1, {new FixtureModelMetaRGB, new FixtureModelMetaDimmer});
    AddFixture(mng, 10, 1);
    auto* scene = new Scene(mng.areas.at(1));
    int scene_id = 0, next = -1;
    ASSERT_EQ(mng.AddSceneToArea(1, scene, &scene_id, &next, 0), 0);
    Role* role = nullptr;
    ASSERT_EQ(mng.GetOrAddRole(1, scene_id, 10, role), 0);

    auto effect = [&](int tick_s, int tick_e) {
        auto* e = new EffectStaticForRGB(scene);
        e->tick_s = tick_s;
        e->tick_e = tick_e;
        int id = 0;
        EXPECT_EQ(scene->AddEffect(e, &id), 0);
        return e;
    };
    Effect* first = effect(0, 50);
    Effect* second = effect(50, 120);
    Effect* loose = effect(10, 900);

    int slot = 0;
    // Slots are numbered per track from 1, so the second effect gets slot 2 in track 0 but slot 1
    // in track 1. The timeline grows to the latest tick_e among linked effects: 50, then 120,
    // while the effect ending at 900 stays out.
    ASSERT_EQ(scene->AddEffectToRole(10, 0, first, &slot), 0);
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(scene->timeline_duration, 50);
    ASSERT_EQ(scene->AddEffectToRole(10, 0, second, &slot), 0);
    EXPECT_EQ(slot, 2);
    ASSERT_EQ(scene->AddEffectToRole(10, 1, second, &slot), 0);
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(second->link_count, 2);
    EXPECT_EQ(scene->timeline_duration, 120);  // the unlinked effect does not count
    EXPECT_EQ(role->tracks.at(0), (Track{{1, first->id}, {2, second->id}}));
    EXPECT_EQ(scene->AddEffectToRole(10, 2, first, &slot), 1);   // no such group
    EXPECT_EQ(scene->AddEffectToRole(11, 0, first, &slot), 1);   // no such role

    // A track whose largest slot is INT_MAX takes no more links.
    role->tracks.at(1)[INT_MAX] = first->id;
    // A marker value: a refused link must leave both the slot variable and the effect's link_count
    // as they were.
    slot = -3;
    EXPECT_EQ(scene->AddEffectToRole(10, 1, loose, &slot), 1);
    EXPECT_EQ(slot, -3);
    EXPECT_EQ(loose->link_count, 0);

    Effect* previous = nullptr;
    EXPECT_EQ(scene->FindPreviousEffect(second->id, previous), 0);
    EXPECT_EQ(previous, first);
    // Result 0 with a null pointer means that the effect exists but has no predecessor; an unknown
    // id gives 1 instead.
    EXPECT_EQ(scene->FindPreviousEffect(first->id, previous), 0);
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(scene->FindPreviousEffect(99, previous), 1);

    // Deleting a linked effect only unlists it; the track still names it.
    const int second_id = second->id;
    EXPECT_EQ(scene->DelEffect(second_id), 0);
    EXPECT_EQ(scene->effects.count(second_id), 0u);
    EXPECT_EQ(role->tracks.at(0).at(2), second_id);
    EXPECT_EQ(second->tick_e, 120);
    // Once unlisted, the linked effect no longer belongs to the scene's map, so the test has to
    // free it.
    delete second;
    // The id is copied first because the next call destroys the effect, and reading loose->id for
    // the second call would touch freed memory.
    const int loose_id = loose->id;
    EXPECT_EQ(scene->DelEffect(loose_id), 0);  // unlinked: deleted
    EXPECT_EQ(scene->DelEffect(loose_id), 1);

    // Placed directly in the map, so its link_count was never raised. The purge removes it and
    // keeps the first effect, which track 0 still holds.
    scene->effects[7] = new EffectStaticForRGB(scene);  // unlinked
    scene->PurgeUnlinkedEffects();
    EXPECT_EQ(scene->effects.size(), 1u);
    EXPECT_EQ(scene->effects.begin()->second, first);
}

// The count is recomputed from the model on request, not when model_id changes. The two groups of
// model 1 add up to 4, and a model without groups gives 0.
TEST(Registry, ChannelCountIsTheSumOfTheModelsGroups) {
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    AddModel(mng, 1, {new FixtureModelMetaRGB, new FixtureModelMetaDimmer});
    AddModel(mng, 2, {});
    Fixture* fixture = AddFixture(mng, 1, 1);
    EXPECT_EQ(mng.UpdateChannelCount(fixture), 0);
    EXPECT_EQ(fixture->channel_count, 4);
    fixture->model_id = 2;
    EXPECT_EQ(mng.UpdateChannelCount(fixture), 0);
    EXPECT_EQ(fixture->channel_count, 0);
    // With an unknown model the call fails and keeps the old count; 9 is a value that no model
    // here could produce.
    fixture->channel_count = 9;
    fixture->model_id = 3;
    EXPECT_EQ(mng.UpdateChannelCount(fixture), 1);
    EXPECT_EQ(fixture->channel_count, 9);
}

// The ids are inserted out of order but visited as -2, 3, 5. Returning true at 3 ends the walk
// before 5, and the walk still reports 0, so the result does not tell whether it was cut short.
TEST(Registry, WalksGoInIdOrderAndStopOnTrue) {
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    for (int id : {5, -2, 3}) AddFixture(mng, id, 1);
    std::vector<int> seen;
    EXPECT_EQ(mng.ForEachFixture([&](Fixture* f) {
        seen.push_back(f->id);
        return f->id == 3;
    }), 0);
    EXPECT_EQ(seen, (std::vector<int>{-2, 3}));
}

// Empty pieces are dropped, wherever the dots stand: "a..b." gives just a and b, and "..." gives
// nothing. The output starts with an entry to show that results are appended and not assigned.
TEST(Registry, SplitAtDots) {
    const std::pair<const char*, std::vector<std::string>> rows[] = {
        {"show.dmx.dmx", {"show", "dmx", "dmx"}},
        {"a..b.", {"a", "b"}},
        {".hidden", {"hidden"}},
        {"...", {}},
        {"", {}},
        {"plain", {"plain"}},
    };
    for (const auto& [text, parts] : rows) {
        std::vector<std::string> out = {"kept"};
        SplitAtDots(text, out);
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), parts.begin(), parts.end());
        EXPECT_EQ(out, expected) << text;
    }
}

TEST(Registry, FilesAreWrittenWholeThroughATemporary) {
    namespace fs = std::filesystem;
    TempFolder folder;
    const fs::path dir = folder.path;
    const std::string path = (dir / "show.dmx").string();

    // Wraps the text in angle brackets when reading fails. "<>" therefore means a failure that
    // also cleared the output, while a plain empty string means that an empty file was read
    // successfully.
    auto read = [&] {
        std::string text = "not read";
        return DmxMng::ReadFile(path, 64, text) == 0 ? text : "<" + text + ">";
    };
    EXPECT_EQ(read(), "<>");  // missing
    // The length is given because construction from a plain C string would stop at the zero byte.
    // The \r\n pair shows that line ends pass through unchanged.
    const std::string data("a\0b\r\nc", 6);
    EXPECT_TRUE(DmxMng::WriteFile(path, data));
    EXPECT_EQ(read(), data);
    EXPECT_TRUE(DmxMng::WriteFile(path, "second"));
    EXPECT_EQ(read(), "second");

    // Writing empty data reports false but still replaces the old content with an empty file, so
    // false does not mean that the target was left as it was.
    EXPECT_FALSE(DmxMng::WriteFile(path, ""));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(read(), "");

    // A target that cannot be replaced keeps what it had.
    const std::string blocked = (dir / "sub").string();
    // The inner folder makes sub a non-empty directory, which a file cannot replace.
    fs::create_directories(dir / "sub" / "inner");
    EXPECT_FALSE(DmxMng::WriteFile(blocked, "data"));
    EXPECT_TRUE(fs::is_directory(blocked));
    // The parent folder is missing and is not created; the count below would otherwise find a
    // third entry.
    EXPECT_FALSE(DmxMng::WriteFile((dir / "missing" / "x.dmx").string(), "data"));

    // Nothing but the two entries is left beside them.
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        (void)entry;
        ++entries;
    }
    // show.dmx and sub. A temporary left over from one of the failed writes would raise the count.
    EXPECT_EQ(entries, 2u);
    fs::remove_all(dir);
}
