#include <gtest/gtest.h>

#include "SceneTestUtil.h"

using namespace scene_test;

namespace {

std::string Keys(int fixture, int group, const std::string& more) {
    return R"({"area_id":1,"scene_id":1,"fixture_id":)" + Str(fixture) + R"(,"meta_id":)" + Str(group) + more + "}";
}

// Runs a command on fixture 1's RGB track of scene 1.
CommandResult OnTrack(TestEngine& engine, const std::string& command, const std::string& more) {
    return engine.Run(command, Keys(1, 0, more));
}

}  // namespace

TEST(EffectTrackCommands, LinksTakeTheSlotAfterTheLargestAndUnlinkingFreesEffects) {
    TestEngine engine;
    AddFixtures(engine, 1);
    AddScene(engine);
    const int e = NewStatic(engine, 1, 0, 10);
    EXPECT_EQ(ReplyOf(engine, "AddEffect", Keys(1, 0, R"(,"effect_id":1)")), R"({"id":1,"effect_id":1})");
    EXPECT_EQ(Link(engine, 1, e, 1), 2);
    EXPECT_EQ(Link(engine, 1, e, 1), 3);
    EXPECT_EQ(Track(engine, 1, 1), "1:0-10 1:0-10 1:0-10");
    EXPECT_EQ(SceneInt(engine, 1, "timeline_duration"), 400);

    // One slot goes, the effect stays; the number of a removed last slot is given again,
    // a removed middle slot leaves a gap.
    ASSERT_EQ(OnTrack(engine, "DelEffect", R"(,"id":3)").code, 0);
    EXPECT_EQ(Link(engine, 1, e, 1), 3);
    ASSERT_EQ(OnTrack(engine, "DelEffect", R"(,"id":2,"effect_id":99)").code, 0);
    EXPECT_EQ(ReplyOf(engine, "GetCountOfEffect", Keys(1, 0, "")), R"({"count":2})");
    EXPECT_EQ(Link(engine, 1, e, 1), 4);

    // By effect id every entry goes, and with the last link the effect. The purge also
    // takes an effect that was made and never linked.
    NewStatic(engine, 1, 0, 5);
    EXPECT_EQ(EffectCount(engine, 1), 2);
    ASSERT_EQ(OnTrack(engine, "DelEffect", R"(,"effect_id":1)").code, 0);
    EXPECT_EQ(Track(engine, 1, 1), "");
    EXPECT_EQ(EffectCount(engine, 1), 0);
}

TEST(EffectTrackCommands, ReadsChangesAndFindsEffectsBySlotAndTick) {
    TestEngine engine;
    AddFixtures(engine, 1);
    AddScene(engine);
    Link(engine, 1, NewStatic(engine, 1, 0, 100), 1);
    Link(engine, 1, NewStatic(engine, 1, 50, 150), 1);
    EXPECT_EQ(ReplyOf(engine, "GetEffect", Keys(1, 0, R"(,"effect_id":2)")),
              R"({"object":"@","id":2,"type":"","para":"","tick_s":2000,"tick_e":6000,"fixture_ids":[],)"
              R"("phasing":0.0,"rect_id":0,"r":0,"g":0,"b":0,"prev_r":0,"prev_g":0,"prev_b":0,)"
              R"("fade_type":0,"fade_percent":50000,"fade_len":50,"class_name":"class zuvaro::dmx::EffectStaticForRGB"})");

    CommandResult update = OnTrack(engine, "UpdateEffect", R"(,"effect_id":2,"tick_e":10000,"g":9)");
    EXPECT_EQ(update.code, 0);
    EXPECT_TRUE(update.replies.empty());
    EXPECT_EQ(engine.Run("GetEffect", Keys(1, 0, R"(,"effect_id":2)")).Int("g"), 9);
    // The scene's end waits for the next recomputation.
    EXPECT_EQ(SceneInt(engine, 1, "timeline_duration"), 6000);

    struct Case {
        int tick_ms;
        int id;  // -1: none covers it
    };
    for (const Case& c : {Case{0, 1}, Case{3999, 1}, Case{2000, 1}, Case{4000, 2}, Case{9999, 2}, Case{10000, -1}}) {
        CommandResult r = OnTrack(engine, "TickToIDOfEffect", R"(,"tick_ms":)" + Str(c.tick_ms));
        EXPECT_EQ(r.code, c.id == -1 ? 1 : 0) << c.tick_ms;
        EXPECT_EQ(r.Int("id", 0, -1), c.id) << c.tick_ms;
    }

    CommandResult stopped = engine.Run("ForEachEffect", Keys(1, 0, ""), [](size_t, const std::string&) {
        return std::string(R"({"end_sign":1})");
    });
    EXPECT_EQ(stopped.code, 0);
    EXPECT_EQ(stopped.replies.size(), 1u);
}

TEST(EffectTrackCommands, ARectangleEffectClearsTheRgbTracksOfTheFixturesUnderIt) {
    TestEngine engine;
    AddFixtures(engine, 2);  // placed at (10,10) and (50,10), 30 wide
    ASSERT_EQ(engine.Run("AddRect", R"({"area_id":1,"l":0,"t":0,"r":45,"b":45})").code, 0);
    AddScene(engine);
    const int own = NewStatic(engine, 1, 0, 10);
    const int shared = NewStatic(engine, 1, 0, 20);
    Link(engine, 1, own, 1);
    Link(engine, 1, shared, 1);
    Link(engine, 1, shared, 2);
    Link(engine, 1, NewStatic(engine, 1, 0, 30, 1), 1, 1);
    const int rect_effect = NewStatic(engine, 1, 0, 40);

    // "rect_id" with a fixture other than -1 is the fixture form.
    EXPECT_EQ(ReplyOf(engine, "AddEffect", Keys(2, 1, R"(,"effect_id":)" + Str(rect_effect) + R"(,"rect_id":1)")),
              R"({"id":1,"effect_id":4})");
    EXPECT_EQ(ReplyOf(engine, "AddEffect", Keys(-1, 0, R"(,"effect_id":)" + Str(rect_effect) + R"(,"rect_id":1)")),
              R"({"id":1,"effect_id":4})");
    EXPECT_EQ(Track(engine, 1, 1, 0), "");
    EXPECT_EQ(Track(engine, 1, 1, 1), "3:0-30");
    EXPECT_EQ(Track(engine, 1, 2, 0), "2:0-20");
    EXPECT_EQ(Track(engine, 1, 2, 1), "4:0-40");
    // The effect that only fixture 1 held is gone.
    EXPECT_EQ(EffectCount(engine, 1), 3);
    EXPECT_EQ(engine.Run("SceneGetEffect", R"({"area_id":1,"scene_id":1,"id":1})").code, 1);
    EXPECT_EQ(ReplyOf(engine, "GetCountOfEffect", Keys(-1, 0, R"(,"rect_id":1)")), R"({"count":1})");
    EXPECT_EQ(ReplyOf(engine, "TickToIDOfEffect", Keys(-1, 0, R"(,"rect_id":1,"tick_ms":40)")), R"({"id":4})");

    // A rectangle that the area does not hold gets no link.
    EXPECT_EQ(engine.Run("AddEffect", Keys(-1, 0, R"(,"effect_id":4,"rect_id":9)")).code, 1);
    ASSERT_EQ(engine.Run("DelEffect", Keys(-1, 0, R"(,"rect_id":1,"id":1)")).code, 0);
    EXPECT_EQ(ReplyOf(engine, "GetCountOfEffect", Keys(-1, 0, R"(,"rect_id":1)")), R"({"count":0})");
}

TEST(EffectTrackCommands, CopiesGoToTheStartOfTheFreeRunThatHoldsTheTick) {
    TestEngine engine;
    AddFixtures(engine, 4);
    AddScene(engine);
    Link(engine, 1, NewStatic(engine, 1, 0, 100), 1);
    Link(engine, 1, NewStatic(engine, 1, 200, 300), 1);
    const int fits = NewStatic(engine, 1, 500, 600);
    const int too_long = NewStatic(engine, 1, 500, 601);

    struct Case {
        int effect;
        int tick_ms;
        int code;
    };
    const Case refused[] = {
        {too_long, 4000, 10},
        {fits, 3999, 10},      // inside the first effect
        {fits, 60000, 10},     // at the timeline's end
        {fits, -4000, 10},     // before the timeline
        {fits, 100000000, 10}, // past 24 hours
    };
    for (const Case& c : refused) {
        CommandResult r = OnTrack(engine, "CopyEffect", R"(,"effect_id":)" + Str(c.effect) + R"(,"tick_ms":)" + Str(c.tick_ms));
        EXPECT_EQ(r.code, c.code) << c.tick_ms;
        EXPECT_TRUE(r.replies.empty());
    }
    EXPECT_EQ(EffectCount(engine, 1), 4);
    EXPECT_EQ(ReplyOf(engine, "CopyEffect", Keys(1, 0, R"(,"effect_id":3,"tick_ms":4000)")), R"({"id":3,"effect_id":5})");
    EXPECT_EQ(Track(engine, 1, 1), "1:0-100 2:200-300 5:100-200");

    // One copy for many fixtures, placed by the first fixture's free time.
    EXPECT_EQ(ReplyOf(engine, "CopyEffectLink",
                      R"({"area_id":1,"scene_id":1,"effect_id":3,"meta_id":0,"tick_ms":0,"fixture_ids":[3,4]})"),
              R"({"ids":[1,1],"effect_id":6})");
    EXPECT_EQ(Track(engine, 1, 3), "6:0-100");
    EXPECT_EQ(Track(engine, 1, 4), "6:0-100");
    // Linked twice: one unlink keeps it.
    ASSERT_EQ(engine.Run("DelEffect", Keys(3, 0, R"(,"id":1)")).code, 0);
    EXPECT_EQ(Track(engine, 1, 4), "6:0-100");
}

TEST(EffectTrackCommands, FreeTimeStaysWithinTheDayAndTheTimeline) {
    TestEngine engine;
    AddFixtures(engine, 1);
    AddScene(engine, R"(,"timeline_length":90000000)");  // longer than a day
    // Starts before the timeline and ends after the day.
    Link(engine, 1, NewStatic(engine, 1, -100, 10), 1);
    Link(engine, 1, NewStatic(engine, 1, 2100000, 2500000), 1);
    const int source = NewStatic(engine, 1, 0, 30);
    EXPECT_EQ(ReplyOf(engine, "CopyEffect", Keys(1, 0, R"(,"effect_id":3,"tick_ms":800)")), R"({"id":3,"effect_id":4})");
    EXPECT_EQ(Track(engine, 1, 1), "1:-100-10 2:2100000-2500000 4:10-40");
    EXPECT_EQ(ReplyOf(engine, "SceneGetEffectParttimes", R"({"area_id":1,"scene_id":1,"effect_id":)" + Str(source) + "}"),
              R"({"parttime_s":[1600],"parttime_e":[84000000]})");
    // Free time ends with the day even where the timeline goes on.
    ASSERT_EQ(engine.Run("DelEffect", Keys(1, 0, R"(,"id":2)")).code, 0);
    EXPECT_EQ(ReplyOf(engine, "SceneGetEffectParttimes", R"({"area_id":1,"scene_id":1,"effect_id":-1,"meta_id":0})"),
              R"({"parttime_s":[1600],"parttime_e":[86400000]})");
}

TEST(EffectTrackCommands, BatchesStopAtTheFirstFixtureThatFails) {
    TestEngine engine;
    AddFixtures(engine, 2);
    AddModel(engine, 3, ",3");
    engine.RunForInt("AddFixture", R"({"model_id":3,"universe_id":2,"addr":1})", "id");  // fixture 3: RGB only
    AddScene(engine);
    const int e = NewStatic(engine, 1, 0, 10, 1);
    CommandResult batch = engine.Run("AddEffectBatch",
                                     R"({"area_id":1,"scene_id":1,"fixture_ids":[1,3,2],"meta_id":1,"effect_id":1})");
    EXPECT_EQ(batch.code, 1);
    EXPECT_EQ(batch.replies, std::vector<std::string>{R"({"ids":[1],"effect_id":1})"});
    EXPECT_EQ(Track(engine, 1, 1, 1), "1:0-10");
    EXPECT_EQ(Track(engine, 1, 2, 1), "");

    EXPECT_EQ(ReplyOf(engine, "AddEffectBatch", R"({"area_id":1,"scene_id":1,"fixture_ids":[2,1],"meta_id":1,"effect_id":1})"),
              R"({"ids":[1,2],"effect_id":1})");
    CommandResult link = engine.Run("CopyEffectLink",
                                    R"({"area_id":1,"scene_id":1,"effect_id":)" + Str(e) +
                                        R"(,"meta_id":1,"tick_ms":400,"fixture_ids":[2,3]})");
    EXPECT_EQ(link.code, 1);
    EXPECT_EQ(link.replies, std::vector<std::string>{R"({"ids":[2],"effect_id":2})"});
}

TEST(EffectTrackCommands, RefusedRequestsChangeNothing) {
    TestEngine engine;
    AddFixtures(engine, 2);
    AddScene(engine);
    Link(engine, 1, NewStatic(engine, 1, 0, 10), 1);
    const std::pair<const char*, std::string> cases[] = {
        {"AddEffect", Keys(1, 0, "")},
        {"AddEffect", Keys(1, 0, R"(,"effect_id":9)")},
        {"AddEffect", Keys(1, 5, R"(,"effect_id":1)")},
        {"AddEffect", Keys(7, 0, R"(,"effect_id":1)")},
        {"AddEffect", R"({"area_id":1,"scene_id":2,"fixture_id":1,"meta_id":0,"effect_id":1})"},
        {"AddEffect", R"({"area_id":1,"scene_id":1,"meta_id":0,"effect_id":1})"},
        {"AddEffectBatch", R"({"area_id":1,"scene_id":1,"fixture_ids":[],"meta_id":0,"effect_id":1})"},
        {"AddEffectBatch", R"({"area_id":1,"scene_id":1,"fixture_ids":1,"meta_id":0,"effect_id":1})"},
        {"AddEffectBatch", R"({"area_id":1,"scene_id":1,"fixture_ids":[1],"meta_id":0,"effect_id":9})"},
        {"GetEffect", Keys(1, 0, R"(,"effect_id":2)")},
        {"GetEffect", Keys(1, 0, R"(,"id":1)")},
        {"UpdateEffect", Keys(1, 0, R"(,"effect_id":2,"r":1)")},
        {"DelEffect", Keys(1, 0, "")},
        {"DelEffect", Keys(1, 0, R"(,"id":2)")},
        {"DelEffect", Keys(1, 3, R"(,"id":1)")},
        {"ForEachEffect", Keys(1, 3, "")},
        {"ForEachEffect", R"({"area_id":1,"scene_id":1,"fixture_id":1})"},
        {"TickToIDOfEffect", Keys(1, 0, "")},
        {"TickToIDOfEffect", Keys(1, 0, R"(,"tick_ms":400)")},
        {"CopyEffect", Keys(1, 0, R"(,"effect_id":9,"tick_ms":800)")},
        {"CopyEffect", Keys(1, 4, R"(,"effect_id":1,"tick_ms":800)")},
        {"CopyEffect", Keys(1, 0, R"(,"effect_id":1)")},
        {"CopyEffectLink", R"({"area_id":1,"scene_id":1,"effect_id":1,"meta_id":0,"tick_ms":800,"fixture_ids":[]})"},
        {"CopyEffectLink", R"({"area_id":1,"scene_id":1,"effect_id":1,"meta_id":0,"tick_ms":800,"fixture_ids":[8]})"},
    };
    for (const auto& [command, json] : cases) {
        CommandResult r = engine.Run(command, json);
        EXPECT_EQ(r.code, 1) << command << " " << json;
        EXPECT_TRUE(r.replies.empty()) << command << " " << json;
    }
    EXPECT_EQ(Track(engine, 1, 1), "1:0-10");
    EXPECT_EQ(EffectCount(engine, 1), 1);
    // The count answers even when the track is missing.
    CommandResult count = engine.Run("GetCountOfEffect", R"({"area_id":1,"scene_id":5,"fixture_id":1,"meta_id":0})");
    EXPECT_EQ(count.code, 1);
    EXPECT_EQ(count.replies, std::vector<std::string>{R"({"count":0})"});
    // A read of a fixture that the scene has not seen makes its role with empty tracks.
    EXPECT_EQ(engine.Run("GetEffect", R"({"area_id":1,"scene_id":1,"fixture_id":2,"meta_id":0,"effect_id":1})").code, 1);
    EXPECT_EQ(Masked(engine.Run("GetScene", R"({"area_id":1,"id":1})").replies[0]).find(R"("fixture_ids":[1,2])") != std::string::npos, true);
}
