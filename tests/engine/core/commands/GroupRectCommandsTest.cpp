/*
 * Sends JSON requests for the groups and rectangles of an area to a TestEngine and compares the
 * replies as text, so key order and number format are checked too. Each test starts its own
 * engine, where area 1 exists from the start, and later steps rely on the ids that earlier ones
 * handed out. The deletion tests also need scenes, tracks and effects: RectScenes builds these
 * directly on the engine's manager, then the tests run DelRect as a command and inspect the scenes
 * through the pointers it kept.
 */
#include <gtest/gtest.h>

#include "CommandTestUtil.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/model/Area.h"
#include "core/model/RectRole.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"

using namespace zuvaro::dmx;

TEST(GroupCommands, AddUpdateReadWalkAndDelete) {
    TestEngine engine;
    // The engine holds no fixtures here, yet the ids are kept as sent, in the given order and with
    // the duplicate 3.
    EXPECT_EQ(ReplyOf(engine, "AddGroup", R"({"area_id":1,"name":"front","fixture_ids":[3,3,1]})"), R"({"id":1})");
    EXPECT_EQ(ReplyOf(engine, "AddGroup", R"({"area_id":1})"), R"({"id":2})");
    EXPECT_EQ(ReplyOf(engine, "AddGroup", R"({"area_id":1,"id":7})"), R"({"id":7})");
    // A new id follows the highest one in use: after the explicit 7 comes 8, and the gap from 3 to
    // 6 stays open.
    EXPECT_EQ(ReplyOf(engine, "AddGroup", R"({"area_id":1})"), R"({"id":8})");
    // The name waits for UpdateGroup.
    EXPECT_EQ(ReplyOf(engine, "GetGroup", R"({"area_id":1,"id":1})"), R"({"object":"@","id":1,"name":"","fixture_ids":[3,3,1]})");

    // An update writes just the keys it carries. This one leaves fixture_ids alone, the next one
    // leaves the name.
    CommandResult update = engine.Run("UpdateGroup", R"({"area_id":1,"id":1,"name":"front"})");
    EXPECT_EQ(update.code, 0);
    EXPECT_TRUE(update.replies.empty());
    EXPECT_EQ(ReplyOf(engine, "GetGroup", R"({"area_id":1,"id":1})"), R"({"object":"@","id":1,"name":"front","fixture_ids":[3,3,1]})");
    // An empty array is a value and clears the list, unlike a missing key, which keeps it.
    ASSERT_EQ(engine.Run("UpdateGroup", R"({"area_id":1,"id":1,"fixture_ids":[]})").code, 0);
    EXPECT_EQ(ReplyOf(engine, "GetGroup", R"({"area_id":1,"id":1})"), R"({"object":"@","id":1,"name":"front","fixture_ids":[]})");

    // Takes id 2 out for the rest of the test: the walk must pass over it without renumbering 7
    // and 8, and the refused requests below use it as an unknown id.
    ASSERT_EQ(engine.Run("DelGroup", R"({"area_id":1,"id":2})").code, 0);
    CommandResult walk = engine.Run("ForEachGroup", R"({"area_id":1})");
    EXPECT_EQ(walk.code, 0);
    EXPECT_EQ(Masked(walk.replies), (std::vector<std::string>{R"({"object":"@","id":1,"name":"front","fixture_ids":[]})",
                                                              R"({"object":"@","id":7,"name":"","fixture_ids":[]})",
                                                              R"({"object":"@","id":8,"name":"","fixture_ids":[]})"}));
    // What the callback returns answers the object just reported. The key end_sign ends the walk
    // even with the value 0, and stopping early still counts as success.
    CommandResult stopped = engine.Run("ForEachGroup", R"({"area_id":1})", [](size_t, const std::string&) {
        return std::string(R"({"end_sign":0})");
    });
    EXPECT_EQ(stopped.code, 0);
    EXPECT_EQ(stopped.replies.size(), 1u);
    EXPECT_EQ(ReplyOf(engine, "GetCountOfGroup", R"({"area_id":1})"), R"({"count":3})");

    // Mixes missing keys, an area_id sent as a string, the unknown area 99, the taken id 7 and the
    // deleted id 2. The list depends on the steps above, which make 7 taken and 2 unknown.
    ExpectRefused(engine, {
        {"AddGroup", "{}"},
        {"AddGroup", R"({"area_id":"1"})"},
        {"AddGroup", R"({"area_id":99})"},
        {"AddGroup", R"({"area_id":1,"id":7})"},
        {"UpdateGroup", R"({"area_id":1,"name":"x"})"},
        {"UpdateGroup", R"({"id":1,"name":"x"})"},
        {"UpdateGroup", R"({"area_id":1,"id":2,"name":"x"})"},
        {"GetGroup", R"({"area_id":1})"},
        {"GetGroup", R"({"area_id":99,"id":1})"},
        {"GetGroup", R"({"area_id":1,"id":2})"},
        {"DelGroup", R"({"area_id":1,"id":2})"},
        {"DelGroup", R"({"id":1})"},
        {"ForEachGroup", "{}"},
        {"ForEachGroup", R"({"area_id":99})"},
        {"GetCountOfGroup", "{}"},
    });
    EXPECT_EQ(ReplyOf(engine, "GetCountOfGroup", R"({"area_id":1})"), R"({"count":3})");
    // A missing area still gets its count.
    CommandResult missing = engine.Run("GetCountOfGroup", R"({"area_id":99})");
    // Failure and reply come together here, so a caller needs the code to tell an unknown area
    // from an empty one.
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.replies, std::vector<std::string>{R"({"count":0})"});
}

TEST(RectCommands, AddUpdateReadWalkAndCount) {
    TestEngine engine;
    // Here l is greater than r and t greater than b. Such edges are neither refused nor swapped.
    EXPECT_EQ(ReplyOf(engine, "AddRect", R"({"area_id":1,"l":10,"t":20,"r":5,"b":8})"), R"({"id":1})");
    EXPECT_EQ(ReplyOf(engine, "AddRect", R"({"area_id":1,"l":0,"t":0,"r":90.9,"b":-0.5,"id":4})"), R"({"id":4})");
    // Stored as given, written as whole numbers.
    EXPECT_EQ(ReplyOf(engine, "GetRect", R"({"area_id":1,"id":1})"), R"({"object":"@","id":1,"l":10,"t":20,"r":5,"b":8})");
    // Fractions are cut towards zero: 90.9 reads 90 and -0.5 reads 0, where rounding down would
    // give -1.
    EXPECT_EQ(ReplyOf(engine, "GetRect", R"({"area_id":1,"id":4})"), R"({"object":"@","id":4,"l":0,"t":0,"r":90,"b":0})");

    // Moves one edge and keeps the other three, so the rectangle now runs from left to right but
    // is still reversed from top to bottom.
    CommandResult update = engine.Run("UpdateRect", R"({"area_id":1,"id":1,"r":50})");
    EXPECT_EQ(update.code, 0);
    EXPECT_TRUE(update.replies.empty());
    EXPECT_EQ(ReplyOf(engine, "GetRect", R"({"area_id":1,"id":1})"), R"({"object":"@","id":1,"l":10,"t":20,"r":50,"b":8})");

    // The value 1 stops the walk just as 0 does for groups, here after the first of two
    // rectangles.
    CommandResult stopped = engine.Run("ForEachRect", R"({"area_id":1})", [](size_t, const std::string&) {
        return std::string(R"({"end_sign":1})");
    });
    EXPECT_EQ(stopped.code, 0);
    EXPECT_EQ(Masked(stopped.replies), std::vector<std::string>{R"({"object":"@","id":1,"l":10,"t":20,"r":50,"b":8})"});
    EXPECT_EQ(engine.Run("ForEachRect", R"({"area_id":1})").replies.size(), 2u);

    // AddRect needs all four edges as numbers, while UpdateRect takes a single one and fails here
    // over the id: 2 was never handed out. GetFixtureIntersectRect needs an area and an array; a
    // bare number is not read as a list of one.
    ExpectRefused(engine, {
        {"AddRect", R"({"area_id":1,"l":1,"t":1,"r":2})"},
        {"AddRect", R"({"area_id":1,"l":"1","t":1,"r":2,"b":2})"},
        {"AddRect", R"({"l":1,"t":1,"r":2,"b":2})"},
        {"AddRect", R"({"area_id":99,"l":1,"t":1,"r":2,"b":2})"},
        {"AddRect", R"({"area_id":1,"id":4,"l":1,"t":1,"r":2,"b":2})"},
        {"UpdateRect", R"({"area_id":1,"l":3})"},
        {"UpdateRect", R"({"area_id":1,"id":2,"l":3})"},
        {"GetRect", R"({"area_id":1})"},
        {"GetRect", R"({"area_id":99,"id":1})"},
        {"ForEachRect", "{}"},
        {"ForEachRect", R"({"area_id":99})"},
        {"GetCountOfRect", "{}"},
        {"GetFixtureIntersectRect", R"({"area_id":1})"},
        {"GetFixtureIntersectRect", R"({"fixture_ids":[1]})"},
        {"GetFixtureIntersectRect", R"({"area_id":1,"fixture_ids":1})"},
        {"GetFixtureIntersectRect", R"({"area_id":99,"fixture_ids":[1]})"},
    });
    EXPECT_EQ(ReplyOf(engine, "GetCountOfRect", R"({"area_id":1})"), R"({"count":2})");
    CommandResult missing = engine.Run("GetCountOfRect", R"({"area_id":99})");
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.replies, std::vector<std::string>{R"({"count":0})"});
}

TEST(RectCommands, FixturesMeetRectanglesThatCrossOrHoldThem) {
    struct Case {
        const char* fixture;  // UpdateFixture keys
        const char* rect;     // UpdateRect keys
        bool meets;
    };
    // The fixture covers its position plus width and height. Sharing an edge is not enough: 0 to
    // 30 against 30 to 60 fails, against 29 to 60 passes. Holding is enough even without any area,
    // so the line at x 10 meets a fixture from 0 to 30. Reversed edges and negative sizes are put
    // in order first: pos_x 30 with width -30 covers 0 to 30.
    const Case cases[] = {
        {R"("pos_x":0,"pos_y":0,"width":30,"height":30)", R"("l":30,"t":0,"r":60,"b":30)", false},  // touching
        {R"("pos_x":0,"pos_y":0,"width":30,"height":30)", R"("l":29,"t":0,"r":60,"b":30)", true},
        {R"("pos_x":0,"pos_y":0,"width":30,"height":30)", R"("l":0,"t":0,"r":30,"b":30)", true},    // equal
        {R"("pos_x":0,"pos_y":0,"width":30,"height":30)", R"("l":60,"t":30,"r":29,"b":0)", true},   // reversed
        {R"("pos_x":0,"pos_y":0,"width":30,"height":30)", R"("l":10,"t":0,"r":10,"b":30)", true},   // a line inside
        {R"("pos_x":0,"pos_y":0,"width":30,"height":30)", R"("l":0,"t":30,"r":30,"b":60)", false},  // touching below
        {R"("pos_x":0,"pos_y":0,"width":30,"height":30)", R"("l":-10,"t":-10,"r":40,"b":40)", true},
        {R"("pos_x":30,"pos_y":0,"width":-30,"height":30)", R"("l":29,"t":0,"r":60,"b":30)", true},
        {R"("pos_x":30,"pos_y":0,"width":-30,"height":30)", R"("l":30,"t":0,"r":60,"b":30)", false},
        {R"("pos_x":10,"pos_y":0,"width":0,"height":30)", R"("l":0,"t":0,"r":10,"b":30)", true},    // a fixture line on the edge
        {R"("pos_x":10,"pos_y":0,"width":0,"height":30)", R"("l":11,"t":0,"r":20,"b":30)", false},
    };
    TestEngine engine;
    ASSERT_EQ(engine.Run("DmxQControllerAddFixtureModel", R"({"name":"rgb","id":3,"metas":[3,3]})").code, 0);
    ASSERT_EQ(engine.RunForInt("AddFixture", R"({"model_id":3})", "id"), 1);
    ASSERT_EQ(engine.RunForInt("AddRect", R"({"area_id":1,"l":0,"t":0,"r":0,"b":0})", "id"), 1);
    // One fixture and one rectangle serve all cases. Each row sets all four values of both, so
    // nothing carries over from the row before.
    for (const Case& c : cases) {
        ASSERT_EQ(engine.Run("UpdateFixture", std::string(R"({"id":1,)") + c.fixture + "}").code, 0);
        ASSERT_EQ(engine.Run("UpdateRect", std::string(R"({"area_id":1,"id":1,)") + c.rect + "}").code, 0);
        EXPECT_EQ(ReplyOf(engine, "GetFixtureIntersectRect", R"({"area_id":1,"fixture_ids":[1]})"),
                  c.meets ? R"({"rect_ids":[1]})" : R"({"rect_ids":[]})")
            << c.fixture << " / " << c.rect;
    }
}

TEST(RectCommands, IntersectionListsRectanglesPerFixtureInRequestOrder) {
    TestEngine engine;
    ASSERT_EQ(engine.Run("DmxQControllerAddFixtureModel", R"({"name":"rgb","id":3,"metas":[3,3]})").code, 0);
    // Only fixtures 1 and 2 are asked about below; their default positions and sizes decide the
    // result.
    for (int i = 0; i < 5; ++i) engine.RunForInt("AddFixture", R"({"model_id":3})", "id");
    // Fixture 1 stands at (10, 10), fixture 2 at (50, 10). The fixtures belong to area 1
    // only; any area's rectangles may be asked about.
    ASSERT_EQ(engine.RunForInt("AddArea", R"({"name":"stage"})", "id"), 2);
    ASSERT_EQ(engine.RunForInt("AddRect", R"({"area_id":2,"l":0,"t":0,"r":100,"b":100})", "id"), 1);
    ASSERT_EQ(engine.RunForInt("AddRect", R"({"area_id":2,"l":45,"t":0,"r":100,"b":100})", "id"), 2);
    ASSERT_EQ(engine.RunForInt("AddRect", R"({"area_id":2,"l":5,"t":5,"r":45,"b":45})", "id"), 3);
    // Fixture 1 meets rectangles 1 and 3, and its default width must not take it past x 45, where
    // rectangle 2 begins. Fixture 2 starts at 50, beyond rectangle 3, and meets 1 and 2. The
    // repeated fixture lists its rectangles again, and the unknown 77 adds nothing instead of
    // failing the request.
    EXPECT_EQ(ReplyOf(engine, "GetFixtureIntersectRect", R"({"area_id":2,"fixture_ids":[1,1,77,2]})"),
              R"({"rect_ids":[1,3,1,3,1,2]})");
    EXPECT_EQ(ReplyOf(engine, "GetFixtureIntersectRect", R"({"area_id":2,"fixture_ids":[]})"), R"({"rect_ids":[]})");
    // Area 1 has no rectangles, so the fixture meets none although it belongs there.
    EXPECT_EQ(ReplyOf(engine, "GetFixtureIntersectRect", R"({"area_id":1,"fixture_ids":[1]})"), R"({"rect_ids":[]})");
}

namespace {

// Area 1 with rectangle 1 and fixture 1 (one RGB group), and two scenes. In scene 1 the
// rectangle's track links effect a (ends at tick 100, nowhere else) and effect b (ends
// at 50, also on the fixture's track); scene 2 holds a rect role of the rectangle too.
struct RectScenes {
    // Uses EXPECT because the ASSERT macros cannot be used in a constructor, so a failed step does
    // not stop the set-up. The engine must outlive this object, which keeps a reference to its
    // manager.
    explicit RectScenes(TestEngine& engine) : mng(*engine.handle()) {
        EXPECT_EQ(engine.Run("DmxQControllerAddFixtureModel", R"({"name":"rgb","id":3,"metas":[3,3]})").code, 0);
        EXPECT_EQ(engine.RunForInt("AddFixture", R"({"model_id":3})", "id"), 1);
        EXPECT_EQ(engine.RunForInt("AddRect", R"({"area_id":1,"l":0,"t":0,"r":100,"b":100})", "id"), 1);
        Area* area = mng.areas.at(1);
        // Walks over the addresses of the two members to fill both. The id is reset to -1 each
        // turn to ask for a free one; the calls below count on getting 1 and then 2.
        for (Scene** s : {&first, &second}) {
            *s = new Scene(area);
            int id = -1, next = -1;
            EXPECT_EQ(mng.AddSceneToArea(1, *s, &id, &next, 0), 0);
        }
        // The calls need this output argument, but the roles are looked up again through
        // FindRectRole when they are used.
        RectRole* rect_role = nullptr;
        EXPECT_EQ(mng.GetOrAddRectRole(1, 1, 1, rect_role), 0);
        EXPECT_EQ(mng.GetOrAddRectRole(1, 2, 1, rect_role), 0);
        Role* role = nullptr;
        EXPECT_EQ(mng.GetOrAddRole(1, 1, 1, role), 0);
        auto* a = AddEffect(100);
        auto* b = AddEffect(50);
        b_id = b->id;
        Link(first->FindRectRole(1)->track, a);
        Link(first->FindRectRole(1)->track, b);
        int slot = 0;
        // This is b's second link, on the fixture's track, and it is what keeps b alive when the
        // rectangle's role goes.
        EXPECT_EQ(first->AddEffectToRole(1, 0, b, &slot), 0);
        // Has to come last: Link writes to the tracks behind the scene's back, so the duration is
        // worked out once all links are in place.
        first->UpdateDuration();
    }
    // Puts the effect into the first scene without linking it to a track. The scene assigns the
    // id, which Link and b_id need afterwards.
    Effect* AddEffect(int end_tick) {
        auto* e = new EffectStaticForRGB(first);
        e->tick_e = end_tick;
        int id = -1;
        EXPECT_EQ(first->AddEffect(e, &id), 0);
        return e;
    }
    // Keys count up from 1: an empty track gets key 1, the next effect key 2. This holds while
    // nothing is removed from the track. The track stores just the effect's id, so the link count
    // has to be raised by hand.
    static void Link(Track& track, Effect* e) {
        track[static_cast<int>(track.size()) + 1] = e->id;
        ++e->link_count;
    }
    DmxMng& mng;
    Scene* first = nullptr;
    Scene* second = nullptr;
    int b_id = 0;
};

}  // namespace

TEST(RectCommands, DeleteRemovesTheRectangleAndTheScenesRoleWithItsLinks) {
    TestEngine engine;
    RectScenes setup(engine);
    ASSERT_EQ(setup.first->timeline_duration, 100);

    CommandResult del = engine.Run("DelRect", R"({"area_id":1,"scene_id":1,"id":1})");
    EXPECT_EQ(del.code, 0);
    EXPECT_TRUE(del.replies.empty());
    EXPECT_TRUE(engine.Run("ForEachRect", R"({"area_id":1})").replies.empty());
    EXPECT_EQ(setup.first->FindRectRole(1), nullptr);
    EXPECT_NE(setup.second->FindRectRole(1), nullptr);  // only the named scene loses its role
    // a had no other link and is gone; b keeps its link on the fixture's track.
    ASSERT_EQ(setup.first->effects.size(), 1u);
    EXPECT_EQ(setup.first->effects.at(setup.b_id)->link_count, 1);
    // With a gone, b's end at tick 50 decides, so the command has recomputed the duration.
    EXPECT_EQ(setup.first->timeline_duration, 50);
}

TEST(RectCommands, DeleteChangesNothingUnlessRectangleAndRoleExist) {
    TestEngine engine;
    RectScenes setup(engine);
    // Asks for id 3 outright. This scene gets no roles, which gives DelRect a valid scene and
    // rectangle without a role between them.
    int third = 3, next = -1;
    ASSERT_EQ(setup.mng.AddSceneToArea(1, new Scene(setup.mng.areas.at(1)), &third, &next, 0), 0);
    // A rect role of a rectangle that the area does not hold.
    RectRole* stray = nullptr;
    ASSERT_EQ(setup.mng.GetOrAddRectRole(1, 1, 9, stray), 0);

    ExpectRefused(engine, {
        {"DelRect", R"({"area_id":1,"id":1})"},
        {"DelRect", R"({"area_id":1,"scene_id":1})"},
        {"DelRect", R"({"scene_id":1,"id":1})"},
        {"DelRect", R"({"area_id":99,"scene_id":1,"id":1})"},
        {"DelRect", R"({"area_id":1,"scene_id":7,"id":1})"},
        {"DelRect", R"({"area_id":1,"scene_id":3,"id":1})"},  // the scene holds no role of it
        {"DelRect", R"({"area_id":1,"scene_id":1,"id":9})"},  // no such rectangle
    });
    // Both half-matching cases must fail before anything is touched: the rectangle, the two roles,
    // both effects and the duration are as the set-up left them.
    EXPECT_EQ(engine.Run("ForEachRect", R"({"area_id":1})").replies.size(), 1u);
    EXPECT_NE(setup.first->FindRectRole(1), nullptr);
    EXPECT_NE(setup.first->FindRectRole(9), nullptr);
    EXPECT_EQ(setup.first->effects.size(), 2u);
    EXPECT_EQ(setup.first->timeline_duration, 100);
}
