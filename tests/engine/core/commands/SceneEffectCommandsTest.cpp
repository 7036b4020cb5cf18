/*
 * Runs the effect commands of a scene as JSON requests against a fresh engine in each test and
 * checks return codes, replies and the state read back by later requests. A usual pass adds
 * fixtures and a scene, creates effects, links them to the tracks of fixtures, then changes,
 * deletes, compares or queries them. Effect ids come from creation order, so the order of the
 * setup calls decides the literal ids in later requests. Helper calls give times in ticks while
 * the JSON carries milliseconds, at 40 ms to a tick: tick 50 reads back as 2000.
 */
#include <gtest/gtest.h>

#include "SceneTestUtil.h"

using namespace scene_test;

namespace {

// The extra keys are pasted in straight after "scene_id":1, so a non-empty text has to start with
// its own comma. An empty text leaves a request with just the area and the scene.
std::string SceneKeys(const std::string& more) { return R"({"area_id":1,"scene_id":1)" + more + "}"; }

// Reads the stored previous colour back through SceneGetEffect and joins it as "r,g,b", so one
// comparison covers all three channels.
std::string PrevColour(TestEngine& engine, int effect) {
    CommandResult r = engine.Run("SceneGetEffect", SceneKeys(R"(,"id":)" + Str(effect)));
    return Str(r.Int("prev_r")) + "," + Str(r.Int("prev_g")) + "," + Str(r.Int("prev_b"));
}

}  // namespace

// Three outcomes are kept apart: a known pair of target and type makes an effect, a type that does
// not suit the target gives 20, and a target that cannot be found or used gives 1. The type must
// match exactly, so "Static" and "static " are refused. A rect_id of -1 counts as no rectangle and
// the group decides.
TEST(SceneEffectCommands, TheTypeAndTheTargetChooseTheClass) {
    TestEngine engine;
    AddFixtures(engine, 0);
    ASSERT_EQ(engine.Run("AddRect", R"({"area_id":1,"l":0,"t":0,"r":60,"b":60})").code, 0);
    // Left and right are both 5, so rectangle 2 exists but has no width. The last target below
    // uses it to show that being found is not enough.
    ASSERT_EQ(engine.Run("AddRect", R"({"area_id":1,"l":5,"t":0,"r":5,"b":60})").code, 0);
    AddScene(engine);

    struct Case {
        const char* target;  // request keys naming the group or rectangle
        const char* type;
        const char* made;    // class name, or null for 20
    };
    const char* rgb = R"("meta_id":0)";
    const char* single = R"("meta_id":1)";
    // Group 7 would be no valid target by itself, as the model already refuses group 2 below. With
    // a usable rectangle the group no longer matters.
    const char* rect = R"("meta_id":7,"rect_id":1)";
    const Case cases[] = {
        {rgb, "static", "EffectStaticForRGB"},
        {rgb, "gradient", "EffectGradientForRGB"},
        {rgb, "curve", "EffectCurveForRGB"},
        {rgb, "colormixing", "EffectColorMixing"},
        {rgb, "matrix", nullptr},
        {rgb, "Static", nullptr},
        {R"("meta_id":0,"rect_id":-1)", "static", "EffectStaticForRGB"},
        {single, "static", "EffectStaticForSingle"},
        {single, "gradient", "EffectGradientForSingle"},
        {single, "curve", "EffectCurveForSingle"},
        {single, "colormixing", nullptr},
        {single, "matrix", nullptr},
        {rect, "matrix", "EffectForMatrix"},
        {rect, "static", "EffectStaticForRGB"},
        {rect, "gradient", "EffectGradientForRGB"},
        {rect, "curve", "EffectCurveForRGB"},
        {rect, "colormixing", "EffectColorMixing"},
        {rect, "static ", nullptr},
    };
    // Counts the effects made so far and so predicts the next id. Refused requests in between must
    // not use up an id, or the replies after them would no longer match.
    int made = 0;
    for (const Case& c : cases) {
        CommandResult r = engine.Run("SceneAddEffect", SceneKeys(std::string(R"(,"fixture_model_id":12,)") + c.target +
                                                                 R"(,"effect_type":")" + c.type + "\""));
        if (c.made == nullptr) {
            EXPECT_EQ(r.code, 20) << c.target << " " << c.type;
            EXPECT_TRUE(r.replies.empty());
            continue;
        }
        // Stops the test at the first failed creation, because each later expected id depends on
        // this one having succeeded.
        ASSERT_EQ(r.code, 0) << c.target << " " << c.type;
        EXPECT_EQ(r.replies, std::vector<std::string>{R"({"id":)" + Str(++made) + "}"});
        EXPECT_EQ(engine.Run("SceneGetEffect", SceneKeys(R"(,"id":)" + Str(made))).Str("class_name"),
                  std::string("class zuvaro::dmx::") + c.made);
    }

    // No such model, group or rectangle, or a rectangle without width: 1.
    for (const char* target : {R"("fixture_model_id":5,"meta_id":0)", R"("fixture_model_id":12,"meta_id":2)",
                               R"("fixture_model_id":12,"meta_id":-1)", R"("fixture_model_id":12,"meta_id":0,"rect_id":9)",
                               R"("fixture_model_id":12,"meta_id":0,"rect_id":2)"}) {
        CommandResult r = engine.Run("SceneAddEffect", SceneKeys(std::string(",") + target + R"(,"effect_type":"static")"));
        EXPECT_EQ(r.code, 1) << target;
        EXPECT_TRUE(r.replies.empty());
    }
    // The refusals with 20 and with 1 must leave no half-made effect behind: only the 13
    // successful cases count.
    EXPECT_EQ(EffectCount(engine, 1), made);
}

// Follows two effects of different kinds through creation, update and walking. Effect 1 is left
// off the tracks and effect 2 is linked, so the scene's end can be checked against a linked
// effect.
TEST(SceneEffectCommands, NewEffectsReadTheirSettingsAndTakeTheNextId) {
    TestEngine engine;
    AddFixtures(engine, 1);
    AddScene(engine);
    NewStatic(engine, 1, 0, 1);
    // The "id" of 77 in the request is ignored and the reply carries 2, the next free id. The
    // level 300 does not fit in 8 bits and is stored as 300 - 256 = 44, while keys that are not
    // sent keep their defaults.
    EXPECT_EQ(ReplyOf(engine, "SceneAddEffect",
                      SceneKeys(R"(,"fixture_model_id":12,"meta_id":1,"effect_type":"static","id":77,"tick_s":400,"tick_e":2000,"v":300)")),
              R"({"id":2})");
    EXPECT_EQ(ReplyOf(engine, "SceneGetEffect", SceneKeys(R"(,"id":2)")),
              R"({"object":"@","id":2,"type":"","para":"","tick_s":400,"tick_e":2000,"fixture_ids":[],"phasing":0.0,)"
              R"("rect_id":0,"v":44,"prev_v":0,"fade_type":0,"fade_percent":50000,)"
              R"("class_name":"class zuvaro::dmx::EffectStaticForSingle"})");

    // "id" wins over "effect_id"; the scene's end follows the linked effects.
    Link(engine, 1, 2, 1, 1);
    // Both keys name an existing effect, so the end of 8000 ms could land on either one. Effect 1
    // still ending at 40 ms, its original single tick, proves that "id" was used.
    CommandResult update = engine.Run("SceneUpdateEffect", SceneKeys(R"(,"id":2,"effect_id":1,"tick_e":8000)"));
    EXPECT_EQ(update.code, 0);
    EXPECT_TRUE(update.replies.empty());
    EXPECT_EQ(engine.Run("SceneGetEffect", SceneKeys(R"(,"id":2)")).Int("tick_e"), 8000);
    EXPECT_EQ(engine.Run("SceneGetEffect", SceneKeys(R"(,"id":1)")).Int("tick_e"), 40);
    EXPECT_EQ(SceneInt(engine, 1, "timeline_duration"), 8000);
    // Without "id" the command falls back to "effect_id". SceneGetEffect has no such fallback, as
    // the refused requests at the end of the file show.
    ASSERT_EQ(engine.Run("SceneUpdateEffect", SceneKeys(R"(,"effect_id":1,"tick_e":400)")).code, 0);
    EXPECT_EQ(engine.Run("SceneGetEffect", SceneKeys(R"(,"id":1)")).Int("tick_e"), 400);

    CommandResult walk = engine.Run("SceneForEachEffect", SceneKeys(""));
    EXPECT_EQ(walk.code, 0);
    ASSERT_EQ(walk.replies.size(), 2u);
    // Index 1 picks the second reply, so the walk reports effect 1 before effect 2.
    EXPECT_EQ(walk.Int("id", 1), 2);
    // The walk reads the answer given to each reply. An end_sign of 1 after the first effect ends
    // it before the second is reported.
    CommandResult stopped = engine.Run("SceneForEachEffect", SceneKeys(""), [](size_t, const std::string&) {
        return std::string(R"({"end_sign":1})");
    });
    EXPECT_EQ(stopped.replies.size(), 1u);
}

// An update also recalculates the previous colours of the scene's static RGB effects from
// whichever effect ends where they start. No effect here is linked to a track, so the neighbours
// are found by their times alone.
TEST(SceneEffectCommands, UpdatesRefreshThePreviousColoursOfStaticRgbEffects) {
    TestEngine engine;
    AddFixtures(engine, 0);
    AddScene(engine);
    const int a = NewStatic(engine, 1, 0, 100, 0, R"(,"r":255)");
    // Starts at tick 100, exactly where the first effect ends. The 7,7,7 is a marker that shows
    // whether an update has overwritten the stored colour.
    const int b = NewStatic(engine, 1, 100, 200, 0, R"(,"prev_r":7,"prev_g":7,"prev_b":7)");
    ASSERT_EQ(engine.Run("SceneUpdateEffect", SceneKeys(R"(,"id":)" + Str(a) + R"(,"r":10,"g":20)")).code, 0);
    // Taken before the change, which shows at the next update.
    EXPECT_EQ(PrevColour(engine, b), "255,0,0");
    // This update changes no setting of its own; it only triggers the refresh, which now picks up
    // the 10,20,0 stored by the update before.
    ASSERT_EQ(engine.Run("SceneUpdateEffect", SceneKeys(R"(,"id":)" + Str(b))).code, 0);
    EXPECT_EQ(PrevColour(engine, b), "10,20,0");
    EXPECT_EQ(PrevColour(engine, a), "0,0,0");

    // Another kind before it leaves the colour; nothing before it gives black.
    const int gradient = engine.RunForInt("SceneAddEffect",
                                          SceneKeys(R"(,"fixture_model_id":12,"meta_id":0,"effect_type":"gradient","tick_s":0,"tick_e":12000)"),
                                          "id");
    const int c = NewStatic(engine, 1, 300, 400, 0, R"(,"prev_r":7,"prev_g":7,"prev_b":7)");
    const int d = NewStatic(engine, 1, 500, 600, 0, R"(,"prev_r":7,"prev_g":7,"prev_b":7)");
    ASSERT_EQ(engine.Run("SceneUpdateEffect", SceneKeys(R"(,"id":)" + Str(gradient))).code, 0);
    EXPECT_EQ(PrevColour(engine, c), "7,7,7");
    EXPECT_EQ(PrevColour(engine, d), "0,0,0");
}

// Deletion has to clear the links as well as the effect itself. A link left behind would point at
// an id that a later effect can receive, and that effect would then appear on tracks where nobody
// placed it.
TEST(SceneEffectCommands, DeletingAnEffectTakesItOffEveryTrack) {
    TestEngine engine;
    AddFixtures(engine, 2);
    AddScene(engine);
    const int e = NewStatic(engine, 1, 0, 100);
    Link(engine, 1, e, 1);
    Link(engine, 1, e, 2);
    // Gives the second track an effect that must survive the deletion of the first. It ends at
    // tick 50, so the scene's duration drops to 50 * 40 = 2000 ms afterwards.
    Link(engine, 1, NewStatic(engine, 1, 0, 50), 2);
    ASSERT_EQ(engine.Run("SceneDelEffect", SceneKeys(R"(,"id":1)")).code, 0);
    EXPECT_EQ(EffectCount(engine, 1), 1);
    EXPECT_EQ(ReplyOf(engine, "GetCountOfEffect", TrackKeys(1, 1, 0)), R"({"count":0})");
    EXPECT_EQ(Track(engine, 1, 2), "2:0-50");
    EXPECT_EQ(SceneInt(engine, 1, "timeline_duration"), 2000);

    // A later effect that takes a freed id is only where it is placed.
    ASSERT_EQ(engine.Run("SceneDelEffect", SceneKeys(R"(,"id":2)")).code, 0);
    // With both effects gone the numbering starts at 1 again. Effect 1 used to be on both tracks,
    // so empty tracks here prove that no old link was kept.
    EXPECT_EQ(NewStatic(engine, 1, 0, 10), 1);
    EXPECT_EQ(Track(engine, 1, 1), "");
    EXPECT_EQ(Track(engine, 1, 2), "");
    EXPECT_EQ(engine.Run("TickToIDOfEffect", R"({"area_id":1,"scene_id":1,"fixture_id":1,"meta_id":0,"tick_ms":0})").code, 1);
}

// Fixtures count as alike when they share a model and carry the same effects in the same order.
// Grouping applies this to a whole list and returns the ids rearranged group by group, with the
// size of each group beside them.
TEST(SceneEffectCommands, FixturesCompareAndGroupByTheirEffects) {
    TestEngine engine;
    AddFixtures(engine, 3);
    AddModel(engine, 3, ",3,1");
    engine.RunForInt("AddFixture", R"({"model_id":3,"universe_id":2,"addr":1})", "id");  // 4: another model
    AddScene(engine);
    auto same = [&](const char* ids) {
        return engine.RunForInt("SceneJudgeSameFixtures", SceneKeys(std::string(R"(,"fixture_ids":)") + ids), "same");
    };
    EXPECT_EQ(same("[1,2,4]"), 1);  // only the first two count
    // Neither fixture has an effect yet, so the different model is the only thing that sets them
    // apart.
    EXPECT_EQ(same("[1,4]"), 0);
    const int x = NewStatic(engine, 1, 0, 10);
    const int y = NewStatic(engine, 1, 10, 20);
    Link(engine, 1, x, 1);
    Link(engine, 1, y, 1);
    // Fixture 2 gets the same two effects in the opposite order, and that alone makes it differ
    // from fixture 1. Fixture 3 repeats the order of fixture 1 and matches it.
    Link(engine, 1, y, 2);
    Link(engine, 1, x, 2);
    Link(engine, 1, x, 3);
    Link(engine, 1, y, 3);
    EXPECT_EQ(same("[1,2]"), 0);
    EXPECT_EQ(same("[1,3]"), 1);

    // Fixtures 1 and 3 form the group of two and fixture 2 stands alone, so ids reads as 1,3
    // followed by 2.
    EXPECT_EQ(ReplyOf(engine, "SceneGroupFixtures", SceneKeys(R"(,"fixture_ids":[1,2,3])")),
              R"({"ids":[1,3,2],"groups":[2,1]})");

    // Numbers that would run together into the same digits still tell the roles apart.
    TestEngine digits;
    // Model 1 with 23 groups and model 12 with 3 groups both read "123" when the numbers are
    // joined without a separator. The two fixtures must still land in separate groups.
    AddModel(digits, 1, std::string(",1") + ",1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1");  // 23 groups
    AddModel(digits, 12, ",1,1,1");
    digits.RunForInt("AddFixture", R"({"model_id":1,"universe_id":1,"addr":1})", "id");
    digits.RunForInt("AddFixture", R"({"model_id":12,"universe_id":1,"addr":30})", "id");
    AddScene(digits);
    const std::string grouped = ReplyOf(digits, "SceneGroupFixtures", SceneKeys(R"(,"fixture_ids":[1,2])"));
    EXPECT_NE(grouped.find(R"("groups":[1,1])"), std::string::npos) << grouped;
}

// Free time is what the chosen tracks leave open up to 60000 ms, with the asked effect treated as
// absent so that it can be moved within its own place.
TEST(SceneEffectCommands, FreeTimeLeavesOutTheEffectAsked) {
    TestEngine engine;
    AddFixtures(engine, 2);
    AddScene(engine);
    const int e = NewStatic(engine, 1, 100, 200);
    Link(engine, 1, e, 1);
    Link(engine, 1, NewStatic(engine, 1, 300, 400), 1);
    Link(engine, 1, NewStatic(engine, 1, 500, 600, 1), 2, 1);
    // Effect 1 at 4000 to 8000 ms is left out, so on this track only 12000 to 16000 ms is taken
    // and two gaps remain.
    EXPECT_EQ(ReplyOf(engine, "SceneGetEffectParttimes", SceneKeys(R"(,"effect_id":1,"meta_id":0,"fixture_ids":[1])")),
              R"({"parttime_s":[0,16000],"parttime_e":[12000,60000]})");
    // By default every fixture of the area and every channel group.
    EXPECT_EQ(ReplyOf(engine, "SceneGetEffectParttimes", SceneKeys(R"(,"effect_id":9)")),
              R"({"parttime_s":[0,8000,16000,24000],"parttime_e":[4000,12000,20000,60000]})");

    // The new area gets id 2 and holds no fixtures, so the default choice of fixtures is empty.
    // That gives code 1 and no reply, not one large gap.
    ASSERT_EQ(engine.Run("AddArea", R"({"name":"empty"})").code, 0);
    ASSERT_EQ(engine.Run("AddScene", R"({"area_id":2})").code, 0);
    CommandResult none = engine.Run("SceneGetEffectParttimes", R"({"area_id":2,"scene_id":1,"effect_id":1})");
    EXPECT_EQ(none.code, 1);
    EXPECT_TRUE(none.replies.empty());
}

// Covers missing keys, a wrong value type and unknown areas, scenes, effects and fixtures.
// Comparing and grouping also need at least two fixture ids.
TEST(SceneEffectCommands, RefusedRequestsChangeNothing) {
    TestEngine engine;
    AddFixtures(engine, 1);
    AddScene(engine);
    NewStatic(engine, 1, 0, 10);
    ExpectRefused(engine, {
        {"SceneAddEffect", R"({"area_id":1,"scene_id":1,"fixture_model_id":12,"meta_id":0})"},
        {"SceneAddEffect", R"({"area_id":1,"scene_id":1,"fixture_model_id":12,"effect_type":"static"})"},
        {"SceneAddEffect", R"({"area_id":1,"scene_id":2,"fixture_model_id":12,"meta_id":0,"effect_type":"static"})"},
        {"SceneAddEffect", R"({"area_id":1,"scene_id":1,"fixture_model_id":12,"meta_id":0,"effect_type":3})"},
        {"SceneUpdateEffect", R"({"area_id":1,"scene_id":1,"r":1})"},
        {"SceneUpdateEffect", R"({"area_id":1,"scene_id":1,"id":2,"r":1})"},
        {"SceneGetEffect", R"({"area_id":1,"scene_id":1,"effect_id":1})"},
        {"SceneGetEffect", R"({"area_id":9,"scene_id":1,"id":1})"},
        {"SceneDelEffect", R"({"area_id":1,"scene_id":1,"id":2})"},
        {"SceneForEachEffect", R"({"area_id":1})"},
        {"SceneGetCountOfEffect", R"({"area_id":1,"scene_id":2})"},
        {"SceneJudgeSameFixtures", R"({"area_id":1,"scene_id":1,"fixture_ids":[1]})"},
        {"SceneJudgeSameFixtures", R"({"area_id":1,"scene_id":1,"fixture_ids":[1,5]})"},
        {"SceneGroupFixtures", R"({"area_id":1,"scene_id":1,"fixture_ids":[1]})"},
        {"SceneGroupFixtures", R"({"area_id":1,"scene_id":1,"fixture_ids":[1,5]})"},
        {"SceneGroupFixtures", R"({"area_id":1,"scene_id":3,"fixture_ids":[1,1]})"},
        {"SceneGetEffectParttimes", R"({"area_id":1,"scene_id":1})"},
        {"SceneGetEffectParttimes", R"({"area_id":1,"scene_id":1,"effect_id":1,"fixture_ids":[5]})"},
    });
    // The single effect from the setup is still the only one, so no refused request added or
    // removed an effect.
    EXPECT_EQ(EffectCount(engine, 1), 1);
}
