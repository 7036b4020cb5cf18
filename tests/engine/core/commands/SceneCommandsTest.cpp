/*
 * Runs the scene commands on area 1 and compares whole scene lists and tracks as short strings, so
 * a wrong id, link or time shows up at once. Scenes renders the list with each scene's successor,
 * while Track renders a track as effect id, start tick and end tick. Requests and scene durations
 * use milliseconds and tracks use ticks of 40 ms, so tick 100 is 4000. The later tests build
 * scenes from linked effects, then stretch or repeat them up to the end of the scene.
 */
#include <gtest/gtest.h>

#include "SceneTestUtil.h"

using namespace scene_test;

namespace {

// The area's scenes as "id:name>next" in walk order.
std::string Scenes(TestEngine& engine) {
    CommandResult walk = engine.Run("ForEachScene", R"({"area_id":1})");
    EXPECT_EQ(walk.code, 0);
    std::string out;
    for (size_t i = 0; i < walk.replies.size(); ++i) {
        if (!out.empty()) out += " ";
        // The successor is printed as stored, even when no scene has that id.
        out += Str(walk.Int("id", i)) + ":" + walk.Str("name", i) + ">" + Str(walk.Int("next_scene_id", i));
    }
    return out;
}

}  // namespace

TEST(SceneCommands, AddingAtATakenIdMovesTheLaterScenesWithTheirLinks) {
    TestEngine engine;
    EXPECT_EQ(ReplyOf(engine, "AddScene", R"({"area_id":1,"name":"a"})"), R"({"id":1})");
    // Without a successor a scene names itself.
    EXPECT_EQ(ReplyOf(engine, "GetScene", R"({"area_id":1,"id":1})"),
              R"({"object":"@","id":1,"name":"a","timeline_duration":0,"timeline_length":60000,)"
              R"("next_scene_id":1,"cycles":0,"port_id":-1,"fixture_ids":[]})");
    // Scene 2 does not exist yet; a link may name a scene that is added later.
    ASSERT_EQ(engine.Run("UpdateScene", R"({"area_id":1,"id":1,"next_scene_id":2})").code, 0);
    AddScene(engine, R"(,"name":"b","next_scene_id":3)");
    AddScene(engine, R"(,"name":"c")");
    ASSERT_EQ(Scenes(engine), "1:a>2 2:b>3 3:c>3");

    EXPECT_EQ(ReplyOf(engine, "AddScene", R"({"area_id":1,"id":2,"name":"new","cycles":4})"), R"({"id":2})");
    // b moves from 2 to 3 and c from 3 to 4. The links follow their scenes: a still leads to b, b
    // to c, and c to itself.
    EXPECT_EQ(Scenes(engine), "1:a>3 2:new>3 3:b>4 4:c>4");
    EXPECT_EQ(SceneInt(engine, 2, "cycles"), 4);

    // Ids with gaps: only the scenes from the wanted id on move, each to the next id in use.
    TestEngine gaps;
    // The successor 0 matches no scene, so the links stay 0 while the ids move.
    for (int id : {1, 5, 9}) AddScene(gaps, R"(,"id":)" + Str(id) + R"(,"name":"s)" + Str(id) + R"(","next_scene_id":0)");
    EXPECT_EQ(ReplyOf(gaps, "AddScene", R"({"area_id":1,"id":5,"name":"new","next_scene_id":0})"), R"({"id":5})");
    EXPECT_EQ(Scenes(gaps), "1:s1>0 5:new>0 9:s5>0 10:s9>0");
}

TEST(SceneCommands, UpdateRecomputesTheDurationAndKeepsTheGivenLinks) {
    TestEngine engine;
    AddScene(engine, R"(,"timeline_duration":4000)");
    EXPECT_EQ(SceneInt(engine, 1, "timeline_duration"), 4000);
    // The scene has no effects, so the update turns the stored duration of 4000 into 0. The length
    // is cut to whole ticks: 59 becomes 40. Successor 7 is kept although there is no such scene.
    CommandResult update = engine.Run("UpdateScene", R"({"area_id":1,"scene_id":1,"timeline_length":59,"next_scene_id":7,"port_id":2,"name":"x"})");
    EXPECT_EQ(update.code, 0);
    EXPECT_TRUE(update.replies.empty());
    EXPECT_EQ(ReplyOf(engine, "GetScene", R"({"area_id":1,"scene_id":1})"),
              R"({"object":"@","id":1,"name":"x","timeline_duration":0,"timeline_length":40,)"
              R"("next_scene_id":7,"cycles":0,"port_id":2,"fixture_ids":[]})");
    // "id" wins over "scene_id".
    AddScene(engine);
    ASSERT_EQ(engine.Run("UpdateScene", R"({"area_id":1,"id":2,"scene_id":1,"name":"two"})").code, 0);
    EXPECT_EQ(Scenes(engine), "1:x>7 2:two>2");
}

TEST(SceneCommands, DeleteUnlinksFollowersAndMovesExchangeNeighbours) {
    TestEngine engine;
    AddScene(engine, R"(,"name":"a","next_scene_id":2)");
    AddScene(engine, R"(,"name":"b")");
    AddScene(engine, R"(,"name":"c","next_scene_id":2)");
    ASSERT_EQ(engine.Run("AddTrigger", R"({"area_id":1,"id":1,"scene_id":2})").code, 0);
    CommandResult del = engine.Run("DelScene", R"({"area_id":1,"id":2})");
    EXPECT_EQ(del.code, 0);
    EXPECT_TRUE(del.replies.empty());
    // Scene 3 keeps its id, and both scenes that led to the deleted one now hold -1.
    EXPECT_EQ(Scenes(engine), "1:a>-1 3:c>-1");
    // The trigger is not cleaned up and still names the deleted scene.
    EXPECT_EQ(engine.Run("GetTrigger", R"({"area_id":1,"id":1})").Int("scene_id"), 2);
    EXPECT_EQ(ReplyOf(engine, "GetCountOfScene", R"({"area_id":1})"), R"({"count":2})");

    TestEngine moves;
    AddScene(moves, R"(,"name":"a","next_scene_id":2)");
    AddScene(moves, R"(,"name":"b","next_scene_id":1)");
    // At either end of the list a move succeeds without effect and returns the scene's own id.
    EXPECT_EQ(ReplyOf(moves, "MoveUpScene", R"({"area_id":1,"id":1})"), R"({"new_id":1})");
    EXPECT_EQ(ReplyOf(moves, "MoveDownScene", R"({"area_id":1,"id":2})"), R"({"new_id":2})");
    EXPECT_EQ(ReplyOf(moves, "MoveDownScene", R"({"area_id":1,"id":1})"), R"({"new_id":2})");
    // The scenes swap ids and the links are translated too: a led to b, which is now 1, and b led
    // to a, which is now 2.
    EXPECT_EQ(Scenes(moves), "1:b>2 2:a>1");
    EXPECT_EQ(ReplyOf(moves, "MoveUpScene", R"({"area_id":1,"scene_id":2})"), R"({"new_id":1})");
    EXPECT_EQ(Scenes(moves), "1:a>2 2:b>1");

    CommandResult stopped = moves.Run("ForEachScene", R"({"area_id":1})", [](size_t, const std::string&) {
        return std::string(R"({"end_sign":0})");
    });
    EXPECT_EQ(stopped.code, 0);
    EXPECT_EQ(stopped.replies.size(), 1u);
    CommandResult missing = moves.Run("GetCountOfScene", R"({"area_id":99})");
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.replies, std::vector<std::string>{R"({"count":0})"});
}

TEST(SceneCommands, CopyHoldsItsOwnEffectsOnEqualTracks) {
    TestEngine engine;
    AddFixtures(engine, 1);
    ASSERT_EQ(engine.Run("AddRect", R"({"area_id":1,"l":500,"t":500,"r":600,"b":600})").code, 0);
    AddScene(engine, R"(,"name":"src","timeline_length":80000)");
    const int red = NewStatic(engine, 1, 0, 50, 0, R"(,"r":255)");
    Link(engine, 1, red, 1);
    // The ticks are given in milliseconds, so this effect ends at tick 100 and outlasts the red
    // one, which ends at 50.
    const int matrix = engine.RunForInt("SceneAddEffect", R"({"area_id":1,"scene_id":1,"fixture_model_id":0,"meta_id":0,"effect_type":"matrix","rect_id":1,"tick_s":0,"tick_e":4000})", "id");
    // A fixture_id of -1 together with a rect_id links the effect to the rectangle's track.
    ASSERT_EQ(engine.Run("AddEffect", R"({"area_id":1,"scene_id":1,"effect_id":)" + Str(matrix) + R"(,"fixture_id":-1,"meta_id":0,"rect_id":1})").code, 0);

    EXPECT_EQ(ReplyOf(engine, "CopyScene", R"({"area_id":1,"id":1,"scene_name":"dup"})"), R"({"id":2})");
    // The source named itself, so the copy names the source.
    EXPECT_EQ(Scenes(engine), "1:src>1 2:dup>1");
    EXPECT_EQ(SceneInt(engine, 2, "timeline_length"), 80000);
    // Comes from the matrix effect, which is linked on the rectangle's track alone, so that track
    // has to be copied as well.
    EXPECT_EQ(SceneInt(engine, 2, "timeline_duration"), 4000);
    EXPECT_EQ(Track(engine, 2, 1), "1:0-50");
    CommandResult rect_track = engine.Run("ForEachEffect", R"({"area_id":1,"scene_id":2,"fixture_id":-1,"meta_id":0,"rect_id":1})");
    ASSERT_EQ(rect_track.replies.size(), 1u);
    // The copy keeps the effect's own class.
    EXPECT_EQ(rect_track.Str("class_name"), "class zuvaro::dmx::EffectForMatrix");

    // The copy's effect is a different object: changing it leaves the source alone.
    ASSERT_EQ(engine.Run("SceneUpdateEffect", R"({"area_id":1,"scene_id":2,"id":1,"tick_e":400})").code, 0);
    EXPECT_EQ(Track(engine, 2, 1), "1:0-10");
    EXPECT_EQ(Track(engine, 1, 1), "1:0-50");
    EXPECT_NE(engine.Run("SceneGetEffect", R"({"area_id":1,"scene_id":1,"id":1})").Str("object"),
              engine.Run("SceneGetEffect", R"({"area_id":1,"scene_id":2,"id":1})").Str("object"));

    // A source without a successor gives a copy that names itself.
    ASSERT_EQ(engine.Run("UpdateScene", R"({"area_id":1,"id":2,"next_scene_id":-1})").code, 0);
    EXPECT_EQ(ReplyOf(engine, "CopyScene", R"({"area_id":1,"id":2,"scene_name":"again"})"), R"({"id":3})");
    EXPECT_EQ(Scenes(engine), "1:src>1 2:dup>-1 3:again>3");
}

namespace {

// A scene of 100 ticks (fixture 1's effect) whose effect 2 of [0, shared_end) is linked on
// fixtures 2 and 3, where effect 3 of [later_s, later_e) follows it on fixture 3.
void SharedEffectFollowedOnOneTrack(TestEngine& engine, int shared_end, int later_s, int later_e) {
    // The order of the calls fixes the effect ids 1, 2 and 3 that the callers expect in their
    // track strings.
    AddFixtures(engine, 3);
    AddScene(engine);
    Link(engine, 1, NewStatic(engine, 1, 0, 100), 1);
    const int shared = NewStatic(engine, 1, 0, shared_end);
    Link(engine, 1, shared, 2);
    Link(engine, 1, shared, 3);
    Link(engine, 1, NewStatic(engine, 1, later_s, later_e), 3);
}

}  // namespace

TEST(SceneCommands, StretchLengthensLastEffectsThatNothingFollows) {
    TestEngine engine;
    AddFixtures(engine, 3);
    AddScene(engine);
    Link(engine, 1, NewStatic(engine, 1, 0, 100), 1);
    const int short_one = NewStatic(engine, 1, 0, 40);
    Link(engine, 1, short_one, 2);
    ASSERT_EQ(engine.Run("SceneStrechToEnd", R"({"area_id":1,"scene_id":1})").code, 0);
    EXPECT_EQ(Track(engine, 1, 2), "2:0-100");

    // Linked on another track where a later effect follows it, it stays.
    TestEngine shared;
    SharedEffectFollowedOnOneTrack(shared, 40, 60, 80);
    ASSERT_EQ(shared.Run("SceneStrechToEnd", R"({"area_id":1,"scene_id":1})").code, 0);
    // Both tracks share one effect object. Lengthening it to 100 for fixture 2 would run it into
    // effect 3 at tick 60 on fixture 3. Effect 3 has nothing after it and grows from 80 to 100.
    EXPECT_EQ(Track(shared, 1, 2), "2:0-40");
    EXPECT_EQ(Track(shared, 1, 3), "2:0-40 3:60-100");
}

TEST(SceneCommands, RepeatAppendsWholeCopiesWhereverTheEffectIsLinked) {
    TestEngine engine;
    AddFixtures(engine, 4);
    AddScene(engine);
    Link(engine, 1, NewStatic(engine, 1, 0, 100), 1);
    const int b = NewStatic(engine, 1, 0, 30);
    Link(engine, 1, b, 2);
    Link(engine, 1, b, 3);
    Link(engine, 1, NewStatic(engine, 1, 10, 10), 4, 1);  // no length: nothing to repeat
    ASSERT_EQ(engine.Run("SceneRepeatToEnd", R"({"area_id":1,"scene_id":1})").code, 0);
    // Copies of 30 ticks fit at 30 and 60; a third would end at 120, after the scene's end at 100,
    // and is not cut to fit. Each copy is one effect linked on both tracks, which gives five
    // effects in all, not seven.
    EXPECT_EQ(Track(engine, 1, 2), "2:0-30 4:30-60 5:60-90");
    EXPECT_EQ(Track(engine, 1, 3), "2:0-30 4:30-60 5:60-90");
    EXPECT_EQ(Track(engine, 1, 4, 1), "3:10-10");
    EXPECT_EQ(EffectCount(engine, 1), 5);
    EXPECT_EQ(SceneInt(engine, 1, "timeline_duration"), 4000);

    // Linked on another track where a later effect follows it, it is not repeated; the track
    // whose own last effect it is still repeats that one.
    TestEngine shared;
    SharedEffectFollowedOnOneTrack(shared, 30, 40, 70);
    ASSERT_EQ(shared.Run("SceneRepeatToEnd", R"({"area_id":1,"scene_id":1})").code, 0);
    EXPECT_EQ(Track(shared, 1, 2), "2:0-30");
    // A copy may end exactly on the scene's last tick, as 70 to 100 does.
    EXPECT_EQ(Track(shared, 1, 3), "2:0-30 3:40-70 4:70-100");
    EXPECT_EQ(EffectCount(shared, 1), 4);
}

TEST(SceneCommands, RepeatStopsAtTwentyFourHours) {
    TestEngine engine;
    AddFixtures(engine, 2);
    AddScene(engine);
    Link(engine, 1, NewStatic(engine, 1, 0, 3000000), 1);  // the scene ends after 33 hours
    Link(engine, 1, NewStatic(engine, 1, 0, 100000), 2);
    // A day has 86,400,000 ms, or 2,160,000 ticks. This limit is reached before the scene's end: a
    // further copy would end at 2,200,000.
    ASSERT_EQ(engine.Run("SceneRepeatToEnd", R"({"area_id":1,"scene_id":1})").code, 0);
    // 20 copies fill the day up to tick 2,100,000; one more would end after it.
    EXPECT_EQ(EffectCount(engine, 1), 22);
    const std::string track = Track(engine, 1, 2);
    // Takes the text after the last space, the final entry of the track. Its id 22 is the two
    // first effects plus 20 copies.
    EXPECT_EQ(track.substr(track.rfind(' ') + 1), "22:2000000-2100000");
}

TEST(SceneCommands, RefusedRequestsChangeNothing) {
    TestEngine engine;
    AddScene(engine, R"(,"name":"a")");
    // The stretch and repeat commands read scene_id and do not accept id in its place, unlike
    // UpdateScene and GetScene. CopyScene needs a scene_name that is a string, and an id sent as a
    // string is refused.
    ExpectRefused(engine, {
        {"AddScene", "{}"},
        {"AddScene", R"({"area_id":99})"},
        {"UpdateScene", R"({"area_id":1,"name":"x"})"},
        {"UpdateScene", R"({"id":1,"name":"x"})"},
        {"UpdateScene", R"({"area_id":1,"id":9,"name":"x"})"},
        {"GetScene", R"({"area_id":1})"},
        {"GetScene", R"({"area_id":99,"id":1})"},
        {"GetScene", R"({"area_id":1,"id":"1"})"},
        {"DelScene", R"({"area_id":1,"id":9})"},
        {"MoveUpScene", R"({"area_id":1,"id":9})"},
        {"MoveDownScene", R"({"area_id":99,"id":1})"},
        {"ForEachScene", "{}"},
        {"ForEachScene", R"({"area_id":99})"},
        {"GetCountOfScene", "{}"},
        {"CopyScene", R"({"area_id":1,"id":1})"},
        {"CopyScene", R"({"area_id":1,"id":1,"scene_name":5})"},
        {"CopyScene", R"({"area_id":1,"id":9,"scene_name":"x"})"},
        {"SceneStrechToEnd", R"({"area_id":1,"id":1})"},
        {"SceneStrechToEnd", R"({"area_id":1,"scene_id":9})"},
        {"SceneRepeatToEnd", R"({"area_id":1,"id":1})"},
        {"SceneRepeatToEnd", R"({"area_id":2,"scene_id":1})"},
    });
    // The single scene keeps its name and link, so neither a refused add nor a refused copy left a
    // scene behind.
    EXPECT_EQ(Scenes(engine), "1:a>1");
}
